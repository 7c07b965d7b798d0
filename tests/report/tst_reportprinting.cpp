// Printing through CUPS, checked where the printer gets it: a private cupsd with a raw queue
// that is paused, so every job stays in the spool folder as the very PDF that Qt sent.

#include "privatecups.h"
#include "reportfixture.h"

#include "platform/report/printing.h"

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace r200::report;
using namespace r200::report::testing;

namespace {

// The raw queue that initTestCase adds to the private cupsd; the test finds the same queue through
// QPrinterInfo by this name.
const QString QueueName = QStringLiteral("r200raw");

} // namespace

class TestReportPrinting : public QObject
{
    Q_OBJECT

private:
    // The private CUPS daemon with its own spool folder, started once for every row; its spool
    // holds each job as it was sent.
    PrivateCups m_cups;
    // Jobs sent so far. Each job's spool files are named after the job number, so this counter
    // must advance exactly once per job sent.
    int m_jobs = 0;
    std::shared_ptr<const FinishedReport> m_pages;

    QString path(const QString &name) const { return m_cups.path(name); }
    static QString run(const QString &program, const QStringList &arguments) { return PrivateCups::run(program, arguments); }

    // Waits for the next job's data file, the document as the printer would get it.
    QString nextSpoolFile()
    {
        ++m_jobs;
        // Job 1's data file is spool/d00001-001: the job number zero-padded to five digits, then
        // the document number.
        const QString file = path(QStringLiteral("spool/d%1-001").arg(m_jobs, 5, 10, QLatin1Char('0')));
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 10 s while letting the event loop run; the path is returned even if the
        // file never appeared, so the caller checks that it exists.
        while (!QFileInfo::exists(file) && clock.elapsed() < 10000)
            QTest::qWait(50);
        return file;
    }

    // The job's attributes as cupsd saved them (at once: DirtyCleanInterval 0).
    QByteArray controlFile()
    {
        // Uses the job number counted by the last nextSpoolFile call, so it must be called after
        // it, for the same job.
        QFile file(path(QStringLiteral("spool/c%1").arg(m_jobs, 5, 10, QLatin1Char('0'))));
        QElapsedTimer clock;
        clock.start();
        while (!file.exists() && clock.elapsed() < 10000)
            QTest::qWait(50);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failure = m_cups.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(m_cups.addQueue(QueueName), QString());

        StockFixture fixture;
        fixture.report.orientation = QPageLayout::Landscape;
        for (int i = 0; i < 120; ++i)
            fixture.addItem(i < 60 ? "Norte" : "Sul", "A", i + 1, "Item", 2, 1.25);
        m_pages = fixture.generate();
        QVERIFY(m_pages->pageCount() >= 3);
    }

    void thePrinterGetsThePagesAsPdf_data()
    {
        QTest::addColumn<int>("fromPage");
        QTest::addColumn<int>("toPage");
        QTest::addColumn<int>("copies");
        // A fromPage of 0 sets no page range, so every page prints.
        QTest::newRow("every page, one copy") << 0 << 0 << 1;
        QTest::newRow("pages 2 to 3, two copies") << 2 << 3 << 2;
    }

    void thePrinterGetsThePagesAsPdf()
    {
        QFETCH(int, fromPage);
        QFETCH(int, toPage);
        QFETCH(int, copies);
        const QPrinterInfo queue = QPrinterInfo::printerInfo(QueueName);
        QVERIFY2(!queue.isNull(), "the private queue is not visible to Qt");
        QPrinter printer(queue, QPrinter::HighResolution);
        setUpPrinter(printer, *m_pages);
        if (fromPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(fromPage, toPage);
        }
        printer.setCopyCount(copies);
        printPages(*m_pages, printer);

        const QString spool = nextSpoolFile();
        QVERIFY2(QFileInfo::exists(spool), "no job reached the queue");
        // Page numbers from 1; with no range, the job holds page 1 to the last page.
        const int first = fromPage > 0 ? fromPage : 1;
        const int last = toPage > 0 ? toPage : m_pages->pageCount();
        const QString info = run("pdfinfo", {spool});
        // The job holds exactly the range: pages 2 to 3 must give "Pages: 2".
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(last - first + 1))), qPrintable(info));
        // 842 x 595 points is A4 lying on its side, matching the landscape orientation set in
        // initTestCase.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+842 x 595 pts \\(A4\\)")), qPrintable(info));
        QCOMPARE(run("pdfinfo", {spool}).contains("Title:           Estoque"), true);
        const QString text = run("pdftotext", {"-layout", spool, "-"});
        // pdftotext ends each page with a form feed; SkipEmptyParts drops the empty piece after
        // the last one.
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QVERIFY(pages.size() >= last - first + 1);
        for (int page = first; page <= last; ++page) {
            // The spooled pages start at the first page of the range, so page 2 of the range 2 to
            // 3 is pages.at(0).
            const QString &pageText = pages.at(page - first);
            QVERIFY(pageText.contains("Estoque por Zona"));
            QVERIFY(pageText.contains(QStringLiteral("Página %1 de %2").arg(page).arg(m_pages->pageCount())));
        }
        // CUPS makes the copies: they travel as the job's "copies" attribute (IPP integer).
        const QByteArray copiesAttribute = QByteArray("\x21\x00\x06" "copies\x00\x04\x00\x00\x00", 14) + char(copies);
        // With one copy the attribute must be absent altogether; it appears only when more than
        // one copy is asked for.
        QCOMPARE(controlFile().contains(copiesAttribute), copies > 1);
    }
};

QTEST_MAIN(TestReportPrinting)
#include "tst_reportprinting.moc"
