#pragma once

#include "platform/core/errors.h"

namespace r200::sql {

// An error reported by the database, with the database's own text.
class DbError : public Error
{
public:
    using Error::Error;
};

} // namespace r200::sql
