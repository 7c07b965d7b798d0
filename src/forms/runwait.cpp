/*
 * Makes a report window look busy while a request runs and screens the application's input during
 * its long statement waits. The constructor disables the controls and actions that are enabled,
 * sets the wait cursor, shows the cancel button and a status that a quarter-second timer updates,
 * then opens the gate. showDone() undoes the look once. longWaitBegins() and longWaitEnds() keep a
 * count and install the application-wide event filter only while it is above zero. The destructor
 * closes the gate, drops the filter if a wait is still counted, and ends the look.
 */
#include "forms/runwait.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace {

// Focus moves when the focused control is disabled and when it is given back: neither is the
// user leaving or entering a field, so no exit handling may run for it.
class FocusMute : public QObject
{
public:
    FocusMute() { qApp->installEventFilter(this); }
    ~FocusMute() override { qApp->removeEventFilter(this); }

protected:
    // Returning true swallows the three focus events application-wide for as long as the object
    // lives, so focus changes forced by enabling or disabling reach no control.
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut
               || event->type() == QEvent::FocusAboutToChange;
    }
};

} // namespace

RunWait::RunWait(QWidget *window, QLabel *status, QToolButton *cancel, const QList<QWidget *> &controls,
                 const QList<QAction *> &actions)
    : m_window(window)
    , m_status(status)
    , m_cancel(cancel)
{
    m_clock.start();
    FocusMute mute;
    // Taken before the loop below, because disabling the focused control moves the focus
    // elsewhere.
    m_focus = QApplication::focusWidget();
    for (QWidget *w : controls) {
        if (w && w->isEnabled()) {
            w->setEnabled(false);
            m_disabled.emplace_back(w);
        }
    }
    for (QAction *a : actions) {
        if (a && a->isEnabled()) {
            a->setEnabled(false);
            m_disabledActions.emplace_back(a);
        }
    }
    // Balanced by the one restoreOverrideCursor() in showDone(), which m_showing lets run only
    // once.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (m_cancel) {
        m_cancel->setEnabled(true);
        m_cancel->show();
    }
    if (m_status) {
        m_status->setText(statusText(0));
        m_status->show();
    }
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &RunWait::tick);
    m_ticker.start();
    // Opened last, after the window already looks busy.
    m_gate.emplace(*this);
}

RunWait::~RunWait()
{
    m_gate.reset();
    // A run can end while a long wait is still counted; the filter installed for it must not
    // outlive this object.
    if (m_longWaits > 0)
        qApp->removeEventFilter(this);
    showDone(); // an error's box says what happened; the status does not go on counting
}

QString RunWait::statusText(qint64 elapsedMs)
{
    // Integer division truncates: 2750 ms shows as "Consultando… 2 s".
    return QStringLiteral("Consultando… %1 s").arg(elapsedMs / 1000);
}

void RunWait::tick()
{
    if (m_showing && m_status)
        m_status->setText(statusText(m_clock.elapsed()));
}

void RunWait::showDone(const QString &text)
{
    // Both the caller and the destructor call this; the second call does nothing, so the cursor is
    // not restored twice.
    if (!m_showing)
        return;
    m_showing = false;
    m_ticker.stop();
    QGuiApplication::restoreOverrideCursor();
    FocusMute mute;
    if (m_cancel)
        m_cancel->hide();
    if (m_status)
        m_status->setText(text);
    for (const QPointer<QWidget> &w : m_disabled) {
        if (w)
            w->setEnabled(true);
    }
    for (const QPointer<QAction> &a : m_disabledActions) {
        if (a)
            a->setEnabled(true);
    }
    m_disabled.clear();
    m_disabledActions.clear();
    // The control that had the focus gets it back only if it can take it now; otherwise the focus
    // stays where the re-enabling left it.
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus(Qt::OtherFocusReason);
}

void RunWait::longWaitBegins()
{
    // The count lets waits nest: with two overlapping waits the filter is installed on the first
    // and removed when the count reaches zero.
    if (m_longWaits++ == 0)
        qApp->installEventFilter(this);
}

void RunWait::longWaitEnds()
{
    if (--m_longWaits == 0)
        qApp->removeEventFilter(this);
}

namespace {

bool isWithin(QObject *object, const QWidget *widget)
{
    // Walks up the parent chain, so a press on a child of the cancel button counts as a press on
    // the button.
    for (QObject *o = object; o; o = o->parent()) {
        if (o == widget)
            return true;
    }
    return false;
}

} // namespace

bool dropsInputWhileWaiting(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Esc cancels the statement and is still dropped, like every other key.
        if (static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape)
            r200::sql::cancelWaitingStatement();
        return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool RunWait::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's window hands input on to its widgets: judged there.
    if (!watched->isWidgetType())
        return false;
    if (dropsInputWhileWaiting(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Mouse buttons reach only the cancel button while it is shown; a press anywhere else is
        // swallowed.
        return !(m_cancel && m_cancel->isVisible() && isWithin(watched, m_cancel));
    case QEvent::Close:
        // The run's own window closes when the run has ended (it cancels it); any other
        // window asked to close meanwhile stays, and the statement is cancelled.
        if (watched == m_window)
            return false;
        if (static_cast<QWidget *>(watched)->isWindow()) {
            r200::sql::cancelWaitingStatement();
            event->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}
