/*
 * Turns a key press into the character a character message would carry, or a null QChar when there
 * is none.
 */
#include "platform/widgets/keychar.h"

#include <QKeyEvent>

namespace r200 {

QChar keyChar(const QKeyEvent *event)
{
    // The keypad flag is dropped so keypad keys count as plain ones; Alt or Meta yields no
    // character.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return {};
    const bool ctrl = mods & Qt::ControlModifier;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Backspace:
        return QChar(8);
    case Qt::Key_Tab:
        return ctrl ? QChar() : QChar(9);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ctrl ? QChar() : QChar(13); // Ctrl+Enter delivers a line feed, not Enter
    case Qt::Key_Escape:
        return QChar(27);
    default:
        break;
    }
    if (ctrl) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar(char16_t(key - Qt::Key_A + 1));
        return {};
    }
    const QString text = event->text();
    // Multi-character text, control characters and DEL deliver nothing.
    if (text.size() != 1 || text.at(0).unicode() < 32 || text.at(0).unicode() == 127)
        return {};
    return text.at(0);
}

} // namespace r200
