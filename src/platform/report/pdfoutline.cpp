/*
 * Builds the document outline (bookmarks) for a page range from the report's flat list of entries
 * with levels, then writes it as linked dictionary objects. A first pass keeps only the entries
 * whose page lies in the range and nests each one under the nearest earlier kept entry of a lower
 * level, using a stack of open ancestors. A second pass gives node i the number firstObject + i,
 * so every /Parent, /Prev, /Next, /First and /Last reference can be written without a lookup. Node
 * 0 is the /Outlines root.
 */
#include "platform/report/pdfoutline.h"

#include "platform/report/pagemodel.h"

#include <QByteArray>

#include <algorithm>

#include <vector>

namespace r200::report {

namespace {

// One node of the built tree; parent and children are indexes into the node vector.
struct Node
{
    int entry = -1; // index in the outline, -1 for the root
    int parent = -1;
    std::vector<int> children;
};

// Counts the descendants of a node that are shown when it is open.
int descendants(const std::vector<Node> &nodes, int index)
{
    // Recursive: each child counts itself plus its own descendants, so two children, one holding
    // three more, give 2 + 3 = 5.
    int count = 0;
    for (int child : nodes[size_t(index)].children)
        count += 1 + descendants(nodes, child);
    return count;
}

} // namespace

QByteArray pdfTextString(const QString &text)
{
    QByteArray hex = "<FEFF";
    // Each UTF-16 unit becomes four hex digits after the FEFF byte-order mark: é (U+00E9) gives
    // 00E9, and a character outside the BMP gives its two surrogate units.
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

qint64 writePdfOutline(const FinishedReport &report, int firstPage, int lastPage, qint64 firstObject,
                       const std::function<qint64(int)> &pageObject,
                       const std::function<void(qint64, const QByteArray &)> &writeObject)
{
    // The tree: each entry under the last one of a lower level before it.
    std::vector<Node> nodes(1);
    // The stack holds the open path of node indexes and levels holds their levels; the root's
    // level -1 is never popped by an entry of level 0 or more.
    std::vector<int> stack{0};
    std::vector<int> levels{-1};
    for (int i = 0; i < int(report.outline.size()); ++i) {
        const OutlineEntry &entry = report.outline[size_t(i)];
        // pageIndex counts from 0 and the range from 1: firstPage 3 and lastPage 5 keep pageIndex
        // 2 to 4.
        if (entry.pageIndex < firstPage - 1 || entry.pageIndex > lastPage - 1)
            continue;
        // Pops every open node of the same or a deeper level: after levels 0, 1, 2, an entry of
        // level 1 pops two and becomes a child of the level-0 node.
        while (levels.back() >= entry.level) {
            stack.pop_back();
            levels.pop_back();
        }
        Node node;
        node.entry = i;
        node.parent = stack.back();
        nodes.push_back(node);
        const int index = int(nodes.size() - 1);
        nodes[size_t(node.parent)].children.push_back(index);
        stack.push_back(index);
        levels.push_back(entry.level);
    }
    // Only the root is left when no entry falls in the range, so no objects are written and 0 is
    // returned.
    if (nodes.size() == 1)
        return 0;

    const auto objectNumber = [&](int node) { return firstObject + node; };
    // Points are mm × 72 / 25.4, and PDF y runs up from the page bottom: on a 297 mm page, yMm 10
    // gives 841.89 - 28.35 = 813.54.
    const qreal pageHeightPt = report.pageSizeMm.height() * 72 / 25.4;
    auto ref = [](qint64 objectNo) -> QByteArray { return QByteArray::number(objectNo) + " 0 R"; };

    QByteArray body;
    for (int index = 0; index < int(nodes.size()); ++index) {
        const Node &node = nodes[size_t(index)];
        body = "<<";
        if (index == 0) {
            body += "/Type /Outlines";
        } else {
            const OutlineEntry &entry = report.outline[size_t(node.entry)];
            const auto &siblings = nodes[size_t(node.parent)].children;
            // The node's place among its siblings decides its /Prev and /Next links.
            const auto position = std::find(siblings.begin(), siblings.end(), index) - siblings.begin();
            body += "/Title " + pdfTextString(entry.title) + " /Parent " + ref(objectNumber(node.parent));
            if (position > 0)
                body += " /Prev " + ref(objectNumber(siblings[size_t(position - 1)]));
            if (size_t(position + 1) < siblings.size())
                body += " /Next " + ref(objectNumber(siblings[size_t(position + 1)]));
            body += " /Dest [" + ref(pageObject(entry.pageIndex))
                + " /XYZ 0 " + QByteArray::number(pageHeightPt - entry.yMm * 72 / 25.4, 'f', 2) + " null]";
        }
        if (!node.children.empty()) {
            body += " /First " + ref(objectNumber(node.children.front())) + " /Last "
                + ref(objectNumber(node.children.back()));
            // The top level shows; the nodes under each are folded.
            const int count = descendants(nodes, index);
            // The root's count is how many nodes show; a negative count on a node marks it closed
            // with that many hidden.
            body += " /Count " + QByteArray::number(index == 0 ? count : -count);
        }
        body += ">>";
        // Nodes are written in index order, so their numbers run without gaps from firstObject.
        writeObject(objectNumber(index), body);
    }
    // The root is node 0, so its number is firstObject.
    return firstObject;
}

} // namespace r200::report
