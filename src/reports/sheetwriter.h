#pragma once

#include "reports/datasets.h"
#include "reports/reportfilters.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace r200 {

// One summary row as the spreadsheets write it: the printed columns with their line and
// destination beside them, typed (identifiers as text, dates as dates, totals as numbers).
struct SheetRow
{
    QVariant linhaKey;       // SEQUENCIAL_LINHA: the line group breaks on it
    QVariant destinoKey;     // CODIGO_PAIS: the destination group breaks on it
    QString linha;           // DESCRICAO_LINHA, as the line's group header prints it
    QString destino;         // DESCRICAO_PAIS
    QString produto;
    QString descricao;
    QString rastreabilidade;
    QDate producao;
    QDate embalagem;
    QDate validade;
    QString sif;
    QString habilitacao;
    QString camara;          // the chamber, or the slaughter sequence in "Sintético por Seq. Abate"
    double caixas = 0;
    double pecas = 0;
    double pesoKg = 0;
    // The row's boxes, in "Analítico" only; the pipeline's, valid while the row stands.
    const std::vector<ResumoPipeline::Caixa> *boxes = nullptr;
};

// The summary's current row.
SheetRow sheetRow(const ResumoPipeline &resumo, bool withBoxes);

// An identifier (a code, a box number, a SIF) as text, never as a number's notation.
QString identifierText(const QVariant &value);

// What the sheets say of the run besides its rows: the "Filtros" sheet.
struct SheetRunInfo
{
    QString title;
    QList<std::pair<QString, QString>> filters; // caption and value, as the page header prints them
    QString user;
    QDateTime serverTime;
};

// The column titles the report prints over its detail line ("Código de" over "Rastreabilidade"
// read as one), after the line and the destination.
QStringList sheetColumnTitles(ReportOption option);

// A spreadsheet fed the report's summary rows one at a time, in print order, and finished once.
class SheetWriter
{
public:
    virtual ~SheetWriter() = default;
    virtual void addRow(const SheetRow &row) = 0;
    // Completes the file; throws r200::Error when it cannot be written.
    virtual void finish(const SheetRunInfo &info) = 0;

    qint64 summaryRows() const { return m_summaryRows; }
    qint64 boxes() const { return m_boxes; }

protected:
    qint64 m_summaryRows = 0;
    qint64 m_boxes = 0;
};

} // namespace r200
