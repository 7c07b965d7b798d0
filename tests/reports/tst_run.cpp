/*
 * Tests a stock traceability report window end to end against a live test database: each test sets
 * the window's widgets, runs the report to a PDF, and checks the result. The PDF is read back
 * through pdftotext, and for the bookmarks through qpdf. Expected values come from SQL run on the
 * same connection, so the checks follow whatever rows the fixture holds. Each test function gets a
 * fresh fixture and a fresh window from init. Every user message is captured through the
 * MessageService handler installed once in initTestCase, so tests can assert on exact texts
 * without dialogs. cleanup destroys the window before the fixture.
 */
#include "modulefixture.h"
#include "data/globallibrary.h"
#include "forms/numedit.h"
#include "lookup/pesquisaglobal7report.h"
#include "forms/preview7.h"
#include "platform/core/errors.h"
#include "platform/report/reportviewer.h"
#include "platform/report/definition.h"
#include "platform/sql/dberror.h"
#include "platform/sql/query.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace r200;

// The run of the report window, through to the PDF, over the test plant.
class TestRun : public QObject
{
    Q_OBJECT

    std::optional<testdb::ModuleFixture> m_module;
    // Recreated for every test function in init and destroyed in cleanup before the fixture, so no
    // widget state carries from one test to the next.
    std::unique_ptr<TF_RRastreabilidadeEstoqueFisicoProduto> m_window;
    // Holds every message the window would show the user, appended by the handler from
    // initTestCase. init clears it, so each test sees only its own messages.
    QList<QPair<MessageService::Kind, QString>> m_messages;
    // One directory for the whole test case. Fixed file names such as r200.pdf are reused across
    // runs and tests, which is why runToText deletes its file first.
    QTemporaryDir m_dir;

    // Looks up a named child of the window by type. A missing or wrongly typed name calls qFatal,
    // which stops the whole test binary instead of handing a null pointer to the test.
    template <typename T = QWidget>
    T *w(const QString &name)
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }

    // Opens the statement on the fixture's connection and returns the first column of the first
    // row, or an invalid QVariant when there are no rows.
    QVariant scalar(const QString &text)
    {
        sql::Query q(m_module->connection());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    // Runs the report to a PDF and returns its text as pdftotext -layout reads it.
    QString runToText()
    {
        // The old PDF is removed before the run, so a run that writes nothing yields empty text
        // instead of the previous run's report.
        const QString pdf = m_dir.filePath(QStringLiteral("r200.pdf"));
        QFile::remove(pdf);
        m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile, pdf);
        QProcess p;
        // The "-" argument sends the text to standard output. The -layout option keeps rows on
        // their printed lines, which the header and total checks depend on. Pages in the output
        // are separated by form feeds, which later tests split on.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // A pdftotext that hangs aborts the whole binary after 60 seconds instead of leaving this
        // test blocked.
        if (!p.waitForFinished(60000))
            qFatal("pdftotext did not finish");
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    // The suite needs a real server named by the environment, so it fails at once without one. The
    // message handler is set here once for every test and removed in cleanupTestCase, since the
    // lambda captures this.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init()
    {
        // The fixture is emplaced before the window is built, so the window never exists without
        // its fixture.
        m_messages.clear();
        m_module.emplace();
        m_window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
    }
    void cleanup()
    {
        // The window is reset first: it goes away while the fixture it was built alongside still
        // exists.
        m_window.reset();
        m_module.reset();
    }
    void cleanupTestCase() { MessageService::setHandler({}); }

private:
    // Shows and activates the window, then waits until it really is active. Focus checks and modal
    // dialog polling only behave once the window is the active one.
    void show()
    {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Formats with Brazilian Portuguese separators as the report prints them: 1234.5 with 3
    // decimals gives "1.234,500".
    static QString brNumber(double v, int decimals)
    {
        QString t = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', decimals);
        return t;
    }

    // Reads every row of the statement into a list of variant lists, walking first, eof and next.
    // An empty result gives an empty list, so callers that take first() rely on the statement
    // always returning a row.
    QList<QVariantList> rows(const QString &text)
    {
        sql::Query q(m_module->connection());
        q.setSql(text);
        q.open();
        QList<QVariantList> out;
        for (q.first(); !q.eof(); q.next()) {
            QVariantList row;
            for (int c = 0; c < q.fieldCount(); ++c)
                row << q.field(c).value();
            out << row;
        }
        return out;
    }

    // The in-stock boxes the report lists with the panel's defaults, narrowed by `extra`.
    QString stockSql(const QString &select, const QString &extra = QStringLiteral("true"))
    {
        // The WHERE keeps boxes that are not cancelled, shipped or blocked, produced between 9999
        // days ago and today, matching the default stock days range 0 to 9999. The warehouse join
        // is LEFT, so boxes without one still count. `extra` is wrapped in parentheses so an OR
        // inside it stays under the AND chain: "a = 1 OR b = 2" becomes "... AND (a = 1 OR b =
        // 2)".
        return QStringLiteral("SELECT ") + select
               + QStringLiteral(" FROM veska_pcp.lote_entrada le JOIN veska_ven.produto p USING (sequencial_produto)"
                                " JOIN veska_ven.linha l ON l.sequencial_linha = p.sequencial_linha"
                                " LEFT JOIN veska_mat.almoxarifado a ON a.codigo_almoxarifado = le.codigo_almoxarifado"
                                " WHERE le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0"
                                " AND le.data_producao::date BETWEEN current_date - 9999 AND current_date AND (")
               + extra + QStringLiteral(")");
    }

    // Words of the PDF with their boxes, in points.
    struct Word
    {
        // Text as it appears between the word tags, without unescaping HTML entities.
        QString text;
        // Box corners in PDF points as pdftotext -bbox reports them. mm() converts them for the
        // layout checks.
        double xMin, yMin, xMax, yMax;
        // 1-based page number, counted from the page tags seen before the word.
        int page;
    };
    // Runs pdftotext -bbox and scans its HTML output line by line. The regular expression expects
    // the four attributes in the order xMin, yMin, xMax, yMax with the whole word tag on one line;
    // lines that do not match are skipped.
    QList<Word> words(const QString &pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        QList<Word> out;
        static const QRegularExpression re(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        // Starts at 0 so the first page tag makes it 1, and words on the first page get page 1.
        int page = 0;
        for (const QString &line : html.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("<page ")))
                ++page;
            const auto m = re.match(line);
            if (m.hasMatch())
                out.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                            m.captured(4).toDouble(), page});
        }
        return out;
    }
    // One point is 1/72 inch and one inch is 25.4 mm, so 72 pt gives 25.4 mm and 100 pt gives
    // about 35.28 mm.
    static double mm(double pt) { return pt / 72.0 * 25.4; }

    // The report option buttons are named rgOpcaoRelatorio followed by the index. The tests show
    // option 0 giving the "(Analítico)" title and option 2 "(Sintético por Seq. Abate)".
    QRadioButton *opcao(int index) { return w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio") + QString::number(index)); }

private Q_SLOTS:
    // Each run goes to the module's daily log (its filters, its rows, its outcome), and so
    // does every message a user is shown; no password does.
    void eachRunAndEveryMessageShownIsLogged()
    {
        // The log base directory is pointed at a temporary directory before any run, so the daily
        // log under LogPDV holds only this test's lines.
        QTemporaryDir logs;
        m_module->library().setLogBaseDir(logs.path());
        // A successful run should log its start, its row count and the file it wrote.
        runToText();
        // Ticking the slaughter filter and clearing its start date makes the second run refuse, so
        // it logs an interruption and the warning shown.
        w<QCheckBox>(QStringLiteral("ckbDataAbate"))->click(); // ticked without dates: refused
        w<DateEdit>(QStringLiteral("edtDataAbateIni"))->clearDate();
        QVERIFY_THROWS_EXCEPTION(Abort, m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile,
                                                                   m_dir.filePath(QStringLiteral("no.pdf"))));
        // Exactly one file must exist: both runs write to the same daily log.
        const QStringList files = QDir(logs.filePath(QStringLiteral("LogPDV"))).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith(QStringLiteral("R200_")));
        QFile log(logs.filePath(QStringLiteral("LogPDV/")) + files.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The start line must appear twice, because the refused run logs its start before its
        // checks stop it.
        QVERIFY2(text.count(QStringLiteral("Relatório iniciado: Rastreabilidade - Estoque Físico Produto (Sintético)")) == 2,
                 qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Relatório concluído: \\d+ linhas"))), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Relatório gravado: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Relatório interrompido")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Mensagem ao usuário: ATENÇÃO! É necessário informar a Data Abate Inicial")),
                 qPrintable(text));
        // The values of the password environment variables must not appear anywhere in the log
        // text.
        for (const char *secret : {"R200_APP_PASSWORD", "R200_ROLE_PASSWORD"})
            QVERIFY(!text.contains(qEnvironmentVariable(secret)));
    }

    // The panel is left untouched, so the header must show every filter's default and the run must
    // raise no message.
    void sinteticoWithDefaults()
    {
        const QString text = runToText();
        QVERIFY2(text.contains(QStringLiteral("Rastreabilidade - Estoque Físico Produto (Sintético)")), qPrintable(text.left(2000)));
        QVERIFY(text.contains(QStringLiteral("Empresa: (0) - Todas")));
        QVERIFY(text.contains(QStringLiteral("Almoxarifado: 0 - <Todos>")));
        QVERIFY(text.contains(QStringLiteral("Linha: 0 - <Todas>")));
        QVERIFY(text.contains(QStringLiteral("Dias Estoque: 0 à 9999")));
        QVERIFY(text.contains(QStringLiteral("SIF: <Todos>")));
        QVERIFY(text.contains(QStringLiteral("Estoque em:")));
        QVERIFY(!text.contains(QStringLiteral("Data Base:")));
        QVERIFY(!text.contains(QStringLiteral("Etiquetas")));
        QVERIFY(text.contains(QStringLiteral("Usuário: ") + qEnvironmentVariable("R200_APP_USER")));
        QVERIFY(m_messages.isEmpty());

        // The report totals under the last line: boxes, pieces and kilograms of every box listed.
        const QVariantList t = rows(stockSql(QStringLiteral("count(*), sum(le.quantidade), sum(coalesce(le.peso, 0))"))).first();
        // For 1234 boxes, 5678 pieces and 9876.5 kg the expected string is "1.234 5.678
        // 9.876,500". The text is simplified, collapsing the layout's spacing so the three totals
        // can match with single spaces.
        const QString expected = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(t[0].toLongLong()) + QLatin1Char(' ')
                                 + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(t[1].toLongLong()) + QLatin1Char(' ')
                                 + brNumber(t[2].toDouble(), 3);
        QVERIFY2(text.simplified().contains(expected), qPrintable(expected));
        // Page numbers: "Página X de N" right on every page.
        static const QRegularExpression pageRe(QStringLiteral("Página (\\d+) de (\\d+)"));
        // count stays -1 until the first match fixes N. Every later footer must carry the same N,
        // X must run 1, 2, 3 without gaps, and the final check makes the number of footers found
        // equal N.
        int pages = 0, count = -1;
        for (auto it = pageRe.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            ++pages;
            QCOMPARE(m.captured(1).toInt(), pages);
            if (count < 0)
                count = m.captured(2).toInt();
            QCOMPARE(m.captured(2).toInt(), count);
        }
        QCOMPARE(pages, count);
        // The footer of every page names the user, the last one's too.
        QCOMPARE(int(text.count(QStringLiteral("Usuário: ") + qEnvironmentVariable("R200_APP_USER"))), pages);
    }

    // Runs the analytic listing once with the addressed boxes grouped apart and once without.
    void analiticoListsEveryBox_data()
    {
        QTest::addColumn<bool>("agrupar");
        QTest::newRow("one list per row") << false;
        QTest::newRow("addressed labels apart") << true;
    }
    void analiticoListsEveryBox()
    {
        QFETCH(bool, agrupar);
        opcao(0)->click();
        if (agrupar)
            w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"))->click();
        const QString text = runToText();
        QVERIFY(text.contains(QStringLiteral("(Analítico)")));
        // Every box shows with its number, those without a warehouse too.
        const auto boxes = rows(stockSql(QStringLiteral("le.numero_caixa, le.id_camara IS NOT NULL")));
        QVERIFY(!boxes.isEmpty());
        for (const QVariantList &b : boxes)
            QVERIFY2(text.contains(b[0].toString()), qPrintable(b[0].toString()));
        // "Endereçadas" is also a substring of "Não Endereçadas", so subtracting the second count
        // leaves the standalone headings. Three matches, one of them inside "Não Endereçadas",
        // give 2.
        const int enderecadas = int(text.count(QStringLiteral("Endereçadas")) - text.count(QStringLiteral("Não Endereçadas")));
        if (agrupar) {
            QVERIFY(enderecadas > 0);
            QVERIFY(text.contains(QStringLiteral("Não Endereçadas")));
            QVERIFY(!text.contains(QStringLiteral("Etiquetas")));
        } else {
            QCOMPARE(enderecadas, 0);
            QVERIFY(text.contains(QStringLiteral("Etiquetas")));
        }
    }

    void checks_data()
    {
        // Steps are separated by ';'. Each is "what:args" with comma-separated args: "abate" and
        // "producao" take start,end dates, "base" one date, "almox" a code, "dias" two numbers,
        // "mix" none.
        QTest::addColumn<QString>("setup"); // a few words that set the panel up
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus"); // empty: the focus does not move

        // Shared ending of most warnings. The stock days and mix messages carry their own ending,
        // so they are written out in full.
        const QString v = QStringLiteral(" Por favor verifque.");
        QTest::newRow("slaughter start empty") << "abate:,today" << "ATENÇÃO! É necessário informar a Data Abate Inicial." + v
                                               << "edtDataAbateIni";
        QTest::newRow("slaughter end empty") << "abate:today," << "ATENÇÃO! É necessário informar a Data Abate Final." + v
                                             << "edtDataAbateFim";
        QTest::newRow("slaughter start after end")
            << "abate:today,yesterday" << "ATENÇÃO! A Data Abate Final deverá ser maior ou igual a Data Abate Inicial." + v
            << "edtDataAbateFim";
        QTest::newRow("base date empty") << "base:" << "ATENÇÃO! É necessário informar a Data Base." + v << "edtDataBase";
        // With a base date and warehouse 102 the run is refused for shipped or cancelled boxes
        // without an exit date. This warning leaves the focus where it was.
        QTest::newRow("base date with shipped boxes lacking an exit date")
            << "base:today;almox:102"
            << "OPERAÇÃO NÃO PERMITIDA!  Não é possivel utilizar a opção de Filtro por Data Base existem etiquetas expedidas ou "
               "canceladas sem registro no campo data movimentação saída"
            << "";
        QTest::newRow("production start empty") << "producao:,today"
                                                << "ATENÇÃO! É necessário informar a Data Produção Inicial." + v
                                                << "edtDataProducaoIni";
        QTest::newRow("production end empty") << "producao:today," << "ATENÇÃO! É necessário informar a Data Produção Final." + v
                                              << "edtDataProducaoFim";
        QTest::newRow("production start after end")
            << "producao:today,yesterday"
            << "ATENÇÃO! A Data Produção Final deverá ser maior ou igual a Data Produção Inicial." + v << "edtDataProducaoFim";
        QTest::newRow("stock days reversed")
            << "dias:20,10"
            << "ATENÇÃO! A quantidade de Dias Estoque Final não pode ser menor que a quantidade de Dias Estoque Inicial. Por "
               "favor verifique."
            << "edtDiasEstoqueFim";
        // With production starting ten days ago the run sets the final stock days to 10 (see
        // stockDaysFollowTheProductionStart). That is below the initial 20, so it raises the same
        // warning as reversed days.
        QTest::newRow("production start ten days ago with 20 initial stock days")
            << "producao:-10,today;dias:20,9999"
            << "ATENÇÃO! A quantidade de Dias Estoque Final não pode ser menor que a quantidade de Dias Estoque Inicial. Por "
               "favor verifique."
            << "edtDiasEstoqueFim";
        QTest::newRow("mix ticked without a code") << "mix:" << "ATENÇÃO! É necessário informar o Mix de Produto. Por favor verifique."
                                                   << "";
    }
    // Builds the panel from the setup words, runs, and expects an Abort with exactly one warning,
    // the focus on the named field, and no PDF.
    void checks()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        show();
        const QDate today = QDate::currentDate();
        // Maps "today", "yesterday" and "-N" (N days back) to dates. Any other word, including an
        // empty one, gives a null QDate, which is how "abate:,today" leaves the start date empty.
        auto date = [&](const QString &word) {
            if (word == QLatin1String("today"))
                return today;
            if (word == QLatin1String("yesterday"))
                return today.addDays(-1);
            if (word.startsWith(QLatin1Char('-')))
                return today.addDays(word.toInt());
            return QDate();
        };
        for (const QString &step : setup.split(QLatin1Char(';'))) {
            // section() splits at the first ':' only. "mix:" gives one empty argument, which the
            // mix branch does not read.
            const QString what = step.section(QLatin1Char(':'), 0, 0);
            const QStringList args = step.section(QLatin1Char(':'), 1).split(QLatin1Char(','));
            // Both date filters share the naming pattern: checkbox ckb<Name> and edits
            // edt<Name>Ini and edt<Name>Fim.
            if (what == QLatin1String("abate") || what == QLatin1String("producao")) {
                const QString name = what == QLatin1String("abate") ? QStringLiteral("DataAbate") : QStringLiteral("DataProducao");
                w<QCheckBox>(QStringLiteral("ckb") + name)->click();
                w<DateEdit>(QStringLiteral("edt") + name + QStringLiteral("Ini"))->setDate(date(args.value(0)));
                w<DateEdit>(QStringLiteral("edt") + name + QStringLiteral("Fim"))->setDate(date(args.value(1)));
            } else if (what == QLatin1String("base")) {
                w<QCheckBox>(QStringLiteral("ckbDataBase"))->click();
                w<DateEdit>(QStringLiteral("edtDataBase"))->setDate(date(args.value(0)));
            } else if (what == QLatin1String("almox")) {
                w<QLineEdit>(QStringLiteral("edtAlmoxarifado"))->setText(args.value(0));
            } else if (what == QLatin1String("dias")) {
                w<TNumEdit>(QStringLiteral("edtDiasEstoqueIni"))->setValue(args.value(0).toInt());
                w<TNumEdit>(QStringLiteral("edtDiasEstoqueFim"))->setValue(args.value(1).toInt());
            } else if (what == QLatin1String("mix")) {
                w<QCheckBox>(QStringLiteral("ckbMixProduto"))->click();
            }
        }
        // Focus is parked on the pallet field first, so the final check can tell a moved focus
        // from an unmoved one. QTRY waits because focus changes are applied through the event
        // loop.
        w<QLineEdit>(QStringLiteral("edtPallet"))->setFocus();
        QTRY_VERIFY(w<QLineEdit>(QStringLiteral("edtPallet"))->hasFocus());
        QVERIFY_THROWS_EXCEPTION(Abort, m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile,
                                                                   m_dir.filePath(QStringLiteral("no.pdf"))));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].first, MessageService::Kind::Warning);
        QCOMPARE(m_messages[0].second, message);
        // QTRY lets the window move the focus through pending events after the refusal returns.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus.isEmpty() ? QStringLiteral("edtPallet") : focus);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("no.pdf"))));
    }

    // Slaughter starts 30 days back and production 10 days back. After the run the final stock
    // days drop from 500 to 10, the days from the production start to today, so the production
    // start wins over the slaughter start.
    void stockDaysFollowTheProductionStart()
    {
        // Both date filters ticked: the production start decides.
        w<QCheckBox>(QStringLiteral("ckbDataAbate"))->click();
        w<DateEdit>(QStringLiteral("edtDataAbateIni"))->setDate(QDate::currentDate().addDays(-30));
        w<DateEdit>(QStringLiteral("edtDataAbateFim"))->setDate(QDate::currentDate());
        w<QCheckBox>(QStringLiteral("ckbDataProducao"))->click();
        w<DateEdit>(QStringLiteral("edtDataProducaoIni"))->setDate(QDate::currentDate().addDays(-10));
        w<DateEdit>(QStringLiteral("edtDataProducaoFim"))->setDate(QDate::currentDate());
        w<TNumEdit>(QStringLiteral("edtDiasEstoqueFim"))->setValue(500);
        runToText();
        QCOMPARE(double(w<TNumEdit>(QStringLiteral("edtDiasEstoqueFim"))->Value()), 10.0);
    }

    // Nothing is ticked, yet the run fills the four date edits with today. It also fills the base
    // date with the current date and time, within 60 seconds, while leaving that edit disabled.
    void emptyDatesGetDefaults()
    {
        runToText();
        for (const char *name : {"edtDataAbateIni", "edtDataAbateFim", "edtDataProducaoIni", "edtDataProducaoFim"})
            QCOMPARE(w<DateEdit>(QLatin1String(name))->date(), QDate::currentDate());
        QVERIFY(qAbs(w<DateEdit>(QStringLiteral("edtDataBase"))->dateTime().secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(!w<DateEdit>(QStringLiteral("edtDataBase"))->isEnabled()); // filled, still disabled
    }

    // The SIF list and the mix's products travel with the run's statement: nothing of them is
    // left in the session's list table.
    void sifListAndMixTravelWithTheRun()
    {
        // The input mixes padding, a non-number and a blank line. Only "abc" is reported, in one
        // message; the numbers 1234 and 2345 become the filter. The header text keeps the leading
        // space of the first line.
        w<QPlainTextEdit>(QStringLiteral("edtSIF"))->setPlainText(QStringLiteral(" 1234\nabc\n\n2345 "));
        w<QCheckBox>(QStringLiteral("ckbMixProduto"))->click();
        w<QLineEdit>(QStringLiteral("edtMixProduto"))->setText(QStringLiteral("0"));
        const QString text = runToText();
        QCOMPARE(m_messages.size(), 1);
        // The line first, then the field and what it takes.
        QVERIFY2(m_messages[0].second.startsWith(QStringLiteral("Campo Inválido: abc\n"))
                     && m_messages[0].second.contains(QStringLiteral("SIF (Embalagem)"))
                     && m_messages[0].second.contains(QStringLiteral("número SIF")),
                 qPrintable(m_messages[0].second));
        QCOMPARE(m_window->lastRun()->filters().flags.cabecalhoSIF, QStringLiteral(" 1234, 2345"));
        QVERIFY(m_window->lastRun()->filters().flags.vUtilizaFiltroSIF);
        QVERIFY(text.contains(QStringLiteral("SIF: 1234, 2345")));
        const RunFlags &flags = m_window->lastRun()->filters().flags;
        // The list holds the numbers as doubles, which is what the comparison expects.
        QCOMPARE(flags.listaSIF, (QVariantList{1234.0, 2345.0}));
        // Mix 0: the products of every mix.
        QCOMPARE(int(flags.listaMixProduto.size()),
                 rows(QStringLiteral("SELECT count(*) FROM veska_ven.produto_mix_item")).first().first().toInt());
        // After the run the session's list table must be empty: the lists went with the statement,
        // not through this table.
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM veska.clausula_in")).first().first().toInt(), 0);
        QVERIFY(text.contains(QStringLiteral("Mix de Produto: 0 -")));
    }

    void blankSifList()
    {
        w<QPlainTextEdit>(QStringLiteral("edtSIF"))->setPlainText(QStringLiteral("  \n\n   "));
        runToText();
        QCOMPARE(m_window->lastRun()->filters().flags.cabecalhoSIF, QStringLiteral("<Todos>"));
        QVERIFY(!m_window->lastRun()->filters().flags.vUtilizaFiltroSIF);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 2")).first().first().toInt(), 0);
    }

    void headerEchoesTheFilters()
    {
        show();
        // Sets a code and then calls edtExit as leaving the field would, so the window looks the
        // code up and fills its description before the run.
        auto leave = [&](const QString &suffix, const QString &value) {
            auto *e = w<QLineEdit>(QStringLiteral("edt") + suffix);
            e->setText(value);
            m_window->edtExit(e);
        };
        leave(QStringLiteral("Empresa"), QStringLiteral("1"));
        leave(QStringLiteral("LinhaProduto"), QStringLiteral("20"));
        w<QCheckBox>(QStringLiteral("ckbDataBase"))->click();
        w<DateEdit>(QStringLiteral("edtDataBase"))->setDate(QDate::currentDate());
        w<QCheckBox>(QStringLiteral("ckbListarSomenteCaixasDisponivel"))->click();
        const QString text = runToText();
        QVERIFY2(text.contains(QStringLiteral("Empresa: ( 01) - Frigorífico Vale Verde Ltda")), qPrintable(text.left(1500)));
        QVERIFY(text.contains(QStringLiteral("Almoxarifado: 101 - Estoque Central")));
        QVERIFY(text.contains(QStringLiteral("Linha: 20 - Bovinos - Desossa Resfriados")));
        QVERIFY(text.contains(QStringLiteral("Data Base: ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
        QVERIFY(!text.contains(QStringLiteral("Estoque em:")));
        // A later run without the base date shows "Estoque em:" again.
        w<QCheckBox>(QStringLiteral("ckbDataBase"))->click();
        const QString again = runToText();
        QVERIFY(again.contains(QStringLiteral("Estoque em:")));
        QVERIFY(!again.contains(QStringLiteral("Data Base:")));
    }

    // A code's exit that failed on the server leaves the key and description of the code
    // before; the run describes the code shown first and so never filters by the old one.
    void aCodeWhoseExitFailedIsDescribedByTheRun_data()
    {
        // Code 30 exists and must be described in the header. Code 99 does not, and the run must
        // refuse it.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("header"); // empty: the run is refused as an unknown code
        QTest::newRow("another line") << "30" << "Linha: 30 - Bovinos - Desossa Congelados";
        QTest::newRow("an unknown line") << "99" << "";
    }
    void aCodeWhoseExitFailedIsDescribedByTheRun()
    {
        QFETCH(QString, code);
        QFETCH(QString, header);
        show();
        auto *line = w<QLineEdit>(QStringLiteral("edtLinhaProduto"));
        line->setText(QStringLiteral("20"));
        m_window->edtExit(line);
        QCOMPARE(w<QLabel>(QStringLiteral("txtLinhaProduto"))->text(), QStringLiteral("Bovinos - Desossa Resfriados"));

        line->setText(code);
        // The hook throws before any statement reaches the server, so edtExit for the new code
        // fails. It is cleared right after so the run's own queries go through.
        m_module->connection().setBeforeStatement([](const QByteArray &) { throw sql::DbError(QStringLiteral("server gone")); });
        QVERIFY_THROWS_EXCEPTION(sql::DbError, m_window->edtExit(line));
        m_module->connection().setBeforeStatement({});

        const QString pdf = m_dir.filePath(QStringLiteral("r200.pdf"));
        QFile::remove(pdf);
        // For an unknown code the run gives one warning naming the field, writes no PDF, and the
        // test ends here.
        if (header.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Abort, m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile, pdf));
            QCOMPARE(m_messages.size(), 1);
            QCOMPARE(m_messages[0].second, QStringLiteral("ATENÇÃO! LinhaProduto não localizado.Por favor verifique."));
            QVERIFY(!QFile::exists(pdf));
            return;
        }
        const QString text = runToText();
        QVERIFY2(text.contains(header), qPrintable(text.left(1500)));
        QVERIFY(!text.contains(QStringLiteral("Desossa Resfriados")));
        QCOMPARE(w<QLabel>(QStringLiteral("txtLinhaProduto"))->text(), QStringLiteral("Bovinos - Desossa Congelados"));
        QVERIFY(m_messages.isEmpty());
    }

    // The column pointer comes from the first run's report and is read again after the second run.
    // The test therefore expects both runs to share that report object and the second run to reset
    // its alignment and position.
    void sequenceOptionThenAnotherRestoresTheChamber()
    {
        opcao(2)->click();
        QString text = runToText();
        QVERIFY(text.contains(QStringLiteral("(Sintético por Seq. Abate)")));
        QVERIFY(text.contains(QStringLiteral("Seq. Abate")));
        auto *column = m_window->lastRun()->report().find<report::DataField>(QStringLiteral("ppDBText6"));
        QCOMPARE(column->alignment, Qt::AlignHCenter);
        opcao(1)->click();
        text = runToText();
        QVERIFY(text.contains(QStringLiteral("Câmara")));
        QVERIFY(!text.contains(QStringLiteral("Seq. Abate")));
        QCOMPARE(column->alignment, Qt::AlignLeft);
        // The chamber's name ends where the boxes' column begins.
        QVERIFY(qAbs(column->leftMm + column->widthMm - 232.6) < 0.01);
    }

    void aLongSifListKeepsEveryPageForRows()
    {
        // 400 numbers: the plant's own among others that match nothing.
        QStringList sifs{QStringLiteral("1234"), QStringLiteral("4471")};
        // Two numbers plus 398 generated ones give 400 entries, the last being 50397. It must
        // print exactly once, on the first page.
        for (int i = 0; i < 398; ++i)
            sifs << QString::number(50000 + i);
        w<QPlainTextEdit>(QStringLiteral("edtSIF"))->setPlainText(sifs.join(QLatin1Char('\n')));
        const QString text = runToText();
        // SkipEmptyParts drops the empty piece after the final form feed, so the list size is the
        // page count.
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        // Each page header shows the list's first numbers and how many more there are; the
        // whole list prints once, under the first page's header.
        QVERIFY2(text.count(QStringLiteral("… e mais ")) == pages.size(), qPrintable(text.left(3000)));
        QCOMPARE(text.count(QStringLiteral("50397")), 1);
        QVERIFY2(pages.first().contains(QStringLiteral("50397")), qPrintable(pages.first()));
        // And every page has room for rows under its header.
        for (const QString &page : pages)
            QVERIFY2(page.contains(QStringLiteral("Destino")), qPrintable(page));
    }

    // The PDF's bookmarks are the report's own structure: each product line, and under it its
    // destinations, each going to the page where its heading prints; no pages, no products.
    void thePdfOutlineListsLinesAndTheirDestinations()
    {
        opcao(0)->setChecked(true);
        const QString text = runToText();
        QStringList printed; // "level title page" of each heading, in the order of the pages
        // Matches rows starting with "Linha" or "Destino" and captures the title after them.
        // Repeated headings marked "(continuação)" are skipped because they get no bookmark.
        static const QRegularExpression heading(QStringLiteral("^\\s*(Linha|Destino)\\s+(\\S.*?)\\s*$"));
        // No SkipEmptyParts here, so the list index plus 1 is the page number. An empty trailing
        // piece contains no heading.
        const QStringList pages = text.split(QLatin1Char('\f'));
        for (int page = 0; page < pages.size(); ++page)
            for (const QString &row : pages[page].split(QLatin1Char('\n'))) {
                const auto m = heading.match(row);
                if (m.hasMatch() && !row.contains(QStringLiteral("(continuação)")))
                    printed << QStringLiteral("%1 %2 %3")
                                   .arg(m.captured(1) == QLatin1String("Linha") ? 1 : 2)
                                   .arg(m.captured(2))
                                   .arg(page + 1);
            }
        // At least four headings must print, so the later comparison cannot pass between two short
        // or empty lists.
        QVERIFY2(printed.size() >= 4, qPrintable(printed.join(QLatin1Char('\n'))));

        QProcess qpdf;
        // Reads the outline of the PDF that runToText just wrote to r200.pdf, as JSON limited to
        // the outlines key.
        qpdf.start(QStringLiteral("qpdf"),
            {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                m_dir.filePath(QStringLiteral("r200.pdf"))});
        QVERIFY(qpdf.waitForFinished(60000));
        QStringList bookmarks;
        // Walks the outline depth first, each node before its kids, one level deeper per nesting.
        // A line on page 1 with a destination on page 2 gives "1 <title> 1" then "2 <title> 2",
        // the same order the headings print in.
        const std::function<void(const QJsonArray &, int)> walk = [&](const QJsonArray &nodes, int level) {
            for (const QJsonValue &node : nodes) {
                const QJsonObject o = node.toObject();
                bookmarks << QStringLiteral("%1 %2 %3")
                                 .arg(level)
                                 .arg(o.value("title").toString())
                                 .arg(o.value("destpageposfrom1").toInt());
                walk(o.value("kids").toArray(), level + 1);
            }
        };
        walk(QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("outlines").toArray(), 1);
        // Exact equality: the same levels, titles and pages, in the same order, with no extra
        // bookmark.
        QCOMPARE(bookmarks, printed);
    }

    void imprimeThenVisualiza()
    {
        // "&Imprime" goes to the print dialog, the next "&Visualiza" to the preview window,
        // each through the print form's dispatch of the real buttons.
        show();
        QStringList seen;
        // Every 20 ms the timer looks at the active modal widget and answers it, since the buttons
        // open modal windows that block the test until closed.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == m_window.get())
                return;
            if (auto *print = qobject_cast<QPrintDialog *>(modal)) {
                seen << QStringLiteral("print dialog");
                print->reject();
            } else if (modal->objectName() == QLatin1String("msgSemImpressora")) {
                // Without a printer the window shows this box instead of the dialog, and it counts
                // as the same step.
                seen << QStringLiteral("print dialog"); // no printer here: the box that says so
                qobject_cast<QDialog *>(modal)->reject();
            } else if (auto *preview = qobject_cast<TCF_Preview7 *>(modal)) {
                // The preview is left open until its viewer has at least one page, so it is not
                // closed mid-generation.
                if (!preview->findChild<report::ReportViewer *>(QStringLiteral("ppViewer1"))->pageCount())
                    return; // still generating its first page
                seen << QStringLiteral("preview");
                preview->close();
            }
        });
        poll.start(20);
        w<QToolButton>(QStringLiteral("B_Imprime"))->click();
        QTRY_COMPARE(seen, QStringList{QStringLiteral("print dialog")});
        w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("print dialog"), QStringLiteral("preview")}));
        // The global preview pointer must be null again once the preview closed.
        QVERIFY(!CF_Preview7); // released after it closed
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
    }

    // A session that lost its enabling (reset, the role taken again without the password)
    // reads no row of the plant: "Visualiza" fails and names the cause, instead of showing
    // an empty report.
    void aSessionNotEnabledSaysSo()
    {
        // RESET ALL and SET ROLE without the password leave a session that reads no rows.
        // Visualiza must then give one error message quoting the database's text, and must leave
        // no preview open.
        show();
        sql::Query q(m_module->connection());
        q.setSql(QStringLiteral("RESET ALL"));
        q.execSql();
        q.setSql(QStringLiteral("SET ROLE veska_user"));
        q.execSql();
        w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
        QTRY_COMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].first, MessageService::Kind::Error);
        // Whom to call first, the database's own words after it.
        QCOMPARE(m_messages[0].second,
                 QStringLiteral("O banco de dados recusou o acesso a estes dados. Chame o administrador do sistema.\n\n"
                                "Mensagem do banco de dados: Sessão não habilitada: a role VESKA_USER não foi habilitada "
                                "com a sua senha nesta sessão (42501)"));
        QVERIFY(!CF_Preview7);
    }

    void visualizaThenExportarPlanilha()
    {
        // Ctrl+Shift+E in the preview: the type chosen in the file chooser decides the file;
        // the user is told where it went.
        show();
        opcao(1)->click();
        // One export per case: the file chooser's type filter, the name typed without a suffix,
        // the file expected on disk, and the bytes it must begin with.
        struct Case
        {
            QString filter;
            QString typed; // the name typed, without a suffix
            QString written;
            QByteArray starts;
        };
        const Case cases[] = {
            {QStringLiteral("Planilhas XLSX (*.xlsx)"), QStringLiteral("estoque"), QStringLiteral("estoque.xlsx"),
             QByteArray("PK\x03\x04")},
            {QStringLiteral("Texto separado por ponto e vírgula (*.csv)"), QStringLiteral("estoque"),
             QStringLiteral("estoque.csv"), QByteArray("\xEF\xBB\xBFLinha;Destino;Produto;")},
        };
        for (const Case &c : cases) {
            m_messages.clear();
            bool exported = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                QWidget *modal = QApplication::activeModalWidget();
                // Picks the filter and emits filterSelected itself as a user's choice would, types
                // the name into the chooser's edit and accepts. The window must then add the
                // suffix from the chosen type.
                if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
                    chooser->selectNameFilter(c.filter);
                    Q_EMIT chooser->filterSelected(c.filter);
                    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    name->setText(m_dir.filePath(c.typed));
                    static_cast<QDialog *>(chooser)->accept();
                } else if (auto *preview = qobject_cast<TCF_Preview7 *>(modal)) {
                    if (!preview->findChild<report::ReportViewer *>(QStringLiteral("ppViewer1"))->pageCount())
                        return;
                    // The flag makes the shortcut go once per case. Later ticks only wait for the
                    // "Planilha gravada em" message before closing the preview.
                    if (!exported) {
                        exported = true;
                        // Outside this timer's call, so that the timer still answers the chooser.
                        QTimer::singleShot(0, preview, [preview] {
                            QTest::keyClick(preview, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
                        });
                    } else if (!m_messages.isEmpty()) {
                        preview->close();
                    }
                }
            });
            poll.start(20);
            w<QToolButton>(QStringLiteral("B_Visualiza"))->click();
            // The case ends once the global preview pointer is cleared, which happens only after
            // the export message closed the preview.
            QTRY_VERIFY(!CF_Preview7);
            const QString written = m_dir.filePath(c.written);
            QCOMPARE(m_messages.size(), 1);
            QCOMPARE(m_messages.first().second, QStringLiteral("Planilha gravada em ") + written);
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Reads only as many bytes as the expected start holds and compares them to the
            // leading bytes expected for that format.
            QVERIFY2(file.read(c.starts.size()) == c.starts, qPrintable(c.written));
        }
    }

    void layoutByPosition()
    {
        opcao(0)->click();
        const QString pdf = m_dir.filePath(QStringLiteral("layout.pdf"));
        m_window->executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Output::PdfFile, pdf);
        const auto all = words(pdf);
        // Returns the first word with that text on page 1. With no match it returns a zero Word,
        // which fails the position checks rather than crashing.
        auto first = [&](const QString &t) {
            for (const Word &wd : all)
                if (wd.text == t && wd.page == 1)
                    return wd;
            return Word{};
        };
        // The title ends at 282.8 mm of the printable area; the page number at 279.9 mm.
        const Word analitico = first(QStringLiteral("(Analítico)"));
        // Expected positions are given in the printable area, so each adds 6.35 mm to reach the
        // page coordinates pdftotext reports.
        QVERIFY(qAbs(mm(analitico.xMax) - (6.35 + 282.8)) < 1.5);
        const Word kg = first(QStringLiteral("Kg"));
        // 264.3 + 18.5 = 282.8 mm, so the "Kg" heading ends where the title ends, within 1 mm.
        QVERIFY(qAbs(mm(kg.xMax) - (6.35 + 264.3 + 18.5)) < 1.0);
        const Word r200 = first(QStringLiteral("R200"));
        // "R200" must lie entirely inside the 14.6 mm slot starting at 269.9 mm of the printable
        // area.
        QVERIFY(mm(r200.xMin) > 6.35 + 269.9 && mm(r200.xMax) < 6.35 + 269.9 + 14.6);
        // Box lists in three columns starting at 0, 63.5 and 133.35 mm of the printable area.
        QList<double> columns;
        for (const Word &wd : all) {
            // Only "Etiqueta" words lower than 90 mm from the top are taken. Subtracting 6.35 and
            // 24.6 mm gives each column's start: a word at 30.95 mm, about 87.7 pt, yields 0.
            if (wd.text == QLatin1String("Etiqueta") && mm(wd.yMin) > 90)
                columns << mm(wd.xMin) - 6.35 - 24.6;
        }
        QVERIFY(!columns.isEmpty());
        for (double c : columns)
            QVERIFY2(qAbs(c - 0) < 1 || qAbs(c - 63.5) < 1 || qAbs(c - 133.35) < 1, qPrintable(QString::number(c)));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test. The
// moc include is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
