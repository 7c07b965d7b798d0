#pragma once

#include "platform/sql/connection.h"

namespace r200::sql {

// One read-only snapshot on one session, for as long as the object lives: a transaction that
// reads only (so it also runs on a standby) at REPEATABLE READ, so that every statement of it
// sees the same data, on a session held by a SessionPin, so that a session lost meanwhile
// fails the next statement with `lostText` rather than letting it run on a new session.
// Ending it (end(), or the destructor) never throws; it sends nothing when the session is gone
// or the transaction already ended (a cancelled statement ends it).
class ReadSnapshot
{
public:
    ReadSnapshot(Connection &connection, const QString &lostText);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

    void end() noexcept;

private:
    Connection &m_connection;
    SessionPin m_pin;
    bool m_open = false;
};

} // namespace r200::sql
