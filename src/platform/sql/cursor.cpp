#include "platform/sql/cursor.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"
#include "platform/sql/pgvalues.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

namespace r200::sql {

namespace {

const char kCursorName[] = "r200_cursor";
constexpr Oid kTextOid = 25;
// A grid asks for the next page from inside its own painting and layout, where no event may
// run: the cursor's statements wait without handling any (its pages are small).
constexpr pg::Events kWait = pg::Events::None;

QString resultText(PGresult *res, PGconn *conn)
{
    const QString refusal = pg::refusalText(res);
    if (!refusal.isEmpty())
        return refusal;
    QString text = QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text;
}

using pg::Result;

} // namespace

Cursor::Cursor(Connection &main)
    : m_main(main)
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

Connection &Cursor::session() const
{
    return m_main.companion();
}

void Cursor::followMain()
{
    Connection &own = session();
    // Same parameters as the main connection; a change (another database or user) means a
    // new session.
    bool changed = false;
    for (const QString &name : own.paramNames()) {
        if (!m_main.hasParam(name)) {
            own.removeParam(name);
            changed = true;
        }
    }
    for (const QString &name : m_main.paramNames()) {
        if (!own.hasParam(name) || own.param(name) != m_main.param(name)) {
            own.setParam(name, m_main.param(name));
            changed = true;
        }
    }
    if (changed || own.isBroken())
        own.close();
    if (!own.isOpen()) {
        own.setAfterConnect(m_main.afterConnect());
        own.open();
    }
    if (m_beforeOpen)
        m_beforeOpen(m_main, own);
}

void Cursor::open(const Query &statement)
{
    close();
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
    PGconn *conn = session().libpqHandle();
    if (!conn)
        throw DbError(QStringLiteral("Conexão de pesquisa sem acesso ao servidor"));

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

    Result begin = pg::run(session(), [](PGconn *c) { return PQsendQuery(c, "BEGIN"); }, kWait);
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
        fail(resultText(begin.get(), conn));
    m_open = true;
    const QByteArray text = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + stmt.text.toUtf8();
    Result res = pg::run(session(), [&](PGconn *c) {
        return PQsendQueryParams(c, text.constData(), params.count(), types.data(), params.values(), params.lengths(),
                                 params.formats(), 0);
    }, kWait);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        fail(resultText(res.get(), conn));
    m_atEnd = false;
    fetch(kFirstPageRows);
}

void Cursor::fetch(int rows)
{
    PGconn *conn = session().libpqHandle();
    if (!conn)
        fail(QStringLiteral("Conexão de pesquisa sem acesso ao servidor"));
    const QByteArray text = QByteArray("FETCH FORWARD ") + QByteArray::number(rows) + " FROM " + kCursorName;
    Result res = pg::run(session(), [&](PGconn *c) { return PQsendQuery(c, text.constData()); }, kWait);
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        fail(resultText(res.get(), conn));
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
    m_rows.reserve(m_rows.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            row[size_t(c)] = PQgetisnull(r, i, c) ? QVariant(m_types[size_t(c)])
                                                  : pg::fromText(PQgetvalue(r, i, c), PQgetlength(r, i, c), m_oids[size_t(c)]);
        }
        m_rows.push_back(std::move(row));
    }
    if (count < rows)
        m_atEnd = true;
}

bool Cursor::fetchPage()
{
    if (!m_open || m_atEnd)
        return false;
    const int before = fetchedCount();
    fetch(kPageRows);
    return fetchedCount() > before;
}

void Cursor::ensureRows(int rows)
{
    while (m_open && !m_atEnd && fetchedCount() < rows)
        fetch(qMax(kPageRows, rows - fetchedCount()));
}

void Cursor::fetchAll()
{
    while (m_open && !m_atEnd)
        fetch(kPageRows * 10);
}

bool Cursor::hasAtLeast(int rows)
{
    ensureRows(rows);
    return fetchedCount() >= rows;
}

QVariant Cursor::value(int row, int column) const
{
    if (row < 0 || row >= fetchedCount() || column < 0 || column >= columnCount())
        return QVariant();
    return m_rows[size_t(row)][size_t(column)];
}

int Cursor::indexOf(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Leaves the companion session idle: the cursor's transaction committed, or rolled back
// after a failure. A lost session is left for the next open() to reconnect.
void Cursor::endTransaction()
{
    PGconn *conn = session().libpqHandle();
    if (!conn || session().isBroken())
        return;
    // Runs from destructors too: the wait handles no events.
    try {
        if (PQtransactionStatus(conn) == PQTRANS_INTRANS) {
            const QByteArray closeText = QByteArray("CLOSE ") + kCursorName + "; COMMIT";
            pg::run(session(), [&](PGconn *c) { return PQsendQuery(c, closeText.constData()); }, pg::Events::None);
        } else if (PQtransactionStatus(conn) == PQTRANS_INERROR) {
            pg::run(session(), [](PGconn *c) { return PQsendQuery(c, "ROLLBACK"); }, pg::Events::None);
        }
    } catch (const DbError &) {
        // A lost session is reconnected by the next open().
    }
}

void Cursor::close()
{
    // Only an open cursor touches the session: a closed one may outlive the main connection.
    if (m_open)
        endTransaction();
    m_open = false;
    m_atEnd = true;
    m_names.clear();
    m_types.clear();
    m_typeNames.clear();
    m_oids.clear();
    m_rows.clear();
}

void Cursor::fail(const QString &text)
{
    m_open = true; // whatever the transaction's state, end it
    close();
    throw DbError(text);
}

} // namespace r200::sql
