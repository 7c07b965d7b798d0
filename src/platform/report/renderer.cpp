#include "platform/report/renderer.h"

#include "platform/report/pagemodel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <optional>

namespace r200::report {

namespace {

struct PreparedFont
{
    QFont font;
    qreal ascentPx = 0;
    qreal heightPx = 0;
    std::optional<QFontMetricsF> metrics;
};

} // namespace

void PageRenderer::paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                             qreal pxPerMm, QPointF originPx)
{
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return;
    const Page &page = report.pages[size_t(pageIndex)];
    QPaintDevice *device = painter.device();
    const qreal deviceDpi = device ? device->logicalDpiY() : 96;

    // Point sizes are set so that a size-8 font is 8/72 inch on paper at any zoom.
    std::vector<PreparedFont> fonts(report.fonts.size());
    auto fontFor = [&](quint16 index) -> PreparedFont & {
        PreparedFont &prepared = fonts[index];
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

    auto rectPx = [&](const DrawCommand &c) {
        return QRectF(originPx.x() + c.xMm * pxPerMm, originPx.y() + c.yMm * pxPerMm,
                      c.widthMm * pxPerMm, c.heightMm * pxPerMm);
    };

    painter.save();
    const QFont *currentFont = nullptr;
    QRgb currentColor = 0;
    bool penSet = false;
    for (const DrawCommand &command : page.commands) {
        switch (command.kind) {
        case DrawKind::Text: {
            if (command.fontIndex >= fonts.size())
                break;
            PreparedFont &font = fontFor(command.fontIndex);
            if (currentFont != &font.font) {
                painter.setFont(font.font);
                currentFont = &font.font;
            }
            if (!penSet || currentColor != command.color || painter.pen().widthF() != 0) {
                painter.setPen(QPen(QColor::fromRgba(command.color), 0));
                currentColor = command.color;
                penSet = true;
            }
            const QString text = report.resolvedText(page, command);
            const QRectF box = rectPx(command);
            const auto alignment = Qt::Alignment(command.alignment);
            if (command.flags & DrawCommand::WordWrap) {
                painter.drawText(box, int(alignment) | Qt::TextWordWrap | Qt::TextDontClip, text);
                break;
            }
            // One line: place the baseline ourselves, which is much cheaper than a text layout.
            qreal x = box.left();
            if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                const qreal advance = font.metrics->horizontalAdvance(text);
                x = (alignment & Qt::AlignRight) ? box.right() - advance
                                                 : box.left() + (box.width() - advance) / 2;
            }
            qreal top = box.top();
            if (alignment & Qt::AlignVCenter)
                top += (box.height() - font.heightPx) / 2;
            else if (alignment & Qt::AlignBottom)
                top = box.bottom() - font.heightPx;
            painter.drawText(QPointF(x, top + font.ascentPx), text);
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
