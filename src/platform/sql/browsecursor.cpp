#include "platform/sql/browsecursor.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"

namespace r200::sql {

BrowseCursor::BrowseCursor(Connection &main)
    : Cursor(main, kFirstPageRows, kPageRows)
{
}

BrowseCursor::~BrowseCursor()
{
    close();
}

void BrowseCursor::setBeforeOpen(std::function<void(Connection &, Connection &)> handler)
{
    m_beforeOpen = std::move(handler);
}

Connection &BrowseCursor::session() const
{
    return m_connection.companion();
}

void BrowseCursor::followMain()
{
    Connection &own = session();
    // Same parameters as the main connection; a change (another database or user) means a
    // new session.
    bool changed = false;
    for (const QString &name : own.paramNames()) {
        if (!m_connection.hasParam(name)) {
            own.removeParam(name);
            changed = true;
        }
    }
    for (const QString &name : m_connection.paramNames()) {
        if (!own.hasParam(name) || own.param(name) != m_connection.param(name)) {
            own.setParam(name, m_connection.param(name));
            changed = true;
        }
    }
    if (own.serverTimeoutSeconds() != m_connection.serverTimeoutSeconds()) {
        own.setServerTimeoutSeconds(m_connection.serverTimeoutSeconds());
        changed = true; // the socket's settings are made at connect
    }
    if (changed || own.isBroken())
        own.close();
    if (!own.isOpen()) {
        own.setAfterConnect(m_connection.afterConnect());
        own.open();
    }
    if (m_beforeOpen)
        m_beforeOpen(m_connection, own);
}

void BrowseCursor::open(const Query &statement)
{
    close();
    // A kept session may have been lost while idle (a server restart, an administrator):
    // that shows only when it is used, so a failure that leaves a kept session lost
    // reconnects and tries once more. A session that cannot connect is not retried.
    for (int attempt = 0;; ++attempt) {
        const bool kept = session().isOpen() && !session().isBroken();
        try {
            followMain();
            const pg::Result begin =
                pg::run(session(), [](PGconn *c) { return PQsendQuery(c, "BEGIN"); }, pg::Events::None);
            if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
                fail(session(), begin.get());
            declare(session(), statement, false);
            fetchNow(session(), m_firstPageRows, false);
            return;
        } catch (const DbError &) {
            const bool lost = !session().isOpen() || session().isBroken();
            if (attempt > 0 || !kept || !lost)
                throw;
            session().close();
        }
    }
}

void BrowseCursor::fetch(int rows)
{
    fetchNow(session(), rows, false);
}

int BrowseCursor::rowsToFetch(int missing) const
{
    return qMax(m_pageRows, missing);
}

void BrowseCursor::close()
{
    // Only an open cursor touches the session: a closed one may outlive the main connection.
    if (m_open && !m_connectionAlive.expired()) {
        Connection &own = session();
        PGconn *conn = own.libpqHandle();
        // A lost session is reconnected by the next open().
        if (conn && !own.isBroken() && !own.isWaiting()) {
            if (PQtransactionStatus(conn) == PQTRANS_INTRANS)
                pg::runEnding(own, QByteArray(QByteArray("CLOSE ") + kCursorName + "; COMMIT").constData());
            else if (PQtransactionStatus(conn) == PQTRANS_INERROR)
                pg::runEnding(own, "ROLLBACK");
        }
    }
    forget();
}

} // namespace r200::sql
