#include "platform/sql/cursor.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <libpq-fe.h>

namespace r200::sql {

namespace {

const char kCursorName[] = "r200_cursor";

// Type identifiers of the server's built-in types.
enum : Oid {
    kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
    kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700,
};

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

// The server's own names of the built-in scalar types: a cast to one of them reads a text in
// the session's notation (dates day first).
QString typeNameOf(Oid oid)
{
    switch (oid) {
    case kBool: return QStringLiteral("bool");
    case kInt8: return QStringLiteral("int8");
    case kInt2: return QStringLiteral("int2");
    case kInt4: return QStringLiteral("int4");
    case kOid: return QStringLiteral("oid");
    case kFloat4: return QStringLiteral("float4");
    case kFloat8: return QStringLiteral("float8");
    case kNumeric: return QStringLiteral("numeric");
    case kText: return QStringLiteral("text");
    case kVarchar: return QStringLiteral("varchar");
    case kBpchar: return QStringLiteral("bpchar");
    case kName: return QStringLiteral("name");
    case kChar: return QStringLiteral("char");
    case kUnknown: return QStringLiteral("unknown");
    case kDate: return QStringLiteral("date");
    case kTime: return QStringLiteral("time");
    case kTimetz: return QStringLiteral("timetz");
    case kTimestamp: return QStringLiteral("timestamp");
    case kTimestamptz: return QStringLiteral("timestamptz");
    default: return QString();
    }
}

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
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<Oid> types;
    data.reserve(size_t(stmt.names.size()));
    for (const QString &name : stmt.names) {
        if (!statement.hasParamValue(name))
            throw DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        const QVariant v = statement.param(name);
        if (!v.isValid() || v.isNull()) {
            data.emplace_back();
            values.push_back(nullptr);
            types.push_back(0);
            continue;
        }
        switch (v.typeId()) {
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
    m_open = true;
    const QByteArray text = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + stmt.text.toUtf8();
    Result res(PQexecParams(conn, text.constData(), int(values.size()), types.data(), values.data(), nullptr, nullptr, 0));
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
    Result res(PQexec(conn, text.constData()));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        fail(resultText(res.get(), conn));
    PGresult *r = res.get();
    const int columns = PQnfields(r);
    if (m_names.isEmpty() && columns > 0) {
        for (int c = 0; c < columns; ++c) {
            const Oid oid = PQftype(r, c);
            m_names.append(QString::fromUtf8(PQfname(r, c)));
            m_oids.push_back(oid);
            m_types.push_back(metaTypeOf(oid));
            m_typeNames.push_back(typeNameOf(oid));
        }
    }
    const int count = PQntuples(r);
    m_rows.reserve(m_rows.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            row[size_t(c)] = PQgetisnull(r, i, c) ? QVariant(m_types[size_t(c)])
                                                  : fromText(PQgetvalue(r, i, c), m_oids[size_t(c)], m_types[size_t(c)]);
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
    if (PQtransactionStatus(conn) == PQTRANS_INTRANS) {
        const QByteArray closeText = QByteArray("CLOSE ") + kCursorName;
        Result(PQexec(conn, closeText.constData()));
        Result(PQexec(conn, "COMMIT"));
    } else if (PQtransactionStatus(conn) == PQTRANS_INERROR) {
        Result(PQexec(conn, "ROLLBACK"));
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
