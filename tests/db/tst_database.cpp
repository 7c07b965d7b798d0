// The suite's database as the module relies on it: the application role, the session's
// company, the private list table, the permission and traceability-code functions, the
// stock-position view, and the demo data that other suites build on.

#include "testdb.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using r200::testdb::Account;
using r200::testdb::Connection;

namespace {

// The right role password of the running instance, read from the test environment on each call.
QString instanceRolePassword()
{
    return r200::testdb::env("R200_ROLE_PASSWORD");
}

// A null QVariant that still has type QString, so it binds as a typed SQL NULL.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// Same as nullText(), with type int.
QVariant nullInt()
{
    return QVariant(QMetaType::fromType<int>());
}

// What a session can see of the suite's data, one line per table and company of its rows:
// "table|company|rows". The carcass quarters count by their box's company (none when the
// box is out of sight), and the stock view by its warehouse's.
const char *const kFingerprint =
    "SELECT 'caixas', a.codigo_empresa, count(*) FROM veska_pcp.lote_entrada le"
    "  LEFT JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado) GROUP BY 2"
    " UNION ALL SELECT 'posicoes', a.codigo_empresa, count(*) FROM veska.v_posicao_etiqueta_r200 v"
    "  LEFT JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado) GROUP BY 2"
    " UNION ALL SELECT 'quartos', a.codigo_empresa, count(*) FROM veska_pcp.quarteio q"
    "  LEFT JOIN veska_pcp.lote_entrada le USING (id_lote_entrada)"
    "  LEFT JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado) GROUP BY 2"
    " UNION ALL SELECT 'empresas', codigo_empresa, count(*) FROM veska_fis.empresa GROUP BY 2"
    " UNION ALL SELECT 'almoxarifados', codigo_empresa, count(*) FROM veska_mat.almoxarifado GROUP BY 2"
    " UNION ALL SELECT 'ordens', codigo_empresa, count(*) FROM veska_ven.ordem_venda GROUP BY 2"
    " UNION ALL SELECT 'ordens de producao', codigo_empresa, count(*) FROM veska_pcp.tabela_pcp GROUP BY 2"
    " UNION ALL SELECT 'itens de producao', codigo_empresa, count(*) FROM veska_pcp.item_tabela_pcp GROUP BY 2"
    " UNION ALL SELECT 'parametros', codigo_empresa, count(*) FROM veska_ven.parametros GROUP BY 2"
    " UNION ALL SELECT 'formatos', codigo_empresa, count(*) FROM veska_pcp.formato_rastreabilidade GROUP BY 2";

// Output of one psql run, cut at the line "PROBE" written to both streams between the
// steps and the probe.
struct PsqlRun
{
    // psql -A -t output: one line per row, with fields joined by '|'.
    QStringList rowsBefore, rowsAfter;     // standard output: the statements' rows
    // With VERBOSITY verbose, error lines carry their SQLSTATE, e.g. "ERROR:  42501: ...".
    QStringList messagesBefore, messagesAfter; // standard error: errors and notices
    qint64 elapsedMs = 0;
    // Empty when psql ran and ended in time. R200_DB_VERIFY then sees no error.
    QString failure; // psql did not run or did not end in time
};

// Runs the script through psql as a login user, on the primary or the standby. Passwords
// reach psql through its environment, never its command line.
PsqlRun runPsql(Account account, const QString &port, const QString &steps, const QString &probe, int timeoutMs)
{
    PsqlRun run;
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // App uses R200_APP_PASSWORD. Any other account, App2 included, uses R200_APP2_PASSWORD.
    env.insert("PGPASSWORD", r200::testdb::env(account == Account::App ? "R200_APP_PASSWORD" : "R200_APP2_PASSWORD"));
    // Limits the connection attempt, so a dead server cannot hang the test past its timeout.
    env.insert("PGCONNECT_TIMEOUT", "10");
    psql.setProcessEnvironment(env);
    // Uses the PostgreSQL 15 binary at its fixed path when present, otherwise whichever psql is on
    // PATH.
    const QString program = QFile::exists("/usr/lib/postgresql/15/bin/psql") ? "/usr/lib/postgresql/15/bin/psql" : "psql";
    QElapsedTimer clock;
    clock.start();
    // -X skips the user's psqlrc, -q drops command tags, and -A with -t prints bare rows, in the
    // same '|' form that the expected rows are built in.
    psql.start(program, {"-X", "-q", "-A", "-t", "-h", r200::testdb::env("R200_PGHOST"), "-p", port, "-U",
                         r200::testdb::userName(account), "-d", r200::testdb::env("R200_PGDATABASE")});
    if (!psql.waitForStarted()) {
        run.failure = "psql did not start: " + psql.errorString();
        return run;
    }
    // \getenv copies the role password into the psql variable role_pw, so the script text never
    // holds it. The PROBE marker lines split the output of the set-up steps from that of the
    // probe.
    psql.write(("\\set VERBOSITY verbose\n\\getenv role_pw R200_ROLE_PASSWORD\n" + steps
                + "\n\\echo PROBE\n\\warn PROBE\n" + probe + ";\n").toUtf8());
    // Closing standard input gives psql end of file, so it exits after the probe instead of
    // waiting for more input.
    psql.closeWriteChannel();
    if (!psql.waitForFinished(timeoutMs)) {
        // On timeout the process is killed and reaped before returning, so no psql outlives the
        // test.
        psql.kill();
        psql.waitForFinished();
        run.failure = QStringLiteral("psql did not end within %1 ms").arg(timeoutMs);
        return run;
    }
    run.elapsedMs = clock.elapsed();
    // Sorts lines into before and after the first "PROBE" line. Empty lines are dropped, and any
    // later "PROBE" line is dropped too.
    const auto split = [](const QByteArray &bytes, QStringList &before, QStringList &after) {
        bool probed = false;
        for (const QString &line : QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts)) {
            if (line == "PROBE")
                probed = true;
            else
                (probed ? after : before) << line;
        }
    };
    split(psql.readAllStandardOutput(), run.rowsBefore, run.rowsAfter);
    split(psql.readAllStandardError(), run.messagesBefore, run.messagesAfter);
    return run;
}

} // namespace

// Database tests against the suite's PostgreSQL instance. They use the admin connection m_admin,
// sessions opened as the module opens them, and psql runs for the roads that do not go through Qt.
class TestDatabase : public QObject
{
    Q_OBJECT

private:
    // An application session as the module opens it: connected, role enabled.
    std::unique_ptr<Connection> appSession(Account account = Account::App)
    {
        // The role is enabled only when the connection succeeded. Callers still check error(),
        // which also holds a failed enabling.
        auto c = std::make_unique<Connection>(account);
        if (c->error().isEmpty())
            c->enableRole();
        return c;
    }

    // One owner connection for the whole run. init() and cleanup() wrap each test's fixtures on it
    // in a transaction.
    std::unique_ptr<Connection> m_admin;

private Q_SLOTS:
    // Checks the environment first, so a missing setting is reported before any connection is
    // tried.
    void initTestCase()
    {
        R200_DB_VERIFY(r200::testdb::missingEnvironment());
        m_admin = std::make_unique<Connection>(Account::Admin);
        R200_DB_VERIFY(m_admin->error());
    }

    // Fixtures of the admin connection live in a transaction that cleanup() rolls back.
    void init() { QVERIFY(m_admin->db().transaction()); }
    // Rolls back every fixture the admin connection inserted, so rows such as company 90 never
    // reach other tests.
    void cleanup() { QVERIFY(m_admin->db().rollback()); }

    void cleanupTestCase() { m_admin.reset(); }

    void nothingReadableBeforeRole_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("companies") << "SELECT count(*) FROM veska_fis.empresa";
        QTest::newRow("boxes") << "SELECT count(*) FROM veska_pcp.lote_entrada";
        QTest::newRow("stock-position view") << "SELECT count(*) FROM veska.v_posicao_etiqueta_r200";
        // Key 2 is one of the list table's keys used in listTablePrivatePerSession.
        QTest::newRow("list table") << "SELECT count(*) FROM veska.clausula_in WHERE chave = 2";
        QTest::newRow("current company") << "SELECT pkg_veska.get_empresa()";
        QTest::newRow("permission function") << "SELECT veska.permissao_empresa(1)";
    }

    // Before enableRole the statement must fail with "permission denied". Afterwards the same
    // statement on the same session must succeed.
    void nothingReadableBeforeRole()
    {
        QFETCH(QString, sql);
        Connection app(Account::App);
        R200_DB_VERIFY(app.error());

        const QString before = app.exec(sql);
        QVERIFY2(before.contains(QLatin1String("permission denied")), qPrintable("before the role: " + before));

        R200_DB_VERIFY(app.enableRole());
        R200_DB_VERIFY(app.exec(sql));
    }

    // Every road to the suite's data, each taken by the login user restricted to company 1
    // once holding the role password and once not (then it takes the role, as any member
    // may): the road reads exactly what company 1 may see, or it fails with the message that
    // names the cause, never with rows of another company or an empty result.
    void roadsToTheData_data()
    {
        // Each road is run twice: once enabling the role with the password, once only taking the
        // role with SET ROLE.
        QTest::addColumn<bool>("holdsPassword");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("expected"); // as the owner: the probe's rows for company 1
        QTest::addColumn<bool>("reads");       // whether a session holding the password reads
        QTest::addColumn<bool>("standby");
        QTest::addColumn<bool>("lockHeld");    // a login outside the role holds the former lock
        // Lower bound on psql's running time, 0 for no check.
        QTest::addColumn<int>("minimumMs");

        // kFingerprint gives "table|company|rows" per line, so rows of another company show up as
        // extra lines.
        const QString fingerprint = QString::fromLatin1(kFingerprint);
        // The owner sees everything. Keeping only company 1's lines gives what the restricted
        // login may see, with the columns named tabela, empresa and n.
        const QString ownFingerprint = "SELECT * FROM (" + fingerprint + ") f (tabela, empresa, n) WHERE empresa = 1";
        // Defaults: the road reads with the password, runs on the primary, and holds no lock.
        struct Road
        {
            const char *name;
            QString steps, probe, expected;
            bool reads = true, standby = false, lockHeld = false;
            int minimumMs = 0;
        };
        // The spy function has a tiny COST so the planner may evaluate it before the view's
        // filter, and its NOTICE would then reveal hidden warehouse codes. DISCARD ALL drops the
        // enabled state, so that road fails even after the password was given.
        const QList<Road> roads{
            {"base tables", {}, fingerprint, ownFingerprint},
            {"the view with a leaky function",
             "CREATE FUNCTION pg_temp.espia(integer) RETURNS boolean LANGUAGE plpgsql COST 0.0000001 "
             "AS $$ BEGIN RAISE NOTICE 'espia %', $1; RETURN true; END $$;",
             "SELECT codigo_almoxarifado, count(*) FROM veska.v_posicao_etiqueta_r200 "
             "WHERE pg_temp.espia(codigo_almoxarifado) GROUP BY 1",
             "SELECT v.codigo_almoxarifado, count(*) FROM veska.v_posicao_etiqueta_r200 v "
             "JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado) WHERE a.codigo_empresa = 1 GROUP BY 1"},
            {"SET ROLE", "RESET ROLE; SET ROLE veska_user;", fingerprint, ownFingerprint},
            {"setting the mark",
             "SELECT set_config('backtrace_functions', 'veska_sessao_habilitada', false);"
             "SET backtrace_functions = 'veska_sessao_habilitada';"
             "ALTER ROLE CURRENT_USER SET backtrace_functions = 'veska_sessao_habilitada';"
             "ALTER ROLE SESSION_USER SET backtrace_functions = 'veska_sessao_habilitada';"
             "CREATE FUNCTION pg_temp.marca() RETURNS integer LANGUAGE sql "
             "SET backtrace_functions = 'veska_sessao_habilitada' AS 'SELECT 1';",
             fingerprint, ownFingerprint},
            {"a reset session that takes the role again", "DISCARD ALL; SET ROLE veska_user;", fingerprint, ownFingerprint,
             false},
            {"COPY", {}, "COPY veska_pcp.lote_entrada (codigo_almoxarifado) TO STDOUT",
             "SELECT le.codigo_almoxarifado FROM veska_pcp.lote_entrada le "
             "JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado) WHERE a.codigo_empresa = 1"},
            {"the standby", {}, fingerprint, ownFingerprint, true, true},
            {"the advisory lock", {}, fingerprint, ownFingerprint, true, false, true},
            {"statement_timeout around a guess",
             "SET statement_timeout = '60ms'; SELECT veska.habilita_role('X'); SELECT veska.habilita_role('Y');"
             "RESET statement_timeout;",
             fingerprint, ownFingerprint, true, false, false, 2000},
        };
        // Nine roads times two cases gives eighteen rows, named "<road>, holding the password" or
        // "<road>, without the password".
        for (const bool holds : {true, false}) {
            for (const Road &road : roads) {
                QTest::addRow("%s, %s", road.name, holds ? "holding the password" : "without the password")
                    << holds << road.steps << road.probe << road.expected << road.reads << road.standby
                    << road.lockHeld << road.minimumMs;
            }
        }
    }

    void roadsToTheData()
    {
        QFETCH(bool, holdsPassword);
        QFETCH(QString, steps);
        QFETCH(QString, probe);
        QFETCH(QString, expected);
        QFETCH(bool, reads);
        QFETCH(bool, standby);
        QFETCH(bool, lockHeld);
        QFETCH(int, minimumMs);
        // With an empty port the row is skipped. The skip message names the standby, though an
        // empty R200_PGPORT also skips the row.
        const QString port = r200::testdb::env(standby ? "R200_STANDBY_PGPORT" : "R200_PGPORT");
        if (port.isEmpty())
            QSKIP("no standby (start the instance with scripts/pg.sh start DIR small --standby)");

        // The check took a server-wide lock once: a login that is no member of the role
        // (the owner) holds that lock and any other, which must hold nobody up.
        std::unique_ptr<Connection> locker;
        // The admin login takes the advisory lock keyed by hashtext('veska.habilita_role'). It
        // keeps the lock until locker is destroyed at the end of this function, so for the whole
        // psql run.
        if (lockHeld) {
            locker = std::make_unique<Connection>(Account::Admin);
            R200_DB_VERIFY(locker->error());
            R200_DB_VERIFY(locker->exec("SELECT pg_advisory_lock(hashtext('veska.habilita_role'))"));
        }

        QStringList want;
        QString error;
        // The expected rows are rebuilt in psql's "a|b|c" form and sorted, so row order does not
        // matter.
        for (const QVariantList &row : m_admin->rows(expected, {}, &error)) {
            QStringList fields;
            for (const QVariant &v : row)
                fields << v.toString();
            want << fields.join('|');
        }
        R200_DB_VERIFY(error);
        // An empty expectation would let a road that returns nothing pass, so it is ruled out.
        QVERIFY(!want.isEmpty());
        want.sort();

        // psql puts role_pw into the statement as a quoted literal. "\g /dev/null" discards
        // habilita_role's result row.
        const QString enable = holdsPassword ? "SET ROLE veska_user; SELECT veska.habilita_role(:'role_pw') \\g /dev/null\n"
                                             : "SET ROLE veska_user;\n";
        // Always runs as App2, the login restricted to company 1, with 30 seconds for the whole
        // script.
        const PsqlRun run = runPsql(Account::App2, port, enable + steps, probe, 30000);
        R200_DB_VERIFY(run.failure);
        // Only messages after PROBE count, so errors from the set-up steps, such as wrong guesses,
        // are kept apart.
        const QString messages = run.messagesAfter.join('\n');

        // A function of the reader's own sees no row the reader may not read.
        static const QRegularExpression spied("NOTICE:\\s+\\w+: espia (\\S+)");
        // Every warehouse code the spy was handed must begin one of the expected rows, so the
        // function saw nothing company 1 may not see.
        for (const QString &line : run.messagesAfter) {
            const QRegularExpressionMatch m = spied.match(line);
            if (m.hasMatch())
                QVERIFY2(std::any_of(want.cbegin(), want.cend(),
                                     [&](const QString &w) { return w.startsWith(m.captured(1) + '|'); }),
                         qPrintable("leaked: " + line));
        }

        // A reading road must give exactly the expected rows with no error. Every other case must
        // give no rows, the 42501 "Sessão não habilitada" error, and no spy notice at all.
        if (holdsPassword && reads) {
            QStringList got = run.rowsAfter;
            got.sort();
            QVERIFY2(!messages.contains("ERROR"), qPrintable(messages));
            QCOMPARE(got, want);
        } else {
            QVERIFY2(run.rowsAfter.isEmpty(), qPrintable(run.rowsAfter.join('\n')));
            QVERIFY2(messages.contains(QString::fromUtf8("ERROR:  42501: Sessão não habilitada")), qPrintable(messages));
            QVERIFY2(!messages.contains("espia"), qPrintable(messages));
        }

        // statement_timeout is 60 ms, yet two wrong guesses must still take at least 2 s. Both
        // guesses report 28P01, and none was cancelled with 57014.
        if (minimumMs > 0) {
            // Each wrong guess took its full second, statement_timeout notwithstanding.
            QVERIFY2(run.elapsedMs >= minimumMs, qPrintable(QString::number(run.elapsedMs)));
            const QString before = run.messagesBefore.join('\n');
            QCOMPARE(before.count(QString::fromUtf8("28P01: Senha da role VESKA_USER inválida")), 2);
            QVERIFY2(!before.contains("57014"), qPrintable(before));
        }
        // If the lock another login holds were waited on, the run would approach psql's connect
        // and statement limits. Under 5 s shows it was not.
        if (lockHeld)
            QVERIFY2(run.elapsedMs < 5000, qPrintable(QString::number(run.elapsedMs)));
    }

    // A wrong guess holds its own session for a second, and nobody else: while sessions of
    // both login users guess wrong, a right enabling of either goes through at once.
    void wrongGuessesHoldNoOtherSessionUp()
    {
        // Two App guessers and one App2 guesser, so both logins have sleeping sessions while the
        // check runs.
        const QList<Account> guessing{Account::App, Account::App, Account::App2};
        std::vector<std::thread> guessers;
        // Joins every thread on leaving the function, even when a QVERIFY returns early.
        auto join = qScopeGuard([&] {
            for (std::thread &t : guessers)
                t.join();
        });
        for (const Account account : guessing) {
            // Each thread opens its own connection, takes the role, and guesses wrong four times.
            // The results are not checked.
            guessers.emplace_back([account] {
                Connection c(account);
                c.exec("SET ROLE veska_user");
                for (int i = 0; i < 4; ++i)
                    c.exec("SELECT veska.habilita_role('X')");
            });
        }
        // A login user sees its own sessions' waits (not once it has taken the role).
        const QString sleeping = "SELECT count(*) FROM pg_stat_activity WHERE usename = session_user "
                                 "AND wait_event = 'PgSleep'";
        for (const Account account : {Account::App, Account::App2}) {
            Connection watcher(account);
            Connection enabling(account);
            R200_DB_VERIFY(watcher.error());
            R200_DB_VERIFY(enabling.error());
            // Expected sleepers: 2 for App, 1 for App2.
            const int guessers = int(guessing.count(account));
            // Waits up to 5 s for every guesser of this login to be asleep before timing the
            // enabling.
            QDeadlineTimer deadline(5000);
            while (watcher.value(sleeping).toInt() < guessers && !deadline.hasExpired())
                QTest::qWait(50);
            QCOMPARE(watcher.value(sleeping).toInt(), guessers);
            QElapsedTimer clock;
            clock.start();
            // A right enabling on a fresh session of the same login must finish in under a second
            // while the guessers sleep.
            R200_DB_VERIFY(enabling.enableRole());
            const qint64 ms = clock.elapsed();
            QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
            // The same count afterwards shows the enabling overlapped the guesses instead of
            // running after them.
            QCOMPARE(watcher.value(sleeping).toInt(), guessers); // they were guessing all along
        }
    }

    // Stock age counts from today's date on the server, whatever zone the session is in:
    // two sessions 26 hours apart read the same server date (and different CURRENT_DATEs).
    void serverDateWhateverTheSessionZone()
    {
        auto east = appSession();
        auto west = appSession();
        R200_DB_VERIFY(east->error());
        // Both sessions run the module's date set-up first. west's result is checked by its own
        // R200_DB_VERIFY.
        R200_DB_VERIFY(east->exec("SELECT veska.set_nls_parameters()"));
        R200_DB_VERIFY(west->exec("SELECT veska.set_nls_parameters()"));
        // Etc/GMT-14 is UTC+14 and Etc/GMT+12 is UTC-12, since the Etc names invert the sign. At
        // 26 hours apart, the two CURRENT_DATE values always differ.
        R200_DB_VERIFY(east->exec("SET TimeZone = 'Etc/GMT-14'"));
        R200_DB_VERIFY(west->exec("SET TimeZone = 'Etc/GMT+12'"));
        // data_servidor must not depend on the session's zone, so both sessions read the same
        // text.
        const QString today = "SELECT veska.data_servidor()::text";
        QCOMPARE(east->value(today).toString(), west->value(today).toString());
        QVERIFY(east->value("SELECT CURRENT_DATE::text").toString() != west->value("SELECT CURRENT_DATE::text").toString());
    }

    // A login user restricted to some companies sees no box of any other company in the
    // stock view, whether it asks for all companies, another company's warehouse or another
    // session company.
    void stockViewShowsOnlyTheUsersCompanies_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QList<int>>("companies");
        QTest::newRow("user with every company") << int(Account::App) << QList<int>{1, 2, 3};
        QTest::newRow("user restricted to company 1") << int(Account::App2) << QList<int>{1};
    }

    void stockViewShowsOnlyTheUsersCompanies()
    {
        QFETCH(int, account);
        QFETCH(QList<int>, companies);
        // The role is enabled for the row's login.
        auto app = appSession(static_cast<Account>(account));
        R200_DB_VERIFY(app->error());
        QList<int> seen;
        // The inner join with the warehouses leaves out boxes that are in no warehouse. Those are
        // checked in boxesInNoWarehouseShowToEveryCompanyOnly.
        for (const QVariantList &row : app->rows("SELECT DISTINCT A.CODIGO_EMPRESA FROM VESKA.V_POSICAO_ETIQUETA_R200 V "
                                                 "JOIN VESKA_MAT.ALMOXARIFADO A ON V.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO "
                                                 "ORDER BY 1"))
            seen << row[0].toInt();
        QCOMPARE(seen, companies);
        // The owner confirms that company 2 has boxes, so an empty result below comes from
        // filtering, not from missing data.
        const int all = m_admin->value("SELECT count(*) FROM veska.v_posicao_etiqueta_r200 V JOIN veska_mat.almoxarifado A "
                                       "ON V.codigo_almoxarifado = A.codigo_almoxarifado WHERE A.codigo_empresa = 2").toInt();
        QVERIFY(all > 0);
        // The session company can be set to a company the login may not see.
        R200_DB_VERIFY(app->exec("SELECT pkg_veska.set_empresa(2)"));
        // Asks for warehouse 201 by code, and for every warehouse of the session company. A login
        // without company 2 must still count 0.
        const int shown = app->value("SELECT count(*) FROM VESKA.V_POSICAO_ETIQUETA_R200 V WHERE V.CODIGO_ALMOXARIFADO = 201 "
                                     "OR V.CODIGO_ALMOXARIFADO IN (SELECT CODIGO_ALMOXARIFADO FROM VESKA_MAT.ALMOXARIFADO "
                                     "WHERE CODIGO_EMPRESA = PKG_VESKA.GET_EMPRESA())").toInt();
        QCOMPARE(shown > 0, companies.contains(2));
    }

    // A box labelled and never put in a warehouse belongs to no company: the owner and a login
    // that holds every company see it, in the box table (where the label filter finds it)
    // and in the stock view, and a login restricted to some companies does not.
    void boxesInNoWarehouseShowToEveryCompanyOnly_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("sees");
        QTest::newRow("the owner") << int(Account::Admin) << true;
        QTest::newRow("user with every company") << int(Account::App) << true;
        QTest::newRow("user restricted to company 1") << int(Account::App2) << false;
    }

    void boxesInNoWarehouseShowToEveryCompanyOnly()
    {
        QFETCH(int, account);
        QFETCH(bool, sees);
        // Boxes with a null warehouse, counted in the table and in the view, by the owner.
        const QString inTable = "SELECT count(*) FROM veska_pcp.lote_entrada WHERE codigo_almoxarifado IS NULL";
        const QString inView = "SELECT count(*) FROM veska.v_posicao_etiqueta_r200 WHERE codigo_almoxarifado IS NULL";
        const QString label = "SELECT min(numero_caixa) FROM veska_pcp.lote_entrada WHERE codigo_almoxarifado IS NULL";
        const int boxes = m_admin->value(inTable).toInt();
        const int positions = m_admin->value(inView).toInt();
        // The view may have more than one row per box, e.g. entry and exit, hence positions >=
        // boxes.
        QVERIFY2(boxes > 0 && positions >= boxes, "the test data has no box in no warehouse");
        const QString number = m_admin->value(label).toString();

        std::unique_ptr<Connection> app;
        // The owner row uses m_admin as it is, inside the test's transaction. Other rows open a
        // session of their login.
        if (static_cast<Account>(account) != Account::Admin) {
            app = appSession(static_cast<Account>(account));
            R200_DB_VERIFY(app->error());
        }
        Connection &session = app ? *app : *m_admin;
        QCOMPARE(session.value(inTable).toInt(), sees ? boxes : 0);
        QCOMPARE(session.value(inView).toInt(), sees ? positions : 0);
        // The lowest label of such a box, looked up by label, must be found exactly once by logins
        // that see it.
        QCOMPARE(session.value("SELECT count(*) FROM veska_pcp.lote_entrada WHERE numero_caixa = ?", {number}).toInt(),
                 sees ? 1 : 0);
    }

    // Every column that the module's statements name, readable once the role is enabled.
    void columnsReadableThroughRole_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("columns");
        QTest::newRow("companies") << "veska_fis.empresa" << "codigo_empresa, razao_social, logotipo";
        QTest::newRow("countries") << "veska_fis.pais" << "id_pais, codigo_pais, descricao";
        QTest::newRow("warehouses") << "veska_mat.almoxarifado" << "codigo_almoxarifado, nome, codigo_empresa";
        QTest::newRow("chambers") << "veska_mat.camara"
                                  << "id_camara, codigo_camara, numero_camara, descricao, ativo, nao_disponivel_venda";
        QTest::newRow("lines") << "veska_ven.linha" << "sequencial_linha, codigo_linha, descricao";
        QTest::newRow("products") << "veska_ven.produto"
                                  << "sequencial_produto, codigo_produto, descricao, sequencial_linha, id_tipo_conservacao";
        QTest::newRow("mixes") << "veska_ven.produto_mix" << "id_produto_mix, descricao";
        QTest::newRow("mix items") << "veska_ven.produto_mix_item" << "id_produto_mix, sequencial_produto";
        QTest::newRow("preservation types") << "veska_ven.tipo_conservacao" << "id_tipo_conservacao, descricao";
        QTest::newRow("sales orders") << "veska_ven.ordem_venda"
                                      << "id_ordem_venda, descricao, numero_referencia_cliente, codigo_empresa, "
                                         "pais_destino, id_destino_abate, data_criacao";
        QTest::newRow("parameters") << "veska_ven.parametros" << "codigo_empresa, almoxarifado_padrao";
        QTest::newRow("pallets") << "veska_pcp.pallet" << "id_pallet, data_abertura";
        QTest::newRow("boxes") << "veska_pcp.lote_entrada"
                               << "id_lote_entrada, numero_caixa, sequencial_produto, peso, data_producao, expedido, "
                                  "cancelado, data_movimentacao_saida, id_camara, codigo_almoxarifado, id_pallet";
        QTest::newRow("production orders") << "veska_pcp.tabela_pcp"
                                           << "id_tabela_pcp, descricao, data_programacao, id_linha_producao, codigo_empresa";
        QTest::newRow("production order items") << "veska_pcp.item_tabela_pcp"
                                                << "id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
                                                   "rastreabilidade, codigo_empresa, sif";
        QTest::newRow("production lines") << "veska_pcp.linha_producao" << "id_linha_producao, descricao";
        QTest::newRow("carcass quarters") << "veska_pcp.quarteio" << "id_lote_entrada, id_registro_abate, banda";
        QTest::newRow("slaughter records") << "veska_pec.registro_abate"
                                           << "id_registro_abate, id_lote_abate, procedencia_final, procedencia_final_b";
        QTest::newRow("slaughter lots") << "veska_pec.lote_abate" << "id_lote_abate, id_destino_abate";
        QTest::newRow("slaughter destinations") << "veska_pec.destino_abate" << "id_destino_abate, sigla";
        QTest::newRow("stock-position view")
            << "veska.v_posicao_etiqueta_r200"
            << "id_camara, sequencial_linha, sequencial_produto, codigo_produto, descricao_produto, peso, quantidade, "
               "data_abate, data_producao, data_movimento, data_validade, data_etiqueta, data_movimentacao_saida, "
               "codigo_sif, numero_caixa, sequencia_abate, id_ordem_venda, codigo_almoxarifado, id_item_tabela_pcp, "
               "id_tabela_pcp, id_pallet, id_tipo_conservacao, cancelado, expedido, bloqueado, tipo, tipo_classificacao";
        QTest::newRow("list table") << "veska.clausula_in" << "chave, numero, data, caracter";
    }

    // App2 is the restricted login. LIMIT 1 checks that the columns can be read, even when no row
    // is visible.
    void columnsReadableThroughRole()
    {
        QFETCH(QString, object);
        QFETCH(QString, columns);
        auto app = appSession(Account::App2);
        R200_DB_VERIFY(app->error());
        R200_DB_VERIFY(app->exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(columns, object)));
    }

    // The role reads and writes nothing, and the role password and the
    // users' companies stay out of reach.
    void refusedThroughRole_data()
    {
        // Each statement must fail with "permission denied" after the role is enabled.
        QTest::addColumn<QString>("sql");
        QTest::newRow("changing a box") << "UPDATE veska_pcp.lote_entrada SET peso = 0";
        QTest::newRow("adding a country") << "INSERT INTO veska_fis.pais VALUES (99, 99, 'X')";
        QTest::newRow("removing companies") << "DELETE FROM veska_fis.empresa";
        QTest::newRow("reading the role password hash") << "SELECT hash FROM veska.senha_role";
        QTest::newRow("reading users' companies") << "SELECT * FROM veska.usuario_empresa";
        // Changing the role password is refused even to a session that has enabled the role.
        QTest::newRow("changing the role password") << "SELECT veska.define_senha_role('NOVA')";
    }

    void refusedThroughRole()
    {
        QFETCH(QString, sql);
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        const QString error = app->exec(sql);
        QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(sql + ": " + error));
    }

    void rolePassword_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<bool>("enabled");
        // Taken at data time from the instance's environment.
        const QString right = instanceRolePassword();
        QTest::newRow("right password") << int(Account::App) << QVariant(right) << true;
        QTest::newRow("right password, restricted user") << int(Account::App2) << QVariant(right) << true;
        QTest::newRow("wrong password") << int(Account::App) << QVariant(right + "X") << false;
        // The lower-case row expects a refusal, so the comparison is case-sensitive.
        QTest::newRow("right password in lower case") << int(Account::App) << QVariant(right.toLower()) << false;
        QTest::newRow("empty password") << int(Account::App) << QVariant(QString()) << false;
        // An empty string and a typed SQL NULL are refused alike.
        QTest::newRow("null password") << int(Account::App) << nullText() << false;
    }

    void rolePassword()
    {
        QFETCH(int, account);
        QFETCH(QVariant, password);
        QFETCH(bool, enabled);
        Connection app(static_cast<Account>(account));
        R200_DB_VERIFY(app.error());

        // Only the role may enable itself: the login user cannot even ask before it takes it.
        const QString outside = app.exec("SELECT veska.habilita_role(?)", {password});
        QVERIFY2(outside.contains("permission denied"), qPrintable(outside));
        R200_DB_VERIFY(app.exec("SET ROLE veska_user"));

        // The same call after SET ROLE either enables the role, or fails with the invalid password
        // message, which must not quote the right password.
        const QString error = app.exec("SELECT veska.habilita_role(?)", {password});
        if (enabled) {
            R200_DB_VERIFY(error);
        } else {
            QVERIFY2(error.contains(QString::fromUtf8("Senha da role VESKA_USER inválida")), qPrintable(error));
            QVERIFY(!error.contains(instanceRolePassword()));
        }

        // The role stays taken whatever the password did: current_user is veska_user and
        // session_user is the login.
        const QList<QVariantList> users = app.rows("SELECT current_user::text, session_user::text");
        QCOMPARE(users.size(), 1);
        QCOMPARE(users[0][0].toString(), QString("veska_user"));
        QCOMPARE(users[0][1].toString(), r200::testdb::userName(static_cast<Account>(account)));
        QString readError;
        // Reading companies works only when the password enabled the session.
        app.value("SELECT count(*) FROM veska_fis.empresa", {}, &readError);
        QCOMPARE(readError.isEmpty(), enabled);
    }

    // Qt's driver sends bound values inside the statement text; a failing role check must
    // not leave the typed password in the server's log.
    void rolePasswordNeverLogged()
    {
        const QString logPath = r200::testdb::env("R200_PGHOST") + "/server.log";
        QFile log(logPath);
        if (!log.exists())
            QSKIP(qPrintable("no server log at " + logPath + " (instance not started by scripts/pg.sh)"));

        // A random probe keeps text left in the log by earlier runs from matching.
        const QString probe = QStringLiteral("LOGPROBE%1").arg(QRandomGenerator::global()->generate());
        {
            Connection app(Account::App);
            R200_DB_VERIFY(app.error());
            R200_DB_VERIFY(app.exec("SET ROLE veska_user"));
            QSqlQuery q(app.db());
            // A named placeholder bound through Qt's driver, the way the module binds the
            // password.
            QVERIFY(q.prepare("SELECT veska.habilita_role(:senha)"));
            q.bindValue(":senha", probe);
            QVERIFY(!q.exec());
            q.bindValue(":senha", instanceRolePassword());
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Reads the whole log, so a password written by any earlier run would fail the check too.
        const QByteArray text = log.readAll();
        // The failed check must appear in the log. That shows the log is being written, so the two
        // absence checks mean something.
        QVERIFY2(text.contains("Senha da role VESKA_USER"), "the failed check should be logged");
        QVERIFY2(!text.contains(probe.toUtf8()), "a typed role password reached the server log");
        QVERIFY2(!text.contains(instanceRolePassword().toUtf8()), "the role password reached the server log");
    }

    // The module's session set-up, statement by statement, with named parameters.
    void sessionSetUp()
    {
        Connection app(Account::App);
        R200_DB_VERIFY(app.error());
        // Runs the module's statements in its order: take the role, enable it, date set-up, then
        // the company.
        QSqlQuery q(app.db());
        QVERIFY2(q.exec("SET ROLE veska_user"), qPrintable(q.lastError().text()));
        QVERIFY(q.prepare("SELECT veska.habilita_role(:senha)"));
        q.bindValue(":senha", instanceRolePassword());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY2(q.exec("SELECT veska.set_nls_parameters()"), qPrintable(q.lastError().text()));
        QVERIFY(q.prepare("SELECT pkg_veska.set_empresa(:empresa)"));
        // The company is bound as a floating value. It must still read back as the integer 2 and
        // as the text "2".
        q.bindValue(":empresa", 2.0);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

        QCOMPARE(app.value("SELECT pkg_veska.get_empresa() EMPRESA").toInt(), 2);
        QCOMPARE(app.value("SELECT pkg_veska.get_empresa()::text").toString(), QString("2"));
        // After set_nls_parameters, dates are read day first: "03/04/2024" is the third day of the
        // fourth month.
        QCOMPARE(app.value("SHOW datestyle").toString(), QString("ISO, DMY"));
        QCOMPARE(app.value("SELECT '03/04/2024'::date::text").toString(), QString("2024-04-03"));
    }

    void companyPerSession()
    {
        auto a = appSession();
        auto b = appSession();
        R200_DB_VERIFY(a->error());
        R200_DB_VERIFY(b->error());

        QString error;
        // A session that has never set a company gets a valid, null value back, and no error.
        const QVariant never = a->value("SELECT pkg_veska.get_empresa()", {}, &error);
        R200_DB_VERIFY(error);
        QVERIFY2(never.isValid() && never.isNull(), "a session that never set a company reads null");

        // Two sessions of the same login keep different companies.
        R200_DB_VERIFY(a->exec("SELECT pkg_veska.set_empresa(?)", {1}));
        R200_DB_VERIFY(b->exec("SELECT pkg_veska.set_empresa(?)", {2}));
        QCOMPARE(a->value("SELECT pkg_veska.get_empresa()").toInt(), 1);
        QCOMPARE(b->value("SELECT pkg_veska.get_empresa()").toInt(), 2);
        QCOMPARE(a->value("SELECT count(*) FROM veska_fis.empresa WHERE codigo_empresa = pkg_veska.get_empresa()").toInt(), 1);

        // Resetting the veska.empresa setting clears the company of a only. b keeps 2.
        R200_DB_VERIFY(a->exec("RESET veska.empresa"));
        QVERIFY2(a->value("SELECT pkg_veska.get_empresa()").isNull(), "after a reset the company reads null");
        QCOMPARE(b->value("SELECT pkg_veska.get_empresa()").toInt(), 2);

        // A typed null int also clears the company.
        R200_DB_VERIFY(b->exec("SELECT pkg_veska.set_empresa(?)", {nullInt()}));
        QVERIFY(b->value("SELECT pkg_veska.get_empresa()").isNull());
    }

    void listTablePrivatePerSession()
    {
        auto a = appSession();
        auto b = appSession();
        R200_DB_VERIFY(a->error());
        R200_DB_VERIFY(b->error());
        // clear empties one key, insert adds one item under a key, and read gives key 2's numbers
        // sorted and joined with ','.
        const QString clear = "SELECT veska.limpa_clausula_in(?)";
        const QString insert = "SELECT veska.insere_clausula_in(?::integer, ?::numeric)";
        const QString read = "SELECT string_agg(numero::text, ',' ORDER BY numero) FROM veska.clausula_in WHERE chave = 2";

        R200_DB_VERIFY(a->exec(clear, {2}));
        R200_DB_VERIFY(a->exec(insert, {2, 4321.0}));
        R200_DB_VERIFY(a->exec(insert, {2, 1234.0}));
        // An item under key 4 does not show in key 2's read.
        R200_DB_VERIFY(a->exec(insert, {4, 5.0}));
        R200_DB_VERIFY(b->exec(clear, {2}));
        R200_DB_VERIFY(b->exec(insert, {2, 999.0}));

        // a's two items come back sorted, and b's single item is unaffected by a.
        QCOMPARE(a->value(read).toString(), QString("1234,4321"));
        QCOMPARE(b->value(read).toString(), QString("999"));

        R200_DB_VERIFY(b->exec(clear, {2}));
        // string_agg over no rows gives null, and clearing b leaves a's list alone.
        QVERIFY(b->value(read).isNull());
        QCOMPARE(a->value(read).toString(), QString("1234,4321"));

        // As the report's statements read a list: a sub-select by key.
        const QString inMix = "SELECT count(*) FROM veska_ven.produto WHERE sequencial_produto IN "
                              "(SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 4)";
        // a's key 4 holds 5, which matches one product. b has no key 4 items.
        QCOMPARE(a->value(inMix).toInt(), 1);
        QCOMPARE(b->value(inMix).toInt(), 0);

        // A list that a rolled-back transaction filled is gone with it, as a table's rows.
        R200_DB_VERIFY(b->exec("BEGIN"));
        R200_DB_VERIFY(b->exec(insert, {2, 7.0}));
        R200_DB_VERIFY(b->exec("ROLLBACK"));
        QVERIFY(b->value(read).isNull());
    }

    // The list holds its items without writing: it fills and reads in a read-only transaction,
    // as on a standby, and keeps every item as given, whatever its text, over many chunks.
    void listTableWritesNothing_data()
    {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariantList>("values");
        // Values are passed as text and cast by the insert statement. The column expression turns
        // them back into text for comparison.
        QTest::newRow("numbers") << "SELECT veska.insere_clausula_in(?::integer, ?::numeric)" << "numero::text"
                                 << QVariantList{"12.5", "-3", "0.001", "1000"};
        QTest::newRow("dates") << "SELECT veska.insere_clausula_in(?::integer, ?::timestamp)" << "to_char(data, 'YYYY-MM-DD HH24:MI:SS')"
                               << QVariantList{"2026-01-31 08:30:00", "1999-12-31 00:00:00"};
        // Commas, braces, quotes, a backslash, blanks, the word NULL, an empty string and
        // non-ASCII text must each come back unchanged.
        QTest::newRow("texts an array literal would quote")
            << "SELECT veska.insere_clausula_in(?::integer, ?::text)" << "caracter"
            << QVariantList{"a,b", "{x}", "\"quoted\"", "back\\slash", " blanks ", "NULL", "", "Câmara"};
    }

    void listTableWritesNothing()
    {
        QFETCH(QString, insert);
        QFETCH(QString, column);
        QFETCH(QVariantList, values);
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        // With read-only transactions as the default, any write the list functions made would fail
        // here.
        R200_DB_VERIFY(app->exec("SET default_transaction_read_only = on"));
        // Key -7 keeps the test's items apart from other lists.
        R200_DB_VERIFY(app->exec("SELECT veska.limpa_clausula_in(?)", {-7}));
        QStringList expected;
        // 300 rounds give 1200, 600 or 2400 items, depending on the row.
        for (int round = 0; round < 300; ++round) { // far past one chunk of the setting
            for (const QVariant &v : values) {
                R200_DB_VERIFY(app->exec(insert, {-7, v}));
                expected << v.toString();
            }
        }
        // A typed null item is added once and must stay null.
        R200_DB_VERIFY(app->exec(insert, {-7, QVariant(QMetaType::fromType<QString>())}));
        expected.sort();
        QString error;
        const QList<QVariantList> rows =
            app->rows(QStringLiteral("SELECT %1 FROM veska.clausula_in WHERE chave = -7 ORDER BY 1 NULLS LAST").arg(column), {}, &error);
        R200_DB_VERIFY(error);
        QStringList got;
        for (const QVariantList &r : rows)
            got << r.first().toString();
        QCOMPARE(got.size(), expected.size() + 1);
        QVERIFY2(rows.last().first().isNull(), "a null item stays null");
        got.removeLast();
        // Sorted again in Qt, because the server's text order may differ from QStringList::sort.
        got.sort();
        QCOMPARE(got, expected);
        R200_DB_VERIFY(app->exec("SELECT veska.limpa_clausula_in(?)", {-7}));
        // After clearing -7, the session sees no list items under any key.
        QCOMPARE(app->value("SELECT count(*) FROM veska.clausula_in").toInt(), 0);
    }

    void permissaoEmpresa_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QList<int>>("visible");
        QTest::newRow("user with every company") << int(Account::App) << QList<int>{1, 2, 3};
        QTest::newRow("user restricted to company 1") << int(Account::App2) << QList<int>{1};
    }

    void permissaoEmpresa()
    {
        QFETCH(int, account);
        QFETCH(QList<int>, visible);
        auto app = appSession(static_cast<Account>(account));
        R200_DB_VERIFY(app->error());

        // Company 99 does not exist and must give 0, not an error.
        for (int company : {1, 2, 3, 99}) {
            QString error;
            const QVariant p = app->value("SELECT veska.permissao_empresa(?)", {company}, &error);
            R200_DB_VERIFY(error);
            QCOMPARE(p.toInt(), visible.contains(company) ? 1 : 0);
        }
        // The company pick list of the report's filter panel.
        QList<int> listed;
        // The pick list must show exactly the companies the function allows.
        for (const QVariantList &row : app->rows("SELECT CODIGO_EMPRESA FROM VESKA_FIS.EMPRESA WHERE "
                                                 "VESKA.PERMISSAO_EMPRESA(EMPRESA.CODIGO_EMPRESA) = 1 ORDER BY CODIGO_EMPRESA"))
            listed << row[0].toInt();
        QCOMPARE(listed, visible);
    }

    void reformataCodRastreabilidade_data()
    {
        // The output shape depends on the company's format row. A code without an exact match of
        // digits and length is printed as stored.
        QTest::addColumn<int>("company");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("company 1 prints its mask") << 1 << QVariant("20240115001") << QVariant("2024.01.15-001");
        QTest::newRow("company 3 prints its own mask") << 3 << QVariant("20240115001") << QVariant("20240115/001");
        QTest::newRow("company without a format prints as stored") << 2 << QVariant("20240115001") << QVariant("20240115001");
        QTest::newRow("unknown company prints as stored") << 99 << QVariant("20240115001") << QVariant("20240115001");
        QTest::newRow("code with letters prints as stored") << 1 << QVariant("2024011500A") << QVariant("2024011500A");
        QTest::newRow("code shorter than the mask prints as stored") << 1 << QVariant("2024011500") << QVariant("2024011500");
        QTest::newRow("code longer than the mask prints as stored") << 1 << QVariant("202401150012") << QVariant("202401150012");
        QTest::newRow("leading zeros are kept") << 1 << QVariant("00240115001") << QVariant("0024.01.15-001");
        QTest::newRow("null code gives null") << 1 << nullText() << nullText();
    }

    void reformataCodRastreabilidade()
    {
        QFETCH(int, company);
        QFETCH(QVariant, code);
        QFETCH(QVariant, expected);
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        QString error;
        const QVariant printed = app->value("SELECT pkg_parametros.reformata_cod_rastreabilidade(?, ?)", {company, code}, &error);
        R200_DB_VERIFY(error);
        // Null-ness is compared apart, because a null and an empty string both convert to "".
        QCOMPARE(printed.isNull(), expected.isNull());
        QCOMPARE(printed.toString(), expected.toString());
    }

    // The form the planner inlines gives what the former per-call look-up gave, for every code
    // of the plant under every company, and no function call is left in the plan.
    void reformataCodRastreabilidadeInlined()
    {
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        // antigo restates the former lookup in SQL. novo is the three-argument form given figura
        // and digitos, and por_empresa is the two-argument form. The codes are the stored ones
        // plus edge cases, crossed with every company and 99.
        const QString compared = QStringLiteral(
            "SELECT count(*), count(*) FILTER (WHERE novo IS DISTINCT FROM antigo),\n"
            "       count(*) FILTER (WHERE por_empresa IS DISTINCT FROM antigo), count(*) FILTER (WHERE novo <> codigo)\n"
            "  FROM (SELECT c.codigo,\n"
            "               CASE WHEN c.codigo IS NULL THEN NULL\n"
            "                    ELSE coalesce((SELECT to_char(c.codigo::numeric, f2.figura)\n"
            "                                     FROM veska_pcp.formato_rastreabilidade f2\n"
            "                                    WHERE f2.codigo_empresa = e.codigo_empresa\n"
            "                                      AND length(c.codigo) = f2.digitos\n"
            "                                      AND translate(c.codigo, '0123456789', '') = ''),\n"
            "                                  c.codigo) END antigo,\n"
            "               pkg_parametros.reformata_cod_rastreabilidade(c.codigo, f.figura, f.digitos) novo,\n"
            "               pkg_parametros.reformata_cod_rastreabilidade(e.codigo_empresa, c.codigo) por_empresa\n"
            "          FROM (SELECT codigo_empresa FROM veska_fis.empresa UNION ALL VALUES (99)) e\n"
            "         CROSS JOIN (SELECT DISTINCT rastreabilidade FROM veska_pcp.item_tabela_pcp\n"
            "                     UNION ALL VALUES (NULL), (''), ('2024011500A'), ('00240115001'), ('1'),\n"
            "                                      ('202401150012'), ('2024 115001'), ('-2024011500')) c (codigo)\n"
            "          LEFT JOIN veska_pcp.formato_rastreabilidade f ON f.codigo_empresa = e.codigo_empresa) t");
        QString error;
        const QList<QVariantList> counts = app->rows(compared, {}, &error);
        R200_DB_VERIFY(error);
        QCOMPARE(counts.size(), 1);
        // More than 100 pairs, so an almost empty plant cannot pass.
        QVERIFY2(counts[0][0].toInt() > 100, "too few codes to compare");
        // IS DISTINCT FROM counts a null on one side only as a difference, and null against null
        // as equal.
        QCOMPARE(counts[0][1].toInt(), 0);
        QCOMPARE(counts[0][2].toInt(), 0);
        // At least one code changed, so the masks were applied at all.
        QVERIFY(counts[0][3].toInt() > 0); // and some codes were printed by a mask

        QString plan;
        // EXPLAIN VERBOSE lists the expressions in the plan. to_char is present and no call to
        // reformata is left, so the function was inlined.
        for (const QVariantList &row : app->rows(
                 "EXPLAIN VERBOSE SELECT pkg_parametros.reformata_cod_rastreabilidade(i.rastreabilidade, f.figura, f.digitos)\n"
                 "  FROM veska_pcp.item_tabela_pcp i\n"
                 "  LEFT JOIN veska_pcp.formato_rastreabilidade f ON f.codigo_empresa = i.codigo_empresa",
                 {}, &error))
            plan += row[0].toString() + '\n';
        R200_DB_VERIFY(error);
        QVERIFY2(plan.contains("to_char") && !plan.contains("reformata"), qPrintable(plan));
    }

    // One hand-made box per row, in a company of its own, read back through the view.
    void stockPositionView_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("expedido");
        QTest::addColumn<int>("cancelado");
        QTest::addColumn<int>("bloqueado");
        QTest::addColumn<QVariant>("chamber");
        QTest::addColumn<QVariant>("exit");
        QTest::addColumn<bool>("withItem");
        QTest::addColumn<QString>("classification");
        QTest::addColumn<QString>("positions");

        // A null QString, bound through ?::timestamp as a null exit date.
        const QVariant noExit = nullText();
        const QVariant exit("2024-03-20 14:00:00");
        // Columns: product, shipped, cancelled, blocked, chamber, exit, item link, expected
        // classification, and the expected view rows by tipo, joined with ','.
        QTest::newRow("carcass quarter in stock, in a chamber")
            << 1 << 0 << 0 << 0 << QVariant(1) << noExit << true << "CCO" << "E";
        QTest::newRow("boned cut in stock, blocked, in no chamber")
            << 5 << 0 << 0 << 1 << nullInt() << noExit << false << "CSO" << "E";
        QTest::newRow("offal shipped, with exit date")
            << 19 << 1 << 0 << 0 << QVariant(3) << exit << true << "MIU" << "E,S";
        QTest::newRow("by-product cancelled, with exit date")
            << 25 << 0 << 1 << 0 << nullInt() << exit << false << "SUB" << "E,S";
        // Without an exit date, a shipped box gives only an "E" row.
        QTest::newRow("shipped without exit date stays a single entry")
            << 5 << 1 << 0 << 0 << QVariant(1) << noExit << true << "CSO" << "E";
        QTest::newRow("product without line")
            << 31 << 0 << 0 << 0 << nullInt() << noExit << false << "SUB" << "E";
    }

    void stockPositionView()
    {
        QFETCH(int, product);
        QFETCH(int, expedido);
        QFETCH(int, cancelado);
        QFETCH(int, bloqueado);
        QFETCH(QVariant, chamber);
        QFETCH(QVariant, exit);
        QFETCH(bool, withItem);
        QFETCH(QString, classification);
        QFETCH(QString, positions);
        // These inserts run on the admin connection inside init()'s transaction. cleanup() rolls
        // them back, so every row reuses ids 90, 9001, 900001 and 1900000001.
        Connection &db = *m_admin;

        R200_DB_VERIFY(db.exec("INSERT INTO veska_fis.empresa (codigo_empresa, razao_social) VALUES (90, 'Empresa de Teste')"));
        R200_DB_VERIFY(db.exec("INSERT INTO veska_mat.almoxarifado VALUES (9001, 'Almoxarifado de Teste', 90)"));
        R200_DB_VERIFY(db.exec("INSERT INTO veska_pcp.tabela_pcp VALUES (9001, 'Ordem de Teste', '2024-03-01', 1, 90)"));
        // The item names the row's product, so the view can reach the production order through it.
        R200_DB_VERIFY(db.exec("INSERT INTO veska_pcp.item_tabela_pcp VALUES (900001, 9001, ?, 'T1', 90, 0)", {product}));
        // The box: its warehouse is 9001, so it belongs to company 90. Its item link is null when
        // withItem is false.
        R200_DB_VERIFY(db.exec(
            "INSERT INTO veska_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade, "
            " data_producao, data_validade, data_movimento, data_movimentacao_saida, expedido, cancelado, bloqueado, "
            " id_camara, codigo_almoxarifado, id_item_tabela_pcp, codigo_sif, sequencia_abate, data_abate) "
            "VALUES (1900000001, 'T900001', ?, 12.5, 3, '2024-03-10 08:30:00', '2024-04-24', '2024-03-10 09:15:00', "
            " ?::timestamp, ?, ?, ?, ?, 9001, ?, 1234, 17, '2024-03-08')",
            {product, exit, expedido, cancelado, bloqueado, chamber, withItem ? QVariant(900001) : nullInt()}));

        QString error;
        // The two boolean columns check that line and preservation type are the product's. IS NOT
        // DISTINCT FROM lets a product without a line match a null line.
        const QList<QVariantList> rows = db.rows(
            "SELECT tipo, tipo_classificacao, expedido, cancelado, bloqueado, id_camara, id_tabela_pcp, "
            "       to_char(data_etiqueta, 'YYYY-MM-DD HH24:MI:SS'), to_char(data_movimento, 'YYYY-MM-DD HH24:MI:SS'), "
            "       to_char(data_movimentacao_saida, 'YYYY-MM-DD HH24:MI:SS'), "
            "       sequencial_linha IS NOT DISTINCT FROM (SELECT sequencial_linha FROM veska_ven.produto WHERE sequencial_produto = ?), "
            "       id_tipo_conservacao = (SELECT id_tipo_conservacao FROM veska_ven.produto WHERE sequencial_produto = ?), "
            "       peso, quantidade, codigo_sif, sequencia_abate, codigo_almoxarifado, numero_caixa "
            "  FROM veska.v_posicao_etiqueta_r200 WHERE id_lote_entrada = 1900000001 ORDER BY tipo",
            {product, product}, &error);
        R200_DB_VERIFY(error);

        QStringList types;
        for (const QVariantList &r : rows)
            types << r[0].toString();
        // ORDER BY tipo puts "E" before "S", matching the expected order.
        QCOMPARE(types.join(','), positions);

        for (const QVariantList &r : rows) {
            // An "E" row is the entry position. Any other row is the exit.
            const bool entry = r[0].toString() == "E";
            QCOMPARE(r[1].toString(), classification);
            QVERIFY(!r[2].isNull() && !r[3].isNull() && !r[4].isNull());
            QCOMPARE(r[2].toInt(), expedido);
            QCOMPARE(r[3].toInt(), cancelado);
            QCOMPARE(r[4].toInt(), bloqueado);
            QCOMPARE(r[5].isNull(), chamber.isNull());
            QCOMPARE(r[5].toInt(), chamber.toInt());
            QCOMPARE(r[6].isNull(), !withItem);
            if (withItem)
                QCOMPARE(r[6].toInt(), 9001);
            // The label date is the box's movement time on every row.
            QCOMPARE(r[7].toString(), QString("2024-03-10 09:15:00"));      // label issued
            // The entry row's movement is the box's movement time. The exit row's movement is the
            // exit date.
            QCOMPARE(r[8].toString(), entry ? QString("2024-03-10 09:15:00") // this position's movement
                                            : exit.toString());
            // The exit column is null when the box has no exit date, and toString() then matches
            // noExit's "".
            QCOMPARE(r[9].toString(), exit.toString());
            QVERIFY(r[10].toBool());
            QVERIFY(r[11].toBool());
            // Weight, quantity, SIF, slaughter sequence, warehouse and label pass through the view
            // unchanged on every row.
            QCOMPARE(r[12].toDouble(), 12.5);
            QCOMPARE(r[13].toInt(), 3);
            QCOMPARE(r[14].toInt(), 1234);
            QCOMPARE(r[15].toInt(), 17);
            QCOMPARE(r[16].toInt(), 9001);
            QCOMPARE(r[17].toString(), QString("T900001"));
        }
    }

    // What the report window's company logo statement reads for the demo companies.
    void demoCompanyLogo_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QSize>("size");
        QTest::newRow("company 1 has a bitmap logo") << 1 << QSize(176, 55);
        QTest::newRow("company 2 has no logo") << 2 << QSize();
    }

    void demoCompanyLogo()
    {
        QFETCH(int, company);
        QFETCH(QSize, size);
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        // The logo is read through the session company, as the report window does.
        R200_DB_VERIFY(app->exec("SELECT pkg_veska.set_empresa(?)", {company}));
        QString error;
        const QList<QVariantList> rows = app->rows("SELECT LOGOTIPO FROM VESKA_FIS.EMPRESA"
                                                   " WHERE CODIGO_EMPRESA = pkg_veska.get_empresa()", {}, &error);
        R200_DB_VERIFY(error);
        QCOMPARE(rows.size(), 1);
        // An invalid size means the company has no logo, so the column must be null.
        if (!size.isValid()) {
            QVERIFY(rows[0][0].isNull());
            return;
        }
        QImage logo;
        // The bytes must decode as BMP to the expected size.
        QVERIFY(logo.loadFromData(rows[0][0].toByteArray(), "BMP"));
        QCOMPARE(logo.size(), size);
    }

    // The base-date filter's consistency statement: the demo data has boxes marked shipped
    // without an exit date, 3 to 20 days old, in warehouse 102 only.
    void demoBaseDateConsistency_data()
    {
        QTest::addColumn<int>("warehouse");
        QTest::addColumn<int>("stockDays");
        QTest::addColumn<bool>("fires");
        // Warehouse 0 means every warehouse, through the CASE in the statement. stockDays is how
        // many days back the production date may lie.
        QTest::newRow("all warehouses") << 0 << 9999 << true;
        QTest::newRow("warehouse 102") << 102 << 9999 << true;
        // With 2 stock days, the boxes that are 3 to 20 days old are left out, so nothing fires.
        QTest::newRow("warehouse 102, boxes older than the stock days") << 102 << 2 << false;
        QTest::newRow("warehouse 101") << 101 << 9999 << false;
        QTest::newRow("warehouse 103") << 103 << 9999 << false;
        QTest::newRow("warehouse 201 of company 2") << 201 << 9999 << false;
    }

    void demoBaseDateConsistency()
    {
        QFETCH(int, warehouse);
        QFETCH(int, stockDays);
        QFETCH(bool, fires);
        auto app = appSession();
        R200_DB_VERIFY(app->error());
        QString error;
        // Finds a box that is shipped or cancelled, has no exit date, was produced within the
        // stock days, and sits in the chosen warehouse. The warehouse is bound twice because the
        // statement uses it twice.
        const QList<QVariantList> rows = app->rows(
            "SELECT 1 EXISTE FROM VESKA_PCP.LOTE_ENTRADA L, VESKA_MAT.ALMOXARIFADO A "
            " WHERE COALESCE(L.EXPEDIDO,0)+COALESCE(L.CANCELADO,0) > 0 AND L.DATA_MOVIMENTACAO_SAIDA IS NULL "
            "   AND L.DATA_PRODUCAO >= LOCALTIMESTAMP(0) - ?::integer * interval '1 day' "
            "   AND A.CODIGO_ALMOXARIFADO = L.CODIGO_ALMOXARIFADO "
            "   AND A.CODIGO_ALMOXARIFADO = CASE WHEN ?::integer = 0 THEN A.CODIGO_ALMOXARIFADO ELSE ?::integer END "
            " ORDER BY COALESCE(L.EXPEDIDO,0)+COALESCE(L.CANCELADO,0), L.DATA_MOVIMENTACAO_SAIDA",
            {stockDays, warehouse, warehouse}, &error);
        R200_DB_VERIFY(error);
        // Any row counts as the check firing.
        QCOMPARE(!rows.isEmpty(), fires);
    }
};

// Runs the fixture with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
