#pragma once

#include <QString>

namespace r200::report {

class FinishedReport;

// QPdfWriter (Qt 6.4) writes no bookmarks. This appends them to a PDF it wrote, as an
// incremental update (new outline objects, a new catalog and a cross-reference section that
// points back to the original one), so the pages themselves are not touched.
// Pages firstPage..lastPage (1-based) of the report are pages 1.. of the file.
// Returns false, leaving the file as it was, when the file is not laid out as expected.
bool addPdfOutline(const QString &fileName, const FinishedReport &report, int firstPage, int lastPage);

// QPdfWriter (Qt 6.4) cannot name the author either: this adds it to the document information
// the same way, as an incremental update that replaces the information dictionary. Does
// nothing for an empty author; returns false, leaving the file as it was, when the file is
// not laid out as expected.
bool addPdfAuthor(const QString &fileName, const QString &author);

} // namespace r200::report
