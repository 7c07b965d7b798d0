#include "platform/report/pdffont.h"

#include "platform/core/errors.h"

#include <QRegularExpression>

#include <hb-subset.h>

#include <cmath>
#include <memory>

namespace r200::report {

namespace {

quint16 u16(const QByteArray &table, int at)
{
    if (at + 2 > table.size())
        return 0;
    return quint16((quint8(table[at]) << 8) | quint8(table[at + 1]));
}

qint16 s16(const QByteArray &table, int at)
{
    return qint16(u16(table, at));
}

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

// The tables of a TrueType file that a font engine may hold; those it does not have are left out.
constexpr const char *kTables[] = {"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head", "hhea", "hmtx",
                                   "loca", "maxp", "name", "post", "prep", "GDEF", "GPOS", "GSUB", "kern"};

// The font's file as an sfnt: the engine gives its tables, not its file (which may not even
// be one on disk).
QByteArray sfntFromTables(const QRawFont &font)
{
    std::vector<std::pair<QByteArray, QByteArray>> tables;
    for (const char *tag : kTables) {
        QByteArray data = font.fontTable(tag);
        if (!data.isEmpty())
            tables.emplace_back(QByteArray(tag, 4), std::move(data));
    }
    const quint32 count = quint32(tables.size());
    quint32 power = 1;
    quint32 log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray file;
    put32(file, 0x00010000);
    put16(file, count);
    put16(file, power * 16);
    put16(file, log2);
    put16(file, count * 16 - power * 16);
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
        file += QByteArray((4 - table.second.size() % 4) % 4, '\0');
    }
    return file;
}

// The font's PostScript name (name 6 of its name table), empty when it has none.
QString postScriptNameOf(const QByteArray &names)
{
    const int count = u16(names, 2);
    const int strings = u16(names, 4);
    for (int i = 0; i < count; ++i) {
        const int record = 6 + 12 * i;
        const int platform = u16(names, record);
        if (u16(names, record + 6) != 6 || (platform != 1 && platform != 3))
            continue;
        const int length = u16(names, record + 8);
        const int at = strings + u16(names, record + 10);
        if (at + length > names.size())
            continue;
        QString name;
        if (platform == 3) {
            for (int k = 0; k + 1 < length; k += 2)
                name += QChar(u16(names, at + k));
        } else {
            name = QString::fromLatin1(names.constData() + at, length);
        }
        return name;
    }
    return QString();
}

template<class T, void (*Destroy)(T *)>
struct HbDeleter
{
    void operator()(T *p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

} // namespace

PdfFont::PdfFont(const QRawFont &font)
{
    const QByteArray head = font.fontTable("head");
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray hmtx = font.fontTable("hmtx");
    const QByteArray maxp = font.fontTable("maxp");
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || font.fontTable("glyf").isEmpty())
        throw Error(QStringLiteral("a fonte %1 não tem contornos TrueType").arg(font.familyName()));
    const qreal unitsPerEm = u16(head, 18) ? u16(head, 18) : 1000;
    const auto scaled = [&](qreal units) { return float(std::round(units * 1000 / unitsPerEm * 100) / 100); };

    postScriptName = postScriptNameOf(font.fontTable("name"));
    // A PDF name holds no blanks or delimiters.
    postScriptName.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.+-]")));
    if (postScriptName.isEmpty()) {
        postScriptName = font.familyName().remove(QLatin1Char(' '));
        const QString style = QString(font.styleName()).remove(QLatin1Char(' '));
        if (!style.isEmpty() && style != QLatin1String("Regular"))
            postScriptName += QLatin1Char('-') + style;
    }

    glyphCount = u16(maxp, 4);
    const int metricCount = u16(hhea, 34);
    widths.resize(size_t(glyphCount));
    quint16 advance = 0;
    for (int g = 0; g < glyphCount; ++g) {
        if (g < metricCount)
            advance = u16(hmtx, g * 4);
        widths[size_t(g)] = float(std::round(advance * 1000 / unitsPerEm));
    }
    ascent = scaled(s16(hhea, 4));
    descent = scaled(s16(hhea, 6));
    const QByteArray os2 = font.fontTable("OS/2");
    capHeight = u16(os2, 0) >= 2 && os2.size() >= 90 ? scaled(s16(os2, 88)) : ascent;
    const QByteArray post = font.fontTable("post");
    italicAngle = post.size() >= 8 ? float(s16(post, 4) + u16(post, 6) / 65536.0) : 0;
    for (int i = 0; i < 4; ++i)
        bbox[i] = scaled(s16(head, 36 + 2 * i));
    m_file = sfntFromTables(font);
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
    hb_set_add(glyphSet, 0);
    for (quint32 glyph : glyphs)
        hb_set_add(glyphSet, glyph);
    // The page streams name glyphs by index: no character map or layout tables are needed.
    hb_set_t *dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char *tag : {"GDEF", "GPOS", "GSUB", "kern"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    const Face subsetFace(hb_subset_or_fail(face.get(), input.get()));
    if (!subsetFace)
        throw Error(QStringLiteral("não foi possível fazer o subconjunto da fonte %1").arg(postScriptName));
    const Blob subsetBlob(hb_face_reference_blob(subsetFace.get()));
    unsigned length = 0;
    const char *data = hb_blob_get_data(subsetBlob.get(), &length);
    if (!data || !length)
        throw Error(QStringLiteral("não foi possível fazer o subconjunto da fonte %1").arg(postScriptName));
    return QByteArray(data, qsizetype(length));
}

} // namespace r200::report
