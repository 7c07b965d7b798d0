#pragma once

#include <QString>

class QAction;
class QBoxLayout;
class QFrame;
class QKeyEvent;
class QObject;
class QToolButton;
class QWidget;

namespace r200::lookup {

// Pieces both lookup dialogs build alike.

// A speed button of the tool bar band.
QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption, bool flat = false);
// A thin line: vertical between tool bar buttons, horizontal under the band.
QFrame *line(QWidget *parent, bool vertical);
// The tool bar band both dialogs open with: a white strip holding "&OK", "&Cancela", a
// divider and "&Localizar" (disabled until there is a word), and a line under it, added to
// the dialog's top-level layout.
struct ToolBarBand
{
    QToolButton *ok = nullptr;
    QToolButton *cancela = nullptr;
    QToolButton *localiza = nullptr;
};
ToolBarBand addToolBarBand(QWidget *dialog, QBoxLayout *root);

// A menu item with its name, caption and shortcut text.
QAction *menuItem(QObject *parent, const QString &name, const QString &caption);
// Return and Enter on the keypad.
bool isEnter(const QKeyEvent *event);
// The search word: the box's text without leading and trailing blanks and control characters.
QString palavra(const QString &text);

} // namespace r200::lookup
