#pragma once

#include "platform/report/pipeline.h"

namespace r200 {

namespace sql {
class Query;
}

// A report pipeline over a query of the data-access layer. The query's owner opens and
// reopens it; the report walks its fetched rows.
class QueryPipeline : public report::DataPipeline
{
public:
    explicit QueryPipeline(sql::Query &query) : m_query(query) {}

    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString &fieldName) const override;

private:
    sql::Query &m_query;
};

} // namespace r200
