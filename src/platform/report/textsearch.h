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

// The text a rectangle drawn over a page takes, as a PDF reader selects it: of a one-line text
// the characters whose middle lies inside the rectangle (never half of a character made of
// two code units or of a base and its marks), of a text that wraps the whole text when the
// rectangle meets its box. In reading order: top to bottom, and left to right on a line.
// `rectMm` is in mm from the paper's top-left corner.
std::vector<TextHit> textInRect(const FinishedReport &report, int pageIndex, const QRectF &rectMm);

// The selected pieces as one text to copy: pieces on one line joined by a space, lines by a
// line feed.
QString selectedText(const FinishedReport &report, int pageIndex, const std::vector<TextHit> &pieces);

} // namespace r200::report
