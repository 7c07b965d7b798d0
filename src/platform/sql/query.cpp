/*
 * Runs SQL text, kept as lines, on a PostgreSQL connection. The lines are joined, toPositional
 * turns ":NAME" into "$n", and each named value passes through toWire before pg::run sends it as a
 * text parameter. A parameterised text that runs a second time is prepared under a name from the
 * connection and kept in a per-query cache of at most 16 texts, which starts over whenever the
 * connection's generation changes. The whole result stays as libpq's PGresult: navigation only
 * moves m_row and converts that row's cells into m_fields, with setValueAt overrides read before
 * the server's cells. Any change of text closes the query first.
 */
#include "platform/sql/query.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/sqltext.h"

#include "platform/sql/pgexec.h"
#include "platform/sql/pgvalues.h"

#include <unordered_map>

namespace r200::sql {

namespace {

// Dates and times travel as text without a zone; the server reads them in the parameter's
// own type, so they arrive exactly as the user sees them.
QVariant toWire(const QVariant &value)
{
    // An unset (invalid) value becomes a null QVariant of type QString, the same shape an invalid
    // date or date-time takes below.
    if (!value.isValid())
        return QVariant(QMetaType::fromType<QString>());
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Milliseconds are kept and no offset is written, so the text carries the QDateTime's own
        // wall time.
        return dt.isValid() ? QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
                            : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char:
        // The driver formats only the common widths.
        return QVariant(value.toInt());
    // A float widens to double, so it takes the same path as any other double.
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    default:
        return value;
    }
}

// Counts PQsendPrepare calls from every Query in the process; it is never reset and is read
// through statementsPrepared().
quint64 g_statementsPrepared = 0;

} // namespace

quint64 Query::statementsSent()
{
    return pg::statementsSent();
}

quint64 Query::statementsPrepared()
{
    return g_statementsPrepared;
}

// Statements kept prepared by their text, so that reopening with other values does not parse
// and plan the same text again. A text is prepared when it runs the second time: a statement
// that runs once goes out in one round trip. Dropped when the connection reconnects.
struct Query::Rows
{
    // Owns the PGresult, so the text cells that valueAt reads stay alive until close() resets
    // m_rows.
    pg::Result result;
    // One type OID per column, read once here so that each valueAt call can pass it to
    // pg::fromText.
    std::vector<Oid> oids;
};

struct Query::PreparedText
{
    QByteArray name; // empty until prepared
    // The second run of a text, seen as runs > 0 with no name, is the one that prepares it.
    int runs = 0;
};

struct Query::StatementCache
{
    // The connection generation the entries belong to; -1 matches none, so the first cacheEntry
    // call starts from an empty cache.
    int generation = -1;
    std::unordered_map<QString, PreparedText> byText;
    QStringList order; // least recently used first
};

// m_connectionAlive watches connection.lifetime(), so the destructor can tell whether the
// Connection still exists before it calls it.
Query::Query(Connection &connection)
    : m_connection(connection)
    , m_connectionAlive(connection.lifetime())
    , m_cache(std::make_unique<StatementCache>())
{
}

// Names are handed back only while the Connection object lives and has not reconnected since the
// cache was filled; after a reconnect they belonged to the old session.
Query::~Query()
{
    // The session may drop what this statement kept prepared.
    if (!m_connectionAlive.expired() && m_cache->generation == m_connection.generation()) {
        for (const auto &[text, entry] : m_cache->byText) {
            if (!entry.name.isEmpty())
                m_connection.statementUnused(entry.name);
        }
    }
}

void Query::setSql(const QStringList &lines)
{
    sqlChanging();
    m_lines = lines;
}

// Example: "a\r\nb\rc\n" gives "a", "b", "c" and a final empty line, because a line end as the
// last character leaves start at the text's end.
void Query::setSql(const QString &text)
{
    // Lines end at CR LF, a lone CR or a lone LF.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    sqlChanging();
    m_lines = std::move(lines);
}

void Query::addLine(const QString &line)
{
    sqlChanging();
    m_lines.append(line);
}

void Query::sqlChanging()
{
    // Another statement: the rows of the one before are no answer to it, and open() must run
    // it rather than find the query open already.
    close();
    // Only the joined text needs invalidating here: the positional and mentioned caches compare
    // themselves against the full text on their next use.
    m_textValid = false;
}

QString Query::sqlText() const
{
    if (!m_textValid) {
        // The lines are always joined with CR LF, so a text given to setSql(QString) with LF
        // endings comes back from sqlText() with CR LF.
        m_text = m_lines.join(QStringLiteral("\r\n"));
        m_textValid = true;
    }
    return m_text;
}

const PositionalSql &Query::positional() const
{
    const QString text = sqlText();
    // A null m_positionalFor means nothing has been converted yet. Without the isNull test, an
    // empty text would equal the default value and get an unconverted result back.
    if (m_positionalFor != text || m_positionalFor.isNull()) {
        m_positional = toPositional(text);
        m_positionalFor = text;
    }
    return m_positional;
}

QStringList Query::paramNames() const
{
    return positional().names;
}

void Query::setParam(const QString &name, const QVariant &value)
{
    const QString text = sqlText();
    if (m_mentionedFor != text || m_mentionedFor.isNull()) {
        m_mentioned = mentionedParams(text);
        m_mentionedFor = text;
    }
    // The name is checked against every placeholder, switched-off "**NAME" ones too, with both
    // sides in upper case, so "id" matches ":Id". The check throws before anything is stored, so a
    // misspelt name leaves m_values unchanged.
    if (!m_mentioned.contains(name.toUpper()))
        throw DbError(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
    m_values.insert(name.toUpper(), value);
}

QVariant Query::param(const QString &name) const
{
    return m_values.value(name.toUpper());
}

bool Query::hasParamValue(const QString &name) const
{
    return m_values.contains(name.toUpper());
}

void Query::setBeforeOpen(std::function<void(Query &)> handler)
{
    m_beforeOpen = std::move(handler);
}

void Query::open()
{
    // Opening an open query does nothing, not even the before-open handler; close() or a text
    // change is needed to run it again.
    if (m_open)
        return;
    if (m_beforeOpen)
        m_beforeOpen(*this);
    run(true);
}

// Clears the rows, the fields and the setValueAt overrides. Parameter values, m_rowsAffected and
// the prepared-statement cache are kept.
void Query::close()
{
    m_open = false;
    m_rows.reset();
    m_rowCount = 0;
    m_written.clear();
    m_fields.clear();
    m_fieldIndex.clear();
    m_row = -1;
    m_bof = m_eof = true;
}

void Query::execSql()
{
    run(false);
}

// Keeps texts in least-recently-used order. Example: with 16 texts cached, a 17th evicts
// order.first() and releases that text's server name. References into byText stay valid across
// inserts, since unordered_map rehashing moves no elements.
Query::PreparedText &Query::cacheEntry(const QString &text)
{
    StatementCache &cache = *m_cache;
    // A reconnect has already discarded every name on the server, so the entries are dropped
    // without calling statementUnused.
    if (cache.generation != m_connection.generation()) {
        cache.byText.clear();
        cache.order.clear();
        cache.generation = m_connection.generation();
    }
    auto it = cache.byText.find(text);
    if (it != cache.byText.end()) {
        cache.order.removeOne(text);
        cache.order.append(text);
        return it->second;
    }
    constexpr int kMaxPrepared = 16;
    if (cache.order.size() >= kMaxPrepared)
        forget(cache.order.first());
    cache.order.append(text);
    return cache.byText[text];
}

// An unknown text is ignored. Otherwise the server name, if there is one, is released and the text
// leaves both containers.
void Query::forget(const QString &text)
{
    const auto it = m_cache->byText.find(text);
    if (it == m_cache->byText.end())
        return;
    if (!it->second.name.isEmpty())
        m_connection.statementUnused(it->second.name);
    m_cache->byText.erase(it);
    m_cache->order.removeOne(text);
}

// The order matters here. close() comes first, so a failure leaves the query closed; missing
// values are found before anything is sent to the server.
void Query::run(bool wantRows)
{
    close();
    // A connection lost earlier is opened again (with its session set-up) on the next use,
    // unless a run holds it.
    m_connection.ensureOpen();
    const PositionalSql stmt = positional();
    for (const QString &name : stmt.names) {
        if (!m_values.contains(name))
            throw DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
    }
    m_connection.dropUnusedStatements();

    const QByteArray text = stmt.text.toUtf8();
    m_connection.beforeStatement(text);
    pg::Result res;
    bool prepared = false;
    // With no parameters the text goes out through PQsendQuery, which also accepts several
    // statements separated by semicolons; such texts never enter the prepared cache.
    if (stmt.names.isEmpty()) {
        res = pg::run(m_connection, [&](PGconn *c) { return PQsendQuery(c, text.constData()); });
    } else {
        pg::Params params;
        for (const QString &name : stmt.names)
            params.add(toWire(m_values.value(name)));
        PreparedText &entry = cacheEntry(stmt.text);
        // First run: runs is 0, and the text goes unnamed through PQsendQueryParams. Second run:
        // runs is 1, so the text is prepared and then run by name. Later runs reuse the name.
        // Parameter types are left null, so the server infers them.
        if (entry.name.isEmpty() && entry.runs > 0) {
            const QByteArray name = m_connection.newStatementName();
            ++g_statementsPrepared;
            const pg::Result ready = pg::run(m_connection, [&](PGconn *c) {
                return PQsendPrepare(c, name.constData(), text.constData(), params.count(), nullptr);
            });
            // forget() erases the entry that `entry` refers to, which is safe only because
            // failed() never returns.
            if (!pg::succeeded(ready.get())) {
                forget(stmt.text);
                failed(ready.get());
            }
            entry.name = name;
        }
        ++entry.runs;
        prepared = !entry.name.isEmpty();
        const QByteArray name = entry.name;
        res = pg::run(m_connection, [&](PGconn *c) {
            // The final 0 asks for every column in text format, the form pg::fromText reads.
            return prepared ? PQsendQueryPrepared(c, name.constData(), params.count(), params.values(), params.lengths(),
                                                  params.formats(), 0)
                            : PQsendQueryParams(c, text.constData(), params.count(), nullptr, params.values(),
                                                params.lengths(), params.formats(), 0);
        });
    }
    if (!pg::succeeded(res.get())) {
        // A statement that failed may not suit the server any more (its tables changed).
        if (prepared)
            forget(stmt.text);
        failed(res.get());
    }

    // release() hands ownership to adoptResult, which wraps the pointer again straight away.
    adoptResult(res.release(), wantRows);
}

void Query::adoptResult(pg_result *result, bool wantRows)
{
    pg::Result res(result);
    PGresult *r = res.get();
    // PQcmdTuples returns an empty string when the command reports no count, which toInt reads as
    // 0.
    m_rowsAffected = QByteArray(PQcmdTuples(r)).toInt();
    const bool hasRows = PQresultStatus(r) == PGRES_TUPLES_OK;
    // execSql on a statement that yields rows still keeps its fields and rows, but m_open stays
    // false, so a later open() runs it again. open() on a statement without rows opens with zero
    // rows.
    if (wantRows || hasRows) {
        const int columns = PQnfields(r);
        auto rows = std::make_unique<Rows>();
        rows->oids.resize(size_t(columns));
        // run() has already called close(), so m_fields is empty here and is rebuilt in column
        // order.
        m_fields.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            rows->oids[size_t(c)] = PQftype(r, c);
            m_fields.emplace_back(QString::fromUtf8(PQfname(r, c)), pg::metaTypeOf(rows->oids[size_t(c)]));
        }
        m_rowCount = PQntuples(r);
        rows->result = std::move(res);
        m_rows = std::move(rows);
        m_open = wantRows;
        if (m_open)
            first();
    }
}

// failed() is [[noreturn]], so statementFailed must throw. The text comes from the result, falling
// back to the connection's message, and carries the SQLSTATE when there is one.
void Query::failed(const PGresult *result)
{
    PGconn *conn = m_connection.libpqHandle();
    const QString text = pg::errorText(result, conn);
    const QString sqlState = pg::sqlStateOf(result);
    // The server may have gone away: close, so that the next statement reconnects.
    m_connection.statementFailed(text, sqlState);
}

bool Query::eof() const
{
    return m_eof;
}

void Query::loadCurrentRow()
{
    // With m_row at -1 (no rows), valueAt returns an invalid QVariant for every field.
    for (size_t c = 0; c < m_fields.size(); ++c)
        m_fields[c].setValue(valueAt(m_row, int(c)));
}

void Query::first()
{
    m_row = m_rowCount == 0 ? -1 : 0;
    m_bof = true;
    // eof is set only when there are no rows; bof is set even when a row is current.
    m_eof = m_rowCount == 0;
    loadCurrentRow();
}

void Query::next()
{
    // At the last row, m_row and the field values stay where they are and only eof is set.
    // Example: with 3 rows, next() from row 2 leaves recNo() at 2 and eof() true.
    if (m_row + 1 < m_rowCount) {
        ++m_row;
        m_bof = false;
        loadCurrentRow();
    } else {
        m_eof = true;
    }
}

void Query::prior()
{
    if (m_row > 0) {
        --m_row;
        m_eof = false;
        loadCurrentRow();
    } else {
        // At row 0, prior() mirrors next(): the row stays put and only bof is set.
        m_bof = true;
    }
}

void Query::last()
{
    m_row = m_rowCount - 1;
    // Unlike first(), eof is set at once even though the last row is current.
    m_eof = true;
    m_bof = m_rowCount == 0;
    loadCurrentRow();
}

void Query::setRecNo(int row)
{
    // An out-of-range row is ignored. A valid one clears both flags, even when it is row 0 or the
    // last row.
    if (row < 0 || row >= m_rowCount)
        return;
    m_row = row;
    m_bof = m_eof = false;
    loadCurrentRow();
}

QStringList Query::fieldNames() const
{
    QStringList names;
    for (const Field &f : m_fields)
        names << f.name();
    return names;
}

Field *Query::findField(const QString &name)
{
    // The cache is keyed by the exact spelling asked for, so "ID" and "id" each get their own
    // entry. When names differ only in case, the first match wins.
    const auto known = m_fieldIndex.constFind(name);
    if (known != m_fieldIndex.constEnd())
        return &m_fields[size_t(*known)];
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name().compare(name, Qt::CaseInsensitive) == 0) {
            m_fieldIndex.insert(name, int(i));
            return &m_fields[i];
        }
    }
    return nullptr;
}

Field &Query::fieldByName(const QString &name)
{
    if (Field *f = findField(name))
        return *f;
    // Throws r200::Error rather than DbError, since no statement failed.
    throw Error(QStringLiteral("Campo '%1' não encontrado").arg(name));
}

QVariant Query::valueAt(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_fields.size()))
        return QVariant();
    if (!m_written.isEmpty()) {
        // Cells are keyed by row * fieldCount + column. Example: with 5 fields, row 2, column 3 is
        // key 13.
        const auto written = m_written.constFind(qint64(row) * qint64(m_fields.size()) + column);
        if (written != m_written.constEnd())
            return *written;
    }
    const PGresult *r = m_rows->result.get();
    if (PQgetisnull(r, row, column))
        return QVariant(m_fields[size_t(column)].type());
    return pg::fromText(PQgetvalue(r, row, column), PQgetlength(r, row, column), m_rows->oids[size_t(column)]);
}

void Query::setValueAt(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_fields.size()))
        return;
    m_written.insert(qint64(row) * qint64(m_fields.size()) + column, value);
    // Other rows pick up the written value through valueAt when navigation loads them.
    if (row == m_row)
        m_fields[size_t(column)].setValue(value);
}

QString psqlScript(const Query &statement)
{
    // The text is converted afresh here instead of using the query's cache, because the function
    // takes a const Query.
    const PositionalSql stmt = toPositional(statement.sqlText());
    QString script;
    for (const QString &name : stmt.names) {
        if (!statement.hasParamValue(name))
            throw DbError(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        const QVariant v = toWire(statement.param(name));
        if (v.typeId() == QMetaType::QByteArray)
            throw DbError(QStringLiteral("Parâmetro '%1': bytes não vão para o psql").arg(name));
        if (v.isNull()) {
            // psql has no null variable; the placeholder becomes a bare NULL.
            script += QStringLiteral("\\set %1 NULL\n").arg(name);
            continue;
        }
        QString text = QString::fromUtf8(pg::wireText(v));
        // Backslashes and single quotes are escaped for psql's quoted \set value, backslashes
        // first so that the quote escapes are not doubled.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        script += QStringLiteral("\\set %1 '%2'\n").arg(name, text);
    }
    QString text = stmt.text;
    // From the last placeholder down, so that $1 does not match inside $10.
    for (qsizetype i = stmt.names.size(); i >= 1; --i) {
        const QString &name = stmt.names.at(i - 1);
        const QVariant v = statement.param(name);
        const bool isNull = !v.isValid() || v.isNull();
        // A null stays as :NAME without quotes, so psql writes the bare NULL set above. Example:
        // with ten names, $10 becomes :'J' before $1 is replaced.
        text.replace(QLatin1Char('$') + QString::number(i), isNull ? QStringLiteral(":%1").arg(name)
                                                                  : QStringLiteral(":'%1'").arg(name));
    }
    return script + text.trimmed() + QStringLiteral(";\n");
}

} // namespace r200::sql
