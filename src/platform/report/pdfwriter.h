#pragma once

class QFile;

namespace r200::report {

class FinishedReport;

// Writes pages first..last (1-based, inclusive) of a report as a PDF into `file` (open for
// writing, empty): the pages laid out by PageRenderer as the printer would paint them, text as
// glyphs of fonts embedded once as subsets (with a map back to the text, so that search and
// text extraction work), the outline and the document information.
//
// Pages are laid out and compressed on every core and written in order as they come, so
// memory stays flat at any page count; fonts, images and the outline go at the end.
// Throws r200::Error when the file cannot be written; the file is then incomplete.
void writePdfPages(const FinishedReport &report, QFile &file, int first, int last);

} // namespace r200::report
