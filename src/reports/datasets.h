#pragma once

#include "platform/report/pipeline.h"
#include "reports/reportfilters.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>
#include <vector>

namespace r200 {
namespace sql {
class Connection;
class Query;
}

// The report's statements. Both derive the run's boxes by the same text (every box the summary
// counts, with the columns the summary groups by) and read them in the summary's order.
// sqlRastreabilidade() gives one row per box with its summary row's values beside it (window
// aggregates over the summary's key, GRUPO numbering the summary rows), so that each summary
// row lists exactly the boxes it counts; sqlRastreabilidadeResumo() gives the summary rows
// alone, for the options without box lists. Every optional segment is active.
QStringList sqlRastreabilidade();
QStringList sqlRastreabilidadeResumo();

// The statement's text with its values written in: numbers as numbers, dates and times built
// from numbers, and each text as a setting of the transaction (name and value appended to
// `settings`, to be set with a bound parameter before the statement runs).
QString textoComValores(const sql::Query &q, QList<QPair<QString, QString>> &settings);

// Binds what the run binds on the report's statement before running it.
void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f);

// Before-open handler of the report's statement: switches every segment off, then on as the
// filters call for, binding what each segment needs.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f);

// Rows of a server-side cursor, fetched a page at a time through sql::Query, so that the first
// page prints while the rest still streams and only two pages are held in memory: the one
// being read, and the next, asked for as soon as the one before arrived so that the server
// works on it meanwhile.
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

    QStringList fieldNames() const;
    // Statements sent to fetch so far (for benchmarks).
    int fetches() const { return m_fetches; }

    // Rows per fetch: a small first page so that it comes at once, then larger ones.
    static constexpr int kFirstRows = 200;
    static constexpr int kRows = 5000;
    void setPageRows(int first, int rest);

private:
    void pageArrived(int rowsAsked);
    void nextPage();

    sql::Connection &m_connection;
    QString m_name;
    std::unique_ptr<sql::Query> m_page;
    std::unique_ptr<sql::Query> m_ahead; // the next page, sent ahead
    int m_firstRows = kFirstRows;
    int m_rows = kRows;
    bool m_open = false;
    bool m_moved = false;
    bool m_lastPage = true;
    int m_fetches = 0;
};

// The summary rows over the run's cursor. With box lists each row of the cursor is a box and
// a summary row is the run of boxes under one GRUPO; its boxes are at hand in caixas() while
// the summary stands on it. Forward only, like the cursor.
class ResumoPipeline : public report::DataPipeline
{
public:
    struct Caixa
    {
        QVariant numero;
        QVariant dataProducao;
        QVariant sequenciaAbate;
        bool enderecada = false; // in a chamber
    };

    explicit ResumoPipeline(CursorPipeline &rows);

    // Reads the first summary row of the freshly opened cursor.
    void start(bool caixas);
    void stop();

    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString &fieldName) const override;

    const std::vector<Caixa> &caixas() const { return m_caixas; }

private:
    void readRow();

    CursorPipeline &m_rows;
    bool m_caixasPorLinha = false;
    bool m_moved = false;
    bool m_eof = true;
    QStringList m_names;
    QHash<QString, int> m_index; // upper-case name to column
    std::vector<QVariant> m_values;
    std::vector<Caixa> m_caixas;
};

// The data of one run on the connection: one read-only transaction and one cursor over the
// report's statement. The report reads the summary rows through Q_Rastreabilidade(), and the
// boxes of each from it. close() (and the destructor) ends the transaction.
class DadosRastreabilidade
{
public:
    explicit DadosRastreabilidade(sql::Connection &connection);
    ~DadosRastreabilidade();
    DadosRastreabilidade(const DadosRastreabilidade &) = delete;
    DadosRastreabilidade &operator=(const DadosRastreabilidade &) = delete;

    // Opens the run's statement: one row per box when `caixas`, else the summary rows.
    void open(const ReportFilters &f, bool caixas);
    void close();
    bool isOpen() const { return m_transaction; }

    ResumoPipeline &Q_Rastreabilidade() { return m_resumo; }
    CursorPipeline &cursor() { return m_cursor; }
    // The report's statement, with its last text and values.
    sql::Query &statement() { return *m_statement; }
    int statementsSent() const { return m_statements + m_cursor.fetches(); }

private:
    void exec(const QString &statement);

    sql::Connection &m_connection;
    std::unique_ptr<sql::Query> m_statement;
    CursorPipeline m_cursor;
    ResumoPipeline m_resumo;
    bool m_transaction = false;
    int m_statements = 0;
};

} // namespace r200
