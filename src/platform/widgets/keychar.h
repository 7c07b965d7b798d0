#pragma once

#include <QChar>

class QKeyEvent;

namespace r200 {

// The character that a key press delivers as the platform's character message would:
// control codes for Backspace (8), Tab (9), Enter (13), Escape (27) and Ctrl+letter (1..26);
// the typed character otherwise; a null QChar for keys that deliver none (arrows, Delete,
// function keys, Ctrl+Enter, Alt combinations).
QChar keyChar(const QKeyEvent *event);

} // namespace r200
