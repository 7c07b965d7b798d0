#include "reportfixture.h"

#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/reportviewer.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPrintDialog>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace r200::report;
using namespace r200::report::testing;

class TestReportViewer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StockFixture> m_fixture;
    std::unique_ptr<ReportViewer> m_viewer;

    void fill(int items)
    {
        for (int i = 0; i < items; ++i)
            m_fixture->addItem(i < items / 2 ? "Norte" : "Sul", QString::number(i / 25), i + 1, "Item", i, i * 0.25, i % 7);
    }

    static int expectedPageCount(int items)
    {
        StockFixture f;
        for (int i = 0; i < items; ++i)
            f.addItem(i < items / 2 ? "Norte" : "Sul", QString::number(i / 25), i + 1, "Item", i, i * 0.25, i % 7);
        return f.generate()->pageCount();
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<StockFixture>();
        m_viewer = std::make_unique<ReportViewer>();
        m_viewer->resize(1000, 700);
        m_viewer->setReport(&m_fixture->report);
    }

    void cleanup()
    {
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
        m_viewer->setGenerationSliceMs(0); // a page per slice
        m_viewer->show();
        m_viewer->generate();
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        QCOMPARE(m_viewer->pageCount(), 1);
        QCOMPARE(pages.size(), 1);
        QVERIFY(m_viewer->isGenerating());
        QCOMPARE(m_viewer->status(), QStringLiteral("Gerando página 2"));
        // The next page comes from the event loop, not from generate().
        QTRY_COMPARE(m_viewer->pageCount(), 2);
        QCOMPARE(m_viewer->status(), QStringLiteral("Gerando página 3"));
        QCOMPARE(m_viewer->absolutePageNo(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(m_viewer->pageCount(), total);
        QCOMPARE(m_viewer->status(), QStringLiteral("Página 1 de %1").arg(total));
        QCOMPARE(status.first().first().toString(), QStringLiteral("Gerando página 1"));
        QCOMPARE(status.last().first().toString(), QStringLiteral("Página 1 de %1").arg(total));
        QCOMPARE(status.size(), total + 1); // "Gerando página 1" to "N", then "Página 1 de N"
    }

    void hidingTheViewerStopsGeneration()
    {
        fill(600);
        m_viewer->show();
        m_viewer->generate();
        QVERIFY(m_viewer->isGenerating());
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
        QTest::addColumn<int>("expected"); // 0: the last page
        QTest::newRow("next") << "next" << 1 << 2;
        QTest::newRow("previous") << "prior" << 3 << 2;
        QTest::newRow("previous on the first stays") << "prior" << 1 << 1;
        QTest::newRow("next on the last stays") << "next" << 0 << 0;
        QTest::newRow("first") << "first" << 3 << 1;
        QTest::newRow("last") << "last" << 1 << 0;
        QTest::newRow("go to a page past the end shows the last") << "goto999" << 1 << 0;
        QTest::newRow("go to page 0 shows the first") << "goto0" << 3 << 1;
    }

    void paging()
    {
        QFETCH(QString, action);
        QFETCH(int, start);
        QFETCH(int, expected);
        fill(200);
        m_viewer->generate();
        m_viewer->generateAll();
        const int count = m_viewer->pageCount();
        QVERIFY(count > 3);
        m_viewer->gotoPage(start == 0 ? count : start);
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
        const bool moved = target != (start == 0 ? count : start);
        QCOMPARE(pages.size(), moved ? 1 : 0);
        if (moved)
            QCOMPARE(pages.first().first().toInt(), target);
    }

    void zoomAndScrollRanges_data()
    {
        QTest::addColumn<int>("setting"); // ZoomSetting, or a percentage when > 2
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
            QVERIFY(qAbs(m_viewer->horizontalRange() - qMax(client, pageWidthPx + 2 * spacing)) <= 1);
            const int pageHeightPx = qCeil(297 * 96 / 25.4 * setting / 100);
            QCOMPARE(m_viewer->verticalRange(), qMax(m_viewer->clientHeight(), pageHeightPx + 2 * spacing));
        }
        // Scroll positions are limited to the range: the bottom is range - client height.
        m_viewer->setVerticalPosition(1'000'000);
        QCOMPARE(m_viewer->verticalPosition(), m_viewer->verticalRange() - m_viewer->clientHeight());
        m_viewer->setVerticalPosition(-5);
        QCOMPARE(m_viewer->verticalPosition(), 0);
        QVERIFY(m_viewer->verticalIncrement() > 0);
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
        QCOMPARE(shot.pixel(5, 5), palette.color(QPalette::Dark).rgb());
        // Inside the page, left of the text (the page is centred in the window).
        const int pageLeft = (m_viewer->clientWidth() - qCeil(210 * 96 / 25.4 / 2)) / 2;
        QCOMPARE(shot.pixel(pageLeft + 2, ReportViewer::PageSpacingPx + 2), palette.color(QPalette::Base).rgb());
        // Something dark was drawn on the page (its text and lines).
        bool ink = false;
        for (int y = ReportViewer::PageSpacingPx; y < ReportViewer::PageSpacingPx + 100 && !ink; ++y)
            for (int x = pageLeft; x < pageLeft + 300 && !ink; ++x)
                ink = qGray(shot.pixel(x, y)) < 80;
        QVERIFY(ink);
    }

    void opensAnArchive()
    {
        fill(200);
        const auto pages = m_fixture->generate();
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        saveArchive(*pages, buffer);
        buffer.seek(0);
        QSignalSpy status(m_viewer.get(), &ReportViewer::statusChanged);
        m_viewer->setPages(loadArchive(buffer));
        QCOMPARE(m_viewer->pageCount(), pages->pageCount());
        QCOMPARE(m_viewer->absolutePageNo(), 1);
        QVERIFY(!m_viewer->isGenerating());
        QCOMPARE(status.last().first().toString(), QStringLiteral("Página 1 de %1").arg(pages->pageCount()));
        m_viewer->lastPage();
        QCOMPARE(m_viewer->absolutePageNo(), pages->pageCount());
    }

    void printDialogSendsThePagesToAFile_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("fileEdit");
        QTest::addColumn<QString>("defaultName");
        QTest::newRow("archive file") << "rbArquivoRelatorio" << "edtArquivoRelatorio" << "ReportArchive.raf";
        QTest::newRow("PDF file") << "rbArquivoPdf" << "edtArquivoPdf" << "Report.pdf";
    }

    void printDialogSendsThePagesToAFile()
    {
        QFETCH(QString, choice);
        QFETCH(QString, fileEdit);
        QFETCH(QString, defaultName);
        fill(200);
        m_viewer->show();
        m_viewer->generate();
        QTemporaryDir dir;
        const QString target = dir.filePath(defaultName);
        QString shownDefault;
        bool answered = false;
        // The dialog is modal: answer it from the event loop it runs.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *edit = dialog->findChild<QLineEdit *>(fileEdit);
            auto *radio = dialog->findChild<QRadioButton *>(choice);
            if (edit && radio) {
                shownDefault = edit->text();
                edit->setText(target);
                radio->setChecked(true);
                answered = true;
            }
            dialog->accept();
        });
        m_viewer->print();
        QVERIFY(answered);
        QCOMPARE(shownDefault, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + '/' + defaultName);
        QVERIFY(QFileInfo::exists(target));
        if (defaultName.endsWith(QLatin1String(".raf")))
            QCOMPARE(loadArchive(target)->pageCount(), m_viewer->pageCount());
        else
            QVERIFY(QFileInfo(target).size() > 1000);
    }

    void aFailingHandlerInALaterSliceIsReportedNotThrown()
    {
        fill(600);
        m_fixture->report.detail.beforePrint = [this] {
            if (m_fixture->items.value(QStringLiteral("ITEM")).toInt() == 300)
                throw r200::Error(QStringLiteral("Falha ao ler as caixas"));
        };
        QSignalSpy failed(m_viewer.get(), &ReportViewer::generationFailed);
        m_viewer->show();
        m_viewer->generate();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Falha ao ler as caixas"));
        QVERIFY(!m_viewer->isGenerating());
        QVERIFY(m_viewer->pageCount() >= 1);
    }
};

QTEST_MAIN(TestReportViewer)
#include "tst_reportviewer.moc"
