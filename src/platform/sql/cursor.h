#pragma once

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace r200::sql {

class Connection;
class Query;

// The rows of one statement, read in pages through a server-side cursor as they are needed,
// so that a list of a million rows shows its first rows at once.
//
// The cursor runs on the main connection's companion session (Connection::companion()), not
// on the main session: a cursor there would have to be declared WITH HOLD, which makes the
// server run the whole statement before the first row comes back, or keep a transaction
// open that every other statement of the module would join and could abort. On its own
// session the cursor stays inside one transaction: the first page comes from a fast-start
// plan, every page sees the same snapshot, and nothing that runs on the main connection can
// cut the list short.
//
// The companion follows the main connection: same parameters, same after-connect handler.
// It is connected once and kept; it connects again only when the main connection's
// parameters changed or the companion's session was lost (then open() reconnects and tries
// once more). What the main session holds beyond its set-up (a setting changed later) is the
// before-open handler's to carry over.
//
// Its statements wait for the server without handling events (statementwait.h): a grid
// fetches its next page from inside its own painting.
//
// One cursor at a time is open on a companion session (the cursor's transaction is the
// session's). Rows fetched so far stay in memory; a page is fetched only when asked for.
class Cursor
{
public:
    explicit Cursor(Connection &main);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    Connection &mainConnection() const { return m_main; }

    // Runs at every open(), on the companion session once it is connected and before the
    // cursor is declared.
    void setBeforeOpen(std::function<void(Connection &main, Connection &session)> handler);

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

    // Rows.
    int fetchedCount() const { return int(m_rows.size()); }
    bool atEnd() const { return m_atEnd; }
    // Fetches the next page; false when there was nothing left.
    bool fetchPage();
    // Fetches until at least `rows` rows are in memory or the statement has no more.
    void ensureRows(int rows);
    void fetchAll();
    // Whether the statement has at least `rows` rows, fetching only as far as needed.
    bool hasAtLeast(int rows);
    QVariant value(int row, int column) const;

    // Rows per page: the first page small so that it comes at once, the rest larger.
    static constexpr int kFirstPageRows = 100;
    static constexpr int kPageRows = 2000;

private:
    Connection &session() const;
    void followMain();
    void declare(const Query &statement);
    void fetch(int rows);
    void endTransaction();
    [[noreturn]] void fail(const QString &text);

    Connection &m_main;
    std::function<void(Connection &, Connection &)> m_beforeOpen;
    bool m_open = false;
    bool m_atEnd = true;
    QStringList m_names;
    std::vector<QMetaType> m_types;
    std::vector<QString> m_typeNames;
    std::vector<unsigned> m_oids;
    std::vector<std::vector<QVariant>> m_rows;
};

} // namespace r200::sql
