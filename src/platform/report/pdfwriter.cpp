#include "platform/report/pdfwriter.h"

#include "platform/core/errors.h"
#include "platform/core/fileerror.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfexport.h"
#include "platform/report/pdffont.h"
#include "platform/report/pdfoutline.h"
#include "platform/report/renderer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QRawFont>
#include <QTextLayout>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace r200::report {

namespace {

// Pages are laid out at the resolution QPdfWriter used, so that fonts get the same pixel sizes
// and glyphs the same positions as in the files written before.
constexpr int kDotsPerInch = 1200;
constexpr double kPtPerPx = 72.0 / kDotsPerInch;
// A glyph drawn within this of where the previous one's width puts it needs no move of its own.
constexpr double kGlyphSlackPt = 0.02;
// libdeflate's fastest level: the report's compact pages compress to 2.6 KB instead of 2.3 KB
// at level 6 (the file 15 % larger, still a third smaller than Qt's at level 6), for 70 % of the
// CPU a page takes (bench/engine.sh).
constexpr int kCompressionLevel = 1;

// Fixed-point figures without trailing zeros ("12.5", "-3", "0.06"), fast: a page holds
// thousands of them.
template<class Bytes>
void appendNumber(Bytes &out, double value, int decimals)
{
    static constexpr qint64 kScale[] = {1, 10, 100, 1000, 10000};
    qint64 scaled = qRound64(value * double(kScale[decimals]));
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char digits[24];
    int n = 0;
    qint64 whole = scaled / kScale[decimals];
    qint64 fraction = scaled % kScale[decimals];
    int fractionDigits = decimals;
    while (fractionDigits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --fractionDigits;
    }
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        out += digits[--n];
    if (fractionDigits > 0) {
        out += '.';
        char decimalsText[8];
        for (int i = fractionDigits - 1; i >= 0; --i) {
            decimalsText[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        out.append(decimalsText, fractionDigits);
    }
}

template<class Bytes>
void appendHex4(Bytes &out, quint32 value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char text[4] = {kHex[(value >> 12) & 15], kHex[(value >> 8) & 15], kHex[(value >> 4) & 15], kHex[value & 15]};
    out.append(text, 4);
}

void appendColor(std::string &out, QRgb color, bool stroke)
{
    if (qRed(color) == qGreen(color) && qGreen(color) == qBlue(color)) {
        appendNumber(out, qRed(color) / 255.0, 3);
        out += stroke ? " G\n" : " g\n";
        return;
    }
    appendNumber(out, qRed(color) / 255.0, 3);
    out += ' ';
    appendNumber(out, qGreen(color) / 255.0, 3);
    out += ' ';
    appendNumber(out, qBlue(color) / 255.0, 3);
    out += stroke ? " RG\n" : " rg\n";
}

struct Compressor
{
    Compressor() : handle(libdeflate_alloc_compressor(kCompressionLevel))
    {
        if (!handle)
            throw Error(QStringLiteral("sem memória para comprimir o PDF"));
    }
    ~Compressor() { libdeflate_free_compressor(handle); }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    QByteArray compress(const QByteArray &data) { return compress(data.constData(), size_t(data.size())); }
    QByteArray compress(const char *data, size_t length)
    {
        QByteArray out(qsizetype(libdeflate_zlib_compress_bound(handle, length)), Qt::Uninitialized);
        const size_t size = libdeflate_zlib_compress(handle, data, length, out.data(), size_t(out.size()));
        if (size == 0)
            throw Error(QStringLiteral("falha ao comprimir o PDF"));
        out.truncate(qsizetype(size));
        return out;
    }

    libdeflate_compressor *handle;
};

// The fonts of the document, shared by the threads that lay pages out: a font is known by its
// face (a QRawFont belongs to the thread that made it), whatever its size.
class FontTable
{
public:
    // The font's number in the document (its resource name is /F<number>) and its metrics.
    std::pair<int, const PdfFont *> fontFor(const QRawFont &font)
    {
        const QString key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n')
            + QString::number(font.weight()) + QLatin1Char('\n') + QString::number(int(font.style()));
        std::lock_guard lock(m_mutex);
        const auto found = m_ids.constFind(key);
        if (found != m_ids.constEnd())
            return {*found, m_fonts[size_t(*found)].get()};
        m_fonts.push_back(std::make_unique<PdfFont>(font));
        const int id = int(m_fonts.size() - 1);
        m_ids.insert(key, id);
        return {id, m_fonts.back().get()};
    }

    int count() const { return int(m_fonts.size()); }
    const PdfFont &font(int id) const { return *m_fonts[size_t(id)]; }

private:
    std::mutex m_mutex;
    QHash<QString, int> m_ids;
    std::vector<std::unique_ptr<PdfFont>> m_fonts;
};

// What the pages of one thread used: glyphs of each font with the text each stands for,
// images, transparencies. Merged at the end into the document's resources.
struct ResourceUse
{
    struct FontUse
    {
        std::vector<quint8> seen; // by glyph index
        std::map<quint32, QString> text;
    };
    std::vector<FontUse> fonts; // by font number
    std::set<quint32> images;
    std::set<int> alphas;

    FontUse &font(int id, int glyphCount)
    {
        if (size_t(id) >= fonts.size())
            fonts.resize(size_t(id) + 1);
        FontUse &use = fonts[size_t(id)];
        if (use.seen.empty())
            use.seen.resize(size_t(glyphCount) + 1);
        return use;
    }
};

// One page's content stream, written as the renderer lays the page out.
class PageContent final : public PageSink
{
public:
    PageContent(FontTable &fonts, ResourceUse &use, double pageHeightPt, const QPaintDevice *device)
        : m_fonts(fonts), m_use(use), m_pageHeightPt(pageHeightPt), m_device(device)
    {
    }

    void start()
    {
        m_out.clear();
        m_inText = false;
        m_font = -1;
        m_fontSize = 0;
        m_fill = m_stroke = 0xff000000;
        m_lineWidth = 1;
        m_cap = 0;
        m_join = 0;
        m_alpha = 255;
    }
    const std::string &finish()
    {
        endText();
        return m_out;
    }

    void glyphs(const QRawFont &rawFont, QRgb color, QPointF origin, const ShapedGlyph *glyphs, qsizetype count,
                QStringView text) override
    {
        if (count == 0 || qAlpha(color) == 0)
            return;
        const auto [fontId, font] = fontFor(rawFont);
        noteText(rawFont, fontId, *font, glyphs, count, text);
        if (!m_inText) {
            m_out += "BT\n";
            m_inText = true;
            m_lineX = m_lineY = 0;
        }
        const double size = rawFont.pixelSize() * kPtPerPx;
        if (fontId != m_font || size != m_fontSize) {
            m_out += "/F";
            appendNumber(m_out, fontId, 0);
            m_out += ' ';
            appendNumber(m_out, size, 3);
            m_out += " Tf\n";
            m_font = fontId;
            m_fontSize = size;
        }
        setAlpha(qAlpha(color));
        if (color != m_fill) {
            appendColor(m_out, color, false);
            m_fill = color;
        }

        // Each baseline of the text is one string shown, moved to from the previous line's
        // start; inside it glyphs follow their widths, with a correction where kerning or the
        // layout's rounding put them elsewhere.
        bool open = false;
        bool inHex = false;
        bool adjusted = false;
        qint64 baselineY = 0;
        double penX = 0;
        std::string &shown = m_shown;
        auto close = [&] {
            if (inHex)
                shown += '>';
            if (adjusted) {
                m_out += '[';
                m_out += shown;
                m_out += "] TJ\n";
            } else {
                m_out += shown;
                m_out += " Tj\n";
            }
            shown.clear();
            open = inHex = adjusted = false;
        };
        for (qsizetype i = 0; i < count; ++i) {
            const QPointF at = origin + glyphs[i].position;
            const qint64 x = qRound64(at.x() * kPtPerPx * 1000); // in 1/1000 pt
            const qint64 y = qRound64((m_pageHeightPt - at.y() * kPtPerPx) * 1000);
            if (open && y != baselineY)
                close();
            if (!open) {
                appendNumber(m_out, double(x - m_lineX) / 1000, 3);
                m_out += ' ';
                appendNumber(m_out, double(y - m_lineY) / 1000, 3);
                m_out += " Td ";
                m_lineX = x;
                m_lineY = y;
                baselineY = y;
                penX = double(x) / 1000;
                open = true;
            } else {
                const double offset = at.x() * kPtPerPx - penX;
                if (std::abs(offset) > kGlyphSlackPt) {
                    if (inHex) {
                        shown += '>';
                        inHex = false;
                    }
                    const double adjustment = std::round(-offset * 1000 / size * 10) / 10;
                    appendNumber(shown, adjustment, 1);
                    penX -= adjustment * size / 1000;
                    adjusted = true;
                }
            }
            if (!inHex) {
                shown += '<';
                inHex = true;
            }
            const quint32 glyph = glyphs[i].index;
            appendHex4(shown, glyph);
            if (glyph < font->widths.size())
                penX += font->widths[glyph] * size / 1000;
        }
        close();
    }

    void wrappedText(const QFont &font, const QRectF &box, int flags, QRgb color, const QString &text) override
    {
        // As QPainter::drawText(box, flags, text) lays it out: lines on whole pixels, a leading
        // between them, the block aligned in the box and each line in the block.
        QString laidOut = text;
        laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(laidOut, font, m_device);
        QTextOption option;
        option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
        if (flags & Qt::AlignJustify)
            option.setAlignment(Qt::AlignJustify);
        layout.setTextOption(option);
        const qreal leading = QFontMetricsF(font, m_device).leading();
        qreal height = 0;
        qreal width = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            height += leading;
            height = std::ceil(height);
            line.setPosition(QPointF(0, height));
            height += line.height();
            width = qMax(width, line.naturalTextWidth());
        }
        layout.endLayout();
        qreal yOffset = 0;
        if (flags & Qt::AlignBottom)
            yOffset = box.height() - height;
        else if (flags & Qt::AlignVCenter)
            yOffset = (box.height() - height) / 2;
        std::vector<ShapedGlyph> placed;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            qreal xOffset = 0;
            if (flags & Qt::AlignRight)
                xOffset = box.width() - line.horizontalAdvance();
            else if (flags & Qt::AlignHCenter)
                xOffset = (box.width() - line.horizontalAdvance()) / 2;
            for (const QGlyphRun &run : line.glyphRuns()) {
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                placed.clear();
                for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g)
                    placed.push_back({positions[g], indexes[g], 0});
                glyphs(run.rawFont(), color, box.topLeft() + QPointF(xOffset, yOffset), placed.data(),
                       qsizetype(placed.size()), laidOut);
            }
        }
    }

    void line(QPointF from, QPointF to, qreal widthPx, QRgb color) override
    {
        if (qAlpha(color) == 0)
            return;
        startPath(color, widthPx * kPtPerPx, 0, m_join);
        appendPoint(from);
        m_out += "m ";
        appendPoint(to);
        m_out += "l S\n";
    }

    void rect(const QRectF &box, QRgb color) override
    {
        if (qAlpha(color) == 0)
            return;
        endText();
        setAlpha(qAlpha(color));
        if (color != m_fill) {
            appendColor(m_out, color, false);
            m_fill = color;
        }
        appendRect(box);
        m_out += "re f\n";
    }

    void image(const QRectF &box, quint32 index) override
    {
        endText();
        setAlpha(255);
        m_use.images.insert(index);
        m_out += "q ";
        appendNumber(m_out, box.width() * kPtPerPx, 2);
        m_out += " 0 0 ";
        appendNumber(m_out, box.height() * kPtPerPx, 2);
        m_out += ' ';
        appendPoint(box.bottomLeft());
        m_out += "cm /Im";
        appendNumber(m_out, index, 0);
        m_out += " Do Q\n";
    }

    void checkBox(const QRectF &square, qreal penWidthPx, bool checked, QRgb color) override
    {
        if (qAlpha(color) == 0)
            return;
        // QPen's square caps and bevelled joins.
        startPath(color, penWidthPx * kPtPerPx, 2, 2);
        appendRect(square);
        m_out += "re S\n";
        if (checked) {
            const std::array<QPointF, 3> tick = checkMark(square);
            for (int i = 0; i < 2; ++i) {
                appendPoint(tick[size_t(i)]);
                m_out += "m ";
                appendPoint(tick[size_t(i) + 1]);
                m_out += "l S\n";
            }
        }
    }

private:
    // The document's font for a font of this thread, asked of the shared table once.
    std::pair<int, const PdfFont *> fontFor(const QRawFont &rawFont)
    {
        for (const KnownFont &known : m_knownFonts)
            if (known.rawFont == rawFont)
                return {known.id, known.font};
        const auto [id, font] = m_fonts.fontFor(rawFont);
        m_knownFonts.push_back({rawFont, id, font});
        return {id, font};
    }

    void endText()
    {
        if (m_inText) {
            m_out += "ET\n";
            m_inText = false;
            m_font = -1; // a new text object starts without a font
        }
    }

    void setAlpha(int alpha)
    {
        if (alpha == m_alpha)
            return;
        m_use.alphas.insert(alpha);
        m_out += "/A";
        appendNumber(m_out, alpha, 0);
        m_out += " gs\n";
        m_alpha = alpha;
    }

    void startPath(QRgb color, double widthPt, int cap, int join)
    {
        endText();
        setAlpha(qAlpha(color));
        if (color != m_stroke) {
            appendColor(m_out, color, true);
            m_stroke = color;
        }
        if (widthPt != m_lineWidth) {
            appendNumber(m_out, widthPt, 3);
            m_out += " w\n";
            m_lineWidth = widthPt;
        }
        if (cap != m_cap) {
            appendNumber(m_out, cap, 0);
            m_out += " J\n";
            m_cap = cap;
        }
        if (join != m_join) {
            appendNumber(m_out, join, 0);
            m_out += " j\n";
            m_join = join;
        }
    }

    void appendPoint(QPointF px)
    {
        appendNumber(m_out, px.x() * kPtPerPx, 2);
        m_out += ' ';
        appendNumber(m_out, m_pageHeightPt - px.y() * kPtPerPx, 2);
        m_out += ' ';
    }

    void appendRect(const QRectF &box)
    {
        appendPoint(box.bottomLeft());
        appendNumber(m_out, box.width() * kPtPerPx, 2);
        m_out += ' ';
        appendNumber(m_out, box.height() * kPtPerPx, 2);
        m_out += ' ';
    }

    // Records what each glyph not seen before stands for, for the font's map back to text.
    void noteText(const QRawFont &rawFont, int fontId, const PdfFont &font, const ShapedGlyph *glyphs,
                  qsizetype count, QStringView text)
    {
        ResourceUse::FontUse &use = m_use.font(fontId, font.glyphCount);
        bool allSeen = true;
        for (qsizetype i = 0; i < count && allSeen; ++i)
            allSeen = glyphs[i].index < use.seen.size() && use.seen[glyphs[i].index];
        if (allSeen)
            return;
        // The glyph each character has on its own; a glyph without a character of its own
        // (a ligature) stands for the characters up to the next glyph that has one.
        const QString string = text.toString();
        const QList<quint32> nominal = rawFont.glyphIndexesForString(string);
        qsizetype next = 0; // character where the glyph being read starts
        for (qsizetype i = 0; i < count; ++i) {
            const quint32 glyph = glyphs[i].index;
            qsizetype at = nominal.indexOf(glyph, next);
            if (at < 0)
                at = nominal.indexOf(glyph);
            QString meaning;
            if (at >= 0) {
                qsizetype length = (string.at(at).isHighSurrogate() && at + 1 < string.size()) ? 2 : 1;
                // A blank reads as a space, whichever blank character (a no-break space, a
                // tab) first brought its glyph.
                meaning = string.at(at).isSpace() ? QStringLiteral(" ") : string.mid(at, length);
                next = at + length;
            } else if (next < string.size()) {
                qsizetype end = next + 1;
                const quint32 following = i + 1 < count ? glyphs[i + 1].index : quint32(-1);
                while (end < string.size() && nominal.value(end) != following)
                    ++end;
                meaning = string.mid(next, end - next);
                next = end;
            }
            if (glyph >= use.seen.size())
                continue;
            if (!use.seen[glyph] && !meaning.isEmpty()) {
                use.seen[glyph] = 1;
                use.text.emplace(glyph, meaning);
            } else if (!use.seen[glyph]) {
                use.seen[glyph] = 1;
            }
        }
    }

    struct KnownFont
    {
        QRawFont rawFont;
        int id;
        const PdfFont *font;
    };

    FontTable &m_fonts;
    std::vector<KnownFont> m_knownFonts;
    ResourceUse &m_use;
    const double m_pageHeightPt;
    const QPaintDevice *m_device;
    std::string m_out;
    std::string m_shown;
    bool m_inText = false;
    int m_font = -1;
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

// The file as it is written: objects appended, each one's offset kept for the cross-reference
// table.
class PdfOutput
{
public:
    explicit PdfOutput(QFile &file) : m_file(file) {}

    void write(const QByteArray &bytes)
    {
        if (m_file.write(bytes) != bytes.size())
            throw Error(fileErrorText(m_file));
        m_offset += bytes.size();
    }

    void beginObject(qint64 number)
    {
        if (size_t(number) >= m_offsets.size())
            m_offsets.resize(size_t(number) + 1, -1);
        m_offsets[size_t(number)] = m_offset;
        write(QByteArray::number(number) + " 0 obj\n");
    }

    void object(qint64 number, const QByteArray &body)
    {
        beginObject(number);
        write(body + "\nendobj\n");
    }

    void stream(qint64 number, const QByteArray &dictionaryEntries, const QByteArray &compressed)
    {
        beginObject(number);
        write("<< /Length " + QByteArray::number(compressed.size()) + " /Filter /FlateDecode" + dictionaryEntries
              + " >>\nstream\n");
        write(compressed);
        write("\nendstream\nendobj\n");
    }

    void finish(qint64 root, qint64 info, const QByteArray &id)
    {
        const qint64 xrefAt = m_offset;
        QByteArray table = "xref\n0 " + QByteArray::number(qint64(m_offsets.size())) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < m_offsets.size(); ++i) {
            if (m_offsets[i] < 0)
                throw Error(QStringLiteral("objeto %1 do PDF não foi escrito").arg(i));
            table += QByteArray::number(m_offsets[i]).rightJustified(10, '0') + " 00000 n \n";
            if (table.size() > (1 << 20)) {
                write(table);
                table.clear();
            }
        }
        table += "trailer\n<< /Size " + QByteArray::number(qint64(m_offsets.size())) + " /Root "
            + QByteArray::number(root) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id
            + ">] >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
        write(table);
        if (!m_file.flush())
            throw Error(fileErrorText(m_file));
    }

private:
    QFile &m_file;
    qint64 m_offset = 0;
    std::vector<qint64> m_offsets;
};

QByteArray toUnicodeCMap(const std::map<quint32, QString> &texts)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = texts.begin();
    while (it != texts.end()) {
        QByteArray chunk;
        int n = 0;
        for (; it != texts.end() && n < 100; ++it, ++n) {
            chunk += '<';
            appendHex4(chunk, it->first);
            chunk += "> <";
            for (QChar c : it->second)
                appendHex4(chunk, c.unicode());
            chunk += ">\n";
        }
        cmap += QByteArray::number(n) + " beginbfchar\n" + chunk + "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Six capital letters that name the subset, as PDF readers expect before a subset font's name.
QByteArray subsetTag(const std::vector<quint32> &glyphs, int fontId)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(glyphs.data()), qsizetype(glyphs.size() * 4)));
    hash.addData(QByteArray::number(fontId));
    const QByteArray digest = hash.result();
    QByteArray tag;
    for (int i = 0; i < 6; ++i)
        tag += char('A' + quint8(digest[i]) % 26);
    return tag;
}

QByteArray pdfDate(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    QByteArray date = "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0)
        return date + 'Z';
    date += offset > 0 ? '+' : '-';
    return date + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') + '\''
        + QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0') + '\'';
}

// Writes the fonts, images and transparencies the pages used, and the dictionary of resources
// every page shares.
void writeResources(PdfOutput &out, qint64 &nextObject, qint64 resourcesObject, const FontTable &fonts,
                    const std::vector<std::unique_ptr<ResourceUse>> &uses, const FinishedReport &report,
                    Compressor &compressor)
{
    QByteArray fontEntries;
    for (int id = 0; id < fonts.count(); ++id) {
        const PdfFont &font = fonts.font(id);
        std::map<quint32, QString> texts;
        std::vector<quint32> glyphs;
        for (const auto &use : uses) {
            if (size_t(id) >= use->fonts.size())
                continue;
            const ResourceUse::FontUse &fontUse = use->fonts[size_t(id)];
            for (size_t g = 0; g < fontUse.seen.size(); ++g)
                if (fontUse.seen[g])
                    glyphs.push_back(quint32(g));
            for (const auto &[glyph, text] : fontUse.text)
                texts.emplace(glyph, text);
        }
        std::sort(glyphs.begin(), glyphs.end());
        glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
        if (glyphs.empty())
            continue;
        const QByteArray name = subsetTag(glyphs, id) + '+' + font.postScriptName.toLatin1();
        const qint64 type0 = nextObject++;
        const qint64 cidFont = nextObject++;
        const qint64 descriptor = nextObject++;
        const qint64 toUnicode = nextObject++;
        const qint64 file = nextObject++;
        QByteArray widths = "[";
        for (size_t i = 0; i < glyphs.size();) {
            size_t j = i;
            widths += QByteArray::number(glyphs[i]) + " [";
            for (; j < glyphs.size() && glyphs[j] == glyphs[i] + (j - i); ++j) {
                appendNumber(widths, glyphs[j] < font.widths.size() ? font.widths[glyphs[j]] : 0, 2);
                widths += ' ';
            }
            widths += "] ";
            i = j;
        }
        widths += ']';
        out.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name
                              + " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont)
                              + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
        out.object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name
                                + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                  " /FontDescriptor "
                                + QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 0 /W " + widths
                                + " >>");
        QByteArray bbox;
        for (float v : font.bbox) {
            appendNumber(bbox, v, 2);
            bbox += ' ';
        }
        QByteArray metrics;
        metrics += " /ItalicAngle ";
        appendNumber(metrics, font.italicAngle, 2);
        metrics += " /Ascent ";
        appendNumber(metrics, font.ascent, 2);
        metrics += " /Descent ";
        appendNumber(metrics, font.descent, 2);
        metrics += " /CapHeight ";
        appendNumber(metrics, font.capHeight, 2);
        out.object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + bbox.trimmed()
                                   + "]" + metrics + " /StemV 80 /FontFile2 " + QByteArray::number(file)
                                   + " 0 R >>");
        out.stream(toUnicode, QByteArray(), compressor.compress(toUnicodeCMap(texts)));
        const QByteArray subset = font.subset(glyphs);
        out.stream(file, " /Length1 " + QByteArray::number(subset.size()), compressor.compress(subset));
        fontEntries += "/F" + QByteArray::number(id) + ' ' + QByteArray::number(type0) + " 0 R ";
    }

    std::set<quint32> images;
    std::set<int> alphas;
    for (const auto &use : uses) {
        images.insert(use->images.begin(), use->images.end());
        alphas.insert(use->alphas.begin(), use->alphas.end());
    }
    QByteArray imageEntries;
    for (quint32 index : images) {
        const QImage &source = report.images[index];
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        QByteArray pixels;
        pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
        for (int y = 0; y < rgb.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
        QByteArray mask;
        if (source.hasAlphaChannel()) {
            const QImage alpha = source.convertToFormat(QImage::Format_Alpha8);
            bool opaque = true;
            for (int y = 0; y < alpha.height(); ++y) {
                const char *line = reinterpret_cast<const char *>(alpha.constScanLine(y));
                mask.append(line, alpha.width());
                opaque = opaque && std::all_of(line, line + alpha.width(), [](char a) { return quint8(a) == 255; });
            }
            if (opaque)
                mask.clear();
        }
        const QByteArray size = " /Width " + QByteArray::number(source.width()) + " /Height "
            + QByteArray::number(source.height()) + " /BitsPerComponent 8";
        const qint64 image = nextObject++;
        QByteArray entries = " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB";
        if (!mask.isEmpty()) {
            const qint64 softMask = nextObject++;
            out.stream(softMask, " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray",
                       compressor.compress(mask));
            entries += " /SMask " + QByteArray::number(softMask) + " 0 R";
        }
        out.stream(image, entries, compressor.compress(pixels));
        imageEntries += "/Im" + QByteArray::number(index) + ' ' + QByteArray::number(image) + " 0 R ";
    }
    QByteArray alphaEntries;
    for (int alpha : alphas) {
        QByteArray value;
        appendNumber(value, alpha / 255.0, 3);
        alphaEntries += "/A" + QByteArray::number(alpha) + " << /ca " + value + " /CA " + value + " >> ";
    }

    QByteArray resources = "<< /ProcSet [/PDF /Text /ImageB /ImageC]";
    if (!fontEntries.isEmpty())
        resources += " /Font << " + fontEntries + ">>";
    if (!imageEntries.isEmpty())
        resources += " /XObject << " + imageEntries + ">>";
    if (!alphaEntries.isEmpty())
        resources += " /ExtGState << " + alphaEntries + ">>";
    out.object(resourcesObject, resources + " >>");
}

} // namespace

void writePdfPages(const FinishedReport &report, QFile &file, int first, int last)
{
    const int pageCount = qMax(0, last - first + 1);
    const QRect paperPt = pageLayoutFor(report).fullRectPoints();
    const double pageHeightPt = paperPt.height();
    const qreal pxPerMm = kDotsPerInch / 25.4;

    // Fixed objects; page p (from 0) is object 6 + 2p, its content 5 + 2p.
    constexpr qint64 catalogObject = 1;
    constexpr qint64 pagesObject = 2;
    constexpr qint64 resourcesObject = 3;
    constexpr qint64 infoObject = 4;
    const auto pageObject = [](int p) { return qint64(6) + 2 * qint64(p); };

    PdfOutput out(file);
    out.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");

    FontTable fonts;
    const int threads = int(qBound(1u, std::thread::hardware_concurrency(), 16u));
    std::vector<std::unique_ptr<ResourceUse>> uses;
    for (int t = 0; t < threads; ++t)
        uses.push_back(std::make_unique<ResourceUse>());

    // Pages are handed out in order; a thread waits while the page it would take is too far
    // ahead of the one being written, so only `window` compressed pages (a few KB each) are
    // held at any time. The window is wide enough that a writing thread the scheduler lets
    // wait does not stop the others.
    const int window = 64 * threads;
    std::vector<QByteArray> ready(static_cast<size_t>(window));
    std::vector<bool> isReady(size_t(window), false);
    std::mutex mutex;
    std::condition_variable changed;
    int nextPage = 0;
    int written = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&](ResourceUse &use) {
        try {
            // The threads share one renderer's memory for shaped texts.
            PageRenderer renderer(report, PageRenderer::DefaultShapedTextsPerTurn / threads);
            QImage device(1, 1, QImage::Format_Mono);
            device.setDotsPerMeterX(qRound(kDotsPerInch / 0.0254));
            device.setDotsPerMeterY(qRound(kDotsPerInch / 0.0254));
            PageContent content(fonts, use, pageHeightPt, &device);
            Compressor compressor;
            for (;;) {
                int page;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || nextPage >= pageCount || nextPage < written + window; });
                    if (stop || nextPage >= pageCount)
                        return;
                    page = nextPage++;
                }
                content.start();
                renderer.layOut(first - 1 + page, &device, pxPerMm, content);
                const std::string &raw = content.finish();
                QByteArray compressed = compressor.compress(raw.data(), raw.size());
                std::lock_guard lock(mutex);
                ready[size_t(page % window)] = std::move(compressed);
                isReady[size_t(page % window)] = true;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread &worker : workers)
            worker.join();
        workers.clear();
    };
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work, std::ref(*uses[size_t(t)]));

    try {
        const QByteArray pageEntries = " /Type /Page /Parent " + QByteArray::number(pagesObject) + " 0 R /Resources "
            + QByteArray::number(resourcesObject) + " 0 R /Contents ";
        for (int page = 0; page < pageCount; ++page) {
            QByteArray compressed;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return failure || isReady[size_t(page % window)]; });
                if (failure)
                    break;
                compressed = std::move(ready[size_t(page % window)]);
                ready[size_t(page % window)] = QByteArray();
                isReady[size_t(page % window)] = false;
                written = page + 1;
                changed.notify_all();
            }
            out.stream(pageObject(page) - 1, QByteArray(), compressed);
            out.object(pageObject(page),
                       "<<" + pageEntries + QByteArray::number(pageObject(page) - 1) + " 0 R >>");
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
    if (failure)
        std::rethrow_exception(failure);

    qint64 nextObject = pageObject(pageCount - 1) + 1;
    if (pageCount == 0)
        nextObject = 5;
    Compressor compressor;
    writeResources(out, nextObject, resourcesObject, fonts, uses, report, compressor);

    const qint64 outlineObject = writePdfOutline(
        report, first, last, nextObject, [&](int pageIndex) { return pageObject(pageIndex - (first - 1)); },
        [&](qint64 number, const QByteArray &body) { out.object(number, body); });

    QByteArray kids;
    kids.reserve(qsizetype(pageCount) * 10);
    for (int page = 0; page < pageCount; ++page)
        kids += QByteArray::number(pageObject(page)) + " 0 R ";
    out.object(pagesObject, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount)
                                + " /MediaBox [0 0 " + QByteArray::number(paperPt.width()) + ' '
                                + QByteArray::number(paperPt.height()) + "] >>");
    QByteArray catalog = "<< /Type /Catalog /Pages " + QByteArray::number(pagesObject) + " 0 R";
    if (outlineObject > 0)
        catalog += " /Outlines " + QByteArray::number(outlineObject) + " 0 R /PageMode /UseOutlines";
    out.object(catalogObject, catalog + " >>");

    const QDateTime now = QDateTime::currentDateTime();
    QByteArray info = "<< /Title " + pdfTextString(report.title.isEmpty() ? report.documentName : report.title)
        + " /Creator " + pdfTextString(QStringLiteral("R200")) + " /Producer " + pdfTextString(QStringLiteral("R200"))
        + " /CreationDate (" + pdfDate(now) + ")";
    if (!report.author.isEmpty())
        info += " /Author " + pdfTextString(report.author);
    out.object(infoObject, info + " >>");

    const QByteArray seed = (report.documentName + now.toString(Qt::ISODateWithMs)).toUtf8()
        + QByteArray::number(pageCount);
    const QByteArray id = QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex();
    out.finish(catalogObject, infoObject, id);
}

} // namespace r200::report
