#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSqlError;
struct pg_conn;   // libpq's connection (PGconn)
struct pg_result; // libpq's result (PGresult)

namespace r200::sql {

// A database connection with a parameter list. The standard entries are "Database" (what
// libpq understands as a database to connect to: a service name, a URI or a conninfo
// string), "User_Name" and "Password"; any other entry ("DEFAULT COMPANY") is kept for the
// after-connect handler. Names are compared without regard to case.
//
// Connecting gives up after kDefaultConnectTimeoutSeconds unless the database text names a
// connect_timeout of its own. A connection whose server went away reports itself closed,
// and the next statement opens it again (with the after-connect handler).
class Connection
{
public:
    static constexpr int kDefaultConnectTimeoutSeconds = 10;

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

    void open(); // throws DbError with the database's text
    void close();
    // False once the server has gone away under the connection.
    bool isOpen() const;
    // True when the server went away under an open connection (the next open() reconnects).
    bool isBroken() const;

    // After a failed statement: closes the connection when its SQLSTATE says the session is
    // gone, so the next statement reconnects instead of failing again.
    void statementFailed(const QString &sqlState);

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
    // A statement sent ahead of its reading (pg::sendAhead): in flight until a wait takes its
    // result, then kept here for its reader when another statement had to take it first.
    // Closing the connection forgets both.
    bool aheadInFlight() const { return m_aheadInFlight; }
    void setAheadInFlight(bool inFlight) { m_aheadInFlight = inFlight; }
    void keepAheadResult(pg_result *result);
    pg_result *takeKeptAheadResult(); // nullptr when none is kept; the caller owns it
    // A name for a statement prepared in this session, and names whose statements are no
    // longer used: they are dropped before the next statement of the session.
    QByteArray newStatementName();
    void statementUnused(const QByteArray &name);
    void dropUnusedStatements();
    // Expires when the connection is destroyed: statements that outlive it leave it alone.
    std::weak_ptr<const bool> lifetime() const { return m_lifetime; }

    // A second session kept beside this one for this connection's life, for work that must
    // not share this session's transaction (server-side cursors, see Cursor). Created closed
    // on first use; Cursor connects it with this connection's parameters and handler.
    Connection &companion();

private:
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
    bool m_waiting = false;
    bool m_closeAfterWait = false;
    bool m_aheadInFlight = false;
    struct KeptResultDeleter
    {
        void operator()(pg_result *result) const;
    };
    std::unique_ptr<pg_result, KeptResultDeleter> m_keptAhead;
    int m_statementNames = 0;
    QList<QByteArray> m_unusedStatements;
    std::unique_ptr<Connection> m_companion;
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

// The text of a connect error for the user: the database's own text, without the empty
// "()" Qt's driver adds when there is no SQLSTATE.
QString databaseErrorText(const QSqlError &error);

} // namespace r200::sql
