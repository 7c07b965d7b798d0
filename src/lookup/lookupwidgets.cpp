/*
 * Builds the widgets both lookup dialogs share: speed buttons, divider lines, the white tool bar
 * band and named menu actions. Two helpers serve the search box: one recognises Enter, the other
 * trims the search word. Each widget is created with a parent, so Qt frees it with that parent.
 */
#include "lookup/lookupwidgets.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QToolButton>

namespace r200::lookup {

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption, bool flat)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    // A flat button draws its frame only while the mouse is over it.
    b->setAutoRaise(flat);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Clicking never takes the focus away from the search box or the grid.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QFrame *line(QWidget *parent, bool vertical)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

ToolBarBand addToolBarBand(QWidget *dialog, QBoxLayout *root)
{
    auto *toolBar = new QWidget(dialog);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setFixedHeight(37);
    toolBar->setAutoFillBackground(true);
    QPalette white = toolBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    toolBar->setPalette(white);
    auto *bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(2, 2, 2, 2);
    ToolBarBand band;
    band.ok = speedButton(toolBar, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    band.cancela = speedButton(toolBar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    band.localiza = speedButton(toolBar, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"));
    band.localiza->setToolTip(QStringLiteral("Localiza um registro"));
    // Starts disabled.
    band.localiza->setEnabled(false);
    bar->addWidget(band.ok);
    bar->addWidget(band.cancela);
    bar->addWidget(line(toolBar, true));
    bar->addWidget(band.localiza);
    bar->addStretch();
    root->addWidget(toolBar);
    root->addWidget(line(dialog, false));
    return band;
}

QAction *menuItem(QObject *parent, const QString &name, const QString &caption)
{
    auto *a = new QAction(caption, parent);
    a->setObjectName(name);
    return a;
}

bool isEnter(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QString palavra(const QString &text)
{
    int begin = 0;
    int end = int(text.size());
    // Every character with a code at or below 0x20 counts as blank at either end; blanks inside
    // the word stay. Example: " \tabc d\n" gives "abc d".
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace r200::lookup
