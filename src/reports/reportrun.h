#pragma once

#include "platform/core/errors.h"
#include "reports/reportfilters.h"

#include <QElapsedTimer>
#include <QImage>


#include <functional>
#include <memory>
#include <vector>

namespace r200 {

class DadosRastreabilidade;
namespace report {
class MemoryPipeline;
class ReplacingFile;
class Report;
class ReportGenerator;
}
namespace sql {
class Connection;
class Query;
class ReadSnapshot;
} // namespace sql

// The panel control that a failed check points the user to.
enum class FilterControl {
    None,
    DataAbateIni,
    DataAbateFim,
    DataBase,
    DataProducaoIni,
    DataProducaoFim,
    DiasEstoqueIni,
    DiasEstoqueFim,
};

// A check refused the filters: the warning to show and the control to put the focus on.
class CheckFailure : public Error
{
public:
    CheckFailure(const QString &message, FilterControl focus)
        : Error(message)
        , m_focus(focus)
    {
    }
    FilterControl focus() const { return m_focus; }

private:
    FilterControl m_focus;
};

// One run of the report "R200 - Rastreabilidade - Estoque Físico Produto", without any
// widget: the report window, r200-report, the benchmark and the tests all drive it the same
// way.
//
//   ReportRun run(connection);
//   run.prepare(filters, warn);       // checks, lists, summary; throws CheckFailure
//   run.writePdf(path);               // or hand run.report() to the preview or a printer
//
// A run reads everything in one read-only snapshot on one session (sql::ReadSnapshot), from
// prepare() until the report is read or finish(): a session lost on the way fails the run
// with sessionLostText(), never a shorter report. What it needs travels with its statements
// as bound values; nothing of it is left in the session between them.
// A run object may be prepared again and again (the window keeps one). Print-time handlers
// read only the filters of the last prepare().
class ReportRun
{
public:
    explicit ReportRun(sql::Connection &connection);
    ~ReportRun();
    ReportRun(const ReportRun &) = delete;
    ReportRun &operator=(const ReportRun &) = delete;

    // Non-fatal warnings of a run (a SIF line that is no number); the run goes on after them.
    using WarningHandler = std::function<void(const QString &message)>;

    // Everything up to the open summary: the stock-day limit from the dates and the server's
    // date, the checks (a failure throws CheckFailure), the run flags, the lists (the SIF
    // numbers, the mix's products), the date defaults, the summary opened, the chamber or
    // slaughter-sequence column for the option.
    // filters() then holds what the run derived (the stock-day limit, the date defaults),
    // also after a failed check.
    void prepare(const ReportFilters &filters, const WarningHandler &warn = {});

    const ReportFilters &filters() const { return m_filters; }

    // The report, ready to generate once prepare() succeeded.
    report::Report &report() { return *m_report; }

    // Writes the whole report. `pageFinished` is called as each page is laid out.
    void writePdf(const QString &fileName, const std::function<void(int pageIndex)> &pageFinished = {});
    void writeArchive(const QString &fileName, const std::function<void(int pageIndex)> &pageFinished = {});

    // The files of one run; any may be empty. Each is written whole in its place, or the file
    // that stood there stays as it was.
    struct Outputs
    {
        QString pdf;
        QString archive;
        QString xlsx;
        QString csv;
        int xlsxRowsPerSheet = 1048576; // the most a spreadsheet's sheet holds; less in tests
    };
    // What the spreadsheets took.
    struct Written
    {
        qint64 summaryRows = 0;
        qint64 boxes = 0;
        QStringList xlsxSheets; // the sheets the rows went to, more than one past a sheet's rows
    };
    // Writes every output from one pass over the run's rows: the summary rows that lay out the
    // pages feed the spreadsheets as they are read, and without pages they are read for the
    // spreadsheets alone.
    Written write(const Outputs &outputs, const std::function<void(int pageIndex)> &pageFinished = {});

    // The report's data: the run's boxes, the summary and the box stream. The run's snapshot
    // stays open while the report is read; finish() ends it (the next prepare() does too).
    DadosRastreabilidade &dados() { return *m_dados; }
    // Ends the run: its snapshot, and its line in the module's log (an end during the
    // unwinding of an error is logged as interrupted). Returns promptly at any point, whatever
    // the server does: a page still on its way is cancelled, not waited for.
    void finish() noexcept;
    // The one way to cancel a run that is under way, from an event handler on the run's
    // thread (the window's Cancelar, a signal's notifier): the statement the run waits for is
    // cancelled on the server, and reading stops before the next row; the run's call then
    // throws sql::StatementCancelled, and its end gives up what is still on its way
    // (finish()). The files it writes stay as they were. Does nothing between runs.
    void cancel();

    // The error of a run whose session was lost before it finished.
    static const QString &sessionLostText();

    // Refuses a login that can see no stock at all (no company of its own, or companies
    // without a warehouse) with a CheckFailure that says so: its report would be empty, as
    // a plant without stock. prepare() checks it first; a caller may check before it
    // describes codes, which such a login would find nowhere.
    static void checkLoginSeesStock(sql::Connection &connection);

private:
    void prepareInSnapshot(const WarningHandler &warn);
    void end(bool interrupted) noexcept;
    Written writeFiles(const Outputs &outputs, const std::function<void(int pageIndex)> &pageFinished,
                       std::vector<std::unique_ptr<report::ReplacingFile>> &sheetFiles);
    void logWritten(const QString &fileName, int pages);
    void generateAll(report::ReportGenerator &generator, const std::function<void(int)> &pageFinished);
    // Dates and day counts that the database could not hold: refused before any statement uses them.
    void checkRanges();
    void ValidaDataAbate();
    void ValidaDataBase();
    void ValidaDataProducao();
    void ValidaDiasEstoque();
    void ValidaMixProduto();
    void CarregaListaSIF(const WarningHandler &warn);
    void CarregaListaMixProduto();

    // Print-time handlers.
    void ppHeaderBand5BeforePrint();
    void ppDetailBand5BeforePrint();

    sql::Connection &m_connection;
    ReportFilters m_filters;
    std::unique_ptr<report::Report> m_report;
    // The run's one read-only snapshot, from prepare() to finish(); it outlives the cursor.
    std::unique_ptr<sql::ReadSnapshot> m_snapshot;
    std::unique_ptr<DadosRastreabilidade> m_dados;
    // The boxes of the summary row being printed, for the two box lists.
    std::unique_ptr<report::MemoryPipeline> ppDBPipeline_RastreabilidadeAna;
    std::unique_ptr<report::MemoryPipeline> ppDBPipeline_RastreabilidadeAnaEnderecadas;
    // The company's logo, read once per run.
    QImage m_logo;
    QElapsedTimer m_clock; // since prepare(), while a run is logged as started
};

} // namespace r200
