#pragma once

#include "reports/datasets.h"

#include <QString>

namespace r200 {

// The pick-list and description statements of the report's thirteen code filters.
//
// A pick list is handed to the lookup dialog as text, so filter numbers enter it as number
// literals written from the numeric value (never from typed text) and dates as date
// literals written from date values. A description statement has one parameter, CHAVE,
// bound as a 32-bit integer; it yields DESCRICAO (and SEQUENCIAL for the line filter).
// An unknown suffix gives an empty statement.
QString pickListSql(const QString &suffix, const FiltrosRastreabilidade &f);
QString descriptionSql(const QString &suffix, const FiltrosRastreabilidade &f);

// A number as an SQL literal: point as decimal separator, no grouping.
QString sqlNumber(double value);

} // namespace r200
