#pragma once

#include <QByteArray>

#include <memory>

struct pg_result; // libpq's result (PGresult)

namespace r200::sql {

class Connection;

// A statement sent ahead of its reading: the server works on it while the caller does
// something else (a cursor's next page, read while the page before prints), and take()
// waits for its result later. This object is the one owner of that statement from the
// moment it is sent until its result is taken or it is dropped.
//
// The session answers in order, so a statement run on the connection meanwhile first reads
// this one's result, which is kept here for take() (the connection knows which statement is
// ahead of it, see Connection::statementAhead()). A session lost or closed meanwhile loses
// it: take() then throws the connection's lost error.
//
// drop() gives it up at any moment and returns promptly whatever the server does: a result
// already there is thrown away; one the server still works on is cancelled (PQcancel) and
// waited for, with events handled, while the server sends something at least every
// pg::kEndingWaitMs; a server silent for that long loses its session (the connection closes,
// and a pinned run fails).
//
// One statement ahead per connection at a time; everything on the user-interface thread.
class AheadStatement
{
public:
    explicit AheadStatement(Connection &connection);
    ~AheadStatement(); // drops a statement still ahead
    AheadStatement(const AheadStatement &) = delete;
    AheadStatement &operator=(const AheadStatement &) = delete;

    // Sends `text` (no parameters) and returns at once. Throws DbError when the connection is
    // not open, is waiting, or has another statement ahead.
    void send(const QByteArray &text);
    // Sent and neither taken nor dropped.
    bool isSent() const { return m_state != State::Idle; }
    // The result, waited for as any statement of the window (statementwait.h): events are
    // handled, and the user may cancel. Throws DbError when nothing was sent or the session
    // was lost meanwhile; the caller owns the result.
    pg_result *take();
    void drop() noexcept;

    // For the data-access layer's statements (pg::run()), when another statement needs the
    // session: reads this one's result first and keeps it for take().
    void keepResultForTake(bool processEvents);

private:
    bool sameSession() const;

    enum class State { Idle, InFlight, Kept };
    Connection &m_connection;
    std::weak_ptr<const bool> m_connectionAlive;
    State m_state = State::Idle;
    int m_generation = 0; // the session it was sent on
    struct ResultDeleter
    {
        void operator()(pg_result *result) const;
    };
    std::unique_ptr<pg_result, ResultDeleter> m_kept;
};

} // namespace r200::sql
