/*
 * Drives the ReportViewer widget and its outline and thumbnail panes against stock reports built
 * by StockFixture, checking what the widget shows, emits and writes. init gives each test a fresh
 * fixture and a viewer bound to that fixture's report, and cleanup destroys them in the reverse
 * order. Pages are generated in slices run from the event loop, and most tests complete them with
 * generateAll before paging, searching or scrolling. Pixel checks compare viewport grabs with
 * palette colours and with page geometry computed from millimetres at 96 dpi. A private cupsd with
 * one raw queue gives print() a printer; one test removes the queue and then adds it back.
 */
#include "privatecups.h"
#include "reportfixture.h"

#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/pdfexport.h"
#include "platform/report/printing.h"
#include "platform/report/reportviewer.h"
#include "platform/report/viewerpanes.h"
#include "platform/widgets/qttranslations.h"

#include "messagerecorder.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

using namespace r200::report;
using namespace r200::report::testing;

class TestReportViewer : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase, so the viewer's print() finds an installed printer.
    PrivateCups m_cups;
    // Recreated for each test in init; fill adds its items after the viewer is bound to it but
    // before generate.
    std::unique_ptr<StockFixture> m_fixture;
    // Holds a pointer to m_fixture's report through setReport, so it must not outlive the fixture.
    std::unique_ptr<ReportViewer> m_viewer;

    // Texts of a page as they print.
    static QStringList pageTexts(const FinishedReport &report, int pageIndex)
    {
        // Only Text draw commands count, each one resolved by the report as it prints, in command
        // order; search and outline tests use these texts to predict what the viewer should find.
        QStringList texts;
        const auto held = report.page(pageIndex);
        const Page &page = *held;
        for (const DrawCommand &command : page.commands)
            if (command.kind == DrawKind::Text)
                texts << report.resolvedText(page, command);
        return texts;
    }

    // Sends the event straight to the viewport at its centre, with the angle as the vertical angle
    // delta (120 per notch), no pixel delta and no scroll phase.
    void wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at(m_viewer->viewport()->rect().center());
        QWheelEvent event(at, m_viewer->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_viewer->viewport(), &event);
    }

    // The first half of the items go in zone "Norte" and the rest in "Sul"; the aisle changes
    // every 25 items, so 200 items give aisles "0" to "7".
    void fill(int items)
    {
        for (int i = 0; i < items; ++i)
            m_fixture->addItem(i < items / 2 ? "Norte" : "Sul", QString::number(i / 25), i + 1, "Item", i, i * 0.25, i % 7);
    }

    // Builds a separate fixture with exactly the loop of fill and generates it whole, so the
    // viewer's slice-by-slice count can be compared with it; both loops must stay the same.
    static int expectedPageCount(int items)
    {
        StockFixture f;
        for (int i = 0; i < items; ++i)
            f.addItem(i < items / 2 ? "Norte" : "Sul", QString::number(i / 25), i + 1, "Item", i, i * 0.25, i % 7);
        return f.generate()->pageCount();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Status texts and the message box's buttons ("Cancelar") are compared in Brazilian
        // Portuguese, so the Qt translation must be loaded first.
        QVERIFY2(r200::installQtTranslations(), "qtbase's Brazilian Portuguese translation is not installed");
        const QString failure = m_cups.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // With the queue in place anyPrinterInstalled holds, which every test except the one that
        // removes it expects.
        QCOMPARE(m_cups.addQueue(QStringLiteral("r200raw")), QString());
    }

    void init()
    {
        m_fixture = std::make_unique<StockFixture>();
        m_viewer = std::make_unique<ReportViewer>();
        m_viewer->resize(1000, 700);
        // Binds the viewer to the report before any items exist; generate reads the items added
        // later.
        m_viewer->setReport(&m_fixture->report);
    }

    void cleanup()
    {
        // The viewer goes first because it points at the fixture's report.
        m_viewer.reset();
        m_fixture.reset();
    }

    void showsTheFirstPageWhileTheRestIsGenerated()
    {
        fill(600);
        const int total = expectedPageCount(600);
        QSignalSpy status(m_viewer.get(), &ReportViewer::statusChanged);
        QSignalSpy pages(m_viewer.get(), &ReportViewer::pageChanged);
        QSignalSpy finished(m_viewer.get(), &ReportViewer::generationFinished);
        // With a zero-millisecond slice each event-loop turn generates one page, so the count can
        // be watched page by page.
        m_viewer->setGenerationSliceMs(0); // a page per slice
        m_viewer->show();
        // generate() returns with page 1 already made; the status then names the page being made
        // next.
        m_viewer->generate();
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        QCOMPARE(m_viewer->pageCount(), 1);
        QCOMPARE(pages.size(), 1);
        QVERIFY(m_viewer->isGenerating());
        QCOMPARE(m_viewer->status(), QStringLiteral("Gerando página 2"));
        // The next page comes from the event loop, not from generate().
        QTRY_COMPARE(m_viewer->pageCount(), 2);
        QCOMPARE(m_viewer->status(), QStringLiteral("Gerando página 3"));
        // New pages arriving never move the viewer off page 1.
        QCOMPARE(m_viewer->absolutePageNo(), 1);

        // 600 items at one page per slice may need many turns of the event loop, hence the 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(m_viewer->pageCount(), total);
        QCOMPARE(m_viewer->status(), QStringLiteral("Página 1 de %1").arg(total));
        QCOMPARE(status.first().first().toString(), QStringLiteral("Gerando página 1"));
        QCOMPARE(status.last().first().toString(), QStringLiteral("Página 1 de %1").arg(total));
        // One "Gerando página k" for each k from 1 to the total, then "Página 1 de N": a 24-page
        // report would emit 25 status changes.
        QCOMPARE(status.size(), total + 1); // "Gerando página 1" to "N", then "Página 1 de N"
    }

    void hidingTheViewerStopsGeneration()
    {
        fill(600);
        m_viewer->show();
        m_viewer->generate();
        QVERIFY(m_viewer->isGenerating());
        // Hiding stops generation at once; the wait then checks that no slice already queued still
        // adds a page.
        m_viewer->hide();
        QVERIFY(!m_viewer->isGenerating());
        const int shown = m_viewer->pageCount();
        QTest::qWait(50);
        QCOMPARE(m_viewer->pageCount(), shown);
    }

    void paging_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("start");
        // A start or expected of 0 means the last page, whose number is only known once every page
        // is generated.
        QTest::addColumn<int>("expected"); // 0: the last page
        QTest::newRow("next") << "next" << 1 << 2;
        QTest::newRow("previous") << "prior" << 3 << 2;
        QTest::newRow("previous on the first stays") << "prior" << 1 << 1;
        QTest::newRow("next on the last stays") << "next" << 0 << 0;
        QTest::newRow("first") << "first" << 3 << 1;
        QTest::newRow("last") << "last" << 1 << 0;
        // Page numbers past the end go to the last page, and 0 goes to the first.
        QTest::newRow("go to a page past the end shows the last") << "goto999" << 1 << 0;
        QTest::newRow("go to page 0 shows the first") << "goto0" << 3 << 1;
    }

    void paging()
    {
        QFETCH(QString, action);
        QFETCH(int, start);
        QFETCH(int, expected);
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        // generate starts the run and generateAll finishes it, so the count below is final.
        m_viewer->generateAll();
        const int count = m_viewer->pageCount();
        QVERIFY(count > 3);
        m_viewer->gotoPage(2);
        // Page 1's top is position 0, so page 2's top is the distance between the tops of
        // consecutive pages.
        const int stride = m_viewer->verticalPosition(); // from one page's top to the next one's
        m_viewer->gotoPage(start == 0 ? count : start);
        // Moving 40 px into the page checks that paging lands on the page's top even when the page
        // shown does not change.
        m_viewer->setVerticalPosition(m_viewer->verticalPosition() + 40); // read a little way into it
        // 40 px down, the same page still fills most of the window.
        QCOMPARE(m_viewer->absolutePageNo(), start == 0 ? count : start);
        QSignalSpy pages(m_viewer.get(), &ReportViewer::pageChanged);
        if (action == QLatin1String("next"))
            m_viewer->nextPage();
        else if (action == QLatin1String("prior"))
            m_viewer->priorPage();
        else if (action == QLatin1String("first"))
            m_viewer->firstPage();
        else if (action == QLatin1String("last"))
            m_viewer->lastPage();
        else
            m_viewer->gotoPage(action.mid(4).toInt());
        const int target = expected == 0 ? count : expected;
        QCOMPARE(m_viewer->absolutePageNo(), target);
        QCOMPARE(m_viewer->status(), QStringLiteral("Página %1 de %2").arg(target).arg(count));
        // From the page's top, also when it stays the page shown.
        const int end = m_viewer->verticalRange() - m_viewer->clientHeight();
        // The target's top lies (target - 1) strides down, but the last page's top may lie past
        // the furthest position, so it is clamped: with a stride of 1170, page 3 lands at 2340.
        QCOMPARE(m_viewer->verticalPosition(), qMin(end, (target - 1) * stride));
        const bool moved = target != (start == 0 ? count : start);
        // pageChanged is emitted once, and only when the page number changes; going back to the
        // top of the same page emits nothing.
        QCOMPARE(pages.size(), moved ? 1 : 0);
        if (moved)
            QCOMPARE(pages.first().first().toInt(), target);
    }

    void zoomAndScrollRanges_data()
    {
        QTest::addColumn<int>("setting"); // ZoomSetting, or a percentage when > 2
        // A width in pixels, or -1 for page width and -2 for whole page, which are checked by
        // their ranges instead.
        QTest::addColumn<int>("pageWidthPx");
        // A4 portrait is 210 x 297 mm; 96 dpi on the offscreen screen: 793.7 x 1122.5 px.
        QTest::newRow("100 %") << 100 << 794;
        QTest::newRow("50 %") << 50 << 397;
        QTest::newRow("150 %") << 150 << 1191;
        QTest::newRow("page width") << int(ReportViewer::ZoomSetting::PageWidth) << -1;
        QTest::newRow("whole page") << int(ReportViewer::ZoomSetting::WholePage) << -2;
    }

    void zoomAndScrollRanges()
    {
        QFETCH(int, setting);
        QFETCH(int, pageWidthPx);
        fill(10);
        m_viewer->show();
        m_viewer->generate();
        if (setting > 2)
            m_viewer->setZoomPercentage(setting);
        else
            m_viewer->setZoomSetting(ReportViewer::ZoomSetting(setting));
        // The viewport's width, the room the page and its spacing are laid out in.
        const int client = m_viewer->clientWidth();
        const int spacing = ReportViewer::PageSpacingPx;
        if (pageWidthPx == -1) {
            // The page fills the width between the spaces.
            QVERIFY(qAbs(m_viewer->horizontalRange() - client) <= 1);
            QVERIFY(m_viewer->verticalRange() > m_viewer->clientHeight());
        } else if (pageWidthPx == -2) {
            // The whole page in the window: nothing to scroll.
            QCOMPARE(m_viewer->verticalRange(), m_viewer->clientHeight());
            QCOMPARE(m_viewer->verticalScrollBar()->maximum(), 0);
        } else {
            QCOMPARE(m_viewer->zoomPercentage(), setting);
            // The document is the page plus PageSpacingPx on each side, but never narrower than
            // the window: at 150 % that is 1191 + 2 × spacing wide.
            QVERIFY(qAbs(m_viewer->horizontalRange() - qMax(client, pageWidthPx + 2 * spacing)) <= 1);
            // Page height rounded up: at 100 %, 297 × 96 / 25.4 = 1122.5, so 1123 px.
            const int pageHeightPx = qCeil(297 * 96 / 25.4 * setting / 100);
            QCOMPARE(m_viewer->verticalRange(), qMax(m_viewer->clientHeight(), pageHeightPx + 2 * spacing));
        }
        // Scroll positions are limited to the range: the bottom is range - client height.
        m_viewer->setVerticalPosition(1'000'000);
        QCOMPARE(m_viewer->verticalPosition(), m_viewer->verticalRange() - m_viewer->clientHeight());
        m_viewer->setVerticalPosition(-5);
        QCOMPARE(m_viewer->verticalPosition(), 0);
        QVERIFY(m_viewer->verticalIncrement() > 0);
        // The horizontal step equals the vertical one.
        QCOMPARE(m_viewer->horizontalIncrement(), m_viewer->verticalIncrement());
    }

    void paintsThePageOnTheShadowBackground()
    {
        fill(10);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->setZoomPercentage(50);
        const QImage shot = m_viewer->viewport()->grab().toImage();
        const QPalette palette = m_viewer->palette();
        // (5, 5) lies in the space above and left of the page, painted in the palette's Dark
        // colour.
        QCOMPARE(shot.pixel(5, 5), palette.color(QPalette::Dark).rgb());
        // Inside the page, left of the text (the page is centred in the window).
        const int pageLeft = (m_viewer->clientWidth() - qCeil(210 * 96 / 25.4 / 2)) / 2;
        // Two pixels inside the page's top-left corner, below the top spacing, is plain paper in
        // the Base colour.
        QCOMPARE(shot.pixel(pageLeft + 2, ReportViewer::PageSpacingPx + 2), palette.color(QPalette::Base).rgb());
        // Something dark was drawn on the page (its text and lines).
        bool ink = false;
        // Looks for one pixel with a grey level under 80 in the page's first 100 rows and 300
        // columns.
        for (int y = ReportViewer::PageSpacingPx; y < ReportViewer::PageSpacingPx + 100 && !ink; ++y)
            for (int x = pageLeft; x < pageLeft + 300 && !ink; ++x)
                ink = qGray(shot.pixel(x, y)) < 80;
        QVERIFY(ink);
    }

    void thePagesFollowOneAnotherInTheWindow()
    {
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        m_viewer->setZoomPercentage(50);
        // Page 1's foot and page 2's head in the window at once, the space between them in the middle.
        const int pageHeightPx = qCeil(297 * 96 / 25.4 / 2);
        // Page 1 ends after the top spacing plus its height; the gap to page 2 starts there, in
        // document pixels.
        const int gapTop = ReportViewer::PageSpacingPx + pageHeightPx; // in the document
        // Scrolls so that the gap's top sits at the middle of the window.
        m_viewer->setVerticalPosition(gapTop - m_viewer->clientHeight() / 2);
        const QImage shot = m_viewer->viewport()->grab().toImage();
        const QPalette palette = m_viewer->palette();
        const int x = m_viewer->clientWidth() / 2;
        const int gapY = m_viewer->clientHeight() / 2;
        // Halfway down the gap is background.
        QCOMPARE(shot.pixel(x, gapY + ReportViewer::PageSpacingPx / 2), palette.color(QPalette::Dark).rgb());
        // Three pixels above the gap is page 1's foot, and three below its end is page 2's head,
        // both paper.
        QCOMPARE(shot.pixel(x, gapY - 3), palette.color(QPalette::Base).rgb());
        QCOMPARE(shot.pixel(x, gapY + ReportViewer::PageSpacingPx + 3), palette.color(QPalette::Base).rgb());
        // The page shown is the one that fills more of the window; the other's ink shows too.
        const auto ink = [&](int fromY, int toY) {
            int count = 0;
            for (int y = qMax(0, fromY); y < qMin(shot.height(), toY); ++y)
                for (int xx = 0; xx < shot.width(); ++xx)
                    count += qGray(shot.pixel(xx, y)) < 80;
            return count;
        };
        QVERIFY(ink(0, gapY) > 0);
        QVERIFY(ink(gapY + ReportViewer::PageSpacingPx, shot.height()) > 0);
    }

    void opensAnArchive()
    {
        fill(200);
        m_fixture->report.title = QStringLiteral("Estoque por Zona");
        m_fixture->report.author = QStringLiteral("Maria");
        const auto pages = m_fixture->generate();
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        // The archive goes to memory and is rewound so that loadArchive reads it from its start.
        saveArchive(*pages, buffer);
        buffer.seek(0);
        QSignalSpy status(m_viewer.get(), &ReportViewer::statusChanged);
        // Pages already finished are shown as they are: no generation starts.
        m_viewer->setPages(loadArchive(buffer));
        QCOMPARE(m_viewer->pageCount(), pages->pageCount());
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        QVERIFY(!m_viewer->isGenerating());
        QCOMPARE(status.last().first().toString(), QStringLiteral("Página 1 de %1").arg(pages->pageCount()));
        m_viewer->lastPage();
        QCOMPARE(m_viewer->absolutePageNo(), pages->pageCount());
        QCOMPARE(m_viewer->pages()->title, QStringLiteral("Estoque por Zona"));
        QCOMPARE(m_viewer->pages()->author, QStringLiteral("Maria"));
        QCOMPARE(m_viewer->pages()->outline.size(), pages->outline.size());

        // A file written before titles were kept opens without them.
        QByteArray older = buffer.data();
        // Cuts 2 × 4 + 2 × (16 + 5) = 50 bytes off the end: two 32-bit lengths plus the
        // 16-character title and the 5-character author at 2 bytes per character.
        older.chop(int(2 * sizeof(quint32) + 2 * (QStringLiteral("Estoque por Zona").size() + 5)));
        QBuffer olderFile(&older);
        QVERIFY(olderFile.open(QIODevice::ReadOnly));
        const auto loaded = loadArchive(olderFile);
        // The shortened archive still loads all its pages.
        QCOMPARE(loaded->pageCount(), pages->pageCount());
        QVERIFY(loaded->title.isEmpty());
    }

    void printDialogSendsThePagesToAFile_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("fileEdit");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QString>("told");
        // Object names of the radio button and the line edit for this output inside the print
        // dialog.
        QTest::newRow("archive file") << "rbArquivoRelatorio"
                                      << "edtArquivoRelatorio"
                                      << "Estoque por Zona- março.raf"
                                      << "Arquivo de relatório gravado em ";
        QTest::newRow("PDF file") << "rbArquivoPdf"
                                  << "edtArquivoPdf"
                                  << "Estoque por Zona- março.pdf"
                                  << "PDF gravado em ";
    }

    void printDialogSendsThePagesToAFile()
    {
        QFETCH(QString, choice);
        QFETCH(QString, fileEdit);
        QFETCH(QString, defaultName);
        QFETCH(QString, told);
        fill(200);
        m_fixture->report.title = QStringLiteral("Estoque por Zona: março");
        // The documents folder as the desktop names it (user-dirs.dirs), not a name of ours.
        QTemporaryDir config;
        // XDG_CONFIG_HOME points at a temporary folder whose user-dirs.dirs names "Documentos" as
        // the documents folder; the QCOMPARE confirms QStandardPaths reads it before the dialog
        // opens.
        const QString documents = config.filePath(QStringLiteral("Documentos"));
        QFile userDirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(userDirs.open(QIODevice::WriteOnly));
        userDirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(documents).toUtf8());
        userDirs.close();
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto restoreConfig = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
        // Records the messages the viewer shows; exactly one, naming the file written, is
        // expected.
        MessageRecorder told_;
        m_viewer->show();
        m_viewer->generate();
        QTemporaryDir dir;
        const QString target = dir.filePath(defaultName);
        QString shownDefault;
        bool answered = false;
        // The dialog is modal: answer it from the event loop it runs.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            // When no print dialog is the active modal widget, answered stays false and the
            // QVERIFY below fails.
            if (!dialog)
                return;
            auto *edit = dialog->findChild<QLineEdit *>(fileEdit);
            auto *radio = dialog->findChild<QRadioButton *>(choice);
            if (edit && radio) {
                // The name the dialog proposed, read before the test's own path replaces it.
                shownDefault = edit->text();
                edit->setText(target);
                radio->setChecked(true);
                answered = true;
            }
            dialog->accept();
        });
        m_viewer->print();
        QVERIFY(answered);
        // The default is the documents folder joined with the name made from the title.
        QCOMPARE(shownDefault, documents + '/' + defaultName);
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(told_.texts(), QStringList {told + target});
        // An archive must reload with the viewer's page count; for a PDF only a size over 1000
        // bytes is checked.
        if (defaultName.endsWith(QLatin1String(".raf")))
            QCOMPARE(loadArchive(target)->pageCount(), m_viewer->pageCount());
        else
            QVERIFY(QFileInfo(target).size() > 1000);
    }

    void withoutAPrinterItSaysSoAndOffersThePdf_data()
    {
        QTest::addColumn<bool>("exportPdf");
        QTest::newRow("Exportar PDF… writes the file chosen") << true;
        QTest::newRow("Cancelar writes nothing") << false;
    }

    void withoutAPrinterItSaysSoAndOffersThePdf()
    {
        QFETCH(bool, exportPdf);
        // With the only queue gone, no printer is installed; it is added back once print()
        // returns.
        QCOMPARE(m_cups.removeQueue(QStringLiteral("r200raw")), QString());
        QVERIFY(!anyPrinterInstalled());
        fill(200);
        m_fixture->report.title = QStringLiteral("Estoque: Norte/Sul");
        m_fixture->report.author = QStringLiteral("Maria da Silva");
        MessageRecorder told;
        m_viewer->show();
        m_viewer->generate();
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("estoque.pdf"));
        QString message;
        QStringList buttons;
        QString proposed;
        bool printDialog = false;
        // A repeating timer, because print() may open a message box and then a file chooser, one
        // modal after the other.
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // The empty message marks the first time a box is seen; the box is answered only once.
            if (auto *box = qobject_cast<QMessageBox *>(modal); box && message.isEmpty()) {
                message = box->text();
                for (QAbstractButton *button : box->buttons())
                    buttons << button->text();
                if (exportPdf)
                    box->findChild<QPushButton *>(QStringLiteral("btnExportarPdf"))->click();
                else
                    box->button(QMessageBox::Cancel)->click();
            } else if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
                // The file name the chooser proposes, read before the test's path is chosen.
                proposed = QFileInfo(chooser->selectedFiles().value(0)).fileName();
                chooser->selectFile(target);
                static_cast<QDialog *>(chooser)->accept(); // the chooser's own accept(), as its button does
            } else if (auto *print = qobject_cast<QPrintDialog *>(modal)) {
                printDialog = true;
                print->reject();
            }
        });
        answer.start();
        m_viewer->print();
        answer.stop();
        QCOMPARE(m_cups.addQueue(QStringLiteral("r200raw")), QString());

        QVERIFY(!printDialog);
        QVERIFY2(message.startsWith(QStringLiteral("Nenhuma impressora está instalada")), qPrintable(message));
        buttons.sort();
        // Sorted, so the order of the box's buttons does not matter.
        QCOMPARE(buttons, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Exportar PDF…")}));
        QCOMPARE(QFileInfo::exists(target), exportPdf);
        QCOMPARE(told.texts(), exportPdf ? QStringList {QStringLiteral("PDF gravado em ") + target} : QStringList());
        if (!exportPdf)
            return;
        // Both ":" and "/" of "Estoque: Norte/Sul" become "-".
        QCOMPARE(proposed, QStringLiteral("Estoque- Norte-Sul.pdf"));
        const QString info = PrivateCups::run(QStringLiteral("pdfinfo"), {target});
        QVERIFY2(info.contains(QStringLiteral("Title:           Estoque: Norte/Sul\n")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Author:          Maria da Silva\n")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Pages:           %1\n").arg(m_viewer->pageCount())), qPrintable(info));
        // The bookmarks are still there under the new information.
        const QString outline = PrivateCups::run(QStringLiteral("pdfinfo"), {QStringLiteral("-dests"), target});
        // pdfinfo lists the bookmarks' destinations; the check is only that none of them produces
        // "Error".
        QVERIFY2(!outline.contains(QStringLiteral("Error")), qPrintable(outline));
    }

    void searchIgnoresCaseAndAccentsAndGoesRound_data()
    {
        QTest::addColumn<QString>("text");
        // The exact form printed, compared case-sensitively against the page texts.
        QTest::addColumn<QString>("printed"); // what each hit prints
        QTest::newRow("other case") << "SUL" << "Sul";
        QTest::newRow("without accents, with the page count") << "pagina 2 de" << "Página 2 de";
        QTest::newRow("within a text") << "oque por" << "oque por";
    }

    void searchIgnoresCaseAndAccentsAndGoesRound()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        fill(200);
        m_viewer->generate();
        m_viewer->generateAll();
        const auto pages = m_viewer->pages();
        // Each occurrence of the printed form in each text adds its page once more, so a page with
        // two hits appears twice, in page order.
        std::vector<int> expected; // the page of every hit, in order
        for (int index = 0; index < m_viewer->pageCount(); ++index)
            for (const QString &t : pageTexts(*pages, index))
                for (int n = int(t.count(printed)); n > 0; --n)
                    expected.push_back(index + 1);
        QVERIFY(!expected.empty());

        m_viewer->setSearchText(text);
        // Setting the search text alone picks no hit.
        QCOMPARE(m_viewer->currentHit(), -1);
        std::vector<int> visited;
        // One more call than there are hits, so the last call goes round to the first hit.
        for (size_t i = 0; i <= expected.size(); ++i) {
            QVERIFY(m_viewer->findNext());
            // currentHit indexes the hits on the page now shown.
            const TextHit hit = m_viewer->hitsOnPage()[size_t(m_viewer->currentHit())];
            const auto held = pages->page(m_viewer->absolutePageNo() - 1);
            const Page &page = *held;
            // The hit's span, start and length in the resolved text of its command, must be the
            // printed form: "Página 2 de" for the search "pagina 2 de".
            QCOMPARE(pages->resolvedText(page, page.commands[size_t(hit.commandIndex)]).mid(hit.start, hit.length), printed);
            visited.push_back(m_viewer->absolutePageNo());
            // Which hit of how many, and the one time it went round past the end.
            QCOMPARE(m_viewer->currentHitOrdinal(), int(i % expected.size()) + 1);
            QCOMPARE(m_viewer->hitCount(), int(expected.size()));
            // findWrapped is true only for the call that went past the last hit.
            QCOMPARE(m_viewer->findWrapped(), i == expected.size());
        }
        // Every hit once, then round to the first again.
        expected.push_back(expected.front());
        QCOMPARE(visited, expected);
        QCOMPARE(m_viewer->currentHit(), 0);

        // Backwards from the first hit: the last one.
        QVERIFY(m_viewer->findPrevious());
        // expected now ends with the first hit again, so the last real hit is at size - 2.
        QCOMPARE(m_viewer->absolutePageNo(), expected[expected.size() - 2]);
        QCOMPARE(m_viewer->currentHit(), int(m_viewer->hitsOnPage().size()) - 1);
        QVERIFY(m_viewer->findWrapped());
        // With 5 hits expected is now 6 long, so the last hit's ordinal is 5.
        QCOMPARE(m_viewer->currentHitOrdinal(), int(expected.size()) - 1);
    }

    void aTextOnNoPageIsNotFoundAndNothingMoves()
    {
        fill(200);
        m_viewer->generate();
        m_viewer->generateAll();
        m_viewer->gotoPage(3);
        const int position = m_viewer->verticalPosition() + 40;
        m_viewer->setVerticalPosition(position);
        // Only "Norte" and "Sul" are ever printed as zones.
        m_viewer->setSearchText(QStringLiteral("Leste"));
        QVERIFY(!m_viewer->findNext());
        QVERIFY(!m_viewer->findPrevious());
        QCOMPARE(m_viewer->absolutePageNo(), 3);
        // A search with no hit leaves even the scroll position inside the page unchanged.
        QCOMPARE(m_viewer->verticalPosition(), position);
        QVERIFY(m_viewer->hitsOnPage().empty());
    }

    void everyHitOnThePageIsMarked()
    {
        fill(10);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->setZoomPercentage(100);
        const QImage before = m_viewer->viewport()->grab().toImage();
        m_viewer->setSearchText(QStringLiteral("estoque por zona"));
        // The hits on the page are known as soon as the text is set; page 1 prints the title once.
        QCOMPARE(m_viewer->hitsOnPage().size(), size_t(1));
        QVERIFY(m_viewer->findNext());
        const QImage after = m_viewer->viewport()->grab().toImage();
        // Marker colour (yellow to orange) around the title, at the top left of the page.
        const qreal pxPerMm = 96 / 25.4;
        const int pageLeft = (m_viewer->clientWidth() - qCeil(210 * pxPerMm)) / 2;
        // The title's area, 9 mm in from the page's left and top, 80 by 10 mm: at 100 % and 96
        // dpi, an offset of 34 px and 302 by 38 px.
        const QRect title(pageLeft + qRound(9 * pxPerMm), ReportViewer::PageSpacingPx + qRound(9 * pxPerMm),
                          qRound(80 * pxPerMm), qRound(10 * pxPerMm));
        const auto marked = [&](const QImage &shot) {
            int count = 0;
            for (int y = title.top(); y <= title.bottom(); ++y)
                for (int x = title.left(); x <= title.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // Yellow to orange: strong red, medium or more green, little blue.
                    count += c.red() > 200 && c.green() > 100 && c.blue() < 120;
                }
            return count;
        };
        // Before any search, nothing in the title's area has the marker's colour.
        QCOMPARE(marked(before), 0);
        QVERIFY2(marked(after) > 300, qPrintable(QString::number(marked(after))));
        // Another search text: the mark goes.
        m_viewer->setSearchText(QString());
        // Clearing the search text removes the mark from the painted page.
        QCOMPARE(marked(m_viewer->viewport()->grab().toImage()), 0);
    }

    // Where a text of the page shown lies in the window, in pixels of the viewport.
    QRect windowRectOf(const QString &text)
    {
        const auto pages = m_viewer->pages();
        // Finds the text with the same folding the viewer's search uses; only the first hit
        // counts.
        const std::vector<TextHit> hits = findOnPage(*pages, m_viewer->absolutePageNo() - 1, foldForSearch(text));
        if (hits.empty())
            return {};
        const QRectF mm = hitRectMm(*pages, m_viewer->absolutePageNo() - 1, hits.front());
        // Pixels per millimetre from the zoom and the logical dpi: 100 % at 96 dpi gives 3.78.
        const qreal pxPerMm = m_viewer->zoomPercentage() / 100.0 * m_viewer->logicalDpiX() / 25.4;
        // The page is centred, but never nearer the left edge than PageSpacingPx.
        const int pageLeft = qMax(ReportViewer::PageSpacingPx,
            (m_viewer->clientWidth() - qCeil(pages->pageSizeMm.width() * pxPerMm)) / 2);
        // The top of the first page in the window: the spacing above it less the scroll; the tests
        // call this with page 1 shown.
        const int pageTop = ReportViewer::PageSpacingPx - m_viewer->verticalPosition();
        // toAlignedRect rounds outwards to whole pixels that cover the text.
        return QRectF(pageLeft + mm.x() * pxPerMm, pageTop + mm.y() * pxPerMm, mm.width() * pxPerMm,
            mm.height() * pxPerMm).toAlignedRect();
    }

    void drag(QPoint from, QPoint to)
    {
        QWidget *viewport = m_viewer->viewport();
        // Press at from, one move with the left button held, release at to.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    }

    void aDragSelectsTheTextItSpansAndCtrlCCopiesIt_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "Estoque por Zona";
        // A character made of a surrogate pair, which a selection must never split.
        QTest::newRow("a character outside the BMP") << QStringLiteral("Cupim \U0001F402 Premium");
        // An "e" followed by a combining acute accent, which a selection must keep together.
        QTest::newRow("a combining mark") << QStringLiteral("Contra-File\u0301 Bovino");
    }

    void aDragSelectsTheTextItSpansAndCtrlCCopiesIt()
    {
        QFETCH(QString, title);
        // The title label shows the row's title, so windowRectOf finds it on page 1.
        m_fixture->report.get<Label>(QStringLiteral("lblTitulo")).caption = title;
        fill(10);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->setZoomPercentage(100);
        const QRect titleRect = windowRectOf(title);
        QVERIFY(!titleRect.isEmpty());
        const QRect filterRect = windowRectOf(QStringLiteral("Filtro:"));
        QVERIFY(!filterRect.isEmpty());

        // Over the whole title: exactly the title.
        QSignalSpy changed(m_viewer.get(), &ReportViewer::selectionChanged);
        // Three pixels past each corner, the drag covers the whole title.
        drag(titleRect.topLeft() - QPoint(3, 3), titleRect.bottomRight() + QPoint(3, 3));
        QCOMPARE(m_viewer->selectedText(), title);
        QVERIFY(!changed.isEmpty());
        QApplication::clipboard()->clear();
        QVERIFY(m_viewer->copySelection());
        QCOMPARE(QApplication::clipboard()->text(), title);

        // From its start to points across it: whole characters from the start, never half of one.
        for (int x = titleRect.left() + 2; x < titleRect.right(); x += 3) {
            drag(titleRect.topLeft() - QPoint(3, 0), QPoint(x, titleRect.bottom()));
            const QString part = m_viewer->selectedText();
            QVERIFY2(title.startsWith(part), qPrintable(part));
            if (!part.isEmpty() && part.size() < title.size()) {
                // A partial selection never ends on half a surrogate pair nor stops just before a
                // combining mark.
                QVERIFY2(!part.back().isHighSurrogate(), qPrintable(part));
                QVERIFY2(title.at(part.size()).category() != QChar::Mark_NonSpacing, qPrintable(part));
            }
        }

        // Over the title and the filter line below it: two lines, top to bottom.
        drag(titleRect.topLeft() - QPoint(3, 3),
            QPoint(qMax(titleRect.right(), filterRect.right()) + 3, filterRect.bottom() + 1));
        const QStringList lines = m_viewer->selectedText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], title);
        QVERIFY2(lines[1].startsWith(QStringLiteral("Filtro:")), qPrintable(lines[1]));

        // A click clears it.
        QTest::mouseClick(m_viewer->viewport(), Qt::LeftButton, Qt::NoModifier, titleRect.center());
        QVERIFY(!m_viewer->hasSelection());
        QVERIFY(!m_viewer->copySelection());
    }

    void backAndForwardGoOverTheJumps()
    {
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        QVERIFY(m_viewer->pageCount() >= 6);
        QVERIFY(!m_viewer->canGoBack());
        // Going to page 5 from page 1 is recorded: the last goBack further down returns to page 1.
        m_viewer->gotoPage(5);
        // Shows a spot further down page 3, the way an outline entry does; the history records it.
        m_viewer->showPosition(3, 50); // an outline entry
        const int outlinePosition = m_viewer->verticalPosition();
        m_viewer->goBack();
        QCOMPARE(m_viewer->absolutePageNo(), 5);
        m_viewer->goForward();
        QCOMPARE(m_viewer->absolutePageNo(), 3);
        QCOMPARE(m_viewer->verticalPosition(), outlinePosition);

        // Paging and scrolling are no jumps: back leaves from where they went.
        m_viewer->nextPage();
        m_viewer->setVerticalPosition(m_viewer->verticalPosition() + 40);
        const int scrolled = m_viewer->verticalPosition();
        m_viewer->goBack();
        QCOMPARE(m_viewer->absolutePageNo(), 5);
        // From page 5, the jump before that started on page 1.
        m_viewer->goBack();
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        QVERIFY(!m_viewer->canGoBack());
        m_viewer->goBack(); // nothing further back: nothing moves
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        m_viewer->goForward();
        QCOMPARE(m_viewer->absolutePageNo(), 5);
        m_viewer->goForward();
        QCOMPARE(m_viewer->absolutePageNo(), 4);
        // Forward returns to page 4 at the very position scrolled to, not to its top.
        QCOMPARE(m_viewer->verticalPosition(), scrolled);
        QVERIFY(!m_viewer->canGoForward());

        // A search hit on another page is a jump too; a new jump drops the way forward.
        m_viewer->goBack();
        m_viewer->firstPage();
        // firstPage from page 5 is recorded as a jump, so the way forward to page 4 is gone.
        QVERIFY(!m_viewer->canGoForward());
        m_viewer->setSearchText(QStringLiteral("Sul"));
        QVERIFY(m_viewer->findNext());
        const int hitPage = m_viewer->absolutePageNo();
        QVERIFY(hitPage > 1);
        // Back from the hit's page returns to page 1.
        m_viewer->goBack();
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        m_viewer->goForward();
        QCOMPARE(m_viewer->absolutePageNo(), hitPage);
    }

    void theWheel_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<bool>("startAtBottom");
        QTest::addColumn<int>("angle"); // one notch is 120; negative: towards the user (down)
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<int>("expectedScrollPx"); // from where it started
        QTest::addColumn<int>("expectedZoom");
        // A notch scrolls wheelScrollLines lines of 20 px: 3 lines make 60 px.
        const int notchPx = QApplication::wheelScrollLines() * 20;
        QTest::newRow("down inside a page scrolls") << 2 << false << -120 << false << notchPx << 100;
        QTest::newRow("down at the bottom of a page scrolls on into the next, no jump")
            << 2 << true << -120 << false << notchPx << 100;
        QTest::newRow("up at the top of a page scrolls back into the previous, no jump")
            << 3 << false << 120 << false << -notchPx << 100;
        // At position 0 there is nothing above to scroll to.
        QTest::newRow("up at the top of the first page stays") << 1 << false << 120 << false << 0 << 100;
        // A notch with Ctrl changes the zoom by 25 %: 100 to 125 or 75.
        QTest::newRow("Ctrl+wheel up zooms in a step") << 2 << false << 120 << true << 0 << 125;
        QTest::newRow("Ctrl+wheel down zooms out a step") << 2 << false << -120 << true << 0 << 75;
    }

    void theWheel()
    {
        QFETCH(int, startPage);
        QFETCH(bool, startAtBottom);
        QFETCH(int, angle);
        QFETCH(bool, ctrl);
        QFETCH(int, expectedScrollPx);
        QFETCH(int, expectedZoom);
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        // At 100 % the scroll expected in the rows holds.
        m_viewer->setZoomPercentage(100);
        QSignalSpy zoomed(m_viewer.get(), &ReportViewer::zoomChanged);
        m_viewer->gotoPage(startPage);
        if (startAtBottom)
            m_viewer->scrollToPageBottom();
        const int start = m_viewer->verticalPosition();
        QCOMPARE(m_viewer->absolutePageNo(), startPage);

        wheel(angle, ctrl ? Qt::ControlModifier : Qt::NoModifier);

        QCOMPARE(m_viewer->zoomPercentage(), expectedZoom);
        QCOMPARE(zoomed.size(), ctrl ? 1 : 0);
        if (ctrl) {
            // The zoom keeps the place: the page shown stays at the window's top.
            QCOMPARE(m_viewer->absolutePageNo(), startPage);
            return;
        }
        // Exactly one notch's worth from the start, crossing a page's edge without jumping to the
        // next page's top.
        QCOMPARE(m_viewer->verticalPosition(), start + expectedScrollPx);
        QCOMPARE(m_viewer->absolutePageNo(), startPage); // the page still fills most of the window
        // Turned on, the next (previous) page comes into the window and becomes the page shown.
        for (int turn = 0; turn < 40 && m_viewer->absolutePageNo() == startPage && expectedScrollPx != 0; ++turn)
            wheel(angle);
        if (expectedScrollPx != 0)
            QCOMPARE(m_viewer->absolutePageNo(), startPage + (angle < 0 ? 1 : -1));
    }

    void theKeysOfThePageScrollOnAcrossPages_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expectedPage"); // 0: the last one
        const Qt::KeyboardModifiers none;
        // Page Down and Space cross to the next page from a page's bottom; Down scrolls a little
        // and stays on page 2.
        QTest::newRow("Page Down from the bottom of page 2 shows page 3") << int(Qt::Key_PageDown) << none << 3;
        QTest::newRow("Down from the bottom of page 2 stays on page 2") << int(Qt::Key_Down) << none << 2;
        QTest::newRow("Space from the bottom of page 2 shows page 3") << int(Qt::Key_Space) << none << 3;
        QTest::newRow("Shift+Space from the bottom of page 2 stays on page 2")
            << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2;
        QTest::newRow("Ctrl+End shows the last page")
            << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
        QTest::newRow("Ctrl+Home shows the first page")
            << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
    }

    // On the page itself, after a click on it (the keys of the preview's page box are tested
    // with the window).
    void theKeysOfThePageScrollOnAcrossPages()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expectedPage);
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        m_viewer->setZoomPercentage(100);
        m_viewer->activateWindow();
        // Waits until the window is active so that the click gives the viewer focus and keys reach
        // it.
        QVERIFY(QTest::qWaitForWindowActive(m_viewer.get()));
        QTest::mouseClick(m_viewer->viewport(), Qt::LeftButton);
        QVERIFY(m_viewer->hasFocus());
        m_viewer->gotoPage(2);
        m_viewer->scrollToPageBottom();
        QTest::keyClick(m_viewer->viewport(), Qt::Key(key), modifiers);
        QCOMPARE(m_viewer->absolutePageNo(), expectedPage == 0 ? m_viewer->pageCount() : expectedPage);
    }

    void theOutlineListsTheGroupsWhereTheyStart_data()
    {
        QTest::addColumn<bool>("aislesOutlined");
        QTest::newRow("zones, and their aisles under them") << true;
        QTest::newRow("a group left out: the zones alone") << false;
    }

    // The outline pane and the PDF's bookmarks hold the same tree: where each group's heading
    // prints first, not the pages.
    void theOutlineListsTheGroupsWhereTheyStart()
    {
        QFETCH(bool, aislesOutlined);
        fill(200);
        // Whether the aisle group adds outline entries under its zone.
        m_fixture->aisle->outlined = aislesOutlined;
        OutlinePane outline(m_viewer.get());
        m_viewer->setGenerationSliceMs(0);
        m_viewer->show();
        m_viewer->generate();
        // Zero-millisecond slices until the whole report is generated, within 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!m_viewer->isGenerating(), 20000);
        const auto pages = m_viewer->pages();
        QVERIFY(pages->pageCount() > 5);

        // What the pages print: each heading, "level title page", in the order of the pages.
        QStringList printed;
        for (int page = 0; page < pages->pageCount(); ++page) {
            const QStringList texts = pageTexts(*pages, page);
            // A heading is the text "Zona" or "Corredor" followed by the group's value: "1 Norte
            // 1" is zone Norte starting on page 1; aisles count only when outlined.
            for (int i = 0; i + 1 < texts.size(); ++i) {
                if (texts[i] == QLatin1String("Zona"))
                    printed << QStringLiteral("1 %1 %2").arg(texts[i + 1]).arg(page + 1);
                else if (texts[i] == QLatin1String("Corredor") && aislesOutlined)
                    printed << QStringLiteral("2 %1 %2").arg(texts[i + 1]).arg(page + 1);
            }
        }
        QVERIFY(printed.size() >= 2);

        // The pane, each node chosen in turn: the viewer shows its page.
        QStringList inPane;
        // Visits the pane's nodes parents first; a node with a parent is an aisle, level 2.
        for (QTreeWidgetItemIterator it(&outline); *it; ++it) {
            const int level = (*it)->parent() ? 2 : 1;
            // Choosing a node makes the viewer show the page where its heading starts.
            outline.setCurrentItem(*it);
            inPane << QStringLiteral("%1 %2 %3").arg(level).arg((*it)->text(0)).arg(m_viewer->absolutePageNo());
        }
        QCOMPARE(inPane, printed);

        // The PDF's bookmarks, as qpdf reads them.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("estoque.pdf"));
        writePdf(*pages, pdf);
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), pdf});
        QVERIFY(qpdf.waitForFinished(30000));
        // qpdf's outlines: an array of nodes, each with a title, a destination page counted from
        // 1, and its kids.
        const QJsonArray roots
            = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("outlines").toArray();
        QStringList inPdf;
        // A std::function so the lambda can call itself for the kids.
        const std::function<void(const QJsonArray &, int)> walk = [&](const QJsonArray &nodes, int level) {
            for (const QJsonValue &node : nodes) {
                const QJsonObject o = node.toObject();
                inPdf << QStringLiteral("%1 %2 %3")
                             .arg(level)
                             .arg(o.value("title").toString())
                             .arg(o.value("destpageposfrom1").toInt());
                walk(o.value("kids").toArray(), level + 1);
            }
        };
        walk(roots, 1);
        QCOMPARE(inPdf, printed);

        // Choosing the zone "Sul" shows its heading at the top of the window.
        QTreeWidgetItem *sul = outline.findItems(QStringLiteral("Sul"), Qt::MatchExactly).value(0);
        QVERIFY(sul);
        const auto entry = std::find_if(pages->outline.begin(), pages->outline.end(),
                                        [](const OutlineEntry &e) { return e.title == QLatin1String("Sul"); });
        m_viewer->setZoomPercentage(100);
        // Goes to some other page first, so that the second gotoPage moves and leaves the entry's
        // page at its top.
        m_viewer->gotoPage(entry->pageIndex + 1 == 1 ? 2 : 1);
        m_viewer->gotoPage(entry->pageIndex + 1);
        const int pageTop = m_viewer->verticalPosition();
        outline.show();
        outline.scrollToItem(sul);
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualItemRect(sul).center());
        QCOMPARE(m_viewer->absolutePageNo(), entry->pageIndex + 1);
        const int end = m_viewer->verticalRange() - m_viewer->clientHeight(); // near the end, as far as it goes
        // The entry's height on the page, yMm at 100 % and 96 dpi, below the page's top, clamped
        // at the end: yMm 50 gives 189 px.
        QCOMPARE(m_viewer->verticalPosition(), qMin(end, pageTop + qRound(entry->yMm * 96 / 25.4)));

        // Paging chooses the first node that starts on the page, or else the one it goes on with.
        for (int page = 1; page <= pages->pageCount(); ++page) {
            m_viewer->gotoPage(page);
            QString chosen;
            for (const QString &heading : printed) {
                const int startsOn = heading.section(QLatin1Char(' '), -1).toInt();
                if (startsOn > page)
                    break;
                // Drops the level and the page number, keeping a title of several words whole.
                chosen = heading.section(QLatin1Char(' '), 1, -2);
                if (startsOn == page)
                    break;
            }
            QVERIFY(outline.currentItem());
            QCOMPARE(outline.currentItem()->text(0), chosen);
        }
    }

    void theThumbnailsFollowAndLead()
    {
        fill(200);
        ThumbnailPane thumbnails(m_viewer.get());
        thumbnails.resize(160, 400);
        thumbnails.show();
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        // One thumbnail row for each page.
        QCOMPARE(thumbnails.model()->rowCount(), m_viewer->pageCount());
        QCOMPARE(thumbnails.currentIndex().row(), 0);
        m_viewer->gotoPage(3);
        // Rows count from 0: page 3 is row 2.
        QCOMPARE(thumbnails.currentIndex().row(), 2);
        const QModelIndex fifth = thumbnails.model()->index(4, 0);
        QTest::mouseClick(thumbnails.viewport(), Qt::LeftButton, {}, thumbnails.visualRect(fifth).center());
        QCOMPARE(m_viewer->absolutePageNo(), 5);
        // The picture is the page, small: white paper with ink on it.
        const QIcon icon = thumbnails.model()->data(fifth, Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.availableSizes().isEmpty());
        const QPixmap picture = icon.pixmap(icon.availableSizes().constFirst());
        QCOMPARE(picture.width(), ThumbnailPane::ThumbnailWidthPx);
        // The height follows A4's 297 / 210: a width of 100 px gives 141 px, within 1 px.
        QVERIFY(qAbs(picture.height() - qRound(ThumbnailPane::ThumbnailWidthPx * 297 / 210.0)) <= 1);
        const QImage image = picture.toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                ink += qGray(image.pixel(x, y)) < 160;
        QVERIFY(ink > 20);
    }

    // An archive is refused with a clear message when its pages are larger than any paper:
    // shown or printed, such a page would take memory without end.
    void anArchiveOfPagesLargerThanAnyPaperIsRefused_data()
    {
        QTest::addColumn<QSizeF>("paperMm");
        QTest::addColumn<QString>("error"); // empty: the pages open
        // Any side over 5000 mm is refused; the 5000 mm roll is at the limit and opens.
        QTest::newRow("a crafted page of 10 m by 10 m")
            << QSizeF(10000, 10000)
            << QStringLiteral("O arquivo de relatório tem páginas de 10000 x 10000 mm; nenhuma impressora usa papel com "
                              "mais de 5000 mm de lado");
        // Only part of the message is checked, the sizes as read from the file.
        QTest::newRow("a banner 6 m long") << QSizeF(6000, 210) << QStringLiteral("6000 x 210 mm");
        QTest::newRow("a 5 m roll") << QSizeF(900, 5000) << QString();
        QTest::newRow("A0") << QSizeF(841, 1189) << QString();
    }

    void anArchiveOfPagesLargerThanAnyPaperIsRefused()
    {
        QFETCH(QSizeF, paperMm);
        QFETCH(QString, error);
        FinishedReport crafted;
        crafted.pageSizeMm = paperMm;
        // A single empty page is enough to carry the paper size.
        crafted.appendPage(Page());
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        saveArchive(crafted, buffer);
        buffer.seek(0);
        // Reading must succeed exactly when no error is expected; a refusal must carry the
        // expected text.
        try {
            const auto loaded = loadArchive(buffer);
            QVERIFY2(error.isEmpty(), "the archive was read");
            QCOMPARE(loaded->pageSizeMm, paperMm);
        } catch (const r200::Error &e) {
            QVERIFY2(!error.isEmpty() && e.text().contains(error), qPrintable(e.text()));
        }
    }

    // An A0 page at 400 % is 12,700 x 17,980 pixels whole, 900 MB as one picture: the viewer
    // paints only what the window shows of it, and the process's peak memory grows by less
    // than 200 MB while the page is shown at its top, its middle and its far corner.
    void aLargePageAtTheHighestZoomCostsWhatTheWindowShows()
    {
        // Reads a line such as "VmRSS: 123456 kB" from /proc/self/status and returns the number in
        // kB, or -1 when the line or the file is missing.
        const auto statusKb = [](const QByteArray &name) {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith(QByteArray(name + ':')))
                    return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
            return qint64(-1);
        };
        m_fixture->report.paperSizeMm = {841, 1189};
        fill(400);
        m_viewer->show();
        m_viewer->generate();
        m_viewer->generateAll();
        m_viewer->setZoomPercentage(100);
        // A first paint at 100 %, so its one-time costs come before the baseline.
        m_viewer->viewport()->grab();

        // The peak so far is forgotten: from here it is this test's.
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(clearRefs.open(QIODevice::WriteOnly));
        // Writing "5" to clear_refs resets the process's peak resident size, VmHWM, to its current
        // size.
        QCOMPARE(clearRefs.write("5"), 1);
        clearRefs.close();
        const qint64 beforeKb = statusKb("VmRSS");
        QVERIFY(beforeKb > 0);

        m_viewer->setZoomPercentage(400);
        QCOMPARE(m_viewer->zoomPercentage(), 400);
        // 841 mm at 400 % and 96 dpi is about 12,714 px wide.
        QVERIFY(m_viewer->horizontalRange() > 12000);
        int ink = 0;
        for (const qreal place : {0.0, 0.5, 1.0}) {
            m_viewer->setHorizontalPosition(qRound(m_viewer->horizontalRange() * place));
            // Left, middle and far right across the page, each at a matching height within one
            // page's share of the vertical range.
            m_viewer->setVerticalPosition(qRound((m_viewer->verticalRange() / m_viewer->pageCount()) * place));
            const QImage shot = m_viewer->viewport()->grab().toImage();
            // Every second pixel in each direction is enough to find ink.
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2)
                    ink += qGray(shot.pixel(x, y)) < 80;
        }
        QVERIFY(ink > 0);
        // Peak growth since the reset, measured against the resident size at that moment.
        const qint64 grownKb = statusKb("VmHWM") - beforeKb;
        qInfo("peak memory grew by %lld KB", grownKb);
        QVERIFY2(grownKb < 200 * 1024, qPrintable(QString::number(grownKb)));
    }

    void aFailingHandlerInALaterSliceIsReportedNotThrown()
    {
        fill(600);
        // Item 300 lies halfway through the 600 items, well past page 1, so the error is thrown in
        // a slice run from the event loop.
        m_fixture->report.detail.beforePrint = [this] {
            if (m_fixture->items.value(QStringLiteral("ITEM")).toInt() == 300)
                throw r200::Error(QStringLiteral("Falha ao ler as caixas"));
        };
        QSignalSpy failed(m_viewer.get(), &ReportViewer::generationFailed);
        m_viewer->show();
        m_viewer->generate();
        // The failure arrives as a signal from the event loop, not as an exception out of
        // generate.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Falha ao ler as caixas"));
        QVERIFY(!m_viewer->isGenerating());
        // The pages made before the failure stay in the viewer.
        QVERIFY(m_viewer->pageCount() >= 1);
    }
};

QTEST_MAIN(TestReportViewer)
#include "tst_reportviewer.moc"
