// A page's content stream: how each glyph is shown, in which variant of its font, so that it
// reads back as the text it was shaped from.

#include "platform/report/pdfcontent.h"
#include "platform/report/pdffont.h"

#include <QFile>
#include <QImage>
#include <QRawFont>
#include <QtTest>

using namespace r200::report;

namespace {

const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
const QString kEmoji = QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");

} // namespace

class TestPdfContent : public QObject
{
    Q_OBJECT

private:
    struct Page
    {
        PdfFontTable fonts;
        PdfResourceUse use;
        QImage device{1, 1, QImage::Format_Mono};
        PdfPageContent content{fonts, use, 200, &device, 1200};
    };

    // The glyphs of `text` as `font` maps its characters, one after the other.
    static std::vector<ShapedGlyph> glyphsOf(const QRawFont &font, const QString &text, quint32 fontIndex = 0)
    {
        std::vector<ShapedGlyph> glyphs;
        qreal x = 0;
        for (quint32 index : font.glyphIndexesForString(text)) {
            glyphs.push_back({QPointF(x, 0), index, fontIndex});
            x += font.advancesForGlyphIndexes(QList<quint32>{index}).value(0).x();
        }
        return glyphs;
    }

private Q_SLOTS:
    // The same glyph reached from its own character and from a text it does not stand for alone:
    // the first shows in the font, the second in a variant that reads it as that text, on any
    // page after.
    void aGlyphStandingForOtherTextShowsInAVariant()
    {
        Page page;
        const QRawFont font(kLiberation, 100);
        QVERIFY(font.isValid());
        const QRawFont fonts[] = {font};
        page.content.start();
        const std::vector<ShapedGlyph> omega = glyphsOf(font, QStringLiteral("Ω"));
        page.content.glyphs(fonts, 0xff000000, QPointF(100, 100), omega.data(), 1, u"Ω");
        // A composed é shown for the two characters e and U+0301.
        const std::vector<ShapedGlyph> composed = glyphsOf(font, QStringLiteral("é"));
        page.content.glyphs(fonts, 0xff000000, QPointF(100, 300), composed.data(), 1, u"e\u0301");
        page.content.glyphs(fonts, 0xff000000, QPointF(100, 500), omega.data(), 1, u"\u2126");
        const QByteArray stream = QByteArray::fromStdString(page.content.finish());
        QVERIFY2(stream.contains("/F0 ") && stream.contains("/F0-1 "), stream.constData());

        const std::vector<std::map<quint32, QString>> variants = page.fonts.variants(0);
        QCOMPARE(variants.size(), size_t(2));
        QCOMPARE(variants[0].at(omega[0].index), QStringLiteral("Ω"));
        QCOMPARE(variants[1].at(omega[0].index), QStringLiteral("\u2126"));
        QCOMPARE(variants[1].at(composed[0].index), QStringLiteral("e\u0301"));
        QCOMPARE(page.use.fonts[0].seen[omega[0].index], quint8(1));
    }

    // A glyph of a font a PDF cannot carry (colour bitmaps) shows as the text font's .notdef,
    // stretched to the glyph's width, and reads as its character.
    void aColourGlyphShowsAsABoxAsWideAsItself()
    {
        if (!QFile::exists(kEmoji))
            QSKIP("Noto Color Emoji is not installed (scripts/setup.sh installs it)");
        Page page;
        const QRawFont text(kLiberation, 100);
        const QRawFont emoji(kEmoji, 100);
        const QRawFont fonts[] = {text, emoji};
        std::vector<ShapedGlyph> glyphs = glyphsOf(text, QStringLiteral("A"));
        const std::vector<ShapedGlyph> ox = glyphsOf(emoji, QStringLiteral("🐂"), 1);
        QCOMPARE(ox.size(), size_t(1));
        glyphs.push_back({QPointF(glyphs[0].position.x() + 60, 0), ox[0].index, 1});
        page.content.start();
        page.content.glyphs(fonts, 0xff000000, QPointF(100, 100), glyphs.data(), qsizetype(glyphs.size()), u"A🐂");
        page.content.glyphs(fonts, 0xff000000, QPointF(100, 300), glyphs.data(), 1, u"A");
        const QByteArray stream = QByteArray::fromStdString(page.content.finish());
        QVERIFY2(stream.contains(" Tz\n") && stream.contains("<0000>"), stream.constData());
        // The next text is not stretched.
        QVERIFY2(stream.indexOf("100 Tz") > stream.indexOf("<0000>"), stream.constData());
        const std::vector<std::map<quint32, QString>> variants = page.fonts.variants(0);
        QCOMPARE(variants[0].at(0), QStringLiteral("🐂"));
    }
};

QTEST_MAIN(TestPdfContent)
#include "tst_pdfcontent.moc"
