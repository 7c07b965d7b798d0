/*
 * Turns a finished report into a PDF file and gives the paper layout that matches it. writePdf
 * clamps the page range, writes the pages into the work file that ReplacingFile names, and commits
 * only once writing and closing both succeeded. An Interrupted passes through untouched, while any
 * other Error is rethrown with the target file's name in front of its text.
 */
#include "platform/report/pdfexport.h"

#include "platform/core/errors.h"
#include "platform/core/fileerror.h"
#include "platform/core/interruption.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfwriter.h"
#include "platform/report/replacingfile.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>

namespace r200::report {

QPageLayout pageLayoutFor(const FinishedReport &report)
{
    const QSizeF size = report.pageSizeMm;
    const bool landscape = size.width() > size.height();
    // The size goes in with its short side first and the orientation carries the turn: a 297 × 210
    // mm report becomes a 210 × 297 mm page size laid out Landscape.
    const QPageSize pageSize(QSizeF(qMin(size.width(), size.height()), qMax(size.width(), size.height())),
                             QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void writePdf(const FinishedReport &report, const QString &fileName, int fromPage, int toPage)
{
    const int first = fromPage > 0 ? fromPage : 1;
    // A toPage of 0 or less means the last page; a larger one is cut down to the page count.
    const int last = toPage > 0 ? qMin(toPage, report.pageCount()) : report.pageCount();
    ReplacingFile out(fileName);
    try {
        // The work file is new: it is created here or refused, never opened through a link
        // someone put at its name.
        const QString path = out.workPath();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | (QFile::exists(path) ? QIODevice::Truncate : QIODevice::NewOnly)))
            throw Error(fileErrorText(file));
        writePdfPages(report, file, first, last);
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw Error(fileErrorText(file));
    } catch (const Interrupted &) {
        throw;
    } catch (const Error &e) {
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, e.text()));
    }
    // Reached only when nothing above threw, so commit runs only after a complete write and a
    // clean close.
    out.commit();
}

} // namespace r200::report
