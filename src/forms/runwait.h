#pragma once

#include "platform/sql/statementwait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QEvent;
class QLabel;
class QToolButton;
class QWidget;

// True for input that no control takes while a statement or a connect waits with a gate:
// keys, the wheel, context menus, touch, tablet, drag and drop. Esc also cancels what waits.
// Mouse buttons and close requests are for each gate to judge.
bool dropsInputWhileWaiting(const QEvent *event);

// A window while its run goes on. At once: the wait cursor, the status "Consultando…" with
// the seconds since the run began, a "Cancelar" button, and every control of the window but
// the cancel button disabled. It is also the gate of the run's long statement waits (see
// statementwait.h): meanwhile only "Cancelar", Esc (both cancel the statement on the
// server) and the window's own close request (the window decides) reach the application;
// other input is dropped, so nothing re-enters the run. The look ends with showDone() (the
// preview shows its own progress) or with the object; the gate only with the object.
class RunWait : public QObject, public r200::sql::WaitGate
{
public:
    // `controls`: the widgets and actions to disable, as far as they are enabled now.
    RunWait(QWidget *window, QLabel *status, QToolButton *cancel, const QList<QWidget *> &controls,
            const QList<QAction *> &actions);
    ~RunWait() override;
    RunWait(const RunWait &) = delete;
    RunWait &operator=(const RunWait &) = delete;

    // The look of waiting ends; the status keeps `text`.
    void showDone(const QString &text = QString());

    void longWaitBegins() override;
    void longWaitEnds() override;

    static QString statusText(qint64 elapsedMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();

    QPointer<QWidget> m_window;
    QPointer<QLabel> m_status;
    QPointer<QToolButton> m_cancel;
    QPointer<QWidget> m_focus; // has the focus back afterwards
    std::vector<QPointer<QWidget>> m_disabled;
    std::vector<QPointer<QAction>> m_disabledActions;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    bool m_showing = true;
    int m_longWaits = 0;
    std::optional<r200::sql::ScopedWaitGate> m_gate;
};
