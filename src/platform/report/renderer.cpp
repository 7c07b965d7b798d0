#include "platform/report/renderer.h"

#include "platform/report/figures.h"
#include "platform/report/pagemodel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace r200::report {

namespace {

// A one-line text shaped once, and its advance (the width that alignment uses), measured the
// first time it is needed.
struct ShapedText
{
    std::vector<ShapedGlyph> glyphs;
    qreal advance = -1;
};

struct PreparedFont
{
    QFont font;
    qreal ascentPx = 0;
    qreal heightPx = 0;
    std::optional<QFontMetricsF> metrics;
    // Texts shaped since the last turnover, and those of the turn before: a text still in use
    // moves back to the recent ones, the others are dropped at the next turnover.
    QHash<QString, ShapedText> recent;
    QHash<QString, ShapedText> older;
    // Numbers and dates put together from their figures' glyphs; made the first time needed.
    std::optional<FigureAdvances> figures;
};

} // namespace

struct PageRenderer::Cache
{
    // What the prepared fonts and shapes are valid for.
    int deviceType = -1;
    int dpiX = 0;
    int dpiY = 0;
    qreal pxPerMm = 0;
    std::vector<PreparedFont> fonts;
    std::vector<QRawFont> rawFonts; // the fonts glyphs were shaped in
    qsizetype recentCount = 0;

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
        rawFonts.clear();
        recentCount = 0;
    }

    quint32 rawFontIndex(const QRawFont &font)
    {
        for (size_t i = 0; i < rawFonts.size(); ++i)
            if (rawFonts[i] == font)
                return quint32(i);
        rawFonts.push_back(font);
        return quint32(rawFonts.size() - 1);
    }

    void turnOver()
    {
        for (PreparedFont &font : fonts) {
            font.older = std::move(font.recent);
            font.recent = {};
        }
        recentCount = 0;
    }
};

// Glyphs of consecutive texts on one baseline in one font and colour, painted as one glyph run:
// a PDF then gets one text object for them instead of one per text, and each QPainter call has
// its cost. Painted before anything else is, so what lies over what does not change. A run
// does not go on to another baseline: text extraction (pdftotext without -layout) works out
// the reading order from the text objects too, and a run per line keeps the order it had.
class GlyphBatch
{
public:
    bool matches(quint32 font, QRgb color, qreal baseline) const
    {
        return !m_glyphs.isEmpty() && font == m_font && color == m_color && baseline == m_baseline;
    }

    void start(quint32 font, QRgb color, qreal baseline)
    {
        m_font = font;
        m_color = color;
        m_baseline = baseline;
    }
    void add(const ShapedGlyph &glyph, QPointF origin)
    {
        m_glyphs.append(glyph.index);
        m_positions.append(origin + glyph.position);
    }
    bool isEmpty() const { return m_glyphs.isEmpty(); }

    void paint(QPainter &painter, const std::vector<QRawFont> &fonts)
    {
        if (m_glyphs.isEmpty())
            return;
        {
            QGlyphRun run;
            run.setRawFont(fonts[m_font]);
            run.setGlyphIndexes(m_glyphs);
            run.setPositions(m_positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        } // the run shares the lists: gone before they are cleared, they keep their memory
        m_glyphs.clear();
        m_positions.clear();
    }

    QRgb color() const { return m_color; }

private:
    quint32 m_font = 0;
    QRgb m_color = 0;
    qreal m_baseline = 0;
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
};

PageRenderer::PageRenderer(const FinishedReport &report, qsizetype shapedTextsPerTurn)
    : m_report(report)
    , m_cache(std::make_unique<Cache>())
    , m_shapedTextsPerTurn(qMax<qsizetype>(1, shapedTextsPerTurn))
{
}

PageRenderer::~PageRenderer() = default;

void PageRenderer::paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                             qreal pxPerMm, QPointF originPx)
{
    PageRenderer(report).paint(painter, pageIndex, pxPerMm, originPx);
}

void appendGlyphsInTextOrder(const std::function<QList<QGlyphRun>(int from, int length)> &runs, QStringView text,
                             int from, int length, const std::function<quint32(const QRawFont &)> &fontIndex,
                             QPointF shift, std::vector<ShapedGlyph> &out)
{
    const QList<QGlyphRun> all = runs(from, length);
    if (all.size() <= 1) {
        for (const QGlyphRun &run : all) {
            const quint32 font = fontIndex(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                out.push_back({positions[i] + shift, indexes[i], font});
        }
        return;
    }
    // Character by character (a surrogate pair is one); a glyph that stands for several
    // characters comes once.
    const size_t start = out.size();
    for (int at = from; at < from + length; ++at) {
        const int size = at + 1 < from + length && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
        const QList<QGlyphRun> character = runs(at, size);
        at += size - 1;
        for (const QGlyphRun &run : character) {
            const quint32 font = fontIndex(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
                const ShapedGlyph glyph{positions[i] + shift, indexes[i], font};
                // The runs of a range place a glyph a rounding apart from where the whole text does.
                const bool taken = std::any_of(out.begin() + qsizetype(start), out.end(), [&](const ShapedGlyph &g) {
                    return g.index == glyph.index && g.font == glyph.font
                        && (g.position - glyph.position).manhattanLength() < 0.5;
                });
                if (!taken)
                    out.push_back(glyph);
            }
        }
    }
}

std::array<QPointF, 3> checkMark(const QRectF &square)
{
    const qreal side = square.width();
    return {QPointF(square.left() + side * 0.2, square.top() + side * 0.55),
            QPointF(square.left() + side * 0.42, square.top() + side * 0.78),
            QPointF(square.left() + side * 0.8, square.top() + side * 0.22)};
}

namespace {

// Draws a laid-out page with a QPainter (the screen, the printer, images).
class PainterSink final : public PageSink
{
public:
    PainterSink(QPainter &painter, const std::vector<QRawFont> &rawFonts, const std::vector<QImage> &images)
        : m_painter(painter), m_rawFonts(rawFonts), m_images(images)
    {
    }

    void glyphs(const QRawFont *, QRgb color, QPointF origin, const ShapedGlyph *glyphs, qsizetype count,
                QStringView) override
    {
        for (qsizetype i = 0; i < count; ++i) {
            if (!m_batch.matches(glyphs[i].font, color, origin.y())) {
                flush();
                m_batch.start(glyphs[i].font, color, origin.y());
            }
            m_batch.add(glyphs[i], origin);
        }
    }

    void wrappedText(const QFont &font, const QRectF &box, int flags, QRgb color, const QString &text) override
    {
        flush();
        setPenColor(color);
        if (m_currentFont != &font) {
            m_painter.setFont(font);
            m_currentFont = &font;
        }
        m_painter.drawText(box, flags, text);
    }

    void line(QPointF from, QPointF to, qreal widthPx, QRgb color) override
    {
        flush();
        QPen pen(QColor::fromRgba(color), widthPx);
        pen.setCapStyle(Qt::FlatCap);
        m_painter.setPen(pen);
        m_penSet = false;
        m_painter.drawLine(from, to);
    }

    void rect(const QRectF &box, QRgb color) override
    {
        flush();
        m_painter.fillRect(box, QColor::fromRgba(color));
    }

    void image(const QRectF &box, quint32 index) override
    {
        flush();
        m_painter.drawImage(box, m_images[index]);
    }

    void checkBox(const QRectF &square, qreal penWidthPx, bool checked, QRgb color) override
    {
        flush();
        m_painter.setPen(QPen(QColor::fromRgba(color), penWidthPx));
        m_painter.setBrush(Qt::NoBrush);
        m_penSet = false;
        m_painter.drawRect(square);
        if (checked) {
            const std::array<QPointF, 3> tick = checkMark(square);
            m_painter.drawLine(tick[0], tick[1]);
            m_painter.drawLine(tick[1], tick[2]);
        }
    }

    void flush()
    {
        if (m_batch.isEmpty())
            return;
        setPenColor(m_batch.color());
        m_batch.paint(m_painter, m_rawFonts);
    }

private:
    void setPenColor(QRgb color)
    {
        if (!m_penSet || m_currentColor != color) {
            m_painter.setPen(QPen(QColor::fromRgba(color), 0));
            m_currentColor = color;
            m_penSet = true;
        }
    }

    QPainter &m_painter;
    const std::vector<QRawFont> &m_rawFonts;
    const std::vector<QImage> &m_images;
    GlyphBatch m_batch;
    const QFont *m_currentFont = nullptr;
    QRgb m_currentColor = 0;
    bool m_penSet = false;
};

} // namespace

void PageRenderer::paint(QPainter &painter, int pageIndex, qreal pxPerMm, QPointF originPx)
{
    if (pageIndex < 0 || pageIndex >= m_report.pageCount())
        return;
    painter.save();
    PainterSink sink(painter, m_cache->rawFonts, m_report.images);
    layOut(pageIndex, painter.device(), pxPerMm, sink, originPx, painter.layoutDirection());
    sink.flush();
    painter.restore();
}

void PageRenderer::layOut(int pageIndex, const QPaintDevice *device, qreal pxPerMm, PageSink &sink,
                          QPointF originPx, Qt::LayoutDirection layoutDirection)
{
    const FinishedReport &report = m_report;
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return;
    const std::shared_ptr<const Page> pageHolder = report.page(pageIndex);
    const Page &page = *pageHolder;
    const qreal deviceDpi = device ? device->logicalDpiY() : 96;
    Cache &cache = *m_cache;
    cache.resetFor(device, pxPerMm, report.fonts.size());

    // Point sizes are set so that a size-8 font is 8/72 inch on paper at any zoom.
    auto fontFor = [&](quint16 index) -> PreparedFont & {
        PreparedFont &prepared = cache.fonts[index];
        if (!prepared.metrics) {
            const FontSpec &fontSpec = report.fonts[index];
            prepared.font = fontSpec.toFont(qMax(0.5, fontSpec.sizePt * 25.4 * pxPerMm / deviceDpi));
            prepared.metrics.emplace(prepared.font, device);
            prepared.ascentPx = prepared.metrics->ascent();
            prepared.heightPx = prepared.metrics->height();
        }
        return prepared;
    };

    // The text is shaped as QPainter::drawText(QPointF, QString) would shape it on this device;
    // the glyphs are the font's own, so a PDF embeds the same subset and its text stays
    // extractable.
    auto shapeLine = [&](const PreparedFont &font, const QString &text, ShapedText &shaped) {
        shaped.glyphs.clear();
        shaped.advance = -1;
        QTextLayout layout(text, font.font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(layoutDirection);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e6);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (!line.isValid())
            return;
        appendGlyphsInTextOrder([&](int from, int length) { return layout.glyphRuns(from, length); }, text, 0,
                                int(text.size()), [&](const QRawFont &font) { return cache.rawFontIndex(font); },
                                QPointF(0, -line.ascent()), shaped.glyphs);
    };

    // Numbers and dates, most of the texts that print once, are put together from their
    // characters shaped one by one, where the font shapes every pair of them the same way.
    ShapedText plainText;
    auto plainShape = [&](PreparedFont &font, const QString &text) -> ShapedText * {
        if (text.isEmpty() || figureIndex(text.front()) < 0)
            return nullptr;
        if (!font.figures) {
            font.figures.emplace(*font.metrics, [&](const QString &figures, std::vector<ShapedGlyph> &glyphs) {
                ShapedText shaped;
                shapeLine(font, figures, shaped);
                glyphs = std::move(shaped.glyphs);
            });
        }
        if (!font.figures->glyphs(text, plainText.glyphs, plainText.advance))
            return nullptr;
        return &plainText;
    };

    auto shapedFor = [&](PreparedFont &font, const QString &text) -> ShapedText & {
        if (ShapedText *plain = plainShape(font, text))
            return *plain;
        // Looked up by a view of the page's text; only a text kept is copied.
        auto found = font.recent.find(text);
        if (found != font.recent.end())
            return *found;
        if (cache.recentCount >= m_shapedTextsPerTurn)
            cache.turnOver();
        ++cache.recentCount;
        auto older = font.older.find(text);
        if (older != font.older.end()) {
            ShapedText moved = std::move(*older);
            font.older.erase(older);
            return *font.recent.insert(QString(text.constData(), text.size()), std::move(moved));
        }
        ShapedText shaped;
        shapeLine(font, text, shaped);
        return *font.recent.insert(QString(text.constData(), text.size()), std::move(shaped));
    };

    auto rectPx = [&](const DrawCommand &c) {
        return QRectF(originPx.x() + c.xMm * pxPerMm, originPx.y() + c.yMm * pxPerMm,
                      c.widthMm * pxPerMm, c.heightMm * pxPerMm);
    };

    QString pageCountText;
    for (const DrawCommand &command : page.commands) {
        switch (command.kind) {
        case DrawKind::Text: {
            if (command.fontIndex >= cache.fonts.size())
                break;
            PreparedFont &font = fontFor(command.fontIndex);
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
                sink.wrappedText(font.font, box, int(alignment) | Qt::TextWordWrap | Qt::TextDontClip, command.color,
                                 text);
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
            sink.glyphs(cache.rawFonts.data(), command.color, baseline, shaped.glyphs.data(),
                        qsizetype(shaped.glyphs.size()), text);
            break;
        }
        case DrawKind::Line: {
            const QPointF from(originPx.x() + command.xMm * pxPerMm, originPx.y() + command.yMm * pxPerMm);
            sink.line(from, from + QPointF(command.widthMm * pxPerMm, command.heightMm * pxPerMm),
                      qMax(0.0, command.data / 1000.0 * pxPerMm), command.color);
            break;
        }
        case DrawKind::Rect:
            sink.rect(rectPx(command), command.color);
            break;
        case DrawKind::Image:
            if (command.data < report.images.size())
                sink.image(rectPx(command), command.data);
            break;
        case DrawKind::CheckBox: {
            const QRectF box = rectPx(command);
            const qreal side = qMin(box.width(), box.height());
            const QRectF square(box.left(), box.top() + (box.height() - side) / 2, side, side);
            sink.checkBox(square, qMax(1.0, 0.2 * pxPerMm), command.flags & DrawCommand::Checked, command.color);
            break;
        }
        }
    }
}

} // namespace r200::report
