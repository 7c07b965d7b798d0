/*
 * Writes a finished report to a QDataStream in a fixed order: header, fonts, images, pages with
 * their draw commands, outline, then title and author. It reads the report back in the same order.
 * While loading, each count and string length is checked against the bytes left before anything is
 * reserved, and each index, size and position is checked against what was already read. A damaged
 * file therefore becomes an Error. The file overload writes to a work path and commits it only
 * after a full write.
 */
#include "platform/report/archive.h"

#include "platform/core/errors.h"
#include "platform/core/fileerror.h"
#include "platform/core/interruption.h"
#include "platform/report/pagemodel.h"
#include "platform/report/replacingfile.h"

#include <QDataStream>
#include <QFile>

#include <cmath>

namespace r200::report {

namespace {

constexpr quint32 Magic = 0x52325241; // "R2RA"
// The loader accepts this version or lower and refuses a higher one.
constexpr quint16 Version = 1;

QString unreadable()
{
    return QStringLiteral("Arquivo de relatório inválido ou danificado");
}

// The fewest bytes each item takes in the file: a count that more items than the rest of the
// file can hold is refused before anything is reserved for them.
constexpr qint64 kFontBytes = 4 + 8 + 1 + 1;
constexpr qint64 kImageBytes = 4;
// A page takes at least its text's 4-byte length prefix and its 4-byte command count.
constexpr qint64 kPageBytes = 4 + 4;
// A figure lower than a command's real size only lets larger counts through, and never refuses a
// good file.
constexpr qint64 kCommandBytes = 4 * 4 + 4 + 4 + 2 + 2 + 1 + 1 + 2;
constexpr qint64 kOutlineBytes = 4 + 4 + 4 + 4;
// The longest side of paper that any printer takes, in mm: a bigger page is refused, since
// showing it would take more memory than any screen needs.
constexpr double kMaxPaperMm = 5000;
// How far from the paper's corner a drawing may lie, in mm: farther is a damaged position.
constexpr double kMaxPositionMm = 10000;

qint64 bytesLeft(const QIODevice &device)
{
    // For a sequential device, only the bytes already available count; for others, the size minus
    // the position.
    return device.isSequential() ? device.bytesAvailable() : device.size() - device.pos();
}

// A count read from the file, refused when the rest of the file cannot hold that many items.
quint32 readCount(QDataStream &in, qint64 itemBytes)
{
    quint32 count = 0;
    in >> count;
    // Dividing bounds the count without forming a product. For example, 100 bytes left with 8-byte
    // pages allows at most 12 pages.
    if (in.status() != QDataStream::Ok || qint64(count) > bytesLeft(*in.device()) / itemBytes)
        throw Error(unreadable());
    return count;
}

// A string's length is checked against the rest of the file before it is read.
void readString(QDataStream &in, QString &text)
{
    // QDataStream prefixes a QString with its byte count as a big-endian quint32, and 0xffffffff
    // marks a null string. peek reads the prefix without consuming it.
    const QByteArray prefix = in.device()->peek(4);
    // With fewer than 4 bytes left, the read below fails and sets the stream's status.
    if (prefix.size() == 4) {
        const quint32 bytes = (quint32(quint8(prefix[0])) << 24) | (quint32(quint8(prefix[1])) << 16)
                              | (quint32(quint8(prefix[2])) << 8) | quint32(quint8(prefix[3]));
        // The prefix is still unread, so 4 is taken off the bytes left.
        if (bytes != 0xffffffffu && qint64(bytes) > bytesLeft(*in.device()) - 4)
            throw Error(unreadable());
    }
    in >> text;
}

bool finite(float value)
{
    return std::isfinite(value);
}

} // namespace

void saveArchive(const FinishedReport &report, QIODevice &device, int fromPage, int toPage)
{
    // Page numbers are 1-based, and 0 or less means "from the first" or "through the last". For
    // example, pages 3 to 10 of a 5-page report give first 3 and last 5, so indices 2 to 4 are
    // written.
    const int first = fromPage > 0 ? fromPage : 1;
    const int last = toPage > 0 ? qMin(toPage, report.pageCount()) : report.pageCount();
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << Magic << Version;
    out << report.documentName << report.pageSizeMm;
    out << quint32(report.fonts.size());
    for (const FontSpec &font : report.fonts)
        out << font.family << double(font.sizePt) << font.bold << font.italic;
    out << quint32(report.images.size());
    for (const QImage &image : report.images)
        out << image;
    // qMax writes 0 pages when first lies past last.
    out << quint32(qMax(0, last - first + 1));
    for (int index = first - 1; index < last; ++index) {
        // Checked before each page, so a long save stops between pages with Interrupted.
        throwIfInterrupted();
        // Holding the shared_ptr keeps the page alive while it is written.
        const std::shared_ptr<const Page> pageHolder = report.page(index);
        const Page &page = *pageHolder;
        out << page.text << quint32(page.commands.size());
        for (const DrawCommand &c : page.commands)
            out << c.xMm << c.yMm << c.widthMm << c.heightMm << c.color << c.data << c.textLength
                << c.fontIndex << quint8(c.kind) << c.flags << c.alignment;
    }
    // The outline count goes before its entries because the reader needs it first, so matching
    // entries are counted in a first pass.
    quint32 outlineCount = 0;
    for (const OutlineEntry &entry : report.outline)
        outlineCount += entry.pageIndex >= first - 1 && entry.pageIndex < last;
    out << outlineCount;
    for (const OutlineEntry &entry : report.outline)
        if (entry.pageIndex >= first - 1 && entry.pageIndex < last)
            out << qint32(entry.level) << entry.title << qint32(entry.pageIndex - (first - 1)) << entry.yMm;
    // After everything else: a reader of files without it stops before it, and it is optional
    // to this one.
    out << report.title << report.author;
    // Stream failures are gathered in its status and checked once here.
    if (out.status() != QDataStream::Ok)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de relatório"));
}

void saveArchive(const FinishedReport &report, const QString &fileName, int fromPage, int toPage)
{
    // Writes go to the work path; only commit(), after a full flush and close, puts them at
    // fileName.
    ReplacingFile out(fileName);
    QFile file(out.workPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, fileErrorText(file)));
    bool written = true;
    try {
        saveArchive(report, file, fromPage, toPage);
    } catch (const Interrupted &) {
        throw;
    } catch (const Error &) {
        // Other Errors become a failed write, so the message names the file and the system's
        // cause.
        written = false;
    }
    // flush hands Qt's buffer to the system, which is where a full disk shows; fileErrorText then
    // names it.
    if (!written || !file.flush() || file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, fileErrorText(file)));
    file.close();
    out.commit();
}

std::shared_ptr<FinishedReport> loadArchive(QIODevice &device)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    // Magic is checked before version, so a foreign file gets the generic message.
    if (magic != Magic)
        throw Error(unreadable());
    if (version > Version)
        throw Error(QStringLiteral("Arquivo de relatório de uma versão mais nova (%1)").arg(version));

    auto report = std::make_shared<FinishedReport>();
    readString(in, report->documentName);
    in >> report->pageSizeMm;
    const QSizeF &size = report->pageSizeMm;
    // Status is checked once the header is read; a negative or non-finite size is refused.
    if (in.status() != QDataStream::Ok || !std::isfinite(size.width()) || !std::isfinite(size.height())
        || size.width() < 0 || size.height() < 0)
        throw Error(unreadable());
    if (size.width() > kMaxPaperMm || size.height() > kMaxPaperMm)
        throw Error(QStringLiteral("O arquivo de relatório tem páginas de %1 x %2 mm; nenhuma impressora usa papel "
                                   "com mais de %3 mm de lado")
                        .arg(qRound64(size.width()))
                        .arg(qRound64(size.height()))
                        .arg(qRound64(kMaxPaperMm)));
    quint32 count = readCount(in, kFontBytes);
    // The loop also stops once the stream fails, and the next check then refuses the file.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        FontSpec font;
        double sizePt = 0;
        readString(in, font.family);
        in >> sizePt >> font.bold >> font.italic;
        // A font size is refused beyond 1000 pt either way or when it is not finite.
        if (!std::isfinite(sizePt) || qAbs(sizePt) > 1000)
            throw Error(unreadable());
        font.sizePt = sizePt;
        report->fonts.push_back(font);
    }
    count = readCount(in, kImageBytes);
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QImage image;
        in >> image;
        report->images.push_back(image);
    }
    count = readCount(in, kPageBytes);
    for (quint32 p = 0; p < count && in.status() == QDataStream::Ok; ++p) {
        Page page;
        readString(in, page.text);
        // The count is checked against the bytes left, so resize cannot reserve an unbounded
        // amount.
        const quint32 commands = readCount(in, kCommandBytes);
        page.commands.resize(commands);
        for (DrawCommand &c : page.commands) {
            quint8 kind = 0;
            in >> c.xMm >> c.yMm >> c.widthMm >> c.heightMm >> c.color >> c.data >> c.textLength
                >> c.fontIndex >> kind >> c.flags >> c.alignment;
            // Fonts are read before pages, so fontIndex is checked against the fonts already
            // loaded. kind must lie within the enum, up to CheckBox.
            if (in.status() != QDataStream::Ok || kind > quint8(DrawKind::CheckBox) || c.fontIndex >= report->fonts.size()
                || !finite(c.xMm) || !finite(c.yMm) || !finite(c.widthMm) || !finite(c.heightMm)
                || qAbs(c.xMm) > kMaxPositionMm || qAbs(c.yMm) > kMaxPositionMm || qAbs(c.widthMm) > kMaxPositionMm
                || qAbs(c.heightMm) > kMaxPositionMm)
                throw Error(unreadable());
            c.kind = DrawKind(kind);
            // A text command points into the page text, with data as its start and textLength as
            // its length. qint64 keeps the sum from overflowing. For example, text of size 10 with
            // data 8 and length 3 reaches 11 and is refused.
            if (c.kind == DrawKind::Text && qint64(c.data) + c.textLength > page.text.size())
                throw Error(unreadable());
            // An image command's data indexes the images read before the pages.
            if (c.kind == DrawKind::Image && c.data >= report->images.size())
                throw Error(unreadable());
        }
        // A page is added only after all its commands passed.
        report->appendPage(std::move(page));
    }
    count = readCount(in, kOutlineBytes);
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        OutlineEntry entry;
        qint32 level = 0;
        qint32 pageIndex = 0;
        in >> level;
        readString(in, entry.title);
        in >> pageIndex >> entry.yMm;
        // Pages are read before the outline, so pageIndex is checked against pageCount(); level
        // must lie in 0 to 100.
        if (level < 0 || level > 100 || pageIndex < 0 || pageIndex >= report->pageCount() || !std::isfinite(entry.yMm))
            throw Error(unreadable());
        entry.level = level;
        entry.pageIndex = pageIndex;
        report->outline.push_back(entry);
    }
    // This catches a failure that ended one of the loops early.
    if (in.status() != QDataStream::Ok)
        throw Error(unreadable());
    // Title and author are optional: a file that ends after the outline loads without them.
    if (!in.atEnd()) {
        readString(in, report->title);
        readString(in, report->author);
        if (in.status() != QDataStream::Ok)
            throw Error(unreadable());
    }
    // The report is marked complete only after everything was read.
    report->complete = true;
    return report;
}

std::shared_ptr<FinishedReport> loadArchive(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(fileName, file.errorString()));
    return loadArchive(file);
}

} // namespace r200::report
