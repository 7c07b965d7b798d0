#pragma once

#include "reports/sheetwriter.h"

#include <QFile>

namespace r200 {

// The report's rows as CSV the way a spreadsheet in a Brazilian locale opens it with a double
// click: UTF-8 with a byte-order mark, ";" between fields, the decimal comma, dates as
// dd/mm/yyyy, lines ending in CR LF. One line per summary row with every column; in
// "Analítico" one line per box instead, the row's key columns repeated before the box's label,
// slaughter sequence, pieces and kilograms (so the lines sum to the report's totals).
class CsvSheetWriter : public SheetWriter
{
public:
    // Throws r200::Error when the file cannot be opened.
    CsvSheetWriter(const QString &fileName, ReportOption option);

    void addRow(const SheetRow &row) override;
    void finish(const SheetRunInfo &info) override;

private:
    void field(const QString &text);
    void endLine();
    void flush();

    QFile m_file;
    bool m_analitico;
    QByteArray m_buffer;
    bool m_lineStarted = false;
};

} // namespace r200
