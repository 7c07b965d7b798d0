#include "platform/sql/connection.h"
#include "platform/sql/cursor.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"

#include <QTest>

#include <memory>

using namespace r200::sql;

// The cursor's companion session over a real server: kept between openings, following the
// main connection's parameters and handler, connected again when it was lost.
class TestCursor : public QObject
{
    Q_OBJECT

    std::unique_ptr<Connection> m_main;

    static QString env(const char *name) { return qEnvironmentVariable(name); }

    static void connectAs(Connection &c, const char *user, const char *password)
    {
        c.setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
        c.setParam(QStringLiteral("User_Name"), env(user));
        c.setParam(QStringLiteral("Password"), env(password));
        c.open();
    }

    // The companion's user, backend and application name, as one row through the cursor.
    static QStringList whoAmI(Cursor &cursor, Connection &main)
    {
        Query q(main);
        q.setSql(QStringLiteral("SELECT current_user::text AS u, pg_backend_pid()::text AS pid, "
                                "current_setting('application_name') AS app"));
        cursor.open(q);
        const QStringList row{cursor.value(0, 0).toString(), cursor.value(0, 1).toString(), cursor.value(0, 2).toString()};
        cursor.close();
        return row;
    }

private Q_SLOTS:
    void init()
    {
        if (env("R200_SERVER_NAME").isEmpty())
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        m_main = std::make_unique<Connection>(QStringLiteral("tst_cursor"));
        m_main->setAfterConnect([](Connection &c) {
            Query q(c);
            q.setSql(QStringLiteral("SELECT set_config('application_name', 'r200-companion', false)"));
            q.execSql();
        });
        connectAs(*m_main, "R200_APP_USER", "R200_APP_PASSWORD");
    }
    void cleanup() { m_main.reset(); }

    void theCompanionFollowsTheMainConnection_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("samePid");
        QTest::addColumn<QString>("user");
        QTest::newRow("kept between openings") << "" << true << "R200_APP_USER";
        QTest::newRow("another user on the main connection: a new session as that user")
            << "user" << false << "R200_APP2_USER";
        QTest::newRow("lost while idle: connected again") << "kill" << false << "R200_APP_USER";
    }
    void theCompanionFollowsTheMainConnection()
    {
        QFETCH(QString, between);
        QFETCH(bool, samePid);
        QFETCH(QString, user);
        Cursor cursor(*m_main);
        int beforeOpenCalls = 0;
        cursor.setBeforeOpen([&](Connection &main, Connection &session) {
            QCOMPARE(&main, m_main.get());
            QVERIFY(&session != &main);
            QVERIFY(session.isOpen());
            ++beforeOpenCalls;
        });
        const QStringList first = whoAmI(cursor, *m_main);
        if (between == QLatin1String("user")) {
            connectAs(*m_main, "R200_APP2_USER", "R200_APP2_PASSWORD");
        } else if (between == QLatin1String("kill")) {
            Query kill(*m_main); // the same login may end its own sessions
            kill.setSql(QStringLiteral("SELECT pg_terminate_backend(CAST(:PID AS int), 5000)"));
            kill.setParam(QStringLiteral("PID"), first[1]);
            kill.open();
            QVERIFY(kill.field(0).value().toBool());
        }
        const QStringList second = whoAmI(cursor, *m_main);
        QCOMPARE(second[1] == first[1], samePid);
        QCOMPARE(second[0], env(user.toLatin1().constData()));
        QCOMPARE(second[2], QStringLiteral("r200-companion")); // the main connection's handler ran
        QVERIFY(beforeOpenCalls >= 2); // at every opening (again when a lost session is retried)
    }

    void aStatementErrorKeepsTheSession()
    {
        Cursor cursor(*m_main);
        const QString pid = whoAmI(cursor, *m_main)[1];
        Query bad(*m_main);
        bad.setSql(QStringLiteral("SELECT 1/0 AS x"));
        QVERIFY_THROWS_EXCEPTION(DbError, cursor.open(bad));
        QVERIFY(!cursor.isOpen());
        QCOMPARE(whoAmI(cursor, *m_main)[1], pid);
    }
};

QTEST_GUILESS_MAIN(TestCursor)
#include "tst_cursor.moc"
