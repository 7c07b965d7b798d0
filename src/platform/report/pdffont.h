#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>

#include <map>
#include <vector>

namespace r200::report {

class PdfCompressor;
class PdfOutput;

// A font as a PDF embeds it: its program put back together from the tables the font engine
// holds, the metrics and widths of its PDF objects (in 1/1000 of the em), the code that page
// streams show each glyph by, and the character each glyph stands for in the font's own map.
//
// TrueType outlines embed as a CIDFontType2 (FontFile2), CFF outlines (OpenType-CFF) as a
// CIDFontType0 with the bare CFF program (FontFile3 /CIDFontType0C), both subset with
// HarfBuzz. A font without outlines that a PDF can carry (colour emoji, bitmaps) embeds not at
// all: hasOutlines() is false, and page streams show another font's glyph in its place.
class PdfFont
{
public:
    enum class Outlines { TrueType, Cff, None };

    explicit PdfFont(const QRawFont &font);

    bool hasOutlines() const { return outlines != Outlines::None; }

    // The code page streams show a glyph by: the glyph's index, or for a CID-keyed CFF font
    // the glyph's CID.
    quint16 code(quint32 glyph) const
    {
        return glyph < m_codes.size() ? m_codes[glyph] : quint16(glyph);
    }

    // The character the font's own map gives this glyph (the lowest one where several share
    // it: a no-break space reads as a space); empty for a glyph that no character reaches
    // alone (a ligature, an alternate form, .notdef).
    QString nominalText(quint32 glyph) const;
    // The same as one character, 0 for none.
    char32_t nominalCharacter(quint32 glyph) const { return glyph < m_nominal.size() ? m_nominal[glyph] : 0; }

    // The glyph's advance in 1/1000 of the em, 0 for an index outside the font.
    float width(quint32 glyph) const { return glyph < widths.size() ? widths[glyph] : 0; }

    // The font program with only `glyphs` (and glyph 0) kept, glyph indexes (and CIDs)
    // unchanged, so that page streams written before the subset was known stay valid: a
    // TrueType file, or a bare CFF program. Throws r200::Error.
    QByteArray subset(const std::vector<quint32> &glyphs) const;

    // Writes the font's objects numbered from nextObject on, for the glyphs page streams
    // showed (sorted, unique), and returns the Type 0 fonts a page's resources name: one per
    // variant of `texts` (the text each glyph reads as, glyphs that read as their nominalText()
    // needing none in variant 0), over one descendant font and one subset program. `id` tells
    // the subsets of one document apart.
    std::vector<qint64> write(PdfOutput &out, qint64 &nextObject, int id, const std::vector<quint32> &glyphs,
                              const std::vector<std::map<quint32, QString>> &texts, PdfCompressor &compressor) const;

    // "LiberationSans-Bold", as the font's name in the PDF (before its subset tag).
    QString postScriptName;
    Outlines outlines = Outlines::None;
    int glyphCount = 0;
    // Advance of each glyph, rounded to a whole unit as text extraction has always seen it;
    // page streams place glyphs by these.
    std::vector<float> widths;
    float ascent = 0;
    float descent = 0;
    float capHeight = 0;
    float italicAngle = 0;
    float bbox[4] = {};

private:
    QByteArray m_file;
    std::vector<quint16> m_codes; // by glyph; empty where codes are glyph indexes
    std::vector<char32_t> m_nominal; // by glyph, 0 for none
};

// The ToUnicode CMap of a font: each code with the text it stands for (none for an empty one).
QByteArray toUnicodeCMap(const std::map<quint16, QString> &texts);

} // namespace r200::report
