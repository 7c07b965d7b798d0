#pragma once

#include "platform/core/errors.h"

namespace r200::sql {

// An error reported by the database, with the database's own text and, when the server
// gave one, its SQLSTATE.
class DbError : public Error
{
public:
    explicit DbError(const QString &text, const QString &sqlState = QString())
        : Error(text)
        , m_sqlState(sqlState)
    {
    }
    const QString &sqlState() const noexcept { return m_sqlState; }
    // In Portuguese, what happened and what to do (whom to call), then the database's text
    // as detail. An error in the module's own words is shown as it is.
    QString userText() const override;

private:
    QString m_sqlState;
};

} // namespace r200::sql
