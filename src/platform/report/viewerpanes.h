#pragma once

#include <QListView>
#include <QTreeWidget>

#include <utility>
#include <vector>

namespace r200::report {

class ReportViewer;
class ThumbnailModel;

// The viewer's outline: a node where each outlined group starts, nested as the groups are (the
// same tree as the PDF's bookmarks). Grows while the viewer generates; paging chooses the first
// node that starts on the page shown, or else the one the page goes on with; choosing a node
// shows where its group starts.
class OutlinePane : public QTreeWidget
{
    Q_OBJECT

public:
    explicit OutlinePane(ReportViewer *viewer, QWidget *parent = nullptr);

private:
    void rebuild();
    void addNewEntries();
    void followViewer();
    void showChosen(QTreeWidgetItem *item);

    ReportViewer *m_viewer;
    std::vector<QTreeWidgetItem *> m_items; // one per outline entry shown, in the outline's order
    std::vector<std::pair<int, QTreeWidgetItem *>> m_open; // level and node of the open branch
    bool m_following = false;
};

// The viewer's pages as small pictures in a column, painted when they come into view; choosing
// one shows its page.
class ThumbnailPane : public QListView
{
    Q_OBJECT

public:
    static constexpr int ThumbnailWidthPx = 120;

    explicit ThumbnailPane(ReportViewer *viewer, QWidget *parent = nullptr);

private:
    void followViewer();

    ReportViewer *m_viewer;
    ThumbnailModel *m_model; // a child
    bool m_following = false;
};

} // namespace r200::report
