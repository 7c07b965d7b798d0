#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStyledItemDelegate>
#include <QVector>

namespace r200 {

namespace sql {
class BrowseCursor;
}

// The lookup grid's rows: grid columns bound to the cursor's columns, pages fetched as the
// view scrolls, and the ticks of the check column kept here (they never reach the database).
//
// Ticks are a rule over every row plus per-row exceptions, so that select all, clear all
// and invert cover rows not fetched yet: a row's tick is its exception if it has one, else
// the rule's value (the statement's SEL, all 1 or all 0), inverted when the rule is.
class LookupModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    LookupModel(sql::BrowseCursor &cursor, QObject *parent = nullptr);

    sql::BrowseCursor &cursor() const { return m_cursor; }

    // Grid columns and their binding to the cursor's columns (-1: unbound).
    void setGridColumns(int count);
    void bind(int gridColumn, int field);
    void unbindAll();
    int fieldOf(int gridColumn) const;
    void setCheckColumn(int gridColumn) { m_checkColumn = gridColumn; }
    int checkColumn() const { return m_checkColumn; }
    // Header text per grid column where it differs from the bound column's name.
    void setHeaderText(int gridColumn, const QString &text);
    void clearHeaderTexts() { m_headerTexts.clear(); }

    void setSelField(const QString &name) { m_selName = name; }
    // The flag column colours inactive rows red while the flag filter is offered.
    void setFlagColumn(int gridColumn, bool colouring);

    // The cursor is reopened between these two; ticks start again from the statement.
    void beginReload();
    void endReload();

    // Ticks. A cursor without the SEL column fails with the field-not-found error.
    int sel(int row) const;
    void setSel(int row, int value);
    void selectAll();
    void clearAll();
    void invert();

    // Text of a cursor value as the platform converts it.
    QString text(int row, int field) const;

    // Colours of a row's cells.
    void setCurrentRow(int row);
    int currentRow() const { return m_currentRow; }
    QColor textColour(int row) const;
    QColor backgroundColour(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Fetches rows up to `rows` (or the end), announcing them to the views.
    void ensureRows(int rows);

private:
    enum class Rule { Statement, AllOne, AllZero };
    int selField() const;
    int ruleValue(int row) const;
    void setRule(Rule rule);
    void announceFetched(int before);
    void ticksChanged();

    sql::BrowseCursor &m_cursor;
    int m_shownRows = 0;
    QVector<int> m_binding;
    QHash<int, QString> m_headerTexts;
    int m_checkColumn = -1;
    int m_flagColumn = -1;
    bool m_flagColouring = false;
    QString m_selName = QStringLiteral("SEL");
    Rule m_rule = Rule::Statement;
    bool m_inverted = false;
    QHash<int, int> m_exceptions;
    int m_currentRow = -1;
};

// Paints the lookup grid's cells with the model's colours instead of the style's highlight.
class LookupDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace r200
