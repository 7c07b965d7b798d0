#include "platform/sql/statementwait.h"

#include "platform/sql/aheadstatement.h"
#include "platform/sql/connection.h"
#include "platform/sql/pgexec.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <vector>

namespace r200::sql {

namespace {

struct WaitState
{
    PGconn *conn = nullptr;
    bool cancelRequested = false;
    QEventLoop *connecting = nullptr; // the wait of a connect, which a cancel ends at once
};

// The waits of the user-interface thread, innermost last, and its gate.
std::vector<WaitState *> g_waits;
WaitGate *g_gate = nullptr;
WaitGate *g_connectGate = nullptr; // for connects outside any window's gate

// When the thread's event loop last had nothing to do: a statement after a long busy stretch
// (a page with many box lists) lets events run at once instead of adding its silent wait.
QElapsedTimer g_sinceIdle;
QPointer<QAbstractEventDispatcher> g_watched;

int silentBudgetMs()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && g_watched != dispatcher) {
        g_watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { g_sinceIdle.start(); });
        g_sinceIdle.start();
    }
    if (!dispatcher || !g_sinceIdle.isValid())
        return kSilentWaitMs;
    return int(qBound(qint64(0), qint64(kSilentWaitMs) - g_sinceIdle.elapsed(), qint64(kSilentWaitMs)));
}

// How long the server has sent nothing while a statement waits: the wait's bound. It
// restarts whenever bytes arrive, so a long statement that streams its rows never reaches it.
class Silence
{
public:
    explicit Silence(int limitMs)
        : m_limitMs(limitMs)
    {
        m_sinceBytes.start();
    }
    void heard() { m_sinceBytes.start(); }
    int leftMs() const { return int(qMax(qint64(0), qint64(m_limitMs) - m_sinceBytes.elapsed())); }
    int limitMs() const { return m_limitMs; }

private:
    int m_limitMs;
    QElapsedTimer m_sinceBytes;
};

enum class Waited { Ready, Broken, Silent };

// Waits for the socket without handling any event, at most `ms` (-1: until the result is
// ready or the server was silent too long), reading what the server sends.
Waited waitSilently(PGconn *conn, int ms, Silence &silence)
{
    QElapsedTimer clock;
    clock.start();
    while (PQisBusy(conn)) {
        const int budgetLeft = ms < 0 ? -1 : ms - int(clock.elapsed());
        if (ms >= 0 && budgetLeft <= 0)
            return Waited::Ready;
        const int silenceLeft = silence.leftMs();
        if (silenceLeft <= 0)
            return Waited::Silent;
        pollfd fd{PQsocket(conn), POLLIN, 0};
        const int ready = ::poll(&fd, 1, budgetLeft < 0 ? silenceLeft : qMin(budgetLeft, silenceLeft));
        if (ready < 0 && errno != EINTR)
            return Waited::Broken;
        if (ready > 0) {
            silence.heard();
            if (!PQconsumeInput(conn))
                return Waited::Broken;
        }
    }
    return Waited::Ready;
}

// Reads what the server sent until a result can be taken without blocking.
Waited waitUntilReady(PGconn *conn, pg::Events events, Silence &silence)
{
    if (!PQconsumeInput(conn))
        return Waited::Broken;
    if (events == pg::Events::None)
        return waitSilently(conn, -1, silence);
    const Waited first = waitSilently(conn, silentBudgetMs(), silence);
    if (first != Waited::Ready || !PQisBusy(conn))
        return first;

    QEventLoop loop;
    Waited waited = Waited::Ready;
    QTimer silent;
    silent.setSingleShot(true);
    QObject::connect(&silent, &QTimer::timeout, &loop, [&] {
        waited = Waited::Silent;
        loop.quit();
    });
    silent.start(silence.leftMs());
    QSocketNotifier readable(PQsocket(conn), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, [&] {
        silence.heard();
        silent.start(silence.leftMs());
        if (!PQconsumeInput(conn)) {
            waited = Waited::Broken;
            loop.quit();
        } else if (!PQisBusy(conn)) {
            loop.quit();
        }
    });
    WaitGate *gate = g_gate;
    if (gate)
        gate->longWaitBegins();
    const auto ended = qScopeGuard([gate] {
        if (gate)
            gate->longWaitEnds();
    });
    loop.exec(gate ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return waited;
}

} // namespace

StatementCancelled::StatementCancelled()
    : StatementCancelled(QStringLiteral("Consulta cancelada pelo usuário."))
{
}

StatementCancelled::StatementCancelled(const QString &text)
    : DbError(text, QStringLiteral("57014"))
{
}

ConnectCancelled::ConnectCancelled()
    : StatementCancelled(QStringLiteral("Conexão com o banco de dados cancelada pelo usuário."))
{
}

ScopedWaitGate::ScopedWaitGate(WaitGate &gate)
    : m_previous(g_gate)
{
    g_gate = &gate;
}

ScopedWaitGate::~ScopedWaitGate()
{
    g_gate = m_previous;
}

ScopedConnectGate::ScopedConnectGate(WaitGate &gate)
    : m_previous(g_connectGate)
{
    g_connectGate = &gate;
}

ScopedConnectGate::~ScopedConnectGate()
{
    g_connectGate = m_previous;
}

bool cancelWaitingStatement()
{
    if (g_waits.empty())
        return false;
    WaitState &wait = *g_waits.back();
    if (!wait.cancelRequested) {
        wait.cancelRequested = true;
        if (wait.connecting)
            wait.connecting->quit();
        else
            pg::cancel(wait.conn);
    }
    return true;
}

bool isWaiting()
{
    return !g_waits.empty();
}

namespace pg {

void cancel(PGconn *conn)
{
    PGcancel *cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    char error[256] = {};
    PQcancel(cancel, error, int(sizeof error)); // a failure leaves the statement running, nothing worse
    PQfreeCancel(cancel);
}

bool succeeded(const PGresult *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QString sqlStateOf(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QString::fromLatin1(state) : QString();
}

QString refusalText(const PGresult *result)
{
    if (sqlStateOf(result) != QLatin1String("42501"))
        return {};
    // A refused right in the server's own words alone: its cause is the message (a session
    // that the role password has not enabled says so), not the routine that found it.
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return QString::fromUtf8(primary ? primary : "").trimmed() + QStringLiteral(" (42501)");
}

QString errorText(const PGresult *result, PGconn *conn)
{
    const QString refusal = refusalText(result);
    if (!refusal.isEmpty())
        return refusal;
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (text.trimmed().isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn));
    const QString state = sqlStateOf(result);
    if (!state.isEmpty())
        text += QLatin1Char('(') + state + QLatin1Char(')');
    return text.trimmed();
}

namespace {

const QString kBusyText = QStringLiteral("Outra consulta ainda está em andamento nesta conexão. Aguarde o seu fim.");
quint64 g_statementsSent = 0;

} // namespace

PGconn *handleForStatement(Connection &connection)
{
    if (connection.isWaiting())
        throw DbError(kBusyText);
    PGconn *conn = connection.libpqHandle();
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (connection.isPinned())
            throw connection.lostError(QString());
        throw DbError(QStringLiteral("Conexão com o banco de dados não está aberta"));
    }
    return conn;
}

DbError lostConnection(Connection &connection, PGconn *conn)
{
    const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    connection.close();
    return connection.lostError(text);
}

Result collect(Connection &connection, Events events, int silenceLimitMs)
{
    PGconn *conn = handleForStatement(connection);
    WaitState state;
    state.conn = conn;
    Silence silence(silenceLimitMs >= 0 ? silenceLimitMs : connection.serverTimeoutSeconds() * 1000);
    Result last;
    Result failed;
    bool broken = false;
    bool silent = false;
    {
        g_waits.push_back(&state);
        connection.setWaiting(true);
        const auto leave = qScopeGuard([&] {
            g_waits.erase(std::find(g_waits.begin(), g_waits.end(), &state));
            connection.setWaiting(false);
        });
        for (;;) {
            const Waited waited = waitUntilReady(conn, events, silence);
            broken = waited == Waited::Broken;
            silent = waited == Waited::Silent;
            if (broken || silent)
                break;
            Result r(PQgetResult(conn));
            if (!r)
                break;
            if (failed)
                continue; // the statement stopped at its first error; the rest is the protocol's
            if (succeeded(r.get()) || PQresultStatus(r.get()) == PGRES_EMPTY_QUERY)
                last = std::move(r);
            else
                failed = std::move(r);
        }
    }

    if (connection.closeRequestedWhileWaiting()) {
        connection.close();
        throw DbError(QStringLiteral("A conexão com o banco de dados foi fechada durante a consulta"));
    }
    if (silent) {
        // A server that stopped (a hung host, a dead network path on which the kernel still
        // answers) would keep the session waiting for ever: it is given up, without a cancel
        // that would wait on that same server.
        connection.close();
        if (state.cancelRequested)
            throw StatementCancelled();
        throw connection.silentError(silence.limitMs());
    }
    if (broken || PQstatus(conn) == CONNECTION_BAD)
        throw lostConnection(connection, conn);
    if (state.cancelRequested) {
        // Nothing can run in a transaction after a failed statement: end it, so that the
        // session is ready for the next run.
        if (PQtransactionStatus(conn) == PQTRANS_INERROR)
            runEnding(connection, "ROLLBACK");
        throw StatementCancelled();
    }
    return failed ? std::move(failed) : std::move(last);
}

quint64 statementsSent()
{
    return g_statementsSent;
}

void countStatementSent()
{
    ++g_statementsSent;
}

Result run(Connection &connection, const std::function<int(PGconn *)> &send, Events events, int silenceLimitMs)
{
    PGconn *conn = handleForStatement(connection);
    // The session answers in order: a statement sent ahead is read first, for its owner.
    if (AheadStatement *ahead = connection.statementAhead())
        ahead->keepResultForTake(events == Events::Process);
    conn = handleForStatement(connection);
    ++g_statementsSent;
    if (!send(conn))
        throw lostConnection(connection, conn);
    return collect(connection, events, silenceLimitMs);
}

void runEnding(Connection &connection, const char *text) noexcept
{
    try {
        run(connection, [text](PGconn *c) { return PQsendQuery(c, text); }, Events::None, kEndingWaitMs);
    } catch (...) {
        // The session is gone, or closed for its silence; what it held went with it.
    }
}

void waitForServer(const QByteArray &conninfo, int timeoutSeconds)
{
    WaitGate *gate = g_gate ? g_gate : g_connectGate;
    if (!gate)
        return;
    PGconn *conn = PQconnectStart(conninfo.constData());
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    if (!conn)
        throw DbError(QStringLiteral("Sem memória para conectar ao banco de dados"));

    WaitState state;
    state.conn = conn;
    g_waits.push_back(&state);
    const auto leave = qScopeGuard([&] { g_waits.erase(std::find(g_waits.begin(), g_waits.end(), &state)); });
    gate->longWaitBegins();
    const auto ended = qScopeGuard([gate] { gate->longWaitEnds(); });

    // libpq leaves the time limit of an asynchronous connect to its caller.
    QElapsedTimer clock;
    clock.start();
    const int holdMs = gate->holdsInputMs();
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK) {
        if (polled == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD)
            throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        QEventLoop loop;
        state.connecting = &loop;
        bool socketReady = false;
        QSocketNotifier ready(PQsocket(conn), polled == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write);
        QObject::connect(&ready, &QSocketNotifier::activated, &loop, [&] {
            socketReady = true;
            loop.quit();
        });
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (timeoutSeconds > 0)
            timeout.start(int(qMax(qint64(0), qint64(timeoutSeconds) * 1000 - clock.elapsed())));
        // While the gate holds input back it waits for the end of that time too, and input
        // goes to the gate from then on.
        const qint64 heldMs = holdMs - clock.elapsed();
        QTimer holdEnds;
        holdEnds.setSingleShot(true);
        QObject::connect(&holdEnds, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (heldMs > 0)
            holdEnds.start(int(heldMs));
        loop.exec(heldMs > 0 ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
        state.connecting = nullptr;
        if (state.cancelRequested)
            throw ConnectCancelled();
        if (timeoutSeconds > 0 && clock.elapsed() >= qint64(timeoutSeconds) * 1000)
            throw DbError(QStringLiteral("timeout expired"));
        if (socketReady)
            polled = PQconnectPoll(conn);
    }
}

} // namespace pg

} // namespace r200::sql
