/*
 * Reads only the parts of a PDF needed to find its objects, through seeks and bounded reads on the
 * open file. readTrailer() comes first: it scans the last 4 KB for the final trailer, takes
 * startxref, /Size, /Root and /Info from it, and calls readXref() to fill the map of object
 * offsets by walking the cross-reference sections back through /Prev. objectBody() and
 * pageObjects() rely on that map and on root. Parsing matches text patterns over Latin-1 and
 * expects a plain cross-reference table with one entry per line.
 */
#include "platform/report/pdfreader.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace r200::report {

QByteArray PdfReader::read(qint64 offset, qint64 length)
{
    // A negative offset or a failed seek gives an empty result; near the end of the file the read
    // may return fewer bytes than asked.
    if (offset < 0 || !m_file.seek(offset))
        return {};
    return m_file.read(length);
}

bool PdfReader::readXref(qint64 xrefAt)
{
    // Remembering each visited offset stops a /Prev chain that points back into itself.
    QList<qint64> visited;
    while (xrefAt >= 0 && !visited.contains(xrefAt)) {
        visited.append(xrefAt);
        QByteArray section;
        qsizetype trailer = -1;
        // Reads 64 KB, then 256 KB, 1 MB and so on up to 256 MB until "trailer" shows up; a short
        // read means the file ended, so a larger one would find nothing more.
        for (qint64 chunk = 64 * 1024; trailer < 0 && chunk <= 256 * 1024 * 1024; chunk *= 4) {
            section = read(xrefAt, chunk);
            trailer = section.indexOf("trailer");
            if (section.size() < chunk)
                break;
        }
        if (trailer < 0)
            return false;
        // The lines before the trailer must open with the "xref" keyword.
        const QList<QByteArray> lines = section.left(trailer).split('\n');
        if (lines.isEmpty() || !lines.first().trimmed().startsWith("xref"))
            return false;
        qint64 objectNo = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // A line such as "0 12" starts a subsection at object 0, and each three-field entry
            // after it takes the next number.
            if (fields.size() == 2) { // a subsection: first object and count
                objectNo = fields[0].toLongLong();
            } else if (fields.size() == 3 && objectNo >= 0) {
                // Only in-use entries are kept, and an object already seen keeps its offset,
                // because the newest section is read first.
                if (fields[2] == "n" && !m_offsets.contains(objectNo))
                    m_offsets.insert(objectNo, fields[0].toLongLong());
                ++objectNo;
            }
        }
        // /Prev is sought only inside the trailer dictionary, up to its first ">>".
        const qsizetype dictEnd = section.indexOf(">>", trailer);
        const QRegularExpressionMatch prev = QRegularExpression(QStringLiteral("/Prev\\s+(\\d+)"))
                                                 .match(QString::fromLatin1(section.mid(trailer, dictEnd - trailer)));
        xrefAt = prev.hasMatch() ? prev.captured(1).toLongLong() : -1;
    }
    // Success needs at least one in-use object across the whole chain.
    return !m_offsets.isEmpty();
}

bool PdfReader::readTrailer()
{
    fileSize = m_file.size();
    // Only the last 4 KB (or all of a smaller file) is read, so the final trailer and startxref
    // must lie there.
    const qint64 tailAt = qMax<qint64>(0, fileSize - 4096);
    const QByteArray end = read(tailAt, fileSize - tailAt);
    // The last "trailer" in the tail is the newest section's when updates were appended.
    const qsizetype trailerInEnd = end.lastIndexOf("trailer");
    if (end.lastIndexOf("startxref") < 0 || trailerInEnd < 0)
        return false;
    const QString tail = QString::fromLatin1(end.mid(trailerInEnd));
    const auto number = [&tail](const char *pattern) -> qint64 {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(pattern)).match(tail);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    previousXref = number("startxref\\s+(\\d+)");
    size = number("/Size\\s+(\\d+)");
    root = number("/Root\\s+(\\d+)\\s+0\\s+R");
    info = number("/Info\\s+(\\d+)\\s+0\\s+R");
    updated = tail.contains(QLatin1String("/Prev"));
    // startxref, /Size and /Root must all be present and the sections must yield offsets; /Info
    // may be missing.
    return previousXref >= 0 && size >= 0 && root >= 0 && readXref(previousXref);
}

QByteArray PdfReader::objectBody(qint64 objectNo)
{
    const auto at = m_offsets.constFind(objectNo);
    if (at == m_offsets.constEnd())
        return {};
    QByteArray object;
    qsizetype end = -1;
    // Reads 4 KB, 16 KB and so on up to 64 MB until "endobj" appears.
    for (qint64 chunk = 4096; end < 0 && chunk <= 64 * 1024 * 1024; chunk *= 4) {
        object = read(*at, chunk);
        end = object.indexOf("endobj");
        if (object.size() < chunk)
            break;
    }
    const qsizetype open = object.indexOf("<<");
    // The last ">>" before endobj closes the outer dictionary, so nested dictionaries stay in the
    // body; the object must begin with its own "N 0 obj" header.
    const qsizetype close = end < 0 ? -1 : object.lastIndexOf(">>", end);
    if (!object.startsWith(QByteArray(QByteArray::number(objectNo) + " 0 obj")) || open < 0 || close < open)
        return {};
    return object.mid(open + 2, close - open - 2);
}

std::vector<qint64> PdfReader::pageObjects(qint64 *tree)
{
    // The catalogue's /Pages reference names the root of the page tree.
    const QRegularExpressionMatch pagesRef =
        QRegularExpression(QStringLiteral("/Pages\\s+(\\d+)\\s+0\\s+R")).match(QString::fromLatin1(objectBody(root)));
    if (!pagesRef.hasMatch())
        return {};
    const qint64 pages = pagesRef.captured(1).toLongLong();
    const QRegularExpressionMatch kidList = QRegularExpression(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"))
                                                .match(QString::fromLatin1(objectBody(pages)));
    if (!kidList.hasMatch())
        return {};
    std::vector<qint64> kids;
    // The references inside the tree's /Kids array, in the order they appear, are the pages.
    auto refs = QRegularExpression(QStringLiteral("(\\d+)\\s+0\\s+R")).globalMatch(kidList.captured(1));
    while (refs.hasNext())
        kids.push_back(refs.next().captured(1).toLongLong());
    // `tree` is set only when a page list was found.
    if (tree)
        *tree = pages;
    return kids;
}

} // namespace r200::report
