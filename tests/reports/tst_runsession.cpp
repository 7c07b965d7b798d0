#include "globallibrarydb.h"
#include "data/globallibrary.h"
#include "data/veska7.h"
#include "platform/sql/cursor.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "reports/codefilters.h"
#include "reports/datasets.h"
#include "reports/reportrun.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace r200;

// A run is one read-only snapshot on one session, or an error: the server ends the run's
// session at a chosen statement (a fault point, from a second connection), and the run fails
// with its message, leaving the PDF that was there as it was; the next run reconnects with the
// whole session state, the host's company included.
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
        sql::Cursor lookup(conn());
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
};

QTEST_MAIN(TestRunSession)
#include "tst_runsession.moc"
