#pragma once

#include <QPointF>

class QPainter;

namespace r200::report {

class FinishedReport;

// Paints finished pages; the one place where the page model meets QPainter, shared by the
// viewer, the printer, the PDF file and images.
class PageRenderer
{
public:
    // Paints page pageIndex with the paper's top-left corner at originPx (device pixels),
    // at pxPerMm device pixels per mm. Paints no background.
    static void paintPage(QPainter &painter, const FinishedReport &report, int pageIndex,
                          qreal pxPerMm, QPointF originPx = {});
};

} // namespace r200::report
