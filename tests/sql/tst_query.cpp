/*
 * Exercises Connection and Query against a live server whose name and admin login come from
 * environment variables. init makes one fresh connection for each test, and cleanup drops it. The
 * tests cover session set-up hooks run on each connect, and named parameters bound by case-folded
 * name that keep their values across statement changes. They also cover the server's own error
 * text, how dates and numbers are read back, the event loop running while a statement waits,
 * cancelling or closing a waiting statement, and reconnecting after the server ends the session.
 * Several tests rely on timers firing inside Query::open, so a statement's wait must process the
 * thread's events.
 */
#include "platform/sql/connection.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace r200::sql;

// The data-access layer over a real server: the admin account of the test instance.
class TestQuery : public QObject
{
    Q_OBJECT

    std::unique_ptr<Connection> m_conn;

    // Returns an empty string when the variable is unset, which init treats as an environment that
    // was never prepared.
    static QString env(const char *name) { return qEnvironmentVariable(name); }

private Q_SLOTS:
    void init()
    {
        // Fails before any connection attempt, so a run outside the script reports its cause
        // rather than a connect error.
        if (env("R200_SERVER_NAME").isEmpty())
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        // Replacing the pointer drops any previous connection, so each test starts with exactly
        // one open connection named tst_query.
        m_conn = std::make_unique<Connection>(QStringLiteral("tst_query"));
        m_conn->setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
        m_conn->setParam(QStringLiteral("User_Name"), env("R200_ADMIN_USER"));
        m_conn->setParam(QStringLiteral("Password"), env("R200_ADMIN_PASSWORD"));
        // Every test but the wrong-password one works on this open connection; tests that install
        // an afterConnect hook call open again to make it run.
        m_conn->open();
    }
    void cleanup() { m_conn.reset(); }

    void afterConnectRunsOnEveryConnect()
    {
        // The hook captures calls by reference, and only the two open calls below run it.
        int calls = 0;
        m_conn->setAfterConnect([&](Connection &c) {
            ++calls;
            Query q(c);
            // The third argument, false, makes the setting last for the whole session, so a later
            // Query on the same connection still sees it.
            q.setSql(QStringLiteral("SELECT set_config('application_name', 'r200-test', false)"));
            q.execSql();
        });
        // The connection is already open from init, but each open must still run the hook, so two
        // opens give a count of 2.
        m_conn->open();
        m_conn->open();
        QCOMPARE(calls, 2);
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT current_setting('application_name') AS app"));
        q.open();
        // The column is aliased app in lower case but fetched as APP, so field lookup by name must
        // ignore case.
        QCOMPARE(q.fieldByName(QStringLiteral("APP")).asString(), QStringLiteral("r200-test"));
    }

    void afterConnectFailureLeavesConnectionClosed()
    {
        // The hook's failing statement must make open throw the server's error, even though the
        // login itself succeeded.
        m_conn->setAfterConnect([](Connection &c) {
            Query q(c);
            q.setSql(QStringLiteral("SELECT no_such_function()"));
            q.execSql();
        });
        try {
            m_conn->open();
            QFAIL("open() should have failed");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("no_such_function")), qPrintable(e.text()));
        }
        // A connection whose set-up hook threw must report itself closed, not half set up.
        QVERIFY(!m_conn->isOpen());
    }

    void wrongPasswordGivesTheServersText()
    {
        // A separate Connection under its own name, so m_conn is untouched; it is destroyed at the
        // end of this test.
        Connection other(QStringLiteral("tst_query_wrong"));
        other.setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
        other.setParam(QStringLiteral("User_Name"), QStringLiteral("nobody_here"));
        other.setParam(QStringLiteral("Password"), QStringLiteral("secret-that-must-not-leak"));
        try {
            other.open();
            QFAIL("open() should have failed");
        } catch (const DbError &e) {
            // The server's text names the rejected user, while the password given must never
            // appear anywhere in the message.
            QVERIFY2(e.text().contains(QStringLiteral("nobody_here")), qPrintable(e.text()));
            QVERIFY(!e.text().contains(QStringLiteral("secret-that-must-not-leak")));
        }
    }

    void parametersKeepTheirValuesAcrossTextChanges()
    {
        Query q(*m_conn);
        // setSql also takes a list of lines; :A::int is a placeholder followed by a cast, and the
        // lower-case name a passed to setParam binds :A.
        q.setSql(QStringList{QStringLiteral("SELECT :A::int + :B::int AS s")});
        q.setParam(QStringLiteral("a"), 2);
        q.setParam(QStringLiteral("B"), 3);
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("s")).asInteger(), 5);
        q.close();
        // B only inside a switched-off segment: settable, and not sent.
        q.setSql(QStringList{QStringLiteral("SELECT :A::int * 10 AS s /*X(R) **B X(R)*/")});
        q.setParam(QStringLiteral("B"), 7);
        q.open();
        // A still holds 2 from the first round, so 2 * 10 gives 20; the upper-case field name S
        // matches the alias s.
        QCOMPARE(q.fieldByName(QStringLiteral("S")).asInteger(), 20);
        q.close();
        // Going back to the first text reuses both stored values, A = 2 and B = 7, so the sum is 9
        // without binding either again.
        q.setSql(QStringList{QStringLiteral("SELECT :A::int + :B::int AS s")});
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("s")).asInteger(), 9);
    }

    void unboundOrUnknownNamesAreErrors()
    {
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT :A::int AS a, :B::int AS b"));
        q.setParam(QStringLiteral("A"), 1);
        QVERIFY_THROWS_EXCEPTION(DbError, q.open()); // B never bound
        // A name the statement does not mention is refused at setParam time, not deferred to open.
        QVERIFY_THROWS_EXCEPTION(DbError, q.setParam(QStringLiteral("C"), 1));
        // The leading colon is not part of the name, so ':B' counts as unknown too.
        QVERIFY_THROWS_EXCEPTION(DbError, q.setParam(QStringLiteral(":B"), 1));
        q.setParam(QStringLiteral("B"), QVariant()); // a NULL on purpose
        q.open();
        // An explicit null QVariant counts as bound and reaches the server as SQL NULL.
        QVERIFY(q.fieldByName(QStringLiteral("b")).isNull());
    }

    // The rows hold a quote, a statement end followed by a comment, LIKE wildcards and a
    // backslash.
    void textValuesCannotChangeTheStatement_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("statement end and comment") << "x'; DROP TABLE t; --";
        QTest::newRow("percent and underscore") << "50%_off";
        QTest::newRow("backslash") << "a\\b";
    }
    void textValuesCannotChangeTheStatement()
    {
        QFETCH(QString, word);
        Query q(*m_conn);
        // The name W is used twice and shares one bound value; the length check catches any
        // character lost or added on the way.
        q.setSql(QStringLiteral("SELECT :W::text AS w, length(:W::text) AS n"));
        q.setParam(QStringLiteral("W"), word);
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("w")).asString(), word);
        // word.size() counts UTF-16 units, which equals the server's character count for these
        // ASCII-only words.
        QCOMPARE(q.fieldByName(QStringLiteral("n")).asInteger(), int(word.size()));
    }

    void databaseErrorsCarryTheServersText()
    {
        Query q(*m_conn);
        // The divisor comes from a parameter, so the same text fails with Z = 0 and succeeds with
        // Z = 1 below.
        q.setSql(QStringLiteral("SELECT 1 / :Z::int"));
        q.setParam(QStringLiteral("Z"), 0);
        try {
            q.open();
            QFAIL("open() should have failed");
        } catch (const DbError &e) {
            // The check looks for the server's own wording, not for a fixed message from the
            // client layer.
            QVERIFY2(e.text().contains(QStringLiteral("division by zero")), qPrintable(e.text()));
        }
        // The same statement object is usable afterwards.
        q.setParam(QStringLiteral("Z"), 1);
        q.open();
        // 1 / 1 returns one row, showing that the failed open left the query able to open again.
        QCOMPARE(q.recordCount(), 1);
    }

    void datesReachTheServerUnshifted()
    {
        // 23:30 is chosen so that a shift of even one hour from a zone conversion would move the
        // value to 11 March.
        const QDateTime late(QDate(2024, 3, 10), QTime(23, 30, 15));
        Query q(*m_conn);
        // timestamp(0) drops fractional seconds; to_char shows what the server received,
        // independently of how the client reads the value back.
        q.setSql(QStringLiteral("SELECT to_char(:T::timestamp(0), 'YYYY-MM-DD HH24:MI:SS') AS txt, :T::timestamp(0) AS back,"
                                " to_char(:D::date, 'YYYY-MM-DD') AS d"));
        q.setParam(QStringLiteral("T"), late);
        q.setParam(QStringLiteral("D"), QDate(2024, 12, 31));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("txt")).asString(), QStringLiteral("2024-03-10 23:30:15"));
        // Back as the wall time it holds, in UTC (a timestamp without time zone has none).
        QCOMPARE(q.fieldByName(QStringLiteral("back")).asDateTime(), QDateTime(late.date(), late.time(), Qt::UTC));
        // A QDate parameter reaches a date cast; 31 December would expose a one-day shift at the
        // turn of the year.
        QCOMPARE(q.fieldByName(QStringLiteral("d")).asString(), QStringLiteral("2024-12-31"));
    }

    // Numbers and dates as the server writes them, read back as Qt reads their text; a value
    // repeated down the rows (dates are remembered) and one of another type with the same text.
    void numbersAndDatesReadAsTheirText()
    {
        Query q(*m_conn);
        q.setSql(QStringLiteral(
            "SELECT v::text AS txt, v::numeric AS n, v::float8 AS f FROM unnest(ARRAY['0.1', '-1234.5', '123456789.123456789',"
            " '1e300', '0.000000000000000000000001', '7', '-0', 'NaN', 'Infinity', '-Infinity']) v"));
        q.open();
        int rows = 0;
        for (q.first(); !q.eof(); q.next(), ++rows) {
            const QString text = q.fieldByName(QStringLiteral("txt")).asString();
            const double expected = text == QLatin1String("NaN") ? qQNaN()
                                    : text.endsWith(QLatin1String("Infinity")) ? (text.startsWith(QLatin1Char('-')) ? -qInf() : qInf())
                                                                                : text.toDouble();
            // Each value is read once as numeric and once as float8, and both must come back as
            // the same double.
            for (const char *field : {"n", "f"}) {
                const double read = q.fieldByName(QLatin1String(field)).value().toDouble();
                // NaN never equals itself, so it is checked with qIsNaN; every other value must
                // match exactly, and -0 passes because it compares equal to 0.
                QVERIFY2(qIsNaN(expected) ? qIsNaN(read) : read == expected,
                         qPrintable(text + QLatin1Char(' ') + QLatin1String(field) + QLatin1Char(' ') + QString::number(read, 'g', 17)));
            }
        }
        // Ten array elements give ten rows, so a lower count means the loop stopped early.
        QCOMPARE(rows, 10);

        Query dates(*m_conn);
        // 2018-11-04 00:00 does not exist in São Paulo, the tests' zone (daylight saving began
        // there and then): it reads as the server wrote it all the same.
        dates.setSql(QStringLiteral("SELECT make_timestamp(2024, 3, 10, 23, 30, 15) AS t, '2024-03-10'::date AS d,"
                                " '2024-03-10'::timestamp AS midnight, '2018-11-04 00:00'::timestamp AS skipped"
                                " FROM generate_series(1, 3)"));
        // generate_series gives three identical rows, so the checks also cover the same values
        // read again on the later rows.
        dates.open();
        for (dates.first(); !dates.eof(); dates.next()) {
            QCOMPARE(dates.fieldByName(QStringLiteral("t")).asDateTime(), QDateTime(QDate(2024, 3, 10), QTime(23, 30, 15), Qt::UTC));
            // A date column comes back as a QDate, not as a QDateTime at midnight.
            QCOMPARE(dates.fieldByName(QStringLiteral("d")).value(), QVariant(QDate(2024, 3, 10)));
            // A timestamp at midnight stays a QDateTime, unlike the date column for the same day.
            QCOMPARE(dates.fieldByName(QStringLiteral("midnight")).value(), QVariant(QDateTime(QDate(2024, 3, 10), QTime(0, 0), Qt::UTC)));
            // The expected text for this midnight timestamp is day/month/year with no time part.
            QCOMPARE(dates.fieldByName(QStringLiteral("skipped")).asString(), QStringLiteral("04/11/2018"));
            QCOMPARE(dates.fieldByName(QStringLiteral("skipped")).value(), QVariant(QDateTime(QDate(2018, 11, 4), QTime(0, 0), Qt::UTC)));
        }
    }

    // Another statement given to an open query closes it, and the next open runs that one.
    void newSqlOnAnOpenQueryRunsAtTheNextOpen()
    {
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT 1 AS a"));
        q.open();
        q.setSql(QStringLiteral("SELECT 2 AS b FROM generate_series(1, 3)"));
        QVERIFY(!q.isOpen());
        q.open();
        QCOMPARE(q.recordCount(), 3);
        QCOMPARE(q.fieldByName(QStringLiteral("b")).asInteger(), 2);
        // addLine appends to the current text and, like setSql, closes the query; the text becomes
        // ... FROM generate_series(1, 3) WHERE false, which returns no rows.
        q.addLine(QStringLiteral("WHERE false"));
        QVERIFY(!q.isOpen());
        q.open();
        QCOMPARE(q.recordCount(), 0);
    }

    void serverClockMatchesTheWorkstation()
    {
        Query q(*m_conn);
        // The alias is quoted so the server keeps its mixed case, Data.
        q.setSql(QStringLiteral("SELECT LOCALTIMESTAMP(0) AS \"Data\""));
        q.open();
        const QDateTime wall = q.fieldByName(QStringLiteral("Data")).asDateTime();
        const QDateTime server(wall.date(), wall.time()); // the session's zone is the workstation's
        // Allows up to one minute of difference between the server's clock and the workstation's.
        QVERIFY2(qAbs(server.secsTo(QDateTime::currentDateTime())) < 60,
                 qPrintable(server.toString(Qt::ISODate) + QLatin1String(" vs ") + QDateTime::currentDateTime().toString(Qt::ISODate)));
    }

    void rowsAreFetchedWhole()
    {
        Query outer(*m_conn);
        outer.setSql(QStringLiteral("SELECT g FROM generate_series(1, 500) g ORDER BY g"));
        outer.open();
        // A count of 500 right after open needs every row to be on the client already.
        QCOMPARE(outer.recordCount(), 500);
        int sum = 0;
        Query inner(*m_conn);
        inner.setSql(QStringLiteral("SELECT :G::int * 2 AS d"));
        for (outer.first(); !outer.eof(); outer.next()) {
            // Another statement on the same connection while the rows are read.
            inner.close();
            // The inner query is closed each round so that open runs it again with the new value,
            // while the outer rows are still being read.
            inner.setParam(QStringLiteral("G"), outer.fieldByName(QStringLiteral("g")).asInteger());
            inner.open();
            sum += inner.fieldByName(QStringLiteral("d")).asInteger();
        }
        // Each row adds 2 * g, so the total is 2 * (1 + ... + 500) = 2 * 125250 = 250500, which is
        // 500 * 501.
        QCOMPARE(sum, 500 * 501);
    }

    void beforeOpenRunsFirst()
    {
        Query q(*m_conn);
        // In this starting text N appears only inside a switched-off segment.
        q.setSql(QStringLiteral("SELECT 1 AS one /*S(R) WHERE **N::int > 5 S(R)*/"));
        // The hook runs inside open before the text is used; it swaps in a text where N is active
        // and binds N = 3.
        q.setBeforeOpen([](Query &self) {
            self.setSql(QStringLiteral("SELECT 1 AS one WHERE :N::int > 5"));
            self.setParam(QStringLiteral("N"), 3);
        });
        q.open();
        // 3 > 5 is false, so the swapped-in statement returns no rows, whereas SELECT 1 from the
        // starting text would have returned one.
        QVERIFY(q.isEmpty());
        QVERIFY(q.eof());
    }

    // The thread's event loop runs while the server works: a 10 ms timer keeps ticking.
    void timersRunWhileAStatementWaits()
    {
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT pg_sleep(:S::float8) AS slept, 7 AS seven"));
        q.setParam(QStringLiteral("S"), 0.4);
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("seven")).asInteger(), 7);
        // 0.4 s of sleep at a 10 ms interval allows about 40 ticks; asking for at least 20 leaves
        // room for timer slack.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    // A cancel stops the statement on the server at once; inside a transaction it ends the
    // transaction, and the session takes the next statement.
    void cancelStopsTheStatementOnTheServer_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("alone") << false;
        QTest::newRow("inside a transaction") << true;
    }
    void cancelStopsTheStatementOnTheServer()
    {
        QFETCH(bool, inTransaction);
        Query q(*m_conn);
        if (inTransaction) {
            // BEGIN is sent as its own statement, so the sleep below runs inside an open
            // transaction.
            q.setSql(QStringLiteral("BEGIN"));
            q.execSql();
        }
        // Fires 150 ms into the wait and requires that there was a waiting statement to cancel.
        QTimer::singleShot(150, [] { QVERIFY(cancelWaitingStatement()); });
        q.setSql(QStringLiteral("SELECT pg_sleep(:S::float8)"));
        // 30 seconds is far beyond the 5 s limit checked below, so a pass means the cancel cut the
        // sleep short.
        q.setParam(QStringLiteral("S"), 30);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(StatementCancelled, q.open());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Once open has thrown, nothing is waiting, and a second cancel finds nothing to stop and
        // returns false.
        QVERIFY(!isWaiting());
        QVERIFY(!cancelWaitingStatement());
        // transaction_isolation shows the session takes statements again; fresh is checked below.
        q.setSql(QStringLiteral("SELECT current_setting('transaction_isolation') IS NOT NULL AS ok, now() = statement_timestamp() AS fresh"));
        q.open();
        QVERIFY(q.fieldByName(QStringLiteral("ok")).value().toBool());
        // Outside a transaction again: the transaction's clock is the statement's.
        QVERIFY(q.fieldByName(QStringLiteral("fresh")).value().toBool());
    }

    // What a timer's handler sends while a statement of the same connection waits is refused,
    // and the waiting statement goes on undisturbed.
    void aSecondStatementWhileOneWaitsIsRefused()
    {
        QString refused;
        // Fires 100 ms into the 0.4 s sleep, while the open below is processing events.
        QTimer::singleShot(100, [&] {
            Query other(*m_conn);
            other.setSql(QStringLiteral("SELECT 1"));
            try {
                other.open();
            } catch (const DbError &e) {
                refused = e.text();
            }
        });
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT pg_sleep(0.4), 2 AS two"));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("two")).asInteger(), 2);
        // refused stays empty if the handler's open did not throw, so this check also proves that
        // a refusal happened.
        QVERIFY2(refused.contains(QStringLiteral("andamento")), qPrintable(refused));
    }

    // Closing the connection while it waits cancels the statement and closes it afterwards;
    // the next statement connects again.
    void closingWhileAStatementWaits()
    {
        // Closes the connection from inside the wait of the open below.
        QTimer::singleShot(100, [&] { m_conn->close(); });
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT pg_sleep(30)"));
        QElapsedTimer clock;
        clock.start();
        // The interrupted open throws within 5 s instead of waiting out the 30 s sleep.
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!m_conn->isOpen());
        q.setSql(QStringLiteral("SELECT 3 AS three"));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("three")).asInteger(), 3);
    }

    void lostIdleConnectionIsReopenedBeforeTheNextStatement()
    {
        int setups = 0;
        // The hook only counts; init's open ran before it was set, so the first count comes from
        // the open just below.
        m_conn->setAfterConnect([&](Connection &) { ++setups; });
        m_conn->open();
        Query pid(*m_conn);
        pid.setSql(QStringLiteral("SELECT pg_backend_pid() AS p"));
        pid.open();
        // The backend's process id identifies this session to the second connection.
        const int backend = pid.fieldByName(QStringLiteral("p")).asInteger();

        // A second admin connection ends m_conn's session from outside.
        Connection killer(QStringLiteral("tst_query_killer"));
        killer.setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
        killer.setParam(QStringLiteral("User_Name"), env("R200_ADMIN_USER"));
        killer.setParam(QStringLiteral("Password"), env("R200_ADMIN_PASSWORD"));
        killer.open();
        Query kill(killer);
        // Waits until the backend is gone, so its farewell is on the socket.
        kill.setSql(QStringLiteral("SELECT pg_terminate_backend(:P::int, 5000)"));
        // The second argument, 5000, is the timeout in milliseconds that pg_terminate_backend
        // waits for the backend to exit.
        kill.setParam(QStringLiteral("P"), backend);
        kill.open();

        // The closed session is noticed before the next statement is sent: it connects again,
        // with its session set-up, instead of failing once.
        Query q(*m_conn);
        q.setSql(QStringLiteral("SELECT 1 AS one"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        // The count of 2 is the explicit open above plus one reconnect before SELECT 1, with no
        // failed statement in between.
        QCOMPARE(setups, 2);
    }
};

// Builds a QCoreApplication without GUI; the tests' timers run on its event loop.
QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
