#pragma once

#include "platform/report/pipeline.h"
#include "reports/reportfilters.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace r200 {
namespace sql {
class Connection;
class Query;
}

// The report's statements. The run's boxes are derived once, by one statement, into a
// temporary table: every box the summary counts, with the summary row's key computed by the
// same expressions and GRUPO, the number of its summary row in the summary's order. The
// summary groups that table and the box lists read it ordered by GRUPO, so that each summary
// row lists exactly the boxes it counts.
QStringList sqlCriaCaixas();            // the temporary table, dropped at the end of the transaction
QStringList sqlRastreabilidadeCaixas(); // the run's boxes into it; every optional segment active
QStringList sqlRastreabilidade();       // the summary rows, ordered by GRUPO
QStringList sqlRastreabilidadeAna();    // the boxes, ordered by GRUPO and production date

// Binds what the run binds on the boxes' statement before running it.
void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f);

// Before-open handler of the boxes' statement: switches every segment off, then on as the
// filters call for, binding what each segment needs.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f);

// Rows of a server-side cursor, fetched a page at a time through sql::Query, so that the first
// page prints while the rest still streams and only one page is held in memory.
// Forward only: first() is allowed only before the first next().
class CursorPipeline : public report::DataPipeline
{
public:
    CursorPipeline(sql::Connection &connection, const QString &cursorName);
    ~CursorPipeline() override;

    // Declares the cursor over a statement without parameters and fetches the first rows.
    void open(const QStringList &statement);
    void close();
    bool isOpen() const { return m_open; }

    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString &fieldName) const override;

    // Statements sent to fetch so far (for benchmarks).
    int fetches() const { return m_fetches; }

    // Rows per fetch: a small first page so that it comes at once, then larger ones.
    static constexpr int kFirstRows = 200;
    static constexpr int kRows = 5000;
    void setPageRows(int first, int rest);

private:
    void fetch(int rows);

    sql::Connection &m_connection;
    QString m_name;
    std::unique_ptr<sql::Query> m_page;
    int m_firstRows = kFirstRows;
    int m_rows = kRows;
    bool m_open = false;
    bool m_moved = false;
    bool m_lastPage = true;
    int m_fetches = 0;
};

// The data of one run on the connection: the transaction that holds the run's boxes and
// the two cursors over them. The summary reads Q_Rastreabilidade; the box lists read
// Q_RastreabilidadeAna, which walks side by side with the summary by GRUPO.
//
// Everything runs inside one transaction, so the summary and the box lists see the same
// boxes; close() (and the destructor) ends it. Nothing else should fail on the connection
// while it is open: an error would abort the transaction and the reading of the cursors.
class DadosRastreabilidade
{
public:
    explicit DadosRastreabilidade(sql::Connection &connection);
    ~DadosRastreabilidade();
    DadosRastreabilidade(const DadosRastreabilidade &) = delete;
    DadosRastreabilidade &operator=(const DadosRastreabilidade &) = delete;

    // Derives the run's boxes and opens the summary, and the box list when `listas`.
    void open(const ReportFilters &f, bool listas);
    void close();
    bool isOpen() const { return m_transaction; }

    CursorPipeline &Q_Rastreabilidade() { return m_resumo; }
    CursorPipeline &Q_RastreabilidadeAna() { return m_caixas; }
    // The statement that derived the boxes, with its last text and values.
    sql::Query &caixasDaExecucao() { return *m_insert; }
    int statementsSent() const { return m_statements + m_resumo.fetches() + m_caixas.fetches(); }

private:
    void exec(const QString &statement);

    sql::Connection &m_connection;
    std::unique_ptr<sql::Query> m_insert;
    CursorPipeline m_resumo;
    CursorPipeline m_caixas;
    bool m_transaction = false;
    int m_statements = 0;
};

} // namespace r200
