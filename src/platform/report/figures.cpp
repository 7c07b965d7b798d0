#include "platform/report/figures.h"

#include <QFontMetricsF>

namespace r200::report {

const QString &figureChars()
{
    static const QString chars = QStringLiteral("0123456789.,/:-");
    return chars;
}

FigureAdvances::FigureAdvances(const QFontMetricsF &metrics)
{
    const QString &chars = figureChars();
    for (int i = 0; i < FigureCount; ++i)
        m_advances[size_t(i)] = metrics.horizontalAdvance(QString(chars[i]));
    for (int i = 0; i < FigureCount; ++i)
        for (int j = 0; j < FigureCount; ++j)
            m_additive[size_t(i)][size_t(j)] =
                metrics.horizontalAdvance(QString(chars[i]) + chars[j]) == m_advances[size_t(i)] + m_advances[size_t(j)];
}

std::optional<qreal> FigureAdvances::advance(QStringView text) const
{
    qreal sum = 0;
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

} // namespace r200::report
