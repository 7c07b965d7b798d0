/*
 * Implements the single-selection pick list. The constructor takes the shared dialog's grid, makes
 * its titles bold and clickable, accepts on a double click and sorts on a title click. Open wraps
 * the caller's SQL in an outer SELECT that holds both marker lines, opens the rows, prepares the
 * word-search controls when that style is asked for, runs the modal loop and reads the result
 * column from the current row. A scope guard closes the rows on every way out of Open. A search
 * keeps the statement's ORDER BY lines, while a title click replaces everything from the last
 * order marker.
 */
#include "lookup/pesquisaglobal7.h"

#include "lookup/lookupmodel.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/query.h"
#include "platform/widgets/eventguard.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>

namespace r200 {

GlobalName<TF_PesquisaGlobal7> F_PesquisaGlobal7;

TF_PesquisaGlobal7::TF_PesquisaGlobal7(QWidget *parent)
    : LookupDialog(QStringLiteral("F_PesquisaGlobal7"), QStringLiteral("DBGrid1"), 54, parent)
{
    DBGrid1 = grid();
    DBGrid1->setTabKeyNavigation(true);
    QHeaderView *titles = DBGrid1->horizontalHeader();
    QFont bold = titles->font();
    bold.setBold(true);
    titles->setFont(bold);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    // A double click accepts the same way as the OK button.
    onSignal(DBGrid1, &QAbstractItemView::doubleClicked, &TF_PesquisaGlobal7::B_OKClick);
    connectGuarded(titles, &QHeaderView::sectionClicked, this, [this](int section) { DBGrid1TitleClick(section); });
    resize(506, 360); // client area, in pixels
}

void TF_PesquisaGlobal7::bindColumns()
{
    // Every cursor column is bound one to one, ROWID included, so grid column numbers match the
    // statement's columns.
    m_model->setGridColumns(m_cursor->columnCount());
    for (int c = 0; c < m_cursor->columnCount(); ++c)
        m_model->bind(c, c);
}

void TF_PesquisaGlobal7::rowsOpened()
{
    cdsMainAfterOpen();
}

void TF_PesquisaGlobal7::cdsMainAfterOpen()
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, m_cursor->fieldNames().at(c).toUpper() == QLatin1String("ROWID"));
}

QVariant TF_PesquisaGlobal7::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    // Runs on return or on an exception alike.
    const auto closer = qScopeGuard([this] { closeRows(); });
    prepareStatement();

    // Closes rows left by an earlier Open on this instance before the statement changes.
    closeRows();
    // Example: "SELECT * FROM (", the caller's SQL, ") T", the WHERE marker and the order marker,
    // then "ORDER BY X" when OrderField is X.
    QStringList lines{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(") T"), kWhereMarker, kOrderMarker};
    if (!OrderField.trimmed().isEmpty())
        lines.append(QStringLiteral("ORDER BY ") + IdentificadorSql(OrderField.trimmed()));
    query->setSql(lines);
    reopenRows();
    // Every column as wide as its content, so that no name is cut.
    DBGrid1->resizeColumnsToContents();

    m_wordSearch = Style == pgWordSearch;
    Panel1->setVisible(m_wordSearch);
    B_Localiza->setVisible(m_wordSearch);
    Pesquisar1->setEnabled(m_wordSearch);
    if (m_wordSearch) {
        ComboBox1->clear();
        ComboBox1->addItems(m_cursor->fieldNames());
        // DefaultField counts from 1 and is applied before ROWID is removed, so it counts ROWID
        // too; out of range leaves no field selected.
        ComboBox1->setCurrentIndex(DefaultField - 1 >= 0 && DefaultField - 1 < ComboBox1->count() ? DefaultField - 1 : -1);
        for (int i = ComboBox1->count() - 1; i >= 0; --i) {
            if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) {
                const QString selected = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
                const bool wasSelected = ComboBox1->currentIndex() == i;
                ComboBox1->removeItem(i);
                // The same name stays selected; a removed selection leaves none.
                ComboBox1->setCurrentIndex(wasSelected ? -1 : ComboBox1->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive));
                break;
            }
        }
        // DefaultOperator counts from 1; a value out of range leaves no comparison selected.
        ComboBox2->setCurrentIndex(DefaultOperator - 1 >= 0 && DefaultOperator - 1 < ComboBox2->count() ? DefaultOperator - 1 : -1);
    }

    QVariant result;
    if (exec() == QDialog::Accepted) {
        // With no current row (-1), row 0 is used.
        const int row = qMax(0, m_model->currentRow());
        // ResultField counts from 1; a column out of range leaves the result null.
        const int column = ResultField - 1;
        if (column >= 0 && column < m_cursor->columnCount() && row < m_cursor->fetchedCount())
            result = m_cursor->value(row, column);
        else if (column >= 0 && column < m_cursor->columnCount())
            result = QVariant(m_cursor->fieldType(column));
    }
    return result;
}

void TF_PesquisaGlobal7::FormShow()
{
    if (m_wordSearch) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal7::B_LocalizaClick()
{
    // The ORDER BY lines stay.
    runSearch(query->sql());
    settleSearch();
}

void TF_PesquisaGlobal7::DBGrid1TitleClick(int column)
{
    // Title clicks before the cursor exists, or on a section past its columns, do nothing.
    if (!m_cursor || column < 0 || column >= m_cursor->columnCount())
        return;
    QStringList lines = query->sql();
    // Example: [..., order marker, "ORDER BY A"] is cut at the last marker, then the marker and
    // "ORDER BY B" are appended; a WHERE line above the marker stays.
    const int o = lastLineContaining(lines, kOrderMarker);
    if (o >= 0)
        lines = lines.mid(0, o);
    lines.append(kOrderMarker);
    lines.append(QStringLiteral("ORDER BY ") + IdentificadorSql(m_cursor->fieldNames().at(column)));
    query->setSql(lines);
    // The new order also replaces the caller's OrderField for later searches on this statement.
    reloadRows();
}

} // namespace r200
