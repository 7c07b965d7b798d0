#pragma once

// Running one statement through libpq, for the data-access layer's own files.

#include "platform/sql/dberror.h"

#include <QString>

#include <libpq-fe.h>

#include <functional>
#include <memory>

namespace r200::sql {

class Connection;

namespace pg {

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

enum class Events {
    Process, // the wait handles events (statementwait.h)
    None,    // the wait handles none: for clean-up that runs in destructors
};

// Sends one statement with `send` (a PQsend... call) on the connection's session and waits
// for its results (statementwait.h); returns the last one, or the first that failed. A
// connection that is not open, or one that fails while sending or waiting, throws DbError
// (closing it when the session is gone); a cancel throws StatementCancelled.
Result run(Connection &connection, const std::function<int(PGconn *)> &send, Events events = Events::Process,
           int silenceLimitMs = -1);

// How long a statement that ends something (a cancelled page, a cursor's CLOSE, a
// transaction's ROLLBACK) waits for a server that sends nothing before its session is given
// up: ending a run or closing a window returns at once whatever the server does.
constexpr int kEndingWaitMs = 250;
// Runs such a statement from clean-up code (destructors too): without events, within
// kEndingWaitMs of silence. Never throws; a session that fails is closed.
void runEnding(Connection &connection, const char *text) noexcept;

// For statements sent by the data-access layer's own classes (AheadStatement): the libpq
// connection to send on, throwing DbError when it is closed, lost or already waiting; the
// wait for the results of the statement sent last, as run() waits (`silenceLimitMs`: how long
// the server may send nothing before the session is given up; -1: the connection's
// serverTimeoutSeconds()); and the error of a session that failed while sending.
PGconn *handleForStatement(Connection &connection);
Result collect(Connection &connection, Events events, int silenceLimitMs = -1);
DbError lostConnection(Connection &connection, PGconn *conn);
void countStatementSent();

// Statements this process has sent to the server, of every kind (for benchmarks).
quint64 statementsSent();

// Under a window's gate, else the connect gate (statementwait.h): connects a session of its
// own with `conninfo` (libpq's asynchronous connect), waiting as a statement waits, Cancelar
// and Esc included, and closes it again, so that the blocking connect that follows finds the
// server answering. Without either gate it does nothing. A server that does not answer within
// `timeoutSeconds` (0: no limit), or refuses, throws DbError with libpq's text; a cancel
// throws ConnectCancelled.
void waitForServer(const QByteArray &conninfo, int timeoutSeconds);

// Asks the server to cancel what the connection runs now.
void cancel(PGconn *conn);

// True for a result that carries rows or a completed command.
bool succeeded(const PGresult *result);
// The database's text of a failed result as the user sees it: the server's message with
// its SQLSTATE in brackets after it.
QString errorText(const PGresult *result, PGconn *conn);
// For a refused right (insufficient_privilege): the server's message with "(42501)" after
// it; empty for any other result.
QString refusalText(const PGresult *result);
QString sqlStateOf(const PGresult *result);

} // namespace pg
} // namespace r200::sql
