#include "platform/report/pdfmerge.h"

#include "platform/report/pdfreader.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <vector>

namespace r200::report {

namespace {

const QRegularExpression &referencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\b(\\d+) 0 (R|obj)\\b"));
    return pattern;
}

// A PDF as QPdfWriter leaves it, with nothing appended since (one cross-reference section),
// read object by object: each object runs from its offset to the next object or the table.
class QtPdf
{
public:
    explicit QtPdf(const QString &path) : m_file(path), m_reader(m_file) {}

    qint64 xrefAt = -1;
    qint64 size = 0; // object numbers in use, the free object 0 included
    qint64 root = -1;
    qint64 info = -1;
    qint64 pages = -1;
    std::vector<qint64> kids; // the page objects, in order

    bool load()
    {
        if (!m_file.open(QIODevice::ReadOnly) || !m_reader.readTrailer() || m_reader.updated)
            return false;
        xrefAt = m_reader.previousXref;
        size = m_reader.size;
        root = m_reader.root;
        info = m_reader.info;
        if (size <= 1 || root <= 0 || root >= size || info >= size)
            return false;
        m_offsets.assign(size_t(size), -1);
        for (auto it = m_reader.offsets().cbegin(); it != m_reader.offsets().cend(); ++it) {
            if (it.key() <= 0 || it.key() >= size || it.value() <= 0 || it.value() >= xrefAt)
                return false;
            m_offsets[size_t(it.key())] = it.value();
            m_starts.push_back(it.value());
        }
        std::sort(m_starts.begin(), m_starts.end());
        kids = m_reader.pageObjects(&pages);
        return !kids.empty() && pages > 0 && pages < size;
    }

    qint64 offset(qint64 objectNo) const { return m_offsets[size_t(objectNo)]; }

    // The object's bytes, "N 0 obj" to the next object (or the table); empty when missing.
    QByteArray object(qint64 objectNo)
    {
        const qint64 at = offset(objectNo);
        if (at < 0)
            return {};
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), at);
        const qint64 end = next == m_starts.end() ? xrefAt : *next;
        const QByteArray bytes = m_reader.read(at, end - at);
        if (!bytes.startsWith(QByteArray(QByteArray::number(objectNo) + " 0 obj")))
            return {};
        return bytes;
    }

    // The file's bytes from `from` to `to` onto `out`.
    bool copyTo(QFile &out, qint64 from, qint64 to)
    {
        constexpr qint64 kChunk = 1 << 20;
        for (qint64 at = from; at < to; at += kChunk) {
            const QByteArray chunk = m_reader.read(at, qMin(kChunk, to - at));
            if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                return false;
        }
        return true;
    }

    // Object numbers in file order.
    std::vector<qint64> objectsInFileOrder() const
    {
        std::vector<qint64> numbers;
        for (qint64 n = 1; n < size; ++n) {
            if (m_offsets[size_t(n)] >= 0)
                numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end(),
                  [this](qint64 a, qint64 b) { return m_offsets[size_t(a)] < m_offsets[size_t(b)]; });
        return numbers;
    }

private:
    QFile m_file;
    PdfReader m_reader;
    std::vector<qint64> m_offsets; // by object number; -1 when free
    std::vector<qint64> m_starts;  // the objects' offsets, sorted
};

// The object with its number and the numbers it refers to mapped; stream data, after the
// dictionary, is copied as it is.
QByteArray renumbered(const QByteArray &object, const std::function<qint64(qint64)> &map)
{
    const qsizetype stream = object.indexOf(">>\nstream\n");
    const qsizetype textEnd = stream < 0 ? object.size() : stream;
    const QString text = QString::fromLatin1(object.constData(), textEnd);
    QString out;
    out.reserve(text.size() + 16);
    qsizetype done = 0;
    auto it = referencePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += QString::number(map(m.captured(1).toLongLong())) + QStringLiteral(" 0 ") + m.captured(2);
        done = m.capturedEnd();
    }
    out += QStringView(text).mid(done);
    return out.toLatin1() + object.mid(textEnd);
}

} // namespace

bool mergeQtPdfs(const QString &first, const QString &second, const QString &target, QString *error)
{
    QFile out(target);
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const auto writeFailed = [&] { return fail(out.errorString()); };
    QtPdf a(first);
    QtPdf b(second);
    if (!a.load() || !b.load())
        return fail(QStringLiteral("as metades não são arquivos PDF do gravador"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return writeFailed();

    // The second file's objects come after the first's; its page tree is the first's.
    const qint64 shift = a.size - 1;
    const qint64 total = a.size + b.size - 1;
    const auto map = [&](qint64 n) { return n == b.pages ? a.pages : n + shift; };
    std::vector<qint64> offsets(size_t(total), -1);

    // The first file up to its table, as it is: its objects keep their offsets.
    if (!a.copyTo(out, 0, a.xrefAt))
        return writeFailed();
    for (qint64 n = 1; n < a.size; ++n)
        offsets[size_t(n)] = a.offset(n);

    for (const qint64 n : b.objectsInFileOrder()) {
        if (n == b.root || n == b.info || n == b.pages)
            continue;
        const QByteArray object = b.object(n);
        if (object.isEmpty())
            return fail(QStringLiteral("um objeto da segunda metade não foi encontrado"));
        offsets[size_t(n + shift)] = out.pos();
        const QByteArray moved = renumbered(object, map);
        if (out.write(moved) != moved.size())
            return writeFailed();
    }

    // One page tree over both, in place of the first file's.
    QByteArray tree = QByteArray::number(a.pages) + " 0 obj\n<<\n/Type /Pages\n/Kids \n[\n";
    for (const qint64 kid : a.kids)
        tree += QByteArray::number(kid) + " 0 R\n";
    for (const qint64 kid : b.kids)
        tree += QByteArray::number(map(kid)) + " 0 R\n";
    tree += "]\n/Count " + QByteArray::number(qint64(a.kids.size() + b.kids.size())) + "\n>>\nendobj\n";
    if (out.write("\n") != 1)
        return writeFailed();
    offsets[size_t(a.pages)] = out.pos();
    if (out.write(tree) != tree.size())
        return writeFailed();

    const qint64 xrefAt = out.pos();
    QByteArray table = "xref\n0 " + QByteArray::number(total) + "\n0000000000 65535 f \n";
    table.reserve(table.size() + total * 20);
    for (qint64 n = 1; n < total; ++n) {
        const qint64 at = offsets[size_t(n)];
        table += at >= 0 ? QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n" : QByteArray("0000000000 65535 f \n");
    }
    table += "trailer\n<<\n/Size " + QByteArray::number(total);
    if (a.info > 0)
        table += "\n/Info " + QByteArray::number(a.info) + " 0 R";
    table += "\n/Root " + QByteArray::number(a.root) + " 0 R\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    if (out.write(table) != table.size() || !out.flush())
        return writeFailed();
    out.close();
    return out.error() == QFileDevice::NoError || writeFailed();
}

} // namespace r200::report
