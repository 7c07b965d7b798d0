// Fonts as the PDF embeds them: by their outlines (TrueType, CFF, none for colour glyphs), each
// glyph read back as its own character, and the subsets rendered by the readers users have.

#include "platform/report/pagemodel.h"
#include "platform/report/pdfexport.h"
#include "platform/report/pdffont.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

using namespace r200::report;

namespace {

// These are fixed system paths. Tests that need a font that is absent skip instead of failing.
const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
const QString kNotoCjk = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
const QString kNimbus = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
const QString kEmoji = QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");

} // namespace

class TestPdfFont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a font file, the outline kind PdfFont must detect, one typed character and
    // the text its glyph must read back as. The colour row's empty readBack is never compared,
    // because that test returns before reading.
    void fontsEmbedByTheirOutlines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("outlines");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("readBack");
        const int trueType = int(PdfFont::Outlines::TrueType);
        const int cff = int(PdfFont::Outlines::Cff);
        QTest::newRow("TrueType") << kLiberation << trueType << "é" << "é";
        QTest::newRow("CID-keyed CFF") << kNotoCjk << cff << "牛" << "牛";
        QTest::newRow("a Kangxi radical reads as its ideograph") << kNotoCjk << cff << "\u2F5C" << "牛";
        QTest::newRow("name-keyed CFF") << kNimbus << cff << "ç" << "ç";
        QTest::newRow("colour bitmaps") << kEmoji << int(PdfFont::Outlines::None) << "🐂" << "";
    }

    void fontsEmbedByTheirOutlines()
    {
        QFETCH(QString, path);
        QFETCH(int, outlines);
        QFETCH(QString, typed);
        QFETCH(QString, readBack);
        if (!QFile::exists(path))
            QSKIP(qPrintable(path + " is not installed (scripts/setup.sh installs it)"));
        const QRawFont raw(path, 20);
        QVERIFY(raw.isValid());
        const PdfFont font(raw);
        QCOMPARE(int(font.outlines), outlines);
        // A font without outlines is checked only for its kind.
        if (!font.hasOutlines())
            return;
        const QList<quint32> glyphs = raw.glyphIndexesForString(typed);
        // The character must map to exactly one glyph, and that glyph must not be glyph 0, the
        // .notdef glyph, which would mean the font does not cover it.
        QCOMPARE(glyphs.size(), 1);
        const quint32 glyph = glyphs.front();
        QVERIFY(glyph != 0);
        QCOMPARE(font.nominalText(glyph), readBack);
        QVERIFY(font.width(glyph) > 0);

        // The subset is a TrueType file or a bare CFF program (major version 1), far smaller
        // than the font.
        const QByteArray subset = font.subset({glyph});
        QVERIFY(!subset.isEmpty());
        if (font.outlines == PdfFont::Outlines::TrueType)
            QCOMPARE(subset.left(4), QByteArray("\x00\x01\x00\x00", 4));
        else
            QCOMPARE(int(quint8(subset[0])), 1);
        // The failure message shows the actual subset size in bytes.
        QVERIFY2(subset.size() < 100'000, qPrintable(QString::number(subset.size())));
    }

    // A text in each kind of font prints from the PDF in poppler and MuPDF, both reading the
    // file without complaint.
    void everyKindOfFontPrintsInEveryReader()
    {
        // Both fonts are required; if either file is missing, the whole test is skipped.
        for (const QString &path : {kNotoCjk, kNimbus})
            if (!QFile::exists(path))
                QSKIP(qPrintable(path + " is not installed (scripts/setup.sh installs it)"));
        // fontconfig gives the Type 1 cut of Nimbus Sans first, which Qt gives no tables of;
        // the application's own copy of the OpenType cut comes before it.
        QFontDatabase::addApplicationFont(kNimbus);
        // Checks that the font resolved for this family carries a CFF table, the OpenType cut the
        // test relies on.
        if (QRawFont::fromFont(QFont(QStringLiteral("Nimbus Sans"))).fontTable("CFF ").isEmpty())
            QSKIP("Qt does not pick the OpenType cut of Nimbus Sans");
        FinishedReport report;
        report.pageSizeMm = QSizeF(120, 40);
        FontSpec cjk;
        cjk.family = QStringLiteral("Noto Sans CJK JP");
        cjk.sizePt = 20;
        FontSpec nimbus;
        nimbus.family = QStringLiteral("Nimbus Sans");
        nimbus.sizePt = 20;
        // Each command's fontIndex picks from this list by position: text 0 uses the CJK font,
        // text 1 uses Nimbus.
        report.fonts = {cjk, nimbus};
        Page page;
        const QStringList texts = {QStringLiteral("牛肉冷冻"), QStringLiteral("Coração")};
        for (int i = 0; i < texts.size(); ++i) {
            DrawCommand command;
            // data is the offset into page.text and textLength the UTF-16 length, since the texts
            // are stored back to back. Here 牛肉冷冻 is at 0 with length 4, and Coração is at 4 with
            // length 7.
            command.data = quint32(page.text.size());
            command.textLength = quint16(texts[i].size());
            command.fontIndex = quint16(i);
            command.xMm = 5;
            // On the 40 mm page, the first box spans 5 to 17 mm, in the top half, and the second
            // spans 20 to 32 mm, in the bottom half. This is the split the ink check below relies
            // on.
            command.yMm = 5 + 15 * float(i);
            command.widthMm = 110;
            command.heightMm = 12;
            page.text += texts[i];
            page.commands.push_back(command);
        }
        report.appendPage(std::move(page));
        report.complete = true;
        QTemporaryDir dir;
        const QString file = dir.filePath("fontes.pdf");
        writePdf(report, file);

        QProcess fonts;
        fonts.start("pdffonts", {file});
        QVERIFY(fonts.waitForFinished(30000));
        const QString listed = QString::fromUtf8(fonts.readAllStandardOutput());
        // Both fonts, including the name-keyed Nimbus, must appear as CID Type 0C, so the string
        // must occur exactly twice in the pdffonts listing.
        QVERIFY2(listed.count(QStringLiteral("CID Type 0C")) == 2, qPrintable(listed));

        // Each text inks its half of the page in both readers.
        const QStringList renderers[] = {{"pdftoppm", "-r", "50", "-png", "-singlefile", file, dir.filePath("poppler")},
                                         {"mutool", "draw", "-r", "50", "-o", dir.filePath("mupdf.png"), file}};
        // pdftoppm with -singlefile adds .png to the output root it is given, so these paths name
        // both readers' images.
        const QString images[] = {dir.filePath("poppler.png"), dir.filePath("mupdf.png")};
        for (int r = 0; r < 2; ++r) {
            QProcess render;
            render.start(renderers[r].first(), renderers[r].mid(1));
            QVERIFY(render.waitForFinished(30000));
            QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());
            const QByteArray complaints = render.readAllStandardError();
            // Matching "rror" catches both "Error" and "error".
            QVERIFY2(!complaints.contains("rror"), complaints.constData());
            const QImage image(images[r]);
            QVERIFY(!image.isNull());
            for (int half = 0; half < 2; ++half) {
                int inked = 0;
                // Half 0 covers rows 0 to h/2 and half 1 covers rows h/2 to h. At 50 dpi the 40 mm
                // page is about 79 pixels tall. A pixel counts as inked when its grey value is
                // below 128.
                for (int y = half * image.height() / 2; y < (half + 1) * image.height() / 2; ++y)
                    for (int x = 0; x < image.width(); ++x)
                        inked += qGray(image.pixel(x, y)) < 128;
                QVERIFY2(inked > 50, qPrintable(QStringLiteral("%1, text %2: %3 pixels").arg(renderers[r].first()).arg(half).arg(inked)));
            }
        }
    }
};

QTEST_MAIN(TestPdfFont)
#include "tst_pdffont.moc"
