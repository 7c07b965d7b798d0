/*
 * Holds rows in memory and walks them with an index: first() sets it to 0, next() moves it forward
 * but never past the row count, and eof() is true once it reaches that count. setFieldNames()
 * builds an upper-case name-to-column hash that fieldIndex() looks up, and valueAt() reads a
 * column of the row at the index.
 */
#include "platform/report/pipeline.h"

#include "platform/core/errors.h"

namespace r200::report {

MemoryPipeline::MemoryPipeline(const QStringList &fieldNames)
{
    setFieldNames(fieldNames);
}

void MemoryPipeline::setFieldNames(const QStringList &fieldNames)
{
    m_fieldNames = fieldNames;
    m_indexByName.clear();
    // With duplicate names, the later insert replaces the earlier one, so the last column with
    // that name wins.
    for (int i = 0; i < fieldNames.size(); ++i)
        m_indexByName.insert(fieldNames.at(i).toUpper(), i);
}

void MemoryPipeline::setRows(std::vector<QVariantList> rows)
{
    m_rows = std::move(rows);
    m_current = 0;
}

void MemoryPipeline::appendRow(QVariantList row)
{
    m_rows.push_back(std::move(row));
}

void MemoryPipeline::clear()
{
    m_rows.clear();
    m_current = 0;
}

void MemoryPipeline::first()
{
    m_current = 0;
}

void MemoryPipeline::next()
{
    // Stopping at the row count means extra next() calls leave the cursor at eof rather than past
    // it.
    if (m_current < int(m_rows.size()))
        ++m_current;
}

bool MemoryPipeline::eof() const
{
    return m_current >= int(m_rows.size());
}

int MemoryPipeline::fieldIndex(const QString &fieldName) const
{
    // Field names are matched without regard to case, as database field names are.
    auto it = m_indexByName.constFind(fieldName);
    // The hash keys are upper-case only, so the first lookup succeeds only for names already given
    // in upper case; every other name needs this second lookup.
    if (it == m_indexByName.constEnd())
        it = m_indexByName.constFind(fieldName.toUpper());
    if (it == m_indexByName.constEnd())
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(fieldName));
    return *it;
}

QVariant MemoryPipeline::valueAt(int fieldIndex) const
{
    if (eof())
        return {};
    const QVariantList &row = m_rows[size_t(m_current)];
    // A row shorter than the field list, or a bad position, gives an invalid QVariant rather than
    // an error.
    return fieldIndex >= 0 && fieldIndex < row.size() ? row.at(fieldIndex) : QVariant();
}

} // namespace r200::report
