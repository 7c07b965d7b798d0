#pragma once

#include <QString>

namespace r200::report {

// Puts the pages of two PDF files written by QPdfWriter (one cross-reference table, one page
// tree, nothing updated since) into `target`, the first file's pages first: the first file's
// objects as they are, the second's renumbered after them (its catalogue, information and
// page tree left out), and one page tree over both. The document information and catalogue
// are the first file's. Lets two threads each write half of a long report.
// False when a file cannot be read or is not of that shape, or when the target cannot be
// written; `error` then says which.
bool mergeQtPdfs(const QString &first, const QString &second, const QString &target, QString *error = nullptr);

} // namespace r200::report
