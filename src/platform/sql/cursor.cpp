/*
 * Runs the shared part of a paged server-side cursor. declare() sends DECLARE with the query's
 * named placeholders bound as positional parameters. fetchNow() sends FETCH FORWARD and passes the
 * result to adoptPage(), which records the columns from the first page that has them and appends
 * or replaces pages. fetchPage(), ensureRows() and fetchAll() loop over the subclass's fetch() and
 * rowsToFetch() until enough rows have come or a short page marks the end. value() finds a row's
 * page by binary search, and fail() closes the cursor before throwing through the session.
 */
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

// The server's type identifier for text; a parameter typed 0 is left for the server to infer.
constexpr Oid kTextOid = 25;

using pg::Result;

} // namespace

// One FETCH's rows, as the server sent them; values are read from it when asked for.
struct Cursor::Page
{
    Result result;
    // The statement's row number of this page's row 0; value() searches the pages by it.
    int firstRow = 0;
    int count = 0;
};

Cursor::Cursor(Connection &connection, int firstPageRows, int pageRows)
    : m_connection(connection)
    , m_connectionAlive(connection.lifetime())
    , m_firstPageRows(firstPageRows)
    , m_pageRows(pageRows)
{
}

Cursor::~Cursor() = default;

void Cursor::setPageRows(int first, int rest)
{
    // At least one row each, so that a FETCH always asks for rows.
    m_firstPageRows = qMax(1, first);
    m_pageRows = qMax(1, rest);
}

void Cursor::declare(Connection &session, const Query &statement, bool processEvents)
{
    const PositionalSql stmt = toPositional(statement.sqlText());
    pg::Params params;
    std::vector<Oid> types;
    for (const QString &name : stmt.names) {
        // Thrown before anything is sent, so the session sees no statement.
        if (!statement.hasParamValue(name))
            throw DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        const QVariant v = statement.param(name);
        params.add(v);
        // A text is text: the pick lists compare it with LIKE and ||, which cannot type an
        // unknown value.
        types.push_back(v.typeId() == QMetaType::QString && !v.isNull() ? kTextOid : 0);
    }

    // m_atEnd is cleared only after the server accepts the declaration, so after a refusal the
    // fetch loops do nothing.
    m_open = true;
    m_fetches = 0;
    // The name is fixed, which is why one cursor at a time is open on a session; NO SCROLL allows
    // only forward fetches.
    const QByteArray text = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + stmt.text.toUtf8();
    session.beforeStatement(text);
    const Result res = pg::run(session, [&](PGconn *c) {
        // Result format 0 asks for text values, which pg::fromText parses.
        return PQsendQueryParams(c, text.constData(), params.count(), types.data(), params.values(), params.lengths(),
                                 params.formats(), 0);
    }, processEvents ? pg::Events::Process : pg::Events::None);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        fail(session, res.get());
    m_atEnd = false;
}

QByteArray Cursor::fetchText(int rows)
{
    return QByteArray("FETCH FORWARD ") + QByteArray::number(rows) + " FROM " + kCursorName;
}

void Cursor::fetchNow(Connection &session, int rows, bool processEvents)
{
    const QByteArray text = fetchText(rows);
    session.beforeStatement(text);
    Result res = pg::run(session, [&](PGconn *c) { return PQsendQuery(c, text.constData()); },
                         processEvents ? pg::Events::Process : pg::Events::None);
    // Counted even when the FETCH then fails.
    ++m_fetches;
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        fail(session, res.get());
    // Ownership passes to adoptPage(), which wraps the pointer in a Result again.
    adoptPage(res.release(), rows, true);
}

void Cursor::adoptPage(pg_result *result, int rowsAsked, bool keepEarlier)
{
    Result res(result);
    PGresult *r = res.get();
    const int columns = PQnfields(r);
    // Columns are taken only once per open, since forget() empties m_names; later pages share the
    // same layout.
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
    // A short page means no more rows: asking for 100 and getting 37 ends the cursor, while
    // getting exactly 100 leaves it open, and the next FETCH returns none.
    if (count < rowsAsked)
        m_atEnd = true;
    // Without keepEarlier only the newest page stays readable, but row numbers keep counting on
    // from m_fetched.
    if (!keepEarlier)
        m_pages.clear();
    // Empty pages are not stored, so every kept page holds at least one row.
    if (count > 0)
        m_pages.push_back(Page{std::move(res), m_fetched, count});
    m_fetched += count;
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
    // With 120 rows fetched and 500 wanted, this asks rowsToFetch(380) and repeats while the
    // subclass fetches fewer.
    while (m_open && !m_atEnd && fetchedCount() < rows)
        fetch(rowsToFetch(rows - fetchedCount()));
}

void Cursor::fetchAll()
{
    while (m_open && !m_atEnd)
        fetch(rowsToFetch(m_pageRows * 10));
}

bool Cursor::hasAtLeast(int rows)
{
    ensureRows(rows);
    return fetchedCount() >= rows;
}

QVariant Cursor::value(int row, int column) const
{
    // Rows of pages already dropped, or not yet fetched, read as an invalid QVariant.
    if (column < 0 || column >= columnCount() || m_pages.empty() || row < m_pages.front().firstRow || row >= m_fetched)
        return QVariant();
    // The first page starting after the row, minus one: with pages at 0, 50 and 250, row 120 lands
    // on the page at 50, local row 70.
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
        // The first column with a matching name wins.
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Only local state is reset; nothing is sent to the server.
void Cursor::forget()
{
    m_open = false;
    m_atEnd = true;
    m_fetched = 0;
    m_names.clear();
    m_types.clear();
    m_typeNames.clear();
    m_oids.clear();
    m_pages.clear();
}

void Cursor::fail(Connection &session, const pg_result *result)
{
    PGconn *conn = session.libpqHandle();
    // Read before close(), which sends statements on the same connection and can replace its error
    // message.
    const QString text = pg::errorText(result, conn);
    const QString sqlState = pg::sqlStateOf(result);
    m_open = true; // whatever the transaction's state, end it
    close();
    // This throws, which is what makes fail() never return.
    session.statementFailed(text, sqlState);
}

} // namespace r200::sql
