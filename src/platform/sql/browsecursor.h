#pragma once

#include "platform/sql/cursor.h"

#include <functional>

namespace r200::sql {

// The rows of a lookup's grid: the cursor runs on the main connection's companion session
// (Connection::companion()), in a transaction of its own. On the main session it would have
// to be declared WITH HOLD, which makes the server run the whole statement before the first
// row comes back, or keep a transaction open that every other statement of the module would
// join and could abort. On its own session the first page comes from a fast-start plan,
// every page sees the same snapshot, and nothing that runs on the main connection can cut
// the list short.
//
// The companion follows the main connection: same parameters, same after-connect handler,
// same bound on the server's silence; it connects again only when the main connection's
// parameters changed or its session was lost (then open() reconnects and tries once more).
// What the main session holds beyond its set-up is the before-open handler's to carry over.
// Every row fetched stays in memory (a grid scrolls back). Its statements wait without
// handling events (statementwait.h): a grid fetches its next page from inside its own
// painting.
class BrowseCursor final : public Cursor
{
public:
    static constexpr int kFirstPageRows = 100;
    static constexpr int kPageRows = 2000;

    // `main`: the main connection, whose companion session the rows are read on.
    explicit BrowseCursor(Connection &main);
    ~BrowseCursor() override;

    Connection &mainConnection() const { return m_connection; }

    // Runs at every open(), on the companion session once it is connected and before the
    // cursor is declared.
    void setBeforeOpen(std::function<void(Connection &main, Connection &session)> handler);

    void open(const Query &statement) override;
    // Leaves the companion session idle: the cursor's transaction committed, or rolled back
    // after a failure. A lost session is left for the next open() to reconnect.
    void close() override;

private:
    void fetch(int rows) override;
    int rowsToFetch(int missing) const override;
    Connection &session() const;
    void followMain();

    std::function<void(Connection &, Connection &)> m_beforeOpen;
};

} // namespace r200::sql
