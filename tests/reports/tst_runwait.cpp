#include "modulefixture.h"
#include "silentserver.h"
#include "testdb.h"
#include "forms/preview7.h"
#include "platform/report/reportviewer.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>


using namespace r200;

// The report window while its run waits for the server: the run's summary is held on the
// server by a lock that a second session takes on the boxes' table, so the statement really
// waits there, as a slow one on the big plant does.
class TestRunWait : public QObject
{
    Q_OBJECT

    std::optional<testdb::ModuleFixture> m_module;
    std::unique_ptr<TF_RRastreabilidadeEstoqueFisicoProduto> m_window;
    std::optional<testdb::Connection> m_admin;
    std::optional<testdb::Connection> m_observer; // the module's login user: sees its sessions
    QList<QPair<MessageService::Kind, QString>> m_messages;
    int m_backend = 0;

    template <typename T = QWidget>
    T *w(const QString &name)
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }

    void lockBoxes()
    {
        R200_DB_VERIFY(m_admin->exec(QStringLiteral("BEGIN")));
        R200_DB_VERIFY(m_admin->exec(QStringLiteral("LOCK TABLE veska_pcp.lote_entrada IN ACCESS EXCLUSIVE MODE")));
    }
    void unlockBoxes() { R200_DB_VERIFY(m_admin->exec(QStringLiteral("ROLLBACK"))); }

    // What the server says the module's session is doing: "active" while it runs a statement.
    QString backendState()
    {
        return m_observer->value(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = ?"), {m_backend}).toString();
    }
    bool waitsOnTheLock()
    {
        return m_observer->value(QStringLiteral("SELECT wait_event_type = 'Lock' FROM pg_stat_activity WHERE pid = ?"), {m_backend})
            .toBool();
    }

    // Clicks B_Visualiza; `whileWaiting` runs once, from inside the run, when its statement
    // has waited on the lock for a while. Returns when the click's handler has returned.
    // `ticks`: how often a 10 ms timer fired meanwhile.
    void visualizaWaitingWith(const std::function<void()> &whileWaiting, int *ticks = nullptr)
    {
        bool done = false;
        QElapsedTimer waiting;
        QElapsedTimer running;
        running.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (done || !sql::isWaiting())
                return;
            if (running.elapsed() > 20000) {
                sql::cancelWaitingStatement(); // never on the lock: fail rather than hang
                return;
            }
            if (!waiting.isValid()) {
                if (waitsOnTheLock())
                    waiting.start();
                return;
            }
            if (ticks)
                ++*ticks;
            if (waiting.elapsed() >= 300) {
                done = true;
                whileWaiting();
            }
        });
        poll.start(10);
        w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
        QVERIFY(done);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init()
    {
        m_messages.clear();
        m_module.emplace(testdb::Account::App);
        m_admin.emplace(testdb::Account::Admin);
        R200_DB_VERIFY(m_admin->error());
        m_observer.emplace(testdb::Account::App);
        R200_DB_VERIFY(m_observer->error());
        sql::Query pid(m_module->connection());
        pid.setSql(QStringLiteral("SELECT pg_backend_pid() AS p"));
        pid.open();
        m_backend = pid.fieldByName(QStringLiteral("p")).asInteger();
        m_window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        m_admin.reset(); // its lock goes with its session
        m_observer.reset();
        m_window.reset();
        m_module.reset();
    }
    void cleanupTestCase() { MessageService::setHandler({}); }

    // A session lost between runs is opened again inside the next run, which shows the same
    // wait as a statement: here the server takes the connection and never answers, and
    // "Cancelar" ends the run at once, long before the connect's time limit.
    void aReconnectWaitsWithCancelar()
    {
        QCheckBox *noExit = w<QCheckBox>(QStringLiteral("ckbTendal")); // leaving it runs no statement
        noExit->setFocus();
        QTRY_VERIFY(noExit->hasFocus());
        testdb::SilentServer silent;
        QVERIFY(silent.isListening());
        sql::Connection &connection = m_module->connection();
        connection.close();
        connection.setParam(QStringLiteral("Database"), silent.conninfo());
        bool cancelShown = false;
        QString status;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!sql::isWaiting())
                return;
            poll.stop();
            auto *cancel = w<QToolButton>(QStringLiteral("B_Cancelar"));
            cancelShown = cancel->isVisible() && cancel->isEnabled();
            status = w<QLabel>(QStringLiteral("L_Status"))->text();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        poll.start(50);
        QElapsedTimer clock;
        clock.start();
        w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
        QVERIFY2(clock.elapsed() < sql::Connection::kDefaultConnectTimeoutSeconds * 1000 / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(cancelShown);
        QVERIFY2(status.startsWith(QStringLiteral("Consultando")), qPrintable(status));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        QCOMPARE(w<QLabel>(QStringLiteral("L_Status"))->text(), QStringLiteral("Consulta cancelada."));
    }

    // Leaving a code field runs its description lookup. A session lost since is opened again
    // there, outside any run, with a wait of its own over the window: "Cancelar" on it, or
    // Esc, ends that exit handling at once with the cancel's error, long before the connect's
    // time limit, and the focus moves on as the user asked.
    void aReconnectAtAFieldsExitWaitsWithCancelar_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Esc") << true;
    }
    void aReconnectAtAFieldsExitWaitsWithCancelar()
    {
        QFETCH(bool, escape);
        auto *empresa = w<QLineEdit>(QStringLiteral("edtEmpresa"));
        empresa->setFocus();
        QTRY_VERIFY(empresa->hasFocus());
        empresa->selectAll();
        QTest::keyClicks(empresa, QStringLiteral("2"));
        testdb::SilentServer silent;
        QVERIFY(silent.isListening());
        sql::Connection &connection = m_module->connection();
        const QString server = connection.param(QStringLiteral("Database"));
        connection.close();
        connection.setParam(QStringLiteral("Database"), silent.conninfo());
        bool cancelShown = false;
        bool overTheWindow = false;
        QString status;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *wait : QApplication::topLevelWidgets()) {
                if (wait->objectName() != QLatin1String("ConnectWait") || !wait->isVisible())
                    continue;
                poll.stop();
                overTheWindow = wait->parentWidget() == m_window.get();
                auto *cancel = wait->findChild<QPushButton *>(QStringLiteral("B_Cancelar"));
                cancelShown = cancel && cancel->isVisible() && cancel->isEnabled() && cancel->text() == QLatin1String("Cancelar");
                status = wait->findChild<QLabel *>(QStringLiteral("L_Status"))->text();
                if (escape)
                    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : wait, Qt::Key_Escape);
                else if (cancel)
                    QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
        });
        poll.start(50);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(empresa, Qt::Key_Tab);
        QVERIFY2(clock.elapsed() < sql::Connection::kDefaultConnectTimeoutSeconds * 1000 / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(cancelShown);
        QVERIFY(overTheWindow);
        QVERIFY2(status.startsWith(QString::fromUtf8("Conectando ao banco de dados…")), qPrintable(status));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].first, MessageService::Kind::Error);
        QCOMPARE(m_messages[0].second, QString::fromUtf8("Conexão com o banco de dados cancelada pelo usuário."));
        QTRY_VERIFY(m_window->isActiveWindow());
        QVERIFY(QApplication::focusWidget() != empresa && m_window->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!connection.isOpen());
        for (QWidget *wait : QApplication::topLevelWidgets())
            QVERIFY(wait->objectName() != QLatin1String("ConnectWait")); // gone with its wait

        // With the server back, leaving the field again connects and describes the code.
        connection.setParam(QStringLiteral("Database"), server);
        w<QLabel>(QStringLiteral("txtEmpresa"))->clear();
        // The offscreen platform hands activation out asynchronously: on a slow core the wait
        // window's own activation can arrive after it is gone and leave no window active (seen
        // in one run of six on this machine's slower core), which is not what this test is
        // about. The user clicks back into the window.
        m_window->activateWindow();
        QTRY_VERIFY(m_window->isActiveWindow());
        empresa->setFocus();
        QTRY_VERIFY(empresa->hasFocus());
        QTest::keyClick(empresa, Qt::Key_Tab);
        QVERIFY(connection.isOpen());
        QVERIFY(!w<QLabel>(QStringLiteral("txtEmpresa"))->text().isEmpty());
        QCOMPARE(m_messages.size(), 1);
    }

    // While the summary waits: the wait cursor, "Consultando…" with the seconds, "Cancelar",
    // the panel and the run buttons disabled, the event loop running. Cancelar and Esc cancel
    // the statement on the server without an error box; the window is ready for the next
    // run, which works.
    void cancelEndsTheRun_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelEndsTheRun()
    {
        QFETCH(bool, byEscape);
        lockBoxes();
        int ticks = 0;
        QElapsedTimer clock;
        visualizaWaitingWith(
            [&] {
                QVERIFY(QGuiApplication::overrideCursor());
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
                QVERIFY2(w<QLabel>(QStringLiteral("L_Status"))->text().startsWith(QStringLiteral("Consultando… ")),
                         qPrintable(w<QLabel>(QStringLiteral("L_Status"))->text()));
                QVERIFY(w<QToolButton>(QStringLiteral("B_Cancelar"))->isVisible());
                QVERIFY(!w<QToolButton>(QStringLiteral("B_Visualiza"))->isEnabled());
                QVERIFY(!w<QToolButton>(QStringLiteral("B_Imprime"))->isEnabled());
                QVERIFY(!w(QStringLiteral("pnlFiltro"))->isEnabled());
                QCOMPARE(backendState(), QStringLiteral("active"));
                // Other input goes nowhere meanwhile: a second click starts nothing.
                QTest::mouseClick(w<QToolButton>(QStringLiteral("B_Visualiza")), Qt::LeftButton);
                QTest::keyClick(w(QStringLiteral("edtEmpresa")), Qt::Key_5);
                clock.start();
                if (byEscape)
                    QTest::keyClick(m_window.get(), Qt::Key_Escape);
                else
                    QTest::mouseClick(w<QToolButton>(QStringLiteral("B_Cancelar")), Qt::LeftButton);
            },
            &ticks);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        QCOMPARE(backendState(), QStringLiteral("idle"));
        QCOMPARE(w<QLabel>(QStringLiteral("L_Status"))->text(), QStringLiteral("Consulta cancelada."));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!w<QToolButton>(QStringLiteral("B_Cancelar"))->isVisible());
        QVERIFY(w<QToolButton>(QStringLiteral("B_Visualiza"))->isEnabled());
        QVERIFY(w(QStringLiteral("pnlFiltro"))->isEnabled());
        QCOMPARE(w<QLineEdit>(QStringLiteral("edtEmpresa"))->text(), QStringLiteral("0"));

        // The next run goes to the preview.
        unlockBoxes();
        bool previewed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<TCF_Preview7 *>(QApplication::activeModalWidget());
            if (!preview || sql::isWaiting())
                return;
            auto *viewer = preview->findChild<report::ReportViewer *>(QStringLiteral("ppViewer1"));
            if (viewer->pageCount() == 0 || viewer->isGenerating())
                return;
            previewed = true;
            preview->close();
        });
        poll.start(20);
        w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
        QVERIFY(previewed);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        QVERIFY(w<QLabel>(QStringLiteral("L_Status"))->text().isEmpty());
    }

    // Closing the window while its run waits cancels the run; the window closes once the run
    // has ended, and goes away (deleted on close) without anything touching it afterwards.
    void closingTheWindowDuringARun()
    {
        lockBoxes();
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TF_RRastreabilidadeEstoqueFisicoProduto> window = m_window.release();
        bool stillOpenInside = false;
        QTimer poll;
        bool done = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!done && sql::isWaiting() && waitsOnTheLock()) {
                done = true;
                window->close();
                stillOpenInside = window && window->isVisible();
            }
        });
        poll.start(10);
        window->findChild<QToolButton *>(QStringLiteral("B_Visualiza"))->click();
        QVERIFY(done);
        QVERIFY(stillOpenInside); // the run was on the stack: the window waited for it
        QTRY_VERIFY(window.isNull());
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        QCOMPARE(backendState(), QStringLiteral("idle"));
        unlockBoxes();
        // The module's session is fine for whatever comes next.
        sql::Query q(m_module->connection());
        q.setSql(QStringLiteral("SELECT count(*) AS n FROM veska.clausula_in"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
    }
};

QTEST_MAIN(TestRunWait)
#include "tst_runwait.moc"
