#pragma once

#include <QString>

class QPageLayout;

namespace r200::report {

class FinishedReport;

// The report's paper, without margins (the pages carry their own), as the printer and the PDF
// file set it.
QPageLayout pageLayoutFor(const FinishedReport &report);

// Writes finished pages to a PDF file: text kept as text (extractable), font subsets embedded,
// pictures as images, and an outline (bookmarks) with a node per outlined group.
// fromPage/toPage are 1-based and inclusive; 0 means the first or the last page.
// Throws r200::Error when the file cannot be written.
void writePdf(const FinishedReport &report, const QString &fileName, int fromPage = 0, int toPage = 0);

} // namespace r200::report
