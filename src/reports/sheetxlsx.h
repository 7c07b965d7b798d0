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
// "Total Geral" last. In "Analítico" each summary row's boxes follow it at level 3, hidden and
// collapsed. Past the sheet's last row the rows go on in "Rastreabilidade (2)" and so on; the
// subtotals then take their rows from every sheet they are on. The sheet "Filtros" says what
// was asked, by whom, when, and how many rows came.
class XlsxSheetWriter : public SheetWriter
{
public:
    static constexpr int kRowsPerSheet = 1048576; // the most a sheet holds, header included

    // Throws r200::Error when the file cannot be started. `rowsPerSheet` is for tests.
    XlsxSheetWriter(const QString &fileName, ReportOption option, int rowsPerSheet = kRowsPerSheet);
    ~XlsxSheetWriter() override;

    void addRow(const SheetRow &row) override;
    void finish(const SheetRunInfo &info) override;

    // The sheets the rows went to.
    QStringList dataSheets() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace r200
