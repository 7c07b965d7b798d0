#pragma once

#include "reports/sheetwriter.h"

#include <QFile>

namespace r200 {

// The report's rows as CSV the way a spreadsheet in a Brazilian locale opens it with a double
// click, and the same cells whichever of tab, comma and semicolon its import splits on:
// UTF-8 with a byte-order mark, ";" between fields, the decimal comma, dates as yyyy-mm-dd,
// lines ending in CR LF; a field quoted (RFC 4180) when it holds a separator of any of them,
// a quote, a line break or a leading zero, and a text that an import would take for a formula
// (it starts with =, +, -, @, a tab or a carriage return) written after an apostrophe, so that
// it stays text. One line per summary row with every column; in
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
    void rawField(const QString &text); // quoted where needed, as it stands otherwise
    void textField(const QString &text);
    void numberField(double value, int decimals);
    void endLine();
    void flush();

    QFile m_file;
    bool m_analitico;
    QByteArray m_buffer;
    bool m_lineStarted = false;
};

} // namespace r200
