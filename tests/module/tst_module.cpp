#include "silentserver.h"
#include "data/globallibrary.h"
#include "data/veska7.h"
#include "lookup/pesquisaglobal7.h"
#include "lookup/pesquisaglobal7report.h"
#include "module/module.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

#include <sys/prctl.h>

using namespace r200;

// The module's work behind its exports, in a process that already has an application object
// (so the module uses it), against the private test database as the application user.
class TestModule : public QObject
{
    Q_OBJECT

    QList<QPair<MessageService::Kind, QString>> m_messages;

    static QByteArray settings(const QString &company, bool withCompanyLine = true)
    {
        QString text = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\n")
                           .arg(qEnvironmentVariable("R200_SERVER_NAME"), qEnvironmentVariable("R200_APP_USER"),
                                qEnvironmentVariable("R200_APP_PASSWORD"));
        if (withCompanyLine)
            text += QStringLiteral("DEFAULT COMPANY=") + company + QStringLiteral("\r\n");
        return text.toLatin1();
    }

    static QVariant scalar(const QString &sqlText)
    {
        sql::Query q(Global_Library->DBXConnection());
        q.setSql(sqlText);
        q.open();
        return q.field(0).value();
    }

    // Closes the report window once it is shown (modal or not) and says whether it was.
    // Closes the report window as soon as it shows, from the event loop that shows it. It
    // polls, because a slow statement before the window shows also runs the event loop; the
    // caller keeps the timer for the length of the call.
    static std::unique_ptr<QTimer> closeReportWhenShown(bool *shown)
    {
        *shown = false;
        auto timer = std::make_unique<QTimer>();
        QTimer *poll = timer.get();
        QObject::connect(poll, &QTimer::timeout, poll, [poll, shown] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<TF_RRastreabilidadeEstoqueFisicoProduto *>(w) && w->isVisible()) {
                    *shown = true;
                    poll->stop();
                    w->close();
                }
            }
        });
        poll->start(0);
        return timer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        module::load();
        QVERIFY(Global_Library && F_PesquisaGlobal7 && F_PesquisaGlobal7Report);
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init() { m_messages.clear(); module::setLocalClock({}); }

    // The loaded module holds passwords: the process leaves no core dump (and no process of
    // the same user reads its memory).
    void aLoadedModuleLeavesNoCoreDump()
    {
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
    void cleanupTestCase()
    {
        MessageService::setHandler({});
        module::unload();
    }

    void sessionSetUpSetsRoleAndCompany_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<bool>("line");
        QTest::addColumn<int>("expected");
        QTest::newRow("a company") << "2" << true << 2;
        QTest::newRow("decimal comma notation") << "3,0" << true << 3;
        QTest::newRow("empty value") << "" << true << 0;
        QTest::newRow("no line") << "" << false << 0;
        QTest::newRow("not a number") << "abc" << true << 0;
    }
    void sessionSetUpSetsRoleAndCompany()
    {
        QFETCH(QString, company);
        QFETCH(bool, line);
        module::DBSyncXE(settings(company, line).constData());
        QCOMPARE(scalar(QStringLiteral("SELECT current_user::text")).toString(), QStringLiteral("veska_user"));
        QTEST(EmpresaAtual(Global_Library->DBXConnection()).toInt(), "expected");
        QVERIFY(!Global_Library->SQLconectionThreads().isOpen());
    }

    // A reconnect keeps the company the host set; a new DBSyncXE starts from its settings.
    void setEmpresaOutlivesAReconnect()
    {
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        module::SetEmpresa(2);
        QCOMPARE(EmpresaAtual(Global_Library->DBXConnection()).toInt(), 2);
        Global_Library->DBXConnection().open(); // a reconnect runs the set-up again
        QCOMPARE(EmpresaAtual(Global_Library->DBXConnection()).toInt(), 2);
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        QCOMPARE(EmpresaAtual(Global_Library->DBXConnection()).toInt(), 1);
    }

    // Where the role password comes from, and what a refused one says: the place it was set
    // in, whom to call, the database's words after it. The environment wins without the
    // file being read at all.
    void rolePasswordSources_data()
    {
        QTest::addColumn<QString>("environment"); // null: unset
        QTest::addColumn<QString>("file");        // "%D": a folder, which cannot be read as a file
        QTest::addColumn<QString>("refusedFrom"); // empty: the session opens
        QTest::newRow("wrong in the environment") << "wrong-role-password" << QString() << "na variável de ambiente R200_ROLE_PASSWORD";
        QTest::newRow("wrong in the file") << QString() << "role_password=wrong-role-password\n" << "em role_password= do arquivo %F";
        QTest::newRow("the environment wins over the file") << "%GOOD" << "role_password=wrong-role-password\n" << QString();
        QTest::newRow("the environment wins over an unreadable file") << "%GOOD" << "%D" << QString();
    }
    void rolePasswordSources()
    {
        QFETCH(QString, environment);
        QFETCH(QString, file);
        QFETCH(QString, refusedFrom);
        const QByteArray good = qgetenv("R200_ROLE_PASSWORD");
        const QByteArray oldFile = qgetenv("R200_SETTINGS_FILE");
        const auto restore = qScopeGuard([&] {
            qputenv("R200_ROLE_PASSWORD", good);
            if (oldFile.isNull())
                qunsetenv("R200_SETTINGS_FILE");
            else
                qputenv("R200_SETTINGS_FILE", oldFile);
        });
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("r200.conf"));
        if (file == QLatin1String("%D")) {
            path = dir.path();
        } else {
            QFile conf(path);
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write(file.toUtf8());
        }
        qputenv("R200_SETTINGS_FILE", QFile::encodeName(path));
        if (environment.isNull())
            qunsetenv("R200_ROLE_PASSWORD");
        else
            qputenv("R200_ROLE_PASSWORD", environment == QLatin1String("%GOOD") ? good : environment.toUtf8());

        QString shown;
        try {
            module::DBSyncXE(settings(QStringLiteral("1")).constData());
        } catch (const sql::DbError &e) {
            QCOMPARE(e.text(), QStringLiteral("Senha da role VESKA_USER inválida"));
            shown = e.userText();
        }
        if (refusedFrom.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown));
            QVERIFY(Global_Library->DBXConnection().isOpen());
            return;
        }
        QVERIFY(!Global_Library->DBXConnection().isOpen());
        const QString expected = QStringLiteral("A senha da role do sistema (VESKA_USER) definida ")
                                 + QString(refusedFrom).replace(QLatin1String("%F"), path)
                                 + QStringLiteral(" não foi aceita pelo banco de dados. Chame o administrador do sistema "
                                                  "para corrigir a senha ali.\n\nMensagem do banco de dados: Senha da "
                                                  "role VESKA_USER inválida");
        QCOMPARE(shown, expected);
        QVERIFY(!shown.contains(QStringLiteral("wrong-role-password")));
    }

    void missingRolePasswordSaysWhereToSetIt()
    {
        const QByteArray good = qgetenv("R200_ROLE_PASSWORD");
        const QByteArray file = qgetenv("R200_SETTINGS_FILE");
        QTemporaryFile empty;
        QVERIFY(empty.open());
        qunsetenv("R200_ROLE_PASSWORD");
        qputenv("R200_SETTINGS_FILE", empty.fileName().toLocal8Bit());
        QString text;
        try {
            module::DBSyncXE(settings(QStringLiteral("1")).constData());
        } catch (const Error &e) {
            text = e.text();
        }
        qputenv("R200_ROLE_PASSWORD", good);
        if (file.isNull())
            qunsetenv("R200_SETTINGS_FILE");
        else
            qputenv("R200_SETTINGS_FILE", file);
        QVERIFY2(text.contains(QStringLiteral("não está configurada")) && text.contains(QStringLiteral("R200_ROLE_PASSWORD"))
                     && text.contains(empty.fileName()),
                 qPrintable(text));
        QVERIFY(!Global_Library->DBXConnection().isOpen());
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
    }

    void clockCheck_data()
    {
        QTest::addColumn<int>("serverAheadSecs");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("shown");
        QTest::newRow("2 h 59 min ahead, modal") << (2 * 3600 + 59 * 60) << true << true;
        QTest::newRow("2 h 59 min behind, modal") << -(2 * 3600 + 59 * 60) << true << true;
        QTest::newRow("3 h 01 min ahead, modal") << (3 * 3600 + 60) << true << false;
        QTest::newRow("3 h 01 min behind, modal") << -(3 * 3600 + 60) << true << false;
        QTest::newRow("a day off, modeless") << 86400 << false << true;
    }
    void clockCheck()
    {
        QFETCH(int, serverAheadSecs);
        QFETCH(bool, modal);
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        // The server runs on this machine: moving the workstation's clock moves the gap.
        module::setLocalClock([serverAheadSecs] { return QDateTime::currentDateTime().addSecs(-serverAheadSecs); });
        bool shown = false;
        const auto closer = closeReportWhenShown(&shown);
        module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(modal);
        if (!modal)
            QTRY_VERIFY(shown);
        QTEST(shown, "shown");
        const bool warned = m_messages.size() == 1 && m_messages[0].first == MessageService::Kind::Warning
                            && m_messages[0].second == QStringLiteral("Data/hora do servidor é muito diferente do computador local.");
        QCOMPARE(warned, !shown);
    }

    void clockLimitIsStrict_data()
    {
        QTest::addColumn<qint64>("localMinusServerMs");
        QTest::addColumn<bool>("agree");
        const qint64 limit = 3 * 3600 * 1000;
        QTest::newRow("exactly 0.125 day behind") << limit << true;
        QTest::newRow("exactly 0.125 day ahead") << -limit << true;
        QTest::newRow("one millisecond past, behind") << limit + 1 << false;
        QTest::newRow("one millisecond past, ahead") << -limit - 1 << false;
        QTest::newRow("same time") << qint64(0) << true;
    }
    void clockLimitIsStrict()
    {
        QFETCH(qint64, localMinusServerMs);
        const QDateTime server(QDate(2026, 12, 15), QTime(10, 0, 0));
        QTEST(module::clocksAgree(server, server.addMSecs(localMinusServerMs)), "agree");
    }

    void minimisedModalWindowSurvives()
    {
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        QPointer<QWidget> window;
        bool stillOpenAfterMinimise = false;
        // Polls: a slow statement before the window shows runs the event loop too.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, qApp, [&] {
            window = F_RRastreabilidadeEstoqueFisicoProduto.data();
            if (!window || !window->isVisible())
                return;
            poll.stop();
            // What a window manager's minimise does: the window is iconified and hidden
            // spontaneously, by the system rather than by the program.
            window->setWindowState(Qt::WindowMinimized);
            QHideEvent hide;
            QSpontaneKeyEvent::setSpontaneous(&hide);
            QCoreApplication::sendEvent(window, &hide);
            QTimer::singleShot(50, qApp, [&] {
                stillOpenAfterMinimise = !window.isNull();
                if (window) {
                    window->setWindowState(Qt::WindowNoState);
                    window->close();
                }
            });
        });
        poll.start(0);
        module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(true);
        QVERIFY(stillOpenAfterMinimise);
        QVERIFY(window.isNull()); // closing ended the call, which released the window
    }

    // Closed while minimised (from the taskbar, say): the call returns all the same.
    void closingTheMinimisedModalWindowReturns()
    {
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        QPointer<QWidget> window;
        bool closed = false;
        bool rescued = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, qApp, [&] {
            window = F_RRastreabilidadeEstoqueFisicoProduto.data();
            if (!window || !window->isVisible())
                return;
            poll.stop();
            window->setWindowState(Qt::WindowMinimized);
            QVERIFY(window->isMinimized());
            closed = window->close();
        });
        poll.start(0);
        // A call that would never return: the window is shown normally again and hidden,
        // which ends the loop in any case, so that the suite goes on and says what failed.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, qApp, [&] {
            if (window) {
                rescued = true;
                window->setWindowState(Qt::WindowNoState);
                window->show();
                window->hide();
            }
        });
        rescue.start(10000);
        module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(true);
        QVERIFY(closed);
        QVERIFY2(!rescued, "the call did not return when the minimised window was closed");
        QVERIFY(window.isNull());
    }

    void modelessCallsGiveIndependentWindows()
    {
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(false);
        QPointer<QWidget> first = F_RRastreabilidadeEstoqueFisicoProduto.data();
        module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(false);
        QPointer<QWidget> second = F_RRastreabilidadeEstoqueFisicoProduto.data();
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        first->close();
        second->close();
        QTRY_VERIFY(!first && !second); // destroyed once closed
    }

    // A session the server ended is reconnected before the next statement; when that
    // reconnect fails too, the modeless call fails and keeps no window.
    void deadConnectionFailsTheModelessCallToo()
    {
        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        sql::Connection &connection = Global_Library->DBXConnection();
        const QString password = connection.param(QStringLiteral("Password"));
        const int pid = scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
        // Another session of the same login user may end this one.
        sql::Connection other(QStringLiteral("tst_module_other"));
        other.setParam(QStringLiteral("Database"), qEnvironmentVariable("R200_SERVER_NAME"));
        other.setParam(QStringLiteral("User_Name"), qEnvironmentVariable("R200_APP_USER"));
        other.setParam(QStringLiteral("Password"), qEnvironmentVariable("R200_APP_PASSWORD"));
        other.open();
        sql::Query kill(other);
        kill.setSql(QStringLiteral("SELECT pg_terminate_backend(:P::int)"));
        kill.setParam(QStringLiteral("P"), pid);
        kill.open();
        connection.setParam(QStringLiteral("Password"), QStringLiteral("no longer the password"));
        const int before = int(QApplication::topLevelWidgets().size());
        QVERIFY_THROWS_EXCEPTION(sql::DbError, module::Ex_F_RRastreabilidadeEstoqueFisicoProduto(false));
        QCOMPARE(int(QApplication::topLevelWidgets().size()), before); // the window was not kept
        connection.setParam(QStringLiteral("Password"), password);
    }

    // The first connect, before any window of the module exists, shows a wait of its own with
    // "Cancelar": here the server takes the connection and never answers. Cancelar and Esc end
    // DBSyncXE at once, long before the connect's time limit, with the cancel's error and the
    // connection closed; the next DBSyncXE connects as before.
    void theFirstConnectWaitsWithCancelar_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Esc") << true;
    }
    void theFirstConnectWaitsWithCancelar()
    {
        QFETCH(bool, escape);
        testdb::SilentServer silent;
        QVERIFY(silent.isListening());
        const QByteArray text = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\nDEFAULT COMPANY=1\r\n")
                                    .arg(silent.conninfo(), qEnvironmentVariable("R200_APP_USER"),
                                         qEnvironmentVariable("R200_APP_PASSWORD"))
                                    .toUtf8();

        QString status;
        bool cancelShown = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *wait : QApplication::topLevelWidgets()) {
                if (wait->objectName() != QLatin1String("ConnectWait") || !wait->isVisible())
                    continue;
                poll.stop();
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
        QString error;
        try {
            module::DBSyncXE(text.constData());
        } catch (const sql::DbError &e) {
            error = e.userText();
        }
        QVERIFY2(clock.elapsed() < sql::Connection::kDefaultConnectTimeoutSeconds * 1000 / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(cancelShown);
        QVERIFY2(status.startsWith(QString::fromUtf8("Conectando ao banco de dados…")), qPrintable(status));
        QCOMPARE(error, QString::fromUtf8("Conexão com o banco de dados cancelada pelo usuário."));
        QVERIFY(!Global_Library->DBXConnection().isOpen());
        for (QWidget *wait : QApplication::topLevelWidgets())
            QVERIFY(wait->objectName() != QLatin1String("ConnectWait")); // gone with its wait
        QVERIFY(m_messages.isEmpty());

        module::DBSyncXE(settings(QStringLiteral("1")).constData());
        QCOMPARE(EmpresaAtual(Global_Library->DBXConnection()).toInt(), 1);
    }

    // Last: releases the module's objects in their order, each variable cleared first.
    void libExitReleasesInOrder()
    {
        QStringList order;
        auto watch = [&order](QObject *o, const QString &name, std::function<bool()> cleared) {
            QObject::connect(o, &QObject::destroyed, [&order, name, cleared] {
                order << name + (cleared() ? QString() : QStringLiteral(" (variable still set)"));
            });
        };
        watch(F_PesquisaGlobal7, QStringLiteral("F_PesquisaGlobal7"), [] { return F_PesquisaGlobal7 == nullptr; });
        watch(F_PesquisaGlobal7Report, QStringLiteral("F_PesquisaGlobal7Report"),
              [] { return F_PesquisaGlobal7Report == nullptr; });
        watch(Global_Library, QStringLiteral("Global_Library"), [] { return Global_Library == nullptr; });
        module::LibExit();
        QCOMPARE(order, (QStringList{QStringLiteral("F_PesquisaGlobal7"), QStringLiteral("F_PesquisaGlobal7Report"),
                                     QStringLiteral("Global_Library")}));
    }
};

QTEST_MAIN(TestModule)
#include "tst_module.moc"
