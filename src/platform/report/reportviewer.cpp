#include "platform/report/reportviewer.h"

#include "platform/core/errors.h"
#include "platform/report/generator.h"
#include "platform/report/pagemodel.h"
#include "platform/report/printing.h"
#include "platform/report/renderer.h"
#include "platform/widgets/waitcursor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace r200::report {

namespace {

constexpr int ScrollIncrementPx = 20;
constexpr int WheelNotch = 120; // angle delta of one notch of a mouse wheel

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
    m_lastCount = -1;
    Q_EMIT documentChanged();
    setStatus(QStringLiteral("Gerando página 1"));
    // The first page now, so that errors of the report reach the caller and the page shows
    // with the window; the rest between events.
    {
        const Busy busy(*this);
        m_generator->generateNextPage();
    }
    if (stoppedWhileBusy())
        return;
    showPage(1);
    countChanged();
    if (m_generator->isFinished())
        afterGeneration();
    else
        m_sliceTimer.start();
}

void ReportViewer::stopGeneration()
{
    m_sliceTimer.stop();
    if (m_generator && !m_generator->isFinished()) {
        if (m_generatorBusy) {
            // A page is being laid out further up the stack (a statement of it waits and
            // events run meanwhile): the generator stops once that page is done.
            m_stopRequested = true;
            return;
        }
        m_generator.reset();
        updateStatus();
    }
}

bool ReportViewer::stoppedWhileBusy()
{
    if (!m_stopRequested)
        return false;
    m_stopRequested = false;
    m_generator.reset();
    updateStatus();
    return true;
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
        const Busy busy(*this);
        m_generator->generateAll();
    } catch (const std::exception &error) {
        const auto *reportError = dynamic_cast<const Error *>(&error);
        const QString text = reportError ? reportError->text() : QString::fromLocal8Bit(error.what());
        Q_EMIT generationFailed(text);
    }
    if (stoppedWhileBusy())
        return;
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
        const Busy busy(*this);
        while (m_generator->generateNextPage() && clock.elapsed() < m_sliceMs && !m_stopRequested) {
        }
    } catch (const std::exception &error) {
        // No exception may leave an event handler: the owner is told instead.
        const auto *reportError = dynamic_cast<const Error *>(&error);
        Q_EMIT generationFailed(reportError ? reportError->text() : QString::fromLocal8Bit(error.what()));
    }
    if (stoppedWhileBusy())
        return;
    if (m_pageNo == 0 && pageCount() > 0)
        showPage(1);
    if (m_generator->isFinished()) {
        afterGeneration();
        return;
    }
    if (pageCount() != before) {
        updateStatus();
        countChanged();
    }
    m_sliceTimer.start();
}

void ReportViewer::afterGeneration()
{
    m_cacheKeyPage = -1; // "de N" is known now
    updateScrollBars();
    viewport()->update();
    updateStatus();
    countChanged();
    Q_EMIT generationFinished();
}

void ReportViewer::setPages(std::shared_ptr<const FinishedReport> pages)
{
    stopGeneration();
    m_generator.reset();
    m_pages = std::move(pages);
    m_pageNo = 0;
    m_cacheKeyPage = -1;
    m_lastCount = -1;
    Q_EMIT documentChanged();
    showPage(1);
    updateStatus();
    countChanged();
}

void ReportViewer::countChanged()
{
    const int count = pageCount();
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    Q_EMIT pageCountChanged(count);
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
    m_hits = m_pages && target > 0 ? findOnPage(*m_pages, target - 1, m_foldedSearch) : std::vector<TextHit>();
    m_currentHit = -1;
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

void ReportViewer::showPosition(int pageNo, qreal yMm)
{
    showPage(pageNo);
    setVerticalPosition(qRound(yMm * pxPerMm()));
}

void ReportViewer::setZoomSetting(ZoomSetting setting)
{
    m_zoomSetting = setting;
    updateScrollBars();
    viewport()->update();
    Q_EMIT zoomChanged();
}

void ReportViewer::stepZoom(bool in)
{
    const int current = zoomPercentage();
    if (in) {
        for (int step : ZoomSteps)
            if (step > current)
                return setZoomPercentage(step);
    } else {
        for (auto it = std::rbegin(ZoomSteps); it != std::rend(ZoomSteps); ++it)
            if (*it < current)
                return setZoomPercentage(*it);
    }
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

void ReportViewer::setSearchText(const QString &text)
{
    m_searchText = text;
    m_foldedSearch = foldForSearch(text);
    m_hits = m_pages && m_pageNo > 0 ? findOnPage(*m_pages, m_pageNo - 1, m_foldedSearch) : std::vector<TextHit>();
    m_currentHit = -1;
    viewport()->update();
}

bool ReportViewer::findNext()
{
    return find(true);
}

bool ReportViewer::findPrevious()
{
    return find(false);
}

bool ReportViewer::find(bool forward)
{
    if (m_foldedSearch.isEmpty() || !m_pages || m_pageNo == 0)
        return false;
    const int onPage = forward ? m_currentHit + 1 : (m_currentHit < 0 ? int(m_hits.size()) : m_currentHit) - 1;
    if (onPage >= 0 && onPage < int(m_hits.size())) {
        m_currentHit = onPage;
        revealCurrentHit();
        return true;
    }
    // The following pages, round to the page shown, whose first (last) hit comes last. A long
    // report without the text takes a moment to read through.
    const auto wait = waitCursor();
    const int count = pageCount();
    for (int step = 1; step <= count; ++step) {
        const int index = ((m_pageNo - 1 + (forward ? step : -step)) % count + count) % count;
        std::vector<TextHit> hits = findOnPage(*m_pages, index, m_foldedSearch);
        if (hits.empty())
            continue;
        showPage(index + 1);
        m_hits = std::move(hits);
        m_currentHit = forward ? 0 : int(m_hits.size()) - 1;
        revealCurrentHit();
        return true;
    }
    return false;
}

int ReportViewer::pageLeftPx() const
{
    // Centred when the page is narrower than the window.
    const int pageWidthPx = m_pages ? qCeil(m_pages->pageSizeMm.width() * pxPerMm()) : 0;
    return qMax(PageSpacingPx, (viewport()->width() - pageWidthPx) / 2);
}

void ReportViewer::revealCurrentHit()
{
    if (m_currentHit < 0 || m_currentHit >= int(m_hits.size()))
        return;
    const qreal scale = pxPerMm();
    const QRectF hitMm = hitRectMm(*m_pages, m_pageNo - 1, m_hits[size_t(m_currentHit)]);
    const QRectF hit(pageLeftPx() + hitMm.x() * scale, PageSpacingPx + hitMm.y() * scale, hitMm.width() * scale,
                     hitMm.height() * scale);
    const QRect shown(horizontalPosition(), verticalPosition(), clientWidth(), clientHeight());
    if (hit.top() < shown.top() || hit.bottom() > shown.bottom())
        setVerticalPosition(qRound(hit.top()) - clientHeight() / 3);
    if (hit.left() < shown.left() || hit.right() > shown.right())
        setHorizontalPosition(qRound(hit.left()) - clientWidth() / 3);
    viewport()->update();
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
    const int x = pageLeftPx() - horizontalScrollBar()->value();
    const int y = PageSpacingPx - verticalScrollBar()->value();
    painter.drawImage(QPoint(x, y), m_cache);
    if (m_hits.empty())
        return;
    // Marker pen over the text: multiplied, the ink stays black.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (int i = 0; i < int(m_hits.size()); ++i) {
        const QRectF mm = hitRectMm(*m_pages, m_pageNo - 1, m_hits[size_t(i)]);
        const QRectF px(x + mm.x() * scale, y + mm.y() * scale, mm.width() * scale, mm.height() * scale);
        painter.fillRect(px, i == m_currentHit ? QColor(255, 150, 50) : QColor(255, 240, 90));
    }
}

void ReportViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportViewer::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        m_zoomDelta += delta;
        if (qAbs(m_zoomDelta) >= WheelNotch) {
            stepZoom(m_zoomDelta > 0);
            m_zoomDelta = 0;
        }
        return;
    }
    m_zoomDelta = 0;
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = delta < 0 ? bar->value() == bar->maximum() : bar->value() == bar->minimum();
    if (delta == 0 || !atEnd) {
        m_wheelDelta = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // At the end of the page the wheel runs on into the next one; a notch, so that the turn
    // that brought the end into view does not also turn the page.
    m_wheelDelta += delta;
    if (qAbs(m_wheelDelta) < WheelNotch)
        return;
    m_wheelDelta = 0;
    if (delta < 0 && m_pageNo < pageCount()) {
        nextPage();
        setVerticalPosition(0);
    } else if (delta > 0 && m_pageNo > 1) {
        priorPage();
        setVerticalPosition(bar->maximum());
    }
}

void ReportViewer::hideEvent(QHideEvent *event)
{
    // Closing the preview stops generation.
    if (!event->spontaneous())
        stopGeneration();
    QAbstractScrollArea::hideEvent(event);
}

} // namespace r200::report
