#pragma once

#include "reports/sheetwriter.h"

#include <memory>

namespace r200 {

// The report's rows as an XLSX workbook, written row by row in the library's constant-memory
// mode (a row is on disk once the next one starts), so that a plant's whole stock takes no
// more memory than one row.
//
// The sheet "Rastreabilidade" has one header row (frozen, with an autofilter) and one row per
// summary row, every column its own cell: identifiers as text, dates as dates, boxes, pieces
// and kilograms as numbers in the report's formats. The groups are outline levels: a
// destination's rows at level 2 with its subtotal row at level 1, a line's subtotal at level 0,
// each subtotal a SUBTOTAL formula over its rows (which skips the subtotals inside), and the
// "Total Geral" last; a cached total is the sum to the gram. In "Analítico" each summary row's
// boxes follow it at level 3, shown (a printed workbook lists them as the printed report does).
// Past the sheet's last row the rows go on in "Rastreabilidade (2)" and so on, a total on the
// sheet of its group's last row: a group that goes on past a sheet carries its sums so far to
// a row of the sheet "Transporte", and its total adds its rows on its own sheet to that row, so
// that no formula grows with the number of sheets. The sheet "Filtros" says what was asked, by
// whom, when, and how many rows came.
class XlsxSheetWriter : public SheetWriter
{
public:
    static constexpr int kRowsPerSheet = 1048576; // the most a sheet holds, header included
    static constexpr int kMinRowsPerSheet = 5; // the header, a row and the three totals after it

    // Throws r200::Error when the file cannot be started. `rowsPerSheet` is for tests.
    XlsxSheetWriter(const QString &fileName, ReportOption option, int rowsPerSheet = kRowsPerSheet);
    ~XlsxSheetWriter() override;

    void addRow(const SheetRow &row) override;
    void finish(const SheetRunInfo &info) override;

    // The sheets the rows went to.
    QStringList dataSheets() const;
    // Sheets named in a line: every name up to three, else the first and the last joined by
    // `through` ("Rastreabilidade (2) a Rastreabilidade (40)").
    static QString sheetSpan(const QStringList &sheets, const QString &through);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace r200
