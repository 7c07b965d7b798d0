// The module's database session at its edges: the role password kept out of the server's
// statement log, a session lost under the window, a server that never answers, and a
// workstation zone given as a file path.

#include "globallibrarydb.h"

#include "data/veska7.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace r200;
using r200::testdb::Account;

class TestSession : public QObject
{
    Q_OBJECT

private:
    QByteArray m_rolePassword;

    // The data module connected as the login user that sees every company, with extra
    // connection options.
    std::unique_ptr<TGlobal_Library> connect(const QString &options = QString())
    {
        auto lib = std::make_unique<TGlobal_Library>();
        sql::Connection &c = lib->DBXConnection();
        c.setParam(QStringLiteral("Database"), testdb::env("R200_SERVER_NAME") + QLatin1Char(' ') + options);
        c.setParam(QStringLiteral("User_Name"), testdb::env("R200_APP_USER"));
        c.setParam(QStringLiteral("Password"), testdb::env("R200_APP_PASSWORD"));
        c.open();
        return lib;
    }

private Q_SLOTS:
    void initTestCase()
    {
        R200_DB_VERIFY(testdb::missingEnvironment());
        m_rolePassword = qgetenv("R200_ROLE_PASSWORD");
    }

    void cleanup() { qputenv("R200_ROLE_PASSWORD", m_rolePassword); }

    // Every statement logged (log_statement = all for this session), a wrong and a right
    // role password: neither reaches the log.
    void rolePasswordNeverInTheStatementLog()
    {
        QFile log(testdb::env("R200_PGHOST") + QStringLiteral("/server.log"));
        if (!log.exists())
            QSKIP("no server log (instance not started by scripts/pg.sh)");
        const qint64 logStart = log.size();
        const QByteArray probe = "SENHAPROBE" + QByteArray::number(QRandomGenerator::global()->generate());
        const QString allStatements = QStringLiteral("options='-c log_statement=all'");

        qputenv("R200_ROLE_PASSWORD", probe);
        QString error;
        try {
            connect(allStatements);
        } catch (const Error &e) {
            error = e.text();
        }
        QCOMPARE(error, QString::fromUtf8("Senha da role VESKA_USER inválida"));
        qputenv("R200_ROLE_PASSWORD", m_rolePassword);
        auto lib = connect(allStatements);
        QCOMPARE(EmpresaAtual(lib->DBXConnection()).toInt(), 0);
        lib.reset();

        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logStart));
        const QByteArray text = log.readAll();
        QVERIFY2(text.count("execute <unnamed>: SELECT veska.habilita_role($1)") == 2, "the enabling calls should be logged");
        QVERIFY2(!text.contains(probe), "a wrong role password reached the server log");
        QVERIFY2(!text.contains(m_rolePassword), "the role password reached the server log");
    }

    // The server ends the session while the window is idle: the next statement runs on a new
    // session, set up again with everything the module's sessions hold (the company the host
    // set last), also one kept prepared from the old one.
    void aLostSessionIsReconnectedByTheNextStatement_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("a statement without values") << false;
        QTest::newRow("a statement kept prepared from an earlier run") << true;
    }

    void aLostSessionIsReconnectedByTheNextStatement()
    {
        QFETCH(bool, prepared);
        auto lib = connect();
        sql::Connection &c = lib->DBXConnection();
        lib->SetEmpresa(2);
        sql::Query q(c);
        q.setSql(prepared ? QStringLiteral("SELECT pg_backend_pid() + :N::int AS PID") : QStringLiteral("SELECT pg_backend_pid() AS PID"));
        if (prepared)
            q.setParam(QStringLiteral("N"), 0);
        q.open();
        const int pid = q.fieldByName(QStringLiteral("PID")).asInteger();
        testdb::Connection admin(Account::Admin);
        R200_DB_VERIFY(admin.error());
        // Login users may end their own sessions.
        testdb::Connection sameUser(Account::App);
        R200_DB_VERIFY(sameUser.exec(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {pid}));
        QTRY_VERIFY(admin.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ?"), {pid}).toInt() == 0);

        // The server closed the idle session's socket: that is read before the next statement
        // is sent, so the statement runs on a new session at once instead of failing.
        q.close();
        q.open();
        QVERIFY(q.fieldByName(QStringLiteral("PID")).asInteger() != pid);
        QVERIFY(c.isOpen());
        QCOMPARE(EmpresaAtual(c).toInt(), 2);
    }

    // A server that accepts the connection and never answers: connecting gives up after the
    // connect_timeout of the database text, 10 s when it names none, and says so.
    void aServerThatNeverAnswersTimesOut_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << QString() << 10;
        QTest::newRow("given in SERVER NAME") << QStringLiteral(" connect_timeout=2") << 2;
    }

    void aServerThatNeverAnswersTimesOut()
    {
        QFETCH(QString, extra);
        QFETCH(int, seconds);
        // Listening without ever accepting: the kernel completes the handshake, nobody answers.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(silent, 4) == 0);
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        TGlobal_Library lib;
        sql::Connection &c = lib.DBXConnection();
        c.setParam(QStringLiteral("Database"),
                   QStringLiteral("host=127.0.0.1 port=%1 dbname=r200").arg(ntohs(address.sin_port)) + extra);
        c.setParam(QStringLiteral("User_Name"), QStringLiteral("r200_app"));
        c.setParam(QStringLiteral("Password"), QStringLiteral("x"));
        QElapsedTimer clock;
        clock.start();
        QString error;
        try {
            c.open();
        } catch (const sql::DbError &e) {
            error = e.text();
        }
        QVERIFY2(clock.elapsed() >= (seconds - 1) * 1000 && clock.elapsed() < (seconds + 5) * 1000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(error.startsWith(QString::fromUtf8("O servidor do banco de dados não respondeu em %1 s").arg(seconds)),
                 qPrintable(error));
        QVERIFY(!c.isOpen());
    }

    // The workstation's zone reaches the session whatever form TZ gives it (the suite runs
    // this test again with TZ as a file path).
    void workstationZoneReachesTheSession()
    {
        auto lib = connect();
        sql::Query q(lib->DBXConnection());
        q.setSql(QStringLiteral("SELECT current_setting('TimeZone') AS ZONA"));
        q.open();
        QString expected = qEnvironmentVariable("TZ");
        expected = expected.mid(expected.indexOf(QLatin1String("zoneinfo/")) + 9 * expected.contains(QLatin1String("zoneinfo/")));
        if (expected.isEmpty())
            expected = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        QCOMPARE(q.fieldByName(QStringLiteral("ZONA")).asString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
