#include "forms/connectwait.h"

#include "forms/runwait.h"
#include "platform/widgets/eventguard.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ConnectWait::ConnectWait()
{
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowAfterMs);
    connect(&m_showTimer, &QTimer::timeout, this, &ConnectWait::showWindow);
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &ConnectWait::tick);
    m_gate.emplace(*this);
}

ConnectWait::~ConnectWait()
{
    m_gate.reset();
    if (m_waits > 0)
        qApp->removeEventFilter(this);
    delete m_window.data();
}

QString ConnectWait::statusText(qint64 elapsedMs)
{
    return QStringLiteral("Conectando ao banco de dados… %1 s").arg(elapsedMs / 1000);
}

void ConnectWait::longWaitBegins()
{
    if (m_waits++ > 0)
        return;
    m_clock.start();
    qApp->installEventFilter(this);
    m_showTimer.start();
}

void ConnectWait::longWaitEnds()
{
    if (--m_waits > 0)
        return;
    qApp->removeEventFilter(this);
    m_showTimer.stop();
    m_ticker.stop();
    // The wait's event loop has returned: no event of the window is being delivered now.
    const bool wasActive = m_window && m_window->isActiveWindow();
    delete m_window.data();
    // A window system that gave the wait the focus all the same gives it back to the window
    // the user works in.
    if (wasActive && m_over && m_over->isVisible())
        m_over->activateWindow();
}

void ConnectWait::showWindow()
{
    // Over the window the user works in, which keeps the focus (a field's exit runs while the
    // focus moves on); at start there is none, and the wait takes the focus itself.
    QWidget *over = QApplication::activeWindow();
    m_over = over;
    auto *window = new QDialog(over, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("ConnectWait"));
    window->setWindowTitle(over ? over->windowTitle() : QStringLiteral("R200"));
    auto *status = new QLabel(statusText(m_clock.elapsed()), window);
    status->setObjectName(QStringLiteral("L_Status"));
    auto *busy = new QProgressBar(window);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), window);
    cancel->setObjectName(QStringLiteral("B_Cancelar"));
    cancel->setAutoDefault(false);
    r200::connectGuarded(cancel, &QPushButton::clicked, window, [] { r200::sql::cancelWaitingStatement(); });
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(status);
    layout->addWidget(busy);
    layout->addLayout(buttons);
    window->setMinimumWidth(320);
    if (over)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window = window;
    m_status = status;
    window->show();
    m_ticker.start();
}

void ConnectWait::tick()
{
    if (m_status)
        m_status->setText(statusText(m_clock.elapsed()));
}

bool ConnectWait::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's window hands input on to its widgets: judged there.
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (dropsInputWhileWaiting(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return !(m_window && (widget == m_window || m_window->isAncestorOf(widget)));
    case QEvent::Close:
        // The user's request, not the program's own (a tool tip that goes, say).
        if (widget->isWindow() && event->spontaneous()) {
            r200::sql::cancelWaitingStatement();
            event->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}
