#pragma once

#include "platform/report/renderer.h"

#include <QHash>
#include <QRawFont>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QPaintDevice;

namespace r200::report {

class PdfFont;

// The fonts of one document, shared by the threads that lay pages out: a font is known by its
// face (a QRawFont belongs to the thread that made it), whatever its size. Its number names it
// in the page resources: /F<number> shows each glyph reading as the character the font's map
// gives it (or the first text it stood for, where the map gives none); a glyph that stands for
// other texts too (reached from another character, a ligature, the glyph shown for a character
// no font can embed) reads as each of them through fonts of their own, /F<number>-1,
// /F<number>-2 and on, the same glyphs with another map back to text. Readers map a glyph to
// one text per font, whatever code shows it, so a glyph's second text needs a second font.
class PdfFontTable
{
public:
    PdfFontTable();
    ~PdfFontTable();

    std::pair<int, const PdfFont *> fontFor(const QRawFont &font);

    // Which of the font's variants reads `glyph` as `text`: 0 for /F<id>, n for /F<id>-n.
    int variantFor(int id, quint32 glyph, const QString &text);

    int count() const;
    const PdfFont &font(int id) const;
    // The text of each glyph in each variant of the font: variants[n][glyph].
    std::vector<std::map<quint32, QString>> variants(int id) const;

private:
    struct Entry;
    mutable std::mutex m_mutex;
    QHash<QString, int> m_ids;
    std::vector<std::unique_ptr<Entry>> m_fonts;
};

// What the pages of one thread used: the glyphs of each font, images and transparencies,
// merged at the end into the document's resources.
struct PdfResourceUse
{
    struct FontUse
    {
        std::vector<quint8> seen; // by glyph index
    };
    std::vector<FontUse> fonts; // by font number
    std::set<quint32> images;
    std::set<int> alphas;

    FontUse &font(int id, int glyphCount);
    // Every thread's use together.
    void merge(const PdfResourceUse &other);
};

// One page's content stream, written as the renderer lays the page out (device pixels, from the
// top-left corner, at dotsPerInch), in PDF points from the bottom-left corner.
//
// Each text reads back as the characters it was shaped from: glyphs that the font's own map
// gives back in order read as their characters, and a run of glyphs that does not (a ligature,
// characters composed into one glyph, a glyph reached from a character other than its own, the
// glyph shown for a character no font can embed) reads as the run's text, from its first glyph,
// through the font's variant that maps it so. Copy, search and every reader's text extraction
// then read the text as printed, on every page, whatever other texts reached the same glyphs.
class PdfPageContent final : public PageSink
{
public:
    PdfPageContent(PdfFontTable &fonts, PdfResourceUse &use, double pageHeightPt, const QPaintDevice *device,
                   int dotsPerInch);

    // Starts a page: the graphics state of a new page, nothing written.
    void start();
    // The page's content stream (uncompressed), valid until the next start().
    const std::string &finish();

    void glyphs(const QRawFont *fonts, QRgb color, QPointF origin, const ShapedGlyph *glyphs, qsizetype count,
                QStringView text) override;
    void wrappedText(const QFont &font, const QRectF &box, int flags, QRgb color, const QString &text) override;
    void line(QPointF from, QPointF to, qreal widthPx, QRgb color) override;
    void rect(const QRectF &box, QRgb color) override;
    void image(const QRectF &box, quint32 index) override;
    void checkBox(const QRectF &square, qreal penWidthPx, bool checked, QRgb color) override;

private:
    struct KnownFont
    {
        QRawFont rawFont;
        int id;
        const PdfFont *font;
    };
    // A glyph as the page shows it: in a font the document embeds, in the variant of the font
    // that reads it as its text, as wide as the glyph it stands in for.
    struct ShownGlyph
    {
        QPointF at; // device pixels
        quint32 glyph;
        const KnownFont *font;
        double sizePt;
        double scalePercent = 100; // horizontal scaling, for a glyph standing in for another
        int variant = 0;
    };

    const KnownFont &fontFor(const QRawFont &rawFont);
    const KnownFont &replacementFor(const QRawFont &rawFont);
    void mapToText(std::vector<ShownGlyph> &shown, QStringView text);
    void showGlyphs(const std::vector<ShownGlyph> &shown);
    void endText();
    void setAlpha(int alpha);
    void startPath(QRgb color, double widthPt, int cap, int join);
    void appendPoint(QPointF px);
    void appendRect(const QRectF &box);

    PdfFontTable &m_fonts;
    std::vector<std::unique_ptr<KnownFont>> m_knownFonts;
    PdfResourceUse &m_use;
    const double m_pageHeightPt;
    const QPaintDevice *m_device;
    const double m_ptPerPx;
    std::vector<ShownGlyph> m_shownGlyphs;
    std::string m_out;
    std::string m_shown;
    bool m_inText = false;
    std::pair<int, int> m_font{-1, 0}; // number and variant
    double m_scalePercent = 100;
    double m_fontSize = 0;
    QRgb m_fill = 0xff000000;
    QRgb m_stroke = 0xff000000;
    double m_lineWidth = 1;
    int m_cap = 0;
    int m_join = 0;
    int m_alpha = 255;
    qint64 m_lineX = 0; // start of the current text line, in 1/1000 pt
    qint64 m_lineY = 0;
};

} // namespace r200::report
