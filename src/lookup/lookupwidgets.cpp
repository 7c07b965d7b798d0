#include "lookup/lookupwidgets.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QToolButton>

namespace r200::lookup {

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption, bool flat)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(flat);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace r200::lookup
