/*
 * Implements the lookup grid's table model over a browse cursor. Grid columns map to cursor
 * columns through a binding vector, and views see only the rows the cursor has fetched so far.
 * beginReload and endReload bracket a reopening of the cursor and reset the rows, the ticks and
 * the current row. fetchMore and ensureRows add rows through announceFetched, which emits the
 * insert signals. A tick is read through sel, which prefers a per-row exception over the rule, so
 * select all, clear all and invert change only the rule and the exception map. LookupDelegate
 * removes the style's selection highlight so the model's row colours show.
 */
#include "lookup/lookupmodel.h"

#include "platform/core/errors.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/field.h"
#include "platform/widgets/eventguard.h"

#include <QBrush>

namespace r200 {

LookupModel::LookupModel(sql::BrowseCursor &cursor, QObject *parent)
    : QAbstractTableModel(parent)
    , m_cursor(cursor)
{
}

void LookupModel::setGridColumns(int count)
{
    beginResetModel();
    // Every grid column starts unbound (-1); the reset tells views that the column count changed.
    m_binding.fill(-1, count);
    endResetModel();
}

void LookupModel::bind(int gridColumn, int field)
{
    // A grid column out of range is ignored without an error.
    if (gridColumn >= 0 && gridColumn < m_binding.size())
        m_binding[gridColumn] = field;
}

void LookupModel::unbindAll()
{
    // Keeps the column count and emits no signal.
    m_binding.fill(-1);
}

int LookupModel::fieldOf(int gridColumn) const
{
    return gridColumn >= 0 && gridColumn < m_binding.size() ? m_binding[gridColumn] : -1;
}

void LookupModel::setHeaderText(int gridColumn, const QString &text)
{
    // Inserting again for the same column replaces its earlier text.
    m_headerTexts.insert(gridColumn, text);
}

void LookupModel::setFlagColumn(int gridColumn, bool colouring)
{
    m_flagColumn = gridColumn;
    m_flagColouring = colouring;
}

void LookupModel::beginReload()
{
    beginResetModel();
    // No row is shown while the cursor reopens. Ticks go back to the statement's SEL with no
    // exceptions, and no row is current.
    m_shownRows = 0;
    m_rule = Rule::Statement;
    m_inverted = false;
    m_exceptions.clear();
    m_currentRow = -1;
}

void LookupModel::endReload()
{
    // A cursor that is not open shows no rows; otherwise the rows fetched by the open appear at
    // once.
    m_shownRows = m_cursor.isOpen() ? m_cursor.fetchedCount() : 0;
    endResetModel();
}

int LookupModel::selField() const
{
    // Looked up by name on each call, so it follows the columns of the reopened cursor.
    const int field = m_cursor.indexOf(m_selName);
    if (field < 0)
        throw Error(QStringLiteral("Campo '%1' não encontrado").arg(m_selName));
    return field;
}

int LookupModel::ruleValue(int row) const
{
    int value = 0;
    switch (m_rule) {
    case Rule::Statement:
        // Only a value that converts to exactly 1 counts as ticked; null, 0 or 2 give 0.
        value = m_cursor.value(row, selField()).toInt() == 1 ? 1 : 0;
        break;
    case Rule::AllOne:
        value = 1;
        break;
    case Rule::AllZero:
        value = 0;
        break;
    }
    // Example: the rule is Statement, it is inverted and SEL is 1, so the tick is 1 - 1 = 0.
    return m_inverted ? 1 - value : value;
}

int LookupModel::sel(int row) const
{
    const auto it = m_exceptions.constFind(row);
    // Example: after selectAll, unticking row 5 leaves exceptions {5: 0}, so row 5 reads 0 and
    // every other row reads 1 from AllOne.
    return it != m_exceptions.constEnd() ? it.value() : ruleValue(row);
}

void LookupModel::setSel(int row, int value)
{
    // Called only so that a cursor without SEL throws before the exception map changes.
    selField();
    m_exceptions.insert(row, value == 1 ? 1 : 0);
    // A row that is not shown yet still keeps its exception, but no view is told about it.
    if (m_checkColumn >= 0 && row < m_shownRows)
        Q_EMIT dataChanged(index(row, m_checkColumn), index(row, m_checkColumn), {Qt::CheckStateRole});
}

void LookupModel::selectAll()
{
    setRule(Rule::AllOne);
}

void LookupModel::clearAll()
{
    setRule(Rule::AllZero);
}

void LookupModel::setRule(Rule rule)
{
    selField();
    m_rule = rule;
    m_inverted = false;
    // Clearing the exceptions lets the rule alone decide every row, including rows not fetched
    // yet.
    m_exceptions.clear();
    ticksChanged();
}

void LookupModel::invert()
{
    selField();
    m_inverted = !m_inverted;
    // The exceptions flip along with the rule. Example: AllZero with {3: 1} becomes an inverted 1
    // for all rows, and row 3 reads 0.
    for (auto it = m_exceptions.begin(); it != m_exceptions.end(); ++it)
        it.value() = 1 - it.value();
    ticksChanged();
}

void LookupModel::ticksChanged()
{
    // One signal covers the check column of every shown row.
    if (m_checkColumn >= 0 && m_shownRows > 0)
        Q_EMIT dataChanged(index(0, m_checkColumn), index(m_shownRows - 1, m_checkColumn), {Qt::CheckStateRole});
}

QString LookupModel::text(int row, int field) const
{
    // An unbound column (-1) or an index past the cursor's columns gives empty text.
    if (field < 0 || field >= m_cursor.columnCount())
        return QString();
    // The value goes through a platform field made with the column's name and type, so its text is
    // the platform's conversion.
    sql::Field f(m_cursor.fieldNames().at(field), m_cursor.fieldType(field));
    f.setValue(m_cursor.value(row, field));
    return f.asString();
}

void LookupModel::setCurrentRow(int row)
{
    if (row == m_currentRow)
        return;
    const int old = m_currentRow;
    m_currentRow = row;
    // The old and the new current rows both repaint across every column; a row outside the shown
    // range is only recorded.
    const int last = columnCount() - 1;
    if (old >= 0 && old < m_shownRows)
        Q_EMIT dataChanged(index(old, 0), index(old, last), {Qt::ForegroundRole, Qt::BackgroundRole});
    if (row >= 0 && row < m_shownRows)
        Q_EMIT dataChanged(index(row, 0), index(row, last), {Qt::ForegroundRole, Qt::BackgroundRole});
}

QColor LookupModel::textColour(int row) const
{
    // The current row's white text wins over the flag colouring.
    if (row == m_currentRow)
        return Qt::white;
    // With colouring on, a row whose flag-column text is anything but exactly "1" is drawn red.
    if (m_flagColouring && text(row, fieldOf(m_flagColumn)) != QLatin1String("1"))
        return Qt::red;
    return Qt::black;
}

QColor LookupModel::backgroundColour(int row) const
{
    // A fixed dark background marks the current row in place of the style's selection.
    if (row == m_currentRow)
        return QColor(10, 36, 106);
    return QColor(Qt::white);
}

int LookupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows;
}

int LookupModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_binding.size());
}

QVariant LookupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shownRows)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The check column shows only its check box, without text.
        if (column == m_checkColumn)
            return QVariant();
        return text(row, fieldOf(column));
    case Qt::CheckStateRole:
        if (column != m_checkColumn)
            return QVariant();
        return sel(row) == 1 ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        return QBrush(textColour(row));
    case Qt::BackgroundRole:
        return QBrush(backgroundColour(row));
    default:
        return QVariant();
    }
}

bool LookupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only check-state edits in the check column are accepted. Any value other than Qt::Checked,
    // partially checked included, stores 0.
    if (!index.isValid() || index.column() != m_checkColumn || role != Qt::CheckStateRole)
        return false;
    setSel(index.row(), value.toInt() == Qt::Checked ? 1 : 0);
    return true;
}

Qt::ItemFlags LookupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == m_checkColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LookupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    // A header text set for the column wins over the bound column's name; an unbound column shows
    // an empty title.
    const auto it = m_headerTexts.constFind(section);
    if (it != m_headerTexts.constEnd())
        return it.value();
    const int field = fieldOf(section);
    return field >= 0 && field < m_cursor.columnCount() ? m_cursor.fieldNames().at(field) : QString();
}

bool LookupModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_cursor.isOpen())
        return false;
    // There is more to show while fetched rows are not shown yet or the cursor has not reached its
    // end.
    return m_shownRows < m_cursor.fetchedCount() || !m_cursor.atEnd();
}

void LookupModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_cursor.isOpen())
        return;
    // A page is fetched only once every fetched row is shown. announceFetched then reports
    // whatever arrived, even if the page failed partway.
    const int before = m_shownRows;
    // Called by the view while it scrolls or paints: a failing page ends in the error box.
    guard([&] {
        if (m_shownRows >= m_cursor.fetchedCount())
            m_cursor.fetchPage();
    });
    announceFetched(before);
}

void LookupModel::ensureRows(int rows)
{
    const int before = m_shownRows;
    // Unlike fetchMore, this runs outside the guard, so any exception from the cursor reaches the
    // caller.
    m_cursor.ensureRows(rows);
    announceFetched(before);
}

void LookupModel::announceFetched(int before)
{
    const int now = m_cursor.fetchedCount();
    // Example: with 50 rows before and 100 fetched now, rows 50 to 99 are inserted.
    if (now <= before)
        return;
    beginInsertRows(QModelIndex(), before, now - 1);
    m_shownRows = now;
    endInsertRows();
}

void LookupDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The model decides the current row's colours; the style's own highlight would hide them.
    option->state &= ~QStyle::State_Selected;
    const QVariant fg = index.data(Qt::ForegroundRole);
    // The base class already takes the background from BackgroundRole; only the text colour has to
    // be copied into the palette.
    if (fg.canConvert<QBrush>())
        option->palette.setBrush(QPalette::Text, fg.value<QBrush>());
}

} // namespace r200
