#pragma once

#include "platform/sql/field.h"
#include "platform/sql/sqltext.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct pg_result; // libpq's result (PGresult)

namespace r200::sql {

class Connection;

// A statement whose SQL text is a list of lines, with named parameters written ":NAME".
//
// Parameters are matched by name (case-insensitive). A value set for a name keeps its value
// when the text changes. A name can be set while it stands in the text, either active
// (":NAME") or inside a switched-off segment ("**NAME"); setting any other name is an error.
// Opening or executing with an active placeholder that has no value is an error; a NULL is
// only ever bound on purpose (setParam(name, QVariant())).
//
// Dates and times are sent as text without a time zone, so they reach the server unshifted;
// a timestamp without time zone reads back as its wall time in UTC (pgvalues.h), so a time that
// a daylight-saving jump skips in the workstation's zone still reads and prints.
//
// open() fetches every row into memory and releases the database statement at once, so
// other statements may run on the same connection while the rows are read. While the server
// works, the thread waits as statementwait.h says: windows keep painting, and the user may
// cancel (StatementCancelled).
class Query
{
public:
    explicit Query(Connection &connection);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Connection &connection() const { return m_connection; }

    // SQL text.
    const QStringList &sql() const { return m_lines; }
    void setSql(const QStringList &lines);
    void setSql(const QString &text); // split at line ends
    void addLine(const QString &line);
    QString sqlText() const; // lines joined by CR LF

    // Parameters.
    QStringList paramNames() const; // active placeholders, in order of first appearance
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    bool hasParamValue(const QString &name) const;

    // Runs at the start of every open(), before the text is read.
    void setBeforeOpen(std::function<void(Query &)> handler);

    void open();    // runs a statement that yields rows; throws DbError
    void close();
    bool isOpen() const { return m_open; }
    void execSql(); // runs a statement without rows; throws DbError
    int rowsAffected() const { return m_rowsAffected; }

    // Rows (only while open).
    int recordCount() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    bool eof() const;
    bool bof() const { return m_bof; }
    void first();
    void next();
    void prior();
    void last();
    int recNo() const { return m_row; } // 0-based; -1 when empty
    void setRecNo(int row);

    // Fields of the current row.
    int fieldCount() const { return int(m_fields.size()); }
    QStringList fieldNames() const;
    Field &fieldByName(const QString &name); // throws r200::Error when missing
    Field *findField(const QString &name);
    Field &field(int index) { return m_fields[size_t(index)]; }
    QVariant value(const QString &name) { return fieldByName(name).value(); }
    // The value of a column in any row, without moving.
    QVariant valueAt(int row, int column) const;
    // Writes into the fetched rows (the lookup dialog's ticks); never reaches the database.
    void setValueAt(int row, int column, const QVariant &value);

    // Statements this process has sent to the server (of every kind, cursors' too), and how
    // many of them it had to prepare first (for benchmarks).
    static quint64 statementsSent();
    static quint64 statementsPrepared();

private:
    struct StatementCache;
    void run(bool wantRows);
    // Takes over a successful result of a statement that ran: its rows, and the count of
    // rows it touched.
    void adoptResult(pg_result *result, bool wantRows);
    // Closes the query before its text changes.
    void sqlChanging();
    const PositionalSql &positional() const;
    struct PreparedText;
    PreparedText &cacheEntry(const QString &text);
    void forget(const QString &text);
    [[noreturn]] void failed(const pg_result *result);
    void loadCurrentRow();

    Connection &m_connection;
    std::weak_ptr<const bool> m_connectionAlive;
    QStringList m_lines;
    // The lines joined, and the statement with positional placeholders, kept while the text
    // does not change: a before-open handler reads the text many times per opening.
    mutable QString m_text;
    mutable bool m_textValid = false;
    mutable QString m_positionalFor;
    mutable PositionalSql m_positional;
    mutable QString m_mentionedFor;
    mutable QSet<QString> m_mentioned;
    QHash<QString, QVariant> m_values; // keyed by upper-case name
    std::function<void(Query &)> m_beforeOpen;
    std::unique_ptr<StatementCache> m_cache;

    bool m_open = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_row = -1;
    int m_rowsAffected = -1;
    std::vector<Field> m_fields;
    QHash<QString, int> m_fieldIndex; // names asked for, resolved without regard to case
    // The server's rows as they came, read into values when asked for: the rows of a large
    // result are ready as soon as they arrive, and cost no more memory than libpq's copy.
    struct Rows;
    std::unique_ptr<Rows> m_rows;
    int m_rowCount = 0;
    QHash<qint64, QVariant> m_written; // setValueAt(), by row * fieldCount() + column
};

// The statement as psql runs it: a \set line for each of its values, then its text, each
// placeholder written as psql's quoted variable (:'NAME'), ending in ";". For looking at the
// real statement with the real values by hand (EXPLAIN), and for benchmarks' floors. A value
// psql cannot hold (bytes) or a placeholder without a value throws DbError.
QString psqlScript(const Query &statement);

} // namespace r200::sql
