/*
 * The base dialog for the platform's windows. It is a fixed-size window with a white tool bar
 * strip across the top and a sunken bevel under it, and it is centred on its screen the first time
 * it shows. The window filters its own events and those of the child widgets below it, so a key
 * press at the focused control reaches FormKeyPress before the control sees it. Enter moves a
 * table's current cell one column on, or else moves the focus to the next control. layoutToolBar
 * redoes the strip's geometry after every resize, and SetFlagField and SetFlagKey set provider
 * flags on a query's fields.
 */
#include "forms/globalform7.h"

#include "platform/sql/query.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/keychar.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>

namespace {

// The panel is 37 px tall: a 5 px top strip, then the 30 px tool bar at y 5 to 35, with the 3 px
// bevel at y 34 to 37 (37 − 3) overlapping the tool bar's last row.
constexpr int kToolBarPanelHeightPx = 37;
constexpr int kTopStripHeightPx = 5;
constexpr int kToolBarHeightPx = 30;
constexpr int kBevelHeightPx = 3;

// Without autoFill, a plain child frame would not paint the palette's Window colour, and the white
// would not show.
void makeWhite(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

TCF_Global_Form7::TCF_Global_Form7(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setSizeGripEnabled(false);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // setFixedSize makes this both the size and the only size, so the user cannot resize the
    // window.
    setClientSize(615, 335);

    // Installed before the children exist: every child added from here on, also by the
    // derived windows, gets the key preview (see event()).
    installEventFilter(this);

    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setFrameShape(QFrame::NoFrame);
    makeWhite(Panel_ToolBar);

    Panel_TopToolBar = new QFrame(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFrameShape(QFrame::NoFrame);
    makeWhite(Panel_TopToolBar);

    ToolBar1 = new QFrame(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFrameShape(QFrame::NoFrame);
    makeWhite(ToolBar1);
    m_toolBarLayout = new QHBoxLayout(ToolBar1);
    m_toolBarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBarLayout->setSpacing(0);
    // The stretch stays last because addToolBarWidget inserts before it, so widgets line up from
    // the left in the order they are added.
    m_toolBarLayout->addStretch(1);

    Template_Separator1 = new QWidget(ToolBar1);
    Template_Separator1->setObjectName(QStringLiteral("Template_Separator1"));
    Template_Separator1->setFixedWidth(4);
    addToolBarWidget(Template_Separator1);

    Panel_Separator_1 = new QFrame(ToolBar1);
    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setFrameShape(QFrame::NoFrame);
    Panel_Separator_1->setFixedSize(1, 26);
    makeWhite(Panel_Separator_1);
    addToolBarWidget(Panel_Separator_1);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    layoutToolBar();
}

TCF_Global_Form7::~TCF_Global_Form7() = default;

void TCF_Global_Form7::setClientSize(int widthPx, int heightPx)
{
    setFixedSize(widthPx, heightPx);
}

void TCF_Global_Form7::addToolBarWidget(QWidget *widget)
{
    // count() − 1 is the stretch's index. With the stretch and one separator (count 2), the next
    // widget goes to index 1, between the separator and the stretch.
    m_toolBarLayout->insertWidget(m_toolBarLayout->count() - 1, widget, 0, Qt::AlignVCenter);
}

void TCF_Global_Form7::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutToolBar();
}

void TCF_Global_Form7::layoutToolBar()
{
    const int w = width();
    Panel_ToolBar->setGeometry(0, 0, w, kToolBarPanelHeightPx);
    Panel_TopToolBar->setGeometry(0, 0, w, kTopStripHeightPx);
    ToolBar1->setGeometry(0, kTopStripHeightPx, w, kToolBarHeightPx);
    Bevel_Panel->setGeometry(0, kToolBarPanelHeightPx - kBevelHeightPx, w, kBevelHeightPx);
    // The bevel overlaps the tool bar's bottom row, and raise keeps it drawn on top.
    Bevel_Panel->raise();
}

void TCF_Global_Form7::showEvent(QShowEvent *event)
{
    // The window is centred only on the first show, so a later show keeps the position the user
    // moved it to.
    if (!m_centred) {
        m_centred = true;
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    previewKeysOf(this); // children that were re-parented in without a ChildAdded of ours
    QDialog::showEvent(event);
}

void TCF_Global_Form7::previewKeysOf(QObject *object)
{
    for (QObject *child : object->children()) {
        if (!child->isWidgetType() || static_cast<QWidget *>(child)->isWindow())
            continue;
        child->installEventFilter(this); // installing twice keeps one filter
        previewKeysOf(child);
    }
}

bool TCF_Global_Form7::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // A child of this window or of one of its controls: it previews keys too.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // Top-level widgets, such as a popup or another dialog, are skipped and handle their own
        // keys.
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow()) {
            child->installEventFilter(this);
            previewKeysOf(child);
        }
        break;
    }
    case QEvent::KeyPress: {
        // Only at the control that has the focus: an event that the control ignores and
        // that travels on to its parents is not a second key.
        if (!watched->isWidgetType() || watched != QApplication::focusWidget())
            break;
        QWidget *w = static_cast<QWidget *>(watched);
        if (w->window() != this)
            break;
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const QChar original = r200::keyChar(keyEvent);
        if (original.isNull())
            break;
        QChar key = original;
        // FormKeyPress may change the key. A null key swallows the press, a different character is
        // sent again to the same control as a new press, and an unchanged key lets the event go
        // on.
        r200::guard([&] { FormKeyPress(watched, key); }, this);
        if (key.isNull())
            return true;
        if (key != original) {
            // The replacement carries key code 0 and only the new text, with the original
            // modifiers.
            QKeyEvent replaced(QEvent::KeyPress, 0, keyEvent->modifiers(), QString(key));
            QCoreApplication::sendEvent(watched, &replaced);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TCF_Global_Form7::FormKeyPress(QObject *sender, QChar &key)
{
    Q_UNUSED(sender);
    // Only Enter (character 13) is handled here, and every other key passes unchanged.
    if (key.unicode() != 13)
        return;
    if (auto *grid = qobject_cast<QTableView *>(QApplication::focusWidget())) {
        const QAbstractItemModel *model = grid->model();
        if (!model)
            return;
        const QModelIndex current = grid->currentIndex();
        const int columns = model->columnCount(grid->rootIndex());
        const int row = current.isValid() ? current.row() : 0;
        // The column wraps. In a 4-column grid, column 3 goes to column 0 of the same row. With no
        // current cell, column −1 becomes 0 and the row is 0.
        const int column = current.column() < columns - 1 ? current.column() + 1 : 0;
        const QModelIndex next = model->index(row, column, grid->rootIndex());
        if (next.isValid())
            grid->setCurrentIndex(next);
        return; // the Enter goes on to the grid
    }
    // Outside a grid, Enter is consumed and acts like Tab.
    key = QChar();
    focusNextPrevChild(true);
}

void TCF_Global_Form7::keyPressEvent(QKeyEvent *event)
{
    // The platform's windows neither close on Escape nor press a default button on Enter.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Each named field gets the same flags and loses its required mark.
void TCF_Global_Form7::SetFlagField(r200::sql::Query &dataSet, const QStringList &fieldNames,
                                    r200::sql::ProviderFlags flags)
{
    for (const QString &name : fieldNames) {
        r200::sql::Field &field = dataSet.fieldByName(name);
        field.setProviderFlags(flags);
        field.setRequired(false);
    }
}

void TCF_Global_Form7::SetFlagKey(r200::sql::Query &dataSet, const QStringList &keyNames)
{
    using r200::sql::ProviderFlag;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        r200::sql::Field &field = dataSet.field(i);
        // The name match is case-sensitive. Key fields get exactly InUpdate, InWhere and InKey,
        // and their other flags are dropped. Every other field keeps its flags minus InWhere.
        if (keyNames.contains(field.name(), Qt::CaseSensitive))
            field.setProviderFlags(r200::sql::ProviderFlags(ProviderFlag::InUpdate) | ProviderFlag::InWhere
                                   | ProviderFlag::InKey);
        else
            field.setProviderFlags(field.providerFlags() & ~r200::sql::ProviderFlags(ProviderFlag::InWhere));
    }
}
