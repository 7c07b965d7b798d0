/*
 * GUI tests of the two lookup dialogs, the multi-column report lookup and the single-result
 * lookup, run against a live database through a module fixture rebuilt for each test. A test sets
 * the request in parametrosPesquisa or passes the statement to Open, arms a WhenShown driver, then
 * calls Open. The driver inspects and operates the dialog from inside the dialog's own modal loop
 * and must end with a click, key or reject that closes it. After Open returns, the test checks the
 * result, what the driver recorded and the message boxes the recorder caught. A lookup that takes
 * a single row at opening is never shown, so its driver never runs.
 */
#include "data/globallibrary.h"
#include "platform/sql/browsecursor.h"
#include "lookup/lookupdialog.h"
#include "lookup/lookupmodel.h"
#include "lookup/pesquisaglobal7.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "messagerecorder.h"
#include "modulefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

using namespace r200;

// Lets multiSelection_data store a std::function in a QTest column and lets multiSelection fetch
// it back.
Q_DECLARE_METATYPE(std::function<void(TF_PesquisaGlobal7Report *)>)

namespace {

// A lookup whose opening search waits with events running, as a statement waiting on the
// server does.
class SlowOpeningLookup : public LookupDialog
{
public:
    SlowOpeningLookup() : LookupDialog(QStringLiteral("SlowOpeningLookup"), QStringLiteral("cxGrid1"), 40, nullptr) {}
    bool searched = false;

private:
    // The search starts from FormShow, so its wait falls inside the showing, which is where
    // closingWhileTheOpeningSearchWaits sends its close.
    void FormShow() override { B_LocalizaClick(); }
    void B_LocalizaClick() override
    {
        // qWait keeps processing events for 300 ms, so timers (the test's close among them) fire
        // during the search.
        QTest::qWait(300);
        searched = true;
    }
};

// Acts on a modal dialog once it shows, from the event loop the dialog itself runs.
// A dialog that closes on its own before that never sees the action. The watchdog only
// keeps a faulty dialog from hanging the suite.
class WhenShown
{
public:
    // The lambdas capture this, so the object must outlive the dialog's exec. Each test keeps its
    // driver on the stack around the call to Open.
    WhenShown(QDialog *dialog, std::function<void()> action)
    {
        // Interval 0 polls on every pass of the event loop, so the action runs on the first pass
        // where the dialog is visible and no statement is waiting.
        m_poll.setInterval(0);
        QObject::connect(&m_poll, &QTimer::timeout, dialog, [this, dialog, action] {
            // A timer also fires while a slow statement waits in its event loop; a user's
            // input would be held back until it ends, so the action waits for that too.
            if (!dialog->isVisible() || sql::isWaiting())
                return;
            // Stopping first makes the action run once only; m_ran lets a test tell a dialog that
            // never showed from one that did.
            m_poll.stop();
            m_ran = true;
            // Keys reach the dialog's shortcuts only while its window is active.
            dialog->activateWindow();
            // A window that fails to become active only gets a warning; the action still runs, and
            // key-driven checks then fail on their own.
            if (!QTest::qWaitForWindowActive(dialog))
                qWarning("the dialog did not become active");
            action();
        });
        m_poll.start();
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, dialog, [dialog] {
            // A dialog that already closed is left alone; only one still open after 20 s is
            // rejected.
            if (dialog->isVisible())
                dialog->reject();
        });
        m_watchdog.start(20000);
    }
    bool ran() const { return m_ran; }

private:
    QTimer m_poll;
    QTimer m_watchdog;
    bool m_ran = false;
};

// Three rows with a SEL column, codes 1 to 3.
const QString kThree = QStringLiteral(
    "SELECT 0 AS \"SEL\", v.* FROM (VALUES (1, 'Alfa'), (2, 'Beta'), (3, 'Gama')) v(\"Código\", \"Descrição\")");

// Rows with an active flag as the last column.
const QString kFlagged = QStringLiteral(
    "SELECT v.* FROM (VALUES (1, 'Alfa', 1), (2, 'Beta', 0), (3, 'Gama', 1), (4, 'Delta', 1)) "
    "v(\"Código\", \"Descrição\", ATIVO)");

} // namespace

class TestPesquisa : public QObject
{
    Q_OBJECT

    std::optional<testdb::ModuleFixture> m_module;
    // Set afresh in init from the fixture and the module's dialog globals, once per test.
    TGlobal_Library *m_lib = nullptr;
    TF_PesquisaGlobal7Report *m_report = nullptr; // the module's dialogs
    TF_PesquisaGlobal7 *m_single = nullptr;
    std::unique_ptr<MessageRecorder> m_boxes; // every box is answered; tests that expect none check it

    // Stops the whole run with qFatal when a widget name is missing, so a renamed widget fails
    // loudly instead of through a null pointer.
    template <typename T = QWidget>
    T *child(QWidget *dialog, const char *name)
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // Opens a separate connection with the application login read from the environment, apart from
    // the fixture's sessions; used to end the cursor's session from outside.
    static void openAsTheAppUser(sql::Connection &c)
    {
        c.setParam(QStringLiteral("Database"), qEnvironmentVariable("R200_SERVER_NAME"));
        c.setParam(QStringLiteral("User_Name"), qEnvironmentVariable("R200_APP_USER"));
        c.setParam(QStringLiteral("Password"), qEnvironmentVariable("R200_APP_PASSWORD"));
        c.open();
    }

    // Counts the model's columns that the grid does not hide.
    int visibleColumns(QTableView *grid)
    {
        int n = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            n += grid->isColumnHidden(c) ? 0 : 1;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        // Without a server name nothing can run, so each test fails at once.
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        // A fresh recorder and fixture per test keep recorded boxes and dialog state from carrying
        // over between tests.
        m_boxes = std::make_unique<MessageRecorder>();
        m_module.emplace();
        m_lib = &m_module->library();
        m_report = F_PesquisaGlobal7Report;
        m_single = F_PesquisaGlobal7;
    }
    void cleanup()
    {
        m_module.reset();
        m_boxes.reset();
    }

    void oneRowIsAcceptedOnOpen()
    {
        m_report->parametrosPesquisa.Sql = QStringLiteral("SELECT 7 AS codigo, 'Única' AS nome");
        // With one row the dialog is never shown: Open returns at once and clears Sql, so the
        // request is used up.
        const auto result = m_report->Open();
        QVERIFY(result.has_value());
        // The result is the first column's text, "7".
        QCOMPARE(*result, QStringList{QStringLiteral("7")});
        QVERIFY(m_report->parametrosPesquisa.Sql.isEmpty());
        QVERIFY(!m_report->isVisible());
    }

    void theSessionCompanyReachesTheLookup()
    {
        // The company set on the library must reach the session the lookup's statement runs in;
        // the statement reads it back.
        m_lib->SetEmpresa(5);
        m_report->parametrosPesquisa.Sql = QStringLiteral("SELECT pkg_veska.get_empresa() AS empresa, 'x' AS nome");
        QCOMPARE(m_report->Open().value_or(QStringList()), QStringList{QStringLiteral("5")});
    }

    void defaultFieldAndComparison_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("searchFails");
        // The default field is the second column. A one-column statement therefore leaves the
        // field combo empty, and the quoted empty name in the condition makes the server report a
        // zero-length identifier.
        QTest::newRow("two columns: second column, Contendo")
            << "SELECT x AS codigo, 'N' || x AS nome FROM generate_series(1, 3) x" << "nome" << false;
        QTest::newRow("one column: no field, the search fails in the database")
            << "SELECT x AS codigo FROM generate_series(1, 3) x" << "" << true;
    }
    void defaultFieldAndComparison()
    {
        QFETCH(QString, sql);
        QFETCH(QString, field);
        QFETCH(bool, searchFails);
        MessageRecorder &boxes = *m_boxes;
        m_report->parametrosPesquisa.Sql = sql;
        QString shownField, shownOperator;
        int rows = -1;
        // Reads both combos and the row count from inside the dialog, then cancels, so Open
        // returns no value.
        WhenShown driver(m_report, [&] {
            shownField = child<QComboBox>(m_report, "ComboBox1")->currentText();
            shownOperator = child<QComboBox>(m_report, "ComboBox2")->currentText();
            rows = m_report->model()->rowCount();
            QTest::mouseClick(child<QToolButton>(m_report, "B_Cancela"), Qt::LeftButton);
        });
        QVERIFY(!m_report->Open().has_value());
        QVERIFY(driver.ran());
        QCOMPARE(shownField, field);
        QCOMPARE(shownOperator, QStringLiteral("Contendo"));
        QCOMPARE(boxes.count(), searchFails ? 1 : 0);
        if (searchFails) {
            QCOMPARE(boxes.boxes().first().kind, MessageService::Kind::Error);
            QVERIFY2(boxes.texts().first().contains(QLatin1String("zero-length")), qPrintable(boxes.texts().first()));
        }
        // The failing search leaves the list with no rows, alongside its single error box.
        QCOMPARE(rows, searchFails ? 0 : 3);
    }

    void activeFlag_data()
    {
        QTest::addColumn<bool>("ativos");
        QTest::addColumn<bool>("inativos");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("lastLine");
        // The server folds the unquoted ATIVO of kFlagged to lower case, so the quoted "ativo" of
        // the added line finds it. Only active adds = 1, only inactive adds = 0, and both add no
        // line.
        QTest::newRow("only Ativos") << true << false << QStringList{"1", "3", "4"} << "AND \"ativo\" = 1";
        // The single inactive row comes from a search run while the dialog is shown, so it is
        // listed, not accepted.
        QTest::newRow("only Inativos (one row, no accept)") << false << true << QStringList{"2"} << "AND \"ativo\" = 0";
        QTest::newRow("both: no condition") << true << true << QStringList{"1", "2", "3", "4"} << "";
    }
    void activeFlag()
    {
        QFETCH(bool, ativos);
        QFETCH(bool, inativos);
        QFETCH(QStringList, codes);
        QFETCH(QString, lastLine);
        m_report->parametrosPesquisa.Sql = kFlagged;
        QStringList shown;
        QString line;
        bool panel = false;
        QList<QColor> colours;
        WhenShown driver(m_report, [&] {
            panel = child(m_report, "pnlAtivo")->isVisible();
            auto *a = child<QCheckBox>(m_report, "chkAtivos");
            auto *i = child<QCheckBox>(m_report, "chkInativos");
            // The dialog opens with only Ativos ticked. Clicking Inativos first means both boxes
            // are never unticked together, which would bring up the message of the next test.
            if (inativos != i->isChecked())
                QTest::mouseClick(i, Qt::LeftButton);
            if (ativos != a->isChecked())
                QTest::mouseClick(a, Qt::LeftButton);
            LookupModel *m = m_report->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                shown << m->text(r, 0);
                colours << m->textColour(r);
            }
            // The last statement line is the flag condition, or an empty line when both flags are
            // ticked.
            line = m_report->sqlLines().last();
            m_report->reject();
        });
        m_report->Open();
        QVERIFY(panel);
        QCOMPARE(shown, codes);
        QCOMPARE(line, lastLine);
        // The current (first) row in white; among the others inactive rows red, active black.
        QCOMPARE(colours.value(0), QColor(Qt::white));
        for (int r = 1; r < shown.size(); ++r)
            QCOMPARE(colours[r], shown[r] == QLatin1String("2") ? QColor(Qt::red) : QColor(Qt::black));
        // An index that is no row also gets a white background.
        QCOMPARE(m_report->model()->backgroundColour(-2), QColor(Qt::white));
    }

    // Unticking the only ticked flag leaves neither one; the dialog answers with an information
    // box and keeps its three active rows.
    void uncheckingBothFlagsShowsTheMessageAndKeepsTheRows()
    {
        MessageRecorder &boxes = *m_boxes;
        m_report->parametrosPesquisa.Sql = kFlagged;
        int before = -1, after = -1;
        WhenShown driver(m_report, [&] {
            before = m_report->model()->rowCount();
            QTest::mouseClick(child<QCheckBox>(m_report, "chkAtivos"), Qt::LeftButton);
            after = m_report->model()->rowCount();
            m_report->reject();
        });
        m_report->Open();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !")});
        QCOMPARE(boxes.boxes().first().kind, MessageService::Kind::Information);
        QCOMPARE(before, 3);
        QCOMPARE(after, 3);
    }

    // The flag is found by a text search of the statement, so the ATIVO inside INATIVO in a
    // comment shows the panel. The added condition then names a column the statement lacks.
    void ativoAnywhereInTheTextSwitchesTheFlagOn()
    {
        MessageRecorder &boxes = *m_boxes;
        m_report->parametrosPesquisa.Sql =
            QStringLiteral("SELECT x AS codigo, 'N' AS nome /* INATIVO */ FROM generate_series(1, 3) x");
        bool panel = false;
        WhenShown driver(m_report, [&] {
            panel = child(m_report, "pnlAtivo")->isVisible();
            m_report->reject();
        });
        m_report->Open();
        QVERIFY(panel);
        // No such column: the flag condition is the database's error, shown in the error box.
        QVERIFY(!boxes.texts().isEmpty());
        QVERIFY2(boxes.texts().first().contains(QLatin1String("ATIVO")), qPrintable(boxes.texts().first()));
    }

    void multiSelection_data()
    {
        using Act = std::function<void(TF_PesquisaGlobal7Report *)>;
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Act>("act");
        QTest::addColumn<QStringList>("result");
        const Act ok = [](TF_PesquisaGlobal7Report *d) { d->findChild<QToolButton *>("B_OK")->click(); };
        // Ticks a row through the model's check-state role on column 0, the SEL column.
        auto tick = [](TF_PesquisaGlobal7Report *d, int row) { d->model()->setData(d->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole); };
        QTest::newRow("three rows, none ticked: empty list") << kThree << ok << QStringList();
        // Row 2 is ticked before row 0, yet the list reads 1 then 3.
        QTest::newRow("three rows, first and last ticked, in the data set's order")
            << kThree << Act([=](TF_PesquisaGlobal7Report *d) { tick(d, 2); tick(d, 0); ok(d); }) << QStringList{"1", "3"};
        QTest::newRow("select all") << kThree
                                    << Act([=](TF_PesquisaGlobal7Report *d) { d->findChild<QToolButton *>("b_SelecionarTodos")->click(); ok(d); })
                                    << QStringList{"1", "2", "3"};
        // Ticking row 1 and inverting leaves rows 0 and 2, codes 1 and 3.
        QTest::newRow("tick one, invert")
            << kThree << Act([=](TF_PesquisaGlobal7Report *d) { tick(d, 1); d->findChild<QToolButton *>("b_InverterSelecao")->click(); ok(d); })
            << QStringList{"1", "3"};
        QTest::newRow("select all, clear all")
            << kThree << Act([=](TF_PesquisaGlobal7Report *d) {
                   d->findChild<QToolButton *>("b_SelecionarTodos")->click();
                   d->findChild<QToolButton *>("b_DesmarcarTodos")->click();
                   ok(d);
               })
            << QStringList();
        // There is no OK click here: the double-click alone must tick and confirm.
        QTest::newRow("double-click ticks the current row and confirms")
            << kThree << Act([](TF_PesquisaGlobal7Report *d) {
                   auto *grid = d->findChild<QTableView *>("cxGrid1");
                   grid->setCurrentIndex(grid->model()->index(1, 1));
                   const QRect cell = grid->visualRect(grid->model()->index(1, 1));
                   // A double-click is a press and release followed by the double-click press.
                   QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
                   QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
               })
            << QStringList{"2"};
        // The one row is taken at once even in multiple selection. The result skips the sel
        // column: "9" is codigo, not sel's 0.
        QTest::newRow("one row, unticked, is the result (accepted at once)")
            << QStringLiteral("SELECT 0 AS sel, 9 AS codigo, 'Só' AS nome") << ok << QStringList{"9"};
    }
    void multiSelection()
    {
        using Act = std::function<void(TF_PesquisaGlobal7Report *)>;
        QFETCH(QString, sql);
        QFETCH(Act, act);
        QFETCH(QStringList, result);
        m_report->parametrosPesquisa.Sql = sql;
        m_report->parametrosPesquisa.utilizaMultiplasSelecao = true;
        bool band = false;
        // "?" marks a header never read; the tick column's header must come back empty.
        QString checkHeader = QStringLiteral("?");
        WhenShown driver(m_report, [&] {
            band = child(m_report, "pnlMultiplasSelecao")->isVisible();
            checkHeader = m_report->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
            act(m_report);
        });
        const auto list = m_report->Open();
        QVERIFY(list.has_value());
        QCOMPARE(*list, result);
        // Only a dialog that showed can be checked for its band; in the one-row case the driver
        // never runs.
        if (driver.ran()) {
            QVERIFY(band);
            QCOMPARE(checkHeader, QString());
        }
        // Open resets the multiple-selection request on every path.
        QVERIFY(!m_report->parametrosPesquisa.utilizaMultiplasSelecao);
    }

    void cancelReturnsNothingAndResetsTheRequest_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancela button") << false;
        QTest::newRow("Escape key") << true;
    }
    void cancelReturnsNothingAndResetsTheRequest()
    {
        QFETCH(bool, byEscape);
        m_report->parametrosPesquisa.Sql = kThree;
        m_report->parametrosPesquisa.utilizaMultiplasSelecao = true;
        // A non-default field, so the reset back to 2 can be seen.
        m_report->parametrosPesquisa.DefaultField = 3;
        WhenShown driver(m_report, [&] {
            if (byEscape)
                QTest::keyClick(child(m_report, "cxGrid1"), Qt::Key_Escape);
            else
                QTest::mouseClick(child<QToolButton>(m_report, "B_Cancela"), Qt::LeftButton);
        });
        QVERIFY(!m_report->Open().has_value());
        const TParametrosPesquisa &p = m_report->parametrosPesquisa;
        // After a cancel the request is back to its defaults: no statement, field 2, operator 3,
        // result column 1, no flag column, single selection.
        QVERIFY(p.Sql.isEmpty());
        QCOMPARE(p.DefaultField.toInt(), 2);
        QCOMPARE(p.DefaultOperator.toInt(), 3);
        QCOMPARE(p.ResultField.toInt(), 1);
        QVERIFY(p.nomeCampoAtivo.isEmpty());
        QVERIFY(!p.utilizaMultiplasSelecao);
    }

    // A close asked for while the opening search still waits on the server with events
    // running (the window manager's close button) ends the dialog once the search is done,
    // instead of leaving a hidden dialog whose modal loop never ends.
    void closingWhileTheOpeningSearchWaits()
    {
        SlowOpeningLookup dialog;
        // 50 ms falls inside the 300 ms search wait.
        QTimer::singleShot(50, &dialog, [&] { dialog.close(); }); // fires inside the showing's wait
        QTimer rescue;
        rescue.setSingleShot(true);
        // Ends a hung dialog after 5 s. If this timer is still active at the end, the dialog ended
        // by itself.
        connect(&rescue, &QTimer::timeout, &dialog, [&] {
            // A hidden dialog's loop ends only through a close of the shown dialog.
            dialog.show();
            dialog.done(QDialog::Rejected);
        });
        rescue.start(5000);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // The search ran to its end even though the close arrived during it.
        QVERIFY(dialog.searched);
        QVERIFY2(rescue.isActive(), "the dialog stayed open until the test closed it");
    }

    void aSearchDropsTheTicks()
    {
        m_report->parametrosPesquisa.Sql = kThree;
        m_report->parametrosPesquisa.utilizaMultiplasSelecao = true;
        int ticked = -1, after = -1;
        WhenShown driver(m_report, [&] {
            LookupModel *m = m_report->model();
            m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
            // sel reads the row's SEL value: 1 once ticked.
            ticked = m->sel(1);
            QTest::keyClick(child(m_report, "cxGrid1"), Qt::Key_F3); // two or more rows: silent abort
            // A new search starts with no ticks, so row 1 reads 0 again.
            after = m->sel(1);
            m_report->reject();
        });
        m_report->Open();
        QCOMPARE(ticked, 1);
        QCOMPARE(after, 0);
    }

    void fourColumnsAfterTwo()
    {
        QList<int> shown;
        // Both statements open the same dialog in turn. After a two-column list, the grid must
        // show all four columns of the next one, not the earlier layout.
        for (const QString &sql : {QStringLiteral("SELECT x AS a, x AS b FROM generate_series(1, 3) x"),
                                   QStringLiteral("SELECT x AS a, x AS b, x AS c, x AS d FROM generate_series(1, 3) x")}) {
            m_report->parametrosPesquisa.Sql = sql;
            WhenShown driver(m_report, [&] {
                shown << visibleColumns(child<QTableView>(m_report, "cxGrid1"));
                m_report->reject();
            });
            m_report->Open();
        }
        QCOMPARE(shown, (QList<int>{2, 4}));
    }

    // The word reaches the statement only as a bound value: quotes, pattern characters,
    // semicolons and comment markers neither break the statement nor change its meaning.
    void theWordIsOnlyData_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("comparison"); // counted from 1
        QTest::addColumn<QStringList>("codes");
        // Comparison 4 is "=", and each row's texto equals exactly one of these words, so an equal
        // search finds just that row.
        QTest::newRow("single quote, equal") << "O'Brien" << 4 << QStringList{"1"};
        QTest::newRow("double quote, equal") << "a\"b" << 4 << QStringList{"2"};
        QTest::newRow("semicolon and a second statement") << "x'; DROP TABLE t; --" << 4 << QStringList{"3"};
        QTest::newRow("comment markers") << "/* c */" << 4 << QStringList{"4"};
        QTest::newRow("backslash") << "c:\\dir" << 4 << QStringList{"5"};
        // 3 is Contendo: "%" becomes "%%%" and matches every row.
        QTest::newRow("% typed keeps its pattern meaning") << "%" << 3 << QStringList{"1", "2", "3", "4", "5", "6", "7"};
        // 1 is Iniciado: "5_%" gets a trailing % and matches both "5%" and "50", since _ stands
        // for any one character after the 5.
        QTest::newRow("_ typed keeps its pattern meaning") << "5_%" << 1 << QStringList{"6", "7"};
        // 2 is Finalizado: no texto ends with a quote.
        QTest::newRow("a quote that matches nothing") << "'" << 2 << QStringList();
    }
    void theWordIsOnlyData()
    {
        QFETCH(QString, word);
        QFETCH(int, comparison);
        QFETCH(QStringList, codes);
        m_report->parametrosPesquisa.Sql = QStringLiteral(
            "SELECT v.* FROM (VALUES (1, 'O''Brien'), (2, 'a\"b'), (3, 'x''; DROP TABLE t; --'), (4, '/* c */'), "
            "(5, 'c:\\dir'), (6, '5%'), (7, '50')) v(codigo, texto)");
        // The field is left at its default 2, the texto column.
        m_report->parametrosPesquisa.DefaultOperator = comparison;
        child<QLineEdit>(m_report, "Word_Search")->setText(word);
        // Identical case, so the words are compared exactly as typed.
        child<QRadioButton>(m_report, "RadioIdentico")->setChecked(true);
        MessageRecorder &boxes = *m_boxes;
        QStringList shown;
        WhenShown driver(m_report, [&] {
            for (int r = 0; r < m_report->model()->rowCount(); ++r)
                shown << m_report->model()->text(r, 0);
            m_report->reject();
        });
        const auto result = m_report->Open();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(shown, codes); // one row that a word found is shown too, not taken at once
        QVERIFY(!result.has_value());
    }

    // The word is compared with what the grid shows: dates day first (a time of day only
    // where there is one), decimals with the decimal comma; a number typed with the comma
    // compares as a number, and a word that is no number is refused before anything changes.
    void wordSearchMatchesTheGrid_data()
    {
        QTest::addColumn<int>("field"); // counted from 1: codigo, peso, data, hora, n
        QTest::addColumn<int>("comparison");
        QTest::addColumn<bool>("identico");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<int>("box"); // -1 none, else the MessageService kind
        const int none = -1, warning = int(MessageService::Kind::Warning), error = int(MessageService::Kind::Error);
        // The date 2026-11-05 shows as 05/11/2026 and contains "05/11"; row 2 shows 11/05/2026 and
        // does not.
        QTest::newRow("date, Contendo '05/11'") << 3 << 3 << false << "05/11" << QStringList{"1"} << none;
        QTest::newRow("date, Contendo the year") << 3 << 3 << false << "/2026" << QStringList{"1", "2"} << none;
        QTest::newRow("date, Idêntico '=' reads day first") << 3 << 4 << true << "05/11/2026" << QStringList{"1"} << none;
        QTest::newRow("timestamp, Contendo date and time") << 4 << 3 << false << "05/11/2026 15:05" << QStringList{"1"} << none;
        // 2 is Finalizado. Row 2's midnight timestamp shows as 11/05/2026 alone and ends with the
        // word; row 1 shows a time after its date.
        QTest::newRow("timestamp at midnight reads as the date alone")
            << 4 << 2 << false << "11/05/2026" << QStringList{"2"} << none;
        QTest::newRow("decimal '=' 27,72") << 2 << 4 << false << "27,72" << QStringList{"1"} << none;
        // 7 is ">": only 100 exceeds 27.72.
        QTest::newRow("decimal '>' 27,72") << 2 << 7 << false << "27,72" << QStringList{"3"} << none;
        QTest::newRow("decimal, Contendo '27,7'") << 2 << 3 << false << "27,7" << QStringList{"1"} << none;
        // n holds 10, 100 and 8. As numbers only 8 is below 9; as texts "10" and "100" would sort
        // below "9" too.
        QTest::newRow("integer '<' compares numbers, not texts") << 5 << 5 << false << "9" << QStringList{"3"} << none;
        // "10" and "100" contain a 0; "8" does not.
        QTest::newRow("integer, Contendo its text form") << 5 << 3 << false << "0" << QStringList{"1", "2"} << none;
        // Refused before the search, so the warning appears and the three opening rows stay.
        QTest::newRow("'12,3,4' is no number: a warning, the rows stay")
            << 2 << 4 << false << "12,3,4" << QStringList{"1", "2", "3"} << warning;
        QTest::newRow("letters are no number") << 5 << 4 << false << "dez" << QStringList{"1", "2", "3"} << warning;
        // The day 32 fails the server's date cast; after the error the list holds no rows.
        QTest::newRow("a word that is no date: the database's error")
            << 3 << 4 << true << "32/13/2026" << QStringList() << error;
    }
    void wordSearchMatchesTheGrid()
    {
        QFETCH(int, field);
        QFETCH(int, comparison);
        QFETCH(bool, identico);
        QFETCH(QString, word);
        QFETCH(QStringList, codes);
        QFETCH(int, box);
        MessageRecorder &boxes = *m_boxes;
        m_report->parametrosPesquisa.Sql = QStringLiteral(
            "SELECT v.* FROM (VALUES (1, 27.72, DATE '2026-11-05', TIMESTAMP '2026-11-05 15:05:00', 10), "
            "(2, 3.5, DATE '2026-05-11', TIMESTAMP '2026-05-11 00:00:00', 100), "
            "(3, 100, DATE '2025-12-01', TIMESTAMP '2025-12-01 08:00:00', 8)) v(codigo, peso, data, hora, n)");
        m_report->parametrosPesquisa.DefaultField = field;
        m_report->parametrosPesquisa.DefaultOperator = comparison;
        child<QLineEdit>(m_report, "Word_Search")->setText(word);
        child<QRadioButton>(m_report, identico ? "RadioIdentico" : "RadioMaiuscula")->setChecked(true);
        QStringList shown;
        bool stayedOpen = false;
        WhenShown driver(m_report, [&] {
            stayedOpen = m_report->isVisible();
            for (int r = 0; r < m_report->model()->rowCount(); ++r)
                shown << m_report->model()->text(r, 0);
            m_report->reject();
        });
        const auto result = m_report->Open();
        // Open's result if a row was taken, otherwise the rows the driver saw.
        QCOMPARE(result.has_value() ? *result : shown, codes);
        QCOMPARE(boxes.count(), box < 0 ? 0 : 1);
        // The word as typed, before the case handling.
        if (box >= 0) {
            QVERIFY(stayedOpen);
            QCOMPARE(int(boxes.boxes().first().kind), box);
            if (box == int(MessageService::Kind::Warning))
                QCOMPARE(boxes.texts().first(), QStringLiteral("ATENÇÃO! \"%1\" não é um número (use , para os decimais). "
                                                               "Por favor verifique.").arg(word));
        }
    }

    // The cursor's session is connected once and kept: a second opening does not log in
    // again. It takes the main session's company at every opening, and a session lost while
    // idle is connected again at the next opening without an error.
    void theCursorSessionIsKeptAndFollowsTheMainOne_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("samePid");
        QTest::addColumn<QString>("company");
        QTest::newRow("second opening: the same session") << "" << true << "0";
        QTest::newRow("company changed between the openings") << "company" << true << "7";
        QTest::newRow("session killed between the openings: reconnected") << "kill" << false << "0";
    }
    void theCursorSessionIsKeptAndFollowsTheMainOne()
    {
        QFETCH(QString, between);
        QFETCH(bool, samePid);
        QFETCH(QString, company);
        // One row: accepted at once, with the session's backend and company.
        const auto probe = [this] {
            m_report->parametrosPesquisa.Sql = QStringLiteral(
                "SELECT pg_backend_pid() || '/' || coalesce(pkg_veska.get_empresa()::text, '-') AS s, 1 AS n");
            return m_report->Open().value_or(QStringList()).value(0).split(QLatin1Char('/'));
        };
        const QStringList first = probe();
        QCOMPARE(first.size(), 2);
        if (between == QLatin1String("company")) {
            m_lib->SetEmpresa(7);
        } else if (between == QLatin1String("kill")) {
            // Another plain session of the same login may end it (the admin role may not).
            sql::Connection other(QStringLiteral("other"));
            openAsTheAppUser(other);
            sql::Query kill(other);
            // The second argument asks the server to wait up to 5000 ms for the session to end;
            // the call returns true when it did.
            kill.setSql(QStringLiteral("SELECT pg_terminate_backend(CAST(:PID AS int), 5000)"));
            kill.setParam(QStringLiteral("PID"), first[0]);
            kill.open();
            QVERIFY(kill.field(0).value().toBool());
        }
        const QStringList second = probe();
        QCOMPARE(m_boxes->texts(), QStringList());
        QCOMPARE(second.size(), 2);
        // The same backend id means the session was kept; after the kill a new backend serves the
        // second opening.
        QCOMPARE(second[0] == first[0], samePid);
        QCOMPARE(second[1], company);
        // The main session is another one.
        sql::Query mainPid(m_lib->DBXConnection());
        mainPid.setSql(QStringLiteral("SELECT pg_backend_pid()::text"));
        mainPid.open();
        // The lookup's cursor runs on a session other than the main connection's.
        QVERIFY(mainPid.field(0).value().toString() != second[0]);
    }

    // A long list: the first page only at opening; statements on the shared connection do
    // not cut it short; select all covers rows never fetched.
    void longListInPages()
    {
        // ORDER BY keeps code equal to row number plus one, which the checks below rely on.
        m_report->parametrosPesquisa.Sql =
            QStringLiteral("SELECT 0 AS sel, x AS codigo, 'N' || x AS nome FROM generate_series(1, 25000) x ORDER BY x");
        m_report->parametrosPesquisa.utilizaMultiplasSelecao = true;
        int fetchedAtShow = -1;
        WhenShown driver(m_report, [&] {
            // Only a first page is fetched at showing, between 1 and 999 of the 25000 rows.
            fetchedAtShow = m_report->model()->cursor().fetchedCount();
            // A statement on the main connection runs in the middle; the cursor must still deliver
            // every row afterwards.
            sql::Query other(Global_Library->DBXConnection());
            other.setSql(QStringLiteral("SELECT count(*) FROM generate_series(1, 10)"));
            other.open();
            other.close();
            m_report->findChild<QToolButton *>("b_SelecionarTodos")->click();
            // Select all, then untick row 24999 (code 25000), which leaves codes 1 to 24999.
            // Select all must also have covered rows never fetched.
            m_report->model()->setSel(24999, 0);
            m_report->findChild<QToolButton *>("B_OK")->click();
        });
        const QStringList list = m_report->Open().value_or(QStringList());
        QVERIFY2(fetchedAtShow > 0 && fetchedAtShow < 1000, qPrintable(QString::number(fetchedAtShow)));
        QCOMPARE(list.size(), 24999);
        QCOMPARE(list.first(), QStringLiteral("1"));
        QCOMPARE(list.last(), QStringLiteral("24999"));
    }

    void singleRowidHiddenYetReturned()
    {
        QStringList fields;
        bool rowidHidden = false;
        WhenShown driver(m_single, [&] {
            auto *box = child<QComboBox>(m_single, "ComboBox1");
            for (int i = 0; i < box->count(); ++i)
                fields << box->itemText(i);
            auto *grid = child<QTableView>(m_single, "DBGrid1");
            // The rowid column is hidden and left out of the field combo, while the columns after
            // it stay visible.
            rowidHidden = grid->isColumnHidden(0) && !grid->isColumnHidden(1);
            grid->setCurrentIndex(grid->model()->index(1, 1));
            // Return on the second row takes it, and Open returns that row's rowid, "R2".
            QTest::keyClick(grid, Qt::Key_Return);
        });
        const QVariant v = m_single->Open(QStringLiteral("SELECT 'R' || x AS rowid, x AS codigo, 'N' || x AS nome "
                                                         "FROM generate_series(1, 3) x"),
                                          1, 3, 3, pgWordSearch, QStringLiteral("codigo"));
        QCOMPARE(v, QVariant(QStringLiteral("R2")));
        QVERIFY(rowidHidden);
        QCOMPARE(fields, (QStringList{"codigo", "nome"}));
    }

    void singleHeaderSortKeepsTheSearch()
    {
        QList<int> order;
        QStringList lines;
        WhenShown driver(m_single, [&] {
            auto *word = child<QLineEdit>(m_single, "Word_Search");
            word->setText(QStringLiteral("a"));
            // "a" matches Gama, Beta and Alfa.
            QTest::keyClick(word, Qt::Key_Return); // three rows contain "A": silent abort
            auto *grid = child<QTableView>(m_single, "DBGrid1");
            // Emits the header's click signal for column 1, nome, as a user's click would.
            grid->horizontalHeader()->sectionClicked(1);
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                order << m_single->model()->cursor().value(r, 0).toInt();
            lines = m_single->sqlLines();
            m_single->reject();
        });
        const QVariant v = m_single->Open(QStringLiteral("SELECT v.* FROM (VALUES (1, 'Gama'), (2, 'Beta'), (3, 'Alfa'), "
                                                         "(4, 'Xis')) v(codigo, nome)"),
                                          1, 2, 3, pgWordSearch, QStringLiteral("codigo"));
        QVERIFY(v.isNull());
        // Sorted by nome, Alfa, Beta, Gama give codes 3, 2, 1.
        QCOMPARE(order, (QList<int>{3, 2, 1}));
        QVERIFY(lines.contains(QStringLiteral("WHERE upper(\"nome\") LIKE :PALAVRA")));
        // The search condition stays in the statement, and the ordering is added as its last line.
        QCOMPARE(lines.last(), QStringLiteral("ORDER BY \"nome\""));
    }

    // The report window's look: its font (Liberation Sans for "MS Sans Serif"), flat tool
    // bar buttons; the single-selection grid's columns as wide as their content.
    void theLookupsTakeTheReportWindowsLook()
    {
        for (QDialog *d : {static_cast<QDialog *>(m_report), static_cast<QDialog *>(m_single)}) {
            const QFontInfo font(d->font());
            QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
            QCOMPARE(font.pointSize(), 8);
            for (const char *name : {"B_OK", "B_Cancela", "B_Localiza"})
                QVERIFY2(child<QToolButton>(d, name)->autoRaise(), name);
        }
        const QString longName = QStringLiteral("Frigorífico e Abatedouro Vale do Rio Verde Indústria e Comércio Ltda");
        int widthPx = -1, neededPx = 0;
        WhenShown driver(m_single, [&] {
            auto *grid = child<QTableView>(m_single, "DBGrid1");
            widthPx = grid->columnWidth(1);
            // The column must be at least as wide as the long name drawn in the grid's own font.
            neededPx = grid->fontMetrics().horizontalAdvance(longName);
            m_single->reject();
        });
        m_single->Open(QStringLiteral("SELECT 1 AS codigo, '%1' AS razao_social UNION ALL SELECT 2, 'Curto'").arg(longName), 1,
                       2, 3, pgSingle, QString());
        QVERIFY2(widthPx >= neededPx, qPrintable(QStringLiteral("%1 < %2").arg(widthPx).arg(neededPx)));
    }

    // The search box and the list behave as in any list: Down goes from the box into the
    // list, Tab never stops on the case radios (where an arrow would change the case unseen),
    // and a word that finds one row shows it in the list, where Enter takes it.
    void keysOfTheSearchBoxAndTheList()
    {
        bool downReachesTheGrid = false, tabStopsOnARadio = false, shownAfterOneRowFound = false;
        bool gridHasTheOneRow = false;
        WhenShown driver(m_report, [&] {
            auto *word = child<QLineEdit>(m_report, "Word_Search");
            auto *grid = child<QTableView>(m_report, "cxGrid1");
            // Waits until the search box has the focus the dialog gives it at showing.
            QTRY_VERIFY(word->hasFocus());
            QTest::keyClick(word, Qt::Key_Down);
            downReachesTheGrid = grid->hasFocus();
            word->setFocus(Qt::TabFocusReason);
            // Eight Tabs go round the dialog's focus chain; any stop on a radio button fails the
            // check.
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                tabStopsOnARadio = tabStopsOnARadio || qobject_cast<QRadioButton *>(QApplication::focusWidget());
            }
            word->setFocus(Qt::TabFocusReason);
            // In the default upper-case mode "beta" matches only Beta. The single row is listed,
            // and the grid gets the focus.
            word->setText(QStringLiteral("beta"));
            QTest::keyClick(word, Qt::Key_Return);
            shownAfterOneRowFound = m_report->isVisible();
            gridHasTheOneRow = grid->hasFocus() && grid->model()->rowCount() == 1
                               && m_report->model()->cursor().value(grid->currentIndex().row(), 0).toString() == QLatin1String("2");
            // Return in the grid takes the current row, so Open returns code 2.
            QTest::keyClick(grid, Qt::Key_Return);
        });
        m_report->parametrosPesquisa.Sql = QStringLiteral(
            "SELECT v.* FROM (VALUES (1, 'Alfa'), (2, 'Beta'), (3, 'Gama')) v(\"Código\", \"Descrição\")");
        const auto result = m_report->Open();
        QVERIFY(downReachesTheGrid);
        QVERIFY(!tabStopsOnARadio);
        // Upper case is still chosen: no key reached the radio buttons.
        QVERIFY(child<QRadioButton>(m_report, "RadioMaiuscula")->isChecked());
        QVERIFY(shownAfterOneRowFound);
        QVERIFY(gridHasTheOneRow);
        QCOMPARE(result.value_or(QStringList()), QStringList{QStringLiteral("2")});
    }

    void singleWithoutSearchStartsInTheGrid()
    {
        bool bandHidden = false, gridFocused = false;
        int rowsAfterF3 = -1;
        WhenShown driver(m_single, [&] {
            // In this mode there is no search band, so the grid starts with the focus.
            bandHidden = !child(m_single, "Panel1")->isVisible();
            auto *grid = child<QTableView>(m_single, "DBGrid1");
            gridFocused = grid->hasFocus();
            // F3 with no word searches again and keeps all three rows; Return then takes the first
            // row, 5.
            QTest::keyClick(grid, Qt::Key_F3);
            rowsAfterF3 = grid->model()->rowCount();
            QTest::keyClick(grid, Qt::Key_Return);
        });
        const QVariant v = m_single->Open(QStringLiteral("SELECT x AS codigo FROM generate_series(5, 7) x"), 1, 1, 3,
                                          pgSingle, QString());
        QVERIFY(bandHidden);
        QVERIFY(gridFocused);
        QCOMPARE(rowsAfterF3, 3);
        QCOMPARE(v.toInt(), 5);
    }
};

QTEST_MAIN(TestPesquisa)
#include "tst_pesquisa.moc"
