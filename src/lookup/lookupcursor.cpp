/*
 * Runs a lookup statement through a server-side cursor on a private connection that mirrors the
 * shared one, and keeps every fetched row in memory as QVariants. open closes any previous cursor,
 * syncs and opens the private session, and turns the query's named parameters into positional
 * libpq values. It then sends BEGIN, DECLARE and a first FETCH of kFirstPageRows. Later fetches
 * from fetchPage, ensureRows, fetchAll and hasAtLeast append rows, and column names and types are
 * read from the first result that has columns. close ends the transaction, while fail rolls back,
 * clears everything and throws sql::DbError.
 */
#include "lookup/lookupcursor.h"

#include "data/globallibrary.h"
#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QTime>

#include <libpq-fe.h>

namespace r200 {

namespace {

// One fixed cursor name is enough because each LookupCursor has its own connection, and open
// always closes the previous cursor first.
const char kCursorName[] = "r200_pesquisa";

// Type identifiers of the server's built-in types.
enum : Oid {
    kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
    kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700,
};

// The Qt type a column's values are stored as; any type not listed here, text types included, is
// held as a QString.
QMetaType metaTypeOf(Oid oid)
{
    switch (oid) {
    case kBool: return QMetaType::fromType<bool>();
    case kInt8: return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4: return QMetaType::fromType<int>();
    case kOid: return QMetaType::fromType<uint>();
    // Numbers arrive as doubles, as the data-access layer delivers them.
    case kFloat4:
    case kFloat8:
    case kNumeric: return QMetaType::fromType<double>();
    case kDate: return QMetaType::fromType<QDate>();
    case kTime: return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestamptz: return QMetaType::fromType<QDateTime>();
    default: return QMetaType::fromType<QString>();
    }
}

// Groups columns for the word search: the listed number and text types become Numero and Texto,
// and every other type, booleans and times included, becomes Data.
TipoColuna kindOf(Oid oid)
{
    switch (oid) {
    case kInt8: case kInt2: case kInt4: case kOid: case kFloat4: case kFloat8: case kNumeric:
        return TipoColuna::Numero;
    case kText: case kVarchar: case kBpchar: case kName: case kChar: case kUnknown:
        return TipoColuna::Texto;
    default:
        return TipoColuna::Data;
    }
}

// The server type name that fieldTypeName reports; only these types get one, and all others get an
// empty string, which TipoDaColuna treats as text.
QString typeNameOf(Oid oid)
{
    switch (oid) {
    case kBool: return QStringLiteral("boolean");
    case kDate: return QStringLiteral("date");
    case kTime: return QStringLiteral("time");
    case kTimetz: return QStringLiteral("timetz");
    case kTimestamp: return QStringLiteral("timestamp");
    case kTimestamptz: return QStringLiteral("timestamptz");
    default: return QString();
    }
}

// Converts one text-format value; its cases must match metaTypeOf so that a cell's QVariant has
// its column's type. Booleans arrive as "t" or "f".
QVariant fromText(const char *raw, Oid oid, QMetaType type)
{
    const QString s = QString::fromUtf8(raw);
    switch (oid) {
    case kBool: return QVariant(s == QLatin1String("t"));
    case kInt8: return QVariant(s.toLongLong());
    case kInt2:
    case kInt4: return QVariant(s.toInt());
    case kOid: return QVariant(s.toUInt());
    case kFloat4:
    case kFloat8:
    case kNumeric: return QVariant(s.toDouble());
    case kDate: return QVariant(QDate::fromString(s, Qt::ISODate));
    case kTime: return QVariant(QTime::fromString(s, Qt::ISODateWithMs));
    case kTimestamp: {
        QString iso = s;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
        dt.setTimeSpec(Qt::LocalTime);
        return QVariant(dt);
    }
    case kTimestamptz: {
        QString iso = s;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        // The server writes a whole-hour offset as "-03"; ISO wants "-03:00".
        const int sign = qMax(iso.lastIndexOf(QLatin1Char('+')), iso.lastIndexOf(QLatin1Char('-')));
        // The sign must lie past the date's own hyphens and leave exactly the sign and two digits:
        // in a 25-character string a sign at 22 gives 25 - 22 = 3, so ":00" is added; an offset
        // written with minutes fails the test.
        if (sign > 10 && iso.size() - sign == 3)
            iso += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime());
    }
    default:
        Q_UNUSED(type);
        return QVariant(s);
    }
}

QString resultText(PGresult *res, PGconn *conn)
{
    // Prefers the result's own message; with no result, or an empty message, it falls back to the
    // connection's last error.
    QString text = QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text;
}

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

} // namespace

struct LookupCursor::Session
{
    std::unique_ptr<sql::Connection> connection;

    // Reaches the libpq connection under the Qt driver; null when the handle is not of a
    // recognised libpq type, which open reports as an error.
    PGconn *pg() const
    {
        const QVariant handle = connection->database().driver()->handle();
        // Qt names the handle's type after libpq's struct ("pg_conn*"); older builds "PGconn*".
        if (!handle.isValid()
            || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
            return nullptr;
        return *static_cast<PGconn *const *>(handle.data());
    }
};

LookupCursor::LookupCursor(sql::Connection &shared)
    : m_shared(shared)
    , m_session(std::make_unique<Session>())
{
}

LookupCursor::~LookupCursor()
{
    close();
}

void LookupCursor::prepareSession()
{
    if (!m_session->connection) {
        // The address in hex gives each cursor a distinct Qt connection name.
        m_session->connection = std::make_unique<sql::Connection>(
            QStringLiteral("LookupCursor_%1").arg(reinterpret_cast<quintptr>(this), 0, 16));
    }
    sql::Connection &own = *m_session->connection;

    // Same parameters as the shared connection; a change (another database or user)
    // means a new session.
    bool changed = false;
    // Drops parameters the shared connection no longer has, then copies any that differ or are
    // missing; any change, or a broken link, closes the session so the open below reconnects.
    for (const QString &name : own.paramNames()) {
        if (!m_shared.hasParam(name)) {
            own.removeParam(name);
            changed = true;
        }
    }
    for (const QString &name : m_shared.paramNames()) {
        if (own.param(name) != m_shared.param(name) || !own.hasParam(name)) {
            own.setParam(name, m_shared.param(name));
            changed = true;
        }
    }
    if (changed || own.isBroken())
        own.close();

    // Only a twin of the data module's own connection gets its after-connect set-up; any other
    // gets none, which clears a hook left from an earlier shared connection.
    const bool moduleSession = Global_Library && &Global_Library->DBXConnection() == &m_shared;
    if (moduleSession)
        own.setAfterConnect([](sql::Connection &c) { Global_Library->DBXConnectionAfterConnect(c); });
    else
        own.setAfterConnect(nullptr);
    if (!own.isOpen())
        own.open();

    // Runs at every open, not only on reconnect, since the shared session's company can change
    // between searches.
    if (moduleSession) {
        // The company lives in the session: take the shared session's current one along.
        sql::Query get(m_shared);
        get.setSql(QStringLiteral("SELECT pkg_veska.get_empresa()"));
        get.open();
        sql::Query set(own);
        set.setSql(QStringLiteral("SELECT pkg_veska.set_empresa(:EMPRESA)"));
        set.setParam(QStringLiteral("EMPRESA"), get.field(0).value());
        set.execSql();
    }
}

void LookupCursor::open(const sql::Query &statement)
{
    close();
    prepareSession();
    PGconn *conn = m_session->pg();
    if (!conn)
        throw sql::DbError(QStringLiteral("Conexão de pesquisa sem acesso ao servidor"));

    const sql::PositionalSql stmt = sql::toPositional(statement.sqlText());
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<Oid> types;
    // The reserve keeps data from reallocating while values holds pointers into its elements.
    data.reserve(size_t(stmt.names.size()));
    for (const QString &name : stmt.names) {
        if (!statement.hasParamValue(name))
            throw sql::DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        const QVariant v = statement.param(name);
        // A null value goes as a null pointer with type 0, which libpq sends as SQL NULL and lets
        // the server infer the type.
        if (!v.isValid() || v.isNull()) {
            data.emplace_back();
            values.push_back(nullptr);
            types.push_back(0);
            continue;
        }
        switch (v.typeId()) {
        // Strings are fixed to text; every other value goes as text with type 0, so the server
        // reads it by its place in the statement.
        case QMetaType::QString:
            data.push_back(v.toString().toUtf8());
            types.push_back(kText);
            break;
        case QMetaType::QDate:
            data.push_back(v.toDate().toString(Qt::ISODate).toUtf8());
            types.push_back(0);
            break;
        case QMetaType::QDateTime:
            data.push_back(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8());
            types.push_back(0);
            break;
        case QMetaType::Bool:
            data.push_back(v.toBool() ? "t" : "f");
            types.push_back(0);
            break;
        default:
            data.push_back(v.toString().toUtf8());
            types.push_back(0);
        }
        values.push_back(data.back().constData());
    }

    Result begin(PQexec(conn, "BEGIN"));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
        fail(resultText(begin.get(), conn));
    // Set once BEGIN has succeeded, so that close and fail know a transaction may need ending.
    m_open = true;
    const QByteArray declare = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + stmt.text.toUtf8();
    Result res(PQexecParams(conn, declare.constData(), int(values.size()), types.data(), values.data(), nullptr,
                            nullptr, 0));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        fail(resultText(res.get(), conn));
    m_atEnd = false;
    fetch(kFirstPageRows);
}

void LookupCursor::fetch(int rows)
{
    PGconn *conn = m_session->pg();
    const QByteArray text = QByteArray("FETCH FORWARD ") + QByteArray::number(rows) + " FROM " + kCursorName;
    Result res(PQexec(conn, text.constData()));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        fail(resultText(res.get(), conn));
    PGresult *r = res.get();
    const int columns = PQnfields(r);
    // Column metadata is read once, from the first fetch that returns columns; close clears
    // m_names so the next open reads it again.
    if (m_names.isEmpty() && columns > 0) {
        for (int c = 0; c < columns; ++c) {
            const Oid oid = PQftype(r, c);
            m_names.append(QString::fromUtf8(PQfname(r, c)));
            m_oids.push_back(oid);
            m_types.push_back(metaTypeOf(oid));
            m_kinds.push_back(kindOf(oid));
            m_typeNames.push_back(typeNameOf(oid));
        }
    }
    const int count = PQntuples(r);
    m_rows.reserve(m_rows.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // A SQL NULL becomes a null QVariant of the column's type rather than an invalid one.
            row[size_t(c)] = PQgetisnull(r, i, c) ? QVariant(m_types[size_t(c)])
                                                  : fromText(PQgetvalue(r, i, c), m_oids[size_t(c)], m_types[size_t(c)]);
        }
        m_rows.push_back(std::move(row));
    }
    // A short page means the cursor is exhausted: asking for 100 rows and getting 37 sets m_atEnd,
    // so no further FETCH is sent.
    if (count < rows)
        m_atEnd = true;
}

bool LookupCursor::fetchPage()
{
    if (!m_open || m_atEnd)
        return false;
    const int before = fetchedCount();
    fetch(kPageRows);
    return fetchedCount() > before;
}

void LookupCursor::ensureRows(int rows)
{
    while (m_open && !m_atEnd && fetchedCount() < rows)
        fetch(qMax(kPageRows, rows - fetchedCount()));
}

void LookupCursor::fetchAll()
{
    while (m_open && !m_atEnd)
        fetch(kPageRows * 10);
}

bool LookupCursor::hasAtLeast(int rows)
{
    ensureRows(rows);
    return fetchedCount() >= rows;
}

QVariant LookupCursor::value(int row, int column) const
{
    // A row or column out of range gives an invalid QVariant instead of indexing past the vectors.
    if (row < 0 || row >= fetchedCount() || column < 0 || column >= columnCount())
        return QVariant();
    return m_rows[size_t(row)][size_t(column)];
}

int LookupCursor::indexOf(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void LookupCursor::close()
{
    // A transaction in progress is ended by closing the cursor and committing, and an aborted one
    // by rolling back; a dead session is left alone.
    if (m_open && m_session->connection && m_session->connection->isOpen()) {
        if (PGconn *conn = m_session->pg()) {
            if (PQtransactionStatus(conn) == PQTRANS_INTRANS) {
                const QByteArray closeText = QByteArray("CLOSE ") + kCursorName;
                Result(PQexec(conn, closeText.constData()));
                Result(PQexec(conn, "COMMIT"));
            } else if (PQtransactionStatus(conn) == PQTRANS_INERROR) {
                Result(PQexec(conn, "ROLLBACK"));
            }
        }
    }
    // The state is cleared whether or not the server was reached, so the object is ready for the
    // next open.
    m_open = false;
    m_atEnd = true;
    m_names.clear();
    m_types.clear();
    m_kinds.clear();
    m_typeNames.clear();
    m_oids.clear();
    m_rows.clear();
}

void LookupCursor::fail(const QString &text)
{
    if (m_session->connection) {
        // A broken connection is closed, which drops its transaction; otherwise any open
        // transaction is rolled back.
        if (m_session->connection->isBroken()) {
            m_session->connection->close();
        } else if (PGconn *conn = m_session->pg()) {
            if (PQtransactionStatus(conn) != PQTRANS_IDLE)
                Result(PQexec(conn, "ROLLBACK"));
        }
    }
    // Cleared before close so that close does not send CLOSE and COMMIT after the rollback.
    m_open = false;
    close();
    throw sql::DbError(text);
}

} // namespace r200
