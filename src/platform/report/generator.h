#pragma once

#include "platform/report/pagemodel.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace r200::report {

class LayoutEngine;
class Report;

// The height in mm of a text wrapped in a box widthMm wide, as a memo in that font is laid out:
// for a report's own code that must bound what a memo will take.
qreal wrappedTextHeightMm(const FontSpec &font, qreal widthMm, const QString &text);
// The width in mm of a text on one line, as the layout measures it: for a report's own code
// that must make a box wide enough for a text the layout cannot cut (the page count).
qreal textWidthMm(const FontSpec &font, const QString &text);

// Lays a report definition out into finished pages in one pass over its pipeline. The page
// count is not needed in advance: "de N" of "Página X de N" is a placeholder that the devices
// fill in when they paint (FinishedReport::resolvedText()).
//
// Generation runs in steps on the caller's thread, so a viewer can show the first pages while
// the rest are being laid out:
//
//     ReportGenerator generator(report);
//     while (generator.generateNextPage())
//         showWhatIsThere(generator.pages());
//
// Each step reads whole records, so a record with a long sub-report may finish more than one
// page at once. Exceptions of before-print handlers or pipelines leave the step and end the
// generation (isFinished() becomes true, pages()->complete stays false).
class ReportGenerator
{
public:
    explicit ReportGenerator(Report &report);
    ~ReportGenerator();
    ReportGenerator(const ReportGenerator &) = delete;
    ReportGenerator &operator=(const ReportGenerator &) = delete;

    // Lays out until at least one more page is finished or the report ends. Returns false once
    // the report is finished (the last page included).
    bool generateNextPage();
    // Lays out everything that is left.
    void generateAll();
    bool isFinished() const;
    // Pages finished so far; the same object keeps growing while generation goes on.
    std::shared_ptr<const FinishedReport> pages() const;
    // Number of pages finished so far (the page being filled is not counted).
    int finishedPageCount() const;

    // Called after each page is finished, with its index (from 0).
    void setPageFinishedHandler(std::function<void(int pageIndex)> handler);
    // Bytes of finished pages kept in memory before older ones go to a temporary file
    // (FinishedReport::setMemoryBudget()).
    void setPageMemoryBudget(qint64 bytes);
    // Date and time that the date-time system variables print; now when not set.
    void setPrintDateTime(const QDateTime &dateTime);

private:
    std::unique_ptr<LayoutEngine> m_engine;
};

} // namespace r200::report
