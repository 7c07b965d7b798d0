#pragma once

#include <QByteArray>
#include <QHash>

#include <vector>

class QFile;

namespace r200::report {

// A PDF as QPdfWriter writes it (and as the updates here append to it), read where it is
// needed: the trailer, the cross-reference sections, a few objects, the page tree. A report's
// PDF runs to hundreds of megabytes; it is never read whole.
class PdfReader
{
public:
    explicit PdfReader(QFile &file) : m_file(file) {}

    QByteArray read(qint64 offset, qint64 length);

    // The last trailer of the file and every cross-reference section before it. False when
    // the file does not end as a PDF written by Qt (or updated here) does.
    bool readTrailer();

    // What readTrailer() found; -1 where the trailer has no such entry.
    qint64 fileSize = 0;
    qint64 previousXref = -1; // where the last cross-reference section starts
    qint64 size = -1;
    qint64 root = -1;
    qint64 info = -1;
    bool updated = false; // the last section points back to an earlier one (/Prev)

    // Offsets of the objects by number, the newest of each.
    const QHash<qint64, qint64> &offsets() const { return m_offsets; }
    // The dictionary of an object, without its "<<" and ">>"; empty when not found.
    QByteArray objectBody(qint64 objectNo);
    // The page objects of the catalog's page tree, in order, and the tree's own object in
    // `tree`; empty when the catalog has no such tree.
    std::vector<qint64> pageObjects(qint64 *tree = nullptr);

private:
    // Offsets of the objects from the cross-reference section at xrefAt and the ones before
    // it: an update appended to the file has a section of its own that points back to the
    // previous one with /Prev. The newest offset of an object wins.
    bool readXref(qint64 xrefAt);

    QFile &m_file;
    QHash<qint64, qint64> m_offsets; // object number to file offset
};

} // namespace r200::report
