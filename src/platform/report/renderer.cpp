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
    // Figures and their punctuation as this font shapes them one by one, and which of them
    // follow each other without kerning or ligature; found the first time they are needed.
    bool plainChecked = false;
    std::array<bool, FigureCount> plainSingles{};
    std::array<ShapedGlyph, FigureCount> plainGlyphs{};
    std::array<qreal, FigureCount> plainAdvances{};
    std::array<std::array<bool, FigureCount>, FigureCount> plainPairs{};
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

    void glyphs(const QRawFont &, QRgb color, QPointF origin, const ShapedGlyph *glyphs, qsizetype count,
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
        const QPointF baseline(0, line.ascent());
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const quint32 rawFont = cache.rawFontIndex(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                shaped.glyphs.push_back({positions[i] - baseline, indexes[i], rawFont});
        }
    };

    // Numbers and dates, most of the texts that print once, are put together from their
    // characters shaped one by one, where the font shapes every pair of them the same way.
    auto checkPlain = [&](PreparedFont &font) {
        font.plainChecked = true;
        const QString &chars = figureChars();
        std::array<bool, FigureCount> &single = font.plainSingles;
        ShapedText shaped;
        for (int i = 0; i < FigureCount; ++i) {
            shapeLine(font, QString(chars[i]), shaped);
            single[size_t(i)] = shaped.glyphs.size() == 1;
            if (!single[size_t(i)])
                continue;
            font.plainGlyphs[size_t(i)] = shaped.glyphs.front();
            font.plainAdvances[size_t(i)] = font.metrics->horizontalAdvance(QString(chars[i]));
        }
        for (int i = 0; i < FigureCount; ++i) {
            for (int j = 0; j < FigureCount; ++j) {
                bool same = single[size_t(i)] && single[size_t(j)];
                if (same) {
                    const QString pair = QString(chars[i]) + chars[j];
                    shapeLine(font, pair, shaped);
                    const ShapedGlyph &a = font.plainGlyphs[size_t(i)];
                    const ShapedGlyph &b = font.plainGlyphs[size_t(j)];
                    const qreal advance = font.plainAdvances[size_t(i)];
                    same = shaped.glyphs.size() == 2
                        && shaped.glyphs[0].index == a.index && shaped.glyphs[0].font == a.font
                        && shaped.glyphs[0].position == a.position
                        && shaped.glyphs[1].index == b.index && shaped.glyphs[1].font == b.font
                        && shaped.glyphs[1].position == b.position + QPointF(advance, 0)
                        && font.metrics->horizontalAdvance(pair) == advance + font.plainAdvances[size_t(j)];
                }
                font.plainPairs[size_t(i)][size_t(j)] = same;
            }
        }
    };
    ShapedText plainText;
    auto plainShape = [&](PreparedFont &font, const QString &text) -> ShapedText * {
        if (text.isEmpty() || text.size() > 64 || figureIndex(text.front()) < 0)
            return nullptr;
        if (!font.plainChecked)
            checkPlain(font);
        plainText.glyphs.clear();
        qreal x = 0;
        int previous = -1;
        for (QChar c : text) {
            const int index = figureIndex(c);
            if (index < 0 || (previous >= 0 && !font.plainPairs[size_t(previous)][size_t(index)]))
                return nullptr;
            if (!font.plainSingles[size_t(index)])
                return nullptr;
            ShapedGlyph glyph = font.plainGlyphs[size_t(index)];
            glyph.position.rx() += x;
            plainText.glyphs.push_back(glyph);
            x += font.plainAdvances[size_t(index)];
            previous = index;
        }
        plainText.advance = x;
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
            // One call per font the text was shaped in (fallback fonts for missing characters).
            const ShapedGlyph *glyphs = shaped.glyphs.data();
            const qsizetype count = qsizetype(shaped.glyphs.size());
            for (qsizetype from = 0; from < count;) {
                qsizetype to = from + 1;
                while (to < count && glyphs[to].font == glyphs[from].font)
                    ++to;
                sink.glyphs(cache.rawFonts[glyphs[from].font], command.color, baseline, glyphs + from, to - from, text);
                from = to;
            }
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
