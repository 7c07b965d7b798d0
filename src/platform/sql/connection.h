#pragma once

#include "platform/sql/dberror.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSqlError;
struct pg_conn;   // libpq's connection (PGconn)
struct pg_result; // libpq's result (PGresult)

namespace r200::sql {

class AheadStatement;

// A database connection with a parameter list. The standard entries are "Database" (what
// libpq understands as a database to connect to: a service name, a URI or a conninfo
// string), "User_Name" and "Password"; any other entry ("DEFAULT COMPANY") is kept for the
// after-connect handler. Names are compared without regard to case.
//
// Every wait for the server has a bound, serverTimeoutSeconds() (30 s unless a deployment
// sets another): a statement whose server sends nothing for that long loses its session
// (the wait measures silence, not the statement's length: rows that keep coming keep it
// going, so a statement must send its first row within the bound). The socket carries TCP
// keepalives and tcp_user_timeout within that bound too, so a dead network path ends an idle
// session as well. Connecting gives up after kDefaultConnectTimeoutSeconds, or the bound when
// that is shorter, unless the database text names a connect_timeout of its own. A connection whose server went away reports itself closed,
// and the next statement opens it again (with the after-connect handler), unless a
// SessionPin holds the session: a run that lost its session fails instead (see SessionPin).
class Connection
{
public:
    static constexpr int kDefaultConnectTimeoutSeconds = 10;
    static constexpr int kDefaultServerTimeoutSeconds = 30;

    explicit Connection(const QString &connectionName);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QString connectionName() const { return m_name; }

    void setParam(const QString &name, const QString &value);
    QString param(const QString &name) const; // empty when missing
    bool hasParam(const QString &name) const;
    void removeParam(const QString &name);
    QStringList paramNames() const;

    // Runs after every successful connect, before open() returns. A failure in it closes
    // the connection again and leaves open() as that failure.
    void setAfterConnect(std::function<void(Connection &)> handler);
    const std::function<void(Connection &)> &afterConnect() const { return m_afterConnect; }

    // The bound of every wait for the server (see above); at least 1 s. A change applies to
    // the next connect's TCP settings and to every later wait.
    int serverTimeoutSeconds() const { return m_serverTimeoutSeconds; }
    void setServerTimeoutSeconds(int seconds) { m_serverTimeoutSeconds = qMax(1, seconds); }
    // The error of a wait whose server sent nothing for `limitMs` (the connection is closed).
    DbError silentError(int limitMs) const;

    void open(); // throws DbError with the database's text
    void close();
    // False once the server has gone away under the connection.
    bool isOpen() const;
    // True when the server went away under an open connection (the next open() reconnects).
    bool isBroken() const;

    // After a failed statement: closes the connection when its SQLSTATE says the session is
    // gone, so the next statement reconnects instead of failing again; then throws the
    // statement's error, or the pin's when a pinned session is gone.
    [[noreturn]] void statementFailed(const QString &text, const QString &sqlState);
    // The error for a session that went away under a statement (the connection is closed).
    DbError lostError(const QString &detail) const;

    // Opens the connection again when its session was lost (the after-connect handler sets
    // the new session up); a connection never opened, or a pinned one, throws DbError.
    void ensureOpen();
    bool isPinned() const { return m_pinnedGeneration != 0; }

    // Called with each statement's text just before it is sent: a fault point for tests,
    // which end the session from a second connection at a chosen statement.
    void setBeforeStatement(std::function<void(const QByteArray &statement)> hook);
    void beforeStatement(const QByteArray &statement) const;

    // Runs one statement whose values travel as real bound parameters ($1, $2 ...), never
    // written into a statement text, for values that must not reach the server's log.
    // Values are sent as text. Throws DbError with the database's text.
    void execWithBoundText(const QString &sql, const QStringList &values);

    // The Qt connection; valid while the Connection lives.
    QSqlDatabase database() const;
    // The libpq connection under it, which every statement goes through (statementwait.h);
    // Qt's driver only connects. nullptr while closed. Only the data-access layer includes
    // libpq: callers outside it pass this on unopened.
    pg_conn *libpqHandle() const;
    // Counts successful connects; prepared statements of an older session are stale.
    int generation() const { return m_generation; }

    // For the data-access layer's statements (statementwait.h). While a statement waits,
    // close() only asks the server to cancel it; the connection closes when the wait ends.
    bool isWaiting() const { return m_waiting; }
    void setWaiting(bool waiting) { m_waiting = waiting; }
    bool closeRequestedWhileWaiting() const { return m_closeAfterWait; }
    // The statement sent ahead on this session and not yet read (AheadStatement, its owner);
    // nullptr when none. A statement run meanwhile has it read first. Closing forgets it.
    AheadStatement *statementAhead() const { return m_ahead; }
    void setStatementAhead(AheadStatement *ahead) { m_ahead = ahead; }
    // A name for a statement prepared in this session, and names whose statements are no
    // longer used: they are dropped before the next statement of the session.
    QByteArray newStatementName();
    void statementUnused(const QByteArray &name);
    void dropUnusedStatements();
    // Expires when the connection is destroyed: statements that outlive it leave it alone.
    std::weak_ptr<const bool> lifetime() const { return m_lifetime; }

    // A second session kept beside this one for this connection's life, for work that must
    // not share this session's transaction (a lookup's server-side cursor, see BrowseCursor).
    // Created closed on first use; BrowseCursor connects it with this connection's parameters,
    // handler and bound.
    Connection &companion();

private:
    friend class SessionPin;
    struct Entry
    {
        QString name;
        QString value;
    };
    int indexOf(const QString &name) const;
    bool setSessionZone(const QString &zone);

    QString m_name;
    QList<Entry> m_params;
    std::function<void(Connection &)> m_afterConnect;
    int m_generation = 0;
    int m_pinnedGeneration = 0; // the session a SessionPin holds; 0: none
    QString m_pinLostText;
    std::function<void(const QByteArray &)> m_beforeStatement;
    bool m_waiting = false;
    bool m_closeAfterWait = false;
    AheadStatement *m_ahead = nullptr;
    int m_serverTimeoutSeconds = kDefaultServerTimeoutSeconds;
    int m_statementNames = 0;
    QList<QByteArray> m_unusedStatements;
    std::unique_ptr<Connection> m_companion;
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

// Holds a connection on its present session while it lives: a run's statements depend on
// what the session holds (its transaction, its snapshot, the cursor). Opening the pin may
// reconnect a session lost since the last statement; from then on no statement reconnects,
// and one that finds the session gone fails with `lostText`, so a run either finishes on the
// session it started on or fails; it never goes on, shorter, on a new one.
class SessionPin
{
public:
    SessionPin(Connection &connection, const QString &lostText);
    ~SessionPin();
    SessionPin(const SessionPin &) = delete;
    SessionPin &operator=(const SessionPin &) = delete;

private:
    Connection &m_connection;
    int m_previousGeneration;
    QString m_previousText;
};

// The text of a connect error for the user: the database's own text, without the empty
// "()" Qt's driver adds when there is no SQLSTATE.
QString databaseErrorText(const QSqlError &error);

} // namespace r200::sql
