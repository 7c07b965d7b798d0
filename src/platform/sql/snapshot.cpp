/*
 * Brackets a read-only REPEATABLE READ transaction around an object's lifetime. The constructor
 * pins the session through m_pin and sends BEGIN; end() or the destructor sends ROLLBACK only
 * while the session is usable and still inside a transaction.
 */
#include "platform/sql/snapshot.h"

#include "platform/sql/pgexec.h"

namespace r200::sql {

ReadSnapshot::ReadSnapshot(Connection &connection, const QString &lostText)
    : m_connection(connection)
    , m_pin(connection, lostText)
{
    static const char begin[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    // fromRawData shares the static text without copying, and sizeof - 1 leaves out the
    // terminating zero.
    connection.beforeStatement(QByteArray::fromRawData(begin, sizeof begin - 1));
    const pg::Result res = pg::run(connection, [](PGconn *c) { return PQsendQuery(c, begin); });
    if (!pg::succeeded(res.get()))
        connection.statementFailed(pg::errorText(res.get(), connection.libpqHandle()), pg::sqlStateOf(res.get()));
    m_open = true;
}

ReadSnapshot::~ReadSnapshot()
{
    end();
}

void ReadSnapshot::end() noexcept
{
    if (!m_open)
        return;
    // m_open is cleared first, so a second end(), or the destructor after end(), returns at once.
    m_open = false;
    PGconn *conn = m_connection.libpqHandle();
    if (!conn || m_connection.isWaiting() || m_connection.isBroken())
        return;
    const PGTransactionStatusType status = PQtransactionStatus(conn);
    // An idle session means the transaction has already ended, for example after a cancelled
    // statement, so nothing is sent.
    if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR)
        return;
    // Read and dropped without handling events: this runs in destructors too.
    pg::runEnding(m_connection, "ROLLBACK");
}

} // namespace r200::sql
