/*
 * Drives a report window built on TCF_Print_Form7 through its tool bar, popup menu and keyboard.
 * ReportWindow adds its own controls below the tool bar and binds setEventoImprimeFilho to
 * B_VisualizaClick, which records the sender's name and then calls the test's onRun hook, so a
 * test can act or fail inside a run. Every test slot gets a fresh window from init, with comma as
 * the decimal and point as the thousand separator, and cleanup destroys it. The tests cover layout
 * and captions, Enter moving to the next control or grid column, presses dropped during a run,
 * error boxes, and the focused field's check before an action.
 */
#include "forms/numedit.h"
#include "forms/printform7.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/widgets/messageservice.h"

#include "messagerecorder.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

using Kind = r200::MessageService::Kind;

// A report window as the module builds them: its own controls below the tool bar, one
// handler bound to both action buttons.
class ReportWindow : public TCF_Print_Form7
{
public:
    // Controls are stacked at fixed y offsets from 50 to 210. Their creation order gives the focus
    // chain the Enter rows expect: edtCodigo, memoObs, edtDias, edtFim.
    explicit ReportWindow(QWidget *parent = nullptr)
        : TCF_Print_Form7(parent)
    {
        setWindowTitle(QStringLiteral("Teste"));
        setClientSize(480, 300);
        edtCodigo = add<QLineEdit>("edtCodigo", 50);
        memo = add<QPlainTextEdit>("memoObs", 80);
        edtDias = add<TNumEdit>("edtDias", 150);
        // Zero decimals, so the "77" and "99" typed by the tests are whole numbers.
        edtDias->setDecimals(0);
        edtFim = add<QLineEdit>("edtFim", 180);
        grid = add<QTableView>("DBGrid1", 210);
        grid->setFixedHeight(80);
        // The model has the grid as its parent and is freed with it. Its 3 columns give the wrap
        // from column 2 back to 0 tested below.
        auto *model = new QStandardItemModel(3, 3, grid);
        grid->setModel(model);
        // Both action buttons and their menu items reach B_VisualizaClick through this one
        // binding. The sender passed in tells which button was meant.
        setEventoImprimeFilho([this](QObject *sender) { B_VisualizaClick(sender); });
    }

    // Creates a child of the window at x 10, 200 by 24, at the given y, and names it so findChild
    // and the tests can reach it by name.
    template <typename W>
    W *add(const char *name, int y)
    {
        auto *w = new W(this);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(10, y, 200, 24);
        return w;
    }

    // senders is appended before onRun runs, so inside onRun senders.size() already counts the
    // current run. Tests check size() > 1 to act only in the first run.
    void B_VisualizaClick(QObject *sender) override
    {
        senders << sender->objectName();
        if (onRun)
            onRun(sender);
    }

    // Both lookups go by object name and return null when no child matches.
    // bothButtonsReachTheOneHandler relies on that to tell a button from a menu item.
    QToolButton *button(const char *name) const { return findChild<QToolButton *>(QLatin1String(name)); }
    QAction *menuItem(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    QMenu *popupMenu() const { return Print_PopupMenu; }

    QLineEdit *edtCodigo;
    QPlainTextEdit *memo;
    TNumEdit *edtDias;
    QLineEdit *edtFim;
    QTableView *grid;
    QStringList senders;
    // Optional hook called at the end of every handler call; when empty, the handler only records
    // the sender.
    std::function<void(QObject *)> onRun;
};

class TestForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportWindow> m_window;

    // Waits until the window is active, because the focus, key and click tests need it to hold
    // keyboard focus.
    void show()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

private Q_SLOTS:
    void init()
    {
        // Set before every new window, so each test starts from comma decimals and point grouping
        // whatever an earlier test changed.
        r200::FormatSettings::current().decimalSeparator = QLatin1Char(',');
        r200::FormatSettings::current().thousandSeparator = QLatin1Char('.');
        m_window = std::make_unique<ReportWindow>();
    }
    void cleanup() { m_window.reset(); }

    void printWindowLayout()
    {
        ReportWindow &w = *m_window;
        // B_Imprime starts where B_Visualiza ends (5 + 65 = 70). The separator sits at the end of
        // B_Imprime (70 + 65 = 135), and B_Sair starts 8 px further on, at 143.
        QCOMPARE(w.findChild<QWidget *>(QStringLiteral("Panel_ToolBar"))->height(), 37);
        struct Button
        {
            const char *name;
            int leftPx;
            QString caption;
            QString hint;
        };
        const Button buttons[] = {
            {"B_Visualiza", 5, QStringLiteral("&Visualiza"), QStringLiteral("Exibir o relatório em vídeo")},
            {"B_Imprime", 70, QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório")},
            {"B_Sair", 143, QStringLiteral("&Sair"), QStringLiteral("Fechar a janela")},
        };
        show();
        for (const Button &b : buttons) {
            QToolButton *button = w.button(b.name);
            QVERIFY2(button, b.name);
            QCOMPARE(button->x(), b.leftPx);
            QCOMPARE(button->size(), QSize(65, 26));
            QCOMPARE(button->text(), b.caption);
            QCOMPARE(button->toolTip(), b.hint);
        }
        QCOMPARE(w.findChild<QWidget *>(QStringLiteral("Template_Separator2"))->x(), 135);

        // Every caption prints whole under its picture, descenders and the accelerator's
        // underline included: the caption's ink in the button equals its ink drawn unbounded.
        const auto ink = [](const QImage &image, int fromY) {
            int count = 0;
            for (int y = fromY; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
                }
            return count;
        };
        for (const Button &b : buttons) {
            QToolButton *button = w.button(b.name);
            // The button is rendered onto white. Counting starts at the icon's height, so the rows
            // of the picture above the caption are left out.
            QImage shot(button->size(), QImage::Format_ARGB32);
            shot.fill(Qt::white);
            button->render(&shot);
            // The reference draws the same caption, with the button's font and text colour, into a
            // 200 by 60 image large enough to hold it whole, with the mnemonic underline shown as
            // on the button.
            QImage whole(200, 60, QImage::Format_ARGB32);
            whole.fill(Qt::white);
            {
                QPainter painter(&whole);
                painter.setFont(button->font());
                painter.setPen(button->palette().color(QPalette::ButtonText));
                painter.drawText(whole.rect(), Qt::AlignCenter | Qt::TextShowMnemonic, b.caption);
            }
            const int printed = ink(shot, button->iconSize().height());
            const int expected = ink(whole, 0);
            // A 2% shortfall is allowed: with 1000 blue pixels in the reference, the button must
            // show at least 980. expected > 0 keeps the check from passing when the reference has
            // no ink at all.
            QVERIFY2(expected > 0 && printed >= expected * 98 / 100,
                qPrintable(QStringLiteral("%1: %2 of %3").arg(b.name).arg(printed).arg(expected)));
        }

        // Each entry is object name, caption and shortcut in portable text. The separator N2 has
        // no text and no shortcut, hence "N2  " with two blanks.
        QStringList items;
        for (QAction *a : w.popupMenu()->actions())
            items << a->objectName() + QLatin1Char(' ') + a->text() + QLatin1Char(' ')
                         + a->shortcut().toString(QKeySequence::PortableText);
        QCOMPARE(items, (QStringList{QStringLiteral("Visualiza1 &Visualiza Ctrl+I"),
                                     QStringLiteral("Imprime1 &Imprime Ctrl+P"), QStringLiteral("N2  "),
                                     QStringLiteral("Sair1 &Sair Ctrl+F4")}));
        // The menu is attached to nothing: its shortcuts do not reach the window.
        w.edtCodigo->setFocus();
        QTest::keyClick(w.edtCodigo, Qt::Key_I, Qt::ControlModifier);
        QTest::keyClick(w.edtCodigo, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(w.senders.isEmpty());
    }

    void enterMovesToTheNextControl_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("line edit") << "edtCodigo" << "memoObs";
        QTest::newRow("multi-line edit inserts no line") << "memoObs" << "edtDias";
        QTest::newRow("numeric edit does not beep") << "edtDias" << "edtFim";
        // edtLate is made after show, with no parent, and then placed before edtCodigo in the tab
        // chain, so Enter from it must follow the changed chain.
        QTest::newRow("control added after the window was shown") << "edtLate" << "edtCodigo";
    }
    void enterMovesToTheNextControl()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        show();
        // Created late, with no parent at first: put on the window afterwards.
        auto *late = new QLineEdit;
        late->setObjectName(QStringLiteral("edtLate"));
        late->setParent(m_window.get());
        late->show();
        QWidget::setTabOrder(late, m_window->edtCodigo);

        auto *start = m_window->findChild<QWidget *>(from);
        start->setFocus();
        QVERIFY(start->hasFocus());
        // Spying on edtDias in every row checks that Enter in the numeric field does not beep. The
        // memo must stay empty, so Enter in the plain-text edit may not insert a line.
        QSignalSpy beeped(m_window->edtDias, &TNumEdit::beeped);
        QTest::keyClick(start, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        QCOMPARE(m_window->memo->toPlainText(), QString());
        QCOMPARE(beeped.count(), 0);
    }

    void enterInAGridMovesOneColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("columnAfter");
        QTest::newRow("first to second") << 0 << 1;
        QTest::newRow("middle to last") << 1 << 2;
        QTest::newRow("last wraps to the first") << 2 << 0;
    }
    void enterInAGridMovesOneColumn()
    {
        QFETCH(int, column);
        QFETCH(int, columnAfter);
        show();
        QTableView *grid = m_window->grid;
        grid->setFocus();
        // Row 1 of the 3 by 3 model. Enter must keep the row and the focus and step one column,
        // wrapping from the last column to the first.
        grid->setCurrentIndex(grid->model()->index(1, column));
        QTest::keyClick(grid, Qt::Key_Enter);
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(grid->currentIndex().column(), columnAfter);
    }

    void bothButtonsReachTheOneHandler_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("sender");
        QTest::newRow("view button") << "B_Visualiza" << "B_Visualiza";
        QTest::newRow("print button") << "B_Imprime" << "B_Imprime";
        QTest::newRow("view menu item") << "Visualiza1" << "B_Visualiza";
        QTest::newRow("print menu item") << "Imprime1" << "B_Imprime";
    }
    void bothButtonsReachTheOneHandler()
    {
        QFETCH(QString, pressed);
        QFETCH(QString, sender);
        show();
        MessageRecorder recorder;
        // A name that matches no tool button is a menu item; it is triggered directly because the
        // menu is never shown.
        if (QToolButton *b = m_window->button(qPrintable(pressed)))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            m_window->menuItem(qPrintable(pressed))->trigger();
        // Menu items report the matching button as sender, so the handler sees the same sender for
        // a menu click as for a button click.
        QCOMPARE(m_window->senders, QStringList{sender});
        // isRunning must be false again once the handler has returned.
        QVERIFY(!m_window->isRunning());
        QCOMPARE(recorder.count(), 0);
    }

    void secondPressDuringARunIsDropped()
    {
        show();
        MessageRecorder recorder;
        ReportWindow &w = *m_window;
        QStringList during;
        // Inside the first run, onRun presses both buttons and triggers the print menu item. None
        // of these may start a nested run, so senders still holds only the first press. The size()
        // > 1 return stops the hook from repeating if a press did get through.
        w.onRun = [&](QObject *) {
            if (w.senders.size() > 1)
                return;
            QVERIFY(w.isRunning());
            QTest::mouseClick(w.button("B_Imprime"), Qt::LeftButton);
            QTest::mouseClick(w.button("B_Visualiza"), Qt::LeftButton);
            w.menuItem("Imprime1")->trigger();
            during = w.senders;
        };
        QTest::mouseClick(w.button("B_Visualiza"), Qt::LeftButton);
        QCOMPARE(during, QStringList{QStringLiteral("B_Visualiza")});
        QCOMPARE(recorder.count(), 0);
        QVERIFY(!w.isRunning());
        // After the run, a press works again, which shows the run's guard is released when the
        // handler returns.
        QTest::mouseClick(w.button("B_Imprime"), Qt::LeftButton);
        QCOMPARE(w.senders, (QStringList{QStringLiteral("B_Visualiza"), QStringLiteral("B_Imprime")}));
    }

    // During a run the action buttons look disabled (not in their navy), and "Cancelar" is
    // a button with a picture, as every tool-bar button is.
    void duringARunTheToolBarShowsWhatTakesAClick()
    {
        show();
        ReportWindow &w = *m_window;
        // Navy is the action buttons' text colour while enabled; it is checked on B_Visualiza
        // before the run.
        const QColor navy(0, 0, 128);
        for (const char *name : {"B_Visualiza", "B_Imprime", "B_Sair", "B_Cancelar"})
            QVERIFY2(!w.button(name)->icon().isNull(), name);
        QStringList looksEnabled;
        bool cancelShown = false;
        w.onRun = [&](QObject *) {
            for (const char *name : {"B_Visualiza", "B_Imprime", "B_Sair"}) {
                QToolButton *b = w.button(name);
                // The colour is read from the group the button actually paints with. A disabled
                // button whose Disabled text colour is still navy therefore counts as looking
                // enabled.
                const QPalette::ColorGroup group = b->isEnabled() ? QPalette::Active : QPalette::Disabled;
                if (b->palette().color(group, QPalette::ButtonText) == navy)
                    looksEnabled << QLatin1String(name);
            }
            cancelShown = w.button("B_Cancelar")->isVisible() && w.button("B_Cancelar")->isEnabled();
        };
        QCOMPARE(w.button("B_Visualiza")->palette().color(QPalette::Active, QPalette::ButtonText), navy);
        QTest::mouseClick(w.button("B_Visualiza"), Qt::LeftButton);
        QVERIFY2(looksEnabled.isEmpty(), qPrintable(looksEnabled.join(QLatin1Char(' '))));
        QVERIFY(cancelShown);
    }

    void failingRunIsReportedAndReleasesTheGuard_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("boxes");
        // failure 1 to 3 selects r200::Error, r200::abort or std::out_of_range in onRun; only 1
        // and 3 must produce an error box.
        QTest::newRow("error: its text in an error box") << 1 << QStringList{QStringLiteral("Falha no relatório")};
        QTest::newRow("silent abort: no box") << 2 << QStringList();
        QTest::newRow("standard exception") << 3 << QStringList{QStringLiteral("out of range")};
    }
    void failingRunIsReportedAndReleasesTheGuard()
    {
        QFETCH(int, failure);
        QFETCH(QStringList, boxes);
        show();
        MessageRecorder recorder;
        ReportWindow &w = *m_window;
        w.onRun = [&](QObject *) {
            // Only the first run fails. The second click at the end passes and raises senders to
            // 2, which shows the failure left the window able to run again.
            if (w.senders.size() > 1)
                return;
            if (failure == 1)
                throw r200::Error(QStringLiteral("Falha no relatório"));
            if (failure == 2)
                r200::abort();
            throw std::out_of_range("out of range");
        };
        QTest::mouseClick(w.button("B_Visualiza"), Qt::LeftButton);
        QCOMPARE(recorder.texts(), boxes);
        for (const auto &box : recorder.boxes())
            QCOMPARE(box.kind, Kind::Error);
        QVERIFY(!w.isRunning());
        QTest::mouseClick(w.button("B_Imprime"), Qt::LeftButton);
        QCOMPARE(w.senders.size(), 2);
    }

    void pendingFieldIsCheckedBeforeTheAction_data()
    {
        QTest::addColumn<bool>("exitAborts");
        QTest::newRow("exit check warns and aborts") << true;
        QTest::newRow("exit check passes") << false;
    }
    void pendingFieldIsCheckedBeforeTheAction()
    {
        QFETCH(bool, exitAborts);
        show();
        ReportWindow &w = *m_window;
        QStringList events;
        // The recorder's callback appends each box to the same events list as the exit and run
        // entries, so the comparisons below check their order.
        MessageRecorder recorder([&](Kind, const QString &text) { events << QStringLiteral("box: ") + text; });
        // OnExit fires when the numeric field loses focus to the button press. In the aborting row
        // it warns, puts the focus back and aborts, yet the expected events still end with "run".
        connect(w.edtDias, &TNumEdit::OnExit, &w, [&](QObject *) {
            events << QStringLiteral("exit");
            if (exitAborts) {
                r200::MessageService::warning(&w, QStringLiteral("ATENÇÃO! Código não cadastrado. Por favor verifique."));
                w.edtDias->setFocus();
                r200::abort();
            }
        });
        w.onRun = [&](QObject *) { events << QStringLiteral("run"); };
        w.edtDias->setFocus();
        // Typed text leaves the field's exit pending, so the button press must run the field's
        // exit check before the handler.
        QTest::keyClicks(w.edtDias, QStringLiteral("77"));
        QTest::mouseClick(w.button("B_Visualiza"), Qt::LeftButton);
        if (exitAborts)
            QCOMPARE(events, (QStringList{QStringLiteral("exit"),
                                          QStringLiteral("box: ATENÇÃO! Código não cadastrado. Por favor verifique."),
                                          QStringLiteral("run")}));
        else
            QCOMPARE(events, (QStringList{QStringLiteral("exit"), QStringLiteral("run")}));
        QCOMPARE(recorder.count(), exitAborts ? 1 : 0);
    }

    void rangeFailureOfTheActiveFieldDoesNotStopTheAction()
    {
        show();
        ReportWindow &w = *m_window;
        MessageRecorder recorder;
        int outOfRange = 0;
        // 99 is above the range 1 to 10. The out-of-range callback runs once, yet the print run
        // still happens and the focus stays in edtDias.
        w.edtDias->setMinValue(1);
        w.edtDias->setMaxValue(10);
        w.edtDias->setOnOutOfRange([&](QObject *) { ++outOfRange; });
        w.edtDias->setFocus();
        QTest::keyClicks(w.edtDias, QStringLiteral("99"));
        QTest::mouseClick(w.button("B_Imprime"), Qt::LeftButton);
        QCOMPARE(outOfRange, 1);
        QCOMPARE(w.senders, QStringList{QStringLiteral("B_Imprime")});
        QVERIFY(w.edtDias->hasFocus());
    }

    void sairClosesTheWindow()
    {
        show();
        // B_Sair must close the window. m_window still owns the object, and cleanup deletes it.
        QTest::mouseClick(m_window->button("B_Sair"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
