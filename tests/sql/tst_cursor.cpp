#include "silentserver.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "platform/sql/streamcursor.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <optional>

namespace testdb = r200::testdb;

using namespace r200::sql;

// The two cursors over a real server. A lookup's: its companion session kept between
// openings, following the main connection's parameters and handler, connected again when it
// was lost. A run's: forward only with its next page sent ahead, which keeps its rows for
// its reader and is given up at once when the cursor closes. And both end their wait when
// the server stops answering.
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
    void exec(const QString &sql)
    {
        Query q(*m_main);
        q.setSql(sql);
        q.execSql();
    }

    int backendPid()
    {
        Query q(*m_main);
        q.setSql(QStringLiteral("SELECT pg_backend_pid() AS pid"));
        q.open();
        return q.field(0).asInteger();
    }

    static Query *numbers(Connection &c, const QString &sql)
    {
        auto *q = new Query(c);
        q->setSql(sql);
        return q;
    }

    static QStringList whoAmI(BrowseCursor &cursor, Connection &main)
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
        BrowseCursor cursor(*m_main);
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
        BrowseCursor cursor(*m_main);
        const QString pid = whoAmI(cursor, *m_main)[1];
        Query bad(*m_main);
        bad.setSql(QStringLiteral("SELECT 1/0 AS x"));
        QVERIFY_THROWS_EXCEPTION(DbError, cursor.open(bad));
        QVERIFY(!cursor.isOpen());
        QCOMPARE(whoAmI(cursor, *m_main)[1], pid);
    }

    // The page sent ahead keeps its rows for its reader whatever runs on the session
    // meanwhile; a session lost meanwhile is an error for the reader, and the next statement
    // connects again.
    void aRunsNextPageKeepsItsRowsForItsReader()
    {
        exec(QStringLiteral("BEGIN"));
        StreamCursor rows(*m_main);
        rows.setPageRows(3, 4);
        const std::unique_ptr<Query> q(numbers(*m_main, QStringLiteral("SELECT g FROM generate_series(1, 10) g ORDER BY g")));
        rows.open(*q);
        QCOMPARE(rows.fetchedCount(), 3);
        Query other(*m_main);
        other.setSql(QStringLiteral("SELECT 42 AS v"));
        other.open();
        QCOMPARE(other.field(0).asInteger(), 42);
        QVERIFY(rows.fetchPage());
        QCOMPARE(rows.value(3, 0).toInt(), 4);
        QVERIFY(!rows.value(2, 0).isValid()); // forward only: the page before is gone
        rows.fetchAll();
        QCOMPARE(rows.fetchedCount(), 10);
        QCOMPARE(rows.value(9, 0).toInt(), 10);
        rows.close();
        exec(QStringLiteral("COMMIT"));

        exec(QStringLiteral("BEGIN"));
        rows.open(*q);
        m_main->close();
        QVERIFY_THROWS_EXCEPTION(DbError, rows.fetchPage());
        m_main->open();
        other.close();
        other.open();
        QCOMPARE(other.field(0).asInteger(), 42);
    }

    // Closing a run's cursor (the user cancels or closes the window during layout) while its
    // next page is slow on the server returns at once: the page is cancelled, never waited
    // for. A server that does not even answer the cancel loses the session instead.
    void closingARunsCursorDuringASlowPageReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("serverStopped");
        QTest::newRow("the server makes the rows slowly") << false;
        QTest::newRow("the server stopped answering") << true;
    }
    void closingARunsCursorDuringASlowPageReturnsAtOnce()
    {
        QFETCH(bool, serverStopped);
        const int pid = backendPid();
        exec(QStringLiteral("BEGIN"));
        StreamCursor rows(*m_main);
        rows.setPageRows(2, 500); // the page ahead takes the server 25 s
        const std::unique_ptr<Query> q(
            numbers(*m_main, QStringLiteral("SELECT g, pg_sleep(0.05) FROM generate_series(1, 1000) g")));
        rows.open(*q);
        QCOMPARE(rows.fetchedCount(), 2);
        std::optional<testdb::StoppedBackend> stopped;
        if (serverStopped) {
            stopped.emplace(pid);
            QVERIFY2(stopped->isStopped(), stopped->error());
        }
        QElapsedTimer clock;
        clock.start();
        rows.close();
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!isWaiting());
        QCOMPARE(m_main->isOpen(), !serverStopped);
        stopped.reset();
        if (m_main->isOpen())
            exec(QStringLiteral("ROLLBACK")); // the cancelled page ended the transaction
        else
            m_main->open();
        QCOMPARE(backendPid() == pid, !serverStopped);
    }

    // A server that stops answering (its process stopped: the kernel still acknowledges, so
    // TCP never notices) ends the wait once it has sent nothing for the connection's bound,
    // with a clear message; the session is closed and the next statement connects again. A
    // lookup, whose kept session may be lost while idle, tries once more on a new session.
    void aServerThatStopsAnsweringEndsTheWaitAtTheBound_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("failure");
        const QString silent = QStringLiteral("O servidor do banco de dados não respondeu em 2 s. A conexão foi encerrada.");
        QTest::newRow("a statement") << "query" << silent;
        QTest::newRow("a lookup's page, read without events: a new session") << "lookup" << QString();
        QTest::newRow("a run's page sent ahead") << "run" << silent;
    }
    void aServerThatStopsAnsweringEndsTheWaitAtTheBound()
    {
        QFETCH(QString, waiting);
        QFETCH(QString, failure);
        m_main->setServerTimeoutSeconds(2);
        std::optional<testdb::StoppedBackend> stopped;
        QString failed;
        QElapsedTimer clock;
        try {
            if (waiting == QLatin1String("query")) {
                stopped.emplace(backendPid());
                clock.start();
                Query q(*m_main);
                q.setSql(QStringLiteral("SELECT 1"));
                q.open();
            } else if (waiting == QLatin1String("lookup")) {
                BrowseCursor lookup(*m_main);
                const int pid = whoAmI(lookup, *m_main)[1].toInt();
                stopped.emplace(pid);
                clock.start();
                QVERIFY(whoAmI(lookup, *m_main)[1].toInt() != pid);
            } else {
                exec(QStringLiteral("BEGIN"));
                const int pid = backendPid();
                // Stopped as the next page goes out: its FETCH stays unanswered.
                m_main->setBeforeStatement([&](const QByteArray &text) {
                    if (text.startsWith("FETCH FORWARD 4")) {
                        stopped.emplace(pid);
                        clock.start();
                    }
                });
                StreamCursor rows(*m_main);
                rows.setPageRows(3, 4);
                const std::unique_ptr<Query> q(numbers(*m_main, QStringLiteral("SELECT g FROM generate_series(1, 10) g")));
                rows.open(*q);
                rows.fetchAll();
            }
        } catch (const DbError &e) {
            failed = e.text();
        }
        m_main->setBeforeStatement({});
        const qint64 waitedMs = clock.elapsed();
        QVERIFY(stopped && stopped->isStopped());
        QCOMPARE(failed, failure);
        QVERIFY2(waitedMs >= 1900 && waitedMs < 6000, qPrintable(QString::number(waitedMs)));
        QCOMPARE(m_main->isOpen(), failure.isEmpty());
        stopped.reset();
        m_main->open();
        QVERIFY(backendPid() > 0);
    }
};

QTEST_GUILESS_MAIN(TestCursor)
#include "tst_cursor.moc"
