#pragma once

#include "platform/report/pipeline.h"
#include "reports/reportfilters.h"

#include <QHash>
#include <QStringList>

#include <functional>

#include <memory>
#include <vector>

namespace r200 {
namespace sql {
class Connection;
class StreamCursor;
class Query;
}

// The report's statement, as written in sql/rastreabilidade.sql (a resource of the module):
// one row per box with its summary row's values beside it, or, with its segment LISTA_CAIXAS
// switched off, the summary rows alone. Every optional segment is active.
QStringList sqlRastreabilidade();

// Binds every value the run gives the report's statement: the filters, the run's lists as
// arrays, the option's columns. The server's date (P_DATA_SERVIDOR) is bound by the caller.
void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f);

// Before-open handler of the report's statement: switches every segment off, then on as the
// filters call for (LISTA_CAIXAS when `caixas`), binding what each segment needs.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f, bool caixas);

// The summary rows over the run's cursor. With box lists each row of the cursor is a box and
// a summary row is the CAIXAS rows that follow one another from its first; its boxes are at
// hand in caixas() while the summary stands on it. Forward only, like the cursor.
class ResumoPipeline : public report::DataPipeline
{
public:
    struct Caixa
    {
        QVariant numero;
        QVariant dataProducao;
        QVariant sequenciaAbate;
        bool enderecada = false; // in a chamber
        QVariant pecas;          // the box's own pieces
        double pesoKg = 0;       // the box's own weight
    };

    explicit ResumoPipeline(sql::StreamCursor &rows);

    // Reads the first summary row of the freshly opened cursor.
    void start(bool caixas);
    void stop();

    void first() override;
    void next() override;
    bool eof() const override;
    int fieldIndex(const QString &fieldName) const override;
    QVariant valueAt(int fieldIndex) const override;

    // While stopped, reading the next row throws sql::StatementCancelled (a cancelled run).
    void setStopped(bool stopped) { m_stopRequested = stopped; }

    const std::vector<Caixa> &caixas() const { return m_caixas; }
    // Summary rows and boxes read since start().
    int rowsRead() const { return m_rowsRead; }
    int boxesRead() const { return m_boxesRead; }

    // Called as each summary row becomes the current one (the first at once, when one stands
    // already), with the row's values and boxes at hand: what follows the report's pass over
    // its rows besides the pages (the spreadsheets). An empty handler ends it.
    void setRowHandler(std::function<void()> handler);

private:
    void readRow();
    // Whether the cursor has the row, read as far as needed; throws when stopped.
    bool hasRow(int row);
    int column(const char *name) const; // throws when the statement has no such column

    sql::StreamCursor &m_rows;
    int m_row = 0; // the cursor's row the next summary row starts at
    bool m_caixasPorLinha = false;
    bool m_moved = false;
    bool m_eof = true;
    bool m_stopRequested = false;
    int m_rowsRead = 0;
    int m_boxesRead = 0;
    QHash<QString, int> m_index;        // a summary column's name (as sent, and upper case) to its place
    std::vector<int> m_columns;         // the summary's columns' positions in the cursor's rows
    std::vector<QVariant> m_values;
    std::vector<Caixa> m_caixas;
    // Positions of the columns read for every row.
    int m_caixasColumn = -1;
    int m_numeroColumn = -1;
    int m_dataProducaoColumn = -1;
    int m_sequenciaColumn = -1;
    int m_camaraColumn = -1;
    int m_pecasColumn = -1;
    int m_pesoColumn = -1;
    std::function<void()> m_rowHandler;
};

// The data of one run: the report's statement read through a cursor on the run's session,
// inside the read-only snapshot the run holds open there (ReportRun). The report reads the
// summary rows through Q_Rastreabilidade(), and the boxes of each from it.
class DadosRastreabilidade
{
public:
    explicit DadosRastreabilidade(sql::Connection &connection);
    ~DadosRastreabilidade();
    DadosRastreabilidade(const DadosRastreabilidade &) = delete;
    DadosRastreabilidade &operator=(const DadosRastreabilidade &) = delete;

    // Reads the server's date and opens the run's statement: one row per box when `caixas`,
    // else the summary rows.
    void open(const ReportFilters &f, bool caixas);
    void close();
    bool isOpen() const;

    ResumoPipeline &Q_Rastreabilidade() { return m_resumo; }
    sql::StreamCursor &cursor() { return *m_cursor; }
    // The report's statement, with its last text and values.
    sql::Query &statement() { return *m_statement; }
    // Statements sent for the data since open() (for benchmarks).
    int statementsSent() const;

private:
    sql::Connection &m_connection;
    std::unique_ptr<sql::Query> m_statement;
    std::unique_ptr<sql::StreamCursor> m_cursor;
    ResumoPipeline m_resumo;
    int m_statements = 0;
};

} // namespace r200
