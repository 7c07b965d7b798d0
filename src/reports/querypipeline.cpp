/*
 * Adapts a data-access query to the report pipeline: a closed query reads as ended, and values are
 * looked up by field name.
 */
#include "reports/querypipeline.h"

#include "platform/sql/query.h"

namespace r200 {

void QueryPipeline::first()
{
    if (m_query.isOpen())
        m_query.first();
}

void QueryPipeline::next()
{
    m_query.next();
}

bool QueryPipeline::eof() const
{
    return !m_query.isOpen() || m_query.eof();
}

QVariant QueryPipeline::value(const QString &fieldName) const
{
    return m_query.fieldByName(fieldName).value();
}

} // namespace r200
