/*
 * Builds what a PDF needs to embed one font face as a composite font shown by glyph codes. The
 * constructor reads names and metrics from the face's tables, rebuilds an sfnt file from them, and
 * records each glyph's CID (for CID-keyed CFF) and nominal character; a face with colour glyphs or
 * too-short core tables is marked Outlines::None and read no further. write then emits a Type0
 * font, its CID font, descriptor, ToUnicode CMap and a HarfBuzz subset of the program, plus one
 * Type0 font with its own CMap per further text variant, all sharing that one CID font. Object
 * numbers are taken from nextObject in a fixed order.
 */
#include "platform/report/pdffont.h"

#include "platform/core/errors.h"
#include "platform/report/pdfobjects.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <hb-subset.h>

#include <cmath>
#include <memory>

namespace r200::report {

namespace {

// Big-endian, as sfnt tables store numbers; a read past the end gives 0, so a short or absent
// table yields zeros instead of failing.
quint16 u16(const QByteArray &table, int at)
{
    if (at + 2 > table.size())
        return 0;
    return quint16((quint8(table[at]) << 8) | quint8(table[at + 1]));
}

// The same two bytes as two's complement: 0xFFFE reads as -2.
qint16 s16(const QByteArray &table, int at)
{
    return qint16(u16(table, at));
}

// Only the low 16 bits are written, high byte first.
void put16(QByteArray &out, quint32 value)
{
    out += char((value >> 8) & 0xff);
    out += char(value & 0xff);
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value >> 16);
    put16(out, value & 0xffff);
}

// The sfnt table checksum: the data summed as big-endian 32-bit words, the last word padded with
// zero bytes, wrapping at 2^32; bytes 00 00 01 02 03 give 0x00000102 + 0x03000000 = 0x03000102.
quint32 checksum(const QByteArray &data)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? quint8(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// The tables of a TrueType or OpenType-CFF file that a font engine may hold, in the order of
// their tags as the file's table directory lists them; those it does not have are left out.
constexpr const char *kTables[] = {"CFF ", "GDEF", "GPOS", "GSUB", "OS/2", "VORG", "cmap", "cvt ", "fpgm", "gasp",
                                   "glyf", "head", "hhea", "hmtx", "kern", "loca", "maxp", "name", "post", "prep"};

// The font's file as an sfnt: the engine gives its tables, not its file (which may not even
// be one on disk).
QByteArray sfntFromTables(const QRawFont &font)
{
    // Kept in kTables order, so the directory written below is sorted by tag.
    std::vector<std::pair<QByteArray, QByteArray>> tables;
    bool cff = false;
    for (const char *tag : kTables) {
        QByteArray data = font.fontTable(tag);
        if (data.isEmpty())
            continue;
        cff = cff || qstrcmp(tag, "CFF ") == 0;
        tables.emplace_back(QByteArray(tag, 4), std::move(data));
    }
    const quint32 count = quint32(tables.size());
    quint32 power = 1;
    quint32 log2 = 0;
    // searchRange, entrySelector and rangeShift: with 11 tables, power is 8 and log2 is 3, giving
    // 128, 3 and 176 - 128 = 48.
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray file;
    // The sfnt version: "OTTO" when a CFF table is present, 1.0 for TrueType outlines.
    put32(file, cff ? 0x4F54544F /* "OTTO" */ : 0x00010000);
    put16(file, count);
    put16(file, power * 16);
    put16(file, log2);
    put16(file, count * 16 - power * 16);
    // Table data starts after the 12-byte header and one 16-byte record per table (188 for 11
    // tables); each offset then advances by the size rounded up to 4, so a 54-byte table takes 56,
    // matching the padding appended below.
    quint32 offset = 12 + 16 * count;
    for (const auto &[tag, data] : tables) {
        file += tag;
        put32(file, checksum(data));
        put32(file, offset);
        put32(file, quint32(data.size()));
        offset += (quint32(data.size()) + 3) & ~3u;
    }
    for (const auto &table : tables) {
        file += table.second;
        // Pads each table to a multiple of 4 bytes: 54 bytes get 2 zeros, 56 bytes get none.
        file += QByteArray((4 - table.second.size() % 4) % 4, '\0');
    }
    return file;
}

// The font's PostScript name (name 6 of its name table), empty when it has none.
QString postScriptNameOf(const QByteArray &names)
{
    // Name table header: record count at 2, string storage offset at 4, then 12-byte records from
    // 6 holding platform, encoding, language, name ID, length and offset.
    const int count = u16(names, 2);
    const int strings = u16(names, 4);
    for (int i = 0; i < count; ++i) {
        const int record = 6 + 12 * i;
        const int platform = u16(names, record);
        // Only name ID 6 from platform 1 or 3 is taken, and the first such record in table order
        // wins.
        if (u16(names, record + 6) != 6 || (platform != 1 && platform != 3))
            continue;
        const int length = u16(names, record + 8);
        const int at = strings + u16(names, record + 10);
        // A record whose string would run past the table is skipped and the search goes on.
        if (at + length > names.size())
            continue;
        QString name;
        if (platform == 3) {
            // Platform 3 strings are UTF-16BE: each 16-bit unit becomes one QChar and an odd last
            // byte is dropped.
            for (int k = 0; k + 1 < length; k += 2)
                name += QChar(u16(names, at + k));
        } else {
            // Platform 1 strings are taken byte for byte as Latin-1.
            name = QString::fromLatin1(names.constData() + at, length);
        }
        return name;
    }
    return QString();
}

// Wraps a HarfBuzz destroy function for unique_ptr, so every object below is released when its
// holder leaves scope, also when an Error is thrown.
template<class T, void (*Destroy)(T *)>
struct HbDeleter
{
    void operator()(T *p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using Set = std::unique_ptr<hb_set_t, HbDeleter<hb_set_t, hb_set_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;


// Any index outside the data, negative ones included, reads as 0.
quint8 u8(const QByteArray &data, qsizetype at)
{
    return at >= 0 && at < data.size() ? quint8(data[at]) : 0;
}

// The items of a CFF INDEX that starts at `at`, as [begin, end) offsets into `cff`, and where
// the data after it begins; false when the INDEX runs past the data.
bool readCffIndex(const QByteArray &cff, qsizetype at, std::vector<std::pair<qsizetype, qsizetype>> &items,
                  qsizetype &end)
{
    // An INDEX is a 2-byte count, a 1-byte offSize, count + 1 offsets of offSize bytes, then the
    // data; an empty one is only its 2-byte count.
    items.clear();
    if (at < 0 || at + 2 > cff.size())
        return false;
    const int count = u16(cff, int(at));
    if (count == 0) {
        end = at + 2;
        return true;
    }
    const int offSize = u8(cff, at + 2);
    if (offSize < 1 || offSize > 4)
        return false;
    const qsizetype offsets = at + 3;
    // Offsets count from 1, so data is set one byte before the first data byte: with count 2 and
    // offSize 1 at 0, the offsets sit at 3, 4 and 5, data is 5, and an offset of 1 lands on byte
    // 6.
    const qsizetype data = offsets + qsizetype(count + 1) * offSize - 1;
    auto offset = [&](int i) {
        quint32 value = 0;
        for (int k = 0; k < offSize; ++k)
            value = (value << 8) | u8(cff, offsets + qsizetype(i) * offSize + k);
        return data + qsizetype(value);
    };
    for (int i = 0; i < count; ++i)
        items.emplace_back(offset(i), offset(i + 1));
    end = offset(count);
    // Success depends only on the last offset lying within the data; the items themselves are not
    // checked one by one.
    return end <= cff.size();
}

// The CID of each glyph of a CID-keyed CFF program (from its charset), empty for a font whose
// glyphs are named (page streams then show glyph indexes).
std::vector<quint16> cffGlyphCids(const QByteArray &cff)
{
    std::vector<std::pair<qsizetype, qsizetype>> items;
    // Each readCffIndex call moves at past the INDEX it read, so the first call skips the names
    // and the second leaves the top dictionaries in items.
    qsizetype at = u8(cff, 2); // the header's size
    if (!readCffIndex(cff, at, items, at) || !readCffIndex(cff, at, items, at) || items.empty())
        return {}; // the names, then the top dictionaries
    // The first top dictionary: operands before their operator.
    bool cidKeyed = false;
    qsizetype charset = 0;
    qsizetype charStrings = 0;
    std::vector<double> operands;
    // Bytes 0 to 21 are operators (12 escapes to a two-byte one, kept here as 1200 plus the second
    // byte) that consume the operands gathered since the last operator; every other byte starts an
    // operand.
    for (qsizetype i = items[0].first; i < items[0].second && i < cff.size();) {
        const int b = u8(cff, i);
        if (b <= 21) {
            int op = b;
            i += 1;
            if (b == 12) {
                op = 1200 + u8(cff, i);
                i += 1;
            }
            // Operator 15 gives the charset's offset and 17 the CharStrings INDEX's offset, both
            // from the start of the CFF data.
            if (op == 1230) // ROS
                cidKeyed = true;
            else if (op == 15 && !operands.empty())
                charset = qsizetype(operands.back());
            else if (op == 17 && !operands.empty())
                charStrings = qsizetype(operands.back());
            operands.clear();
        } else if (b == 28) {
            // Byte 28: a signed 16-bit integer in the next two bytes.
            operands.push_back(s16(cff, int(i + 1)));
            i += 3;
        } else if (b == 29) {
            // Byte 29: a 32-bit integer in the next four bytes.
            operands.push_back(qint32((quint32(u16(cff, int(i + 1))) << 16) | u16(cff, int(i + 3))));
            i += 5;
        } else if (b == 30) { // a real: nibbles up to one of 0xf
            // A real is kept only as a placeholder 0: just the integer operands of operators 15
            // and 17 are used.
            operands.push_back(0);
            for (i += 1; i < cff.size(); ++i)
                if ((u8(cff, i) & 0x0f) == 0x0f || (u8(cff, i) & 0xf0) == 0xf0)
                    break;
            i += 1;
        } else if (b >= 32 && b <= 246) {
            // One-byte integer b - 139: 139 means 0, 32 means -107 and 246 means 107.
            operands.push_back(b - 139);
            i += 1;
        } else if (b >= 247 && b <= 250) {
            // Two-byte positive integer: 247 then 0 gives 108, 250 then 255 gives 1131.
            operands.push_back((b - 247) * 256 + u8(cff, i + 1) + 108);
            i += 2;
        } else if (b >= 251 && b <= 254) {
            // The negative mirror: 251 then 0 gives -108.
            operands.push_back(-(b - 251) * 256 - u8(cff, i + 1) - 108);
            i += 2;
        } else {
            // Any other byte stops the parse, and the font is then handled as not CID-keyed.
            return {};
        }
    }
    // Charset offsets 0 to 2 name predefined charsets rather than data, so they give no CIDs here.
    if (!cidKeyed || charset <= 2 || charStrings <= 0)
        return {};
    qsizetype end = 0;
    if (!readCffIndex(cff, charStrings, items, end))
        return {};
    // The glyph count is the number of CharStrings; glyph 0 keeps CID 0, since the charset lists
    // glyphs from 1.
    const size_t glyphs = items.size();
    std::vector<quint16> cids(glyphs, 0);
    const int format = u8(cff, charset);
    qsizetype p = charset + 1;
    size_t glyph = 1;
    while (glyph < glyphs && p < cff.size()) {
        // Format 0: one 2-byte CID per glyph.
        if (format == 0) {
            cids[glyph++] = u16(cff, int(p));
            p += 2;
        } else if (format == 1 || format == 2) {
            const quint32 first = u16(cff, int(p));
            const quint32 left = format == 1 ? u8(cff, p + 2) : u16(cff, int(p + 2));
            p += format == 1 ? 3 : 4;
            for (quint32 k = 0; k <= left && glyph < glyphs; ++k)
                cids[glyph++] = quint16(first + k);
        } else {
            // An unknown format gives no CIDs, so page streams fall back to glyph indexes.
            return {};
        }
    }
    return cids;
}

// The character each glyph stands for in the font's own map: where several reach it, the
// lowest that is its own compatibility form (a CJK ideograph rather than the Kangxi radical
// drawn alike, a space rather than a no-break space), control characters left out.
bool isOwnCompatibilityForm(char32_t c)
{
    // NFKC maps a compatibility form to another character and leaves other characters alone:
    // U+00A0 becomes U+0020, which stays U+0020.
    const QString text = QString::fromUcs4(&c, 1);
    return text.normalized(QString::NormalizationForm_KC) == text;
}

std::vector<char32_t> nominalCharacters(const QByteArray &file, int glyphCount)
{
    // Indexed by glyph; 0 means the glyph has no nominal character.
    std::vector<char32_t> nominal(size_t(glyphCount), 0);
    const Blob blob(hb_blob_create(file.constData(), unsigned(file.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    const Face face(hb_face_create(blob.get(), 0));
    const Font font(hb_font_create(face.get()));
    const Set characters(hb_set_create());
    hb_face_collect_unicodes(face.get(), characters.get());
    hb_codepoint_t c = HB_SET_VALUE_INVALID;
    while (hb_set_next(characters.get(), &c)) {
        // C0 controls, DEL and C1 controls never become a glyph's text.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            continue;
        hb_codepoint_t glyph = 0;
        // Glyph 0 and indexes at or past glyphCount are never given a character.
        if (!hb_font_get_nominal_glyph(font.get(), c, &glyph) || glyph == 0 || glyph >= nominal.size())
            continue;
        // The lowest character is kept unless a later one is its own form while the kept one is
        // not: U+2F00 reaches the glyph first, then U+4E00 replaces it.
        char32_t &own = nominal[glyph];
        if (own == 0)
            own = c; // the set runs in ascending order
        else if (!isOwnCompatibilityForm(own) && isOwnCompatibilityForm(c))
            own = c;
    }
    return nominal;
}

// Six capital letters that name the subset, as PDF readers expect before a subset font's name.
QByteArray subsetTag(const std::vector<quint32> &glyphs, int fontId)
{
    // The tag depends on the glyph list, in its order, and on the font number.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(glyphs.data()), qsizetype(glyphs.size() * 4)));
    hash.addData(QByteArray::number(fontId));
    const QByteArray digest = hash.result();
    QByteArray tag;
    for (int i = 0; i < 6; ++i)
        tag += char('A' + quint8(digest[i]) % 26);
    return tag;
}

} // namespace

// The character collection of every font the document embeds: CIDs are the font's own.
constexpr const char *kIdentitySystem = "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";

// Builds a ToUnicode CMap over 2-byte codes, with each code's text as UTF-16 hex in bfchar blocks
// of at most 100 entries, so 250 texts give blocks of 100, 100 and 50. Codes with empty text get
// no entry.
QByteArray toUnicodeCMap(const std::map<quint16, QString> &texts)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = texts.begin();
    while (it != texts.end()) {
        QByteArray chunk;
        int n = 0;
        for (; it != texts.end() && n < 100; ++it) {
            if (it->second.isEmpty())
                continue;
            ++n;
            chunk += '<';
            appendPdfHex4(chunk, it->first);
            chunk += "> <";
            // A character outside the BMP comes out as its two surrogate units, as UTF-16 writes
            // it.
            for (QChar c : it->second)
                appendPdfHex4(chunk, c.unicode());
            chunk += ">\n";
        }
        if (n > 0)
            cmap += QByteArray::number(n) + " beginbfchar\n" + chunk + "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

PdfFont::PdfFont(const QRawFont &font)
{
    const QByteArray head = font.fontTable("head");
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray hmtx = font.fontTable("hmtx");
    const QByteArray maxp = font.fontTable("maxp");
    // unitsPerEm is 1000 when head gives 0 or is missing; scaled converts font units to 1/1000 em
    // rounded to hundredths, so 1901 units at 2048 per em give 928.22.
    const qreal unitsPerEm = u16(head, 18) ? u16(head, 18) : 1000;
    const auto scaled = [&](qreal units) { return float(std::round(units * 1000 / unitsPerEm * 100) / 100); };

    postScriptName = postScriptNameOf(font.fontTable("name"));
    // A PDF name holds no blanks or delimiters.
    postScriptName.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.+-]")));
    // Fallback name: the family without spaces, plus "-" and the style unless it is Regular;
    // family "Some Sans" with style Bold gives "SomeSans-Bold".
    if (postScriptName.isEmpty()) {
        postScriptName = font.familyName().remove(QLatin1Char(' '));
        const QString style = QString(font.styleName()).remove(QLatin1Char(' '));
        if (!style.isEmpty() && style != QLatin1String("Regular"))
            postScriptName += QLatin1Char('-') + style;
    }

    // Colour glyphs (bitmaps, layers of colours) have no outline a PDF font can carry.
    const bool colour = !font.fontTable("CBDT").isEmpty() || !font.fontTable("sbix").isEmpty()
        || !font.fontTable("COLR").isEmpty();
    const QByteArray cff = font.fontTable("CFF ");
    // The minimum sizes keep the fixed fields read below inside their tables; a face marked None
    // stops right after glyphCount.
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || colour)
        outlines = Outlines::None;
    else if (!font.fontTable("glyf").isEmpty())
        outlines = Outlines::TrueType;
    else if (!cff.isEmpty())
        outlines = Outlines::Cff;
    // numGlyphs, at offset 4 of maxp.
    glyphCount = u16(maxp, 4);
    if (outlines == Outlines::None)
        return;

    // hhea's numberOfHMetrics: glyphs past it reuse the last advance read, so with 3 metrics glyph
    // 5 takes glyph 2's advance.
    const int metricCount = u16(hhea, 34);
    widths.resize(size_t(glyphCount));
    quint16 advance = 0;
    for (int g = 0; g < glyphCount; ++g) {
        if (g < metricCount)
            advance = u16(hmtx, g * 4);
        // Widths are whole 1/1000 em: an advance of 1229 at 2048 per em gives 600.
        widths[size_t(g)] = float(std::round(advance * 1000 / unitsPerEm));
    }
    // hhea's ascender at 4 and descender at 6.
    ascent = scaled(s16(hhea, 4));
    descent = scaled(s16(hhea, 6));
    const QByteArray os2 = font.fontTable("OS/2");
    // sCapHeight exists only from OS/2 version 2, at offset 88; without it the ascent stands in.
    capHeight = u16(os2, 0) >= 2 && os2.size() >= 90 ? scaled(s16(os2, 88)) : ascent;
    const QByteArray post = font.fontTable("post");
    // A 16.16 fixed value: signed integer part at 4, fraction at 6, so 0xFFF3 and 0x8000 give -13
    // + 0.5 = -12.5.
    italicAngle = post.size() >= 8 ? float(s16(post, 4) + u16(post, 6) / 65536.0) : 0;
    for (int i = 0; i < 4; ++i)
        bbox[i] = scaled(s16(head, 36 + 2 * i));
    m_file = sfntFromTables(font);
    if (outlines == Outlines::Cff)
        m_codes = cffGlyphCids(cff);
    // Read from the rebuilt file, so HarfBuzz sees the cmap from the same tables that get
    // embedded.
    m_nominal = nominalCharacters(m_file, glyphCount);
}

QString PdfFont::nominalText(quint32 glyph) const
{
    // Empty for an index out of range or a glyph with no nominal character.
    if (glyph >= m_nominal.size() || m_nominal[glyph] == 0)
        return QString();
    const char32_t c = m_nominal[glyph];
    return QString::fromUcs4(&c, 1);
}

QByteArray PdfFont::subset(const std::vector<quint32> &glyphs) const
{
    const Blob blob(hb_blob_create(m_file.constData(), unsigned(m_file.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                   nullptr));
    const Face face(hb_face_create(blob.get(), 0));
    const SubsetInput input(hb_subset_input_create_or_fail());
    if (!input)
        throw Error(QStringLiteral("sem memória para o subconjunto da fonte %1").arg(postScriptName));
    hb_set_t *glyphSet = hb_subset_input_glyph_set(input.get());
    // Glyph 0 is always kept alongside the glyphs the pages showed.
    hb_set_add(glyphSet, 0);
    for (quint32 glyph : glyphs)
        hb_set_add(glyphSet, glyph);
    // The page streams name glyphs by index: no character map or layout tables are needed.
    hb_set_t *dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char *tag : {"GDEF", "GPOS", "GSUB", "kern"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    // RETAIN_GIDS keeps each glyph at its index, so the codes already written into page streams
    // still reach the same outlines.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    const Face subsetFace(hb_subset_or_fail(face.get(), input.get()));
    if (!subsetFace)
        throw Error(QStringLiteral("não foi possível fazer o subconjunto da fonte %1").arg(postScriptName));
    // A CFF font embeds as its bare program, without the OpenType tables around it.
    const Blob subsetBlob(outlines == Outlines::Cff
                              ? hb_face_reference_table(subsetFace.get(), hb_tag_from_string("CFF ", 4))
                              : hb_face_reference_blob(subsetFace.get()));
    unsigned length = 0;
    const char *data = hb_blob_get_data(subsetBlob.get(), &length);
    if (!data || !length)
        throw Error(QStringLiteral("não foi possível fazer o subconjunto da fonte %1").arg(postScriptName));
    QByteArray program(data, qsizetype(length));
    // The subset keeps each glyph's CID: the codes page streams showed still reach it.
    if (outlines == Outlines::Cff && !m_codes.empty()) {
        const std::vector<quint16> kept = cffGlyphCids(program);
        for (quint32 glyph : glyphs)
            if (glyph >= kept.size() || glyph >= m_codes.size() || kept[glyph] != m_codes[glyph])
                throw Error(QStringLiteral("o subconjunto da fonte %1 mudou os CIDs dos glifos").arg(postScriptName));
    }
    return program;
}

std::vector<qint64> PdfFont::write(PdfOutput &out, qint64 &nextObject, int id, const std::vector<quint32> &glyphs,
                                   const std::vector<std::map<quint32, QString>> &texts,
                                   PdfCompressor &compressor) const
{
    // Such as "ABCDEF+SomeSans-Bold": the subset tag, a plus sign and the cleaned PostScript name.
    const QByteArray name = subsetTag(glyphs, id) + '+' + postScriptName.toLatin1();
    // Objects in order: Type0 font, CID font, descriptor, ToUnicode, font file, then two per
    // variant. With three text maps, nine numbers from n are used and written holds n, n + 5 and n
    // + 7, one font per variant.
    std::vector<qint64> written{nextObject++};
    const qint64 cidFont = nextObject++;
    const qint64 descriptor = nextObject++;
    const qint64 toUnicode = nextObject++;
    const qint64 file = nextObject++;

    // Widths and texts by the codes page streams show.
    std::map<quint16, float> codeWidths;
    std::map<quint16, QString> codeTexts;
    for (quint32 glyph : glyphs) {
        // emplace keeps the first entry when two glyphs give the same code.
        codeWidths.emplace(code(glyph), width(glyph));
        QString text = nominalText(glyph);
        // Variant 0's texts fill in only where the font's own map has no character for the glyph.
        if (text.isEmpty() && !texts.empty() && texts[0].count(glyph))
            text = texts[0].at(glyph);
        if (!text.isEmpty())
            codeTexts.emplace(code(glyph), text);
    }
    QByteArray widthArray = "[";
    // /W lists runs of consecutive codes: codes 3, 4, 5 and 9 give "[3 [w w w ] 9 [w ] ]".
    for (auto it = codeWidths.begin(); it != codeWidths.end();) {
        const quint16 first = it->first;
        widthArray += QByteArray::number(first) + " [";
        for (quint32 expected = first; it != codeWidths.end() && it->first == expected; ++it, ++expected) {
            appendPdfNumber(widthArray, it->second, 2);
            widthArray += ' ';
        }
        widthArray += "] ";
    }
    widthArray += ']';

    const bool cff = outlines == Outlines::Cff;
    const QByteArray descendant = " /DescendantFonts [" + QByteArray::number(cidFont) + " 0 R]";
    out.object(written[0], "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H"
                                 + descendant + " /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
    // CFF fonts become CIDFontType0, reached through their charset's CIDs; TrueType fonts become
    // CIDFontType2 with an identity map, so a code is the glyph index. With /DW 0 an unlisted code
    // has no width.
    out.object(cidFont, QByteArray("<< /Type /Font /Subtype /") + (cff ? "CIDFontType0" : "CIDFontType2")
                            + " /BaseFont /" + name + " /CIDSystemInfo " + kIdentitySystem + " /FontDescriptor "
                            + QByteArray::number(descriptor) + " 0 R" + (cff ? "" : " /CIDToGIDMap /Identity")
                            + " /DW 0 /W " + widthArray + " >>");
    QByteArray box;
    for (float v : bbox) {
        appendPdfNumber(box, v, 2);
        box += ' ';
    }
    QByteArray metrics;
    metrics += " /ItalicAngle ";
    appendPdfNumber(metrics, italicAngle, 2);
    metrics += " /Ascent ";
    appendPdfNumber(metrics, ascent, 2);
    metrics += " /Descent ";
    appendPdfNumber(metrics, descent, 2);
    metrics += " /CapHeight ";
    appendPdfNumber(metrics, capHeight, 2);
    // Flags 4 sets the symbolic bit.
    out.object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + box.trimmed()
                               + "]" + metrics + " /StemV 80 " + (cff ? "/FontFile3 " : "/FontFile2 ")
                               + QByteArray::number(file) + " 0 R >>");
    out.stream(toUnicode, QByteArray(), compressor.compress(toUnicodeCMap(codeTexts)));
    const QByteArray program = subset(glyphs);
    // The TrueType stream states its uncompressed length in /Length1; the bare CFF program is
    // marked CIDFontType0C instead.
    out.stream(file, cff ? QByteArray(" /Subtype /CIDFontType0C") : " /Length1 " + QByteArray::number(program.size()),
               compressor.compress(program));

    // Each further variant: the same glyphs, another map back to text.
    for (size_t v = 1; v < texts.size(); ++v) {
        const qint64 variant = nextObject++;
        const qint64 variantToUnicode = nextObject++;
        std::map<quint16, QString> variantTexts;
        // A variant's CMap holds only its own texts, not the nominal characters, so a glyph
        // missing from texts[v] has no text in that variant.
        for (const auto &[glyph, text] : texts[v])
            variantTexts.emplace(code(glyph), text);
        out.object(variant, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H"
                                + descendant + " /ToUnicode " + QByteArray::number(variantToUnicode) + " 0 R >>");
        out.stream(variantToUnicode, QByteArray(), compressor.compress(toUnicodeCMap(variantTexts)));
        written.push_back(variant);
    }
    return written;
}

} // namespace r200::report
