#pragma once

#include "platform/sql/aheadstatement.h"
#include "platform/sql/cursor.h"

namespace r200::sql {

// The rows of a report run: the cursor runs on the given session, inside the transaction the
// caller holds open there (a read-only snapshot under a SessionPin). It is read forward only:
// only the page being read is kept, and the next page is asked for as soon as one arrives
// (an AheadStatement), so that the server reads it while this one prints. Its statements
// wait as any statement of the window does: events are handled and the user may cancel.
//
// close() returns promptly at any moment: a page still on its way is cancelled on the server
// (AheadStatement::drop()), never waited for.
class StreamCursor final : public Cursor
{
public:
    static constexpr int kFirstPageRows = 200;
    static constexpr int kPageRows = 10000;

    // `session`: the session the rows are read on, in the transaction its caller holds.
    explicit StreamCursor(Connection &session);
    ~StreamCursor() override;

    void open(const Query &statement) override;
    // Closes the cursor in the caller's transaction, which the caller ends.
    void close() override;

private:
    void fetch(int rows) override;
    int rowsToFetch(int missing) const override;
    void askAhead();

    AheadStatement m_nextPage;
    int m_nextPageRows = 0; // rows the page asked for ahead asked for
};

} // namespace r200::sql
