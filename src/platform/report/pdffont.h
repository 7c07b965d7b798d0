#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>

#include <vector>

namespace r200::report {

// A TrueType font as a PDF embeds it: its file put back together from the tables the font
// engine holds, and the metrics the font's PDF objects need, in 1/1000 of the em.
class PdfFont
{
public:
    // Throws r200::Error for a font without TrueType outlines.
    explicit PdfFont(const QRawFont &font);

    // "LiberationSans-Bold", as the font's name in the PDF (before its subset tag).
    QString postScriptName;
    int glyphCount = 0;
    // Advance of each glyph, rounded to a whole unit as text extraction has always seen it;
    // page streams place glyphs by these.
    std::vector<float> widths;
    float ascent = 0;
    float descent = 0;
    float capHeight = 0;
    float italicAngle = 0;
    float bbox[4] = {};

    // The font file with only `glyphs` (and glyph 0) kept, glyph indexes unchanged, so that page
    // streams written before the subset was known stay valid. Throws r200::Error.
    QByteArray subset(const std::vector<quint32> &glyphs) const;

private:
    QByteArray m_file;
};

} // namespace r200::report
