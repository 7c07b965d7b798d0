#include "platform/sql/connection.h"

#include "platform/sql/dberror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <libpq-fe.h>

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
QString connectOptionsFor(const QString &database, bool userGiven)
{
    const QString trimmed = database.trimmed();
    const bool isUri = trimmed.startsWith(QLatin1String("postgresql://")) || trimmed.startsWith(QLatin1String("postgres://"));
    if (!isUri && !trimmed.contains(QLatin1Char('=')))
        return trimmed.isEmpty() ? QString() : QStringLiteral("service=") + quoteConninfoValue(trimmed);

    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(trimmed.toUtf8().constData(), &error);
    if (!options) {
        const QString text = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("invalid connection string");
        PQfreemem(error);
        throw DbError(text);
    }
    QStringList parts;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        // The module's own parameters carry user and password: a user in the database text
        // only counts when none is given, and a password there is ignored, so that it never
        // travels in a loggable string.
        if (key == QLatin1String("password") || (userGiven && key == QLatin1String("user")))
            continue;
        parts << key + QLatin1Char('=') + quoteConninfoValue(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

QString errorText(const QSqlError &error)
{
    const QString db = error.databaseText().trimmed();
    return db.isEmpty() ? error.text().trimmed() : db;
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
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
    db.setConnectOptions(connectOptionsFor(param(QStringLiteral("Database")), !param(QStringLiteral("User_Name")).isEmpty()));
    db.setUserName(param(QStringLiteral("User_Name")));
    db.setPassword(param(QStringLiteral("Password")));
    if (!db.open()) {
        const QString text = errorText(db.lastError());
        db.setPassword(QString());
        throw DbError(text);
    }
    db.setPassword(QString()); // not kept in the driver longer than the connect needs
    ++m_generation;
    try {
        // Timestamps are sent and read without a zone: the session keeps the workstation's
        // zone so that the server clock and stored dates read the same on both sides.
        QSqlQuery zone(db);
        if (!zone.prepare(QStringLiteral("SELECT set_config('TimeZone', $1, false)")))
            throw DbError(errorText(zone.lastError()));
        zone.addBindValue(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        if (!zone.exec())
            throw DbError(errorText(zone.lastError()));
        zone.finish();
        if (m_afterConnect)
            m_afterConnect(*this);
    } catch (...) {
        db.close();
        throw;
    }
}

void Connection::close()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
}

bool Connection::isOpen() const
{
    return QSqlDatabase::database(m_name, false).isOpen();
}

bool Connection::isBroken() const
{
    PGconn *conn = libpqHandle();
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
