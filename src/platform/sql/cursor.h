#pragma once

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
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
// Two uses, one class:
//
// - Browse (the lookup dialogs): the cursor runs on the main connection's companion session
//   (Connection::companion()), in a transaction of its own. On the main session it would have
//   to be declared WITH HOLD, which makes the server run the whole statement before the first
//   row comes back, or keep a transaction open that every other statement of the module would
//   join and could abort. On its own session the first page comes from a fast-start plan,
//   every page sees the same snapshot, and nothing that runs on the main connection can cut
//   the list short. The companion follows the main connection: same parameters, same
//   after-connect handler; it connects again only when the main connection's parameters
//   changed or its session was lost (then open() reconnects and tries once more). What the
//   main session holds beyond its set-up is the before-open handler's to carry over. Every
//   row fetched stays in memory (a grid scrolls back). Its statements wait without handling
//   events (statementwait.h): a grid fetches its next page from inside its own painting.
//
// - Stream (a report run): the cursor runs on the given session, inside the transaction the
//   caller holds open there (a read-only snapshot under a SessionPin). It is read forward only:
//   only the page being read is kept, and the next page is asked for as soon as one arrives,
//   so that the server reads it while this one prints. Its statements wait as any statement
//   of the window does: events are handled and the user may cancel.
//
// One cursor at a time is open on a session.
class Cursor
{
public:
    enum class Mode { Browse, Stream };

    // Browse: `connection` is the main connection. Stream: the session the rows are read on.
    explicit Cursor(Connection &connection, Mode mode = Mode::Browse);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    Connection &mainConnection() const { return m_connection; }

    // Browse: runs at every open(), on the companion session once it is connected and before
    // the cursor is declared.
    void setBeforeOpen(std::function<void(Connection &main, Connection &session)> handler);

    // Rows per page: a small first page so that it comes at once, then larger ones.
    void setPageRows(int first, int rest);

    // Declares the cursor over the query's text and parameters and fetches the first page.
    // Throws DbError with the database's text; a placeholder without a value is refused.
    void open(const Query &statement);
    void close();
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
    // A row that has come and is still kept (in Stream mode, a row of the page being read);
    // an invalid QVariant otherwise.
    QVariant value(int row, int column) const;
    // Statements sent to fetch since open() (for benchmarks).
    int fetches() const { return m_fetches; }

    // Rows per page of a Browse cursor.
    static constexpr int kFirstPageRows = 100;
    static constexpr int kPageRows = 2000;

private:
    struct Page;
    Connection &session() const;
    void followMain();
    void declare(const Query &statement);
    void fetch(int rows);
    void askAhead();
    void adoptPage(pg_result *result, int rowsAsked);
    void endTransaction();
    [[noreturn]] void fail(pg_result *result);

    Connection &m_connection;
    std::weak_ptr<const bool> m_connectionAlive;
    const Mode m_mode;
    std::function<void(Connection &, Connection &)> m_beforeOpen;
    int m_firstPageRows;
    int m_pageRows;
    bool m_open = false;
    bool m_atEnd = true;
    int m_aheadRows = 0; // rows of the FETCH sent ahead; 0: none
    int m_fetched = 0;
    int m_fetches = 0;
    QStringList m_names;
    std::vector<QMetaType> m_types;
    std::vector<QString> m_typeNames;
    std::vector<unsigned> m_oids;
    std::deque<Page> m_pages;
};

} // namespace r200::sql
