#pragma once

#include "reports/reportfilters.h"

#include <QStringList>

namespace r200 {
namespace sql {
class Query;
}

// The three statements, every optional segment in its active form.
QStringList sqlRastreabilidade();
QStringList sqlRastreabilidadeAna();
QStringList sqlRastreabilidadeAnaEnderecadas();

// Binds what the run binds on the summary before opening it.
void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f);

// Before-open handlers: switch every segment off, then on as the filters (and, for the
// box lists, the summary's current row) call for, binding what each segment needs.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f);
void Q_RastreabilidadeAnaBeforeOpen(sql::Query &q, const ReportFilters &f, sql::Query &resumo);
void Q_RastreabilidadeAnaEnderecadasBeforeOpen(sql::Query &q, const ReportFilters &f, sql::Query &resumo);

} // namespace r200
