#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace r200::report {

// Where a report or a sub-report reads its records: a forward cursor over rows with fields by
// name. The report engine calls first() when it starts a pass, then next() until eof().
// Whoever owns the data (a query, a list in memory) opens and reopens it; the engine does not.
// The engine finds each field's position once and reads every record's values by position.
class DataPipeline
{
public:
    virtual ~DataPipeline() = default;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // Position of a field among the pipeline's fields, names matched without regard to case;
    // an unknown field is an error (r200::Error). A position holds as long as the pipeline
    // keeps its fields, across passes.
    virtual int fieldIndex(const QString &fieldName) const = 0;
    // Value of the field at a position fieldIndex() gave, for the current record.
    virtual QVariant valueAt(int fieldIndex) const = 0;
    // Value of a field of the current record, by name.
    QVariant value(const QString &fieldName) const { return valueAt(fieldIndex(fieldName)); }
};

// Rows held in memory, for tests, benchmarks and data that the caller has already fetched.
class MemoryPipeline : public DataPipeline
{
public:
    MemoryPipeline() = default;
    explicit MemoryPipeline(const QStringList &fieldNames);

    void setFieldNames(const QStringList &fieldNames);
    const QStringList &fieldNames() const { return m_fieldNames; }
    // Replaces the rows and goes back to the first; each row holds one value per field name.
    void setRows(std::vector<QVariantList> rows);
    void appendRow(QVariantList row);
    void clear();
    int rowCount() const { return int(m_rows.size()); }

    void first() override;
    void next() override;
    bool eof() const override;
    int fieldIndex(const QString &fieldName) const override;
    QVariant valueAt(int fieldIndex) const override;

private:
    QStringList m_fieldNames;
    QHash<QString, int> m_indexByName; // upper-case name to column
    std::vector<QVariantList> m_rows;
    int m_current = 0;
};

} // namespace r200::report
