#include "platform/report/pdfexport.h"

#include "platform/core/errors.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfmerge.h"
#include "platform/report/pdfoutline.h"
#include "platform/report/renderer.h"
#include "platform/report/replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>

#include <exception>
#include <thread>

namespace r200::report {

QPageLayout pageLayoutFor(const FinishedReport &report)
{
    const QSizeF size = report.pageSizeMm;
    const bool landscape = size.width() > size.height();
    const QPageSize pageSize(QSizeF(qMin(size.width(), size.height()), qMax(size.width(), size.height())),
                             QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {

// Pages first..last (1-based) as a PDF of their own at `path`, as QPdfWriter writes it.
// Throws r200::Error (the reason, for the caller's message).
void writePages(const FinishedReport &report, const QString &path, int first, int last)
{
    // The writer reports no error of its own: the file it writes into is checked instead.
    // The file is new (the work file of ReplacingFile, or a half in a private folder): it is
    // created here or refused, never opened through a link someone put at its name.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | (QFile::exists(path) ? QIODevice::Truncate : QIODevice::NewOnly)))
        throw Error(file.errorString());
    QPdfWriter writer(&file);
    writer.setCreator(QStringLiteral("R200"));
    writer.setTitle(report.title.isEmpty() ? report.documentName : report.title);
    writer.setPageLayout(pageLayoutFor(report));
    const qreal pxPerMm = writer.resolution() / 25.4;
    QPainter painter;
    if (!painter.begin(&writer))
        throw Error(file.errorString());
    PageRenderer renderer(report);
    for (int page = first; page <= last && file.error() == QFileDevice::NoError; ++page) {
        if (page > first)
            writer.newPage();
        renderer.paint(painter, page - 1, pxPerMm);
    }
    const bool ended = painter.end();
    if (!file.flush() || file.error() != QFileDevice::NoError || !ended)
        throw Error(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Error(file.errorString());
}

// From this many pages on, two threads each write half and the halves are joined: the PDF
// writer's compression and text output take most of a long report's time, and run on one
// core per writer.
constexpr int kPagesForTwoWriters = 400;

void writeInTwoHalves(const FinishedReport &report, const QString &path, int first, int last)
{
    const int middle = first + (last - first + 1) / 2;
    // The halves go to a folder of their own, made afresh beside the file (mode 0700, a name
    // nobody can guess): nobody else can read them or plant a link at their names, and the
    // folder goes with everything in it, also after a failure. One left by a killed process
    // is never used again.
    QTemporaryDir halves(QFileInfo(path).absolutePath() + QStringLiteral("/.r200-halves-XXXXXX"));
    if (!halves.isValid())
        throw Error(QStringLiteral("não foi possível criar a pasta das metades: %1").arg(halves.errorString()));
    const QString firstHalf = halves.filePath(QStringLiteral("1.pdf"));
    const QString secondHalf = halves.filePath(QStringLiteral("2.pdf"));
    std::exception_ptr secondFailed;
    std::thread second([&] {
        try {
            writePages(report, secondHalf, middle, last);
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    std::exception_ptr firstFailed;
    try {
        writePages(report, firstHalf, first, middle - 1);
    } catch (...) {
        firstFailed = std::current_exception();
    }
    second.join();
    for (const std::exception_ptr &failed : {firstFailed, secondFailed}) {
        if (failed)
            std::rethrow_exception(failed);
    }
    QString why;
    if (!mergeQtPdfs(firstHalf, secondHalf, path, &why))
        throw Error(why);
}

} // namespace

void writePdf(const FinishedReport &report, const QString &fileName, int fromPage, int toPage)
{
    const int first = fromPage > 0 ? fromPage : 1;
    const int last = toPage > 0 ? qMin(toPage, report.pageCount()) : report.pageCount();
    ReplacingFile out(fileName);
    try {
        if (last - first + 1 >= kPagesForTwoWriters && std::thread::hardware_concurrency() > 1)
            writeInTwoHalves(report, out.workPath(), first, last);
        else
            writePages(report, out.workPath(), first, last);
        if (!addPdfOutline(out.workPath(), report, first, last))
            throw Error(QStringLiteral("falha ao gravar os marcadores"));
        if (!addPdfAuthor(out.workPath(), report.author))
            throw Error(QStringLiteral("falha ao gravar o autor"));
    } catch (const Error &e) {
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, e.text()));
    }
    out.commit();
}

} // namespace r200::report
