#pragma once

#include "platform/report/renderer.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QFontMetricsF;

namespace r200::report {

// The characters of numbers and dates ("1.234,500", "31/03/2024", "-7", "10:45"): most of
// the texts a report prints once. A font shapes them one by one in nearly every case, so
// their widths can be added up instead of shaping each text.
constexpr int FigureCount = 15;

// The figures in the order of their indexes.
const QString &figureChars();

// Index of a character among those figures, -1 for any other.
inline int figureIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    switch (u) {
    case u'.': return 10;
    case u',': return 11;
    case u'/': return 12;
    case u':': return 13;
    case u'-': return 14;
    default: return -1;
    }
}

// The advances of the figures in one font, and which of them follow each other with no
// kerning or ligature: where every neighbour pair of a text does, its advance is the sum of
// its characters' advances, exactly what the font's metrics measure for the whole text. Made
// with the font's shaping too, it also puts the text's glyphs together from each figure's
// own: the one place where measuring (layout) and shaping (painting) take this shortcut.
class FigureAdvances
{
public:
    // Gives the glyphs a text shapes to on the device being painted.
    using Shaper = std::function<void(const QString &text, std::vector<ShapedGlyph> &glyphs)>;

    // For measuring only.
    explicit FigureAdvances(const QFontMetricsF &metrics);
    // For measuring and shaping: a pair counts as additive only where it also shapes to each
    // figure's own glyph, the second one advance further.
    FigureAdvances(const QFontMetricsF &metrics, const Shaper &shape);

    // The text's advance, or nothing when it holds another character or a pair that the
    // font shapes together.
    std::optional<qreal> advance(QStringView text) const;

    // The text's glyphs and advance, put together from each figure's; false where advance()
    // gives nothing, a figure shapes to other than one glyph, or for a text longer than a
    // number or a date (those are shaped, and kept, as any other text).
    bool glyphs(QStringView text, std::vector<ShapedGlyph> &out, qreal &advance) const;

private:
    std::array<qreal, FigureCount> m_advances{};
    std::array<std::array<bool, FigureCount>, FigureCount> m_additive{};
    bool m_shaped = false;
    std::array<bool, FigureCount> m_single{};
    std::array<ShapedGlyph, FigureCount> m_glyphs{};
};

} // namespace r200::report
