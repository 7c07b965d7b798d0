#include "platform/report/textsearch.h"

#include "platform/report/pagemodel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

namespace r200::report {

namespace {

constexpr qreal MmPerPt = 25.4 / 72;
// Texts are measured ten times their size on a 72-dpi device (a pixel is a point), where
// hinting no longer moves widths.
constexpr qreal MeasureScale = 10;

const QImage &pointDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(72 / 0.0254));
        image.setDotsPerMeterY(qRound(72 / 0.0254));
        return image;
    }();
    return device;
}

} // namespace

QString foldForSearch(const QString &text)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out[i] = c.toLower();
            continue;
        }
        if (c.decompositionTag() == QChar::Canonical) {
            const QString parts = c.decomposition();
            if (!parts.isEmpty())
                c = parts.at(0);
        }
        out[i] = c.toCaseFolded();
    }
    return folded;
}

std::vector<TextHit> findOnPage(const FinishedReport &report, int pageIndex, const QString &folded)
{
    std::vector<TextHit> hits;
    if (folded.isEmpty() || pageIndex < 0 || pageIndex >= report.pageCount())
        return hits;
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    for (int index = 0; index < int(page.commands.size()); ++index) {
        const DrawCommand &command = page.commands[size_t(index)];
        if (command.kind != DrawKind::Text || command.textLength == 0)
            continue;
        // Most texts of a report are short numbers and dates: not worth folding.
        if (command.textLength < folded.size() && !(command.flags & DrawCommand::AppendPageCount))
            continue;
        const QString text = foldForSearch(report.resolvedText(page, command));
        for (qsizetype at = text.indexOf(folded); at >= 0; at = text.indexOf(folded, at + folded.size()))
            hits.push_back({index, int(at), int(folded.size())});
    }
    return hits;
}

QRectF hitRectMm(const FinishedReport &report, int pageIndex, const TextHit &hit)
{
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return {};
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    if (hit.commandIndex < 0 || hit.commandIndex >= int(page.commands.size()))
        return {};
    const DrawCommand &command = page.commands[size_t(hit.commandIndex)];
    const QRectF box(command.xMm, command.yMm, command.widthMm, command.heightMm);
    if ((command.flags & DrawCommand::WordWrap) || command.fontIndex >= report.fonts.size())
        return box;

    // The renderer's placement of one line: aligned in its box, one font height high.
    const FontSpec &fontSpec = report.fonts[command.fontIndex];
    const QFontMetricsF metrics(fontSpec.toFont(fontSpec.sizePt * MeasureScale), &pointDevice());
    const qreal toMm = MmPerPt / MeasureScale;
    const QString text = report.resolvedText(page, command);
    const qreal before = metrics.horizontalAdvance(text.left(hit.start)) * toMm;
    const qreal through = metrics.horizontalAdvance(text.left(hit.start + hit.length)) * toMm;
    const qreal height = metrics.height() * toMm;
    const auto alignment = Qt::Alignment(command.alignment);
    qreal left = box.left();
    if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
        const qreal advance = metrics.horizontalAdvance(text) * toMm;
        left = (alignment & Qt::AlignRight) ? box.right() - advance : box.left() + (box.width() - advance) / 2;
    }
    qreal top = box.top();
    if (alignment & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (alignment & Qt::AlignBottom)
        top = box.bottom() - height;
    return QRectF(left + before, top, through - before, height);
}

} // namespace r200::report
