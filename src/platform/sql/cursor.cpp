#include "platform/sql/cursor.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"
#include "platform/sql/pgvalues.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

#include <algorithm>

namespace r200::sql {

namespace {

const char kCursorName[] = "r200_cursor";
constexpr Oid kTextOid = 25;

using pg::Result;

} // namespace

// One FETCH's rows, as the server sent them; values are read from it when asked for.
struct Cursor::Page
{
    Result result;
    int firstRow = 0;
    int count = 0;
};

Cursor::Cursor(Connection &connection, Mode mode)
    : m_connection(connection)
    , m_connectionAlive(connection.lifetime())
    , m_mode(mode)
    , m_firstPageRows(mode == Mode::Browse ? kFirstPageRows : 200)
    , m_pageRows(mode == Mode::Browse ? kPageRows : 10000)
{
}

Cursor::~Cursor()
{
    close();
}

void Cursor::setBeforeOpen(std::function<void(Connection &, Connection &)> handler)
{
    m_beforeOpen = std::move(handler);
}

void Cursor::setPageRows(int first, int rest)
{
    m_firstPageRows = qMax(1, first);
    m_pageRows = qMax(1, rest);
}

Connection &Cursor::session() const
{
    return m_mode == Mode::Browse ? m_connection.companion() : m_connection;
}

void Cursor::followMain()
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
    if (changed || own.isBroken())
        own.close();
    if (!own.isOpen()) {
        own.setAfterConnect(m_connection.afterConnect());
        own.open();
    }
    if (m_beforeOpen)
        m_beforeOpen(m_connection, own);
}

void Cursor::open(const Query &statement)
{
    close();
    if (m_mode == Mode::Stream) {
        declare(statement);
        return;
    }
    // A kept session may have been lost while idle (a server restart, an administrator):
    // that shows only when it is used, so a failure that leaves a kept session lost
    // reconnects and tries once more. A session that cannot connect is not retried.
    for (int attempt = 0;; ++attempt) {
        const bool kept = session().isOpen() && !session().isBroken();
        try {
            followMain();
            declare(statement);
            return;
        } catch (const DbError &) {
            const bool lost = !session().isOpen() || session().isBroken();
            if (attempt > 0 || !kept || !lost)
                throw;
            session().close();
        }
    }
}

void Cursor::declare(const Query &statement)
{
    const PositionalSql stmt = toPositional(statement.sqlText());
    pg::Params params;
    std::vector<Oid> types;
    for (const QString &name : stmt.names) {
        if (!statement.hasParamValue(name))
            throw DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        const QVariant v = statement.param(name);
        params.add(v);
        // A text is text: the pick lists compare it with LIKE and ||, which cannot type an
        // unknown value.
        types.push_back(v.typeId() == QMetaType::QString && !v.isNull() ? kTextOid : 0);
    }

    const pg::Events events = m_mode == Mode::Browse ? pg::Events::None : pg::Events::Process;
    if (m_mode == Mode::Browse) {
        const Result begin = pg::run(session(), [](PGconn *c) { return PQsendQuery(c, "BEGIN"); }, events);
        if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
            fail(begin.get());
    } else {
        session().ensureOpen();
    }
    m_open = true;
    m_fetches = 0;
    const QByteArray text = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + stmt.text.toUtf8();
    session().beforeStatement(text);
    const Result res = pg::run(session(), [&](PGconn *c) {
        return PQsendQueryParams(c, text.constData(), params.count(), types.data(), params.values(), params.lengths(),
                                 params.formats(), 0);
    }, events);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        fail(res.get());
    m_atEnd = false;
    fetch(m_firstPageRows);
}

namespace {

QByteArray fetchText(int rows)
{
    return QByteArray("FETCH FORWARD ") + QByteArray::number(rows) + " FROM " + kCursorName;
}

} // namespace

void Cursor::fetch(int rows)
{
    if (m_aheadRows > 0) {
        // The page asked for ahead: its rows are (or soon will be) there.
        const int asked = m_aheadRows;
        m_aheadRows = 0;
        Result res = pg::takeAhead(session());
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
            fail(res.get());
        adoptPage(res.release(), asked);
        return;
    }
    const QByteArray text = fetchText(rows);
    session().beforeStatement(text);
    const pg::Events events = m_mode == Mode::Browse ? pg::Events::None : pg::Events::Process;
    Result res = pg::run(session(), [&](PGconn *c) { return PQsendQuery(c, text.constData()); }, events);
    ++m_fetches;
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        fail(res.get());
    adoptPage(res.release(), rows);
}

void Cursor::adoptPage(pg_result *result, int rowsAsked)
{
    Result res(result);
    PGresult *r = res.get();
    const int columns = PQnfields(r);
    if (m_names.isEmpty() && columns > 0) {
        for (int c = 0; c < columns; ++c) {
            const Oid oid = PQftype(r, c);
            m_names.append(QString::fromUtf8(PQfname(r, c)));
            m_oids.push_back(oid);
            m_types.push_back(pg::metaTypeOf(oid));
            m_typeNames.push_back(pg::typeNameOf(oid));
        }
    }
    const int count = PQntuples(r);
    if (count < rowsAsked)
        m_atEnd = true;
    if (m_mode == Mode::Stream)
        m_pages.clear(); // read forward: the rows before this page are done with
    if (count > 0)
        m_pages.push_back(Page{std::move(res), m_fetched, count});
    m_fetched += count;
    if (m_mode == Mode::Stream && !m_atEnd)
        askAhead();
}

void Cursor::askAhead()
{
    const QByteArray text = fetchText(m_pageRows);
    session().beforeStatement(text);
    pg::sendAhead(session(), [&](PGconn *c) { return PQsendQuery(c, text.constData()); });
    m_aheadRows = m_pageRows;
    ++m_fetches;
}

bool Cursor::fetchPage()
{
    if (!m_open || m_atEnd)
        return false;
    const int before = fetchedCount();
    fetch(m_pageRows);
    return fetchedCount() > before;
}

void Cursor::ensureRows(int rows)
{
    while (m_open && !m_atEnd && fetchedCount() < rows)
        fetch(m_mode == Mode::Stream ? m_pageRows : qMax(m_pageRows, rows - fetchedCount()));
}

void Cursor::fetchAll()
{
    while (m_open && !m_atEnd)
        fetch(m_mode == Mode::Stream ? m_pageRows : m_pageRows * 10);
}

bool Cursor::hasAtLeast(int rows)
{
    ensureRows(rows);
    return fetchedCount() >= rows;
}

QVariant Cursor::value(int row, int column) const
{
    if (column < 0 || column >= columnCount() || m_pages.empty() || row < m_pages.front().firstRow || row >= m_fetched)
        return QVariant();
    const auto page = std::upper_bound(m_pages.begin(), m_pages.end(), row,
                                       [](int r, const Page &p) { return r < p.firstRow; }) - 1;
    const PGresult *r = page->result.get();
    const int i = row - page->firstRow;
    if (PQgetisnull(r, i, column))
        return QVariant(m_types[size_t(column)]);
    return pg::fromText(PQgetvalue(r, i, column), PQgetlength(r, i, column), m_oids[size_t(column)]);
}

int Cursor::indexOf(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Browse: leaves the companion session idle, the cursor's transaction committed, or rolled
// back after a failure. A lost session is left for the next open() to reconnect.
// Stream: closes the cursor in the caller's transaction, which the caller ends.
void Cursor::endTransaction()
{
    Connection &own = session();
    if (m_aheadRows > 0) {
        m_aheadRows = 0;
        try {
            // Read and dropped without handling events: this runs in destructors too.
            pg::takeAhead(own, pg::Events::None);
        } catch (const DbError &) {
        }
    }
    PGconn *conn = own.libpqHandle();
    if (!conn || own.isBroken() || own.isWaiting())
        return;
    try {
        if (PQtransactionStatus(conn) == PQTRANS_INTRANS) {
            const QByteArray closeText = QByteArray("CLOSE ") + kCursorName + (m_mode == Mode::Browse ? "; COMMIT" : "");
            pg::run(own, [&](PGconn *c) { return PQsendQuery(c, closeText.constData()); }, pg::Events::None);
        } else if (PQtransactionStatus(conn) == PQTRANS_INERROR && m_mode == Mode::Browse) {
            pg::run(own, [](PGconn *c) { return PQsendQuery(c, "ROLLBACK"); }, pg::Events::None);
        }
    } catch (const DbError &) {
        // A lost session is reconnected by the next open().
    }
}

void Cursor::close()
{
    // Only an open cursor touches the session: a closed one may outlive the main connection.
    if (m_open && !m_connectionAlive.expired())
        endTransaction();
    m_open = false;
    m_atEnd = true;
    m_aheadRows = 0;
    m_fetched = 0;
    m_names.clear();
    m_types.clear();
    m_typeNames.clear();
    m_oids.clear();
    m_pages.clear();
}

void Cursor::fail(pg_result *result)
{
    Connection &own = session();
    PGconn *conn = own.libpqHandle();
    const QString text = pg::errorText(result, conn);
    const QString sqlState = pg::sqlStateOf(result);
    m_open = true; // whatever the transaction's state, end it
    close();
    own.statementFailed(text, sqlState);
}

} // namespace r200::sql
