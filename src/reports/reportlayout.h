#pragma once

#include "reports/reportfilters.h"

#include <QList>
#include <QString>

#include "platform/report/pagemodel.h"

#include <functional>
#include <memory>
#include <utility>

namespace r200 {

namespace report {
class Report;
}

// The printed report: A4 landscape, a page header that echoes every filter, groups by line
// (kept together), destination and product, the detail line with its two box lists in three
// columns, totals and the page footer. `summaryField` gives a field of the summary's current
// row as text (the outline's titles).
std::unique_ptr<report::Report> buildRastreabilidadeLayout(const std::function<QString(const QString &field)> &summaryField);

// The page header's echo of the run's filters, and its title.
void echoFiltersInPageHeader(report::Report &report, const ReportFilters &filters);
QString reportTitle(ReportOption option);
// The SIF list as the page header's memo shows it: whole when it takes at most two lines of
// widthMm, else its first numbers and "… e mais N SIF".
QString sifHeaderText(const QString &sifList, const report::FontSpec &font, qreal widthMm);

// The filters as the page header prints them, caption and value, in the header's order (left
// column, then right), the hidden ones left out; `empresa` is the company as the run's rows name it.
QList<std::pair<QString, QString>> printedFilters(report::Report &report, const ReportFilters &filters,
                                                  const QString &empresa);

// The chamber column, or the slaughter sequence for "Sintético por Seq. Abate".
void setOptionColumn(report::Report &report, ReportOption option);

// The box lists under a detail line: shown in "Analítico", the addressed ones apart when grouped.
void showBoxLists(report::Report &report, const ReportFilters &filters);

} // namespace r200
