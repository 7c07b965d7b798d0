/*
 * Reads a report's rows forward in pages inside the caller's transaction. open() declares the
 * cursor and fetches a short first page. Each page short of the end sends the next page's fetch
 * ahead, and the next fetch() takes that answer instead of sending its own.
 */
#include "platform/sql/streamcursor.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"

namespace r200::sql {

StreamCursor::StreamCursor(Connection &session)
    : Cursor(session, kFirstPageRows, kPageRows)
    , m_nextPage(session)
{
}

StreamCursor::~StreamCursor()
{
    close();
}

void StreamCursor::open(const Query &statement)
{
    close();
    m_connection.ensureOpen();
    declare(m_connection, statement, true);
    fetch(m_firstPageRows);
}

void StreamCursor::fetch(int rows)
{
    // A page asked for ahead holds m_pageRows rows whatever `rows` asks, so m_nextPageRows carries
    // that count to adoptPage().
    if (m_nextPage.isSent()) {
        // The page asked for ahead: its rows are (or soon will be) there.
        pg::Result res(m_nextPage.take());
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
            fail(m_connection, res.get());
        adoptPage(res.release(), m_nextPageRows, false);
    } else {
        const QByteArray text = fetchText(rows);
        m_connection.beforeStatement(text);
        pg::Result res = pg::run(m_connection, [&](PGconn *c) { return PQsendQuery(c, text.constData()); });
        ++m_fetches;
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
            fail(m_connection, res.get());
        adoptPage(res.release(), rows, false);
    }
    // At the end nothing is asked for ahead, so m_nextPage stays unsent and a later fetch() sends
    // its own statement.
    if (!atEnd())
        askAhead();
}

void StreamCursor::askAhead()
{
    m_nextPage.send(fetchText(m_pageRows));
    m_nextPageRows = m_pageRows;
    ++m_fetches;
}

int StreamCursor::rowsToFetch(int) const
{
    return m_pageRows;
}

void StreamCursor::close()
{
    if (m_open && !m_connectionAlive.expired()) {
        m_nextPage.drop();
        PGconn *conn = m_connection.libpqHandle();
        // CLOSE goes out only on a sound session that is not waiting and is inside a transaction;
        // otherwise forget() alone clears the local state.
        if (conn && !m_connection.isBroken() && !m_connection.isWaiting()
            && PQtransactionStatus(conn) == PQTRANS_INTRANS)
            pg::runEnding(m_connection, QByteArray(QByteArray("CLOSE ") + kCursorName).constData());
    }
    m_nextPage.drop();
    forget();
}

} // namespace r200::sql
