#include "platform/sql/aheadstatement.h"

#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"

namespace r200::sql {

void AheadStatement::ResultDeleter::operator()(pg_result *result) const
{
    PQclear(result);
}

AheadStatement::AheadStatement(Connection &connection)
    : m_connection(connection)
    , m_connectionAlive(connection.lifetime())
{
}

AheadStatement::~AheadStatement()
{
    drop();
}

bool AheadStatement::sameSession() const
{
    return !m_connectionAlive.expired() && m_generation == m_connection.generation() && m_connection.libpqHandle();
}

void AheadStatement::send(const QByteArray &text)
{
    drop();
    if (m_connection.statementAhead())
        throw DbError(QStringLiteral("Outra consulta já foi enviada adiante nesta conexão"));
    PGconn *conn = pg::handleForStatement(m_connection);
    m_connection.beforeStatement(text);
    pg::countStatementSent();
    if (!PQsendQuery(conn, text.constData()))
        throw pg::lostConnection(m_connection, conn);
    m_generation = m_connection.generation();
    m_state = State::InFlight;
    m_connection.setStatementAhead(this);
}

void AheadStatement::keepResultForTake(bool processEvents)
{
    // Off the connection first: the wait below is another statement's as far as it knows.
    m_connection.setStatementAhead(nullptr);
    m_state = State::Kept;
    m_kept.reset(pg::collect(m_connection, processEvents ? pg::Events::Process : pg::Events::None).release());
}

pg_result *AheadStatement::take()
{
    const State state = m_state;
    m_state = State::Idle;
    if (state == State::Kept) {
        // Nothing kept: the statement that read it failed or was cancelled meanwhile.
        if (m_kept && sameSession())
            return m_kept.release();
        m_kept.reset();
        throw m_connection.lostError(QString());
    }
    if (state == State::Idle)
        throw DbError(QStringLiteral("Nenhuma consulta foi enviada adiante"));
    if (!sameSession() || m_connection.statementAhead() != this)
        throw m_connection.lostError(QString());
    m_connection.setStatementAhead(nullptr);
    return pg::collect(m_connection, pg::Events::Process).release();
}

void AheadStatement::drop() noexcept
{
    const State state = m_state;
    m_state = State::Idle;
    m_kept.reset();
    if (state != State::InFlight || !sameSession() || m_connection.statementAhead() != this)
        return;
    m_connection.setStatementAhead(nullptr);
    if (m_connection.isWaiting()) {
        // Another wait holds the session (a handler that runs inside it dropped this one):
        // the session cannot read this result in order any more, so it ends with that wait.
        m_connection.close();
        return;
    }
    PGconn *conn = m_connection.libpqHandle();
    // Rows still on their way are not wanted: the server stops making them.
    if (PQconsumeInput(conn) && PQisBusy(conn))
        pg::cancel(conn);
    try {
        pg::collect(m_connection, pg::Events::Process, pg::kEndingWaitMs);
    } catch (...) {
        // Cancelled, or the session is gone (closed when the server kept silent): either
        // way nothing of this statement is left on the connection.
    }
}

} // namespace r200::sql
