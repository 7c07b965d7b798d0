#pragma once

#include "lookup/comparacao.h"

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace r200::sql {
class Connection;
class Query;
} // namespace r200::sql

namespace r200 {

// The rows of a lookup statement, read in pages through a server-side cursor as the grid
// needs them, so that a pick list of a million rows shows its first rows at once.
//
// The cursor lives on a connection of its own, a twin of the shared one: same parameters,
// same session set-up, and the shared session's current company copied at every opening.
// A cursor on the shared connection would either have to be declared WITH HOLD, which makes
// the server run the whole statement before the first row comes back, or keep a transaction
// open there, which every other statement of the module (the report's description lookups)
// would then join and could abort. On its own connection the cursor stays inside one
// transaction: the first page comes from a fast-start plan, every page sees the same
// snapshot, and nothing that runs on the shared connection can cut the list short.
//
// Rows fetched so far stay in memory; a page is fetched only when asked for.
class LookupCursor
{
public:
    explicit LookupCursor(sql::Connection &shared);
    ~LookupCursor();
    LookupCursor(const LookupCursor &) = delete;
    LookupCursor &operator=(const LookupCursor &) = delete;

    // Declares the cursor over the query's text and parameters and fetches the first page.
    // Throws sql::DbError with the database's text.
    void open(const sql::Query &statement);
    void close();
    bool isOpen() const { return m_open; }

    // Columns, as the database delivers them.
    int columnCount() const { return int(m_names.size()); }
    const QStringList &fieldNames() const { return m_names; }
    QMetaType fieldType(int column) const { return m_types[size_t(column)]; }
    TipoColuna fieldKind(int column) const { return m_kinds[size_t(column)]; }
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
    struct Session;
    void prepareSession();
    void fetch(int rows);
    [[noreturn]] void fail(const QString &text);

    sql::Connection &m_shared;
    std::unique_ptr<Session> m_session;
    bool m_open = false;
    bool m_atEnd = true;
    QStringList m_names;
    std::vector<QMetaType> m_types;
    std::vector<TipoColuna> m_kinds;
    std::vector<QString> m_typeNames;
    std::vector<unsigned> m_oids;
    std::vector<std::vector<QVariant>> m_rows;
};

} // namespace r200
