/*
 * Checks that the application, its report executable and its panel behave on a read-only hot
 * standby as they do on the primary of a test server pair. The clerk helper opens a data module as
 * the application user against a given SERVER NAME. initTestCase waits until the standby has
 * replayed the primary's current WAL position, so later comparisons see the same data on both
 * servers. Reports are printed to PDF, turned into text with pdftotext and masked of run times
 * before being compared, and messages sent through MessageService are collected so a test can
 * require that none appeared.
 */
#include "modulefixture.h"
#include "data/globallibrary.h"
#include "data/veska7.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace r200;

namespace {

// The printed date and time of the run ("Estoque em" and the page footer when no base date is
// given): the only text that may differ between two runs over the same data. Runs of blanks
// count as one: pdftotext -layout guesses its columns from the glyphs' places, and the printed
// time moves its guess by a blank here and there (seen: the SIF column one blank to the left).
QString maskRunTime(QString text)
{
    // Date and time together, such as 10/03/2024 23:30 with or without seconds, are replaced
    // first, so the lone-time pattern never eats the time part of a date.
    static const QRegularExpression dateTime(QStringLiteral("\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}(:\\d{2})?"));
    // \b limits this to stand-alone hh:mm:ss times left after the first replacement.
    static const QRegularExpression time(QStringLiteral("\\b\\d{2}:\\d{2}:\\d{2}\\b"));
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    return text.replace(dateTime, QStringLiteral("<data hora>"))
        .replace(time, QStringLiteral("<hora>"))
        .replace(blanks, QStringLiteral(" "));
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    // '-' sends the text to standard output, so it is read from the pipe without a second file;
    // -layout keeps columns on their lines.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Also false when pdftotext cannot start, so a missing tool ends the whole run instead of
    // blocking it.
    if (!p.waitForFinished(60000))
        qFatal("pdftotext did not finish");
    // Standard error is not read; an unreadable PDF yields empty text, which the callers' "Página
    // 1 de" checks then reject.
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Variables of an instance's env file (lines "export NAME='value'").
QHash<QByteArray, QByteArray> readEnvFile(const QString &path)
{
    QHash<QByteArray, QByteArray> vars;
    QFile f(path);
    // A missing file gives an empty map, and the caller then overrides only R200_SERVER_NAME.
    if (!f.open(QIODevice::ReadOnly))
        return vars;
    // Only single-quoted values are taken, with no unescaping; any other line is skipped.
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"));
    // Split on '\n' only, so a '\r' left at a line's end keeps the $-anchored pattern from
    // matching that line.
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (m.hasMatch())
            vars.insert(m.captured(1).toUtf8(), m.captured(2).toUtf8());
    }
    return vars;
}

// Sets environment variables for as long as it lives, and puts the old values back.
class EnvironmentOverride
{
public:
    explicit EnvironmentOverride(const QHash<QByteArray, QByteArray> &vars)
    {
        for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
            // An unset variable is saved as an empty value and later put back with qputenv, not
            // removed with qunsetenv.
            m_old.insert(it.key(), qgetenv(it.key().constData()));
            qputenv(it.key().constData(), it.value());
        }
    }
    ~EnvironmentOverride()
    {
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    // Copying is deleted so the old values are put back exactly once.
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    QHash<QByteArray, QByteArray> m_old;
};

QString primaryName()
{
    return testdb::env("R200_SERVER_NAME");
}

QString standbyName()
{
    // Empty when the variable is unset, which makes initTestCase fail.
    return testdb::env("R200_STANDBY_SERVER_NAME");
}

} // namespace

// The report and its panel run against a read-only hot standby as against the primary.
class TestStandby : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kind and text of every message shown during a test; init clears it and the handler installed
    // in initTestCase appends to it.
    QList<QPair<MessageService::Kind, QString>> m_messages;

    // A data module connected to the given SERVER NAME as the login user that sees every
    // company, with the module's session set-up.
    static std::unique_ptr<TGlobal_Library> clerk(const QString &serverName)
    {
        // Each call builds a new TGlobal_Library, so two clerks hold two separate connections.
        auto lib = std::make_unique<TGlobal_Library>();
        sql::Connection &c = lib->DBXConnection();
        c.setParam(QStringLiteral("Database"), serverName);
        c.setParam(QStringLiteral("User_Name"), testdb::env("R200_APP_USER"));
        c.setParam(QStringLiteral("Password"), testdb::env("R200_APP_PASSWORD"));
        c.open();
        return lib;
    }

    static QVariant scalar(sql::Connection &connection, const QString &text)
    {
        sql::Query q(connection);
        q.setSql(text);
        q.open();
        // An empty result gives an invalid QVariant, which the callers' conversions turn into 0,
        // false or an empty string.
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    // The report printed by r200-report against a server, as pdftotext reads it.
    QString reportText(const QString &serverName, const QStringList &filters, const QString &tag)
    {
        // The tag keeps the primary's and the standby's settings and PDF apart inside the one
        // temporary folder.
        const QString settings = m_dir.filePath(tag + QStringLiteral(".settings"));
        QFile s(settings);
        if (!s.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings text");
        s.write(QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\n")
                    .arg(serverName, testdb::env("R200_APP_USER"), testdb::env("R200_APP_PASSWORD"))
                    .toUtf8());
        s.close();
        const QString pdf = m_dir.filePath(tag + QStringLiteral(".pdf"));
        // Removed first so a run that writes nothing cannot leave an earlier PDF behind to be
        // read.
        QFile::remove(pdf);
        QProcess p;
        p.start(QStringLiteral(R200_REPORT_EXE),
                QStringList{QStringLiteral("--settings"), settings, QStringLiteral("--pdf"), pdf} + filters);
        // On failure the returned text starts with "r200-report failed" and lacks the page header,
        // so the caller's checks report it along with the tool's error output.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return QStringLiteral("r200-report failed: ") + QString::fromUtf8(p.readAllStandardError());
        return pdfText(pdf);
    }

    // The standby has replayed everything the primary holds now.
    static bool standbyCaughtUp()
    {
        // The primary's current WAL position is read once; the standby must reach at least that
        // point.
        testdb::Connection primary(testdb::Account::Admin);
        const QString lsn = primary.value(QStringLiteral("SELECT pg_current_wal_lsn()::text")).toString();
        auto standby = clerk(standbyName());
        // Up to 300 tries 100 ms apart, about 30 s in all.
        for (int tries = 0; tries < 300; ++tries) {
            sql::Query q(standby->DBXConnection());
            // The text form of the primary's position is cast back to pg_lsn so the positions
            // compare as WAL positions, not as strings.
            q.setSql(QStringLiteral("SELECT pg_last_wal_replay_lsn() >= :lsn::pg_lsn"));
            q.setParam(QStringLiteral("lsn"), lsn);
            q.open();
            if (q.field(0).value().toBool())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        R200_DB_VERIFY(testdb::missingEnvironment());
        if (standbyName().isEmpty())
            QFAIL("R200_STANDBY_SERVER_NAME is not set: start the instance with scripts/pg.sh start DIR small --standby "
                  "(scripts/test.sh does)");
        QVERIFY(m_dir.isValid());
        // Waiting before any test means writes made to the primary just before the run cannot make
        // the two servers differ.
        QVERIFY2(standbyCaughtUp(), "the standby did not catch up with the primary");
        // Messages are recorded instead of being shown; cleanupTestCase puts back an empty
        // handler.
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init() { m_messages.clear(); }
    void cleanupTestCase() { MessageService::setHandler({}); }

    // SERVER NAME names one server or several in libpq's syntax; target_session_attrs picks.
    void serverNameChoosesTheServer_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("standby");
        const QString dir = testdb::env("R200_PGHOST");
        const QString p = testdb::env("R200_PGPORT");
        const QString s = testdb::env("R200_STANDBY_PGPORT");
        // %1 is filled now with the socket folder for both hosts; each row fills the two ports in
        // its own order, so both.arg(s, p) gives port=standby,primary.
        const QString both = QStringLiteral("host=%1,%1 port=%2,%3 dbname=r200 ").arg(dir);
        QTest::newRow("the standby alone") << standbyName() << true;
        QTest::newRow("standby first, any") << both.arg(s, p) + "target_session_attrs=any" << true;
        // read-write passes over the standby listed first and lands on the primary, so
        // pg_is_in_recovery returns false.
        QTest::newRow("standby first, read-write") << both.arg(s, p) + "target_session_attrs=read-write" << false;
        QTest::newRow("primary first, read-only") << both.arg(p, s) + "target_session_attrs=read-only" << true;
        QTest::newRow("primary first, prefer-standby") << both.arg(p, s) + "target_session_attrs=prefer-standby" << true;
        // any takes the first host that answers, here the primary.
        QTest::newRow("primary first, any") << both.arg(p, s) + "target_session_attrs=any" << false;
        QTest::newRow("a URI over TCP, standby wanted")
            << QStringLiteral("postgresql://127.0.0.1:%1,127.0.0.1:%2/r200?target_session_attrs=standby").arg(p, s) << true;
        // Nothing listens on port 1; connect_timeout bounds that attempt, and the standby on the
        // second port is used.
        QTest::newRow("a server that is down is passed over")
            << QStringLiteral("host=%1,%1 port=1,%2 dbname=r200 connect_timeout=5").arg(dir, s) << true;
    }
    void serverNameChoosesTheServer()
    {
        QFETCH(QString, serverName);
        QFETCH(bool, standby);
        auto lib = clerk(serverName);
        sql::Connection &c = lib->DBXConnection();
        QCOMPARE(scalar(c, QStringLiteral("SELECT pg_is_in_recovery()")).toBool(), standby);
        // The session set-up worked there: role, company and a list.
        lib->SetEmpresa(2);
        // List 2 is emptied before the insert, so a leftover from an earlier row cannot make the
        // count pass.
        LimpaClausulaIn(c, 2);
        InsereClausulaIn(c, 2, 2345.0);
        QCOMPARE(scalar(c, QStringLiteral("SELECT pkg_veska.get_empresa()")).toInt(), 2);
        // Counts the view's rows whose SIF is in list 2; a count above zero shows that the list
        // written in this session is read back.
        QVERIFY(scalar(c, QStringLiteral("SELECT count(*) FROM veska.v_posicao_etiqueta_r200 WHERE codigo_sif IN "
                                         "(SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 2)"))
                    .toInt()
                > 0);
    }

    // The password check works on the standby too: its delay writes nothing, and a login that
    // only takes the role reads nothing there either.
    void theGateHoldsOnTheStandby()
    {
        // A plain QPSQL connection without the module's set-up, so the role is taken without its
        // password.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("standby-gate"));
        // db is reset before removeDatabase, so no copy of the connection is still held when it is
        // removed.
        auto remove = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("standby-gate"));
        });
        db.setHostName(testdb::env("R200_PGHOST"));
        db.setPort(testdb::env("R200_STANDBY_PGPORT").toInt());
        db.setDatabaseName(testdb::env("R200_PGDATABASE"));
        db.setUserName(testdb::env("R200_APP_USER"));
        db.setPassword(testdb::env("R200_APP_PASSWORD"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SET ROLE veska_user")));
        // Taking the role alone is not enough: reads fail with SQLSTATE 42501 and the gate's
        // message.
        QVERIFY(!q.exec(QStringLiteral("SELECT count(*) FROM veska_pcp.lote_entrada")));
        QVERIFY2(q.lastError().nativeErrorCode() == QLatin1String("42501")
                     && q.lastError().text().contains(QStringLiteral("Sessão não habilitada")),
                 qPrintable(q.lastError().text()));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!q.exec(QStringLiteral("SELECT veska.habilita_role('X')")));
        QVERIFY2(q.lastError().text().contains(QStringLiteral("Senha da role VESKA_USER inválida")), qPrintable(q.lastError().text()));
        // A wrong password takes at least 1000 ms to be refused.
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));

        // The right password is bound as a parameter rather than written into the statement text.
        QVERIFY(q.prepare(QStringLiteral("SELECT veska.habilita_role(?)")));
        q.addBindValue(testdb::env("R200_ROLE_PASSWORD"));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM veska_pcp.lote_entrada")) && q.next());
        QVERIFY(q.value(0).toInt() > 0);
    }

    void reportPrintsTheSameOnTheStandby_data()
    {
        QTest::addColumn<QStringList>("filters");
        const QStringList options{QStringLiteral("analitico"), QStringLiteral("sintetico"), QStringLiteral("seq-abate")};
        const QList<QPair<const char *, QStringList>> filters{
            {"every company", {"--empresa", "0", "--almoxarifado", "0"}},
            {"company 1 with its default warehouse", {"--empresa", "1"}},
            {"a SIF list", {"--empresa", "0", "--almoxarifado", "0", "--sif", "1234,3456,9999"}},
            {"a product mix", {"--empresa", "0", "--almoxarifado", "0", "--mix", "1"}},
            {"every mix and the available chambers", {"--empresa", "0", "--almoxarifado", "0", "--mix", "0", "--somente-disponiveis"}},
            {"production dates and no offal", {"--empresa", "2", "--almoxarifado", "0", "--sem-miudos", "--data-producao",
                                               QDate::currentDate().addDays(-60).toString(QStringLiteral("dd/MM/yyyy")) + ","
                                                   + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))}},
        };
        // Three options times six filter sets give 18 rows, each named "option, filter".
        for (const QString &option : options) {
            for (const auto &f : filters)
                QTest::addRow("%s, %s", qPrintable(option), f.first) << (f.second + QStringList{QStringLiteral("--opcao"), option});
        }
    }
    void reportPrintsTheSameOnTheStandby()
    {
        QFETCH(QStringList, filters);
        // Each server is printed by its own r200-report process with its own settings file.
        const QString onPrimary = maskRunTime(reportText(primaryName(), filters, QStringLiteral("primary")));
        const QString onStandby = maskRunTime(reportText(standbyName(), filters, QStringLiteral("standby")));
        // Rules out two equal failure texts: the primary's output must be a real report page.
        QVERIFY2(onPrimary.contains(QStringLiteral("Página 1 de")), qPrintable(onPrimary.left(500)));
        QCOMPARE(onStandby, onPrimary);
    }

    // The panel's descriptions and a lookup dialog (a server-side cursor) on the standby.
    void lookupsAndDescriptionsOnTheStandby()
    {
        // Set before the fixture is built, and put back when the test ends; the next check
        // confirms that the module landed on the standby.
        EnvironmentOverride onStandby({{"R200_SERVER_NAME", standbyName().toUtf8()}});
        testdb::ModuleFixture module;
        QVERIFY(scalar(module.connection(), QStringLiteral("SELECT pg_is_in_recovery()")).toBool());
        TF_RRastreabilidadeEstoqueFisicoProduto window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *produto = window.findChild<QLineEdit *>(QStringLiteral("edtProduto"));
        // The field must have focus before typing, so that leaving it with Tab runs the product
        // lookup.
        produto->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(produto->hasFocus());
        produto->setText(QStringLiteral("1002"));
        QTest::keyClick(produto, Qt::Key_Tab);
        // The description label is filled from the standby once the product field is left.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("txtProduto"))->text(), QStringLiteral("Quarto Dianteiro Bovino"));

        // The box-label pick list: the largest, read through a cursor page by page.
        bool shown = false;
        QStringList picked; // the texts of the row taken
        QTimer poll;
        // keyClick does not return while the dialog is up, so the dialog is driven from this 10 ms
        // timer, which keeps firing during the dialog's event loop.
        connect(&poll, &QTimer::timeout, this, [&] {
            // The dialog shows before its opening search has read the rows.
            if (!F_PesquisaGlobal7Report->isVisible() || sql::isWaiting())
                return;
            poll.stop();
            auto *grid = F_PesquisaGlobal7Report->findChild<QTableView *>(QStringLiteral("cxGrid1"));
            // Takes the first row; an empty grid leaves shown false and still closes the dialog
            // with OK.
            shown = grid->model()->rowCount() > 0;
            if (shown) {
                grid->setCurrentIndex(grid->model()->index(0, 0));
                for (int col = 0; col < grid->model()->columnCount(); ++col)
                    picked << grid->model()->index(0, col).data().toString();
            }
            F_PesquisaGlobal7Report->findChild<QToolButton *>(QStringLiteral("B_OK"))->click();
        });
        poll.start(10);
        auto *etiqueta = window.findChild<QLineEdit *>(QStringLiteral("edtEtiqueta"));
        etiqueta->setFocus();
        QTest::keyClick(etiqueta, Qt::Key_F3);
        QVERIFY(shown);
        // The field must hold one of the taken row's cell texts; which column fills it is not
        // checked.
        QVERIFY2(!etiqueta->text().isEmpty() && picked.contains(etiqueta->text()),
                 qPrintable(etiqueta->text() + " not in " + picked.join(QLatin1Char('|'))));
        // No message of any kind may have been shown during the lookups.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
    }

    // Two clerks on the same standby, their lists filled in turns: each reads only its own.
    void twoClerksOnTheStandbyKeepTheirLists()
    {
        auto a = clerk(standbyName());
        auto b = clerk(standbyName());
        sql::Connection &ca = a->DBXConnection();
        sql::Connection &cb = b->DBXConnection();
        // Keys 1 to 4 are emptied in both sessions first.
        for (int chave = 1; chave <= 4; ++chave) {
            LimpaClausulaIn(ca, chave);
            LimpaClausulaIn(cb, chave);
        }
        // Inserts alternate between the two sessions 500 times: a gets 1234 each time, and b gets
        // 3456 up to 3955.
        for (int i = 0; i < 500; ++i) {
            InsereClausulaIn(ca, 2, 1234.0);
            InsereClausulaIn(cb, 2, 3456.0 + i);
        }
        InsereClausulaIn(ca, 4, 5.0);
        const QString sifs = QStringLiteral("SELECT string_agg(DISTINCT numero::text, ',') FROM veska.clausula_in WHERE chave = 2");
        // a sees only its own rows: 500 copies of 1234 under key 2 plus one row under key 4 make
        // 501.
        QCOMPARE(scalar(ca, sifs).toString(), QStringLiteral("1234"));
        QCOMPARE(scalar(ca, QStringLiteral("SELECT count(*) FROM veska.clausula_in")).toInt(), 501);
        QCOMPARE(scalar(cb, QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 2")).toInt(), 500);
        // b sees none of a's key-4 row.
        QCOMPARE(scalar(cb, QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 4")).toInt(), 0);
        const QString boxesOfList = QStringLiteral("SELECT count(DISTINCT codigo_sif) FROM veska.v_posicao_etiqueta_r200 "
                                                   "WHERE codigo_sif IN (SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 2)");
        // Each list matches one SIF in the view: 1234 for a, and for b only one of its 500 numbers
        // appears there.
        QCOMPARE(scalar(ca, boxesOfList).toInt(), 1);
        QCOMPARE(scalar(cb, boxesOfList).toInt(), 1);
        QCOMPARE(scalar(ca, QStringLiteral("SELECT min(codigo_sif) FROM veska.v_posicao_etiqueta_r200 WHERE codigo_sif IN "
                                           "(SELECT NUMERO FROM VESKA.CLAUSULA_IN WHERE CHAVE = 2)"))
                     .toInt(),
                 1234);
    }

    // A failover with the window open: its primary goes away and the standby is promoted.
    // The next run reconnects, through SERVER NAME's list of hosts, to the promoted standby
    // and prints what it printed before. Runs on a pair of its own (the shared pair stays).
    void promotedStandbyIsReconnectedOnTheNextRun()
    {
        // pairDir is destroyed after the stop guard declared below, so the pair is stopped before
        // its folder is removed.
        QTemporaryDir pairDir(QStringLiteral("/tmp/r200-failover-XXXXXX"));
        QVERIFY(pairDir.isValid());
        // The server runs as the postgres system user, which must reach the pair's folder.
        QVERIFY(QFile::setPermissions(pairDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QString pair = pairDir.path() + QStringLiteral("/pg");
        // Runs the pair script under bash with its output merged, and returns that output only on
        // failure, so an empty string means success.
        auto pg = [&](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("bash"), QStringList{QStringLiteral(R200_PG_SCRIPT)} + args);
            // Allows five minutes for each step.
            const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            return ok ? QString() : QString::fromUtf8(p.readAll());
        };
        const QString started = pg({QStringLiteral("start"), pair, QStringLiteral("small"), QStringLiteral("--standby")});
        // Stops the pair on any exit from the test, including a failed check.
        auto stop = qScopeGuard([&] { pg({QStringLiteral("stop"), pair}); });
        QVERIFY2(started.isEmpty(), qPrintable(started));

        QHash<QByteArray, QByteArray> vars = readEnvFile(pair + QStringLiteral("/env"));
        const QString ports = QStringLiteral("%1,%2").arg(QString::fromUtf8(vars.value("R200_PGPORT")),
                                                            QString::fromUtf8(vars.value("R200_STANDBY_PGPORT")));
        // Both hosts are the pair's socket folder; read-write makes each connect choose whichever
        // server is primary at that moment.
        vars.insert("R200_SERVER_NAME", QStringLiteral("host=%1,%1 port=%2 dbname=r200 target_session_attrs=read-write")
                                            .arg(pair, ports)
                                            .toUtf8());
        // Set before the fixture and window are built, and put back when the test ends.
        EnvironmentOverride onPair(vars);
        testdb::ModuleFixture module;
        TF_RRastreabilidadeEstoqueFisicoProduto window;
        window.show();
        const QString pdf = m_dir.filePath(QStringLiteral("failover.pdf"));
        const QString port = QStringLiteral("SELECT current_setting('port')");
        // Before the failover, the module's session is on the pair's primary port.
        QCOMPARE(scalar(module.connection(), port).toByteArray(), vars.value("R200_PGPORT"));
        window.executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile, pdf);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        const QString before = maskRunTime(pdfText(pdf));
        QVERIFY(before.contains(QStringLiteral("Página 1 de")));

        const QString failedOver = pg({QStringLiteral("failover"), pair});
        QVERIFY2(failedOver.isEmpty(), qPrintable(failedOver));
        // Removed so the comparison below reads the second run's PDF, not the first one's.
        QFile::remove(pdf);
        window.executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile, pdf);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        QCOMPARE(maskRunTime(pdfText(pdf)), before);
        // The same connection now answers from the former standby's port, and that server is no
        // longer in recovery.
        QCOMPARE(scalar(module.connection(), port).toByteArray(), vars.value("R200_STANDBY_PGPORT"));
        QVERIFY(!scalar(module.connection(), QStringLiteral("SELECT pg_is_in_recovery()")).toBool());
    }
};

// QTEST_MAIN builds a QApplication, which the panel and dialog tests need.
QTEST_MAIN(TestStandby)
#include "tst_standby.moc"
