#pragma once

#include "platform/sql/statementwait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QLabel;
class QWidget;

// The wait of a connect that no window's run covers: the first connect (DBSyncXE) and a
// session opened again outside a run (a field's exit lookup). It is the connect gate of this
// thread while it lives (statementwait.h). A connect that takes longer than kShowAfterMs
// shows a small window, "Conectando ao banco de dados… N s" with "Cancelar", over the active
// window and without taking the focus from it. Until then the user's input is held back and
// delivered when a connect ends (most do by then); from then on Cancelar and Esc end the
// connect at once (ConnectCancelled), other input is dropped, and a window the user asks to
// close stays open and cancels the connect.
class ConnectWait : public QObject, public r200::sql::WaitGate
{
public:
    static constexpr int kShowAfterMs = 400;

    ConnectWait();
    ~ConnectWait() override;
    ConnectWait(const ConnectWait &) = delete;
    ConnectWait &operator=(const ConnectWait &) = delete;

    void longWaitBegins() override;
    void longWaitEnds() override;
    int holdsInputMs() const override { return kShowAfterMs; }

    static QString statusText(qint64 elapsedMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWindow();
    void tick();

    QPointer<QWidget> m_window; // while it shows
    QPointer<QWidget> m_over; // the active window it shows over
    QPointer<QLabel> m_status;
    QElapsedTimer m_clock;
    QTimer m_showTimer;
    QTimer m_ticker;
    int m_waits = 0;
    std::optional<r200::sql::ScopedConnectGate> m_gate;
};
