#include "platform/report/pdfexport.h"

#include "platform/core/errors.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfoutline.h"
#include "platform/report/renderer.h"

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
    {
        QPdfWriter writer(fileName);
        writer.setCreator(QStringLiteral("R200"));
        writer.setTitle(report.title.isEmpty() ? report.documentName : report.title);
        writer.setPageLayout(pageLayoutFor(report));
        const qreal pxPerMm = writer.resolution() / 25.4;
        QPainter painter;
        if (!painter.begin(&writer))
            throw Error(QStringLiteral("Não foi possível gravar o arquivo %1").arg(fileName));
        PageRenderer renderer(report);
        for (int page = first; page <= last; ++page) {
            if (page > first)
                writer.newPage();
            renderer.paint(painter, page - 1, pxPerMm);
        }
        if (!painter.end())
            throw Error(QStringLiteral("Não foi possível gravar o arquivo %1").arg(fileName));
    }
    addPdfOutline(fileName, report, first, last);
    addPdfAuthor(fileName, report.author);
}

} // namespace r200::report
