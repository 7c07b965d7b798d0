/*
 * Turns drawing calls (glyphs, wrapped text, lines, rectangles, images, check boxes) into the
 * operators of one PDF page content stream, converting device pixels to points with the y axis
 * flipped to run up from the bottom of the paper. PdfFontTable is shared and locked by a mutex: it
 * gives each distinct font a dense id and records, per glyph, the texts that glyph has read as,
 * each becoming a font variant. PdfResourceUse gathers the glyphs, images and alpha values a page
 * used, and merge() combines several of them. PdfPageContent caches the current graphics state so
 * an operator is written only when its value changes; start() resets that cache before a page, and
 * finish() closes any open text object and returns the stream.
 */
#include "platform/report/pdfcontent.h"

#include "platform/report/pdffont.h"
#include "platform/report/pdfobjects.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace r200::report {

namespace {

// A glyph drawn within this of where the previous one's width puts it needs no move of its own.
constexpr double kGlyphSlackPt = 0.02;

void appendColor(std::string &out, QRgb color, bool stroke)
{
    // Equal channels take the single-number gray operator: 0xff808080 writes "0.502 g", since 128
    // / 255 is 0.50196. Alpha is left to setAlpha().
    if (qRed(color) == qGreen(color) && qGreen(color) == qBlue(color)) {
        appendPdfNumber(out, qRed(color) / 255.0, 3);
        out += stroke ? " G\n" : " g\n";
        return;
    }
    appendPdfNumber(out, qRed(color) / 255.0, 3);
    out += ' ';
    appendPdfNumber(out, qGreen(color) / 255.0, 3);
    out += ' ';
    appendPdfNumber(out, qBlue(color) / 255.0, 3);
    out += stroke ? " RG\n" : " rg\n";
}

} // namespace

struct PdfFontTable::Entry
{
    // Held through a unique_ptr so the PdfFont pointers fontFor() hands out stay valid while
    // m_fonts grows.
    std::unique_ptr<PdfFont> font;
    // The texts a glyph reads as, by variant; a glyph with a nominal text has it as variant 0.
    std::map<quint32, std::vector<QString>> texts;
};

PdfFontTable::PdfFontTable() = default;
PdfFontTable::~PdfFontTable() = default;

std::pair<int, const PdfFont *> PdfFontTable::fontFor(const QRawFont &font)
{
    // Pixel size is not part of the key, so the same face at two sizes shares one id; the size
    // goes into each Tf instead.
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n')
        + QString::number(font.weight()) + QLatin1Char('\n') + QString::number(int(font.style()));
    std::lock_guard lock(m_mutex);
    const auto found = m_ids.constFind(key);
    if (found != m_ids.constEnd())
        return {*found, m_fonts[size_t(*found)]->font.get()};
    auto entry = std::make_unique<Entry>();
    entry->font = std::make_unique<PdfFont>(font);
    m_fonts.push_back(std::move(entry));
    // Ids are indexes into m_fonts, given in order of first use.
    const int id = int(m_fonts.size() - 1);
    m_ids.insert(key, id);
    return {id, m_fonts.back()->font.get()};
}

int PdfFontTable::variantFor(int id, quint32 glyph, const QString &text)
{
    std::lock_guard lock(m_mutex);
    Entry &entry = *m_fonts[size_t(id)];
    // The first time a glyph is seen, its nominal text (when it has one) becomes variant 0, so a
    // glyph that reads as its own character needs no extra variant. For a glyph "f", asking "f"
    // gives 0 and then "fi" gives 1; asking "fi" again gives 1 again.
    auto [at, added] = entry.texts.try_emplace(glyph);
    std::vector<QString> &texts = at->second;
    if (added) {
        const QString nominal = entry.font->nominalText(glyph);
        if (!nominal.isEmpty())
            texts.push_back(nominal);
    }
    const auto found = std::find(texts.begin(), texts.end(), text);
    if (found != texts.end())
        return int(found - texts.begin());
    texts.push_back(text);
    return int(texts.size() - 1);
}

int PdfFontTable::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_fonts.size());
}

const PdfFont &PdfFontTable::font(int id) const
{
    std::lock_guard lock(m_mutex);
    return *m_fonts[size_t(id)]->font;
}

std::vector<std::map<quint32, QString>> PdfFontTable::variants(int id) const
{
    std::lock_guard lock(m_mutex);
    // Starts with one map so variant 0 always exists. Variant v maps each glyph to its v-th text;
    // glyphs with fewer texts are absent from the higher variants, which showGlyphs() names
    // /F<id>-<v>.
    std::vector<std::map<quint32, QString>> variants(1);
    for (const auto &[glyph, texts] : m_fonts[size_t(id)]->texts) {
        if (texts.size() > variants.size())
            variants.resize(texts.size());
        for (size_t v = 0; v < texts.size(); ++v)
            variants[v].emplace(glyph, texts[v]);
    }
    return variants;
}

PdfResourceUse::FontUse &PdfResourceUse::font(int id, int glyphCount)
{
    if (size_t(id) >= fonts.size())
        fonts.resize(size_t(id) + 1);
    FontUse &use = fonts[size_t(id)];
    // seen is sized only on first use for this id, to glyphCount + 1 flags; later calls do not
    // resize it.
    if (use.seen.empty())
        use.seen.resize(size_t(glyphCount) + 1);
    return use;
}

void PdfResourceUse::merge(const PdfResourceUse &other)
{
    if (other.fonts.size() > fonts.size())
        fonts.resize(other.fonts.size());
    for (size_t id = 0; id < other.fonts.size(); ++id) {
        const FontUse &from = other.fonts[id];
        FontUse &to = fonts[id];
        if (to.seen.size() < from.seen.size())
            to.seen.resize(from.seen.size());
        // Glyph flags are ORed, so a glyph seen on any merged page counts as used; images and
        // alphas are inserted from the other use.
        for (size_t g = 0; g < from.seen.size(); ++g)
            to.seen[g] |= from.seen[g];
    }
    images.insert(other.images.begin(), other.images.end());
    alphas.insert(other.alphas.begin(), other.alphas.end());
}

// m_ptPerPx converts device pixels to points: at 300 dpi one pixel is 72 / 300 = 0.24 pt.
PdfPageContent::PdfPageContent(PdfFontTable &fonts, PdfResourceUse &use, double pageHeightPt,
                               const QPaintDevice *device, int dotsPerInch)
    : m_fonts(fonts), m_use(use), m_pageHeightPt(pageHeightPt), m_device(device), m_ptPerPx(72.0 / dotsPerInch)
{
}

void PdfPageContent::start()
{
    // Must run before each page's drawing: the cached values below decide which operators get
    // written. They are the values a PDF page starts with (black, line width 1, butt caps, miter
    // joins, opaque); m_font {-1, 0} matches no font, so the first glyphs always write a Tf.
    m_out.clear();
    m_inText = false;
    m_font = {-1, 0};
    m_fontSize = 0;
    m_scalePercent = 100;
    m_fill = m_stroke = 0xff000000;
    m_lineWidth = 1;
    m_cap = 0;
    m_join = 0;
    m_alpha = 255;
}

const std::string &PdfPageContent::finish()
{
    // Closes an open BT so the stream is balanced; the returned string is cleared by the next
    // start().
    endText();
    return m_out;
}

// The document's font for a font of this thread, asked of the shared table once.
const PdfPageContent::KnownFont &PdfPageContent::fontFor(const QRawFont &rawFont)
{
    // A linear search of this object's own fonts; only on a miss is the shared table and its lock
    // used. Entries are unique_ptrs, so returned references survive later push_backs.
    for (const auto &known : m_knownFonts)
        if (known->rawFont == rawFont)
            return *known;
    const auto [id, font] = m_fonts.fontFor(rawFont);
    m_knownFonts.push_back(std::make_unique<KnownFont>(KnownFont{rawFont, id, font}));
    return *m_knownFonts.back();
}

// The font whose .notdef glyph (a visible box) stands in where a text's font cannot embed.
const PdfPageContent::KnownFont &PdfPageContent::replacementFor(const QRawFont &rawFont)
{
    QFont font(QStringLiteral("Sans Serif"));
    // The replacement has the text font's pixel size, at least 1 px.
    font.setPixelSize(qMax(1, qRound(rawFont.pixelSize())));
    return fontFor(QRawFont::fromFont(font));
}

void PdfPageContent::glyphs(const QRawFont *fonts, QRgb color, QPointF origin, const ShapedGlyph *glyphs,
                            qsizetype count, QStringView text)
{
    // Nothing at all is written for no glyphs or a fully transparent colour.
    if (count == 0 || qAlpha(color) == 0)
        return;
    std::vector<ShownGlyph> &shown = m_shownGlyphs;
    shown.clear();
    // The first of the text's fonts that embeds, found when a glyph needs a stand-in.
    const KnownFont *textFont = nullptr;
    const auto standInFont = [&]() -> const KnownFont * {
        for (qsizetype i = 0; i < count && !textFont; ++i) {
            const KnownFont &known = fontFor(fonts[glyphs[i].font]);
            if (known.font->hasOutlines())
                textFont = &known;
        }
        return textFont;
    };
    quint32 lastFont = quint32(-1);
    const KnownFont *known = nullptr;
    double sizePt = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QRawFont &rawFont = fonts[glyphs[i].font];
        // The font lookup and point size are redone only when the font index changes from the
        // previous glyph; a 50 px font at 300 dpi gives 12 pt.
        if (glyphs[i].font != lastFont) {
            known = &fontFor(rawFont);
            sizePt = rawFont.pixelSize() * m_ptPerPx;
            lastFont = glyphs[i].font;
        }
        if (known->font->hasOutlines()) {
            shown.push_back({origin + glyphs[i].position, glyphs[i].index, known, sizePt});
            continue;
        }
        // .notdef stands in, as wide as the glyph: a reader finds no gap where there is none.
        const KnownFont *standIn = standInFont();
        if (!standIn)
            standIn = &replacementFor(rawFont);
        // When not even the replacement embeds, the glyph is dropped from the page.
        if (!standIn->font->hasOutlines())
            continue;
        const qreal advancePt = rawFont.advancesForGlyphIndexes(QList<quint32>{glyphs[i].index}).value(0).x() * m_ptPerPx;
        // Horizontal scaling makes .notdef span the glyph's advance: a 3 pt advance over a .notdef
        // 500 units wide at 12 pt (6 pt) gives 50%. Either width zero keeps 100%.
        const double widthPt = standIn->font->width(0) * sizePt / 1000;
        shown.push_back({origin + glyphs[i].position, 0, standIn, sizePt,
                         widthPt > 0 && advancePt > 0 ? std::round(advancePt / widthPt * 1000) / 10 : 100});
    }
    if (shown.empty())
        return;
    // Variants are chosen before the glyphs are marked and written, because the variant decides
    // which font resource each glyph goes to.
    mapToText(shown, text);
    const KnownFont *usedFont = nullptr;
    PdfResourceUse::FontUse *use = nullptr;
    for (const ShownGlyph &g : shown) {
        if (g.font != usedFont) {
            usedFont = g.font;
            use = &m_use.font(g.font->id, g.font->font->glyphCount);
        }
        // Each glyph is flagged as used in its font; an index beyond the flags sized for that font
        // is not marked.
        if (g.glyph < use->seen.size())
            use->seen[g.glyph] = 1;
    }

    if (!m_inText) {
        m_out += "BT\n";
        m_inText = true;
        // A new text object starts its line matrix at the origin, so the first Td moves from (0,
        // 0).
        m_lineX = m_lineY = 0;
    }
    setAlpha(qAlpha(color));
    if (color != m_fill) {
        appendColor(m_out, color, false);
        m_fill = color;
    }
    showGlyphs(shown);
}

// Walks the glyphs along the text: a glyph whose character in the font's own map comes next in
// the text stands for it; from one that does not, the text up to where a later glyph's
// character is found is what the glyphs in between stand for, read from the first of them.
// Whatever the glyphs, they read as the whole text.
void PdfPageContent::mapToText(std::vector<ShownGlyph> &shown, QStringView text)
{
    const qsizetype n = qsizetype(shown.size());
    const auto nominal = [&](qsizetype i) -> char32_t {
        const ShownGlyph &g = shown[size_t(i)];
        return g.glyph == 0 ? 0 : g.font->font->nominalCharacter(g.glyph);
    };
    // How many UTF-16 units of the text at `at` are the character c: 0 where it is not there.
    const auto lengthAt = [&](char32_t c, qsizetype at) -> qsizetype {
        if (c == 0 || at >= text.size())
            return 0;
        if (c < 0x10000)
            return text[at].unicode() == c ? 1 : 0;
        return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()
                && QChar::surrogateToUcs4(text[at], text[at + 1]) == c
            ? 2
            : 0;
    };
    const auto find = [&](char32_t c, qsizetype from) -> qsizetype {
        for (qsizetype at = from; at < text.size(); ++at)
            if (lengthAt(c, at))
                return at;
        return -1;
    };
    std::vector<std::pair<qsizetype, qsizetype>> runs; // glyphs [first, last]
    std::vector<std::pair<qsizetype, qsizetype>> texts; // [from, to) of each run's text
    qsizetype pos = 0;
    qsizetype lastStart = 0; // where the last plain glyph's character starts
    for (qsizetype i = 0; i < n;) {
        if (const qsizetype length = lengthAt(nominal(i), pos)) {
            lastStart = pos;
            pos += length;
            ++i;
            continue;
        }
        // Example: "fix" shaped as an "fi" ligature with no nominal character, then "x". Glyph 0
        // does not match at 0; the next glyph's "x" is found at 2, so glyphs [0, 0] get text [0,
        // 2) and "x" then matches at 2.
        qsizetype next = n;
        qsizetype at = text.size();
        for (qsizetype j = i + 1; j < n; ++j) {
            const char32_t following = nominal(j);
            if (following == 0)
                continue;
            // A glyph stands for a character at least, unless nothing else is left for it.
            qsizetype found = pos < text.size() ? find(following, pos + 1) : -1;
            if (found < 0)
                found = find(following, pos);
            if (found >= 0) {
                next = j;
                at = found;
                break;
            }
        }
        runs.emplace_back(i, next - 1);
        texts.emplace_back(pos, at);
        pos = at;
        i = next;
    }
    // What the glyphs left over, but blanks (a wrapped line's last space, its line break), goes
    // with the last glyph.
    if (!text.sliced(pos).trimmed().isEmpty()) {
        if (!runs.empty() && runs.back().second == n - 1) {
            texts.back().second = text.size();
        } else {
            runs.emplace_back(n - 1, n - 1);
            texts.emplace_back(lastStart, text.size());
        }
    }
    // A run's glyphs read as a character each (with the marks that follow it), the last one as
    // the rest; a glyph past the run's characters reads as nothing.
    for (size_t r = 0; r < runs.size(); ++r) {
        qsizetype at = texts[r].first;
        const qsizetype end = texts[r].second;
        // Each glyph but the run's last takes one character, two units for a surrogate pair, plus
        // its non-spacing marks; the last takes the rest. Three glyphs over "ab" read "a", "b" and
        // "".
        for (qsizetype i = runs[r].first; i <= runs[r].second; ++i) {
            qsizetype to = end;
            if (i < runs[r].second && at < end) {
                to = at + (text[at].isHighSurrogate() && at + 1 < end ? 2 : 1);
                while (to < end && QChar::category(text[to].unicode()) == QChar::Mark_NonSpacing)
                    ++to;
            }
            ShownGlyph &g = shown[size_t(i)];
            // qMax keeps the length at 0 for glyphs past the run's text; the table returns the
            // variant, adding it when new.
            g.variant = m_fonts.variantFor(g.font->id, g.glyph, text.sliced(at, qMax<qsizetype>(0, to - at)).toString());
            at = qMin(to, end);
        }
    }
}

// Each baseline of the text is one string shown, moved to from the previous line's start; inside
// it glyphs follow their widths, with a correction where kerning or the layout's rounding put
// them elsewhere. Another font or variant, or another horizontal scaling, starts a new string.
void PdfPageContent::showGlyphs(const std::vector<ShownGlyph> &shown)
{
    bool open = false;
    bool inHex = false;
    bool adjusted = false;
    qint64 baselineY = 0;
    double penX = 0;
    std::string &text = m_shown;
    auto close = [&] {
        if (!open)
            return;
        if (inHex)
            text += '>';
        if (adjusted) {
            m_out += '[';
            m_out += text;
            m_out += "] TJ\n";
        } else {
            m_out += text;
            m_out += " Tj\n";
        }
        text.clear();
        open = inHex = adjusted = false;
    };
    for (const ShownGlyph &g : shown) {
        const PdfFont &font = *g.font->font;
        const std::pair<int, int> resource(g.font->id, g.variant);
        // Tf cannot sit inside a string, so the open string is closed first; a variant writes e.g.
        // "/F3-1 9.6 Tf".
        if (resource != m_font || g.sizePt != m_fontSize) {
            close();
            m_out += "/F";
            appendPdfNumber(m_out, g.font->id, 0);
            if (g.variant) {
                m_out += '-';
                appendPdfNumber(m_out, g.variant, 0);
            }
            m_out += ' ';
            appendPdfNumber(m_out, g.sizePt, 3);
            m_out += " Tf\n";
            m_font = resource;
            m_fontSize = g.sizePt;
        }
        if (g.scalePercent != m_scalePercent) {
            close();
            appendPdfNumber(m_out, g.scalePercent, 1);
            m_out += " Tz\n";
            m_scalePercent = g.scalePercent;
        }
        const double size = g.sizePt;
        // Positions in whole thousandths of a point make baselines compare exactly and keep Td
        // offsets from drifting; y is flipped to run up from the bottom of the page.
        const qint64 x = qRound64(g.at.x() * m_ptPerPx * 1000); // in 1/1000 pt
        const qint64 y = qRound64((m_pageHeightPt - g.at.y() * m_ptPerPx) * 1000);
        if (open && y != baselineY)
            close();
        if (!open) {
            // Td is relative to the previous line's start: a line at y 700 pt followed by one at
            // 688 pt at the same x writes "0 -12 Td".
            appendPdfNumber(m_out, double(x - m_lineX) / 1000, 3);
            m_out += ' ';
            appendPdfNumber(m_out, double(y - m_lineY) / 1000, 3);
            m_out += " Td ";
            m_lineX = x;
            m_lineY = y;
            baselineY = y;
            penX = double(x) / 1000;
            open = true;
        } else {
            const double offset = g.at.x() * m_ptPerPx - penX;
            // A TJ number is in thousandths of text space and a negative one moves right: with
            // size 10, 100% scaling and the glyph 0.5 pt right of the pen, adjustment is -50 and
            // penX gains 0.5. Numbers go between hex strings, so an open one is closed.
            if (std::abs(offset) > kGlyphSlackPt) {
                if (inHex) {
                    text += '>';
                    inHex = false;
                }
                const double scale = m_scalePercent / 100;
                const double adjustment = std::round(-offset * 1000 / size / scale * 10) / 10;
                appendPdfNumber(text, adjustment, 1);
                penX -= adjustment * size / 1000 * scale;
                adjusted = true;
            }
        }
        if (!inHex) {
            text += '<';
            inHex = true;
        }
        appendPdfHex4(text, font.code(g.glyph));
        // The pen moves by the glyph's width, in thousandths of the size, times the scaling, as a
        // PDF reader advances it.
        penX += font.width(g.glyph) * size / 1000 * m_scalePercent / 100;
    }
    close();
}

void PdfPageContent::wrappedText(const QFont &font, const QRectF &box, int flags, QRgb color, const QString &text)
{
    // As QPainter::drawText(box, flags, text) lays it out: lines on whole pixels, a leading
    // between them, the block aligned in the box and each line in the block.
    QString laidOut = text;
    // Line separators break lines inside one paragraph, as QPainter treats newlines.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font, m_device);
    QTextOption option;
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    if (flags & Qt::AlignJustify)
        option.setAlignment(Qt::AlignJustify);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font, m_device).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    qreal yOffset = 0;
    // When the text is taller than the box the offset is negative and the block starts above the
    // box.
    if (flags & Qt::AlignBottom)
        yOffset = box.height() - height;
    else if (flags & Qt::AlignVCenter)
        yOffset = (box.height() - height) / 2;
    // Each line's glyphs, in every font it took, read as the line's characters.
    std::vector<ShapedGlyph> placed;
    std::vector<QRawFont> lineFonts;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal xOffset = 0;
        if (flags & Qt::AlignRight)
            xOffset = box.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            xOffset = (box.width() - line.horizontalAdvance()) / 2;
        placed.clear();
        lineFonts.clear();
        // The line's glyphs come in text order, each font replaced by its index in lineFonts so
        // glyphs() can address them.
        appendGlyphsInTextOrder([&](int from, int length) { return line.glyphRuns(from, length); }, laidOut,
                                line.textStart(), line.textLength(),
                                [&](const QRawFont &font) {
                                    const auto found = std::find(lineFonts.begin(), lineFonts.end(), font);
                                    if (found != lineFonts.end())
                                        return quint32(found - lineFonts.begin());
                                    lineFonts.push_back(font);
                                    return quint32(lineFonts.size() - 1);
                                },
                                QPointF(), placed);
        // The line's own slice of the laid-out text is what its glyphs must read as.
        glyphs(lineFonts.data(), color, box.topLeft() + QPointF(xOffset, yOffset), placed.data(),
               qsizetype(placed.size()), QStringView(laidOut).sliced(line.textStart(), line.textLength()));
    }
}

void PdfPageContent::line(QPointF from, QPointF to, qreal widthPx, QRgb color)
{
    if (qAlpha(color) == 0)
        return;
    // Cap 0 is the butt cap; the current join is kept.
    startPath(color, widthPx * m_ptPerPx, 0, m_join);
    appendPoint(from);
    m_out += "m ";
    appendPoint(to);
    m_out += "l S\n";
}

void PdfPageContent::rect(const QRectF &box, QRgb color)
{
    if (qAlpha(color) == 0)
        return;
    // Fill only, no outline; rectangles are painted outside any text object.
    endText();
    setAlpha(qAlpha(color));
    if (color != m_fill) {
        appendColor(m_out, color, false);
        m_fill = color;
    }
    appendRect(box);
    m_out += "re f\n";
}

void PdfPageContent::image(const QRectF &box, quint32 index)
{
    endText();
    setAlpha(255);
    // Recorded so the page's resources name /Im<index>.
    m_use.images.insert(index);
    // An image fills the unit square, so cm scales it to the box size and moves it to the box's
    // bottom-left corner; q and Q keep that matrix from reaching later drawing.
    m_out += "q ";
    appendPdfNumber(m_out, box.width() * m_ptPerPx, 2);
    m_out += " 0 0 ";
    appendPdfNumber(m_out, box.height() * m_ptPerPx, 2);
    m_out += ' ';
    appendPoint(box.bottomLeft());
    m_out += "cm /Im";
    appendPdfNumber(m_out, index, 0);
    m_out += " Do Q\n";
}

void PdfPageContent::checkBox(const QRectF &square, qreal penWidthPx, bool checked, QRgb color)
{
    if (qAlpha(color) == 0)
        return;
    // QPen's square caps and bevelled joins.
    startPath(color, penWidthPx * m_ptPerPx, 2, 2);
    appendRect(square);
    m_out += "re S\n";
    if (checked) {
        // The tick is two strokes: points 0 to 1 and 1 to 2.
        const std::array<QPointF, 3> tick = checkMark(square);
        for (int i = 0; i < 2; ++i) {
            appendPoint(tick[size_t(i)]);
            m_out += "m ";
            appendPoint(tick[size_t(i) + 1]);
            m_out += "l S\n";
        }
    }
}

void PdfPageContent::endText()
{
    if (m_inText) {
        m_out += "ET\n";
        m_inText = false;
        m_font = {-1, 0}; // a new text object starts without a font
    }
}

void PdfPageContent::setAlpha(int alpha)
{
    if (alpha == m_alpha)
        return;
    // Each alpha used is recorded so the page can define the /A<alpha> graphics state, e.g. "/A128
    // gs" for half opacity.
    m_use.alphas.insert(alpha);
    m_out += "/A";
    appendPdfNumber(m_out, alpha, 0);
    m_out += " gs\n";
    m_alpha = alpha;
}

void PdfPageContent::startPath(QRgb color, double widthPt, int cap, int join)
{
    endText();
    setAlpha(qAlpha(color));
    if (color != m_stroke) {
        appendColor(m_out, color, true);
        m_stroke = color;
    }
    // Only the properties that differ from the cached state are written.
    if (widthPt != m_lineWidth) {
        appendPdfNumber(m_out, widthPt, 3);
        m_out += " w\n";
        m_lineWidth = widthPt;
    }
    if (cap != m_cap) {
        appendPdfNumber(m_out, cap, 0);
        m_out += " J\n";
        m_cap = cap;
    }
    if (join != m_join) {
        appendPdfNumber(m_out, join, 0);
        m_out += " j\n";
        m_join = join;
    }
}

void PdfPageContent::appendPoint(QPointF px)
{
    appendPdfNumber(m_out, px.x() * m_ptPerPx, 2);
    m_out += ' ';
    // y is flipped: on A4 (841.89 pt high) at 300 dpi, pixel (300, 300) becomes (72, 769.89).
    appendPdfNumber(m_out, m_pageHeightPt - px.y() * m_ptPerPx, 2);
    m_out += ' ';
}

void PdfPageContent::appendRect(const QRectF &box)
{
    // PDF's re takes the lower-left corner and a height going up, which covers the same box as
    // Qt's top-left rectangle.
    appendPoint(box.bottomLeft());
    appendPdfNumber(m_out, box.width() * m_ptPerPx, 2);
    m_out += ' ';
    appendPdfNumber(m_out, box.height() * m_ptPerPx, 2);
    m_out += ' ';
}

} // namespace r200::report
