#include "platform/report/pdfoutline.h"

#include "platform/report/pagemodel.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <vector>

namespace r200::report {

namespace {

QByteArray pdfTextString(const QString &text)
{
    QByteArray hex = "<FEFF";
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

// The dictionary of an object, without its "<<" and ">>"; empty when not found. Searched as
// bytes: a report's PDF runs to many megabytes.
QByteArray objectBody(const QByteArray &pdf, qint64 objectNo)
{
    const QByteArray head = '\n' + QByteArray::number(objectNo) + " 0 obj";
    const qsizetype at = pdf.lastIndexOf(head);
    if (at < 0)
        return {};
    const qsizetype open = pdf.indexOf("<<", at);
    const qsizetype end = pdf.indexOf("endobj", at);
    const qsizetype close = pdf.lastIndexOf(">>", end);
    if (open < 0 || end < 0 || close < open)
        return {};
    return pdf.mid(open + 2, close - open - 2);
}

struct Node
{
    int entry = -1; // index in the outline, -1 for the root
    int parent = -1;
    std::vector<int> children;
};

// Counts the descendants of a node that are shown when it is open.
int descendants(const std::vector<Node> &nodes, int index)
{
    int count = 0;
    for (int child : nodes[size_t(index)].children)
        count += 1 + descendants(nodes, child);
    return count;
}

} // namespace

bool addPdfOutline(const QString &fileName, const FinishedReport &report, int firstPage, int lastPage)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray pdf = file.readAll();

    const int startxrefAt = int(pdf.lastIndexOf("startxref"));
    const int trailerAt = int(pdf.lastIndexOf("trailer"));
    if (startxrefAt < 0 || trailerAt < 0)
        return false;
    const QByteArray tail = pdf.mid(trailerAt);
    const auto number = [&](const char *pattern) -> qint64 {
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(tail));
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    const qint64 previousXref = number("startxref\\s+(\\d+)");
    const qint64 size = number("/Size\\s+(\\d+)");
    const qint64 root = number("/Root\\s+(\\d+)\\s+0\\s+R");
    const qint64 info = number("/Info\\s+(\\d+)\\s+0\\s+R");
    if (previousXref < 0 || size < 0 || root < 0)
        return false;

    // The catalog as written, to be written again with the outline added.
    const QByteArray catalogBody = objectBody(pdf, root);
    const QRegularExpressionMatch pagesRef =
        QRegularExpression(QStringLiteral("/Pages\\s+(\\d+)\\s+0\\s+R")).match(QString::fromLatin1(catalogBody));
    if (catalogBody.isEmpty() || !pagesRef.hasMatch())
        return false;
    const QRegularExpressionMatch pagesTree = QRegularExpression(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"))
        .match(QString::fromLatin1(objectBody(pdf, pagesRef.captured(1).toLongLong())));
    if (!pagesTree.hasMatch())
        return false;
    std::vector<QByteArray> pageObjects;
    auto kids = QRegularExpression(QStringLiteral("(\\d+)\\s+0\\s+R")).globalMatch(pagesTree.captured(1));
    while (kids.hasNext())
        pageObjects.push_back(kids.next().captured(1).toLatin1());
    if (int(pageObjects.size()) != lastPage - firstPage + 1)
        return false;

    // The tree: pages at level 0, groups below the page where their header printed.
    std::vector<Node> nodes(1);
    std::vector<int> stack{0};
    std::vector<int> levels{-1};
    for (int i = 0; i < int(report.outline.size()); ++i) {
        const OutlineEntry &entry = report.outline[size_t(i)];
        if (entry.pageIndex < firstPage - 1 || entry.pageIndex > lastPage - 1)
            continue;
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
    if (nodes.size() == 1)
        return true;

    const auto objectNumber = [&](int node) { return size + node; };
    const qreal pageHeightPt = report.pageSizeMm.height() * 72 / 25.4;
    QByteArray update = "\n";
    std::vector<std::pair<qint64, qint64>> offsets; // object number, file offset
    const qint64 base = pdf.size();
    auto beginObject = [&](qint64 objectNo) {
        offsets.emplace_back(objectNo, base + update.size());
        update += QByteArray::number(objectNo) + " 0 obj\n<<";
    };
    auto ref = [](qint64 objectNo) -> QByteArray { return QByteArray::number(objectNo) + " 0 R"; };

    for (int index = 0; index < int(nodes.size()); ++index) {
        const Node &node = nodes[size_t(index)];
        beginObject(objectNumber(index));
        if (index == 0) {
            update += "/Type /Outlines";
        } else {
            const OutlineEntry &entry = report.outline[size_t(node.entry)];
            const auto &siblings = nodes[size_t(node.parent)].children;
            const auto position = std::find(siblings.begin(), siblings.end(), index) - siblings.begin();
            update += "/Title " + pdfTextString(entry.title) + " /Parent " + ref(objectNumber(node.parent));
            if (position > 0)
                update += " /Prev " + ref(objectNumber(siblings[size_t(position - 1)]));
            if (size_t(position + 1) < siblings.size())
                update += " /Next " + ref(objectNumber(siblings[size_t(position + 1)]));
            update += " /Dest [" + pageObjects[size_t(entry.pageIndex - (firstPage - 1))]
                + " 0 R /XYZ 0 " + QByteArray::number(pageHeightPt - entry.yMm * 72 / 25.4, 'f', 2) + " null]";
        }
        if (!node.children.empty()) {
            update += " /First " + ref(objectNumber(node.children.front())) + " /Last "
                + ref(objectNumber(node.children.back()));
            // Pages open at the top level; a page's groups are shown folded.
            const int count = descendants(nodes, index);
            update += " /Count " + QByteArray::number(index == 0 ? count : -count);
        }
        update += ">>\nendobj\n";
    }
    offsets.emplace_back(root, base + update.size());
    update += QByteArray::number(root) + " 0 obj\n<<" + catalogBody + " /Outlines " + ref(objectNumber(0))
        + " /PageMode /UseOutlines>>\nendobj\n";

    const qint64 xrefAt = base + update.size();
    std::sort(offsets.begin(), offsets.end());
    update += "xref\n";
    for (size_t i = 0; i < offsets.size();) {
        size_t j = i;
        while (j + 1 < offsets.size() && offsets[j + 1].first == offsets[j].first + 1)
            ++j;
        update += QByteArray::number(offsets[i].first) + ' ' + QByteArray::number(qint64(j - i + 1)) + '\n';
        for (size_t k = i; k <= j; ++k)
            update += QByteArray::number(offsets[k].second).rightJustified(10, '0') + " 00000 n \n";
        i = j + 1;
    }
    update += "trailer\n<< /Size " + QByteArray::number(size + qint64(nodes.size())) + " /Root " + ref(root);
    if (info >= 0)
        update += " /Info " + ref(info);
    update += " /Prev " + QByteArray::number(previousXref) + " >>\nstartxref\n" + QByteArray::number(xrefAt)
        + "\n%%EOF\n";
    return file.seek(base) && file.write(update) == update.size() && file.flush();
}

} // namespace r200::report
