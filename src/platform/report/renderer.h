#pragma once

#include <QPointF>

#include <memory>

class QPainter;

namespace r200::report {

class FinishedReport;

// Paints finished pages; the one place where the page model meets QPainter, shared by the
// viewer, the printer, the PDF file and images.
//
// A renderer kept over many pages (the PDF file, the printer) prepares each font once and
// shapes each distinct text of a font once: a report repeats its captions, dates and numbers on
// thousands of pages, and shaping them again for every page was most of the cost of painting.
// What it keeps is only valid for one report, one kind of device and one scale; it starts over
// by itself when the device's resolution or the scale changes.
class PageRenderer
{
public:
    explicit PageRenderer(const FinishedReport &report);
    ~PageRenderer();
    PageRenderer(const PageRenderer &) = delete;
    PageRenderer &operator=(const PageRenderer &) = delete;

    // Paints page pageIndex with the paper's top-left corner at originPx (device pixels),
    // at pxPerMm device pixels per mm. Paints no background.
    void paint(QPainter &painter, int pageIndex, qreal pxPerMm, QPointF originPx = {});

    // Paints one page with nothing kept for the next (the viewer's single page).
    static void paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                          qreal pxPerMm, QPointF originPx = {});

private:
    struct Cache;
    const FinishedReport &m_report;
    std::unique_ptr<Cache> m_cache;
};

} // namespace r200::report
