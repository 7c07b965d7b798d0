/*
 * Drives the stock-traceability report window's filter panel with Qt Test against a database
 * fixture, checking its starting state, focus order, checkbox rules, code lookups, pick lists and
 * the messages they raise. Each test slot gets a new fixture and window from init, and cleanup
 * destroys them. A handler installed once in initTestCase appends every message the panel raises
 * to m_messages, so tests assert on that list instead of on dialogs. Helpers find widgets by
 * object name, set a code edit's text and leave it with Tab, run one-value SQL for expected
 * values, and queue mouse clicks through the window-system interface so focus-out runs inside the
 * press. Data-driven slots pair a _data table with a test that fetches its columns.
 */
#include "modulefixture.h"
#include "data/globallibrary.h"
#include "forms/numedit.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/codefilters.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qwindowsysteminterface.h>

using namespace r200;

// The report window's filter panel over the test plant, driven with real keys.
class TestPanel : public QObject
{
    Q_OBJECT

    std::optional<testdb::ModuleFixture> m_module;
    // Reset before m_module in openAs and cleanup, the reverse of the order in which the two are
    // created.
    std::unique_ptr<TF_RRastreabilidadeEstoqueFisicoProduto> m_window;
    // Kind and text of each message the handler received, in arrival order; init clears it, so
    // counts in a test start at zero.
    QList<QPair<MessageService::Kind, QString>> m_messages;

    // findChild searches recursively, so widgets inside the scroll area are found too. A name that
    // matches nothing of type T aborts the whole run through qFatal instead of failing a single
    // test.
    template <typename T = QWidget>
    T *w(const QString &name)
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    // Each code filter has an edit named "edt" plus its suffix and a description label named "txt"
    // plus the suffix, e.g. "Empresa" gives edtEmpresa and txtEmpresa.
    QLineEdit *edt(const QString &suffix) { return w<QLineEdit>(QStringLiteral("edt") + suffix); }
    QString txt(const QString &suffix) { return w<QLabel>(QStringLiteral("txt") + suffix)->text(); }

    // Runs a statement on the fixture's connection and returns the first column of the first row.
    // With no rows it returns an invalid QVariant, whose toString() is empty.
    QVariant scalar(const QString &text)
    {
        sql::Query q(m_module->connection());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

    // Used to switch accounts inside a test, e.g. to App2. The old window goes first, then the old
    // module, and the new module exists before the new window is built.
    void openAs(testdb::Account account)
    {
        m_window.reset();
        m_module.reset();
        m_module.emplace(account);
        m_window = std::make_unique<TF_RRastreabilidadeEstoqueFisicoProduto>();
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        // The window must be the active one for key clicks and focus changes to reach its widgets.
        // QVERIFY in a void helper returns only from the helper; the failure is still recorded for
        // the test.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Types a text into a code edit and leaves it with Tab, as a user does.
    void typeAndLeave(const QString &suffix, const QString &text)
    {
        // The Tab focus reason matches keyboard navigation. Focus may arrive only after events are
        // processed, so QTRY_VERIFY waits for it.
        QLineEdit *e = edt(suffix);
        e->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(e->hasFocus());
        e->setText(text); // as if pasted: the numeric edit's filter is tested on its own
        // Tab runs the edit's exit, where the lookup, description label and any warning are
        // produced, as the descriptions test shows.
        QTest::keyClick(e, Qt::Key_Tab);
    }

    // A click as the window system delivers it: press and release queued together, then
    // handled in order. Leaving the focused field runs inside the press.
    void clickAsTheWindowSystemDoes(QWidget *target)
    {
        // Without scrolling, the mapped point could fall outside the viewport and the press would
        // reach another widget or none.
        w<QScrollArea>(QStringLiteral("scrFiltro"))->ensureWidgetVisible(target); // as the user scrolls to it
        QWindow *window = m_window->windowHandle();
        // The window system speaks in device pixels (QT_SCALE_FACTOR included).
        const QPoint at = target->mapTo(m_window.get(), QPoint(6, target->height() / 2));
        // Local and global positions are converted separately because the global one also depends
        // on where the window sits on the screen.
        const QPointF local = QHighDpi::toNativeLocalPosition(QPointF(at), window);
        const QPointF global = QHighDpi::toNativeGlobalPosition(QPointF(window->mapToGlobal(at)), window);
        using Queued = QWindowSystemInterface::AsynchronousDelivery;
        // Asynchronous delivery only queues the event. Both press and release are queued before
        // either is handled, so a focus-out that runs during the press already has the release
        // waiting behind it.
        QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                         QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                         QEvent::MouseButtonRelease);
        // Flushes the queued press and release. Later focus changes may still be pending, which is
        // why callers follow with QTRY_VERIFY.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the server name the suite fails once here instead of in every test.
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        // The handler stands in for message boxes for the whole run, so no modal box blocks a
        // test. The lambda captures this, which is why cleanupTestCase removes it.
        MessageService::setHandler([this](MessageService::Kind kind, const QString &text) { m_messages.append({kind, text}); });
    }
    void init()
    {
        m_messages.clear();
        // Every test starts on the App account with an empty message list.
        openAs(testdb::Account::App);
    }
    void cleanup()
    {
        // Same order as in openAs: window before module.
        m_window.reset();
        m_module.reset();
    }
    // Clears the handler so nothing calls into the test object after the run.
    void cleanupTestCase() { MessageService::setHandler({}); }

    void initialState()
    {
        // The title is compared character for character, accents included.
        QCOMPARE(m_window->windowTitle(), QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
        // Designed for 597 × 665; smaller only where the screen is (this one is 800 × 600).
        QCOMPARE(m_window->maximumSize(), QSize(597, 665));
        // The panel takes the window's designed size less 37 pixels of height: 665 - 37 = 628, at
        // the full 597 width.
        QCOMPARE(w(QStringLiteral("pnlFiltro"))->size(), QSize(597, 665 - 37));
        // Only the fit on screen is checked here; the exact placement is checked in
        // theWindowFitsItsScreen.
        QVERIFY(m_window->frameGeometry().height() <= m_window->screen()->availableGeometry().height());
        // The focus starts in the company edit.
        QVERIFY(edt(QStringLiteral("Empresa"))->hasFocus());
        const QStringList feminine = {"Empresa", "LinhaProduto", "Camara", "Pallet", "Etiqueta"};
        // codeFilters() yields each code filter, whose suffix names a btn, txt and edt widget.
        for (const CodeFilterDescriptor &filter : codeFilters()) {
            const QString suffix = filter.suffixName();
            // The mix's lookup waits for its box to be ticked.
            QVERIFY2(w<QToolButton>(QStringLiteral("btn") + suffix)->isEnabled() == (suffix != QLatin1String("MixProduto")),
                     qPrintable(suffix));
            // The mix filter has no visible label and its edit's text is not checked, so the loop
            // skips the rest for it.
            if (suffix == QLatin1String("MixProduto")) {
                QVERIFY(!w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());
                continue;
            }
            QCOMPARE(txt(suffix), feminine.contains(suffix) ? QStringLiteral("<Todas>") : QStringLiteral("<Todos>"));
            QCOMPARE(edt(suffix)->text(), QStringLiteral("0"));
        }
        // The company edit is a numeric edit, while the tag edit is a plain line edit.
        QVERIFY(qobject_cast<TNumEdit *>(edt(QStringLiteral("Empresa"))));
        QVERIFY(!qobject_cast<TNumEdit *>(edt(QStringLiteral("Etiqueta"))));
        // The mix edit starts editable although its box is unticked.
        QVERIFY(!edt(QStringLiteral("MixProduto"))->isReadOnly());
        // The four product-type boxes start ticked.
        for (const char *name : {"ckbTendal", "ckbDesossa", "ckbMiudos", "ckbSubProduto"})
            QVERIFY(w<QCheckBox>(QLatin1String(name))->isChecked());
        // The leading spaces in these captions are part of the compared text.
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbDataBase"))->text(), QStringLiteral("        Data Base"));
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbDataAbate"))->text(), QStringLiteral("       Data Abate"));
        QCOMPARE(w<QCheckBox>(QStringLiteral("ckbListarCaixaProducaoBloqueda"))->text(),
                 QStringLiteral("Listar Caixas com Produção \"Bloqueada\""));
        // Every date edit starts disabled and empty.
        for (const char *name : {"edtDataBase", "edtDataAbateIni", "edtDataAbateFim", "edtDataProducaoIni", "edtDataProducaoFim"}) {
            QVERIFY(!w<DateEdit>(QLatin1String(name))->isEnabled());
            QVERIFY(w<DateEdit>(QLatin1String(name))->isEmpty());
        }
        // The days-in-stock range defaults to 0 through 9999.
        QCOMPARE(w<TNumEdit>(QStringLiteral("edtDiasEstoqueIni"))->text(), QStringLiteral("0"));
        QCOMPARE(w<TNumEdit>(QStringLiteral("edtDiasEstoqueFim"))->text(), QStringLiteral("9999"));
        // rgOpcaoRelatorio1 is the default report option and cxRGListarSIF0 the default SIF
        // option.
        QVERIFY(w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio1"))->isChecked());
        QVERIFY(w<QRadioButton>(QStringLiteral("cxRGListarSIF0"))->isChecked());
        QCOMPARE(w<QRadioButton>(QStringLiteral("cxRGListarSIF1"))->text(), QStringLiteral(" Origem Matéria-Prima"));
        // The grouping box starts disabled and unticked although the option is "Sintético".
        QVERIFY(!w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"))->isEnabled());
        QVERIFY(!w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"))->isChecked());
    }

    void enterFollowsTheTabOrder()
    {
        // Each name in this list is expected to take the focus after Return in the one before it,
        // including ckbMixProduto and the mix edit between the product and pallet edits.
        const QStringList order = {"edtEmpresa", "edtAlmoxarifado", "edtLinhaProduto", "edtCamara", "edtContrato",
                                   "edtConservacao", "edtProduto", "ckbMixProduto", "edtMixProduto", "edtPallet",
                                   "edtEtiqueta", "edtSIF", "ckbTendal"};
        edt(QStringLiteral("Empresa"))->setFocus();
        // The loop stops one short, so Return is never pressed in the last entry, ckbTendal, which
        // is only checked for focus.
        for (int i = 0; i + 1 < order.size(); ++i) {
            // QTRY_COMPARE waits, since the focus move may be posted rather than done inside the
            // key event.
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), order[i]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), order.last());
        QCOMPARE(w<QPlainTextEdit>(QStringLiteral("edtSIF"))->toPlainText(), QString()); // Enter made no line there
    }

    void ctrlEnterStartsANewSifLine()
    {
        auto *sif = w<QPlainTextEdit>(QStringLiteral("edtSIF"));
        sif->setFocus();
        QTRY_VERIFY(sif->hasFocus());
        // Three chunks separated by two Ctrl+Enter presses must give exactly two line breaks.
        QTest::keyClicks(sif, QStringLiteral("1234"));
        QTest::keyClick(sif, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(sif, QStringLiteral("2345"));
        // KeypadModifier marks the keypad's Enter key, so both Return and keypad Enter are covered
        // with Control.
        QTest::keyClick(sif, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QTest::keyClicks(sif, QStringLiteral("3456"));
        QCOMPARE(sif->toPlainText(), QStringLiteral("1234\n2345\n3456"));
        QVERIFY(sif->hasFocus()); // Ctrl+Enter stays; Enter alone moves on
        QTest::keyClick(sif, Qt::Key_Return);
        // Return alone leaves the SIF edit for the next control in the tab order.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ckbTendal"));
    }

    void checkBoxRules()
    {
        auto *mix = w<QCheckBox>(QStringLiteral("ckbMixProduto"));
        // Text is set before ticking so the clearing on tick can be seen.
        edt(QStringLiteral("MixProduto"))->setText(QStringLiteral("12"));
        // Clicked at the same offset as clickAsTheWindowSystemDoes, inside the box's left part.
        QTest::mouseClick(mix, Qt::LeftButton, {}, QPoint(6, mix->height() / 2));
        QVERIFY(mix->isChecked());
        // Ticking clears the mix edit and shows its description label.
        QCOMPARE(edt(QStringLiteral("MixProduto"))->text(), QString());
        QVERIFY(w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());
        QTest::mouseClick(mix, Qt::LeftButton, {}, QPoint(6, mix->height() / 2));
        // Unticking makes the edit read-only and disables its lookup button, unlike the starting
        // state where the edit is editable.
        QVERIFY(edt(QStringLiteral("MixProduto"))->isReadOnly());
        QVERIFY(!w<QToolButton>(QStringLiteral("btnMixProduto"))->isEnabled());
        QVERIFY(!w<QLabel>(QStringLiteral("txtMixProduto"))->isVisible());

        auto *base = w<QCheckBox>(QStringLiteral("ckbDataBase"));
        auto *blocked = w<QCheckBox>(QStringLiteral("ckbListarCaixaProducaoBloqueda"));
        // Ticking Data Base enables its date edit and also ticks the blocked-production box.
        base->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataBase"))->isEnabled());
        QVERIFY(blocked->isChecked());
        w<DateEdit>(QStringLiteral("edtDataBase"))->setDate(QDate(2026, 1, 2));
        // Unticking empties the date but leaves the blocked-production box ticked.
        base->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataBase"))->isEmpty());
        QVERIFY(blocked->isChecked()); // keeps its state

        auto *abate = w<QCheckBox>(QStringLiteral("ckbDataAbate"));
        // Tick, set a start date, untick, tick again: the edit is enabled once more but empty, so
        // unticking cleared the date.
        abate->click();
        w<DateEdit>(QStringLiteral("edtDataAbateIni"))->setDate(QDate(2026, 1, 2));
        abate->click();
        abate->click();
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataAbateIni"))->isEnabled());
        QVERIFY(w<DateEdit>(QStringLiteral("edtDataAbateIni"))->isEmpty());

        auto *agrupar = w<QCheckBox>(QStringLiteral("ckbAgruparEnderecadas"));
        // The grouping box is enabled only under option 0, and comes enabled but unticked there.
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio0"))->click();
        QVERIFY(agrupar->isEnabled() && !agrupar->isChecked());
        agrupar->click();
        // Switching to option 2 or 1 disables the grouping box but keeps the tick given under
        // option 0.
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio2"))->click();
        QVERIFY(!agrupar->isEnabled() && agrupar->isChecked());
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio1"))->click();
        QVERIFY(!agrupar->isEnabled() && agrupar->isChecked());
    }

    void everyClickCountsWhateverTheFocus_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("clicked");
        // Each row pairs a field holding the focus with a button clicked from it; the Dias Estoque
        // row uses a field with no lookup.
        QTest::newRow("Analítico from Empresa") << "edtEmpresa" << "rgOpcaoRelatorio0";
        QTest::newRow("Tendal from Ordem de Produção") << "edtOrdemProducao" << "ckbTendal";
        QTest::newRow("Data Abate from Etiqueta") << "edtEtiqueta" << "ckbDataAbate";
        QTest::newRow("Tendal from Dias Estoque (no lookup)") << "edtDiasEstoqueIni" << "ckbTendal";
    }
    void everyClickCountsWhateverTheFocus()
    {
        QFETCH(QString, focused);
        QFETCH(QString, clicked);
        // Three clicks per row, each from the focused field, each posted through the window-system
        // queue.
        auto *button = w<QAbstractButton>(clicked);
        for (int click = 0; click < 3; ++click) {
            QWidget *field = w(focused);
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            const bool before = button->isChecked();
            clickAsTheWindowSystemDoes(button);
            QTRY_VERIFY(button->hasFocus());
            // isDown false shows the release was handled, not only the press.
            QVERIFY(!button->isDown());
            // A radio button must end checked; clicking rgOpcaoRelatorio1 afterwards unchecks
            // rgOpcaoRelatorio0 so the next click changes state again. A checkbox must flip on
            // every click.
            if (button->autoExclusive()) {
                QVERIFY2(button->isChecked(), qPrintable(QStringLiteral("click %1").arg(click)));
                w<QAbstractButton>(QStringLiteral("rgOpcaoRelatorio1"))->click(); // for the next click
            } else {
                QVERIFY2(button->isChecked() != before, qPrintable(QStringLiteral("click %1").arg(click)));
            }
        }
        // value(0) gives an empty pair on an empty list, so the message argument can be built
        // either way. Leaving these fields with their starting values raises nothing.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
    }

    // With the database stopped, every box says in Portuguese what happened and what to do,
    // the server's own words following as one plain line; F3 keeps its own first line.
    void aStoppedDatabaseSaysWhatToDo()
    {
        sql::Connection &connection = m_module->connection();
        // Closed, then pointed at port 1 on the local host, so each later attempt to connect
        // fails.
        connection.close();
        connection.setParam(QStringLiteral("Database"), QStringLiteral("host=127.0.0.1 port=1 dbname=r200"));
        QLineEdit *produto = edt(QStringLiteral("Produto"));
        produto->setFocus();
        QTRY_VERIFY(produto->hasFocus());
        // Cleared so only messages from F3 are counted.
        m_messages.clear();
        QTest::keyClick(produto, Qt::Key_F3);
        QVERIFY(!m_messages.isEmpty());
        // The lookup's failure starts with its own line naming the field, followed by the details.
        QVERIFY2(m_messages.last().second.startsWith(QStringLiteral("Falha na pesquisa do Campo (Produto).\n")),
                 qPrintable(m_messages.last().second));
        m_messages.clear();
        // The field's exit, then the run: each fails on the connect.
        QTest::mouseClick(w<QToolButton>(QStringLiteral("B_Visualiza")), Qt::LeftButton);
        QVERIFY(!m_messages.isEmpty());
        // Every message is checked, since the field's exit and the run each add one: all must be
        // errors with the connect text, the administrator hint and the server's message without
        // tabs.
        for (const auto &[kind, text] : std::as_const(m_messages)) {
            QCOMPARE(kind, MessageService::Kind::Error);
            QVERIFY2(text.startsWith(QStringLiteral("Não foi possível conectar ao banco de dados")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("administrador do sistema")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Mensagem do banco de dados: ")) && !text.contains(QLatin1Char('\t')),
                     qPrintable(text));
        }
    }

    // The window opens within its screen, title bar included; where the screen is too small
    // for it (see tst_panel_small_screen), the panel scrolls.
    void theWindowFitsItsScreen()
    {
        // availableGeometry leaves out the parts of the screen reserved by the desktop, such as
        // panels.
        const QRect room = m_window->screen()->availableGeometry();
        QVERIFY2(room.contains(m_window->frameGeometry()),
                 qPrintable(QStringLiteral("%1 × %2 at %3,%4 on %5 × %6")
                                .arg(m_window->frameGeometry().width()).arg(m_window->frameGeometry().height())
                                .arg(m_window->frameGeometry().x()).arg(m_window->frameGeometry().y())
                                .arg(room.width()).arg(room.height())));
        auto *scroll = w<QScrollArea>(QStringLiteral("scrFiltro"));
        // The vertical scroll bar shows exactly when the window is shorter than its designed 665
        // pixels; the horizontal one never shows.
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), m_window->height() < 665);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    }

    // 1280 × 720 at 150 % leaves 853 × 480 logical pixels: the window fits in it, and Enter
    // walks the whole tab order with every control coming into sight.
    void aSmallWindowScrollsToEveryControl()
    {
        w<QRadioButton>(QStringLiteral("rgOpcaoRelatorio0"))->click(); // "Analítico": the last control takes the focus
        // The width is clamped by the 597-pixel maximum width, so only the height, 440, is
        // compared.
        m_window->resize(853, 440);
        QCOMPARE(m_window->height(), 440);
        auto *scroll = w<QScrollArea>(QStringLiteral("scrFiltro"));
        QWidget *viewport = scroll->viewport();
        // The scroll bar appears only after the layout takes the new height, hence the wait.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QWidget *focus = edt(QStringLiteral("Empresa"));
        focus->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focus->hasFocus());
        QStringList outOfSight;
        // At most 40 Return presses, so a tab order that never reaches the grouping box ends the
        // loop instead of hanging.
        for (int step = 0; step < 40 && focus->objectName() != QLatin1String("ckbAgruparEnderecadas"); ++step) {
            QTest::keyClick(focus, Qt::Key_Return);
            focus = QApplication::focusWidget();
            QVERIFY(focus);
            // The focused widget's rectangle in viewport coordinates must lie wholly inside the
            // viewport; a widget even partly hidden is recorded.
            const QRect at(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
            if (!viewport->rect().contains(at))
                outOfSight << focus->objectName();
        }
        QCOMPARE(focus->objectName(), QStringLiteral("ckbAgruparEnderecadas"));
        QVERIFY2(outOfSight.isEmpty(), qPrintable(outOfSight.join(QLatin1Char(' '))));
    }

    void f3OnlyWhereItCounts()
    {
        // The mix edit's button is disabled while its box is unticked, from the start and after
        // ticking and unticking it: nothing opens, no box.
        bool opened = false;
        // A single-shot timer 300 ms later closes any modal other than the window and records it.
        // qWait(400) lets that timer fire before the result is read.
        auto pressF3InMix = [&] {
            QTimer::singleShot(300, m_window.get(), [&] {
                // Closing the modal also lets a blocking key click return, so an opened dialog
                // cannot stall the test.
                if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != m_window.get()) {
                    opened = true;
                    modal->close();
                }
            });
            edt(QStringLiteral("MixProduto"))->setFocus();
            QTest::keyClick(edt(QStringLiteral("MixProduto")), Qt::Key_F3);
            QTest::qWait(400);
        };
        pressF3InMix();
        QVERIFY(!opened);
        auto *mix = w<QCheckBox>(QStringLiteral("ckbMixProduto"));
        // Ticked and unticked, which leaves the lookup button disabled as checkBoxRules shows.
        mix->click();
        mix->click();
        pressF3InMix();
        QVERIFY(!opened);
        // F2 and F4 in the company edit must raise no message.
        QTest::keyClick(edt(QStringLiteral("Empresa")), Qt::Key_F2);
        QTest::keyClick(edt(QStringLiteral("Empresa")), Qt::Key_F4);
        QVERIFY(m_messages.isEmpty());
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        // The key column holds the stored key expected for the typed text, and warning holds the
        // full expected message text.
        QTest::addColumn<QString>("label");   // with a warning the label is emptied; "=..." reads it from the database
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("warning");

        // %1 is the field's suffix and %2 the gender ending: arg("Empresa", "o") gives "ATENÇÃO!
        // Empresa não localizado.Por favor verifique.", the text companyTheUserMayNotSee expects.
        const QString nf = QStringLiteral("ATENÇÃO! %1 não localizad%2.Por favor verifique.");
        QTest::newRow("company found") << "Empresa" << "1" << "Frigorífico Vale Verde Ltda" << 1 << "";
        QTest::newRow("company emptied: the masculine all-caption") << "Empresa" << "" << "<Todos>" << 0 << "";
        QTest::newRow("company not found") << "Empresa" << "9" << "" << 0 << nf.arg("Empresa", "o");
        // "00" is not read as 0: it is looked up, not found, and leaves key 0.
        QTest::newRow("two zeros are looked up") << "Empresa" << "00" << "" << 0 << nf.arg("Empresa", "o");
        QTest::newRow("blanks read as all") << "Almoxarifado" << "   " << "<Todos>" << 0 << "";
        QTest::newRow("warehouse") << "Almoxarifado" << "202" << "Estoque Terceiros" << 202 << "";
        // Typed code 20 stores key 2, so the key differs from the shown code.
        QTest::newRow("line: the stored key is its sequence") << "LinhaProduto" << "20" << "Bovinos - Desossa Resfriados" << 2 << "";
        QTest::newRow("chamber") << "Camara" << "11" << "Câmara de Resfriamento 1 - 11" << 11 << "";
        // On the chamber and contract filters -1 gives a none-caption with a leading space and
        // keeps -1 as key; on Destino it is not found and stores 0.
        QTest::newRow("no chamber") << "Camara" << "-1" << " <Sem Câmara>" << -1 << "";
        QTest::newRow("no contract") << "Contrato" << "-1" << " <Sem Contrato>" << -1 << "";
        // Labels beginning with '=' are read from the database with the rest of the text as the
        // statement.
        QTest::newRow("contract") << "Contrato" << "2"
                                  << "=SELECT substr(descricao, 1, 55) FROM veska_ven.ordem_venda WHERE id_ordem_venda = 2" << 2 << "";
        QTest::newRow("preservation: feminine all-caption") << "Conservacao" << "0" << "<Todas>" << 0 << "";
        QTest::newRow("preservation not found") << "Conservacao" << "99" << "" << 0 << nf.arg("Conservacao", "a");
        QTest::newRow("product") << "Produto" << "1002" << "Quarto Dianteiro Bovino" << 1002 << "";
        QTest::newRow("mix") << "MixProduto" << "1" << "Mix Churrasco" << 1 << "";
        QTest::newRow("destination") << "Destino" << "1600" << "China" << 1600 << "";
        QTest::newRow("-1 elsewhere is not found") << "Destino" << "-1" << "" << 0 << nf.arg("Destino", "o");
        QTest::newRow("production order") << "OrdemProducao" << "1"
                                          << "=SELECT descricao FROM veska_pcp.tabela_pcp WHERE id_tabela_pcp = 1" << 1 << "";
        QTest::newRow("production order not found") << "OrdemProducao" << "999999" << "" << 0 << nf.arg("OrdemProducao", "a");
        // Order 1 is not found while no destination is set, but order 2 is.
        QTest::newRow("sales order needs a destination") << "OrdemVenda" << "1" << "" << 0 << nf.arg("OrdemVenda", "o");
        QTest::newRow("sales order") << "OrdemVenda" << "2"
                                     << "=SELECT descricao FROM veska_ven.ordem_venda WHERE id_ordem_venda = 2" << 2 << "";
    }
    void descriptions()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        QFETCH(QString, label);
        typeAndLeave(suffix, text);
        // For "=SELECT ..." the '=' is stripped and scalar() supplies the expected label; other
        // labels are compared as written.
        QCOMPARE(txt(suffix), label.startsWith(QLatin1Char('=')) ? scalar(label.mid(1)).toString() : label);
        // QTEST compares storedKey with the row's "key" column directly.
        QTEST(TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(edt(suffix)), "key");
        if (warning.isEmpty()) {
            QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
        } else {
            // Only the first message is compared; value(0) keeps this valid if none was raised.
            QCOMPARE(m_messages.value(0).first, MessageService::Kind::Warning);
            QCOMPARE(m_messages.value(0).second, warning);
        }
        // Even after a warning, the edit keeps what was typed.
        QCOMPARE(edt(suffix)->text(), text); // the edit keeps its text
    }

    void datesAsDescriptions()
    {
        typeAndLeave(QStringLiteral("Pallet"), QStringLiteral("1"));
        // The pallet's description is its opening date and time; the expected text is built in SQL
        // so it follows the fixture's data.
        QCOMPARE(txt(QStringLiteral("Pallet")),
                 scalar(QStringLiteral("SELECT to_char(data_abertura, 'DD/MM/YYYY HH24:MI:SS') FROM veska_pcp.pallet WHERE id_pallet = 1")).toString());
        typeAndLeave(QStringLiteral("Etiqueta"), QStringLiteral("1000001"));
        // The tag's description is the product description, a dash and the production date,
        // matched through the box number.
        QCOMPARE(txt(QStringLiteral("Etiqueta")),
                 scalar(QStringLiteral("SELECT pr.descricao || '-' || to_char(le.data_producao, 'DD/MM/YYYY') FROM veska_pcp.lote_entrada le "
                                       "JOIN veska_ven.produto pr USING (sequencial_produto) WHERE le.numero_caixa = '1000001'")).toString());
    }

    void pastedTextIsAConversionError()
    {
        // A valid code first, so the failed one can be seen to keep the earlier label and key.
        typeAndLeave(QStringLiteral("Conservacao"), QStringLiteral("2"));
        typeAndLeave(QStringLiteral("Conservacao"), QStringLiteral("12abc"));
        // Exactly one message: the valid "2" raised none.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].first, MessageService::Kind::Error);
        QVERIFY2(m_messages[0].second.startsWith(QStringLiteral("Tipo Conservação: '12abc' não é um número inteiro.")),
                 qPrintable(m_messages[0].second));
        QCOMPARE(txt(QStringLiteral("Conservacao")), QStringLiteral("Congelado")); // kept
        // Key 2 is still stored after the refused text.
        QCOMPARE(TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(edt(QStringLiteral("Conservacao"))), 2);
        typeAndLeave(QStringLiteral("Etiqueta"), QStringLiteral("99999999999"));
        // 99999999999 has 11 digits, above 2147483647, the largest 32-bit integer, so it fails
        // conversion.
        QCOMPARE(m_messages.size(), 2); // more digits than a 32-bit integer holds
    }

    // A code the field's exit refused is told once for each request: Visualiza clicked from
    // the field runs the exit, which tells it, and the run stops without telling it again.
    void aRefusedCodeIsToldOncePerVisualiza()
    {
        QLineEdit *etiqueta = edt(QStringLiteral("Etiqueta"));
        etiqueta->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(etiqueta->hasFocus());
        etiqueta->setText(QStringLiteral("abc 12,5;DROP"));
        auto *visualiza = w<QToolButton>(QStringLiteral("B_Visualiza"));
        // One click from the focused field runs the field's exit and then the run, yet only one
        // message comes.
        QTest::mouseClick(visualiza, Qt::LeftButton);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].second.startsWith(QStringLiteral("Etiqueta: 'abc 12,5;DROP' não é um número inteiro.")),
                 qPrintable(m_messages[0].second));
        QVERIFY(etiqueta->hasFocus()); // where the user corrects it
        // Each further click tells it once more.
        QTest::mouseClick(visualiza, Qt::LeftButton);
        QCOMPARE(m_messages.size(), 2);
        // Left for another field first, the field is told at its exit and again at Visualiza.
        QTest::keyClick(etiqueta, Qt::Key_Tab);
        // Leaving with Tab tells it at the exit; the next Visualiza tells it again, with the same
        // text as the first.
        QCOMPARE(m_messages.size(), 3);
        QTest::mouseClick(visualiza, Qt::LeftButton);
        QCOMPARE(m_messages.size(), 4);
        QCOMPARE(m_messages[3].second, m_messages[0].second);
    }

    void companyFillsTheDefaultWarehouse()
    {
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2"));
        // Company 2 fills warehouse 201 and its description.
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("201"));
        QCOMPARE(txt(QStringLiteral("Almoxarifado")), QStringLiteral("Estoque Central Serra Alta"));
        // A warehouse chosen by hand stays while the company does: the focus back in the
        // company edit (as after a preview), then a click into Código Produto.
        typeAndLeave(QStringLiteral("Almoxarifado"), QStringLiteral("202"));
        // Clicking back into the company edit and out again to the product edit must not put 201
        // back over the 202 chosen by hand.
        QTest::mouseClick(edt(QStringLiteral("Empresa")), Qt::LeftButton);
        QTRY_VERIFY(edt(QStringLiteral("Empresa"))->hasFocus());
        QTest::mouseClick(edt(QStringLiteral("Produto")), Qt::LeftButton);
        QTRY_VERIFY(edt(QStringLiteral("Produto"))->hasFocus());
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("202"));
        QCOMPARE(txt(QStringLiteral("Almoxarifado")), QStringLiteral("Estoque Terceiros"));
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2")); // typed again, the same company
        // Leaving the company edit with the same company again keeps the hand-chosen warehouse.
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("202"));
        // Another company brings its own default.
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("1"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101"));
        // A company without parameters: warehouse 0 and the all-caption.
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("3"));
        // Value() is compared with a long double zero literal.
        QCOMPARE(static_cast<TNumEdit *>(edt(QStringLiteral("Almoxarifado")))->Value(), 0.0L);
        QCOMPARE(txt(QStringLiteral("Almoxarifado")), QStringLiteral("<Todos>"));
        // Company 0: the session's company decides.
        m_module->library().SetEmpresa(1);
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("0"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101"));
        QVERIFY(m_messages.isEmpty());
        // A company not found stops before the warehouse.
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("9"));
        // The not-found company leaves warehouse 101 from before untouched.
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101"));
    }


    void f3OpensTheLookupWhateverTheModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        // Modifiers travel as int so the column type can be registered with QTest.
        QTest::newRow("F3") << int(Qt::NoModifier);
        QTest::newRow("Shift+F3") << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+F3") << int(Qt::ControlModifier);
        QTest::newRow("Alt+F3") << int(Qt::AltModifier);
    }
    void f3OpensTheLookupWhateverTheModifiers()
    {
        QFETCH(int, modifiers);
        // The dialog shows the four preservation types; the test picks "Congelado" and confirms.
        bool shown = false;
        // Polls every 10 ms while the F3 dialog runs, and keyClick returns only after the dialog
        // is closed, so shown is read afterwards.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // The dialog shows before its opening search has read the rows.
            if (!F_PesquisaGlobal7Report->isVisible() || sql::isWaiting())
                return;
            poll.stop();
            shown = true;
            auto *grid = F_PesquisaGlobal7Report->findChild<QTableView *>(QStringLiteral("cxGrid1"));
            QAbstractItemModel *model = grid->model();
            // Every cell is scanned; the last cell reading "Congelado" becomes current before OK.
            for (int row = 0; row < model->rowCount(); ++row) {
                for (int col = 0; col < model->columnCount(); ++col) {
                    if (model->index(row, col).data().toString() == QLatin1String("Congelado"))
                        grid->setCurrentIndex(model->index(row, col));
                }
            }
            F_PesquisaGlobal7Report->findChild<QToolButton *>(QStringLiteral("B_OK"))->click();
        });
        poll.start(10);
        QLineEdit *e = edt(QStringLiteral("Conservacao"));
        e->setFocus();
        QTest::keyClick(e, Qt::Key_F3, Qt::KeyboardModifiers(modifiers));
        QVERIFY(shown);
        // Congelado's code is 2, the same code pastedTextIsAConversionError relies on.
        QCOMPARE(e->text(), QStringLiteral("2"));
        QCOMPARE(txt(QStringLiteral("Conservacao")), QStringLiteral("Congelado"));
        // The focus returns to the edit once the dialog closes.
        QTRY_VERIFY(e->hasFocus());
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).second));
    }

    void oneRowLookupIsTakenAtOnce()
    {
        // The restricted user sees one company: the dialog accepts it as it shows.
        openAs(testdb::Account::App2);
        QLineEdit *e = edt(QStringLiteral("Empresa"));
        e->setFocus();
        QTest::keyClick(e, Qt::Key_F3);
        QCOMPARE(e->text(), QStringLiteral("1"));
        QCOMPARE(txt(QStringLiteral("Empresa")), QStringLiteral("Frigorífico Vale Verde Ltda"));
        QCOMPARE(edt(QStringLiteral("Almoxarifado"))->text(), QStringLiteral("101")); // the default warehouse follows
    }

    void pickListsAreNarrowedByThePanel_data()
    {
        QTest::addColumn<QString>("suffix");
        // Setup is "name=value" pairs split by ';'; a dataProducao value is "ini,fim" in days from
        // today.
        QTest::addColumn<QString>("setup");    // filter=value pairs
        QTest::addColumn<QString>("expected"); // an independent statement giving the first column's values

        // The stock prefix ends with AND so each row appends its own condition.
        const QString stock = QStringLiteral(
            "SELECT le.numero_caixa FROM veska_pcp.lote_entrada le JOIN veska_ven.produto p USING (sequencial_produto) "
            "JOIN veska_ven.linha l USING (sequencial_linha) WHERE le.expedido = 0 AND le.cancelado = 0 "
            "AND le.data_movimentacao_saida IS NULL AND ");
        QTest::newRow("products of a line and preservation type")
            << "Produto" << "linhaProduto=20;conservacao=1"
            << "SELECT p.codigo_produto FROM veska_ven.produto p JOIN veska_ven.linha l USING (sequencial_linha) "
               "WHERE l.codigo_linha = '20' AND p.id_tipo_conservacao = 1";
        // With empty setup both filters stay 0 and every product with a line is listed.
        QTest::newRow("every product with a line when both are 0")
            << "Produto" << "" << "SELECT p.codigo_produto FROM veska_ven.produto p JOIN veska_ven.linha l USING (sequencial_linha)";
        QTest::newRow("warehouses of a company") << "Almoxarifado" << "empresa=2"
                                                 << "SELECT codigo_almoxarifado FROM veska_mat.almoxarifado WHERE codigo_empresa = 2";
        QTest::newRow("orders of a company and destination")
            << "OrdemVenda" << "empresa=1;destino=6769"
            << "SELECT o.id_ordem_venda FROM veska_ven.ordem_venda o JOIN veska_fis.pais p ON p.id_pais = o.pais_destino "
               "WHERE o.codigo_empresa = 1 AND p.codigo_pais = 6769";
        QTest::newRow("boxes in stock produced in a range")
            << "Etiqueta" << "dataProducao=-40,-20"
            << stock + "le.data_producao::date BETWEEN current_date - 40 AND current_date - 20";
        // The dates are set but their box is unticked, so the list falls back to the condition
        // below.
        QTest::newRow("production dates ignored while unticked")
            << "Etiqueta" << "dataProducaoUnticked=-40,-20"
            << stock + "le.data_producao >= localtimestamp(0) - interval '9999 days'";
        // The chamber list carries a -1 row for none, matching the "<Sem Câmara>" description.
        QTest::newRow("chambers and the row for none")
            << "Camara" << "" << "SELECT codigo_camara FROM veska_mat.camara UNION ALL SELECT -1";
    }
    void pickListsAreNarrowedByThePanel()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        ReportFilters f;
        // Names not matched below are ignored.
        for (const QString &pair : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            const QString value = pair.section(QLatin1Char('='), 1);
            if (name == QLatin1String("linhaProduto"))
                f.set(CodeFilter::LinhaProduto, value.toDouble());
            else if (name == QLatin1String("conservacao"))
                f.set(CodeFilter::Conservacao, value.toDouble());
            else if (name == QLatin1String("empresa"))
                f.set(CodeFilter::Empresa, value.toDouble());
            else if (name == QLatin1String("destino"))
                f.set(CodeFilter::Destino, value.toDouble());
            else if (name.startsWith(QLatin1String("dataProducao"))) {
                // "dataProducaoUnticked" also starts with "dataProducao", but the exact comparison
                // leaves the flag false; the dates are set either way.
                f.dataProducao = name == QLatin1String("dataProducao");
                // E.g. "-40,-20" gives today minus 40 days through today minus 20 days.
                f.dataProducaoIni = QDate::currentDate().addDays(value.section(QLatin1Char(','), 0, 0).toInt());
                f.dataProducaoFim = QDate::currentDate().addDays(value.section(QLatin1Char(','), 1, 1).toInt());
            }
        }
        // The pick list with the filters' values bound, as the lookup opens it.
        auto keys = [this, &f](const QString &statement) {
            sql::Query q(m_module->connection());
            q.setSql(statement);
            bindCodeFilterValues(q, f);
            q.open();
            QStringList out;
            for (q.first(); !q.eof(); q.next())
                out << q.field(0).asString();
            out.sort();
            return out;
        };
        const QStringList listed = keys(codeFilterBySuffix(suffix)->pickListSql(f));
        // Guards against two empty lists comparing equal.
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed, keys(expected));
    }

    void companyTheUserMayNotSee()
    {
        // App2 is the restricted account, which sees only one company.
        openAs(testdb::Account::App2);
        typeAndLeave(QStringLiteral("Empresa"), QStringLiteral("2"));
        // Company 2 exists for the App account, yet App2 gets the not-found warning.
        QCOMPARE(m_messages.value(0).second, QStringLiteral("ATENÇÃO! Empresa não localizado.Por favor verifique."));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in order; the moc include
// is needed because TestPanel is declared in this file with Q_OBJECT.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
