#include "platform/sql/connection.h"

#include "platform/sql/dberror.h"
#include "platform/sql/pgexec.h"
#include "platform/sql/pgvalues.h"
#include "platform/sql/statementwait.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QTimeZone>

#include <libpq-fe.h>
#include <poll.h>

#include <vector>

namespace r200::sql {

namespace {

QString quoteConninfoValue(const QString &value)
{
    QString out = QStringLiteral("'");
    for (const QChar c : value) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}

// The database parameter is what libpq understands as a database to connect to: a URI or
// a conninfo string, or else a service name from the connection service file. The driver
// takes everything but user and password as connect options.
//
// A socket whose peer is gone ends within the server bound: keepalives probe an idle session
// from a third of it on, and tcp_user_timeout ends one whose data the peer stopped taking.
// libpq applies both to TCP only (a local socket has no network path to lose).
QString connectOptionsFor(const QString &database, bool userGiven, int serverTimeoutSeconds)
{
    const int keepaliveIdle = qMax(1, serverTimeoutSeconds / 3);
    const int keepaliveInterval = qMax(1, serverTimeoutSeconds / 6);
    const QList<QPair<QString, QString>> defaults{
        {QStringLiteral("connect_timeout"),
         QString::number(qMin(Connection::kDefaultConnectTimeoutSeconds, qMax(2, serverTimeoutSeconds)))},
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QString::number(keepaliveIdle)},
        {QStringLiteral("keepalives_interval"), QString::number(keepaliveInterval)},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QString::number(serverTimeoutSeconds * 1000)},
    };
    auto withDefaults = [&defaults](QStringList parts, const QStringList &given) {
        for (const auto &[key, value] : defaults) {
            if (!given.contains(key))
                parts << key + QLatin1Char('=') + value;
        }
        return parts.join(QLatin1Char(' '));
    };
    const QString trimmed = database.trimmed();
    const bool isUri = trimmed.startsWith(QLatin1String("postgresql://")) || trimmed.startsWith(QLatin1String("postgres://"));
    if (!isUri && !trimmed.contains(QLatin1Char('='))) {
        if (trimmed.isEmpty())
            return withDefaults({}, {});
        return withDefaults({QStringLiteral("service=") + quoteConninfoValue(trimmed)}, {});
    }

    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(trimmed.toUtf8().constData(), &error);
    if (!options) {
        const QString text = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("invalid connection string");
        PQfreemem(error);
        throw DbError(text);
    }
    QStringList parts;
    QStringList given;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        given << key;
        // The module's own parameters carry user and password: a user in the database text
        // only counts when none is given, and a password there is ignored, so that it never
        // travels in a loggable string.
        if (key == QLatin1String("password") || (userGiven && key == QLatin1String("user")))
            continue;
        parts << key + QLatin1Char('=') + quoteConninfoValue(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return withDefaults(parts, given);
}

QString connectTimeoutOf(const QString &options)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("connect_timeout='?(\\d+)")).match(options);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The workstation's zone as the server names zones: TZ may give it as a file of the zone
// database or with POSIX's leading ':'.
QString workstationZone()
{
    QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (id.startsWith(QLatin1Char(':')))
        id.remove(0, 1);
    const qsizetype at = id.indexOf(QLatin1String("zoneinfo/"));
    if (at >= 0)
        id = id.mid(at + 9);
    return id;
}

// The workstation's offset from UTC as a POSIX zone, for a zone name the server does not
// know. POSIX counts hours west of Greenwich as positive.
QString workstationOffsetZone()
{
    const int westSeconds = -QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = qAbs(westSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(westSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool socketReadable(int socket)
{
    if (socket < 0)
        return false;
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// SQLSTATEs after which the session is gone: connection exceptions, and the server shutting
// down or restarting.
bool sessionIsGone(const QString &sqlState)
{
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01")
           || sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

} // namespace

QString databaseErrorText(const QSqlError &error)
{
    QString db = error.databaseText().trimmed();
    if (db.endsWith(QLatin1String("()")))
        db = db.chopped(2).trimmed();
    return db.isEmpty() ? error.text().trimmed() : db;
}

namespace {

QString errorText(const QSqlError &error)
{
    return databaseErrorText(error);
}

} // namespace

Connection::Connection(const QString &connectionName)
    : m_name(connectionName)
{
    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
}

Connection::~Connection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

int Connection::indexOf(const QString &name) const
{
    for (int i = 0; i < m_params.size(); ++i) {
        if (m_params[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Connection::setParam(const QString &name, const QString &value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_params[i].value = value;
    else
        m_params.append({name, value});
}

QString Connection::param(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_params[i].value : QString();
}

bool Connection::hasParam(const QString &name) const
{
    return indexOf(name) >= 0;
}

void Connection::removeParam(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_params.removeAt(i);
}

QStringList Connection::paramNames() const
{
    QStringList names;
    for (const Entry &e : m_params)
        names << e.name;
    return names;
}

void Connection::setAfterConnect(std::function<void(Connection &)> handler)
{
    m_afterConnect = std::move(handler);
}

void Connection::open()
{
    m_ahead = nullptr;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
    const QString options = connectOptionsFor(param(QStringLiteral("Database")), !param(QStringLiteral("User_Name")).isEmpty(),
                                              m_serverTimeoutSeconds);
    auto failure = [&options](QString text) {
        if (text.contains(QLatin1String("timeout expired")))
            text = QStringLiteral("O servidor do banco de dados não respondeu em %1 s (connect_timeout): %2")
                       .arg(connectTimeoutOf(options), text);
        return DbError(text);
    };
    // The wait shows, with Cancelar, while the server is being reached: the window's that runs,
    // else the connect's own (ScopedConnectGate); the driver's own connect below blocks.
    {
        QString conninfo = options;
        for (const char *key : {"User_Name", "Password"}) {
            const QString value = param(QLatin1String(key));
            if (!value.isEmpty())
                conninfo += QLatin1Char(' ') + QLatin1String(qstrcmp(key, "Password") == 0 ? "password" : "user")
                            + QLatin1Char('=') + quoteConninfoValue(value);
        }
        QByteArray bytes = conninfo.toUtf8();
        const auto forget = qScopeGuard([&bytes] { bytes.fill('\0'); });
        try {
            pg::waitForServer(bytes, connectTimeoutOf(options).toInt());
        } catch (const StatementCancelled &) {
            throw;
        } catch (const DbError &e) {
            throw failure(e.text());
        }
    }
    db.setConnectOptions(options);
    db.setUserName(param(QStringLiteral("User_Name")));
    db.setPassword(param(QStringLiteral("Password")));
    if (!db.open()) {
        const QString text = errorText(db.lastError());
        db.setPassword(QString());
        throw failure(text);
    }
    db.setPassword(QString()); // not kept in the driver longer than the connect needs
    ++m_generation;
    try {
        // Timestamps are sent and read without a zone: the session keeps the workstation's
        // zone so that the server clock and stored dates read the same on both sides.
        // A zone the server does not know by name still gives the right offset for now.
        if (!setSessionZone(workstationZone()) && !setSessionZone(workstationOffsetZone()))
            throw DbError(QStringLiteral("O banco de dados não aceitou o fuso horário da estação"));
        if (m_afterConnect)
            m_afterConnect(*this);
    } catch (...) {
        db.close();
        throw;
    }
}

void Connection::close()
{
    if (m_waiting) {
        // The wait holds the libpq connection: it closes when the wait ends.
        m_closeAfterWait = true;
        if (PGconn *conn = libpqHandle())
            pg::cancel(conn);
        return;
    }
    m_closeAfterWait = false;
    m_ahead = nullptr;
    m_unusedStatements.clear();
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
}

bool Connection::isOpen() const
{
    return QSqlDatabase::database(m_name, false).isOpen() && !isBroken();
}

void Connection::statementFailed(const QString &text, const QString &sqlState)
{
    if (isBroken() || sessionIsGone(sqlState)) {
        close();
        if (isPinned())
            throw lostError(text);
    }
    throw DbError(text, sqlState);
}

DbError Connection::lostError(const QString &detail) const
{
    if (isPinned())
        return DbError(m_pinLostText, QStringLiteral("08006"));
    return DbError(detail.isEmpty() ? QStringLiteral("A conexão com o banco de dados foi perdida") : detail,
                   QStringLiteral("08006"));
}

DbError Connection::silentError(int limitMs) const
{
    const QString seconds = QString::number(limitMs / 1000.0, 'g', 3).replace(QLatin1Char('.'), QLatin1Char(','));
    const QString text = QStringLiteral("O servidor do banco de dados não respondeu em %1 s. ").arg(seconds);
    return DbError(text + (isPinned() ? m_pinLostText : QStringLiteral("A conexão foi encerrada.")), QStringLiteral("08006"));
}

void Connection::ensureOpen()
{
    if (isPinned()) {
        if (m_generation != m_pinnedGeneration || !isOpen())
            throw lostError(QString());
        return;
    }
    if (isOpen())
        return;
    if (m_generation == 0)
        throw DbError(QStringLiteral("Conexão com o banco de dados não está aberta"));
    open();
}

void Connection::setBeforeStatement(std::function<void(const QByteArray &)> hook)
{
    m_beforeStatement = std::move(hook);
}

void Connection::beforeStatement(const QByteArray &statement) const
{
    if (m_beforeStatement)
        m_beforeStatement(statement);
}

SessionPin::SessionPin(Connection &connection, const QString &lostText)
    : m_connection(connection)
    , m_previousGeneration(connection.m_pinnedGeneration)
    , m_previousText(connection.m_pinLostText)
{
    if (!connection.isPinned())
        connection.ensureOpen();
    connection.m_pinnedGeneration = connection.m_generation;
    connection.m_pinLostText = lostText;
}

SessionPin::~SessionPin()
{
    m_connection.m_pinnedGeneration = m_previousGeneration;
    m_connection.m_pinLostText = m_previousText;
}

bool Connection::setSessionZone(const QString &zone)
{
    const QByteArray text = zone.toUtf8();
    const char *values[] = {text.constData()};
    const pg::Result res = pg::run(*this, [&](PGconn *c) {
        return PQsendQueryParams(c, "SELECT set_config('TimeZone', $1, false)", 1, nullptr, values, nullptr, nullptr, 0);
    });
    return pg::succeeded(res.get());
}

void Connection::execWithBoundText(const QString &sql, const QStringList &values)
{
    pg::Params params;
    for (const QString &v : values)
        params.add(v);
    const QByteArray text = sql.toUtf8();
    const pg::Result res = pg::run(*this, [&](PGconn *c) {
        return PQsendQueryParams(c, text.constData(), params.count(), nullptr, params.values(), params.lengths(),
                                 params.formats(), 0);
    });
    if (pg::succeeded(res.get()))
        return;
    const char *primary = PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY);
    PGconn *conn = libpqHandle();
    const QString message = QString::fromUtf8(primary ? primary : (conn ? PQerrorMessage(conn) : "")).trimmed();
    statementFailed(message, pg::sqlStateOf(res.get()));
}

QByteArray Connection::newStatementName()
{
    return QByteArray("r200_s") + QByteArray::number(++m_statementNames);
}

void Connection::statementUnused(const QByteArray &name)
{
    m_unusedStatements.append(name);
}

void Connection::dropUnusedStatements()
{
    if (m_unusedStatements.isEmpty() || m_waiting)
        return;
    QByteArray text;
    for (const QByteArray &name : std::as_const(m_unusedStatements))
        text += "DEALLOCATE " + name + ";";
    m_unusedStatements.clear();
    // A statement that is already gone (a failed prepare) is no reason to stop a run.
    pg::run(*this, [&](PGconn *c) { return PQsendQuery(c, text.constData()); });
}

bool Connection::isBroken() const
{
    PGconn *conn = libpqHandle();
    // A server that stopped or failed over has closed an idle session's socket; libpq learns
    // it only by reading, so read what is waiting before a statement is sent, and the next
    // run reconnects (to whichever host of SERVER NAME now answers) instead of failing once.
    // PQconsumeInput only buffers what it reads, whatever the session is doing. The server's
    // farewell message comes first and the end of the stream after it.
    for (int reads = 0; conn && reads < 4 && PQstatus(conn) == CONNECTION_OK && socketReadable(PQsocket(conn)); ++reads)
        PQconsumeInput(conn);
    return conn && PQstatus(conn) == CONNECTION_BAD;
}

PGconn *Connection::libpqHandle() const
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver names the handle's type after libpq's struct ("pg_conn*"), older ones "PGconn*".
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

Connection &Connection::companion()
{
    if (!m_companion)
        m_companion = std::make_unique<Connection>(m_name + QStringLiteral("_companion"));
    return *m_companion;
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

} // namespace r200::sql
