/*
 * Finds a search text in the printed texts of a finished page, locates hits on the paper in mm,
 * and turns a rectangle dragged over a page into selected pieces and text to copy. foldForSearch
 * keeps one output character per input character, so offsets found in folded text are used
 * unchanged as TextHit positions in the resolved text. hitRectMm and textInRect both measure
 * one-line texts through placeLine; texts that wrap, or whose font index is out of range, fall
 * back to their command's whole box. readingLines orders pieces by their hit rectangles, and
 * textInRect and selectedText both rely on it, so they agree on the order.
 */
#include "platform/report/textsearch.h"

#include "platform/report/pagemodel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace r200::report {

namespace {

// 25.4 mm per inch over 72 points per inch, about 0.3528 mm a point: a width of 720 measured at
// MeasureScale 10 is 72 pt, which is 25.4 mm.
constexpr qreal MmPerPt = 25.4 / 72;
// Texts are measured ten times their size on a 72-dpi device (a pixel is a point), where
// hinting no longer moves widths.
constexpr qreal MeasureScale = 10;

const QImage &pointDevice()
{
    // Built once, on first use; 72 / 0.0254 is about 2834.6 dots per metre, rounded to 2835, which
    // makes one pixel one point.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(72 / 0.0254));
        image.setDotsPerMeterY(qRound(72 / 0.0254));
        return image;
    }();
    return device;
}

} // namespace

// Folded with no change in length: ASCII is only lowercased; any other character with a canonical
// decomposition is replaced by its first part before case folding.
QString foldForSearch(const QString &text)
{
    // Left uninitialized because the loop writes every slot.
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out[i] = c.toLower();
            continue;
        }
        // Only the first part of the decomposition is kept, so its marks are dropped: 'Ç'
        // decomposes to 'C' plus a combining cedilla, keeps 'C', and folds to 'c'.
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
    // Holding the shared pointer keeps the page alive while the reference below is in use.
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    for (int index = 0; index < int(page.commands.size()); ++index) {
        const DrawCommand &command = page.commands[size_t(index)];
        if (command.kind != DrawKind::Text || command.textLength == 0)
            continue;
        // Most texts of a report are short numbers and dates: not worth folding.
        if (command.textLength < folded.size() && !(command.flags & DrawCommand::AppendPageCount))
            continue;
        // Commands flagged AppendPageCount are folded whatever their textLength.
        const QString text = foldForSearch(report.resolvedText(page, command));
        // The search resumes after the end of each hit, so hits never overlap: "aa" in "aaa" gives
        // one hit, at 0.
        for (qsizetype at = text.indexOf(folded); at >= 0; at = text.indexOf(folded, at + folded.size()))
            hits.push_back({index, int(at), int(folded.size())});
    }
    return hits;
}

namespace {

// One text as the renderer places it on a single line: aligned in its box, one font height
// high. Positions in mm from the paper's top-left corner.
struct PlacedLine
{
    QFontMetricsF metrics;
    QString text;
    qreal leftMm = 0;
    qreal topMm = 0;
    qreal heightMm = 0;

    // Width of the first `length` characters, measured at ten times size in points, turned back
    // into mm: 300 becomes 300 × 0.3528 / 10, about 10.58 mm.
    qreal advanceMm(qsizetype length) const
    {
        return metrics.horizontalAdvance(text.left(length)) * MmPerPt / MeasureScale;
    }
};

// fontIndex indexes report.fonts unchecked, so callers check placedOnOneLine first. Centred
// example: a box at 10 mm, 50 mm wide, with a 20 mm advance gives leftMm 10 + (50 − 20) / 2 = 25.
PlacedLine placeLine(const FinishedReport &report, const Page &page, const DrawCommand &command)
{
    const FontSpec &fontSpec = report.fonts[command.fontIndex];
    PlacedLine line{QFontMetricsF(fontSpec.toFont(fontSpec.sizePt * MeasureScale), &pointDevice()),
        report.resolvedText(page, command)};
    const QRectF box(command.xMm, command.yMm, command.widthMm, command.heightMm);
    line.heightMm = line.metrics.height() * MmPerPt / MeasureScale;
    const auto alignment = Qt::Alignment(command.alignment);
    line.leftMm = box.left();
    if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
        const qreal advance = line.advanceMm(line.text.size());
        line.leftMm = (alignment & Qt::AlignRight) ? box.right() - advance : box.left() + (box.width() - advance) / 2;
    }
    line.topMm = box.top();
    if (alignment & Qt::AlignVCenter)
        line.topMm += (box.height() - line.heightMm) / 2;
    else if (alignment & Qt::AlignBottom)
        line.topMm = box.bottom() - line.heightMm;
    return line;
}

bool placedOnOneLine(const FinishedReport &report, const DrawCommand &command)
{
    // False sends callers to the command's whole box; it also keeps placeLine from reading past
    // report.fonts.
    return !(command.flags & DrawCommand::WordWrap) && command.fontIndex < report.fonts.size();
}

// Pieces grouped into the lines a reader sees, each line left to right, the lines top to
// bottom: a piece belongs to the line whose first piece its vertical middle falls in.
std::vector<std::vector<TextHit>> readingLines(const FinishedReport &report, int pageIndex,
    const std::vector<TextHit> &pieces)
{
    struct Placed
    {
        TextHit piece;
        QRectF rectMm;
    };
    std::vector<Placed> placed;
    placed.reserve(pieces.size());
    for (const TextHit &piece : pieces)
        placed.push_back({piece, hitRectMm(report, pageIndex, piece)});
    // The stable sort keeps the page's drawing order among pieces with equal tops.
    std::stable_sort(placed.begin(), placed.end(),
        [](const Placed &a, const Placed &b) { return a.rectMm.top() < b.rectMm.top(); });
    std::vector<std::vector<Placed>> lines;
    for (const Placed &item : placed) {
        const qreal middle = item.rectMm.center().y();
        // A piece is tested only against the first, topmost piece of each line; when its middle
        // falls in none of them, it starts a new line.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::vector<Placed> &l) {
            return middle >= l.front().rectMm.top() && middle <= l.front().rectMm.bottom();
        });
        if (line == lines.end())
            lines.push_back({item});
        else
            line->push_back(item);
    }
    std::vector<std::vector<TextHit>> result;
    for (std::vector<Placed> &line : lines) {
        std::stable_sort(line.begin(), line.end(),
            [](const Placed &a, const Placed &b) { return a.rectMm.left() < b.rectMm.left(); });
        std::vector<TextHit> pieceLine;
        for (const Placed &item : line)
            pieceLine.push_back(item.piece);
        result.push_back(std::move(pieceLine));
    }
    return result;
}

} // namespace

// Returns an empty QRectF for a page or command index out of range.
QRectF hitRectMm(const FinishedReport &report, int pageIndex, const TextHit &hit)
{
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return {};
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    if (hit.commandIndex < 0 || hit.commandIndex >= int(page.commands.size()))
        return {};
    const DrawCommand &command = page.commands[size_t(hit.commandIndex)];
    if (!placedOnOneLine(report, command))
        return QRectF(command.xMm, command.yMm, command.widthMm, command.heightMm);
    const PlacedLine line = placeLine(report, page, command);
    // The hit's x and width come from advances of whole prefixes, so kerning before and inside the
    // hit counts.
    const qreal before = line.advanceMm(hit.start);
    const qreal through = line.advanceMm(hit.start + hit.length);
    return QRectF(line.leftMm + before, line.topMm, through - before, line.heightMm);
}

std::vector<TextHit> textInRect(const FinishedReport &report, int pageIndex, const QRectF &rectMm)
{
    std::vector<TextHit> pieces;
    // Normalized so that a rectangle dragged in any direction works; an empty one selects nothing.
    const QRectF area = rectMm.normalized();
    if (pageIndex < 0 || pageIndex >= report.pageCount() || area.isEmpty())
        return pieces;
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    for (int index = 0; index < int(page.commands.size()); ++index) {
        const DrawCommand &command = page.commands[size_t(index)];
        if (command.kind != DrawKind::Text)
            continue;
        const QRectF box(command.xMm, command.yMm, command.widthMm, command.heightMm);
        if (!placedOnOneLine(report, command)) {
            if (box.intersects(area)) {
                const int length = int(report.resolvedText(page, command).size());
                if (length > 0)
                    pieces.push_back({index, 0, length});
            }
            continue;
        }
        // Cheap test first: most of a page's texts lie outside the rectangle.
        if (!box.adjusted(-box.width(), -box.height(), box.width(), box.height()).intersects(area))
            continue;
        const PlacedLine line = placeLine(report, page, command);
        const qreal middleMm = line.topMm + line.heightMm / 2;
        // A line is taken only when its vertical middle lies within the rectangle.
        if (line.text.isEmpty() || middleMm < area.top() || middleMm > area.bottom())
            continue;
        // Whole characters as a reader sees them: a base with its marks, a pair of surrogates.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, line.text);
        qsizetype from = -1;
        qsizetype to = -1;
        qsizetype start = 0;
        qreal startMm = 0;
        // toNextBoundary returns -1 after the last cluster, which ends the loop. Example: "AB" at
        // leftMm 10 with 5 mm per letter, against a rectangle from 12 to 30 mm: the middles 12.5
        // and 17.5 both lie inside, so the piece is 0..2.
        for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
            const qreal endMm = line.advanceMm(end);
            const qreal middle = line.leftMm + (startMm + endMm) / 2;
            if (middle >= area.left() && middle <= area.right()) {
                if (from < 0)
                    from = start;
                to = end;
            }
            start = end;
            startMm = endMm;
        }
        // The clusters from the first to the last one inside give a single piece for each command.
        if (from >= 0)
            pieces.push_back({index, int(from), int(to - from)});
    }
    std::vector<TextHit> ordered;
    for (const std::vector<TextHit> &line : readingLines(report, pageIndex, pieces))
        ordered.insert(ordered.end(), line.begin(), line.end());
    return ordered;
}

// Pieces with a command index out of range are left out; an empty piece list or bad page gives an
// empty text.
QString selectedText(const FinishedReport &report, int pageIndex, const std::vector<TextHit> &pieces)
{
    if (pieces.empty() || pageIndex < 0 || pageIndex >= report.pageCount())
        return {};
    const std::shared_ptr<const Page> held = report.page(pageIndex);
    const Page &page = *held;
    QStringList lines;
    for (const std::vector<TextHit> &line : readingLines(report, pageIndex, pieces)) {
        QStringList words;
        for (const TextHit &piece : line) {
            if (piece.commandIndex < 0 || piece.commandIndex >= int(page.commands.size()))
                continue;
            words << report.resolvedText(page, page.commands[size_t(piece.commandIndex)]).mid(piece.start, piece.length);
        }
        lines << words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace r200::report
