/*
 * Two side panes that follow a ReportViewer and move it when the user chooses. OutlinePane copies
 * the viewer's outline entries into a tree as their pages are finished, keeping the open branch as
 * a stack of levels and nodes. ThumbnailPane shows one row of ThumbnailModel per finished page,
 * whose pictures are painted on first request and cached. Both panes react to documentChanged,
 * pageCountChanged and pageChanged; their m_following flag marks choices the pane makes itself to
 * follow the viewer, so that those do not send the viewer somewhere else.
 */
#include "platform/report/viewerpanes.h"

#include "platform/report/pagemodel.h"
#include "platform/report/renderer.h"
#include "platform/report/reportviewer.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>

#include <algorithm>

namespace r200::report {

namespace {

// Holds the 1-based page number (pageIndex + 1), as absolutePageNo and showPosition use it.
constexpr int PageRole = Qt::UserRole;
constexpr int PositionRole = Qt::UserRole + 1; // in mm from the paper's top

} // namespace

OutlinePane::OutlinePane(ReportViewer *viewer, QWidget *parent)
    : QTreeWidget(parent)
    , m_viewer(viewer)
{
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    connect(viewer, &ReportViewer::documentChanged, this, &OutlinePane::rebuild);
    connect(viewer, &ReportViewer::pageCountChanged, this, &OutlinePane::addNewEntries);
    connect(viewer, &ReportViewer::pageChanged, this, &OutlinePane::followViewer);
    // itemClicked below also shows the node, so clicking the node already chosen shows its group
    // again.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!m_following)
            showChosen(item);
    });
    connect(this, &QTreeWidget::itemClicked, this, &OutlinePane::showChosen);
    // Fills the tree for a document the viewer may already hold.
    rebuild();
}

void OutlinePane::rebuild()
{
    // Signals stay blocked so that clearing and refilling never reach showChosen.
    const QSignalBlocker blocker(this);
    clear();
    m_items.clear();
    m_open.clear();
    addNewEntries();
}

void OutlinePane::addNewEntries()
{
    const auto pages = m_viewer->pages();
    if (!pages)
        return;
    const int finished = m_viewer->pageCount();
    const QSignalBlocker blocker(this);
    // Entries come in page order; those of the page still being laid out wait for it.
    for (size_t index = m_items.size(); index < pages->outline.size(); ++index) {
        const OutlineEntry &entry = pages->outline[index];
        if (entry.pageIndex >= finished)
            break;
        // Entries at the same or a deeper level are popped, so a node nests under the nearest open
        // one of a lower level: levels 0, 1, 1, 0 give two siblings under the first node and a
        // second top-level node.
        while (!m_open.empty() && m_open.back().first >= entry.level)
            m_open.pop_back();
        auto *item = m_open.empty() ? new QTreeWidgetItem(this) : new QTreeWidgetItem(m_open.back().second);
        item->setText(0, entry.title);
        item->setToolTip(0, entry.title);
        item->setData(0, PageRole, entry.pageIndex + 1);
        item->setData(0, PositionRole, entry.yMm);
        m_open.emplace_back(entry.level, item);
        m_items.push_back(item);
    }
    // With signals still blocked here, choosing the page's node does not move the viewer.
    if (!currentItem())
        followViewer();
}

void OutlinePane::followViewer()
{
    const int pageNo = m_viewer->absolutePageNo();
    QTreeWidgetItem *current = currentItem();
    // A node of the page shown stays chosen (one of several groups that start on it).
    if (current && current->data(0, PageRole).toInt() == pageNo)
        return;
    // The first group that starts on the page, or else the one the page goes on with.
    const auto pages = m_viewer->pages();
    if (!pages)
        return;
    // Only entries that have a node are searched; lower_bound needs them sorted by pageIndex, as
    // they come in page order.
    const auto shown = pages->outline.begin() + qsizetype(m_items.size());
    auto chosen = std::lower_bound(pages->outline.begin(), shown, pageNo - 1,
        [](const OutlineEntry &entry, int pageIndex) { return entry.pageIndex < pageIndex; });
    // Example with entries on page indexes 0, 2, 2, 5: page 3 picks the first entry on index 2;
    // page 5 (index 4) steps back to the last entry on index 2; a page before every entry chooses
    // nothing.
    if (chosen == shown || chosen->pageIndex != pageNo - 1) {
        if (chosen == pages->outline.begin())
            return;
        --chosen;
    }
    // Set so that the currentItemChanged handler does not show the node it has just chosen.
    m_following = true;
    QTreeWidgetItem *inForce = m_items[size_t(chosen - pages->outline.begin())];
    setCurrentItem(inForce);
    scrollToItem(inForce); // opens the nodes around it
    m_following = false;
}

void OutlinePane::showChosen(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Set while the viewer moves, so that a current-item change made while the pane follows it
    // does not call back here.
    m_following = true;
    m_viewer->showPosition(item->data(0, PageRole).toInt(), item->data(0, PositionRole).toReal());
    m_following = false;
}

// The pages, one row each; pictures painted on demand and kept for the last pages shown.
class ThumbnailModel : public QAbstractListModel
{
public:
    ThumbnailModel(ReportViewer *viewer, QObject *parent)
        : QAbstractListModel(parent)
        , m_viewer(viewer)
    {
    }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_count; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_count)
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Página %1").arg(index.row() + 1);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignHCenter | Qt::AlignTop);
        if (role != Qt::DecorationRole)
            return {};
        // m_pictures owns the icons and keeps up to 200, one cost unit each; evicted rows are
        // painted again on their next request.
        if (QIcon *kept = m_pictures.object(index.row()))
            return *kept;
        // The chosen page is shown by its frame, not by tinting the page.
        const QPixmap picture = paintPicture(index.row());
        auto *icon = new QIcon(picture);
        // The same picture for the selected mode keeps the view from tinting the chosen page.
        icon->addPixmap(picture, QIcon::Selected);
        m_pictures.insert(index.row(), icon);
        return *icon;
    }

    // At least 1 × 1 px. With the 297 × 210 fallback: min(120 / 297, 360 / 210) is about 0.404
    // px/mm, giving 120 × 85; a 100 × 1000 mm page gives min(1.2, 0.36), so 36 × 360.
    QSize pictureSize() const
    {
        const QSizeF paper = paperMm();
        return QSize(qMax(1, qRound(paper.width() * pxPerMm())), qMax(1, qRound(paper.height() * pxPerMm())));
    }

    void clearPages()
    {
        beginResetModel();
        m_count = 0;
        m_pictures.clear();
        endResetModel();
    }

    void setCount(int count)
    {
        // Fewer pages than shown resets the model and then inserts every row again: 10 rows going
        // to 4 become 0 and then rows 0..3; an equal count changes nothing.
        if (count < m_count)
            clearPages();
        if (count > m_count) {
            beginInsertRows({}, m_count, count - 1);
            m_count = count;
            endInsertRows();
        }
    }

private:
    QSizeF paperMm() const
    {
        const auto pages = m_viewer->pages();
        // Without pages, or with an empty page size, the thumbnails use 297 × 210 mm.
        return pages && !pages->pageSizeMm.isEmpty() ? pages->pageSizeMm : QSizeF(297, 210);
    }

    // The pane's width, and at most three times that in height for a long, narrow page.
    qreal pxPerMm() const
    {
        const QSizeF paper = paperMm();
        return qMin(ThumbnailPane::ThumbnailWidthPx / paper.width(), 3 * ThumbnailPane::ThumbnailWidthPx / paper.height());
    }

    QPixmap paintPicture(int row) const
    {
        const QSize size = pictureSize();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        if (const auto pages = m_viewer->pages()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            PageRenderer::paintPage(painter, *pages, row, pxPerMm());
            painter.setPen(Qt::gray);
            // The frame is drawn one pixel in from the right and bottom so that it lies inside the
            // image.
            painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        }
        return QPixmap::fromImage(image);
    }

    ReportViewer *m_viewer;
    int m_count = 0;
    mutable QCache<int, QIcon> m_pictures{200};
};

ThumbnailPane::ThumbnailPane(ReportViewer *viewer, QWidget *parent)
    : QListView(parent)
    , m_viewer(viewer)
    , m_model(new ThumbnailModel(viewer, this))
{
    setModel(m_model);
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(6);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(m_model->pictureSize());
    // A new document may have another paper size, so the icon size is worked out again.
    connect(viewer, &ReportViewer::documentChanged, this, [this] {
        m_model->clearPages();
        setIconSize(m_model->pictureSize());
    });
    // Rows are added before following, since followViewer ignores a page without a row.
    connect(viewer, &ReportViewer::pageCountChanged, this, [this](int count) {
        m_model->setCount(count);
        followViewer();
    });
    connect(viewer, &ReportViewer::pageChanged, this, &ThumbnailPane::followViewer);
    // A choice made by the user opens its page; ones made while following are ignored.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (!m_following && index.isValid())
            m_viewer->gotoPage(index.row() + 1);
    });
    // Rows for pages the viewer has already finished.
    m_model->setCount(viewer->pageCount());
}

void ThumbnailPane::followViewer()
{
    const int row = m_viewer->absolutePageNo() - 1;
    // A page not yet in the model, or no page at all, leaves the current row as it is.
    if (row < 0 || row >= m_model->rowCount({}))
        return;
    m_following = true;
    setCurrentIndex(m_model->index(row));
    scrollTo(currentIndex());
    m_following = false;
}

} // namespace r200::report
