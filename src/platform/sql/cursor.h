#pragma once

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>
#include <vector>

struct pg_result; // libpq's result (PGresult)

namespace r200::sql {

class Connection;
class Query;

// The rows of one statement, read in pages through a server-side cursor as they are needed:
// a list of a million rows shows its first rows at once, and a report prints its first page
// while the server still reads the rest. The cursor is declared with the statement's values
// as bound parameters, like any other statement: the server plans it with those values.
//
// This class holds what both uses share: the columns, the pages that came, the rows read
// from them. The two uses are its two subclasses: BrowseCursor (a lookup's grid, on a
// session of its own, every row kept) and StreamCursor (a report run, in the run's
// transaction, forward only, the next page asked for ahead). One cursor at a time is open on
// a session.
class Cursor
{
public:
    virtual ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Rows per page: a small first page so that it comes at once, then larger ones.
    void setPageRows(int first, int rest);

    // Declares the cursor over the query's text and parameters and fetches the first page.
    // Throws DbError with the database's text; a placeholder without a value is refused.
    virtual void open(const Query &statement) = 0;
    // Ends the cursor on its session; never throws.
    virtual void close() = 0;
    bool isOpen() const { return m_open; }

    // Columns, as the database delivers them.
    int columnCount() const { return int(m_names.size()); }
    const QStringList &fieldNames() const { return m_names; }
    QMetaType fieldType(int column) const { return m_types[size_t(column)]; }
    // The server's name of the column's type ("numeric", "date", "timestamp", "text"...);
    // empty for a type outside the built-in scalar ones.
    QString fieldTypeName(int column) const { return m_typeNames[size_t(column)]; }
    int indexOf(const QString &name) const; // case-insensitive; -1 when missing

    // Rows, numbered from 0 in the statement's order.
    int fetchedCount() const { return m_fetched; }
    bool atEnd() const { return m_atEnd; }
    // Fetches the next page; false when there was nothing left.
    bool fetchPage();
    // Fetches until at least `rows` rows have come or the statement has no more.
    void ensureRows(int rows);
    void fetchAll();
    // Whether the statement has at least `rows` rows, fetching only as far as needed.
    bool hasAtLeast(int rows);
    // A row that has come and is still kept; an invalid QVariant otherwise.
    QVariant value(int row, int column) const;
    // Statements sent to fetch since open() (for benchmarks).
    int fetches() const { return m_fetches; }

protected:
    Cursor(Connection &connection, int firstPageRows, int pageRows);

    // Fetches one page of about `rows` rows (the subclass chooses) and adopts it.
    virtual void fetch(int rows) = 0;
    // How many rows to ask for when `missing` more are wanted.
    virtual int rowsToFetch(int missing) const = 0;

    // Declares the cursor on `session` over the statement; throws DbError (closing the cursor)
    // when the server refuses it. `processEvents`: the declaration waits as a window's
    // statement (statementwait.h), else without handling events.
    void declare(Connection &session, const Query &statement, bool processEvents);
    // Sends "FETCH FORWARD rows" and waits for its page, then adopts it.
    void fetchNow(Connection &session, int rows, bool processEvents);
    // Takes over a page of `rowsAsked` rows; `keepEarlier`: the pages before stay readable.
    void adoptPage(pg_result *result, int rowsAsked, bool keepEarlier);
    // Closes the cursor and throws the result's error through the session (which closes
    // itself when the error says the session is gone).
    [[noreturn]] void fail(Connection &session, const pg_result *result);
    // Forgets the columns and rows: the cursor is closed.
    void forget();
    static QByteArray fetchText(int rows);
    static constexpr char kCursorName[] = "r200_cursor";

    Connection &m_connection;
    std::weak_ptr<const bool> m_connectionAlive;
    int m_firstPageRows;
    int m_pageRows;
    bool m_open = false;
    int m_fetches = 0;

private:
    struct Page;
    bool m_atEnd = true;
    int m_fetched = 0;
    QStringList m_names;
    std::vector<QMetaType> m_types;
    std::vector<QString> m_typeNames;
    std::vector<unsigned> m_oids;
    std::deque<Page> m_pages;
};

} // namespace r200::sql
