#include "globallibrarydb.h"
#include "silentserver.h"
#include "data/globallibrary.h"
#include "data/veska7.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/streamcursor.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "reports/codefilters.h"
#include "reports/datasets.h"
#include "reports/reportrun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

using namespace r200;

// A run is one read-only snapshot on one session, or an error: the server ends the run's
// session at a chosen statement (a fault point, from a second connection), or stops answering
// there (its process stopped), and the run fails with its message within its bound, leaving
// the PDF that was there as it was; the next run reconnects with the whole session state, the
// host's company included.
class TestRunSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;
    QTemporaryDir m_dir;

    sql::Connection &conn() { return m_lib->DBXConnection(); }

    int backendPid()
    {
        sql::Query q(conn());
        q.setSql(QStringLiteral("SELECT pg_backend_pid()"));
        q.open();
        return q.field(0).asInteger();
    }

    // Ends the backend from a second connection of the same login user (who may end its own
    // sessions) and waits until it is gone.
    static void terminate(int pid)
    {
        testdb::Connection admin(testdb::Account::App);
        if (!admin.error().isEmpty())
            qFatal("%s", qPrintable(admin.error()));
        const QString error = admin.exec(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {pid});
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }

    QString oldPdf()
    {
        const QString path = m_dir.filePath(QStringLiteral("estoque.pdf"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write("the report of yesterday");
        return path;
    }

    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        m_lib = testdb::openGlobalLibrary();
    }
    void cleanup()
    {
        conn().setBeforeStatement({});
        m_lib.reset();
    }

    void aSessionLostMidRunFailsTheRun_data()
    {
        QTest::addColumn<QByteArray>("statement"); // the fault point: the statement that starts so
        QTest::addColumn<int>("occurrence");       // ... the n-th time
        QTest::addColumn<bool>("lists");           // a SIF list and a mix travel with the run
        QTest::newRow("at the snapshot's start") << QByteArray("BEGIN") << 1 << false;
        QTest::newRow("while the mix's products are read") << QByteArray("SELECT SEQUENCIAL_PRODUTO") << 1 << true;
        QTest::newRow("after the lists, at the cursor's declaration") << QByteArray("DECLARE") << 1 << true;
        QTest::newRow("mid-fetch, pages already printed") << QByteArray("FETCH") << 4 << false;
    }

    void aSessionLostMidRunFailsTheRun()
    {
        QFETCH(QByteArray, statement);
        QFETCH(int, occurrence);
        QFETCH(bool, lists);
        ReportFilters f;
        f.opcao = ReportOption::Analitico;
        if (lists) {
            f.sifText = QStringLiteral("1234\n4471\n3456");
            f.mixProduto = true;
            f[CodeFilter::MixProduto].text = QStringLiteral("0");
        }
        const QString pdf = oldPdf();
        const int pid = backendPid();
        int seen = 0;
        conn().setBeforeStatement([&](const QByteArray &text) {
            if (text.trimmed().startsWith(statement) && ++seen == occurrence)
                terminate(pid);
        });
        ReportRun run(conn());
        run.dados().cursor().setPageRows(10, 10);
        QString failure;
        try {
            run.prepare(f);
            run.writePdf(pdf);
        } catch (const Error &e) {
            failure = e.text();
        }
        conn().setBeforeStatement({});
        QCOMPARE(seen, occurrence);
        QCOMPARE(failure, ReportRun::sessionLostText());
        QCOMPARE(contents(pdf), QByteArray("the report of yesterday"));

        // Between runs the session is opened again, and the next run is whole.
        ReportRun again(conn());
        again.prepare(f);
        again.writePdf(pdf);
        QVERIFY(contents(pdf).startsWith("%PDF"));
    }

    // The host set company 2; the server ends the session between runs; the next run's
    // session holds company 2 again, not the settings' start company.
    void theHostsCompanyOutlivesALostSession()
    {
        m_lib->SetEmpresa(2);
        terminate(backendPid());
        ReportRun run(conn());
        run.prepare(ReportFilters());
        QCOMPARE(EmpresaAtual(conn()).toInt(), 2);
        run.finish();
        // The lookups' session follows the same company.
        sql::BrowseCursor lookup(conn());
        lookup.setBeforeOpen([this](sql::Connection &, sql::Connection &session) { m_lib->replayCompany(session); });
        sql::Query company(conn());
        company.setSql(QStringLiteral("SELECT pkg_veska.get_empresa() EMPRESA"));
        lookup.open(company);
        QCOMPARE(lookup.value(0, 0).toInt(), 2);
    }

    // A run the user cancels while the server waits (a lock another session holds) and a run
    // that fails both end their snapshot once: nothing reaches standard error.
    void aCancelledRunLeavesStandardErrorClean()
    {
        testdb::Connection locker(testdb::Account::Admin);
        R200_DB_VERIFY(locker.error());
        R200_DB_VERIFY(locker.exec(QStringLiteral("BEGIN")));
        R200_DB_VERIFY(locker.exec(QStringLiteral("LOCK TABLE veska_pec.destino_abate IN ACCESS EXCLUSIVE MODE")));

        const QString errFile = m_dir.filePath(QStringLiteral("stderr.txt"));
        const int saved = ::dup(STDERR_FILENO);
        const int capture = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(saved >= 0 && capture >= 0);
        ::dup2(capture, STDERR_FILENO);
        ::close(capture);

        bool cancelled = false;
        QString failed;
        {
            // The user's cancel, once the run waits for the lock.
            QTimer cancel;
            QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
                if (sql::cancelWaitingStatement())
                    cancel.stop();
            });
            cancel.start(100);
            ReportRun run(conn());
            try {
                run.prepare(ReportFilters());
            } catch (const sql::StatementCancelled &) {
                cancelled = true;
            }
            locker.exec(QStringLiteral("ROLLBACK"));
            // A run whose statement fails in the server.
            try {
                ReportRun failing(conn());
                conn().setBeforeStatement([this](const QByteArray &text) {
                    if (text.startsWith("DECLARE")) {
                        sql::Query broken(conn());
                        broken.setSql(QStringLiteral("SELECT 1 / 0"));
                        broken.open();
                    }
                });
                failing.prepare(ReportFilters());
            } catch (const Error &e) {
                failed = e.text();
            }
            conn().setBeforeStatement({});
            ReportRun whole(conn());
            whole.prepare(ReportFilters());
        }
        ::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QVERIFY(cancelled);
        QVERIFY2(failed.contains(QStringLiteral("22012")), qPrintable(failed)); // division by zero
        const QByteArray err = contents(errFile);
        QVERIFY2(!err.contains("WARNING") && !err.contains("transaction"), err.constData());
    }

    // The run's server stops answering at a chosen statement (its process stopped: the kernel
    // still acknowledges, as on a hung host): the run fails once the server has sent nothing
    // for the bound, says so, and leaves the old PDF as it was; the next run is whole.
    void aServerThatStopsAnsweringFailsTheRunAtTheBound_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<int>("occurrence");
        QTest::newRow("at the cursor's declaration") << QByteArray("DECLARE") << 1;
        QTest::newRow("mid-fetch, the page asked for ahead") << QByteArray("FETCH") << 3;
    }
    void aServerThatStopsAnsweringFailsTheRunAtTheBound()
    {
        QFETCH(QByteArray, statement);
        QFETCH(int, occurrence);
        ReportFilters f;
        f.opcao = ReportOption::Analitico;
        const QString pdf = oldPdf();
        conn().setServerTimeoutSeconds(2);
        const int pid = backendPid();
        std::optional<testdb::StoppedBackend> stopped;
        QElapsedTimer clock;
        int seen = 0;
        conn().setBeforeStatement([&](const QByteArray &text) {
            if (text.trimmed().startsWith(statement) && ++seen == occurrence) {
                stopped.emplace(pid);
                clock.start();
            }
        });
        QString failure;
        {
            ReportRun run(conn());
            run.dados().cursor().setPageRows(10, 10);
            try {
                run.prepare(f);
                run.writePdf(pdf);
            } catch (const Error &e) {
                failure = e.text();
            }
        }
        const qint64 waitedMs = clock.elapsed();
        conn().setBeforeStatement({});
        QVERIFY(stopped && stopped->isStopped());
        QCOMPARE(failure, QStringLiteral("O servidor do banco de dados não respondeu em 2 s. ") + ReportRun::sessionLostText());
        QVERIFY2(waitedMs >= 1900 && waitedMs < 6000, qPrintable(QString::number(waitedMs)));
        QCOMPARE(contents(pdf), QByteArray("the report of yesterday"));
        stopped.reset();

        ReportRun again(conn());
        again.prepare(f);
        again.writePdf(pdf);
        QVERIFY(contents(pdf).startsWith("%PDF"));
    }

    // The run is cancelled during layout (the user, or a signal, through ReportRun::cancel())
    // while the server does not answer its next page at all: the run ends at once with the
    // cancel, and leaves the old PDF as it was; the next run takes a new session.
    void cancellingARunDuringLayoutEndsItAtOnce()
    {
        const QString pdf = oldPdf();
        const int pid = backendPid();
        std::optional<testdb::StoppedBackend> stopped;
        QElapsedTimer clock;
        ReportRun run(conn());
        int fetches = 0;
        conn().setBeforeStatement([&](const QByteArray &text) {
            // The third page is asked for while the second is laid out.
            if (text.startsWith("FETCH") && ++fetches == 3) {
                stopped.emplace(pid);
                clock.start();
                run.cancel();
            }
        });
        run.dados().cursor().setPageRows(2, 10);
        ReportFilters f;
        f.opcao = ReportOption::Analitico;
        run.prepare(f);
        QVERIFY_THROWS_EXCEPTION(sql::StatementCancelled, run.writePdf(pdf));
        const qint64 endedMs = clock.elapsed();
        conn().setBeforeStatement({});
        QVERIFY(stopped && stopped->isStopped());
        QVERIFY2(endedMs < 500, qPrintable(QString::number(endedMs)));
        QCOMPARE(contents(pdf), QByteArray("the report of yesterday"));
        stopped.reset();
        run.prepare(f);
        QVERIFY(backendPid() != pid);
    }

    // r200-report, as a user runs it, when the server stops answering: before the first
    // connect is answered, or mid-run (its session's process stopped while the run waits on a
    // lock another session holds). It exits 1 within the deployment's bound with a clear
    // message, and the PDF that was there stays as it was.
    void r200ReportEndsWhenTheServerStopsAnswering_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("boundSeconds"); // 0: the default
        QTest::addColumn<QString>("message");
        QTest::newRow("first connect") << "connect" << 3 << "não respondeu em 3 s";
        QTest::newRow("first connect, default bound") << "connect" << 0 << "não respondeu em 10 s";
        QTest::newRow("mid-run") << "run" << 3 << "não respondeu em 3 s";
    }
    void r200ReportEndsWhenTheServerStopsAnswering()
    {
        QFETCH(QString, when);
        QFETCH(int, boundSeconds);
        QFETCH(QString, message);
        testdb::SilentServer silent;
        QVERIFY(silent.isListening());
        const QString settings = m_dir.filePath(QStringLiteral("silent.settings"));
        {
            QFile s(settings);
            QVERIFY(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
            s.write(QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\n")
                        .arg(when == QLatin1String("connect") ? silent.conninfo() : testdb::env("R200_SERVER_NAME"),
                             testdb::env("R200_APP_USER"), testdb::env("R200_APP_PASSWORD"))
                        .toUtf8());
        }
        const QString pdf = oldPdf();
        testdb::Connection locker(testdb::Account::Admin);
        R200_DB_VERIFY(locker.error());
        if (when == QLatin1String("run")) {
            R200_DB_VERIFY(locker.exec(QStringLiteral("BEGIN")));
            R200_DB_VERIFY(locker.exec(QStringLiteral("LOCK TABLE veska_pcp.lote_entrada IN ACCESS EXCLUSIVE MODE")));
        }

        QProcess report;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("R200_SERVER_TIMEOUT"));
        if (boundSeconds > 0)
            env.insert(QStringLiteral("R200_SERVER_TIMEOUT"), QString::number(boundSeconds));
        report.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        report.start(QStringLiteral(R200_REPORT_EXE), {QStringLiteral("--settings"), settings, QStringLiteral("--pdf"), pdf,
                                                       QStringLiteral("--opcao"), QStringLiteral("analitico")});
        QVERIFY(report.waitForStarted());
        std::optional<testdb::StoppedBackend> stopped;
        if (when == QLatin1String("run")) {
            // The run's session, waiting on the lock: stopped there, then the lock goes. Its
            // login user sees what its sessions do.
            testdb::Connection observer(testdb::Account::App);
            R200_DB_VERIFY(observer.error());
            QVariant pid;
            QTRY_VERIFY_WITH_TIMEOUT(
                (pid = observer.value(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                                     "AND usename = current_user AND pid <> pg_backend_pid()")))
                    .isValid(),
                60000);
            stopped.emplace(pid.toInt());
            QVERIFY2(stopped->isStopped(), stopped->error());
            R200_DB_VERIFY(locker.exec(QStringLiteral("ROLLBACK")));
            clock.start();
        }
        const int boundMs = (boundSeconds > 0 ? boundSeconds : 10) * 1000;
        QVERIFY(report.waitForFinished(boundMs + 30000));
        const qint64 waitedMs = clock.elapsed();
        const QString err = QString::fromUtf8(report.readAllStandardError());
        QCOMPARE(report.exitStatus(), QProcess::NormalExit);
        QCOMPARE(report.exitCode(), 1);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(waitedMs < boundMs + 5000, qPrintable(QString::number(waitedMs)));
        QCOMPARE(contents(pdf), QByteArray("the report of yesterday"));
    }
};

QTEST_MAIN(TestRunSession)
#include "tst_runsession.moc"
