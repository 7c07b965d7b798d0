/*
 * Measures, and where a shaping function is given also builds glyphs for, texts made only of the
 * fifteen figure characters, by adding up results taken once per font. The constructors measure
 * each figure alone and every ordered pair of figures, and mark a pair additive when the pair's
 * advance equals the sum of its two parts. The shaping constructor narrows that table to pairs
 * that shape to each figure's own glyph, shifted by the first figure's advance. advance() and
 * glyphs() walk a text left to right, check each neighbour pair against the table, and give up at
 * the first miss.
 */
#include "platform/report/figures.h"

#include <QFontMetricsF>

namespace r200::report {

namespace {

// The longest text put together from its figures' glyphs.
constexpr qsizetype kLongestFigureText = 64;

} // namespace

const QString &figureChars()
{
    // Built once on first call; the position of each character here equals what figureIndex()
    // returns for it, which every table index relies on.
    static const QString chars = QStringLiteral("0123456789.,/:-");
    return chars;
}

FigureAdvances::FigureAdvances(const QFontMetricsF &metrics)
{
    const QString &chars = figureChars();
    for (int i = 0; i < FigureCount; ++i)
        m_advances[size_t(i)] = metrics.horizontalAdvance(QString(chars[i]));
    // Exact floating comparison: a kerned pair measured even slightly narrower than its two parts
    // is not additive.
    for (int i = 0; i < FigureCount; ++i)
        for (int j = 0; j < FigureCount; ++j)
            m_additive[size_t(i)][size_t(j)] =
                metrics.horizontalAdvance(QString(chars[i]) + chars[j]) == m_advances[size_t(i)] + m_advances[size_t(j)];
}

FigureAdvances::FigureAdvances(const QFontMetricsF &metrics, const Shaper &shape) : FigureAdvances(metrics)
{
    m_shaped = true;
    const QString &chars = figureChars();
    std::vector<ShapedGlyph> shaped;
    for (int i = 0; i < FigureCount; ++i) {
        shape(QString(chars[i]), shaped);
        m_single[size_t(i)] = shaped.size() == 1;
        if (m_single[size_t(i)])
            m_glyphs[size_t(i)] = shaped.front();
    }
    for (int i = 0; i < FigureCount; ++i) {
        for (int j = 0; j < FigureCount; ++j) {
            bool &additive = m_additive[size_t(i)][size_t(j)];
            // Pairs already ruled out by the metrics, or with a figure that shapes to more or
            // fewer than one glyph, are never shaped.
            additive = additive && m_single[size_t(i)] && m_single[size_t(j)];
            if (!additive)
                continue;
            shape(QString(chars[i]) + chars[j], shaped);
            const ShapedGlyph &a = m_glyphs[size_t(i)];
            const ShapedGlyph &b = m_glyphs[size_t(j)];
            // Any ligature, glyph substitution, font fallback or kerning in the pair breaks one of
            // these equalities.
            additive = shaped.size() == 2 && shaped[0].index == a.index && shaped[0].font == a.font
                && shaped[0].position == a.position && shaped[1].index == b.index && shaped[1].font == b.font
                && shaped[1].position == b.position + QPointF(m_advances[size_t(i)], 0);
        }
    }
}

std::optional<qreal> FigureAdvances::advance(QStringView text) const
{
    qreal sum = 0;
    // -1 means the first character has no pair to check; an empty text sums to 0.
    int previous = -1;
    for (QChar c : text) {
        const int index = figureIndex(c);
        if (index < 0 || (previous >= 0 && !m_additive[size_t(previous)][size_t(index)]))
            return std::nullopt;
        sum += m_advances[size_t(index)];
        previous = index;
    }
    return sum;
}

bool FigureAdvances::glyphs(QStringView text, std::vector<ShapedGlyph> &out, qreal &advance) const
{
    // These checks run before out is cleared, so a rejected text leaves it as the caller passed
    // it.
    if (!m_shaped || text.isEmpty() || text.size() > kLongestFigureText || figureIndex(text.front()) < 0)
        return false;
    out.clear();
    qreal x = 0;
    int previous = -1;
    for (QChar c : text) {
        const int index = figureIndex(c);
        if (index < 0 || !m_single[size_t(index)]
            || (previous >= 0 && !m_additive[size_t(previous)][size_t(index)]))
            return false;
        ShapedGlyph glyph = m_glyphs[size_t(index)];
        // For "10", the '0' glyph keeps its own position moved right by the advance of '1', and
        // the returned advance is the sum of both.
        glyph.position.rx() += x;
        out.push_back(glyph);
        x += m_advances[size_t(index)];
        previous = index;
    }
    advance = x;
    return true;
}

} // namespace r200::report
