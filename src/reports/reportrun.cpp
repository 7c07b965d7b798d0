/*
 * ReportRun carries one traceability report from filters to output. The constructor wires the
 * layout to the summary dataset and to two in-memory box pipelines that feed the detail line's
 * sub-reports. prepare resets the run's flags, opens a read snapshot, derives the stock days, runs
 * the checks in a fixed order, loads the SIF and mix lists and opens the data. write then reads
 * the rows once, feeding pages and sheet writers together, and ends the run. m_clock marks a run
 * in progress: it is valid from prepare until end logs, and cancel and end key on it.
 */
#include "reports/reportrun.h"

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "platform/core/formatsettings.h"
#include "platform/core/interruption.h"
#include "platform/report/archive.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pdfexport.h"
#include "platform/report/replacingfile.h"
#include "platform/sql/connection.h"
#include "platform/sql/query.h"
#include "platform/sql/snapshot.h"
#include "platform/sql/statementwait.h"
#include "reports/codefilters.h"
#include "reports/datasets.h"
#include "reports/reportlayout.h"
#include "reports/sheetcsv.h"
#include "reports/sheetxlsx.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <exception>
#include <tuple>

namespace r200 {

ReportRun::ReportRun(sql::Connection &connection)
    : m_connection(connection)
    , m_dados(std::make_unique<DadosRastreabilidade>(connection))
{
    // The layout's summaryField callback reads the summary dataset's current row when it is
    // called, so titles follow whichever row is printing.
    m_report = buildRastreabilidadeLayout(
        [this](const QString &field) { return m_dados->Q_Rastreabilidade().value(field).toString(); });
    // These hooks run before each page header and each detail line print; they supply the logo,
    // the filter echo and the box sub-reports' rows.
    m_report->pageHeader.beforePrint = [this] { ppHeaderBand5BeforePrint(); };
    m_report->detail.beforePrint = [this] { ppDetailBand5BeforePrint(); };

    // Both box pipelines share these three columns, in the order ppDetailBand5BeforePrint appends
    // each row: number, production date, slaughter sequence.
    const QStringList boxFields{QStringLiteral("NUMERO_CAIXA"), QStringLiteral("DATA_PRODUCAO"),
                                QStringLiteral("SEQUENCIA_ABATE")};
    ppDBPipeline_RastreabilidadeAna = std::make_unique<report::MemoryPipeline>(boxFields);
    ppDBPipeline_RastreabilidadeAnaEnderecadas = std::make_unique<report::MemoryPipeline>(boxFields);
    // The main report reads the summary, and each sub-report reads one of the memory pipelines;
    // all three are owned by this run, so the pointers stay valid while the run lives.
    m_report->pipeline = &m_dados->Q_Rastreabilidade();
    m_report->get<report::SubReport>(QStringLiteral("ppSRR")).report.pipeline = ppDBPipeline_RastreabilidadeAna.get();
    m_report->get<report::SubReport>(QStringLiteral("ppSubReportRastreabilidadeEnderecadas")).report.pipeline =
        ppDBPipeline_RastreabilidadeAnaEnderecadas.get();
}

ReportRun::~ReportRun()
{
    // Destroying a run part-way ends it; during exception unwinding the log line says it was
    // interrupted.
    finish();
}

const QString &ReportRun::sessionLostText()
{
    static const QString text =
        QStringLiteral("A conexão com o servidor foi perdida durante a consulta; o relatório não foi gerado.");
    return text;
}

void ReportRun::finish() noexcept
{
    // Being noexcept, finish can run from the destructor and from scope guards; a nonzero
    // std::uncaught_exceptions means it runs while an exception unwinds, which is logged as
    // "interrompido".
    end(std::uncaught_exceptions() > 0);
}

// Closing the data and releasing the snapshot happen on every call, but the log line only while
// m_clock is valid. Invalidating the clock makes later calls quiet: when generateAll's guard and
// then the destructor both call finish, only the first writes a line.
void ReportRun::end(bool interrupted) noexcept
{
    try {
        // A lost session can make close throw; end is noexcept, so the exception stops here.
        m_dados->close();
    } catch (...) {
        // The session may be gone already; its cursor went with it.
    }
    // The dataset is closed first, then the snapshot it was read in is released.
    m_snapshot.reset();
    if (!m_clock.isValid())
        return;
    const ResumoPipeline &resumo = m_dados->Q_Rastreabilidade();
    // Elapsed milliseconds become seconds with one decimal: 12340 ms prints "12.3".
    const QString line = QStringLiteral("Relatório %1: %2 linhas, %3 caixas, %4 s")
                             .arg(interrupted ? QStringLiteral("interrompido") : QStringLiteral("concluído"))
                             .arg(resumo.rowsRead())
                             .arg(resumo.boxesRead())
                             .arg(m_clock.elapsed() / 1000.0, 0, 'f', 1);
    m_clock.invalidate();
    if (Global_Library)
        Global_Library->appendToLog(line);
}

void ReportRun::cancel()
{
    // Outside a run there is no statement to stop. Inside one, the summary is flagged stopped and
    // the statement waiting on the server is cancelled.
    if (!m_clock.isValid())
        return;
    m_dados->Q_Rastreabilidade().setStopped(true);
    sql::cancelWaitingStatement();
}

namespace {

// The dates a report filter takes: four-digit years, as the panel's date edits show them.
QDate firstDate()
{
    return QDate(1, 1, 1);
}

QDate lastDate()
{
    return QDate(9999, 12, 31);
}

// The filters a run was asked for, as its log line names them: the option and every filter
// that narrows.
QString filtersForLog(const ReportFilters &f)
{
    // The option's title leads. A code filter counts only when its text is neither blank nor "0",
    // since the queries here treat a code of 0 as any.
    QStringList parts{reportTitle(f.opcao)};
    for (const CodeFilterDescriptor &d : codeFilters()) {
        const QString &text = f[d.id].text;
        if (!text.trimmed().isEmpty() && text.trimmed() != QLatin1String("0"))
            parts << QString::fromUtf8(d.caption) + QLatin1Char('=') + text.trimmed();
    }
    if (!f.sifText.trimmed().isEmpty())
        parts << QStringLiteral("SIF=") + f.sifText.simplified().replace(QLatin1Char(' '), QLatin1Char(','));
    if (f.dataProducao)
        parts << QStringLiteral("Data Produção=%1..%2").arg(f.dataProducaoIni.toString(Qt::ISODate), f.dataProducaoFim.toString(Qt::ISODate));
    if (f.dataAbate)
        parts << QStringLiteral("Data Abate=%1..%2").arg(f.dataAbateIni.toString(Qt::ISODate), f.dataAbateFim.toString(Qt::ISODate));
    if (f.dataBase)
        parts << QStringLiteral("Data Base=") + f.dataBaseValue.toString(Qt::ISODate);
    // The stock days have no on/off flag, so they are always listed.
    parts << QStringLiteral("Dias Estoque=%1..%2").arg(f.diasEstoqueIni).arg(f.diasEstoqueFim);
    return parts.join(QStringLiteral("; "));
}

} // namespace

void ReportRun::prepare(const ReportFilters &filters, const WarningHandler &warn)
{
    // A report still being read ends here.
    end(false);
    // The flags are rebuilt each run; without this reset the SIF and mix lists below would keep
    // appending to the previous run's values.
    m_filters = filters;
    m_filters.flags = RunFlags();
    // Clearing the stop keeps a cancel from an earlier run from stopping this one.
    m_dados->Q_Rastreabilidade().setStopped(false);
    // The clock starts before any check, so a failing check still gets its log line from
    // end(true).
    m_clock.start();
    if (Global_Library)
        Global_Library->appendToLog(QStringLiteral("Relatório iniciado: ") + filtersForLog(filters));
    try {
        prepareInSnapshot(warn);
    } catch (...) {
        // A failed preparation is logged as interrupted and its data and snapshot are closed
        // before the caller sees the exception.
        end(true);
        throw;
    }
}

void ReportRun::prepareInSnapshot(const WarningHandler &warn)
{
    // Edits through f land in m_filters: the derived stock days and the defaulted dates are what
    // the run and the panel use afterwards.
    ReportFilters &f = m_filters;
    // Everything the run reads, it reads in one snapshot on one session, or it fails.
    m_snapshot = std::make_unique<sql::ReadSnapshot>(m_connection, sessionLostText());
    {
        // The statement hands its rows over a line at a time as the pages print: compiling it
        // to machine code first would hold the first page back (a tenth of a second, more
        // in a new session) for no gain at this size.
        sql::Query jit(m_connection);
        // SET LOCAL lasts only for the current transaction, so it has to follow the snapshot's
        // creation.
        jit.setSql(QStringLiteral("SET LOCAL jit = off"));
        jit.execSql();
    }

    // The stock-day limit follows the first production (or slaughter) date, counted on the
    // server's date.
    const bool fromProduction = f.dataProducao && f.dataProducaoIni.isValid();
    // When both date filters are on, the production date wins; the slaughter date is used only
    // with production off.
    const bool fromSlaughter = !f.dataProducao && f.dataAbate && f.dataAbateIni.isValid();
    if (fromProduction || fromSlaughter) {
        const QDate start = fromProduction ? f.dataProducaoIni : f.dataAbateIni;
        // A start date 30 days before the server's date gives diasEstoqueFim 30, replacing
        // whatever was typed; a start after the server's date gives a negative count.
        const qint64 days = start.daysTo(DataHoraServidor(m_connection).date());
        f.diasEstoqueFim = double(days);
        f.diasEstoqueFimText = QString::number(days);
    }

    // Checks, in this order; the first that fails ends the run.
    checkLoginSeesStock(m_connection);
    // checkRanges precedes the Valida* checks, so an out-of-range year is reported before any
    // ordering error. ValidaDataBase's query uses the diasEstoqueFim derived above.
    checkRanges();
    ValidaDataAbate();
    ValidaDataBase();
    ValidaDataProducao();
    ValidaDiasEstoque();
    ValidaMixProduto();

    // The flags take the date switches only once every check has passed.
    f.flags.vUtilizaFiltroDataAbate = f.dataAbate;
    f.flags.vUtilizaFiltroDataBase = f.dataBase;
    f.flags.vUtilizaFiltroDataProducao = f.dataProducao;

    // Empty dates take today's, and the panel shows them afterwards.
    if (!f.dataBaseValue.isValid())
        f.dataBaseValue = QDateTime::currentDateTime();
    // Defaulting comes after the checks, which only look at dates whose filter is on, so a blank
    // date in a disabled filter never fails. The base date takes the current date and time, the
    // others just today's date.
    for (QDate *d : {&f.dataAbateIni, &f.dataAbateFim, &f.dataProducaoIni, &f.dataProducaoFim}) {
        if (!d->isValid())
            *d = QDate::currentDate();
    }

    // Both lists fill m_filters.flags, which must be complete before m_dados->open receives f.
    CarregaListaSIF(warn);
    CarregaListaMixProduto();

    // Read once per run: the header of every page prints it.
    m_logo = CarregaLogotipoEmpresa(m_connection);
    // Emptying the box pipelines keeps the last run's boxes from showing before the first detail
    // line refills them.
    ppDBPipeline_RastreabilidadeAna->clear();
    ppDBPipeline_RastreabilidadeAnaEnderecadas->clear();
    m_dados->open(f, f.opcao == ReportOption::Analitico);

    setOptionColumn(*m_report, f.opcao);
    // The document's title and author: the PDF's metadata, the name a file chooser proposes.
    m_report->title = reportTitle(f.opcao);
    // The author is the connection's User_Name parameter.
    m_report->author = m_connection.param(QStringLiteral("User_Name"));
}

void ReportRun::checkLoginSeesStock(sql::Connection &connection)
{
    sql::Query q(connection);
    // One query reads the session's user and how many companies and warehouses it can see. Zero
    // companies is reported first; FilterControl::None means no panel control is at fault.
    q.setSql(QStringLiteral("SELECT SESSION_USER USUARIO, CARDINALITY(VESKA.EMPRESAS_DA_SESSAO()) EMPRESAS,"
                            " CARDINALITY(VESKA.ALMOXARIFADOS_DA_SESSAO()) ALMOXARIFADOS"));
    q.open();
    const QString user = q.fieldByName(QStringLiteral("USUARIO")).asString();
    if (q.fieldByName(QStringLiteral("EMPRESAS")).asInteger() == 0)
        throw CheckFailure(QStringLiteral("ATENÇÃO! O usuário %1 não tem empresa liberada: não há estoque que ele possa ver. "
                                          "Peça ao administrador do sistema que libere as empresas deste usuário "
                                          "(VESKA.USUARIO_EMPRESA).")
                               .arg(user),
                           FilterControl::None);
    if (q.fieldByName(QStringLiteral("ALMOXARIFADOS")).asInteger() == 0)
        throw CheckFailure(QStringLiteral("ATENÇÃO! As empresas liberadas ao usuário %1 não têm almoxarifado: não há estoque "
                                          "que ele possa ver. Peça ao administrador do sistema que confira as empresas "
                                          "deste usuário (VESKA.USUARIO_EMPRESA) e os almoxarifados delas.")
                               .arg(user),
                           FilterControl::None);
}

void ReportRun::checkRanges()
{
    const ReportFilters &f = m_filters;
    // Each entry holds whether the filter is on, its date, the message's caption and the control
    // to focus. Only dates that are on and valid are checked here; missing ones are left to the
    // Valida* checks.
    const std::tuple<bool, QDate, const char *, FilterControl> dates[] = {
        {f.dataAbate, f.dataAbateIni, "Data Abate Inicial", FilterControl::DataAbateIni},
        {f.dataAbate, f.dataAbateFim, "Data Abate Final", FilterControl::DataAbateFim},
        {f.dataBase, f.dataBaseValue.date(), "Data Base", FilterControl::DataBase},
        {f.dataProducao, f.dataProducaoIni, "Data Produção Inicial", FilterControl::DataProducaoIni},
        {f.dataProducao, f.dataProducaoFim, "Data Produção Final", FilterControl::DataProducaoFim},
    };
    for (const auto &[inForce, date, caption, control] : dates) {
        if (inForce && date.isValid() && (date < firstDate() || date > lastDate()))
            throw CheckFailure(QStringLiteral("ATENÇÃO! A %1 deve estar entre 01/01/0001 e 31/12/9999. Por favor verifique.")
                                   .arg(QString::fromUtf8(caption)),
                               control);
    }
    // The stock days count back from today to production dates, which lie in those years too.
    const QDate today = QDate::currentDate();
    // most is the day count from year 1 to today, and least is minus the count from today to the
    // last date. Written as !(in range), the test also rejects a NaN value.
    const double most = double(firstDate().daysTo(today));
    const double least = -double(today.daysTo(lastDate()));
    const std::pair<double, FilterControl> days[] = {{f.diasEstoqueIni, FilterControl::DiasEstoqueIni},
                                                    {f.diasEstoqueFim, FilterControl::DiasEstoqueFim}};
    for (const auto &[value, control] : days) {
        if (!(value >= least && value <= most))
            throw CheckFailure(QStringLiteral("ATENÇÃO! Os Dias Estoque devem estar entre %1 e %2 (datas de produção entre "
                                              "01/01/0001 e 31/12/9999). Por favor verifique.")
                                   .arg(qint64(least))
                                   .arg(qint64(most)),
                               control);
    }
}

void ReportRun::ValidaDataAbate()
{
    const ReportFilters &f = m_filters;
    if (!f.dataAbate)
        return;
    if (!f.dataAbateIni.isValid())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar a Data Abate Inicial. Por favor verifque."),
                           FilterControl::DataAbateIni);
    if (!f.dataAbateFim.isValid())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar a Data Abate Final. Por favor verifque."),
                           FilterControl::DataAbateFim);
    // Equal dates pass.
    if (f.dataAbateIni > f.dataAbateFim)
        throw CheckFailure(
            QStringLiteral("ATENÇÃO! A Data Abate Final deverá ser maior ou igual a Data Abate Inicial. Por favor verifque."),
            FilterControl::DataAbateFim);
}

void ReportRun::ValidaDataBase()
{
    const ReportFilters &f = m_filters;
    if (!f.dataBase)
        return;
    if (!f.dataBaseValue.isValid())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar a Data Base. Por favor verifque."),
                           FilterControl::DataBase);

    // A box that left stock without its exit date would be counted at any base date.
    sql::Query q(m_connection);
    // The query looks for a box, shipped or cancelled, with no exit date, produced within the last
    // diasEstoqueFim days, in the chosen warehouse (any warehouse when the code is 0).
    q.setSql(QStringList{
        QStringLiteral("SELECT 1 EXISTE"),
        QStringLiteral("  FROM VESKA_PCP.LOTE_ENTRADA L, VESKA_MAT.ALMOXARIFADO A"),
        QStringLiteral(" WHERE COALESCE(L.EXPEDIDO,0)+COALESCE(L.CANCELADO,0) > 0"),
        QStringLiteral("   AND L.DATA_MOVIMENTACAO_SAIDA IS NULL"),
        QStringLiteral("   AND L.DATA_PRODUCAO >= LOCALTIMESTAMP(0) - :DIAS_ESTOQUE_FINAL::numeric * INTERVAL '1 day'"),
        QStringLiteral("   AND A.CODIGO_ALMOXARIFADO = L.CODIGO_ALMOXARIFADO"),
        QStringLiteral("   AND A.CODIGO_ALMOXARIFADO = CASE WHEN :CODIGO_ALMOXARIFADO::numeric = 0 THEN A.CODIGO_ALMOXARIFADO"
                       " ELSE :CODIGO_ALMOXARIFADO::numeric END"),
        QStringLiteral(" ORDER BY COALESCE(L.EXPEDIDO,0)+COALESCE(L.CANCELADO,0), L.DATA_MOVIMENTACAO_SAIDA"),
        // One such box is enough to refuse the filter.
        QStringLiteral(" LIMIT 1"),
    });
    q.setParam(QStringLiteral("CODIGO_ALMOXARIFADO"), f.number(CodeFilter::Almoxarifado));
    q.setParam(QStringLiteral("DIAS_ESTOQUE_FINAL"), f.diasEstoqueFim);
    q.open();
    if (!q.isEmpty())
        throw CheckFailure(QStringLiteral("OPERAÇÃO NÃO PERMITIDA!  Não é possivel utilizar a opção de Filtro por Data Base existem "
                                          "etiquetas expedidas ou canceladas sem registro no campo data movimentação saída"),
                           FilterControl::None);
}

void ReportRun::ValidaDataProducao()
{
    const ReportFilters &f = m_filters;
    if (!f.dataProducao)
        return;
    if (!f.dataProducaoIni.isValid())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar a Data Produção Inicial. Por favor verifque."),
                           FilterControl::DataProducaoIni);
    if (!f.dataProducaoFim.isValid())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar a Data Produção Final. Por favor verifque."),
                           FilterControl::DataProducaoFim);
    if (f.dataProducaoIni > f.dataProducaoFim)
        throw CheckFailure(QStringLiteral("ATENÇÃO! A Data Produção Final deverá ser maior ou igual a Data Produção Inicial. "
                                          "Por favor verifque."),
                           FilterControl::DataProducaoFim);
}

void ReportRun::ValidaDiasEstoque()
{
    const ReportFilters &f = m_filters;
    // Equal values pass. A diasEstoqueFim derived from a date that ends up below the typed start
    // fails here, on the Final control.
    if (f.diasEstoqueFim < f.diasEstoqueIni)
        throw CheckFailure(QStringLiteral("ATENÇÃO! A quantidade de Dias Estoque Final não pode ser menor que a quantidade de "
                                          "Dias Estoque Inicial. Por favor verifique."),
                           FilterControl::DiasEstoqueFim);
}

void ReportRun::ValidaMixProduto()
{
    // The mix switch is on but no mix code was typed.
    if (m_filters.mixProduto && m_filters[CodeFilter::MixProduto].text.isEmpty())
        throw CheckFailure(QStringLiteral("ATENÇÃO! É necessário informar o Mix de Produto. Por favor verifique."),
                           FilterControl::None);
}

void ReportRun::CarregaListaSIF(const WarningHandler &warn)
{
    RunFlags &flags = m_filters.flags;
    const QString &text = m_filters.sifText;
    if (text.trimmed().isEmpty()) {
        flags.cabecalhoSIF = QStringLiteral("<Todos>");
        return;
    }
    // Windows, old Mac and Unix line endings all split lines.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    bool first = true;
    for (const QString &line : text.split(lineEnd)) {
        if (line.trimmed().isEmpty())
            continue;
        flags.vUtilizaFiltroSIF = true;
        double sif = 0;
        // Lines "1234", "x" and "56" give listaSIF [1234, 56] and the header "1234, 56", with one
        // warning for "x".
        if (!FormatSettings::current().parseNumber(line, &sif)) {
            // A line that is no number is left out; the others still filter.
            if (warn)
                warn(QStringLiteral("Campo Inválido: ") + line
                     + QStringLiteral("\nCada linha do campo SIF (Embalagem) deve ser um número SIF, como 1234. Esta "
                                      "linha fica fora do filtro: corrija-a ou apague-a."));
            continue;
        }
        flags.listaSIF.append(sif);
        flags.cabecalhoSIF += first ? line : QStringLiteral(", ") + line.trimmed();
        first = false;
    }
}

void ReportRun::CarregaListaMixProduto()
{
    const ReportFilters &f = m_filters;
    if (!f.mixProduto)
        return;
    m_filters.flags.vUtilizaFiltroMixProduto = true;
    const CodeFilterValue &mix = f[CodeFilter::MixProduto];
    // The header reads the mix code, a dash, then its description.
    m_filters.flags.cabecalhoMixProduto = mix.text + QStringLiteral(" - ") + mix.description;
    sql::Query q(m_connection);
    q.setSql(QStringList{QStringLiteral("SELECT SEQUENCIAL_PRODUTO"), QStringLiteral("  FROM VESKA_VEN.PRODUTO_MIX_ITEM"),
                         QStringLiteral(" WHERE ID_PRODUTO_MIX = CASE WHEN :ID_PRODUTO_MIX::numeric = 0 THEN ID_PRODUTO_MIX"
                                        " ELSE :ID_PRODUTO_MIX::numeric END")});
    q.setParam(QStringLiteral("ID_PRODUTO_MIX"), mix.number);
    q.open();
    for (q.first(); !q.eof(); q.next())
        m_filters.flags.listaMixProduto.append(q.field(0).asFloat());
}

void ReportRun::ppHeaderBand5BeforePrint()
{
    // The logo read once in prepare is set on every page header.
    m_report->get<report::Image>(QStringLiteral("ppImage6")).image = m_logo;
    echoFiltersInPageHeader(*m_report, m_filters);
}

void ReportRun::ppDetailBand5BeforePrint()
{
    // showBoxLists runs for every option, so the lists' visibility is set even when no boxes are
    // loaded.
    showBoxLists(*m_report, m_filters);
    if (m_filters.opcao != ReportOption::Analitico)
        return;
    report::MemoryPipeline &ana = *ppDBPipeline_RastreabilidadeAna;
    report::MemoryPipeline &enderecadas = *ppDBPipeline_RastreabilidadeAnaEnderecadas;
    // The pipelines are refilled for each detail line from the current summary row's boxes. They
    // are then rewound, so each sub-report starts at its first row.
    ana.clear();
    enderecadas.clear();
    const bool agrupar = m_filters.agruparEnderecadas;
    for (const ResumoPipeline::Caixa &c : m_dados->Q_Rastreabilidade().caixas()) {
        // Grouped, the boxes in a chamber are listed apart under "Endereçadas".
        (agrupar && c.enderecada ? enderecadas : ana).appendRow({c.numero, c.dataProducao, c.sequenciaAbate});
    }
    ana.first();
    enderecadas.first();
}

void ReportRun::generateAll(report::ReportGenerator &generator, const std::function<void(int)> &pageFinished)
{
    // The run ends once its data is read, also when reading fails.
    const auto finished = qScopeGuard([this] { finish(); });
    // A process asked to stop ends the run between pages, as a cancel ends it in a wait.
    generator.setPageFinishedHandler([&pageFinished](int pageIndex) {
        // After each finished page the handler checks for interruption, then forwards the page
        // index if a callback was given.
        throwIfInterrupted();
        if (pageFinished)
            pageFinished(pageIndex);
    });
    generator.generateAll();
}

void ReportRun::writePdf(const QString &fileName, const std::function<void(int)> &pageFinished)
{
    Outputs outputs;
    outputs.pdf = fileName;
    // writePdf and writeArchive are write with a single output set; the sheet counts it returns
    // are not passed on.
    write(outputs, pageFinished);
}

void ReportRun::logWritten(const QString &fileName, int pages)
{
    if (Global_Library)
        Global_Library->appendToLog(QStringLiteral("Relatório gravado: %1 (%2 páginas)").arg(fileName).arg(pages));
}

void ReportRun::writeArchive(const QString &fileName, const std::function<void(int)> &pageFinished)
{
    Outputs outputs;
    outputs.archive = fileName;
    write(outputs, pageFinished);
}

ReportRun::Written ReportRun::write(const Outputs &outputs, const std::function<void(int)> &pageFinished)
{
    // An interruption already pending stops the write before any file is created.
    throwIfInterrupted();
    // sheetFiles lives outside the try, so the handler can map each writer's work path back to its
    // target.
    std::vector<std::unique_ptr<report::ReplacingFile>> sheetFiles;
    try {
        return writeFiles(outputs, pageFinished, sheetFiles);
    } catch (const Error &e) {
        // A sheet writer names the file it writes, the hidden work file; the user knows the
        // file asked for.
        QString text = e.text();
        for (const auto &file : sheetFiles)
            text.replace(file->workPath(), file->target());
        // An Error whose text names no work file is rethrown as it is.
        if (text == e.text())
            throw;
        throw Error(text);
    }
}

ReportRun::Written ReportRun::writeFiles(const Outputs &outputs, const std::function<void(int)> &pageFinished,
                                         std::vector<std::unique_ptr<report::ReplacingFile>> &sheetFiles)
{
    // A target that cannot be replaced fails the run before any row is read.
    std::vector<std::unique_ptr<SheetWriter>> sheets;
    // xlsx is a non-owning view of the writer held in sheets, kept for asking dataSheets once it
    // has finished.
    XlsxSheetWriter *xlsx = nullptr;
    if (!outputs.xlsx.isEmpty()) {
        sheetFiles.push_back(std::make_unique<report::ReplacingFile>(outputs.xlsx));
        auto writer = std::make_unique<XlsxSheetWriter>(sheetFiles.back()->workPath(), m_filters.opcao,
                                                        outputs.xlsxRowsPerSheet);
        xlsx = writer.get();
        sheets.push_back(std::move(writer));
    }
    if (!outputs.csv.isEmpty()) {
        sheetFiles.push_back(std::make_unique<report::ReplacingFile>(outputs.csv));
        sheets.push_back(std::make_unique<CsvSheetWriter>(sheetFiles.back()->workPath(), m_filters.opcao));
    }

    SheetRunInfo info;
    ResumoPipeline &resumo = m_dados->Q_Rastreabilidade();
    const bool withBoxes = m_filters.opcao == ReportOption::Analitico;
    bool first = true;
    if (!sheets.empty()) {
        // The company and the user as the page header and footer print them, from the first row.
        info.title = reportTitle(m_filters.opcao);
        info.serverTime = DataHoraServidor(m_connection);
        // The handler runs for each summary row read; the first row supplies the company and the
        // user for the printed filters, and every row goes to each sheet writer.
        resumo.setRowHandler([&] {
            if (first) {
                info.filters = printedFilters(*m_report, m_filters, resumo.value(QStringLiteral("P_EMPRESA")).toString());
                info.user = resumo.value(QStringLiteral("USUARIO")).toString();
                first = false;
            }
            const SheetRow row = sheetRow(resumo, withBoxes);
            for (const auto &sheet : sheets)
                sheet->addRow(row);
        });
        // These values stand unless the handler sees a row.
        if (first) {
            // No rows: the company as the filter names it.
            const CodeFilterValue &empresa = m_filters[CodeFilter::Empresa];
            info.filters = printedFilters(*m_report, m_filters, empresa.text + QStringLiteral(" - ") + empresa.description);
            info.user = m_connection.param(QStringLiteral("User_Name"));
        }
    }
    // The handler captures this frame's locals by reference, so it is removed on every exit.
    const auto unhook = qScopeGuard([&resumo] { resumo.setRowHandler({}); });

    // Pages are generated only for a PDF or an archive. With sheets alone, the loop reads to the
    // end so the handler still sees every row, checking for interruption on each; both paths end
    // the run.
    const bool pages = !outputs.pdf.isEmpty() || !outputs.archive.isEmpty();
    std::unique_ptr<report::ReportGenerator> generator;
    if (pages) {
        generator = std::make_unique<report::ReportGenerator>(*m_report);
        generateAll(*generator, pageFinished);
    } else {
        const auto finished = qScopeGuard([this] { finish(); });
        while (!resumo.eof()) {
            throwIfInterrupted();
            resumo.next();
        }
    }

    Written written;
    // Each writer gets the same rows, so the counts left by the last one stand for all.
    for (const auto &sheet : sheets) {
        sheet->finish(info);
        written.summaryRows = sheet->summaryRows();
        written.boxes = sheet->boxes();
    }
    if (xlsx)
        written.xlsxSheets = xlsx->dataSheets();
    if (!outputs.pdf.isEmpty()) {
        // generator exists here, because a PDF or archive target is exactly what set pages.
        report::writePdf(*generator->pages(), outputs.pdf);
        logWritten(outputs.pdf, generator->pages()->pageCount());
    }
    if (!outputs.archive.isEmpty()) {
        report::saveArchive(*generator->pages(), outputs.archive);
        logWritten(outputs.archive, generator->pages()->pageCount());
    }
    // The targets are committed last, after every sheet, the PDF and the archive have been
    // written.
    for (const auto &file : sheetFiles) {
        file->commit();
        if (Global_Library)
            Global_Library->appendToLog(QStringLiteral("Planilha gravada: ") + file->target());
    }
    return written;
}

} // namespace r200
