#pragma once

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QFont;
class QGlyphRun;
class QPaintDevice;
class QPainter;
class QRawFont;

namespace r200::report {

class FinishedReport;

// One glyph of a shaped text: its position from the left end of the baseline (device pixels),
// its index in its font, and that font (index in the renderer's table of fonts as shaped).
struct ShapedGlyph
{
    QPointF position;
    quint32 index = 0;
    quint32 font = 0;
};

// What a page is made of once laid out for a device, in device pixels from the top-left
// corner: the painter draws these, the PDF file writes them as they are.
class PageSink
{
public:
    virtual ~PageSink() = default;
    // The glyphs of one text, from `origin` (the left end of the baseline), each in its font
    // of `fonts` (ShapedGlyph::font; a text shaped with fallback fonts for missing characters
    // takes several). `text` is the text they were shaped from.
    virtual void glyphs(const QRawFont *fonts, QRgb color, QPointF origin, const ShapedGlyph *glyphs,
                        qsizetype count, QStringView text) = 0;
    // A text that wraps inside its box, laid out as QPainter::drawText(box, flags, text) does.
    virtual void wrappedText(const QFont &font, const QRectF &box, int flags, QRgb color, const QString &text) = 0;
    virtual void line(QPointF from, QPointF to, qreal widthPx, QRgb color) = 0;
    virtual void rect(const QRectF &box, QRgb color) = 0;
    virtual void image(const QRectF &box, quint32 index) = 0;
    // A square outline, with a tick in it when checked (checkMark() gives the tick's corners).
    virtual void checkBox(const QRectF &square, qreal penWidthPx, bool checked, QRgb color) = 0;
};

// The glyphs of laid-out text in the order of the characters they show, appended to `out`:
// `runs(from, length)` gives the glyph runs of a range of characters (QTextLayout::glyphRuns or
// QTextLine::glyphRuns), which come one per font, so that the glyphs of a text shaped in
// several fonts would otherwise come grouped by font. `text` is the laid-out text, whose
// characters from..from+length the runs show. `fontIndex` numbers a run's font for
// ShapedGlyph::font; `shift` moves every position.
void appendGlyphsInTextOrder(const std::function<QList<QGlyphRun>(int from, int length)> &runs, QStringView text,
                             int from, int length, const std::function<quint32(const QRawFont &)> &fontIndex,
                             QPointF shift, std::vector<ShapedGlyph> &out);

// The three corners of the tick drawn in a checked box.
std::array<QPointF, 3> checkMark(const QRectF &square);

// Lays out and paints finished pages; the one place where the page model meets fonts and
// devices, shared by the viewer, the printer, images (through QPainter) and the PDF file
// (through layOut(), see pdfwriter.h).
//
// A renderer kept over many pages (the PDF file, the printer) prepares each font once and
// shapes each distinct text of a font once: a report repeats its captions, dates and numbers on
// thousands of pages, and shaping them again for every page was most of the cost of painting.
// What it keeps is only valid for one report, one kind of device and one scale; it starts over
// by itself when the device's resolution or the scale changes.
class PageRenderer
{
public:
    // Shaped texts kept in one turn, over every font. A report of thousands of pages has far
    // fewer distinct texts that repeat (captions, dates, codes) than texts that print once (box
    // and sequence numbers); the turnover bounds the memory those take (two turns at most).
    static constexpr qsizetype DefaultShapedTextsPerTurn = 16384;

    // Renderers that work side by side (the PDF file's threads) share one renderer's budget.
    explicit PageRenderer(const FinishedReport &report, qsizetype shapedTextsPerTurn = DefaultShapedTextsPerTurn);
    ~PageRenderer();
    PageRenderer(const PageRenderer &) = delete;
    PageRenderer &operator=(const PageRenderer &) = delete;

    // Paints page pageIndex with the paper's top-left corner at originPx (device pixels),
    // at pxPerMm device pixels per mm. Paints no background.
    void paint(QPainter &painter, int pageIndex, qreal pxPerMm, QPointF originPx = {});

    // Paints one page with nothing kept for the next (the viewer's single page).
    static void paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                          qreal pxPerMm, QPointF originPx = {});

    // Lays out page pageIndex for `device` (its resolution sets the fonts) at pxPerMm device
    // pixels per mm, the paper's top-left corner at originPx, and hands what the page holds to
    // `sink` in painting order. `layoutDirection` is the painter's.
    void layOut(int pageIndex, const QPaintDevice *device, qreal pxPerMm, PageSink &sink,
                QPointF originPx = {}, Qt::LayoutDirection layoutDirection = Qt::LeftToRight);

private:
    struct Cache;
    const FinishedReport &m_report;
    std::unique_ptr<Cache> m_cache;
    qsizetype m_shapedTextsPerTurn;
};

} // namespace r200::report
