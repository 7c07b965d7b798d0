#include "platform/report/renderer.h"

#include "platform/report/pagemodel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace r200::report {

namespace {

// A one-line text shaped once: its glyph runs with the baseline's left end at (0, 0), and its
// advance (the width that alignment uses), measured the first time it is needed.
struct ShapedText
{
    QList<QGlyphRun> runs;
    qreal advance = -1;
};

struct PreparedFont
{
    QFont font;
    qreal ascentPx = 0;
    qreal heightPx = 0;
    std::optional<QFontMetricsF> metrics;
    QHash<QString, ShapedText> shaped;
};

// Shaped texts kept in all, over every font. A report of thousands of pages has far fewer
// distinct texts than that (captions, dates, codes); past it the oldest are dropped at once,
// which bounds the memory of a report whose texts seldom repeat.
constexpr qsizetype MaxShapedTexts = 40000;

} // namespace

struct PageRenderer::Cache
{
    // What the prepared fonts and shapes are valid for.
    int deviceType = -1;
    int dpiX = 0;
    int dpiY = 0;
    qreal pxPerMm = 0;
    std::vector<PreparedFont> fonts;
    qsizetype shapedCount = 0;

    void resetFor(const QPaintDevice *device, qreal scale, size_t fontCount)
    {
        const int type = device ? device->devType() : 0;
        const int x = device ? device->logicalDpiX() : 96;
        const int y = device ? device->logicalDpiY() : 96;
        if (type == deviceType && x == dpiX && y == dpiY && scale == pxPerMm && fonts.size() == fontCount)
            return;
        deviceType = type;
        dpiX = x;
        dpiY = y;
        pxPerMm = scale;
        fonts.clear();
        fonts.resize(fontCount);
        shapedCount = 0;
    }
};

PageRenderer::PageRenderer(const FinishedReport &report)
    : m_report(report)
    , m_cache(std::make_unique<Cache>())
{
}

PageRenderer::~PageRenderer() = default;

void PageRenderer::paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                             qreal pxPerMm, QPointF originPx)
{
    PageRenderer(report).paint(painter, pageIndex, pxPerMm, originPx);
}

void PageRenderer::paint(QPainter &painter, int pageIndex, qreal pxPerMm, QPointF originPx)
{
    const FinishedReport &report = m_report;
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return;
    const Page &page = report.pages[size_t(pageIndex)];
    QPaintDevice *device = painter.device();
    const qreal deviceDpi = device ? device->logicalDpiY() : 96;
    Cache &cache = *m_cache;
    cache.resetFor(device, pxPerMm, report.fonts.size());

    // Point sizes are set so that a size-8 font is 8/72 inch on paper at any zoom.
    auto fontFor = [&](quint16 index) -> PreparedFont & {
        PreparedFont &prepared = cache.fonts[index];
        if (!prepared.metrics) {
            const FontSpec &spec = report.fonts[index];
            prepared.font = QFont(spec.family);
            prepared.font.setPointSizeF(qMax(0.5, spec.sizePt * 25.4 * pxPerMm / deviceDpi));
            prepared.font.setBold(spec.bold);
            prepared.font.setItalic(spec.italic);
            prepared.metrics.emplace(prepared.font, device);
            prepared.ascentPx = prepared.metrics->ascent();
            prepared.heightPx = prepared.metrics->height();
        }
        return prepared;
    };

    // The text is shaped as QPainter::drawText(QPointF, QString) would shape it on this device,
    // once per font; the glyph runs keep the font's glyphs, so a PDF embeds the same subset
    // and its text stays extractable.
    auto shapedFor = [&](PreparedFont &font, const QString &text) -> ShapedText & {
        // Looked up by a view of the page's text; only a text kept is copied.
        auto found = font.shaped.find(text);
        if (found != font.shaped.end())
            return *found;
        if (cache.shapedCount >= MaxShapedTexts) {
            for (PreparedFont &other : cache.fonts)
                other.shaped.clear();
            cache.shapedCount = 0;
        }
        ShapedText shaped;
        QTextLayout layout(text, font.font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(painter.layoutDirection());
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e6);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (line.isValid()) {
            const qreal baseline = line.ascent();
            shaped.runs = layout.glyphRuns();
            for (QGlyphRun &run : shaped.runs) {
                QList<QPointF> positions = run.positions();
                for (QPointF &p : positions)
                    p.ry() -= baseline;
                run.setPositions(positions);
            }
        }
        ++cache.shapedCount;
        return *font.shaped.insert(QString(text.constData(), text.size()), std::move(shaped));
    };

    auto rectPx = [&](const DrawCommand &c) {
        return QRectF(originPx.x() + c.xMm * pxPerMm, originPx.y() + c.yMm * pxPerMm,
                      c.widthMm * pxPerMm, c.heightMm * pxPerMm);
    };

    painter.save();
    const QFont *currentFont = nullptr;
    QRgb currentColor = 0;
    bool penSet = false;
    QString pageCountText;
    for (const DrawCommand &command : page.commands) {
        switch (command.kind) {
        case DrawKind::Text: {
            if (command.fontIndex >= cache.fonts.size())
                break;
            PreparedFont &font = fontFor(command.fontIndex);
            if (!penSet || currentColor != command.color) {
                painter.setPen(QPen(QColor::fromRgba(command.color), 0));
                currentColor = command.color;
                penSet = true;
            }
            // Without a copy where the page's own text is the whole text.
            QString text;
            if (command.flags & DrawCommand::AppendPageCount) {
                if (pageCountText.isNull())
                    pageCountText = QString::number(report.pageCount());
                text = page.textOf(command) + pageCountText;
            } else if (int(command.data) + command.textLength <= page.text.size()) {
                text = QString::fromRawData(page.text.constData() + command.data, command.textLength);
            } else {
                text = page.textOf(command);
            }
            const QRectF box = rectPx(command);
            const auto alignment = Qt::Alignment(command.alignment);
            if (command.flags & DrawCommand::WordWrap) {
                if (currentFont != &font.font) {
                    painter.setFont(font.font);
                    currentFont = &font.font;
                }
                painter.drawText(box, int(alignment) | Qt::TextWordWrap | Qt::TextDontClip, text);
                break;
            }
            // One line: place the baseline ourselves, which is much cheaper than a text layout.
            ShapedText &shaped = shapedFor(font, text);
            qreal x = box.left();
            if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                if (shaped.advance < 0)
                    shaped.advance = font.metrics->horizontalAdvance(text);
                x = (alignment & Qt::AlignRight) ? box.right() - shaped.advance
                                                 : box.left() + (box.width() - shaped.advance) / 2;
            }
            qreal top = box.top();
            if (alignment & Qt::AlignVCenter)
                top += (box.height() - font.heightPx) / 2;
            else if (alignment & Qt::AlignBottom)
                top = box.bottom() - font.heightPx;
            const QPointF baseline(x, top + font.ascentPx);
            for (const QGlyphRun &run : std::as_const(shaped.runs))
                painter.drawGlyphRun(baseline, run);
            break;
        }
        case DrawKind::Line: {
            QPen pen(QColor::fromRgba(command.color), qMax(0.0, command.data / 1000.0 * pxPerMm));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            penSet = false;
            const QPointF from(originPx.x() + command.xMm * pxPerMm, originPx.y() + command.yMm * pxPerMm);
            painter.drawLine(from, from + QPointF(command.widthMm * pxPerMm, command.heightMm * pxPerMm));
            break;
        }
        case DrawKind::Rect:
            painter.fillRect(rectPx(command), QColor::fromRgba(command.color));
            break;
        case DrawKind::Image:
            if (command.data < report.images.size())
                painter.drawImage(rectPx(command), report.images[command.data]);
            break;
        case DrawKind::CheckBox: {
            const QRectF box = rectPx(command);
            const qreal side = qMin(box.width(), box.height());
            const QRectF square(box.left(), box.top() + (box.height() - side) / 2, side, side);
            QPen pen(QColor::fromRgba(command.color), qMax(1.0, 0.2 * pxPerMm));
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            penSet = false;
            painter.drawRect(square);
            if (command.flags & DrawCommand::Checked) {
                const QPointF a(square.left() + side * 0.2, square.top() + side * 0.55);
                const QPointF b(square.left() + side * 0.42, square.top() + side * 0.78);
                const QPointF c(square.left() + side * 0.8, square.top() + side * 0.22);
                painter.drawLine(a, b);
                painter.drawLine(b, c);
            }
            break;
        }
        }
    }
    painter.restore();
}

} // namespace r200::report
