#pragma once

#include "platform/report/textsearch.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QTimer>

#include <memory>
#include <vector>

namespace r200::report {

class FinishedReport;
class PageRenderer;
class Report;
class ReportGenerator;

// Shows a report on screen: the pages one under the other, scrolled through continuously, with
// paging and zoom.
//
// Use: setReport(&report), then generate(). The first page is laid out at once (errors of
// that first step are thrown to the caller); the rest is laid out in slices between events, so
// the window stays responsive and shows pages as they are ready. Generation runs on the UI
// thread (the report's pipelines share the one database connection); it stops when the viewer
// is hidden or destroyed, or when stopGeneration() is called. An error in a later slice ends
// generation and is reported through generationFailed().
// setPages() shows finished pages without generating them (an archive file).
//
// The page shown (absolutePageNo()) is the one paging went to, or after scrolling the one that
// fills most of the window. The wheel scrolls on across pages; with Ctrl it zooms. A zoom keeps
// the place shown.
//
// Looks: background in the button-shadow colour (QPalette::Dark), the pages in the window
// colour (QPalette::Base), 30 pixels of space around each page.
//
// Scroll positions, ranges and increments are in pixels of the whole document (every page so
// far); range - clientHeight() is the position of its end (the scroll bar's maximum).
class ReportViewer : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class ZoomSetting { PageWidth, WholePage, Percentage };
    static constexpr int PageSpacingPx = 30;

    explicit ReportViewer(QWidget *parent = nullptr);
    ~ReportViewer() override;

    // The report to generate; not owned, it must outlive the generation.
    void setReport(Report *report);
    Report *report() const { return m_report; }
    // Starts generating the report's pages from the beginning.
    void generate();
    void stopGeneration();
    bool isGenerating() const;
    // Finishes generation at once (printing needs every page).
    void generateAll();
    // How long each slice of generation may run before events are handled again, in ms
    // (25 by default; 0: one page per slice).
    void setGenerationSliceMs(int milliseconds) { m_sliceMs = milliseconds; }

    // Shows pages finished elsewhere (for example loaded from an archive file).
    void setPages(std::shared_ptr<const FinishedReport> pages);
    std::shared_ptr<const FinishedReport> pages() const { return m_pages; }

    // Page shown, from 1; 0 when there is none.
    int absolutePageNo() const { return m_pageNo; }
    // Pages that can be shown so far (all of them once generation is finished).
    int pageCount() const;
    // Each shows the page from its top, also the page shown. A page that is not there (yet) is
    // limited to the pages there are.
    void gotoPage(int pageNo);
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    // Shows a page with the point yMm from the paper's top near the top of the window.
    void showPosition(int pageNo, qreal yMm);
    // The top (bottom) of the page shown, with the space above (below) it, at the window's top
    // (bottom); a page lower than the window shows whole from its top either way.
    void scrollToPageTop();
    void scrollToPageBottom();

    // The keys of the page, wherever they are pressed in the preview: Page Down / Page Up a
    // window's height less one increment, on across pages; Up / Down, Left / Right one
    // increment; Home / End the top / bottom of the page shown, with Ctrl alone the first / last
    // page. Returns false for any other key.
    bool scrollByKey(int key, Qt::KeyboardModifiers modifiers);

    ZoomSetting zoomSetting() const { return m_zoomSetting; }
    void setZoomSetting(ZoomSetting setting);
    // Zoom in percent of the page's size on paper; sets the setting to Percentage.
    void setZoomPercentage(int percent);
    // The zoom in effect, in percent, whatever the setting.
    int zoomPercentage() const;
    // One step in or out along ZoomSteps from the zoom in effect (Ctrl+wheel).
    void stepZoom(bool in);
    static constexpr int ZoomSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};

    // Text search (case and accents ignored). Every hit on the pages in view is highlighted;
    // findNext() and findPrevious() move to the next (previous) hit, on the following
    // (preceding) pages when the page has no more, round past the end (the start), which
    // findWrapped() then tells. They return false when the text is on no page there is. An
    // empty text clears the search.
    void setSearchText(const QString &text);
    QString searchText() const { return m_searchText; }
    bool findNext();
    bool findPrevious();
    // Hits on the page shown, and which of them is the current one (-1: none).
    const std::vector<TextHit> &hitsOnPage() const { return m_hits; }
    int currentHit() const { return m_currentHit; }
    // Whether the last find went round past the end (the start) to reach its hit.
    bool findWrapped() const { return m_findWrapped; }
    // Hits on every page so far, and the current hit's place among them (from 1; 0: none).
    int hitCount();
    int currentHitOrdinal();

    // Text selection with the mouse, as in a PDF reader: dragging over a page selects the text
    // in the rectangle the drag spans (textInRect()); a click, another document or another
    // page's drag clears it. The selected pieces are painted marked.
    bool hasSelection() const { return !m_selection.empty(); }
    QString selectedText() const;
    // Puts the selected text on the clipboard; false when nothing is selected.
    bool copySelection();
    void clearSelection();

    // Places visited. A jump (the page box, the first or last page, an outline entry, a search
    // hit on another page or out of view) remembers the place it left: goBack() returns there,
    // goForward() goes again where goBack() came from. Scrolling and paging are no jumps.
    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    void goBack();
    void goForward();

    int verticalPosition() const;
    void setVerticalPosition(int positionPx);
    int verticalRange() const;
    int verticalIncrement() const;
    int horizontalPosition() const;
    void setHorizontalPosition(int positionPx);
    int horizontalRange() const;
    int horizontalIncrement() const;
    int clientHeight() const;
    int clientWidth() const;

    // "Gerando página 3" while generating, "Página 3 de 12" afterwards.
    QString status() const { return m_status; }

    // Opens the print dialog (printer, page range, copies; PDF or archive file). Finishes the
    // generation first. Errors of the output are reported through generationFailed().
    void print();

Q_SIGNALS:
    void pageChanged(int pageNo);
    void statusChanged(const QString &status);
    void generationFinished();
    void generationFailed(const QString &message);
    // Pages were added (while generating) or replaced: pageCount() is now count.
    void pageCountChanged(int count);
    // Other pages from now on: a new generation or pages set from elsewhere.
    void documentChanged();
    void zoomChanged();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A place in the document: a page (from 1) and the point of it at the window's top, in mm
    // from the paper's top.
    struct Place
    {
        int pageNo = 0;
        qreal yMm = 0;
    };
    Place currentPlace() const;
    void moveTo(const Place &place);
    // Runs a move and, when it went elsewhere, remembers the place it left.
    template<class Move>
    void jump(Move move);
    void forgetDocument();
    // The point of the paper under a point of the window, in mm; false off the pages.
    bool paperAt(QPoint viewportPx, int pageNo, QPointF &pointMm) const;
    int pageAtPx(int viewportY) const;
    void generateSlice();
    // Marks the generator as on the stack while it lays out pages.
    struct Busy
    {
        explicit Busy(ReportViewer &v) : viewer(v) { viewer.m_generatorBusy = true; }
        ~Busy() { viewer.m_generatorBusy = false; }
        ReportViewer &viewer;
    };
    // After laying out: ends the generation when it was stopped meanwhile.
    bool stoppedWhileBusy();
    void afterGeneration();
    qreal pxPerMm() const;
    // The height of a page and the distance from one page's top to the next one's, in pixels,
    // at a scale.
    static int pageHeightPx(QSizeF paperMm, qreal scale);
    int pageStridePx(qreal scale) const;
    // Where a page's paper starts in the document, in pixels.
    int pageTopPx(int pageNo, qreal scale) const;
    // Sets the scroll ranges for the pages there are at the zoom in effect; after a change of
    // scale, scrolls so that the same place of the page shown stays at the window's top.
    void updateScrollBars();
    // Scrolls without choosing another page shown.
    void scrollTo(int positionPx);
    // After the user scrolled: the page that fills most of the window becomes the page shown.
    void followScroll();
    void setPageShown(int pageNo);
    // Paints what the window shows of a page whose paper's corner is at topLeft (viewport
    // pixels), from tiles painted once and kept.
    void paintPage(QPainter &painter, int pageIndex, QPoint topLeft, qreal scale);
    void setStatus(const QString &status);
    void updateStatus();
    void showPage(int pageNo, bool keepScroll = false);
    void countChanged();
    bool find(bool forward);
    bool findHit(bool forward);
    void revealCurrentHit();
    int pageLeftPx() const;

    Report *m_report = nullptr;
    std::unique_ptr<ReportGenerator> m_generator;
    bool m_generatorBusy = false;
    bool m_stopRequested = false;
    std::shared_ptr<const FinishedReport> m_pages;
    QTimer m_sliceTimer;
    int m_sliceMs = 25;
    int m_pageNo = 0;
    ZoomSetting m_zoomSetting = ZoomSetting::PageWidth;
    int m_zoomPercent = 100;
    QString m_status;
    // Tiles of the pages in view, as painted at m_tileScale with m_tileCount pages ("de N" in
    // the footer), by page, row and column; the least recently shown go first.
    QCache<quint64, QImage> m_tiles;
    qreal m_tileScale = 0;
    int m_tileCount = -1;
    std::unique_ptr<PageRenderer> m_renderer; // for m_pages, made when a tile is first painted
    qreal m_layoutScale = 0; // the scale the scroll ranges were set for
    bool m_scrollingFromCode = false;
    int m_lastCount = 0;
    QString m_searchText;
    QString m_foldedSearch;
    std::vector<TextHit> m_hits; // on the page shown
    int m_currentHit = -1;
    bool m_findWrapped = false;
    std::vector<int> m_hitCounts; // hits of the search on each page counted so far
    int m_zoomDelta = 0; // wheel turned with Ctrl, in eighths of a degree
    std::vector<Place> m_back;
    std::vector<Place> m_forward;
    int m_selectionPage = 0; // page of the selection, from 1; 0: none
    bool m_selecting = false; // the left button is down and drags a selection
    QPointF m_selectionAnchorMm;
    std::vector<TextHit> m_selection;
};

} // namespace r200::report
