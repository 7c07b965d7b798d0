#include "platform/report/archive.h"

#include "platform/core/errors.h"
#include "platform/report/pagemodel.h"
#include "platform/report/replacingfile.h"

#include <QDataStream>
#include <QFile>

namespace r200::report {

namespace {

constexpr quint32 Magic = 0x52325241; // "R2RA"
constexpr quint16 Version = 1;

QString unreadable()
{
    return QStringLiteral("Arquivo de relatório inválido ou danificado");
}

} // namespace

void saveArchive(const FinishedReport &report, QIODevice &device, int fromPage, int toPage)
{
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
    out << quint32(qMax(0, last - first + 1));
    for (int index = first - 1; index < last; ++index) {
        const std::shared_ptr<const Page> pageHolder = report.page(index);
        const Page &page = *pageHolder;
        out << page.text << quint32(page.commands.size());
        for (const DrawCommand &c : page.commands)
            out << c.xMm << c.yMm << c.widthMm << c.heightMm << c.color << c.data << c.textLength
                << c.fontIndex << quint8(c.kind) << c.flags << c.alignment;
    }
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
    if (out.status() != QDataStream::Ok)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de relatório"));
}

void saveArchive(const FinishedReport &report, const QString &fileName, int fromPage, int toPage)
{
    ReplacingFile out(fileName);
    QFile file(out.workPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, file.errorString()));
    bool written = true;
    try {
        saveArchive(report, file, fromPage, toPage);
    } catch (const Error &) {
        written = false;
    }
    if (!written || !file.flush() || file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, file.errorString()));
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
    if (magic != Magic)
        throw Error(unreadable());
    if (version > Version)
        throw Error(QStringLiteral("Arquivo de relatório de uma versão mais nova (%1)").arg(version));

    auto report = std::make_shared<FinishedReport>();
    in >> report->documentName >> report->pageSizeMm;
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        FontSpec font;
        double size = 0;
        in >> font.family >> size >> font.bold >> font.italic;
        font.sizePt = size;
        report->fonts.push_back(font);
    }
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QImage image;
        in >> image;
        report->images.push_back(image);
    }
    in >> count;
    for (quint32 p = 0; p < count && in.status() == QDataStream::Ok; ++p) {
        Page page;
        quint32 commands = 0;
        in >> page.text >> commands;
        if (commands > 10'000'000)
            throw Error(unreadable());
        page.commands.resize(commands);
        for (DrawCommand &c : page.commands) {
            quint8 kind = 0;
            in >> c.xMm >> c.yMm >> c.widthMm >> c.heightMm >> c.color >> c.data >> c.textLength
                >> c.fontIndex >> kind >> c.flags >> c.alignment;
            if (kind > quint8(DrawKind::CheckBox) || c.fontIndex >= report->fonts.size())
                throw Error(unreadable());
            c.kind = DrawKind(kind);
            if (c.kind == DrawKind::Text && qint64(c.data) + c.textLength > page.text.size())
                throw Error(unreadable());
            if (c.kind == DrawKind::Image && c.data >= report->images.size())
                throw Error(unreadable());
        }
        report->appendPage(std::move(page));
    }
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        OutlineEntry entry;
        qint32 level = 0;
        qint32 pageIndex = 0;
        in >> level >> entry.title >> pageIndex >> entry.yMm;
        entry.level = level;
        entry.pageIndex = pageIndex;
        report->outline.push_back(entry);
    }
    if (in.status() != QDataStream::Ok)
        throw Error(unreadable());
    if (!in.atEnd()) {
        in >> report->title >> report->author;
        if (in.status() != QDataStream::Ok)
            throw Error(unreadable());
    }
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
