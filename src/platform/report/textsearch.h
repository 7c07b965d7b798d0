#pragma once

#include <QRectF>
#include <QString>

#include <vector>

namespace r200::report {

class FinishedReport;

// Text search over finished pages, as a reader looks for a word: case and accents are
// ignored ("acougue" finds "Açougue"), and a hit lies within one printed text.

// One hit: characters start..start + length of a text command of a page.
struct TextHit
{
    int commandIndex = 0;
    int start = 0;
    int length = 0;
};

// The text with case and accents taken off, one character for each of the text's, so that
// positions in it are positions in the text.
QString foldForSearch(const QString &text);

// Every hit of `folded` (a text passed through foldForSearch()) on a page, in the order the
// page draws its texts. None for an empty text.
std::vector<TextHit> findOnPage(const FinishedReport &report, int pageIndex, const QString &folded);

// Where a hit lies on the paper, in mm from the paper's top-left corner: the hit's own
// characters on a one-line text, the whole box of a text that wraps.
QRectF hitRectMm(const FinishedReport &report, int pageIndex, const TextHit &hit);

} // namespace r200::report
