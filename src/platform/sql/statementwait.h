#pragma once

#include "platform/sql/dberror.h"

namespace r200::sql {

// How a statement waits for the server.
//
// Statements go out with libpq's asynchronous calls, and the thread waits for the result in
// a local event loop woken by the connection's socket: windows keep painting and timers run
// while the server works. Every statement of a connection still goes to its one session, in
// order, from the user-interface thread (the session holds the list table, the enabled role
// and the company).
//
// During a wait:
// - for the first kSilentWaitMs the thread only reads the socket: most statements are done
//   by then, and nothing at all happens meanwhile, as with a blocking call. The time counts
//   from when the event loop last had nothing to do, so that a run of short statements
//   does not add up to a stall;
// - after that, in a local event loop, the thread's WaitGate decides, when a window has set
//   one: it shows that the window waits and lets the user cancel (cancelWaitingStatement())
//   while keeping everything else out. Without a gate the user's input is held back and
//   delivered when the statement is done, so no click is lost and no handler runs inside the
//   code that waits. Paint events and timers run in either case.
// Every wait has a bound: a server that sends nothing for the connection's
// serverTimeoutSeconds() (a stopped server, a dead network path on which the kernel still
// answers, where TCP keepalives never fire) ends the wait with the connection's silentError(),
// and the session is closed without waiting on that server again. The clock restarts with
// every byte that comes, so it bounds the server's silence, not a statement's length.
// A statement sent on a connection that is already waiting (a timer's handler, say) is
// refused with a DbError; nothing is sent.

constexpr int kSilentWaitMs = 50;

class StatementCancelled : public DbError
{
public:
    StatementCancelled();

protected:
    explicit StatementCancelled(const QString &text);
};

// The user ended a connect while it waited for the server.
class ConnectCancelled : public StatementCancelled
{
public:
    ConnectCancelled();
};

// What a window does while a statement waits longer than kSilentWaitMs. The calls nest: a
// gate sees as many ends as begins.
class WaitGate
{
public:
    virtual ~WaitGate() = default;
    // Called inside the wait, before any event is handled for it; from then on every event
    // reaches the application, and the gate filters what must not.
    virtual void longWaitBegins() = 0;
    virtual void longWaitEnds() = 0;
    // How long a connect holds the user's input back, as a wait without a gate does, before
    // it reaches the application and the gate: input that a connect done by then held back
    // is delivered afterwards (the release of the click that moved the focus, say).
    virtual int holdsInputMs() const { return 0; }
};

// Sets the gate of this thread's waits while it lives; the previous one comes back afterwards.
class ScopedWaitGate
{
public:
    explicit ScopedWaitGate(WaitGate &gate);
    ~ScopedWaitGate();
    ScopedWaitGate(const ScopedWaitGate &) = delete;
    ScopedWaitGate &operator=(const ScopedWaitGate &) = delete;

private:
    WaitGate *m_previous;
};

// Sets, while it lives, the gate of this thread's connects that no window's gate covers: the
// first connect, and a session opened again outside a run (a field's exit lookup). A connect
// under a window's gate waits as that window's statements do.
class ScopedConnectGate
{
public:
    explicit ScopedConnectGate(WaitGate &gate);
    ~ScopedConnectGate();
    ScopedConnectGate(const ScopedConnectGate &) = delete;
    ScopedConnectGate &operator=(const ScopedConnectGate &) = delete;

private:
    WaitGate *m_previous;
};

// Asks the server to cancel the statement being waited for (the innermost wait); that wait
// then ends in StatementCancelled, also when the result was already on its way. A connect
// that waits ends at once, in ConnectCancelled. False when nothing waits.
bool cancelWaitingStatement();
// True while a statement of this thread waits.
bool isWaiting();

} // namespace r200::sql
