/*
 * Builds stock reports with StockFixture (zones, aisles, items, optional box and tag lists), lays
 * them out into a FinishedReport of pages made of DrawCommands plus page text, and checks what
 * comes out. Most tests read results back as text lines through the fixture helpers allLines,
 * pageLines and placedTexts; the expected strings show each printed row's texts joined by " | ".
 * Other tests cover value formatting with formatValue, band rules (keep together, keep with next
 * or previous, continued headers, growing memos) and incremental generation with ReportGenerator.
 * Outputs are checked through writePdf with the poppler tools and qpdf, raster comparisons against
 * PageRenderer, spilling pages to a temporary file, and saveArchive/loadArchive. init gives each
 * test a fresh fixture and cleanup drops it, and the external tools must be on PATH.
 */
#include "reportfixture.h"

#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/format.h"
#include "platform/report/pdfexport.h"
#include "platform/report/renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace r200::report;
using namespace r200::report::testing;

// Qt Test calls init before and cleanup after each private slot, so every test starts from an
// unfilled fixture.
class TestReportEngine : public QObject
{
    Q_OBJECT

private:
    // This is recreated for each test, so data, handlers or counters set by one test never reach
    // the next; tests that need several reports in one run build local StockFixture objects
    // instead.
    std::unique_ptr<StockFixture> m_fixture;

    // The stock list of most tests: two zones, four aisles, an aisle whose totals are zero.
    void fillStock(StockFixture &f)
    {
        // The fifth and sixth arguments feed the two summed columns: aisle A totals 10 and 1.5
        // because item 2 adds zeros.
        f.addItem("Norte", "A", 1, "Porca", 10, 1.5);
        // An item whose values are both zero checks that a detail line leaves zeros blank.
        f.addItem("Norte", "A", 2, "Parafuso", 0, 0);
        f.addItem("Norte", "B", 3, "Arruela", 5, 2.25);
        // Aisle C sums 1000 + (-3) = 997 and 1234.5 + (-0.5) = 1234, so negative rows must be
        // subtracted, not skipped.
        f.addItem("Sul", "C", 4, "Chapa", 1000, 1234.5);
        f.addItem("Sul", "C", 5, "Estorno", -3, -0.5);
        // Aisle D cancels to 3 - 3 = 0 and 0.5 - 0.5 = 0, which makes its total line print with
        // blank sums.
        f.addItem("Sul", "D", 6, "Rebite", 3, 0.5);
        f.addItem("Sul", "D", 7, "Devolução", -3, -0.5);
    }

    // The first element is the program and the rest its arguments. On a timeout after 30 seconds
    // or a non-zero exit, the call returns a "<program failed: stderr>" marker instead of output,
    // so a later match fails and shows why.
    static QString runTool(const QStringList &arguments)
    {
        QProcess process;
        process.start(arguments.first(), arguments.mid(1));
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QStringLiteral("<%1 failed: %2>").arg(arguments.first(), QString::fromLocal8Bit(process.readAllStandardError()));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<StockFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // Rows pair a value and a display format with the blank-when-zero switch and the exact text
    // formatValue must return under default FormatSettings.
    void numberAndDateFormats_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("blankWhenZero");
        QTest::addColumn<QString>("expected");
        // A format holds a positive section and a negative section separated by ";"; "#,0" groups
        // whole numbers and "#,0.000" keeps three decimals.
        const QString whole = QStringLiteral("#,0;-#,0");
        const QString kilos = QStringLiteral("#,0.000;-#,0.000");
        QTest::newRow("thousands grouped with dots") << QVariant(1234567) << whole << false << "1.234.567";
        QTest::newRow("negative section carries the sign") << QVariant(-1234) << whole << false << "-1.234";
        QTest::newRow("under a thousand has no separator") << QVariant(999) << whole << false << "999";
        QTest::newRow("zero prints 0 unless blank") << QVariant(0) << whole << false << "0";
        // Blank-when-zero applies to an integer 0 and to a double 0.0 alike.
        QTest::newRow("zero blank when asked") << QVariant(0) << whole << true << "";
        QTest::newRow("zero kilos blank when asked") << QVariant(0.0) << kilos << true << "";
        QTest::newRow("decimal comma, three places") << QVariant(1234.5) << kilos << false << "1.234,500";
        QTest::newRow("small negative keeps its zero") << QVariant(-0.25) << kilos << false << "-0,250";
        // 999.9996 rounds to 1000.000 at three places, and the carry has to add a thousands group,
        // giving "1.000,000".
        QTest::newRow("rounding carries into thousands") << QVariant(999.9996) << kilos << false << "1.000,000";
        // 2.5 with no decimals gives 3, which is rounding half away from zero and not to even.
        QTest::newRow("whole format rounds half away") << QVariant(2.5) << whole << false << "3";
        // Text outside the digit pattern, here "R$ ", is copied as it stands.
        QTest::newRow("literal text around the number") << QVariant(12.5) << QStringLiteral("R$ #,0.00") << false << "R$ 12,50";
        // With an empty format a date prints in the short dd/MM/yyyy form.
        QTest::newRow("date in the short format") << QVariant(QDate(2024, 3, 5)) << QString() << false << "05/03/2024";
        QTest::newRow("date and time with a format") << QVariant(QDateTime(QDate(2024, 12, 31), QTime(23, 59)))
                                                     << QStringLiteral("dd/MM/yyyy hh:mm") << false << "31/12/2024 23:59";
        // A date-time with an empty format prints its date only and drops 23:59.
        QTest::newRow("the same date-time in the short format") << QVariant(QDateTime(QDate(2024, 12, 31), QTime(23, 59)))
                                                               << QString() << false << "31/12/2024";
        QTest::newRow("whole number, three places") << QVariant(7.0) << kilos << false << "7,000";
        QTest::newRow("unformatted whole number") << QVariant(1234567.0) << QString() << false << "1234567";
        QTest::newRow("unformatted fraction") << QVariant(-12.5) << QString() << false << "-12,5";
        // Unformatted doubles print as plain digits until fifteen digits, where 1e15 switches to
        // exponent form.
        QTest::newRow("unformatted, fifteen digits and more") << QVariant(1e15) << QString() << false << "1e+15";
        // Negative zero must print without its sign.
        QTest::newRow("unformatted negative zero") << QVariant(-0.0) << QString() << false << "0";
        // A string passes through untouched even with a number format and blank-when-zero set.
        QTest::newRow("text as it is") << QVariant(QStringLiteral("SIF 123")) << whole << true << "SIF 123";
    }

    void numberAndDateFormats()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(bool, blankWhenZero);
        QFETCH(QString, expected);
        QCOMPARE(formatValue(value, format, blankWhenZero, FormatSettings()), expected);
    }

    // Formatted texts are remembered by the instant and its offset: 23:30 of 16/02/2019 passed
    // twice in São Paulo (the tests' zone), once in summer time and once an hour later.
    void theHourRepeatedWhereDaylightSavingEndsPrintsEachOffset()
    {
        // The test relies on the process zone being São Paulo. 01:30 UTC on 17/02/2019 is 23:30 at
        // UTC-2, and one hour later 02:30 UTC is 23:30 again at UTC-3.
        const QDateTime summer = QDateTime(QDate(2019, 2, 17), QTime(1, 30), Qt::UTC).toLocalTime();
        const QDateTime winter = summer.addSecs(3600);
        QCOMPARE(summer.time(), winter.time());
        QVERIFY(summer.offsetFromUtc() != winter.offsetFromUtc());
        const QString format = QStringLiteral("dd/MM/yyyy hh:mm t");
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        // Formatting summer, then winter, then summer again makes the third call return the first
        // offset after the second one was remembered; a cache keyed on wall-clock time alone would
        // repeat the wrong offset.
        for (const QDateTime &value : {summer, winter, summer})
            QCOMPARE(formatValue(value, format, false, FormatSettings()), brazil.toString(value, format));
    }

    void groupAndReportTotals()
    {
        fillStock(*m_fixture);
        const auto pages = m_fixture->generate();
        QCOMPARE(pages->pageCount(), 1);
        const QStringList lines = allLines(*pages);
        QStringList totals;
        // Only the total lines are kept, so the comparison below depends on their order and not on
        // the detail lines between them.
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String("Total")))
                totals << line;
        // Aisle totals come before their zone total, and the grand total adds both zones: 15 + 997
        // = 1012 and 3.75 + 1234 = 1237.75.
        const QStringList expected{
            "Total corredor | A | 10 | 1,500",
            "Total corredor | B | 5 | 2,250",
            "Total zona | Norte | 15 | 3,750",
            "Total corredor | C | 997 | 1.234,000",
            "Total corredor | D", // the aisle's sums are zero: blank
            "Total zona | Sul | 997 | 1.234,000",
            "Total geral | 1.012 | 1.237,750",
        };
        QCOMPARE(totals, expected);
        // Zero values of a detail line print blank; dates in the short format.
        QVERIFY(lines.contains("2 | Parafuso | 05/03/2024"));
        QVERIFY(lines.contains("4 | Chapa | 05/03/2024 | 1.000 | 1.234,500"));
        // Group headers come before the lines of their group, the inner after the outer.
        const int zoneSul = int(lines.indexOf("Zona | Sul"));
        QVERIFY(zoneSul > int(lines.indexOf("Total zona | Norte | 15 | 3,750")));
        QCOMPARE(lines.at(zoneSul + 1), QStringLiteral("Corredor | C"));
    }

    void emptyPipelinePrintsOnePage()
    {
        // Without any items the report still produces one complete page that carries the grand
        // total line with blank sums.
        const auto pages = m_fixture->generate();
        QCOMPARE(pages->pageCount(), 1);
        QVERIFY(pages->complete);
        QVERIFY(allLines(*pages).contains("Total geral"));
    }

    void subReportInThreeColumnsRunsOverAPageBreak()
    {
        // Hiding tags leaves only the box list inside the detail band.
        m_fixture->showTags = false;
        // The seventh argument gives item 1 250 boxes; in three columns that makes 83 full rows
        // plus a last row with one box, more than one page holds.
        m_fixture->addItem("Norte", "A", 1, "Porca", 10, 1.5, 250);
        m_fixture->addItem("Norte", "A", 2, "Arruela", 1, 1, 2);
        const auto pages = m_fixture->generate();
        QCOMPARE(pages->pageCount(), 2);

        const QStringList first = pageLines(*pages, 0);
        // The column header repeats "Caixa" once per column; it must follow the list title
        // "Caixas" directly.
        const int header = int(first.indexOf("Caixa | Caixa | Caixa"));
        QVERIFY2(header > 0, qPrintable(first.join('\n')));
        QCOMPARE(first.at(header - 1), QStringLiteral("Caixas"));
        // Boxes fill across the columns first: 1001 to 1003 make the first row, each with its
        // date.
        QCOMPARE(first.at(header + 1), QStringLiteral("1001 | 01/03/2024 | 1002 | 02/03/2024 | 1003 | 03/03/2024"));

        // The next page: page header, the column header again, then the rows that were left.
        const QStringList second = pageLines(*pages, 1);
        QCOMPARE(second.at(0), QStringLiteral("Estoque por Zona"));
        QCOMPARE(second.at(2), QStringLiteral("Caixa | Caixa | Caixa"));
        QVERIFY(QRegularExpression("^1\\d\\d\\d \\| ").match(second.at(3)).hasMatch());

        // Every box once, in order, left to right and row by row.
        QList<int> boxes;
        // Only four-character texts that start with 1 and read above 1000 are box numbers; a text
        // such as "1,500" fails toInt and reads as 0.
        for (const PlacedText &t : placedTexts(*pages))
            if (t.text.size() == 4 && t.text.startsWith('1') && t.text.toInt() > 1000)
                boxes << t.text.toInt();
        // 250 boxes in ascending order ending at 1250 means none was lost or printed twice across
        // the break.
        QCOMPARE(boxes.size(), 250);
        QVERIFY(std::is_sorted(boxes.begin(), boxes.end()));
        QCOMPARE(boxes.last(), 1250);
        // The last row has one box, in the first column; the next item follows the list.
        const int lastRow = int(second.indexOf("1250 | 05/11/2024"));
        QVERIFY2(lastRow > 0, qPrintable(second.join('\n')));
        // The next item's detail line follows the list directly.
        QCOMPARE(second.at(lastRow + 1), QStringLiteral("2 | Arruela | 05/03/2024 | 1 | 1,000"));
    }

    // Rows give the box and tag counts, whether tags show, and the expected distance between two
    // detail bands and from the band top to the tag title.
    void detailHeightFollowsWhatPrints_data()
    {
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("tags");
        QTest::addColumn<bool>("showTags");
        QTest::addColumn<double>("detailHeightMm");
        QTest::addColumn<double>("tagTitleMm"); // from the top of the band; -1: not printed
        QTest::addColumn<QString>("boxTitle");
        // Band: line at 0.5 (3.7 high); box list at 5: title 3.5, column header 3.5, rows 3.2,
        // summary 1; tag list 2 mm below the box list.
        QTest::newRow("no lists: the band ends under the line") << 0 << 0 << true << 4.2 << -1.0 << "";
        // One row of boxes: 5 + 3.5 + 3.5 + 3.2 + 1 = 16.2 mm; the title notes that no tags exist.
        QTest::newRow("one row of boxes, no tags") << 3 << 0 << true << 16.2 << -1.0 << "Caixas sem etiqueta";
        // The box list ends at 16.2, the tag title starts 2 mm lower at 18.2, and one tag row ends
        // at 18.2 + 11.2 = 29.4.
        QTest::newRow("tags follow the boxes") << 3 << 2 << true << 29.4 << 18.2 << "Caixas sem etiqueta";
        // Seven boxes need three rows: 5 + 7 + 9.6 + 1 = 22.6, then the tag title at 24.6 and the
        // end at 35.8.
        QTest::newRow("tags follow a longer box list") << 7 << 2 << true << 35.8 << 24.6 << "Caixas sem etiqueta";
        // An empty box list takes no room, so the tag list starts where the box list would, at 5
        // mm.
        QTest::newRow("tags take the place of an empty box list") << 0 << 2 << true << 16.2 << 5.0 << "";
        // Four boxes make two rows, 5 + 7 + 6.4 + 1 = 19.4; with tags hidden the title is just
        // "Caixas".
        QTest::newRow("hidden tags take no room") << 4 << 2 << false << 19.4 << -1.0 << "Caixas";
    }

    void detailHeightFollowsWhatPrints()
    {
        QFETCH(int, boxes);
        QFETCH(int, tags);
        QFETCH(bool, showTags);
        QFETCH(double, detailHeightMm);
        QFETCH(double, tagTitleMm);
        QFETCH(QString, boxTitle);
        m_fixture->showTags = showTags;
        m_fixture->addItem("Norte", "A", 1, "Porca", 1, 1, boxes, tags);
        m_fixture->addItem("Norte", "A", 2, "Arruela", 1, 1);
        const auto pages = m_fixture->generate();

        // A band's top is its name text's top minus 0.5, since the line sits 0.5 mm into the band.
        double first = -1, second = -1, tagTitle = -1;
        QString boxTitleText;
        for (const PlacedText &t : placedTexts(*pages)) {
            if (t.text == QLatin1String("Porca"))
                first = t.boxMm.top() - 0.5;
            else if (t.text == QLatin1String("Arruela"))
                second = t.boxMm.top() - 0.5;
            else if (t.text == QLatin1String("Etiquetas"))
                tagTitle = t.boxMm.top();
            else if (t.text.startsWith(QLatin1String("Caixas")))
                boxTitleText = t.text;
        }
        QVERIFY(first > 0 && second > first);
        // Distances are compared in hundredths of a millimetre, rounded, to absorb float error.
        QCOMPARE(qRound((second - first) * 100), qRound(detailHeightMm * 100));
        // When a row expects no tag list, both sides are -1.
        QCOMPARE(tagTitleMm < 0 ? -1 : qRound((tagTitle - first) * 100), tagTitleMm < 0 ? -1 : qRound(tagTitleMm * 100));
        QCOMPARE(boxTitleText, boxTitle);
        // The detail band printed once per item, however tall each one grew.
        QCOMPARE(m_fixture->detailPrints, 2);
    }

    void headerGrowsWithALongMemo()
    {
        fillStock(*m_fixture);
        // A column heading under the memo, bound to move down as the memo grows.
        m_fixture->report.pageHeader.add<Label>("lblColuna", 22, 15, 40, 4).caption = QStringLiteral("Quantidade");
        m_fixture->report.pageHeader.elements().back()->shiftRelativeTo = m_fixture->filterMemo;
        auto topOf = [](const FinishedReport &pages, QLatin1String text) {
            for (const PlacedText &t : placedTexts(pages))
                if (t.text == text)
                    return t.boxMm.top();
            return qreal(-1);
        };
        auto zoneTop = [&](const FinishedReport &pages) { return topOf(pages, QLatin1String("Zona")); };
        const auto shortPages = m_fixture->generate();
        // The zone label's top is the 10 mm margin, plus the header's designed 20 mm, plus the
        // label's 1 mm offset in its band.
        QCOMPARE(zoneTop(*shortPages), 10 + 20 + 1.0); // margin, header as designed, label
        QCOMPARE(topOf(*shortPages, QLatin1String("Quantidade")), 10 + 15.0);

        QStringList codes;
        // Sixty codes, "100" to "159", joined by ", ", are far wider than the memo's box.
        for (int i = 0; i < 60; ++i)
            codes << QString::number(100 + i);
        m_fixture->filterText = codes.join(QStringLiteral(", "));
        const auto pages = m_fixture->generate();
        qreal memoHeight = 0;
        for (const PlacedText &t : placedTexts(*pages))
            if (t.text == m_fixture->filterText)
                memoHeight = t.boxMm.height();
        // Sixty codes need several lines of 60 mm: the memo, and the header with it, grow.
        QVERIFY2(memoHeight > 12, qPrintable(QString::number(memoHeight)));
        // The heading under the memo moved down with it instead of printing over its lines,
        // and the header grew to hold it.
        const qreal headingTop = topOf(*pages, QLatin1String("Quantidade"));
        // The heading moves down by memoHeight − 4: with a 16 mm memo it lands at 25 + 12 = 37 mm.
        QCOMPARE(qRound(headingTop * 100), qRound((10 + 15 + memoHeight - 4) * 100));
        // The zone header starts right under the grown page header, whose bottom is the heading's
        // bottom, so the label sits at headingTop + 4 + 1.
        QCOMPARE(qRound(zoneTop(*pages) * 100), qRound((headingTop + 4 + 1) * 100));
    }

    void keepTogetherMovesAGroupThatDoesNotFit()
    {
        // Push the second zone's header down the first page step by step: with keep-together
        // it never stays at the bottom without its first line.
        auto lonelyHeaders = [this](bool keepTogether) {
            int lonely = 0;
            for (int count = 40; count < 60; ++count) {
                StockFixture f;
                f.zone->keepTogether = keepTogether;
                for (int i = 0; i < count; ++i)
                    f.addItem("Norte", "A", i + 1, "Item", 1, 1);
                f.addItem("Sul", "C", 100, "Ultimo", 1, 1);
                const auto pages = f.generate();
                for (int p = 0; p < pages->pageCount(); ++p) {
                    const QStringList lines = pageLines(*pages, p);
                    const int header = int(lines.indexOf("Zona | Sul"));
                    // A page counts as lonely when it shows the Sul header but not the zone's only
                    // item after it.
                    if (header >= 0 && !lines.mid(header).contains("100 | Ultimo | 05/03/2024 | 1 | 1,000"))
                        ++lonely;
                }
            }
            return lonely;
        };
        // The run without keep-together must produce a lonely header at least once, or the check
        // below would prove nothing.
        QVERIFY2(lonelyHeaders(false) > 0, "the data should put the header at the bottom of a page");
        QCOMPARE(lonelyHeaders(true), 0);
    }

    void aPageThatGoesOnSaysWhatItContinues()
    {
        StockFixture &f = *m_fixture;
        f.showTags = false;
        // One line that names the zone, and the aisle when the aisle goes on too.
        auto continued = [](Band &band, bool withAisle) {
            const QString suffix = withAisle ? QStringLiteral("Corredor") : QStringLiteral("Zona");
            band.heightMm = 5;
            band.add<Label>("lblContZona" + suffix, 0, 0.5, 15, 4).caption = QStringLiteral("Zona");
            band.add<DataField>("dbContZona" + suffix, 16, 0.5, 40, 4).fieldName = QStringLiteral("ZONE");
            if (withAisle) {
                band.add<Label>("lblContCorredor", 60, 0.5, 20, 4).caption = QStringLiteral("Corredor");
                band.add<DataField>("dbContCorredor", 82, 0.5, 30, 4).fieldName = QStringLiteral("AISLE");
            }
            band.add<Label>("lblContinuacao" + suffix, 150, 0.5, 40, 4).caption = QStringLiteral("(continuação)");
        };
        continued(f.zone->continuedHeader, false);
        continued(f.aisle->continuedHeader, true);
        // The box list's continued title names the item whose list goes on, followed by
        // "(continuação)".
        Band &listTitle = f.boxList->report.continuedTitle;
        listTitle.heightMm = 3.5;
        listTitle.add<DataField>("dbContItem", 0, 0, 10, 3.5).fieldName = QStringLiteral("ITEM");
        listTitle.add<DataField>("dbContNome", 12, 0, 60, 3.5).fieldName = QStringLiteral("NAME");
        listTitle.add<Label>("lblContCaixas", 80, 0, 40, 3.5).caption = QStringLiteral("(continuação)");

        // Item 1's 250 boxes overflow the first page; 70 items follow, 40 in aisle A and 30 in B,
        // and then a Sul item with 120 boxes.
        f.addItem("Norte", "A", 1, "Porca", 10, 1.5, 250);
        for (int i = 0; i < 70; ++i)
            f.addItem("Norte", i < 40 ? "A" : "B", 10 + i, "Item", 1, 1);
        f.addItem("Sul", "C", 200, "Chapa", 1, 1, 120);
        const auto pages = f.generate();
        QVERIFY(pages->pageCount() >= 4);

        // The box list goes on on the second page under the lines that say whose it is.
        const QStringList second = pageLines(*pages, 1);
        // At the top of page 2 a single line names both zone and aisle, then the list's continued
        // title, then the column header again.
        QCOMPARE(second.mid(2, 3), (QStringList{"Zona | Norte | Corredor | A | (continuação)", "1 | Porca | (continuação)",
                                                "Caixa | Caixa | Caixa"}));
        // Every later page starts with its zone and aisle: new ones, or the ones it goes on with.
        int continuedPages = 0;
        for (int p = 1; p < pages->pageCount(); ++p) {
            const QStringList lines = pageLines(*pages, p);
            QVERIFY2(lines.value(2).startsWith("Zona | "), qPrintable(lines.join('\n')));
            if (lines.value(2).endsWith("(continuação)"))
                ++continuedPages;
            const int aisle = lines.value(2).contains("Corredor") ? 2 : 3;
            QVERIFY2(lines.value(aisle).contains("Corredor | "), qPrintable(lines.join('\n')));
        }
        QVERIFY(continuedPages >= 2);
        // A new zone at the top of a page is not marked as going on.
        QVERIFY(!allLines(*pages).contains("Zona | Sul | (continuação)"));
        // The first page shows no continued line.
        QVERIFY(!pageLines(*pages, 0).join('\n').contains("(continuação)"));
    }

    // Each row names which keep rule is tested; the test slot switches its data and its failure
    // check on that name.
    void keepWithNextAndPrevious_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("an aisle heading stays with its first item") << "heading";
        QTest::newRow("an item stays with the first row of its boxes") << "list";
        QTest::newRow("the closing totals stay with the last item") << "totals";
    }

    void keepWithNextAndPrevious()
    {
        QFETCH(QString, rule);
        // Slide the content past a page foot item by item and count the pages that break the
        // rule, first without the keep setting, then with it.
        int lostItems = 0;
        // For 40 to 61 items, counts the pages that break the chosen rule with the keep setting
        // off or on.
        auto offenders = [&](bool keep) {
            int count = 0;
            for (int items = 40; items < 62; ++items) {
                StockFixture f;
                f.showTags = false;
                for (int i = 0; i < items; ++i)
                    f.addItem("Norte", "A", i + 1, "Item", 1, 1);
                if (rule == QLatin1String("heading")) {
                    // Aisle B's header must not end a page apart from item 100, its only item.
                    f.aisle->header.keepWithNext = keep;
                    f.addItem("Norte", "B", 100, "Ultimo", 1, 1);
                } else if (rule == QLatin1String("list")) {
                    // Item 100 has nine boxes; a page that ends on its detail line has left all
                    // its boxes to the next page.
                    f.report.detail.keepWithNext = keep;
                    f.addItem("Norte", "A", 100, "Ultimo", 1, 1, 9);
                } else {
                    // The aisle footer, zone footer and summary all keep with what precedes them;
                    // a page made only of totals breaks the rule.
                    f.aisle->footer.keepWithPrevious = keep;
                    f.zone->footer.keepWithPrevious = keep;
                    f.report.summary.keepWithPrevious = keep;
                }
                const auto pages = f.generate();
                for (int p = 0; p < pages->pageCount(); ++p) {
                    const QStringList lines = pageLines(*pages, p);
                    // Drops the first two lines and the footer line, leaving the page's body.
                    const QStringList body = lines.mid(2, lines.size() - 3); // no page header or footer
                    if (body.isEmpty())
                        continue;
                    if (rule == QLatin1String("heading") && body.last() == QLatin1String("Corredor | B"))
                        ++count;
                    else if (rule == QLatin1String("list") && body.last().startsWith(QLatin1String("100 | Ultimo")))
                        ++count;
                    else if (rule == QLatin1String("totals")
                             && std::all_of(body.begin(), body.end(), [](const QString &l) { return l.startsWith("Total"); }))
                        ++count;
                }
                // Whatever moved, every item still prints once.
                if (allLines(*pages).filter(QRegularExpression("^\\d+ \\| (Item|Ultimo) \\|")).size()
                    != items + (rule == QLatin1String("totals") ? 0 : 1))
                    ++lostItems;
            }
            return count;
        };
        // Without the setting the data must break the rule, or the check with it would prove
        // nothing.
        QVERIFY2(offenders(false) > 0, "the data should break the rule without the setting");
        QCOMPARE(offenders(true), 0);
        QCOMPARE(lostItems, 0);
    }

    // Every text is cut with "…" at its box, whatever kind of element prints it; a text that
    // wraps (a memo, or an element set to wrap) takes more lines in its width, and its box and
    // band grow with them.
    void aTextNeverLeavesItsBox()
    {
        fillStock(*m_fixture);
        StockFixture &f = *m_fixture;
        const QString longName = QStringLiteral("Contra-Filé Bovino Maturado Resfriado Embalado a Vácuo, Peça Inteira, "
                                                "Exportação União Europeia Cota");
        // The name is exactly 100 characters, far wider than the name column.
        QCOMPARE(longName.size(), 100);
        // A ten-digit quantity overflows the sum columns.
        f.addItem("Sul", "D", 8, longName, 1234567890, 1);
        f.addItem(QStringLiteral("Zona Sul de Armazenagem Refrigerada e Congelada do Bloco Industrial"), "E", 9, "Porca", 1, 1);
        // The title narrowed to 20 mm and the grand total quantity to 8 mm must both be cut.
        f.report.find<Label>(QStringLiteral("lblTitulo"))->widthMm = 20;
        f.report.find<Calc>(QStringLiteral("calcQtdTotal geral"))->widthMm = 8;
        // A print date with seconds in a 10 mm box must be cut as well.
        auto &printed = f.report.pageHeader.add<SystemVariable>("svEmissao", 150, 10, 10, 4);
        printed.displayFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
        f.filterText = QStringLiteral("Zonas Norte e Sul, todos os corredores, itens ativos e inativos, com e sem etiquetas");
        auto *caption = f.report.find<Label>(QStringLiteral("lblFiltro"));
        caption->caption = QStringLiteral("Filtro aplicado ao estoque:");
        // Set to wrap, the caption grows taller instead of being cut, and the header line is tied
        // to it below.
        caption->overflow = TextElement::Overflow::Wrap;
        f.report.pageHeader.find(QStringLiteral("linCabecalho"))->shiftRelativeTo = caption;

        const auto pages = f.generate();
        const auto page = pages->page(0);
        QStringList cut;
        for (const DrawCommand &c : page->commands) {
            if (c.kind != DrawKind::Text)
                continue;
            const QString text = pages->resolvedText(*page, c);
            // Wrapped texts are not width-checked; both must be taller than 4 mm, so each took
            // more than one line.
            if (c.flags & DrawCommand::WordWrap) {
                QVERIFY2(c.heightMm > 4, qPrintable(text)); // both wrapped texts take more than a line
                continue;
            }
            // The printed text, ellipsis included, is measured in its own font and must fit its
            // box within 0.01 mm.
            const qreal widthMm = textWidthMm(pages->fonts[c.fontIndex], text);
            QVERIFY2(widthMm <= c.widthMm + 0.01, qPrintable(QStringLiteral("%1: %2 mm in %3").arg(text).arg(widthMm).arg(c.widthMm)));
            if (text.endsWith(QStringLiteral("…")))
                cut << text;
        }
        // A label, a field (of the detail and of a group header), a sum and the print date.
        for (const char *pattern : {"^Contra-Filé Bovino .+…$", "^Zona Sul de .+…$", "^Estoque .+…$", "^1\\.\\d*…$", "^05/.*…$"})
            QVERIFY2(!cut.filter(QRegularExpression(QString::fromUtf8(pattern))).isEmpty(), qPrintable(pattern + (": " + cut.join('|'))));
        // What stands under a wrapped text moves down with it: the header's line under the filter.
        const auto line = std::find_if(page->commands.begin(), page->commands.end(),
                                       [](const DrawCommand &c) { return c.kind == DrawKind::Line; });
        QVERIFY(line != page->commands.end());
        QVERIFY2(line->yMm > 10 + 19 + 1, qPrintable(QString::number(line->yMm)));
    }

    // A print-time handler may point an element at another field: the new one prints.
    void aHandlerThatPointsAFieldAtAnotherColumnPrintsThatColumn()
    {
        fillStock(*m_fixture);
        StockFixture &f = *m_fixture;
        auto *name = f.report.find<DataField>(QStringLiteral("dbNome"));
        // Keeps the fixture's handler and calls it first, so its per-record work still runs before
        // the field is redirected.
        const auto handler = f.report.detail.beforePrint;
        f.report.detail.beforePrint = [&] {
            handler();
            // Odd items print NAME and even items print ZONE: item 2 shows "Norte" and item 4
            // "Sul".
            name->fieldName = f.items.value(QStringLiteral("ITEM")).toInt() % 2 ? QStringLiteral("NAME") : QStringLiteral("ZONE");
        };
        const QStringList lines = allLines(*f.generate());
        for (const char *expected : {"1 | Porca | 05/03/2024 | 10 | 1,500", "2 | Norte | 05/03/2024",
                                     "3 | Arruela | 05/03/2024 | 5 | 2,250", "4 | Sul | 05/03/2024 | 1.000 | 1.234,500"})
            QVERIFY2(lines.contains(QLatin1String(expected)), qPrintable(lines.join('\n')));
    }

    void pageNumberWithPageCountOnEveryPage()
    {
        // 150 items over two zones, with aisles "0" to "7" made from i / 20, fill several pages.
        for (int i = 0; i < 150; ++i)
            m_fixture->addItem(i < 80 ? "Norte" : "Sul", QString::number(i / 20), i + 1, "Item", i, i * 0.5);
        const auto pages = m_fixture->generate();
        const int count = pages->pageCount();
        QVERIFY(count > 2);
        for (int p = 0; p < count; ++p) {
            const QStringList lines = pageLines(*pages, p);
            // Every page's last line carries the final page count, including pages finished before
            // the count was known.
            QCOMPARE(lines.last(), QStringLiteral("Página %1 de %2").arg(p + 1).arg(count));
            QCOMPARE(lines.first(), QStringLiteral("Estoque por Zona"));
        }
        // The page header prints once per page, no more.
        QCOMPARE(m_fixture->headerPrints, count);
    }

    void pagesBecomeReadyOneByOne()
    {
        for (int i = 0; i < 200; ++i)
            m_fixture->addItem("Norte", "A", i + 1, "Item", 1, 1);
        ReportGenerator generator(m_fixture->report);
        QList<int> finished;
        // The handler is given the index of each page as it is finished.
        generator.setPageFinishedHandler([&](int index) { finished << index; });
        // One call finishes exactly page 0 and returns true while more remains.
        QVERIFY(generator.generateNextPage());
        QCOMPARE(finished, QList<int>{0});
        // The first page is there before the data is read to the end.
        QVERIFY(!m_fixture->items.eof());
        QVERIFY(!generator.pages()->complete);
        while (generator.generateNextPage()) {
        }
        QVERIFY(generator.isFinished());
        QVERIFY(generator.pages()->complete);
        QCOMPARE(finished.size(), generator.pages()->pageCount());
        // Pages are announced in order, 0 to count − 1, once each.
        QCOMPARE(finished.last(), finished.size() - 1);
    }

    void beforePrintErrorEndsGeneration()
    {
        fillStock(*m_fixture);
        // An exception from a band handler reaches the caller of generateNextPage as r200::Error;
        // the generator then counts as finished and the report stays incomplete.
        m_fixture->report.detail.beforePrint = [] { throw r200::Error(QStringLiteral("falhou")); };
        ReportGenerator generator(m_fixture->report);
        QVERIFY_THROWS_EXCEPTION(r200::Error, generator.generateNextPage());
        QVERIFY(generator.isFinished());
        QVERIFY(!generator.pages()->complete);
    }

    void pdfKeepsTextAndPositions()
    {
        m_fixture->report.orientation = QPageLayout::Landscape;
        fillStock(*m_fixture);
        // Item 8 gets five boxes and two tags; its box numbers start at 8001, as the match below
        // expects.
        m_fixture->addItem("Sul", "D", 8, "Caixaria", 2, 2, 5, 2);
        const auto pages = m_fixture->generate();
        QTemporaryDir dir;
        const QString file = dir.filePath("estoque.pdf");
        writePdf(*pages, file);

        const QString text = runTool({"pdftotext", "-layout", file, "-"});
        QVERIFY2(text.contains("Página 1 de 1"), qPrintable(text));
        // The extra item adds 2 to each grand total: 1012 + 2 = 1014 and 1237.75 + 2 = 1239.75.
        QVERIFY(QRegularExpression("Total geral\\s+1\\.014\\s+1\\.239,750").match(text).hasMatch());
        QVERIFY(QRegularExpression("4\\s+Chapa\\s+05/03/2024\\s+1\\.000\\s+1\\.234,500").match(text).hasMatch());
        QVERIFY(QRegularExpression("8001\\s+01/03/2024\\s+8002\\s+02/03/2024\\s+8003\\s+03/03/2024").match(text).hasMatch());

        const QString info = runTool({"pdfinfo", file});
        // A4 in landscape is 842 × 595 points.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+842 x 595 pts \\(A4\\)")), qPrintable(info));
        const QString fonts = runTool({"pdffonts", file});
        // Arial is Liberation Sans: embedded (emb), as a subset (sub, and the file size: the
        // whole regular font alone is 400 kB), with a map back to text (uni).
        QVERIFY2(fonts.count(QRegularExpression("[A-Z]{6}\\+LiberationSans\\S*\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes")) == 2,
                 qPrintable(fonts));
        QVERIFY(QFileInfo(file).size() < 60'000);
        QProcess check;
        check.start("qpdf", {"--check", file});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());

        // Positions: the title at the margins (10 mm), the page number in the footer (6 mm
        // high, at the bottom margin), right-aligned to end at 10 + 140 + 50 mm.
        const QString boxes = runTool({"pdftotext", "-bbox", file, "-"});
        auto word = [&](const QString &w) {
            // Reads the box pdftotext -bbox gives a word; a null rectangle comes back when the
            // word is absent.
            const auto m = QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">%1<").arg(w)).match(boxes);
            return m.hasMatch() ? QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))
                                : QRectF();
        };
        // 72 points per inch over 25.4 mm per inch, about 2.835 points per millimetre.
        const qreal ptPerMm = 72 / 25.4;
        QVERIFY(qAbs(word("Estoque").left() - 10 * ptPerMm) < 1);
        QVERIFY(qAbs(word("Estoque").top() - 10 * ptPerMm) < 2);
        // The footer text's top is 210 − 10 − 6 + 1 = 195 mm down the landscape page, about 552.8
        // pt.
        QVERIFY(qAbs(word("Página").top() - (210 - 10 - 6 + 1) * ptPerMm) < 2);
        qreal footerRight = 0;
        // Takes the largest xMax among words whose yMin is within 0.5 pt of "Página", that is the
        // right end of the footer line.
        auto words = QRegularExpression("yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\"").globalMatch(boxes);
        while (words.hasNext()) {
            const auto m = words.next();
            if (qAbs(m.captured(1).toDouble() - word("Página").top()) < 0.5)
                footerRight = qMax(footerRight, m.captured(2).toDouble());
        }
        QVERIFY2(qAbs(footerRight - 200 * ptPerMm) < 1, qPrintable(QString::number(footerRight / ptPerMm)));
        // Bookmarks: a node per group.
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.contains("/Outlines"));
        // One /Dest per bookmark: 2 zones plus 4 aisles.
        QCOMPARE(bytes.count("/Dest ["), 2 + 4); // zones, aisles
    }

    // The pages of a long report are laid out and compressed on every core and written in
    // order: the file reads exactly as its page ranges written one by one, with one outline.
    void aLongReportReadsAsItsPageRangesWrittenAlone()
    {
        // 28000 items in two zones and fourteen aisles, "A" to "N" from i / 2000, give several
        // hundred pages.
        for (int i = 0; i < 28000; ++i)
            m_fixture->addItem(i < 14000 ? "Norte" : "Sul", QString(QChar(u'A' + i / 2000)), i, QStringLiteral("Item %1").arg(i), i, i * 1.5);
        const auto pages = m_fixture->generate();
        const int count = pages->pageCount();
        QVERIFY2(count >= 400, qPrintable(QString::number(count)));
        QTemporaryDir dir;
        const QString joined = dir.filePath("junto.pdf");
        writePdf(*pages, joined);
        const QString firstPart = dir.filePath("a.pdf");
        const QString secondPart = dir.filePath("b.pdf");
        // Ranges are 1-based and inclusive: pages 1 to 399, then 400 to the last.
        writePdf(*pages, firstPart, 1, 399);
        writePdf(*pages, secondPart, 400, count);

        QProcess info;
        info.start("pdfinfo", {joined});
        QVERIFY(info.waitForFinished(30000));
        // pdfinfo writes to stderr when it has to repair the file, so empty stderr means the table
        // was read as written.
        QCOMPARE(info.readAllStandardError(), QByteArray()); // no repaired cross-reference table
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(count))));
        const QString text = runTool({"pdftotext", "-layout", joined, "-"});
        // pdftotext ends each page with a form feed, so the two parts concatenated must equal the
        // whole file's text.
        QCOMPARE(text, runTool({"pdftotext", "-layout", firstPart, "-"}) + runTool({"pdftotext", "-layout", secondPart, "-"}));
        const QStringList pageTexts = text.split(QLatin1Char('\f'));
        QVERIFY(pageTexts.value(count - 1).contains(QStringLiteral("Página %1 de %1").arg(count)));
        QFile pdf(joined);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Each outline node becomes exactly one /Dest in the joined file.
        QCOMPARE(pdf.readAll().count("/Dest ["), int(pages->outline.size()));
        // Nothing is left beside the file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }

    // What a reader copies or searches in the PDF is the text printed: the font's map back to
    // text covers accents, symbols, glyphs standing for several characters (ligatures) and
    // text that wraps.
    void pdfTextReadsAsPrinted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("accents") << QStringLiteral("Câmara Frigorífica Nº 3 — DEVOLUÇÃO à vista") << false;
        QTest::newRow("ligature candidates") << QStringLiteral("filtro aflito efficient ffl fi fl") << false;
        QTest::newRow("symbols") << QStringLiteral("R$ 1.234,50 € ½ ± © ° µ § ¶ “aspas” ‘a’ …") << false;
        // A no-break space and a space print the same glyph, yet each must read back as written.
        QTest::newRow("the same glyph by two characters") << QStringLiteral("Lote\u00a0123 da câmara 4") << false;
        QTest::newRow("wrapped memo") << QStringLiteral("Observação: lote bloqueado pela inspeção federal até a "
                                                        "liberação do laudo, conferir etiquetas e final de "
                                                        "validade antes de qualquer expedição")
                                      << true;
    }

    void pdfTextReadsAsPrinted()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        FinishedReport report;
        report.pageSizeMm = QSizeF(100, 60);
        report.fonts = {FontSpec()};
        Page page;
        DrawCommand command;
        // data stays 0, so the command's text starts at the beginning of page.text.
        command.textLength = quint16(text.size());
        command.xMm = 5;
        command.yMm = 5;
        command.widthMm = wraps ? 60 : 90;
        command.heightMm = wraps ? 40 : 5;
        command.flags = wraps ? DrawCommand::WordWrap : 0;
        page.text = text;
        page.commands.push_back(command);
        report.appendPage(std::move(page));
        report.complete = true;
        QTemporaryDir dir;
        const QString file = dir.filePath("texto.pdf");
        writePdf(report, file);

        QString read = runTool({"pdftotext", file, "-"});
        // No-break spaces are turned into spaces on both sides, and simplified() collapses the
        // line breaks that wrapping adds.
        read.replace(QChar(0xa0), QLatin1Char(' '));
        QString expected = text;
        expected.replace(QChar(0xa0), QLatin1Char(' '));
        QCOMPARE(read.simplified(), expected.simplified());
        if (wraps)
            QVERIFY2(read.trimmed().count(QLatin1Char('\n')) >= 2, qPrintable(read));
    }

    // The PDF's pages look as the renderer paints them: every kind of command, rasterised from
    // the file, against the same page painted with QPainter (anti-aliasing aside).
    void pdfPagesLookAsPainted()
    {
        FinishedReport report;
        report.pageSizeMm = QSizeF(120, 80);
        FontSpec bold;
        bold.bold = true;
        bold.sizePt = 12;
        report.fonts = {FontSpec(), bold};
        QImage logo(60, 20, QImage::Format_ARGB32);
        logo.fill(QColor(30, 90, 160));
        // The left 30 columns are red, and the first 10 of them fully transparent, so alpha
        // handling shows in the raster.
        for (int x = 0; x < 30; ++x)
            for (int y = 0; y < 20; ++y)
                logo.setPixelColor(x, y, QColor(200, 40, 40, x < 10 ? 0 : 255));
        report.images = {logo};
        Page page;
        // The returned reference is used before the next add, since a later push_back can move the
        // vector's elements.
        auto add = [&](DrawKind kind, float x, float y, float w, float h, QRgb color = 0xff000000) -> DrawCommand & {
            DrawCommand command;
            command.kind = kind;
            command.xMm = x;
            command.yMm = y;
            command.widthMm = w;
            command.heightMm = h;
            command.color = color;
            page.commands.push_back(command);
            return page.commands.back();
        };
        auto addText = [&](const QString &text, float x, float y, float w, quint16 font, Qt::Alignment alignment,
                           quint8 flags = 0) {
            // Wrapped text gets a 20 mm box and single-line text 6 mm.
            DrawCommand &command = add(DrawKind::Text, x, y, w, flags ? 20 : 6, 0xff202020);
            command.data = quint32(page.text.size());
            command.textLength = quint16(text.size());
            command.fontIndex = font;
            command.alignment = quint16(alignment);
            command.flags = flags;
            page.text += text;
        };
        add(DrawKind::Rect, 5, 5, 110, 10, 0xffdde8f0);
        addText(QStringLiteral("Estoque Físico"), 5, 6, 110, 1, Qt::AlignHCenter | Qt::AlignVCenter);
        add(DrawKind::Line, 5, 16, 110, 0).data = 300;
        // data 0 selects the first image in report.images.
        add(DrawKind::Image, 5, 20, 30, 10).data = 0;
        addText(QStringLiteral("Página 1 de 1"), 40, 20, 75, 0, Qt::AlignRight);
        addText(QStringLiteral("1.234,500"), 40, 26, 75, 0, Qt::AlignRight);
        add(DrawKind::CheckBox, 5, 34, 4, 4).flags = DrawCommand::Checked;
        add(DrawKind::CheckBox, 12, 34, 4, 4, 0xffc00000);
        addText(QStringLiteral("Um texto longo que quebra em várias linhas dentro da sua caixa, centrado."), 20, 34,
                50, 0, Qt::AlignHCenter, DrawCommand::WordWrap);
        add(DrawKind::Line, 80, 40, 0, 30, 0xff0000c0).data = 500;
        report.appendPage(std::move(page));
        report.complete = true;
        QTemporaryDir dir;
        const QString file = dir.filePath("pagina.pdf");
        writePdf(report, file);
        const int dpi = 100;
        QProcess raster;
        // -singlefile makes pdftoppm write pagina.png with no page-number suffix.
        raster.start("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", file, dir.filePath("pagina")});
        QVERIFY(raster.waitForFinished(30000) && raster.exitCode() == 0);
        const QImage fromPdf = QImage(dir.filePath("pagina.png")).convertToFormat(QImage::Format_RGB32);

        QImage painted(fromPdf.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        // 100 dpi is 100 / 0.0254 ≈ 3937 dots per metre, so QPainter measures fonts at the same
        // resolution as the raster.
        painted.setDotsPerMeterX(qRound(dpi / 0.0254));
        painted.setDotsPerMeterY(qRound(dpi / 0.0254));
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            // dpi / 25.4 gives pixels per millimetre, about 3.94 at 100 dpi.
            PageRenderer::paintPage(painter, report, 0, dpi / 25.4);
        }
        // The two rasterisers place edges up to a pixel apart: compared in blocks of 4 x 4 pixels,
        // what is left is a missing, moved or mis-scaled element.
        const QSize blocks = painted.size() / 4;
        // Smooth scaling to a quarter of each side averages every 4 × 4 block into one pixel.
        const QImage a = painted.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage b = fromPdf.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        int inked = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor pa = a.pixelColor(x, y);
                const QColor pb = b.pixelColor(x, y);
                // Ink is counted in the painted image only: blocks with lightness under 230.
                inked += pa.lightness() < 230;
                // A block differs when any channel is more than 64 apart.
                differing += qAbs(pa.red() - pb.red()) > 64 || qAbs(pa.green() - pb.green()) > 64
                    || qAbs(pa.blue() - pb.blue()) > 64;
            }
        QVERIFY(inked > 200);
        // At most 2% of the inked blocks may differ; with 300 inked blocks, 6 may differ.
        QVERIFY2(differing <= inked / 50, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
    }

    void aRendererKeptOverPagesPaintsEachPageAsAFreshOne()
    {
        // The same texts in three fonts and two colours, aligned both ways, with the page count,
        // on pages painted one after the other: what a kept renderer reuses must not leak from
        // one font, colour or page into another, and texts painted together must come out as
        // each painted alone.
        FinishedReport report;
        // 100 × 40 mm at 6 px/mm is the 600 × 240 image made below.
        report.pageSizeMm = QSizeF(100, 40);
        FontSpec bold;
        bold.bold = true;
        FontSpec large;
        large.sizePt = 12;
        report.fonts = {FontSpec(), bold, large};
        // "Página " is flagged below to get the page count appended, so resolved text differs from
        // the stored text.
        const QStringList texts = {"1.234,500", "Página ", "Caixaria", "1.234,500"};
        for (int p = 0; p < 3; ++p) {
            Page page;
            float y = 2;
            for (int i = 0; i < 12; ++i) {
                DrawCommand text;
                // Adding the page number to i rotates the text and font of each slot from page to
                // page, so each page mixes them differently.
                const QString value = texts[(i + p) % texts.size()];
                text.data = quint32(page.text.size());
                text.textLength = quint16(value.size());
                page.text += value;
                text.xMm = 5 + float(i % 3) * 30;
                text.yMm = y;
                text.widthMm = 28;
                text.heightMm = 4;
                text.fontIndex = quint16((i + p) % 3);
                // Every fourth text is red, the rest black.
                text.color = (i % 4 == 3) ? 0xffc00000 : 0xff000000;
                text.alignment = (i % 2) ? quint16(Qt::AlignRight | Qt::AlignVCenter) : quint16(Qt::AlignLeft);
                if (value == "Página ")
                    text.flags = DrawCommand::AppendPageCount;
                page.commands.push_back(text);
                // After each third text a 90 mm line is drawn and y moves down 8 mm, giving four
                // rows.
                if (i % 3 == 2) {
                    DrawCommand line;
                    line.kind = DrawKind::Line;
                    line.xMm = 5;
                    line.yMm = y + 4.5f;
                    line.widthMm = 90;
                    line.data = 200;
                    page.commands.push_back(line);
                    y += 8;
                }
            }
            report.appendPage(std::move(page));
        }
        report.complete = true;

        const qreal pxPerMm = 6;
        auto blank = [&] {
            QImage image(QSize(600, 240), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
        // One renderer painted page after page, compared against a fresh static paintPage for each
        // page.
        PageRenderer kept(report);
        for (int p = 0; p < report.pageCount(); ++p) {
            QImage reused = blank();
            {
                QPainter painter(&reused);
                kept.paint(painter, p, pxPerMm);
            }
            QImage fresh = blank();
            {
                QPainter painter(&fresh);
                PageRenderer::paintPage(painter, report, p, pxPerMm);
            }
            // Equality is pixel for pixel.
            QCOMPARE(reused, fresh);
            // And as each command painted on its own by a renderer of its own.
            const auto held = report.page(p);
            const Page &page = *held;
            QImage alone = blank();
            {
                QPainter painter(&alone);
                for (const DrawCommand &command : page.commands) {
                    FinishedReport single;
                    single.pageSizeMm = report.pageSizeMm;
                    single.fonts = report.fonts;
                    Page one;
                    DrawCommand copy = command;
                    if (command.kind == DrawKind::Text) {
                        // The resolved text already holds the page count, so the copy drops the
                        // flag, points at offset 0 of its own text, and still prints the same
                        // string.
                        one.text = report.resolvedText(page, command);
                        copy.data = 0;
                        copy.textLength = quint16(one.text.size());
                        copy.flags = 0;
                    }
                    one.commands.push_back(copy);
                    // A one-page report per command, painted onto the same image, gives what each
                    // command looks like alone.
                    single.appendPage(one);
                    PageRenderer::paintPage(painter, single, 0, pxPerMm);
                }
            }
            QCOMPARE(reused, alone);
            // Something was painted: dark pixels of texts and lines, and the red ones.
            int dark = 0;
            int red = 0;
            for (int y = 0; y < reused.height(); ++y)
                for (int x = 0; x < reused.width(); ++x) {
                    const QColor c = reused.pixelColor(x, y);
                    dark += c.lightness() < 100;
                    red += c.red() > 150 && c.green() < 80;
                }
            QVERIFY(dark > 1000);
            // Red pixels prove the colour of red texts was used and not lost to a reused black.
            QVERIFY(red > 50);
        }
    }

    void numbersAndDatesPaintAsQPainterDrawsThem()
    {
        // Numbers and dates are put together from their characters instead of being shaped;
        // they must land where QPainter::drawText puts the same text, kerning included.
        const QStringList texts = {"1.234.567,890", "31/03/2024", "-7", "10:45", "1111", "0,000",
                                   "77/77", "1-1", "4.", "1249003", "Página 3"};
        FinishedReport report;
        // Eleven rows of 6 mm plus a 10 mm margin make the page 76 mm tall.
        report.pageSizeMm = QSizeF(120, 10 + 6 * texts.size());
        FontSpec bold;
        bold.bold = true;
        FontSpec small;
        small.sizePt = 7;
        report.fonts = {FontSpec(), bold, small};
        Page page;
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < texts.size(); ++i) {
                DrawCommand text;
                text.data = quint32(page.text.size());
                text.textLength = quint16(texts[i].size());
                page.text += texts[i];
                // Columns at 3.3, 43.3 and 83.3 mm, with 7.3 px/mm, put texts at fractional pixel
                // positions.
                text.xMm = 3.3f + 40 * float(f);
                text.yMm = 2 + 6 * float(i);
                text.widthMm = 35;
                text.heightMm = 5;
                text.fontIndex = quint16(f);
                page.commands.push_back(text);
            }
        report.appendPage(page);
        report.complete = true;

        const qreal pxPerMm = 7.3;
        const QSize size(qCeil(report.pageSizeMm.width() * pxPerMm), qCeil(report.pageSizeMm.height() * pxPerMm));
        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            PageRenderer::paintPage(painter, report, 0, pxPerMm);
        }
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.setPen(Qt::black);
            for (const DrawCommand &command : page.commands) {
                const FontSpec &fontSpec = report.fonts[command.fontIndex];
                QFont font(fontSpec.family);
                // QFont converts points with logicalDpiY / 72, so this gives sizePt × 25.4 ×
                // pxPerMm / 72 pixels: at 96 dpi the 7 pt font becomes 13.5 pt, 18.03 px, 7 pt at
                // 7.3 px/mm.
                font.setPointSizeF(fontSpec.sizePt * 25.4 * pxPerMm / expected.logicalDpiY());
                font.setBold(fontSpec.bold);
                painter.setFont(font);
                const qreal ascent = QFontMetricsF(font, &expected).ascent();
                // A command's y is the top of its text, so drawText's baseline goes one ascent
                // lower.
                painter.drawText(QPointF(command.xMm * pxPerMm, command.yMm * pxPerMm + ascent), page.textOf(command));
            }
        }
        // Equality must be exact, so positions and kerning must match QPainter's to the pixel.
        QCOMPARE(painted, expected);
    }

    void aLogoLoadedForEveryPageIsKeptOnce()
    {
        for (int i = 0; i < 150; ++i)
            m_fixture->addItem("Norte", "A", i + 1, "Item", 1, 1);
        Image &logo = m_fixture->report.pageHeader.add<Image>("imgLogo", 150, 0, 40, 10);
        // The handler assigns a new but equal QImage before each page header prints.
        m_fixture->report.pageHeader.beforePrint = [&logo] {
            // As read from the database for every page: equal pictures, new objects.
            QImage picture(40, 20, QImage::Format_RGB32);
            picture.fill(Qt::darkBlue);
            logo.image = picture;
        };
        const auto pages = m_fixture->generate();
        QVERIFY(pages->pageCount() > 2);
        // Equal pictures are stored once, however many pages printed one.
        QCOMPARE(pages->images.size(), size_t(1));
        for (int p = 0; p < pages->pageCount(); ++p) {
            const auto page = pages->page(p);
            // Each page still draws the logo exactly once.
            QCOMPARE(std::count_if(page->commands.begin(), page->commands.end(),
                                   [](const DrawCommand &c) { return c.kind == DrawKind::Image; }), 1);
        }
    }

    // Rows give a memory budget for pages, a temporary folder and whether pages must spill to a
    // file.
    void pagesFromTheTemporaryFileEqualThePagesAsGenerated_data()
    {
        QTest::addColumn<qint64>("budgetBytes");
        QTest::addColumn<QString>("tempFolder"); // empty: the usual one
        QTest::addColumn<bool>("spills");
        // A 1-byte budget leaves only the most recently used page in memory.
        QTest::newRow("only the page used last in memory") << qint64(1) << QString() << true;
        QTest::newRow("a few pages in memory, the rest in the file") << qint64(60000) << QString() << true;
        // When the folder does not exist the spill file cannot be made, and generation must go on
        // with every page in memory.
        QTest::newRow("temporary folder missing: the pages stay in memory")
            << qint64(1) << QStringLiteral("/nonexistent/r200-tmp") << false;
        // A file where the folder should be: not even root can make the file there.
        QTest::newRow("temporary file cannot be made: the pages stay in memory")
            << qint64(1) << QStringLiteral("%1/tst_reportengine") << false;
    }

    void pagesFromTheTemporaryFileEqualThePagesAsGenerated()
    {
        QFETCH(qint64, budgetBytes);
        QFETCH(QString, tempFolder);
        QFETCH(bool, spills);
        for (int i = 0; i < 300; ++i)
            m_fixture->addItem(i < 150 ? "Norte" : "Sul", QStringLiteral("Corredor %1").arg(i / 40), i + 1,
                               QStringLiteral("Peça nº %1 ção").arg(i), i, i * 1.5, i % 7, i % 3);
        // Pages are equal when their texts match and their commands match byte for byte.
        auto samePage = [](const Page &a, const Page &b) {
            return a.text == b.text && a.commands.size() == b.commands.size()
                && std::memcmp(a.commands.data(), b.commands.data(), a.commands.size() * sizeof(DrawCommand)) == 0;
        };

        std::vector<Page> expected;
        QStringList expectedLines;
        {
            const auto pages = m_fixture->generate();
            // A default run produces no spill file, giving the reference pages.
            QVERIFY(pages->spillFileName().isEmpty());
            for (int p = 0; p < pages->pageCount(); ++p)
                expected.push_back(*pages->page(p));
            expectedLines = allLines(*pages);
        }
        QVERIFY(expected.size() >= 10);

        // The old TMPDIR is saved and the scope guard restores it; isNull tells an unset variable
        // from an empty one.
        const QByteArray oldTempFolder = qgetenv("TMPDIR");
        if (tempFolder.contains(QLatin1String("%1")))
            tempFolder = tempFolder.arg(QCoreApplication::applicationDirPath());
        if (!tempFolder.isEmpty())
            qputenv("TMPDIR", tempFolder.toLocal8Bit());
        const auto restore = qScopeGuard([&] {
            if (!tempFolder.isEmpty())
                oldTempFolder.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTempFolder);
        });
        QString spillFile;
        {
            ReportGenerator generator(m_fixture->report);
            // Fixes the print date and time, so the pages can equal those of the first run byte
            // for byte.
            generator.setPrintDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
            generator.setPageMemoryBudget(budgetBytes);
            // A viewer reads pages, the first one again and again, while later ones are added.
            std::vector<Page> readWhileGenerating;
            // Each finished page is copied and page 0 is read again, so pages are reloaded from
            // the file while later ones are still being added.
            generator.setPageFinishedHandler([&](int index) {
                readWhileGenerating.push_back(*generator.pages()->page(index));
                QVERIFY(samePage(*generator.pages()->page(0), expected.front()));
            });
            generator.generateAll();
            const auto pages = generator.pages();
            QCOMPARE(pages->pageCount(), int(expected.size()));
            spillFile = pages->spillFileName();
            QCOMPARE(QFile::exists(spillFile), spills);
            QCOMPARE(pages->spilledBytes() > 0, spills);
            // Memory held stays under max(budget, 30000) + 30000 bytes when pages spill.
            if (spills)
                QVERIFY(pages->approximateBytes() < qMax<qint64>(budgetBytes, 30000) + 30000);

            for (size_t p = 0; p < expected.size(); ++p)
                QVERIFY2(samePage(readWhileGenerating[p], expected[p]), qPrintable(QString::number(p)));
            // Backwards, twice: pages that went back to the file come back the same.
            for (int round = 0; round < 2; ++round)
                for (int p = pages->pageCount() - 1; p >= 0; --p)
                    QVERIFY2(samePage(*pages->page(p), expected[size_t(p)]), qPrintable(QString::number(p)));
            QCOMPARE(allLines(*pages), expectedLines);
        }
        // The report is gone and its file with it.
        if (spills)
            QVERIFY(!QFile::exists(spillFile));
    }

    void archiveReopensTheSamePages()
    {
        fillStock(*m_fixture);
        m_fixture->addItem("Sul", "D", 8, "Caixaria", 2, 2, 5, 2);
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        // A logo, a checked box and a filled shape put an image and other command kinds into the
        // archive.
        m_fixture->report.pageHeader.add<Image>("imgLogo", 150, 0, 40, 10).image = logo;
        m_fixture->report.pageHeader.add<CheckBox>("ckbMarcado", 100, 0, 3.4, 5).checked = true;
        m_fixture->report.pageHeader.add<Shape>("shpCodigo", 120, 0, 14.6, 5).fillColor = QColor(215, 215, 215);
        const auto pages = m_fixture->generate();

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        // The buffer is rewound to 0 after saving, so loading reads from the start.
        saveArchive(*pages, buffer);
        buffer.seek(0);
        const auto loaded = loadArchive(buffer);
        QCOMPARE(loaded->pageCount(), pages->pageCount());
        QCOMPARE(loaded->pageSizeMm, pages->pageSizeMm);
        QCOMPARE(loaded->documentName, QStringLiteral("Estoque"));
        QCOMPARE(loaded->fonts.size(), pages->fonts.size());
        QCOMPARE(loaded->images.size(), size_t(1));
        // The logo is converted to the loaded image's format, so only pixels are compared.
        QCOMPARE(loaded->images.front(), logo.convertToFormat(loaded->images.front().format()));
        QCOMPARE(loaded->outline.size(), pages->outline.size());
        for (int p = 0; p < pages->pageCount(); ++p) {
            const auto heldA = pages->page(p);
            const auto heldB = loaded->page(p);
            const Page &a = *heldA;
            const Page &b = *heldB;
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.commands.size(), a.commands.size());
            // Commands must come back byte for byte.
            QVERIFY(std::memcmp(a.commands.data(), b.commands.data(), a.commands.size() * sizeof(DrawCommand)) == 0);
        }
        QCOMPARE(allLines(*loaded), allLines(*pages));

        // A damaged file is refused with a message, not read as pages.
        QByteArray truncated = buffer.data().left(int(buffer.size() / 2));
        QBuffer broken(&truncated);
        QVERIFY(broken.open(QIODevice::ReadOnly));
        QVERIFY_THROWS_EXCEPTION(r200::Error, loadArchive(broken));
    }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
