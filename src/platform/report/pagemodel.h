#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace r200::report {

// A font as the report names it; fontconfig maps the family ("Arial" becomes Liberation Sans).
struct FontSpec
{
    QString family = QStringLiteral("Arial");
    qreal sizePt = 8;
    bool bold = false;
    bool italic = false;

    // The font at a point size of its own (devices scale the size to their resolution).
    QFont toFont(qreal pointSize) const
    {
        QFont font(family);
        font.setPointSizeF(pointSize);
        font.setBold(bold);
        font.setItalic(italic);
        return font;
    }

    bool operator==(const FontSpec &other) const
    {
        return sizePt == other.sizePt && bold == other.bold && italic == other.italic
            && family == other.family;
    }
};

enum class DrawKind : quint8 { Text, Line, Rect, Image, CheckBox };

// One thing to draw on a finished page. Kept at 32 bytes: a report of thousands of pages holds
// hundreds of these per page, so there is no QString or QFont inside; texts live in the page's
// text pool and fonts and images in the report's tables.
struct DrawCommand
{
    enum Flag : quint8 {
        WordWrap = 0x01,        // text: wraps inside its box (memos)
        AppendPageCount = 0x02, // text: the report's page count is appended when painted
        Checked = 0x04,         // check box: ticked
    };

    // Box in mm from the top-left corner of the paper. A line runs from (xMm, yMm) to
    // (xMm + widthMm, yMm + heightMm).
    float xMm = 0;
    float yMm = 0;
    float widthMm = 0;
    float heightMm = 0;
    QRgb color = 0xff000000;
    // Text: offset in the page's text pool. Image: index in the report's image table.
    // Line: pen width in 1/1000 mm.
    quint32 data = 0;
    quint16 textLength = 0;
    quint16 fontIndex = 0;   // index in the report's font table
    DrawKind kind = DrawKind::Text;
    quint8 flags = 0;
    quint16 alignment = 0;   // Qt::Alignment bits of a text
};
static_assert(sizeof(DrawCommand) == 32, "DrawCommand should stay small");

struct Page
{
    std::vector<DrawCommand> commands;
    QString text; // text pool of the page's text commands

    QString textOf(const DrawCommand &command) const
    {
        return text.mid(int(command.data), command.textLength);
    }
};

// A node of the document outline: where a group starts. Level 1 is the outermost outlined group,
// level n the n-th outlined group counted from it; the page and position are those of the
// group's header, the first place where the group prints.
struct OutlineEntry
{
    int level = 0;
    QString title;
    int pageIndex = 0;
    float yMm = 0; // from the top of the paper
};

// The finished pages of a report, what every output device reads, through page().
//
// A report of a million boxes has hundreds of thousands of pages: only the pages read or added
// last stay in memory (up to memoryBudget() bytes); the others wait in a temporary file that
// goes away with the report. A report that fits the budget never touches the disk. Pages are
// immutable once added, so a page is written at most once.
class FinishedReport
{
public:
    FinishedReport();
    ~FinishedReport();
    FinishedReport(const FinishedReport &) = delete;
    FinishedReport &operator=(const FinishedReport &) = delete;

    QString documentName;
    QString title;  // of the report (Report::title); may be empty
    QString author; // the person the report was made for; may be empty
    QSizeF pageSizeMm; // the paper as it lies (landscape: wider than high), in mm
    std::vector<FontSpec> fonts;
    std::vector<QImage> images;
    std::vector<OutlineEntry> outline;
    // False while a generator is still adding pages: the page count is not known yet.
    bool complete = false;

    // Pages added so far.
    int pageCount() const;
    // The page at pageIndex (from 0), read back from the temporary file when it is not in
    // memory; an index out of range gives an empty page. Throws r200::Error when the file cannot
    // be read. Safe to call from several threads.
    std::shared_ptr<const Page> page(int pageIndex) const;
    void appendPage(Page page);

    // Text of a command as it prints, with the page count filled in.
    QString resolvedText(const Page &page, const DrawCommand &command) const;
    // Bytes held in memory by the pages and images, the measure of how light the model is.
    qint64 approximateBytes() const;
    // Bytes of pages written to the temporary file so far.
    qint64 spilledBytes() const;
    // The temporary file; empty while no page has gone there.
    QString spillFileName() const;
    // Bytes of pages kept in memory before older pages go to the temporary file.
    qint64 memoryBudget() const;
    void setMemoryBudget(qint64 bytes);

private:
    struct Store;
    std::unique_ptr<Store> m_store;
};

} // namespace r200::report
