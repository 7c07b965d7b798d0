#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace r200::report {

class FinishedReport;

// The document outline (bookmarks) of pages firstPage..lastPage (1-based) of the report: one
// object per node, numbered from firstObject on, each handed to writeObject with its number
// and its body (a dictionary). pageObject gives the object number of the report's page at an
// index (from 0). Returns the number of the outline's root, or 0 when there is no outline.
qint64 writePdfOutline(const FinishedReport &report, int firstPage, int lastPage, qint64 firstObject,
                       const std::function<qint64(int pageIndex)> &pageObject,
                       const std::function<void(qint64 objectNo, const QByteArray &body)> &writeObject);

// A text as a PDF text string (UTF-16, big-endian, in hex).
QByteArray pdfTextString(const QString &text);

} // namespace r200::report
