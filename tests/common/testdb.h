#pragma once

// Connections to the private PostgreSQL instance of the tests (scripts/pg.sh, started by
// scripts/test.sh), for suites registered with r200_add_test(... DATABASE).
//
//   r200::testdb::Connection app(r200::testdb::Account::App);
//   R200_DB_VERIFY(app.error());                  // QFAIL with the reason when it did not open
//   R200_DB_VERIFY(app.enableRole());             // the application role, as the module does
//   QVariant n = app.value("SELECT count(*) FROM veska_fis.empresa WHERE codigo_empresa = ?", {1});
//
// Values are bound positionally ("?"). Bind dates and times as ISO text with a cast in the
// SQL ("?::timestamp"): Qt's driver sends QDateTime as UTC, which a timestamp without time
// zone would take as local time.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <QVariantList>
#include <QtTest/QTest>

#include <atomic>

// Fails the current test with the text when it is not empty. For the error texts below.
#define R200_DB_VERIFY(errorText)                                                                  \
    do {                                                                                           \
        const QString r200DbError_ = (errorText);                                                  \
        if (!r200DbError_.isEmpty())                                                               \
            QFAIL(qPrintable(r200DbError_));                                                       \
    } while (false)

namespace r200::testdb {

// Admin: owner of the schema, reads and writes everything (fixtures). App: login user that
// may see every company. App2: login user restricted to company 1. Both login users read
// nothing until the application role is enabled with its password.
enum class Account { Admin, App, App2 };

// Value of one variable of the instance's env file; empty when unset.
inline QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Names the variables of the env file that are missing, or returns an empty text.
inline QString missingEnvironment()
{
    static const char *const names[] = {"R200_PGHOST",         "R200_PGPORT",        "R200_PGDATABASE",
                                        "R200_ADMIN_USER",     "R200_ADMIN_PASSWORD", "R200_APP_USER",
                                        "R200_APP_PASSWORD",   "R200_APP2_USER",     "R200_APP2_PASSWORD",
                                        "R200_ROLE_PASSWORD"};
    QStringList missing;
    for (const char *name : names) {
        if (env(name).isEmpty())
            missing << QString::fromLatin1(name);
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("database test environment incomplete: %1 not set. Run the tests "
                          "through scripts/test.sh, or start an instance with scripts/pg.sh "
                          "start DIR and source DIR/env first.")
        .arg(missing.join(QStringLiteral(", ")));
}

inline QString userName(Account account)
{
    switch (account) {
    case Account::Admin: return env("R200_ADMIN_USER");
    case Account::App: return env("R200_APP_USER");
    case Account::App2: return env("R200_APP2_USER");
    }
    return {};
}

inline QString errorText(const QString &what, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(what, error.text());
}

// One database session under a connection name of its own; closed and removed when
// destroyed. Open it, then check error().
class Connection
{
public:
    explicit Connection(Account account)
        : m_name(QStringLiteral("r200-testdb-%1").arg(++counter()))
    {
        m_error = missingEnvironment();
        if (!m_error.isEmpty())
            return;
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        if (!m_db.isValid()) {
            m_error = QStringLiteral("the Qt PostgreSQL driver (QPSQL) is not available");
            return;
        }
        m_db.setHostName(env("R200_PGHOST"));
        m_db.setPort(env("R200_PGPORT").toInt());
        m_db.setDatabaseName(env("R200_PGDATABASE"));
        m_db.setUserName(userName(account));
        switch (account) {
        case Account::Admin: m_db.setPassword(env("R200_ADMIN_PASSWORD")); break;
        case Account::App: m_db.setPassword(env("R200_APP_PASSWORD")); break;
        case Account::App2: m_db.setPassword(env("R200_APP2_PASSWORD")); break;
        }
        if (!m_db.open()) {
            m_error = errorText(QStringLiteral("cannot connect as %1").arg(userName(account)),
                                m_db.lastError());
            return;
        }
        // LOCALTIMESTAMP then reads the same clock as the test's local time.
        m_error = exec(QStringLiteral("SELECT set_config('timezone', ?, false)"),
                       {QString::fromUtf8(QTimeZone::systemTimeZoneId())});
    }

    ~Connection()
    {
        if (m_db.isValid()) {
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
    }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Why the connection did not open; empty when it did.
    QString error() const { return m_error; }
    QSqlDatabase db() const { return m_db; }

    // Enables the application role with the instance's role password, as the module's
    // session set-up does: takes the role, which alone may enable itself. Returns the error
    // text, empty on success.
    QString enableRole()
    {
        const QString failure = exec(QStringLiteral("SET ROLE veska_user"));
        if (!failure.isEmpty())
            return failure;
        return exec(QStringLiteral("SELECT veska.habilita_role(?)"), {env("R200_ROLE_PASSWORD")});
    }

    // Runs one statement with positional values ("?"). Returns the database's error text,
    // empty on success.
    QString exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_db);
        return run(query, sql, values);
    }

    // First column of the first row (invalid when there is no row); the error text, if any,
    // goes to *error.
    QVariant value(const QString &sql, const QVariantList &values = {}, QString *error = nullptr)
    {
        QSqlQuery query(m_db);
        QString failure = run(query, sql, values);
        QVariant result;
        if (failure.isEmpty() && query.next())
            result = query.value(0);
        if (error)
            *error = failure;
        return result;
    }

    // Every row, each as a list of its column values; the error text, if any, goes to *error.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {}, QString *error = nullptr)
    {
        QSqlQuery query(m_db);
        QString failure = run(query, sql, values);
        QList<QVariantList> result;
        while (failure.isEmpty() && query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        if (error)
            *error = failure;
        return result;
    }

private:
    static std::atomic<int> &counter()
    {
        static std::atomic<int> n{0};
        return n;
    }

    QString run(QSqlQuery &query, const QString &sql, const QVariantList &values)
    {
        if (!m_db.isOpen())
            return QStringLiteral("not connected: %1").arg(m_error);
        // Without values the text runs as it stands, so utility statements (SET, SHOW,
        // DDL), which the server cannot prepare, work as well.
        bool ok = false;
        if (values.isEmpty()) {
            ok = query.exec(sql);
        } else {
            if (!query.prepare(sql))
                return errorText(QStringLiteral("cannot prepare \"%1\"").arg(sql), query.lastError());
            for (const QVariant &v : values)
                query.addBindValue(v);
            ok = query.exec();
        }
        if (!ok)
            return errorText(QStringLiteral("\"%1\" failed").arg(sql), query.lastError());
        return {};
    }

    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};

} // namespace r200::testdb
