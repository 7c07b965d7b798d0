#include "platform/report/pdfexport.h"

#include "platform/core/errors.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfoutline.h"
#include "platform/report/renderer.h"
#include "platform/report/replacingfile.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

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

void writePdf(const FinishedReport &report, const QString &fileName, int fromPage, int toPage)
{
    const int first = fromPage > 0 ? fromPage : 1;
    const int last = toPage > 0 ? qMin(toPage, report.pageCount()) : report.pageCount();
    ReplacingFile out(fileName);
    const auto failed = [&](const QString &why) {
        return Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, why));
    };
    {
        // The writer reports no error of its own: the file it writes into is checked instead.
        QFile file(out.workPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw failed(file.errorString());
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("R200"));
        writer.setTitle(report.title.isEmpty() ? report.documentName : report.title);
        writer.setPageLayout(pageLayoutFor(report));
        const qreal pxPerMm = writer.resolution() / 25.4;
        QPainter painter;
        if (!painter.begin(&writer))
            throw failed(file.errorString());
        PageRenderer renderer(report);
        for (int page = first; page <= last && file.error() == QFileDevice::NoError; ++page) {
            if (page > first)
                writer.newPage();
            renderer.paint(painter, page - 1, pxPerMm);
        }
        const bool ended = painter.end();
        if (!file.flush() || file.error() != QFileDevice::NoError || !ended)
            throw failed(file.errorString());
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw failed(file.errorString());
    }
    if (!addPdfOutline(out.workPath(), report, first, last))
        throw failed(QStringLiteral("falha ao gravar os marcadores"));
    if (!addPdfAuthor(out.workPath(), report.author))
        throw failed(QStringLiteral("falha ao gravar o autor"));
    out.commit();
}

} // namespace r200::report
