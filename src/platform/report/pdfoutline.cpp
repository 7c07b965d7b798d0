#include "platform/report/pdfoutline.h"

#include "platform/report/pagemodel.h"
#include "platform/report/pdfreader.h"

#include <QByteArray>
#include <QFile>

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
    PdfReader reader(file);
    if (!reader.readTrailer())
        return false;
    const qint64 fileSize = reader.fileSize;
    const qint64 previousXref = reader.previousXref;
    const qint64 size = reader.size;
    const qint64 root = reader.root;
    const qint64 info = reader.info;

    // The catalog as written, to be written again with the outline added.
    const QByteArray catalogBody = reader.objectBody(root);
    const std::vector<qint64> pageObjects = reader.pageObjects();
    if (catalogBody.isEmpty())
        return false;
    if (int(pageObjects.size()) != lastPage - firstPage + 1)
        return false;

    // The tree: each entry under the last one of a lower level before it.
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
    const qint64 base = fileSize;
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
            update += " /Dest [" + ref(pageObjects[size_t(entry.pageIndex - (firstPage - 1))])
                + " /XYZ 0 " + QByteArray::number(pageHeightPt - entry.yMm * 72 / 25.4, 'f', 2) + " null]";
        }
        if (!node.children.empty()) {
            update += " /First " + ref(objectNumber(node.children.front())) + " /Last "
                + ref(objectNumber(node.children.back()));
            // The top level shows; the nodes under each are folded.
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

bool addPdfAuthor(const QString &fileName, const QString &author)
{
    if (author.isEmpty())
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    PdfReader reader(file);
    if (!reader.readTrailer() || reader.info < 0)
        return false;
    const qint64 fileSize = reader.fileSize;
    const qint64 previousXref = reader.previousXref;
    const qint64 size = reader.size;
    const qint64 root = reader.root;
    const qint64 info = reader.info;
    const QByteArray body = reader.objectBody(info);
    if (body.isEmpty())
        return false;
    // Qt's dictionary has no /Author of its own.
    const qint64 objectAt = fileSize + 1;
    QByteArray update = "\n" + QByteArray::number(info) + " 0 obj\n<<" + body + "\n/Author " + pdfTextString(author)
                        + "\n>>\nendobj\n";
    const qint64 xrefAt = fileSize + update.size();
    update += "xref\n" + QByteArray::number(info) + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0')
              + " 00000 n \ntrailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(root) + " 0 R /Info "
              + QByteArray::number(info) + " 0 R /Prev " + QByteArray::number(previousXref) + " >>\nstartxref\n"
              + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return file.seek(fileSize) && file.write(update) == update.size() && file.flush();
}

} // namespace r200::report
