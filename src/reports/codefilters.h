#pragma once

#include "reports/reportfilters.h"

#include <QString>
#include <QVariantHash>

#include <optional>

namespace r200 {

namespace sql {
class Connection;
class Query;
}

// One code filter of the panel, all that the window, the run and the page header know of it.
struct CodeFilterDescriptor
{
    CodeFilter id;
    const char *suffix;      // the controls are "edt", "btn" and "txt" + suffix
    const char *captionName; // the caption label's component name; nullptr where a check box is the caption
    const char *caption;     // UTF-8
    const char *initialDescription; // what the description label shows before the field is first left
    bool numeric;            // a numeric edit; the label filter is plain text
    bool feminine;           // "<Todas>"/" não localizada" rather than "<Todos>"/" não localizado"
                             // (the suffix's second-to-last letter is an 'a')
    bool echoedInHeader;     // the page header shows "code - description" for it
    // The pick list handed to the lookup dialog, narrowed by the other filters, whose values
    // it names as parameters (codeFilterValues()).
    QString (*pickListSql)(const ReportFilters &);
    // The description statement: one parameter CHAVE (a 32-bit integer), and the other
    // filters' values as the pick list; yields DESCRICAO (and SEQUENCIAL for the line filter).
    QString (*descriptionSql)(const ReportFilters &);

    QString suffixName() const { return QLatin1String(suffix); }
    QString allCaption() const;     // "<Todas>" / "<Todos>"
    QString notFoundMessage() const; // "ATENÇÃO! <suffix> não localizado.Por favor verifique."
};

// The thirteen filters in the panel's order (the order of CodeFilter).
const std::array<CodeFilterDescriptor, kCodeFilterCount> &codeFilters();
const CodeFilterDescriptor &codeFilter(CodeFilter id);
// The filter whose controls end in `suffix`, or nullptr.
const CodeFilterDescriptor *codeFilterBySuffix(const QString &suffix);

// A code filter's description as its field's exit finds it.
struct CodeDescription
{
    QString text;      // the description label's text
    int storedKey = 0; // the line's sequence number for the line filter, the code elsewhere, 0 for all
};

// Describes the code typed in `filters[id].text`: the all-caption for "0" or blank, the
// description found, or std::nullopt when the code is not found. Throws r200::Error when
// the text is no whole number.
std::optional<CodeDescription> describeCode(sql::Connection &connection, CodeFilter id, const ReportFilters &filters);

// The company's default warehouse (0 when it has none); company 0 is the session's company.
double defaultWarehouse(sql::Connection &connection, double company);

// A number as plain text: point as decimal separator, no grouping, no exponent for whole numbers.
QString plainNumber(double value);

// The filters' values that a code filter's statement names as parameters (P_EMPRESA,
// P_LINHA...), by name: what a pick list or a description statement binds.
QVariantHash codeFilterValues(const ReportFilters &f, const QString &statement);
void bindCodeFilterValues(sql::Query &q, const ReportFilters &f);

} // namespace r200
