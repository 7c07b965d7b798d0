#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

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
// its characters' advances, exactly what the font's metrics measure for the whole text.
class FigureAdvances
{
public:
    explicit FigureAdvances(const QFontMetricsF &metrics);

    // The text's advance, or nothing when it holds another character or a pair that the
    // font shapes together.
    std::optional<qreal> advance(QStringView text) const;

private:
    std::array<qreal, FigureCount> m_advances{};
    std::array<std::array<bool, FigureCount>, FigureCount> m_additive{};
};

} // namespace r200::report
