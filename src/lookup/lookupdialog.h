#pragma once

#include "lookup/comparacao.h"
#include "platform/widgets/eventguard.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <memory>

class QAction;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace r200 {

namespace sql {
class BrowseCursor;
class Query;
} // namespace sql
class LookupModel;

// What both lookup dialogs share: the tool bar band, the search band, the grid, the two
// shortcut menus, the statement with its cursor and model, the WHERE line of a search, the
// reopening of the rows and the search box's Enter. Each dialog adds its own controls, its
// opening, its search and its result.
//
// The statement is a list of lines with two marker lines; a search replaces what stands
// between them by the marker and one WHERE line whose word is one bound parameter.
class LookupDialog : public QDialog
{
    Q_OBJECT

public:
    ~LookupDialog() override;

    // The comparison part of the WHERE line.
    TPredicado Predicado(const QString &operador, const QString &valor) const;

    // The statement the dialog runs, line by line (as it stands now).
    QStringList sqlLines() const;
    LookupModel *model() const { return m_model; }

    // Closing while the opening search runs inside the showing takes effect once the modal
    // loop runs.
    void done(int result) override;

protected:
    // `gridName` is the grid's object name; the search band is `searchBandHeightPx` tall.
    LookupDialog(const QString &formName, const QString &gridName, int searchBandHeightPx, QWidget *parent);

    static const QString kWhereMarker;
    static const QString kOrderMarker;
    static int lastLineContaining(const QStringList &lines, const QString &text);

    QVBoxLayout *rootLayout() const { return m_root; }
    QTableView *grid() const { return m_grid; }
    // The search band's layout: fields, comparison and word in row 0 (columns 0 to 2), the
    // case radio buttons in column 3 over rows 0 and 1; row 1 is free.
    QGridLayout *searchLayout() const { return m_searchLayout; }
    // A flat speed button, in the window's font; it never takes the focus.
    static QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption);

    // Connects a signal to a handler of the dialog, behind the event boundary's guard.
    template <typename Sender, typename Signal, typename Dialog>
    void onSignal(Sender *sender, Signal signal, void (Dialog::*handler)())
    {
        auto *dialog = static_cast<Dialog *>(this);
        connectGuarded(sender, signal, this, [dialog, handler] { (dialog->*handler)(); });
    }

    // Statement, cursor and model on the data module's connection, made anew when the data
    // module changed. True when they were made now.
    bool prepareStatement();
    void closeRows();
    // Opens the statement's rows and makes the first row current.
    void reopenRows();
    // Between the opening of the rows and the model's reset end: binding of grid columns.
    virtual void bindColumns() {}
    // After the rows are open and shown.
    virtual void rowsOpened() {}

    // Makes `lines` the statement with the WHERE line for the chosen field, comparison and
    // word in place of what stands between the markers, the word bound, and reopens the
    // rows. A word that the column cannot compare (no number) is a warning, and the search
    // stops silently before anything changed.
    void runSearch(QStringList lines);
    // Reopens the rows under the hourglass cursor.
    void reloadRows();
    // After a search: one row is accepted, two or more make the first one current and stop
    // the action that searched (silent abort).
    void settleSearch();

    virtual void FormShow() = 0;
    virtual void B_LocalizaClick() = 0;
    void B_OKClick();
    void B_CancelaClick();
    void Localizar1Click();
    // F3 searches only while the word search is offered.
    void Pesquisar1Click();
    void Word_SearchChange();

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QToolButton *B_Localiza = nullptr;
    QWidget *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Word_Search = nullptr;
    QRadioButton *RadioMaiuscula = nullptr;
    QRadioButton *RadioMinuscula = nullptr;
    QRadioButton *RadioIdentico = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Pesquisar1 = nullptr;
    QAction *OK1 = nullptr;
    QAction *Cancela1 = nullptr;
    QAction *Localizar1 = nullptr;

    std::unique_ptr<sql::Query> query;
    std::unique_ptr<sql::BrowseCursor> m_cursor;
    LookupModel *m_model = nullptr;

private:
    void buildUi(const QString &gridName, int searchBandHeightPx);
    Caixa caixa() const;

    QVBoxLayout *m_root = nullptr;
    QGridLayout *m_searchLayout = nullptr;
    QTableView *m_grid = nullptr;
    bool m_showing = false; // inside showEvent: the opening search runs there
    // Type of each column as last seen, for a search after one that found no column.
    QHash<QString, QString> m_columnTypes;
};

} // namespace r200
