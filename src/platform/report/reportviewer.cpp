/*
 * Shows report pages stacked one under another in a scroll area, laying them out in slices: a
 * zero-interval single-shot timer runs generateSlice, which restarts it until the generator is
 * finished. Stops that arrive while the generator is laying out a page are deferred through
 * m_generatorBusy and m_stopRequested, and carried out by stoppedWhileBusy right after each layout
 * step. Every position is computed from pxPerMm and a fixed page stride (paper height plus
 * spacing), so page numbers, places in mm and scroll pixels convert into each other without stored
 * geometry. Painting goes through a cache of tiles keyed by page, row and column; search hits and
 * the selection are kept in paper millimetres and drawn over the tiles.
 */
#include "platform/report/reportviewer.h"

#include "platform/core/errors.h"
#include "platform/report/generator.h"
#include "platform/report/pagemodel.h"
#include "platform/report/printing.h"
#include "platform/report/renderer.h"
#include "platform/widgets/waitcursor.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace r200::report {

namespace {

// The single step of both scroll bars: what arrow keys move, and the margin kept by Page Up and
// Page Down.
constexpr int ScrollIncrementPx = 20;
constexpr int WheelNotch = 120; // angle delta of one notch of a mouse wheel
constexpr int KeptPlaces = 100;  // places visited that goBack() can return to
constexpr qreal SamePlaceMm = 1; // a jump that moved less than this went nowhere
// Pages are painted in square tiles of this side, in pixels, and only the tiles the window
// shows: a page at a high zoom costs what the window shows of it, not its whole picture.
constexpr int TilePx = 512;
// Tiles kept for painting again: as many times over as the window with a tile's border shows.
constexpr int KeptScreens = 3;

// Packs the page index into the high 32 bits, the row into the next 16 and the column into the low
// 16; for example page index 2, row 1, column 0 gives 0x0000000200010000.
quint64 tileKey(int pageIndex, int row, int column)
{
    return (quint64(quint32(pageIndex)) << 32) | (quint64(quint16(row)) << 16) | quint16(column);
}

} // namespace

ReportViewer::ReportViewer(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // page width would flicker otherwise
    setFocusPolicy(Qt::StrongFocus); // a click on the page takes the keys of the page
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(ScrollIncrementPx);
    horizontalScrollBar()->setSingleStep(ScrollIncrementPx);
    // Single shot with no delay: generateSlice runs once pending events are handled, and it starts
    // the timer again itself while pages remain.
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &ReportViewer::generateSlice);
    // followScroll ignores changes made with m_scrollingFromCode set, so only scrolls outside
    // scrollTo and updateScrollBars choose another page shown.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportViewer::followScroll);
}

ReportViewer::~ReportViewer() = default;

// The pages of an earlier generation stay shown; only the running generation is stopped.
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
    // m_pages comes from the generator and grows as it lays out pages; while m_generator exists,
    // pageCount() reads its finished count.
    m_generator = std::make_unique<ReportGenerator>(*m_report);
    m_renderer.reset(); // it paints the pages it was made for
    m_pages = m_generator->pages();
    m_pageNo = 0;
    m_tiles.clear();
    m_hitCounts.clear();
    m_layoutScale = 0; // another document: no place to keep
    // -1 matches no real count, so countChanged() emits even when the new document has as many
    // pages as the old one.
    m_lastCount = -1;
    forgetDocument();
    Q_EMIT documentChanged();
    setStatus(QStringLiteral("Gerando página 1"));
    // The first page now, so that errors of the report reach the caller and the page shows
    // with the window; the rest between events.
    {
        // There is no try here, so an error of the first page reaches the caller; Busy still
        // clears the flag while unwinding.
        const Busy busy(*this);
        m_generator->generateNextPage();
    }
    // A stop requested while the first page was being laid out drops the generator now that it is
    // off the stack.
    if (stoppedWhileBusy())
        return;
    showPage(1);
    countChanged();
    // A report of one page is already finished here.
    if (m_generator->isFinished())
        afterGeneration();
    else
        m_sliceTimer.start();
}

// A finished generator is kept, and pages laid out so far stay in m_pages, so a stopped preview
// still shows them.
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

// Called after every Busy scope; returns true and discards the generator only when a stop came in
// while it was busy.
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
    // Stopped first so no slice runs after this call has laid out everything.
    m_sliceTimer.stop();
    try {
        const Busy busy(*this);
        m_generator->generateAll();
    } catch (const std::exception &error) {
        // An Error gives its own text; any other std::exception gives what(), read in the local
        // 8-bit encoding.
        const auto *reportError = dynamic_cast<const Error *>(&error);
        const QString text = reportError ? reportError->text() : QString::fromLocal8Bit(error.what());
        Q_EMIT generationFailed(text);
    }
    if (stoppedWhileBusy())
        return;
    // Runs whether or not an error was caught.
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
        // generateNextPage comes first in the condition, so each slice lays out at least one page;
        // with m_sliceMs 0 the time check fails after that page.
        while (m_generator->generateNextPage() && clock.elapsed() < m_sliceMs && !m_stopRequested) {
        }
    } catch (const std::exception &error) {
        // No exception may leave an event handler: the owner is told instead.
        const auto *reportError = dynamic_cast<const Error *>(&error);
        Q_EMIT generationFailed(reportError ? reportError->text() : QString::fromLocal8Bit(error.what()));
    }
    if (stoppedWhileBusy())
        return;
    // Covers a slice reached with no page shown yet.
    if (m_pageNo == 0 && pageCount() > 0)
        showPage(1);
    if (m_generator->isFinished()) {
        afterGeneration();
        return;
    }
    // Status and count are touched only when the slice added pages.
    if (pageCount() != before) {
        updateStatus();
        countChanged();
    }
    m_sliceTimer.start();
}

void ReportViewer::afterGeneration()
{
    // Also run by generateAll after a caught error.
    m_tiles.clear(); // "de N" is known now
    updateScrollBars();
    viewport()->update();
    updateStatus();
    countChanged();
    Q_EMIT generationFinished();
}

void ReportViewer::setPages(std::shared_ptr<const FinishedReport> pages)
{
    stopGeneration();
    // stopGeneration keeps a finished generator; dropping it makes pageCount() read the pages
    // given here.
    m_generator.reset();
    m_renderer.reset(); // it paints the pages it was made for
    m_pages = std::move(pages);
    m_pageNo = 0;
    m_tiles.clear();
    m_hitCounts.clear();
    m_layoutScale = 0; // another document: no place to keep
    m_lastCount = -1;
    forgetDocument();
    Q_EMIT documentChanged();
    showPage(1);
    updateStatus();
    countChanged();
}

void ReportViewer::countChanged()
{
    // Emits only when the count differs from the last one emitted.
    const int count = pageCount();
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    updateScrollBars(); // the document grows by the new pages
    viewport()->update();
    Q_EMIT pageCountChanged(count);
}

int ReportViewer::pageCount() const
{
    if (!m_pages)
        return 0;
    return m_generator ? m_generator->finishedPageCount() : m_pages->pageCount();
}

// Clamps to the pages there are: with 12 pages, 15 shows page 12 and 0 shows page 1; with none
// nothing happens.
void ReportViewer::showPage(int pageNo, bool keepScroll)
{
    const int count = pageCount();
    const int target = count == 0 ? 0 : qBound(1, pageNo, count);
    if (target == 0)
        return;
    setPageShown(target);
    if (!keepScroll)
        scrollToPageTop();
}

// Reselecting the page shown returns early, keeping its hits and current hit; another page gets
// its own hits and no current hit.
void ReportViewer::setPageShown(int pageNo)
{
    if (pageNo == m_pageNo)
        return;
    m_pageNo = pageNo;
    m_hits = m_pages && pageNo > 0 ? findOnPage(*m_pages, pageNo - 1, m_foldedSearch) : std::vector<TextHit>();
    m_currentHit = -1;
    viewport()->update();
    updateStatus();
    Q_EMIT pageChanged(m_pageNo);
}

void ReportViewer::scrollTo(int positionPx)
{
    // The rollback restores the previous flag value at scope end, so followScroll ignores the
    // valueChanged this setValue sends.
    const QScopedValueRollback<bool> fromCode(m_scrollingFromCode, true);
    verticalScrollBar()->setValue(positionPx);
}

void ReportViewer::scrollToPageTop()
{
    // The gap above the paper lands at the window's top; for page 1 that is position 0.
    if (m_pageNo > 0)
        scrollTo(pageTopPx(m_pageNo, pxPerMm()) - PageSpacingPx);
}

void ReportViewer::scrollToPageBottom()
{
    if (m_pageNo == 0)
        return;
    const qreal scale = pxPerMm();
    const int top = pageTopPx(m_pageNo, scale) - PageSpacingPx;
    // The paper's bottom plus the gap below it lands at the window's bottom. With a stride of 1030
    // and a window 600 high this is top + 460; qMax keeps top when the page is taller than the
    // window.
    scrollTo(qMax(top, top + pageStridePx(scale) + PageSpacingPx - clientHeight()));
}

void ReportViewer::followScroll()
{
    if (m_scrollingFromCode || !m_pages || pageCount() == 0)
        return;
    // The page that fills most of the window; of two alike, the upper one.
    const qreal scale = pxPerMm();
    const int stride = pageStridePx(scale);
    const int height = pageHeightPx(m_pages->pageSizeMm, scale);
    const int top = verticalPosition();
    const int bottom = top + clientHeight();
    int best = 0;
    int bestShown = -1;
    // Starts at the page whose stride slot holds the window's top: with stride 1030 and top 2100,
    // (2070 / 1030) + 1 gives page 3, whose paper starts at 2090.
    for (int pageNo = qMax(1, (top - PageSpacingPx) / qMax(1, stride) + 1); pageNo <= pageCount(); ++pageNo) {
        const int pageTop = pageTopPx(pageNo, scale);
        if (pageTop >= bottom)
            break;
        const int shown = qMin(bottom, pageTop + height) - qMax(top, pageTop);
        // Strictly greater, so of two pages showing alike the upper one, met first, stays.
        if (shown > bestShown) {
            best = pageNo;
            bestShown = shown;
        }
    }
    if (best > 0)
        setPageShown(best);
}

void ReportViewer::gotoPage(int pageNo)
{
    jump([&] { showPage(pageNo); });
}

void ReportViewer::firstPage()
{
    jump([&] { showPage(1); });
}

// Paging steps go straight to showPage, so they leave no place in the history.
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
    jump([&] { showPage(pageCount()); });
}

void ReportViewer::showPosition(int pageNo, qreal yMm)
{
    jump([&] { moveTo({pageNo, yMm}); });
}

// yMm is 0 at the position scrollToPageTop sets, so it counts from the gap above the paper, at the
// current scale.
ReportViewer::Place ReportViewer::currentPlace() const
{
    if (m_pageNo == 0)
        return {};
    const qreal scale = pxPerMm();
    return {m_pageNo, (verticalPosition() - (pageTopPx(m_pageNo, scale) - PageSpacingPx)) / scale};
}

void ReportViewer::moveTo(const Place &place)
{
    // keepScroll avoids an extra scroll to the page top; the page is clamped, and the scroll then
    // uses the clamped m_pageNo.
    showPage(place.pageNo, true);
    const qreal scale = pxPerMm();
    scrollTo(pageTopPx(m_pageNo, scale) - PageSpacingPx + qRound(place.yMm * scale));
}

// Nothing is recorded when no page was shown before, or when the move stayed on the same page
// within 1 mm.
template<class Move>
void ReportViewer::jump(Move move)
{
    const Place left = currentPlace();
    move();
    const Place reached = currentPlace();
    if (left.pageNo == 0 || (left.pageNo == reached.pageNo && qAbs(left.yMm - reached.yMm) < SamePlaceMm))
        return;
    m_back.push_back(left);
    // Only the latest KeptPlaces places are kept; the oldest goes first.
    if (m_back.size() > size_t(KeptPlaces))
        m_back.erase(m_back.begin());
    // A new jump makes the places ahead unreachable.
    m_forward.clear();
}

void ReportViewer::goBack()
{
    // Uses moveTo rather than jump, so going back adds nothing to m_back beyond what goForward
    // needs.
    if (m_back.empty())
        return;
    m_forward.push_back(currentPlace());
    const Place place = m_back.back();
    m_back.pop_back();
    moveTo(place);
}

void ReportViewer::goForward()
{
    if (m_forward.empty())
        return;
    m_back.push_back(currentPlace());
    const Place place = m_forward.back();
    m_forward.pop_back();
    moveTo(place);
}

void ReportViewer::forgetDocument()
{
    m_back.clear();
    m_forward.clear();
    m_selecting = false;
    // selectionChanged is emitted only when there was a selection to drop.
    if (m_selectionPage != 0) {
        m_selectionPage = 0;
        m_selection.clear();
        Q_EMIT selectionChanged();
    }
}

bool ReportViewer::scrollByKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad modifier is ignored, so Ctrl with Home or End from the number pad also counts.
    const bool ctrlAlone = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key) {
    case Qt::Key_PageDown:
        // A window's height less one increment, but at least one increment: a window 600 high with
        // increment 20 moves 580; one 30 high still moves 20. The scroll bar clamps, and
        // followScroll picks the page.
        setVerticalPosition(verticalPosition() + qMax(verticalIncrement(), clientHeight() - verticalIncrement()));
        return true;
    case Qt::Key_PageUp:
        setVerticalPosition(verticalPosition() - qMax(verticalIncrement(), clientHeight() - verticalIncrement()));
        return true;
    case Qt::Key_Down:
        setVerticalPosition(verticalPosition() + verticalIncrement());
        return true;
    case Qt::Key_Up:
        setVerticalPosition(verticalPosition() - verticalIncrement());
        return true;
    case Qt::Key_Right:
        setHorizontalPosition(horizontalPosition() + horizontalIncrement());
        return true;
    case Qt::Key_Left:
        setHorizontalPosition(horizontalPosition() - horizontalIncrement());
        return true;
    case Qt::Key_Home:
        if (ctrlAlone)
            firstPage();
        else
            scrollToPageTop();
        return true;
    case Qt::Key_End:
        if (ctrlAlone)
            lastPage();
        else
            scrollToPageBottom();
        return true;
    default:
        return false;
    }
}

void ReportViewer::setZoomSetting(ZoomSetting setting)
{
    m_zoomSetting = setting;
    // The new scale is taken from pxPerMm there, which also scrolls to keep the place shown.
    updateScrollBars(); // keeps the place shown
    viewport()->update();
    Q_EMIT zoomChanged();
}

void ReportViewer::stepZoom(bool in)
{
    // Starts from the zoom in effect: from page width at 87%, in goes to 100. Beyond the first or
    // last step nothing changes.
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
    // Limited to 1 through 1000 percent.
    m_zoomPercent = qBound(1, percent, 1000);
    setZoomSetting(ZoomSetting::Percentage);
}

int ReportViewer::zoomPercentage() const
{
    // The scale over the pixels per mm at actual size (logical DPI over 25.4 mm per inch): at 96
    // DPI that is about 3.78, so a scale of 4.5 gives 119%.
    return qRound(pxPerMm() / (logicalDpiX() / 25.4) * 100);
}

qreal ReportViewer::pxPerMm() const
{
    const qreal actualSize = logicalDpiX() / 25.4;
    // Without pages or a paper size only the percentage can apply.
    if (!m_pages || m_pages->pageSizeMm.isEmpty())
        return actualSize * m_zoomPercent / 100;
    const QSizeF paper = m_pages->pageSizeMm;
    // The viewport less the spacing on each side: 860 pixels across 210 mm of paper gives (860 -
    // 60) / 210, about 3.81.
    const qreal byWidth = (viewport()->width() - 2 * PageSpacingPx) / paper.width();
    const qreal byHeight = (viewport()->height() - 2 * PageSpacingPx) / paper.height();
    switch (m_zoomSetting) {
    case ZoomSetting::PageWidth:
        // The 0.1 floor keeps the scale positive in a window narrower than its spacing.
        return qMax(0.1, byWidth);
    case ZoomSetting::WholePage:
        return qMax(0.1, qMin(byWidth, byHeight));
    case ZoomSetting::Percentage:
        break;
    }
    return actualSize * m_zoomPercent / 100;
}

int ReportViewer::pageHeightPx(QSizeF paperMm, qreal scale)
{
    // Rounded up, so a fractional pixel row of the paper is kept.
    return qCeil(paperMm.height() * scale);
}

int ReportViewer::pageStridePx(qreal scale) const
{
    return m_pages ? pageHeightPx(m_pages->pageSizeMm, scale) + PageSpacingPx : 0;
}

int ReportViewer::pageTopPx(int pageNo, qreal scale) const
{
    return PageSpacingPx + (pageNo - 1) * pageStridePx(scale);
}

void ReportViewer::updateScrollBars()
{
    const qreal scale = pxPerMm();
    // The place at the window's top, in mm from the top of the page shown, at the old scale.
    const bool rescaled = m_layoutScale > 0 && !qFuzzyCompare(scale, m_layoutScale) && m_pageNo > 0;
    const qreal placeMm
        = rescaled ? (verticalPosition() - (pageTopPx(m_pageNo, m_layoutScale) - PageSpacingPx)) / m_layoutScale : 0;
    QSize document(0, 0);
    if (m_pages && !m_pages->pageSizeMm.isEmpty()) {
        // Spacing on top plus one stride per page, each stride holding the gap below its page; at
        // least one page's worth.
        document = QSize(qCeil(m_pages->pageSizeMm.width() * scale) + 2 * PageSpacingPx,
            PageSpacingPx + qMax(1, pageCount()) * pageStridePx(scale));
        // Only a real layout sets m_layoutScale, so a later rescale compares against it.
        m_layoutScale = scale;
    }
    const QSize client = viewport()->size();
    // Range and value changes here must not make followScroll choose another page.
    const QScopedValueRollback<bool> fromCode(m_scrollingFromCode, true);
    verticalScrollBar()->setPageStep(client.height());
    verticalScrollBar()->setRange(0, qMax(0, document.height() - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    horizontalScrollBar()->setRange(0, qMax(0, document.width() - client.width()));
    if (rescaled)
        verticalScrollBar()->setValue(pageTopPx(m_pageNo, scale) - PageSpacingPx + qRound(placeMm * scale));
}

int ReportViewer::verticalPosition() const
{
    return verticalScrollBar()->value();
}

void ReportViewer::setVerticalPosition(int positionPx)
{
    // This does not set m_scrollingFromCode, so keyboard scrolls let followScroll choose the page
    // shown.
    verticalScrollBar()->setValue(positionPx); // limited to the range by the scroll bar
}

int ReportViewer::verticalRange() const
{
    // The scroll bar's maximum plus the window's height: the document's height whenever it is
    // taller than the window.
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
    // statusChanged fires only on an actual change.
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void ReportViewer::updateStatus()
{
    // While generating, the number shown is that of the page being laid out, one past those
    // finished; with no page shown and no generation, the status is left as it was.
    if (isGenerating())
        setStatus(QStringLiteral("Gerando página %1").arg(pageCount() + 1));
    else if (m_pageNo > 0)
        setStatus(QStringLiteral("Página %1 de %2").arg(m_pageNo).arg(pageCount()));
}

void ReportViewer::print()
{
    if (!m_pages)
        return;
    // Does nothing when no generation is running.
    generateAll();
    // Checked after generateAll, so a stopped or failed generation prints nothing.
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
    // The folded text is what every search on pages uses.
    m_foldedSearch = foldForSearch(text);
    m_hits = m_pages && m_pageNo > 0 ? findOnPage(*m_pages, m_pageNo - 1, m_foldedSearch) : std::vector<TextHit>();
    m_currentHit = -1;
    m_findWrapped = false;
    // Counts belong to the old text and are recounted on demand.
    m_hitCounts.clear();
    viewport()->update();
}

int ReportViewer::hitCount()
{
    if (m_foldedSearch.isEmpty() || !m_pages)
        return 0;
    // Counted once per search, and for the pages added since; pages do not change once added.
    const auto wait = waitCursor();
    // m_hitCounts holds one count per page index from 0, so only pages added since the last call
    // are searched.
    for (int index = int(m_hitCounts.size()); index < pageCount(); ++index)
        m_hitCounts.push_back(int(findOnPage(*m_pages, index, m_foldedSearch).size()));
    int total = 0;
    for (int count : m_hitCounts)
        total += count;
    return total;
}

int ReportViewer::currentHitOrdinal()
{
    if (m_currentHit < 0 || m_pageNo == 0)
        return 0;
    hitCount();
    int before = 0;
    // Hits on pages before the page shown plus the current hit's position: with counts {2, 0, 3},
    // page 3 and current hit 1, this gives 2 + 0 + 1 + 1 = 4.
    for (int index = 0; index < m_pageNo - 1 && index < int(m_hitCounts.size()); ++index)
        before += m_hitCounts[size_t(index)];
    return before + m_currentHit + 1;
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
    bool found = false;
    // Run through jump, so a hit on another page or scrolled far away is remembered; a hit within
    // 1 mm of the place left is not.
    jump([&] { found = findHit(forward); });
    return found;
}

bool ReportViewer::findHit(bool forward)
{
    m_findWrapped = false;
    // Backward with no current hit starts from the last hit: with 3 hits this gives 2.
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
        const int unwrapped = m_pageNo - 1 + (forward ? step : -step);
        // Wraps both ways: backward from index 0 gives unwrapped -1 and index count - 1.
        const int index = (unwrapped % count + count) % count;
        std::vector<TextHit> hits = findOnPage(*m_pages, index, m_foldedSearch);
        if (hits.empty())
            continue;
        setPageShown(index + 1);
        m_hits = std::move(hits);
        m_currentHit = forward ? 0 : int(m_hits.size()) - 1;
        // Wrapped when the index went past the end or start, or when the search came round to the
        // page shown itself.
        m_findWrapped = unwrapped != index || step == count;
        revealCurrentHit();
        return true;
    }
    return false;
}

int ReportViewer::pageLeftPx() const
{
    // Centred when the page is narrower than the window.
    const int pageWidthPx = m_pages ? qCeil(m_pages->pageSizeMm.width() * pxPerMm()) : 0;
    // With a viewport 1000 wide and paper 794 wide the left edge is 103; it never drops below the
    // spacing.
    return qMax(PageSpacingPx, (viewport()->width() - pageWidthPx) / 2);
}

void ReportViewer::revealCurrentHit()
{
    if (m_currentHit < 0 || m_currentHit >= int(m_hits.size()))
        return;
    const qreal scale = pxPerMm();
    const QRectF hitMm = hitRectMm(*m_pages, m_pageNo - 1, m_hits[size_t(m_currentHit)]);
    // The hit in document pixels: page left and top plus its paper offsets at the current scale.
    const QRectF hit(pageLeftPx() + hitMm.x() * scale, pageTopPx(m_pageNo, scale) + hitMm.y() * scale,
        hitMm.width() * scale, hitMm.height() * scale);
    const QRect shown(horizontalPosition(), verticalPosition(), clientWidth(), clientHeight());
    if (hit.top() < shown.top() || hit.bottom() > shown.bottom())
        scrollTo(qRound(hit.top()) - clientHeight() / 3);
    if (hit.left() < shown.left() || hit.right() > shown.right())
        setHorizontalPosition(qRound(hit.left()) - clientWidth() / 3);
    viewport()->update();
}

void ReportViewer::paintPage(QPainter &painter, int pageIndex, QPoint topLeft, qreal scale)
{
    const QSize pagePx(qCeil(m_pages->pageSizeMm.width() * scale), pageHeightPx(m_pages->pageSizeMm, scale));
    const QRect shown = QRect(topLeft, pagePx).intersected(viewport()->rect());
    if (shown.isEmpty())
        return;
    const int count = m_pages->pageCount();
    // Tiles are painted at one scale and with one page count, so either changing discards all of
    // them.
    if (m_tileScale != scale || m_tileCount != count) {
        m_tiles.clear();
        m_tileScale = scale;
        m_tileCount = count;
    }
    const qreal ratio = devicePixelRatioF();
    // Room for the tiles of a few windows (in KB), so that scrolling back paints nothing again.
    const qreal windowBytes = (viewport()->width() + 2 * TilePx) * ratio * (viewport()->height() + 2 * TilePx) * ratio * 4;
    // Cost is in KB: a window of 1000 by 800 at ratio 1 gives (2024 x 1824 x 4) / 1024, about
    // 14421 KB per window, times 3.
    m_tiles.setMaxCost(qsizetype(KeptScreens * windowBytes / 1024));
    const QRect onPage = shown.translated(-topLeft);
    // Rows and columns covering the visible part in page pixels: visible rows 600 to 1300 give
    // tile rows 1 and 2.
    for (int row = onPage.top() / TilePx; row <= onPage.bottom() / TilePx; ++row) {
        for (int column = onPage.left() / TilePx; column <= onPage.right() / TilePx; ++column) {
            const quint64 key = tileKey(pageIndex, row, column);
            QImage *tile = m_tiles.object(key);
            if (!tile) {
                // Tiles at the right and bottom edges are clipped to the page, so they can be
                // smaller than TilePx.
                const QRect tileRect = QRect(column * TilePx, row * TilePx, TilePx, TilePx).intersected(QRect(QPoint(), pagePx));
                // Sized in device pixels; setting the ratio makes drawImage place it at its
                // logical size.
                tile = new QImage(tileRect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                tile->setDevicePixelRatio(ratio);
                tile->fill(palette().color(QPalette::Base));
                QPainter tilePainter(tile);
                tilePainter.setRenderHint(QPainter::Antialiasing);
                tilePainter.setRenderHint(QPainter::TextAntialiasing);
                tilePainter.setRenderHint(QPainter::SmoothPixmapTransform);
                if (!m_renderer)
                    m_renderer = std::make_unique<PageRenderer>(*m_pages);
                // The offset moves the tile's corner of the page to the tile's origin; the
                // renderer is made here lazily and reset whenever m_pages changes.
                m_renderer->paint(tilePainter, pageIndex, scale, -QPointF(tileRect.topLeft()));
                tilePainter.end();
                // The cache owns the tile from here; its cost is at least 1 KB.
                m_tiles.insert(key, tile, qMax<qsizetype>(1, tile->sizeInBytes() / 1024));
            }
            painter.drawImage(topLeft + QPoint(column * TilePx, row * TilePx), *tile);
        }
    }
}

void ReportViewer::paintEvent(QPaintEvent *)
{
    if (!m_pages || m_pageNo == 0 || m_pages->pageSizeMm.isEmpty())
        return;
    const qreal scale = pxPerMm();
    const int stride = pageStridePx(scale);
    // The page's left edge in viewport pixels, shifted by the horizontal scroll.
    const int x = pageLeftPx() - horizontalScrollBar()->value();
    QPainter painter(viewport());
    const int top = verticalPosition();
    for (int pageNo = qMax(1, (top - PageSpacingPx) / qMax(1, stride) + 1); pageNo <= pageCount(); ++pageNo) {
        const int y = pageTopPx(pageNo, scale) - top;
        if (y >= clientHeight())
            break;
        // Reset for every page because the previous page's marks leave the Multiply mode set.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintPage(painter, pageNo - 1, QPoint(x, y), scale);
        const std::vector<TextHit> others
            = pageNo == m_pageNo ? std::vector<TextHit>() : findOnPage(*m_pages, pageNo - 1, m_foldedSearch);
        const std::vector<TextHit> &hits = pageNo == m_pageNo ? m_hits : others;
        // Marker pen over the text: multiplied, the ink stays black.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        for (int i = 0; i < int(hits.size()); ++i) {
            const QRectF mm = hitRectMm(*m_pages, pageNo - 1, hits[size_t(i)]);
            const QRectF px(x + mm.x() * scale, y + mm.y() * scale, mm.width() * scale, mm.height() * scale);
            const bool current = pageNo == m_pageNo && i == m_currentHit;
            // The current hit is orange, the other hits yellow.
            painter.fillRect(px, current ? QColor(255, 150, 50) : QColor(255, 240, 90));
        }
        // The selection is drawn with Multiply still set, like the hits.
        if (pageNo == m_selectionPage) {
            for (const TextHit &piece : m_selection) {
                const QRectF mm = hitRectMm(*m_pages, pageNo - 1, piece);
                painter.fillRect(QRectF(x + mm.x() * scale, y + mm.y() * scale, mm.width() * scale,
                                     mm.height() * scale),
                    QColor(150, 200, 255));
            }
        }
    }
}

int ReportViewer::pageAtPx(int viewportY) const
{
    if (!m_pages || pageCount() == 0)
        return 0;
    const qreal scale = pxPerMm();
    const int documentY = viewportY + verticalPosition();
    // With stride 1030, a document y of 1040 gives page 2; pageTopPx then tells whether it falls
    // on the paper or in the gap below.
    const int pageNo = (documentY - PageSpacingPx) / qMax(1, pageStridePx(scale)) + 1;
    if (documentY < PageSpacingPx || pageNo > pageCount())
        return 0;
    // 0 for points in the gaps between pages.
    return documentY < pageTopPx(pageNo, scale) + pageHeightPx(m_pages->pageSizeMm, scale) ? pageNo : 0;
}

bool ReportViewer::paperAt(QPoint viewportPx, int pageNo, QPointF &pointMm) const
{
    if (!m_pages || pageNo < 1 || pageNo > pageCount())
        return false;
    const qreal scale = pxPerMm();
    const qreal xPx = viewportPx.x() + horizontalPosition() - pageLeftPx();
    const qreal yPx = viewportPx.y() + verticalPosition() - pageTopPx(pageNo, scale);
    // Clamped to the paper, so a drag past the edge selects up to the edge; any point counts as
    // long as the page exists.
    pointMm = QPointF(qBound(0.0, xPx / scale, m_pages->pageSizeMm.width()),
        qBound(0.0, yPx / scale, m_pages->pageSizeMm.height()));
    return true;
}

QString ReportViewer::selectedText() const
{
    return m_pages && m_selectionPage > 0 ? report::selectedText(*m_pages, m_selectionPage - 1, m_selection)
                                          : QString();
}

bool ReportViewer::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void ReportViewer::clearSelection()
{
    m_selecting = false;
    if (m_selectionPage == 0)
        return;
    m_selectionPage = 0;
    m_selection.clear();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void ReportViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Any left press clears the selection; a press in a gap starts no new one, since pageAtPx
    // gives 0 there and paperAt rejects it.
    clearSelection();
    const QPoint at = event->position().toPoint();
    const int pageNo = pageAtPx(at.y());
    QPointF pointMm;
    if (paperAt(at, pageNo, pointMm)) {
        m_selecting = true;
        m_selectionPage = pageNo;
        m_selectionAnchorMm = pointMm;
    }
    event->accept();
}

void ReportViewer::mouseMoveEvent(QMouseEvent *event)
{
    QPointF pointMm;
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)
        || !paperAt(event->position().toPoint(), m_selectionPage, pointMm)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Points are taken on the selection's page even when the cursor is over another, clamped to
    // that paper.
    std::vector<TextHit> pieces = textInRect(*m_pages, m_selectionPage - 1, QRectF(m_selectionAnchorMm, pointMm));
    // Compared piece by piece so an unchanged drag causes no repaint or signal.
    const bool changed = pieces.size() != m_selection.size()
        || !std::equal(pieces.begin(), pieces.end(), m_selection.begin(), [](const TextHit &a, const TextHit &b) {
               return a.commandIndex == b.commandIndex && a.start == b.start && a.length == b.length;
           });
    event->accept();
    if (!changed)
        return;
    m_selection = std::move(pieces);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void ReportViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Releasing ends the drag but keeps the selection.
    m_selecting = false;
    // As X11 programs do, the selection is also what the middle button pastes.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = selectedText();
    if (clipboard->supportsSelection() && !text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
    event->accept();
}

void ReportViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page-width and whole-page scales depend on the viewport, so ranges and the place shown
    // are recomputed.
    updateScrollBars();
}

void ReportViewer::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // Letting go of Ctrl discards a partial zoom turn.
        m_zoomDelta = 0;
        QAbstractScrollArea::wheelEvent(event); // on across pages: they are one document
        return;
    }
    event->accept();
    // Small deltas, such as a touchpad's, add up: three events of 40 make one step.
    m_zoomDelta += event->angleDelta().y();
    if (qAbs(m_zoomDelta) >= WheelNotch) {
        stepZoom(m_zoomDelta > 0);
        m_zoomDelta = 0;
    }
}

void ReportViewer::keyPressEvent(QKeyEvent *event)
{
    // On the page, Space pages down and Shift+Space up, as in a PDF reader; elsewhere in the
    // preview it is a character of a box.
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        scrollByKey(event->modifiers() & Qt::ShiftModifier ? Qt::Key_PageUp : Qt::Key_PageDown, Qt::NoModifier);
        event->accept();
        return;
    }
    if (scrollByKey(event->key(), event->modifiers()))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void ReportViewer::hideEvent(QHideEvent *event)
{
    // Closing the preview stops generation.
    if (!event->spontaneous())
        stopGeneration();
    QAbstractScrollArea::hideEvent(event);
}

} // namespace r200::report
