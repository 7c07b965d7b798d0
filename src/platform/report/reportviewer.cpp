#include "platform/report/reportviewer.h"

#include "platform/core/errors.h"
#include "platform/report/generator.h"
#include "platform/report/pagemodel.h"
#include "platform/report/printing.h"
#include "platform/report/renderer.h"

#include <QElapsedTimer>
#include <QHideEvent>
#include <QPainter>
#include <QScrollBar>

namespace r200::report {

namespace {

constexpr int ScrollIncrementPx = 20;

} // namespace

ReportViewer::ReportViewer(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // page width would flicker otherwise
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(ScrollIncrementPx);
    horizontalScrollBar()->setSingleStep(ScrollIncrementPx);
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &ReportViewer::generateSlice);
}

ReportViewer::~ReportViewer() = default;

void ReportViewer::setReport(Report *report)
{
    stopGeneration();
    m_report = report;
}

void ReportViewer::generate()
{
    if (!m_report)
        return;
    stopGeneration();
    m_generator = std::make_unique<ReportGenerator>(*m_report);
    m_pages = m_generator->pages();
    m_pageNo = 0;
    m_cacheKeyPage = -1;
    setStatus(QStringLiteral("Gerando página 1"));
    // The first page now, so that errors of the report reach the caller and the page shows
    // with the window; the rest between events.
    m_generator->generateNextPage();
    showPage(1);
    if (m_generator->isFinished())
        afterGeneration();
    else
        m_sliceTimer.start();
}

void ReportViewer::stopGeneration()
{
    m_sliceTimer.stop();
    if (m_generator && !m_generator->isFinished()) {
        m_generator.reset();
        updateStatus();
    }
}

bool ReportViewer::isGenerating() const
{
    return m_generator && !m_generator->isFinished();
}

void ReportViewer::generateAll()
{
    if (!isGenerating())
        return;
    m_sliceTimer.stop();
    try {
        m_generator->generateAll();
    } catch (const std::exception &error) {
        const auto *reportError = dynamic_cast<const Error *>(&error);
        const QString text = reportError ? reportError->text() : QString::fromLocal8Bit(error.what());
        Q_EMIT generationFailed(text);
    }
    afterGeneration();
}

void ReportViewer::generateSlice()
{
    if (!isGenerating())
        return;
    QElapsedTimer clock;
    clock.start();
    const int before = pageCount();
    try {
        while (m_generator->generateNextPage() && clock.elapsed() < m_sliceMs) {
        }
    } catch (const std::exception &error) {
        // No exception may leave an event handler: the owner is told instead.
        const auto *reportError = dynamic_cast<const Error *>(&error);
        Q_EMIT generationFailed(reportError ? reportError->text() : QString::fromLocal8Bit(error.what()));
    }
    if (m_pageNo == 0 && pageCount() > 0)
        showPage(1);
    if (m_generator->isFinished()) {
        afterGeneration();
        return;
    }
    if (pageCount() != before)
        updateStatus();
    m_sliceTimer.start();
}

void ReportViewer::afterGeneration()
{
    m_cacheKeyPage = -1; // "de N" is known now
    updateScrollBars();
    viewport()->update();
    updateStatus();
    Q_EMIT generationFinished();
}

void ReportViewer::setPages(std::shared_ptr<const FinishedReport> pages)
{
    stopGeneration();
    m_generator.reset();
    m_pages = std::move(pages);
    m_pageNo = 0;
    m_cacheKeyPage = -1;
    showPage(1);
    updateStatus();
}

int ReportViewer::pageCount() const
{
    if (!m_pages)
        return 0;
    return m_generator ? m_generator->finishedPageCount() : m_pages->pageCount();
}

void ReportViewer::showPage(int pageNo, bool keepScroll)
{
    const int count = pageCount();
    const int target = count == 0 ? 0 : qBound(1, pageNo, count);
    if (target == m_pageNo)
        return;
    m_pageNo = target;
    updateScrollBars();
    if (!keepScroll)
        verticalScrollBar()->setValue(0);
    viewport()->update();
    updateStatus();
    Q_EMIT pageChanged(m_pageNo);
}

void ReportViewer::gotoPage(int pageNo)
{
    showPage(pageNo);
}

void ReportViewer::firstPage()
{
    showPage(1);
}

void ReportViewer::priorPage()
{
    showPage(m_pageNo - 1);
}

void ReportViewer::nextPage()
{
    showPage(m_pageNo + 1);
}

void ReportViewer::lastPage()
{
    showPage(pageCount());
}

void ReportViewer::setZoomSetting(ZoomSetting setting)
{
    m_zoomSetting = setting;
    updateScrollBars();
    viewport()->update();
}

void ReportViewer::setZoomPercentage(int percent)
{
    m_zoomPercent = qBound(1, percent, 1000);
    setZoomSetting(ZoomSetting::Percentage);
}

int ReportViewer::zoomPercentage() const
{
    return qRound(pxPerMm() / (logicalDpiX() / 25.4) * 100);
}

qreal ReportViewer::pxPerMm() const
{
    const qreal actualSize = logicalDpiX() / 25.4;
    if (!m_pages || m_pages->pageSizeMm.isEmpty())
        return actualSize * m_zoomPercent / 100;
    const QSizeF paper = m_pages->pageSizeMm;
    const qreal byWidth = (viewport()->width() - 2 * PageSpacingPx) / paper.width();
    const qreal byHeight = (viewport()->height() - 2 * PageSpacingPx) / paper.height();
    switch (m_zoomSetting) {
    case ZoomSetting::PageWidth:
        return qMax(0.1, byWidth);
    case ZoomSetting::WholePage:
        return qMax(0.1, qMin(byWidth, byHeight));
    case ZoomSetting::Percentage:
        break;
    }
    return actualSize * m_zoomPercent / 100;
}

void ReportViewer::updateScrollBars()
{
    QSize document(0, 0);
    if (m_pages && !m_pages->pageSizeMm.isEmpty()) {
        const qreal scale = pxPerMm();
        document = QSize(qCeil(m_pages->pageSizeMm.width() * scale) + 2 * PageSpacingPx,
                         qCeil(m_pages->pageSizeMm.height() * scale) + 2 * PageSpacingPx);
    }
    const QSize client = viewport()->size();
    verticalScrollBar()->setPageStep(client.height());
    verticalScrollBar()->setRange(0, qMax(0, document.height() - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    horizontalScrollBar()->setRange(0, qMax(0, document.width() - client.width()));
}

int ReportViewer::verticalPosition() const
{
    return verticalScrollBar()->value();
}

void ReportViewer::setVerticalPosition(int positionPx)
{
    verticalScrollBar()->setValue(positionPx); // limited to the range by the scroll bar
}

int ReportViewer::verticalRange() const
{
    return verticalScrollBar()->maximum() + clientHeight();
}

int ReportViewer::verticalIncrement() const
{
    return verticalScrollBar()->singleStep();
}

int ReportViewer::horizontalPosition() const
{
    return horizontalScrollBar()->value();
}

void ReportViewer::setHorizontalPosition(int positionPx)
{
    horizontalScrollBar()->setValue(positionPx);
}

int ReportViewer::horizontalRange() const
{
    return horizontalScrollBar()->maximum() + clientWidth();
}

int ReportViewer::horizontalIncrement() const
{
    return horizontalScrollBar()->singleStep();
}

int ReportViewer::clientHeight() const
{
    return viewport()->height();
}

int ReportViewer::clientWidth() const
{
    return viewport()->width();
}

void ReportViewer::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void ReportViewer::updateStatus()
{
    if (isGenerating())
        setStatus(QStringLiteral("Gerando página %1").arg(pageCount() + 1));
    else if (m_pageNo > 0)
        setStatus(QStringLiteral("Página %1 de %2").arg(m_pageNo).arg(pageCount()));
}

void ReportViewer::print()
{
    if (!m_pages)
        return;
    generateAll();
    if (!m_pages->complete)
        return; // generation failed (already reported) or was stopped: no partial report
    try {
        printWithDialog(*m_pages, this);
    } catch (const Error &error) {
        Q_EMIT generationFailed(error.text());
    }
}

void ReportViewer::paintEvent(QPaintEvent *)
{
    if (!m_pages || m_pageNo == 0)
        return;
    const qreal scale = pxPerMm();
    const QSize pagePx(qCeil(m_pages->pageSizeMm.width() * scale), qCeil(m_pages->pageSizeMm.height() * scale));
    const int count = m_pages->pageCount();
    if (m_cacheKeyPage != m_pageNo || m_cacheKeyScale != scale || m_cacheKeyCount != count) {
        const qreal ratio = devicePixelRatioF();
        m_cache = QImage(pagePx * ratio, QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(palette().color(QPalette::Base));
        QPainter cachePainter(&m_cache);
        cachePainter.setRenderHint(QPainter::Antialiasing);
        cachePainter.setRenderHint(QPainter::TextAntialiasing);
        cachePainter.setRenderHint(QPainter::SmoothPixmapTransform);
        PageRenderer::paintPage(cachePainter, *m_pages, m_pageNo - 1, scale);
        m_cacheKeyPage = m_pageNo;
        m_cacheKeyScale = scale;
        m_cacheKeyCount = count;
    }
    QPainter painter(viewport());
    // Centred when the page is narrower than the window.
    const int x = qMax(PageSpacingPx, (viewport()->width() - pagePx.width()) / 2) - horizontalScrollBar()->value();
    const int y = PageSpacingPx - verticalScrollBar()->value();
    painter.drawImage(QPoint(x, y), m_cache);
}

void ReportViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportViewer::hideEvent(QHideEvent *event)
{
    // Closing the preview stops generation.
    if (!event->spontaneous())
        stopGeneration();
    QAbstractScrollArea::hideEvent(event);
}

} // namespace r200::report
