// The run of the report window behind "&Visualiza" and "&Imprime": the stock-day limit, the
// checks, the list table, the summary query, the chamber column and the output.

#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "forms/numedit.h"
#include "forms/preview7.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/report/archive.h"
#include "platform/report/definition.h"
#include "platform/report/generator.h"
#include "platform/report/pdfexport.h"
#include "platform/report/printing.h"
#include "platform/sql/query.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/querypipeline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace r200 {

namespace {

// The report's width unit of the chamber column: 1.6464 in is its design width of 41.818 mm.
constexpr qreal kLarguraCamaraMm = 1.6464 * 25.4;

} // namespace

// Builds the three queries, their pipelines and the report's pipeline links once; later calls
// return at once, so the pointers the report holds stay valid for the window's life. The queries
// bind their values only when they are opened, from m_filtrosExecucao, so they read the filters
// captured by the last executaRelatorio and not the panel as it is now.
void TF_RRastreabilidadeEstoqueFisicoProduto::createQueries()
{
    // A second call keeps the queries and pipelines already made; rebuilding them would leave the
    // report and its sub-reports pointing at freed pipelines.
    if (m_qRastreabilidade)
        return;
    sql::Connection &conn = connection();
    m_qRastreabilidade = std::make_unique<sql::Query>(conn);
    m_qRastreabilidade->setSql(sqlRastreabilidade());
    // The lambda reads m_filtrosExecucao each time the summary opens, not when it is set up here.
    m_qRastreabilidade->setBeforeOpen([this](sql::Query &q) { Q_RastreabilidadeBeforeOpen(q, m_filtrosExecucao); });
    m_qRastreabilidadeAna = std::make_unique<sql::Query>(conn);
    m_qRastreabilidadeAna->setSql(sqlRastreabilidadeAna());
    // Both detail queries get the summary query by reference, so each time they open they take
    // their values from the summary row it stands on.
    m_qRastreabilidadeAna->setBeforeOpen(
        [this](sql::Query &q) { r200::Q_RastreabilidadeAnaBeforeOpen(q, m_filtrosExecucao, *m_qRastreabilidade); });
    m_qRastreabilidadeAnaEnderecadas = std::make_unique<sql::Query>(conn);
    m_qRastreabilidadeAnaEnderecadas->setSql(sqlRastreabilidadeAnaEnderecadas());
    m_qRastreabilidadeAnaEnderecadas->setBeforeOpen(
        [this](sql::Query &q) { r200::Q_RastreabilidadeAnaEnderecadasBeforeOpen(q, m_filtrosExecucao, *m_qRastreabilidade); });

    // Each pipeline holds a query made above, so the pipelines are built after the queries and
    // handed to the report last.
    ppDBPipeline_Rastreabilidade = std::make_unique<QueryPipeline>(*m_qRastreabilidade);
    ppDBPipeline_RastreabilidadeAna = std::make_unique<QueryPipeline>(*m_qRastreabilidadeAna);
    ppDBPipeline_RastreabilidadeAnaEnderecadas = std::make_unique<QueryPipeline>(*m_qRastreabilidadeAnaEnderecadas);
    // The main body reads the summary; the sub-reports "ppSRR" and
    // "ppSubReportRastreabilidadeEnderecadas" read the two detail pipelines.
    m_report->pipeline = ppDBPipeline_Rastreabilidade.get();
    m_report->find<report::SubReport>(QStringLiteral("ppSRR"))->report.pipeline = ppDBPipeline_RastreabilidadeAna.get();
    m_report->find<report::SubReport>(QStringLiteral("ppSubReportRastreabilidadeEnderecadas"))->report.pipeline =
        ppDBPipeline_RastreabilidadeAnaEnderecadas.get();
}

// The three accessors build the queries on first use, so any of them may be called before a run.
sql::Query &TF_RRastreabilidadeEstoqueFisicoProduto::Q_Rastreabilidade()
{
    createQueries();
    return *m_qRastreabilidade;
}

sql::Query &TF_RRastreabilidadeEstoqueFisicoProduto::Q_RastreabilidadeAna()
{
    createQueries();
    return *m_qRastreabilidadeAna;
}

sql::Query &TF_RRastreabilidadeEstoqueFisicoProduto::Q_RastreabilidadeAnaEnderecadas()
{
    createQueries();
    return *m_qRastreabilidadeAnaEnderecadas;
}

// Printing shares the whole path of the preview; B_VisualizaClick picks the output from the
// sender.
void TF_RRastreabilidadeEstoqueFisicoProduto::B_ImprimeClick(QObject *Sender)
{
    B_VisualizaClick(Sender);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::B_VisualizaClick(QObject *Sender)
{
    // Any sender other than B_Visualiza prints, so the print button needs no case of its own.
    executaRelatorio(Sender == B_Visualiza ? Saida::Preview : Saida::Printer);
}

// Warns, moves the focus only to a control that can take it (an enabled, visible one), then ends
// the run through r200::abort(), so no later check or step runs.
void TF_RRastreabilidadeEstoqueFisicoProduto::alerta(const QString &message, QWidget *focus)
{
    MessageService::warning(this, message);
    if (focus && focus->isEnabled() && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    r200::abort();
}

// Checked only while its box is ticked; the first failure ends the run, so an empty start date is
// reported before the end date is looked at. Equal dates pass.
void TF_RRastreabilidadeEstoqueFisicoProduto::ValidaDataAbate()
{
    if (!ckbDataAbate->isChecked())
        return;
    if (edtDataAbateIni->isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar a Data Abate Inicial. Por favor verifque."), edtDataAbateIni);
    if (edtDataAbateFim->isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar a Data Abate Final. Por favor verifque."), edtDataAbateFim);
    if (edtDataAbateIni->dateTime() > edtDataAbateFim->dateTime())
        alerta(QStringLiteral("ATENÇÃO! A Data Abate Final deverá ser maior ou igual a Data Abate Inicial. Por favor verifque."),
               edtDataAbateFim);
}

// The flag is reset first, so an unticked box always leaves it at 0. With the box ticked, the
// filter is refused when any box in the chosen warehouse, produced within the last Dias Estoque
// Final days, counts as shipped or cancelled but has no exit date. With Dias Estoque Final at 30,
// only boxes produced in the last 30 days by the server's clock are looked at.
void TF_RRastreabilidadeEstoqueFisicoProduto::ValidaDataBase()
{
    vUtilizaFiltroDataBase = 0;
    if (!ckbDataBase->isChecked())
        return;
    if (edtDataBase->isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar a Data Base. Por favor verifque."), edtDataBase);
    vUtilizaFiltroDataBase = 1;

    sql::Query q(connection());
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
    // numero() gives 0 for an edit that is not numeric, and 0 makes the CASE match every
    // warehouse.
    q.setParam(QStringLiteral("CODIGO_ALMOXARIFADO"), numero(QStringLiteral("Almoxarifado")));
    // By now step 1 of executaRelatorio may already have replaced this value with the days counted
    // from the start date.
    q.setParam(QStringLiteral("DIAS_ESTOQUE_FINAL"), double(edtDiasEstoqueFim->Value()));
    q.open();
    // A single row is enough to refuse the filter; no control gets the focus.
    if (!q.isEmpty())
        alerta(QStringLiteral("OPERAÇÃO NÃO PERMITIDA!  Não é possivel utilizar a opção de Filtro por Data Base existem "
                              "etiquetas expedidas ou canceladas sem registro no campo data movimentação saída"),
               nullptr);
}

// Same rules as the slaughter dates: only with the box ticked, start and end required, and the end
// not before the start.
void TF_RRastreabilidadeEstoqueFisicoProduto::ValidaDataProducao()
{
    if (!ckbDataProducao->isChecked())
        return;
    if (edtDataProducaoIni->isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar a Data Produção Inicial. Por favor verifque."), edtDataProducaoIni);
    if (edtDataProducaoFim->isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar a Data Produção Final. Por favor verifque."), edtDataProducaoFim);
    if (edtDataProducaoIni->dateTime() > edtDataProducaoFim->dateTime())
        alerta(QStringLiteral("ATENÇÃO! A Data Produção Final deverá ser maior ou igual a Data Produção Inicial. Por favor verifque."),
               edtDataProducaoFim);
}

// Only an end below the start is refused: start 10 and end 5 fails, while 10 and 10 passes.
void TF_RRastreabilidadeEstoqueFisicoProduto::ValidaDiasEstoque()
{
    if (edtDiasEstoqueFim->Value() < edtDiasEstoqueIni->Value())
        alerta(QStringLiteral("ATENÇÃO! A quantidade de Dias Estoque Final não pode ser menor que a quantidade de Dias Estoque "
                              "Inicial. Por favor verifique."),
               edtDiasEstoqueFim);
}

// A ticked mix box with an empty code is refused; there is no matching FilterControl, so no
// control gets the focus.
void TF_RRastreabilidadeEstoqueFisicoProduto::ValidaMixProduto()
{
    if (ckbMixProduto->isChecked() && edt(QStringLiteral("MixProduto"))->text().isEmpty())
        alerta(QStringLiteral("ATENÇÃO! É necessário informar o Mix de Produto. Por favor verifique."), nullptr);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaListaSIF()
{
    vUtilizaFiltroSIF = 0;
    const QString text = edtSIF->toPlainText();
    if (text.trimmed().isEmpty()) {
        cabecalhoSIF = QStringLiteral("<Todos>");
        return;
    }
    // Splits on Windows, old Mac and Unix line ends alike, so a pasted list splits the same
    // whatever its source.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    bool first = true;
    for (const QString &line : text.split(lineEnd)) {
        if (line.trimmed().isEmpty())
            continue;
        // The flag is set before parsing, so a list made only of invalid lines still switches the
        // SIF filter on.
        vUtilizaFiltroSIF = 1;
        try {
            double sif = 0;
            if (!FormatSettings::current().parseNumber(line, &sif))
                throw Error(QStringLiteral("'%1' não é um valor numérico válido").arg(line));
            // This call is inside the try as well, so its Error only warns about this one line and
            // the loop goes on.
            InsereClausulaIn(connection(), 2, sif);
            // The first accepted line goes in as typed; later ones are trimmed and follow a comma.
            cabecalhoSIF += first ? line : QStringLiteral(", ") + line.trimmed();
            first = false;
        } catch (const Error &) {
            MessageService::warning(this, QStringLiteral("Campo Inválido: ") + line);
        }
    }
}

// With the box ticked, the header becomes "code - description" and every product sequence of the
// mix goes under key 4. A code of 0, which numero() also gives for a non-numeric edit, makes the
// CASE match every mix.
void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaListaMixProduto()
{
    vUtilizaFiltroMixProduto = 0;
    if (!ckbMixProduto->isChecked())
        return;
    vUtilizaFiltroMixProduto = 1;
    cabecalhoMixProduto = edt(QStringLiteral("MixProduto"))->text() + QStringLiteral(" - ")
                          + findChild<QLabel *>(QStringLiteral("txtMixProduto"))->text();
    sql::Query q(connection());
    q.setSql(QStringList{QStringLiteral("SELECT SEQUENCIAL_PRODUTO"), QStringLiteral("  FROM VESKA_VEN.PRODUTO_MIX_ITEM"),
                         QStringLiteral(" WHERE ID_PRODUTO_MIX = CASE WHEN :ID_PRODUTO_MIX::numeric = 0 THEN ID_PRODUTO_MIX"
                                        " ELSE :ID_PRODUTO_MIX::numeric END")});
    q.setParam(QStringLiteral("ID_PRODUTO_MIX"), numero(QStringLiteral("MixProduto")));
    q.open();
    for (q.first(); !q.eof(); q.next())
        InsereClausulaIn(connection(), 4, q.fieldByName(QStringLiteral("SEQUENCIAL_PRODUTO")).asFloat());
}

// Steps run in a fixed order: later steps read values that earlier ones write, such as the
// stock-day limit, the cleared lists and the date defaults.
void TF_RRastreabilidadeEstoqueFisicoProduto::executaRelatorio(Saida saida, const QString &fileName)
{
    // 1. The stock-day limit from the dates, counted on the server's date.
    DateEdit *inicio = ckbDataProducao->isChecked() ? edtDataProducaoIni : ckbDataAbate->isChecked() ? edtDataAbateIni : nullptr;
    // The production start wins over the slaughter start when both are ticked. With a start 10
    // days before the server's date, Dias Estoque Final becomes 10, replacing what the user typed.
    if (inicio && !inicio->isEmpty()) {
        const QDate servidor = DataHoraServidor(connection()).date();
        edtDiasEstoqueFim->setValue(inicio->date().daysTo(servidor));
    }

    // 2. Checks, in this order; each one ends the run with a warning when it fails.
    ValidaDataAbate();
    ValidaDataBase();
    ValidaDataProducao();
    ValidaDiasEstoque();
    ValidaMixProduto();

    // 3. Flags.
    vUtilizaFiltroDataAbate = ckbDataAbate->isChecked() ? 1 : 0;
    vUtilizaFiltroDataBase = ckbDataBase->isChecked() ? 1 : 0;
    vUtilizaFiltroDataProducao = ckbDataProducao->isChecked() ? 1 : 0;

    // 4. and 5. The list table and the header texts start empty.
    for (int chave = 1; chave <= 4; ++chave)
        LimpaClausulaIn(connection(), chave);
    cabecalhoSIF.clear();
    cabecalhoMixProduto.clear();

    // 6. Date defaults, shown in the panel afterwards.
    if (edtDataBase->isEmpty())
        edtDataBase->setDateTime(QDateTime::currentDateTime());
    for (DateEdit *e : {edtDataAbateIni, edtDataAbateFim, edtDataProducaoIni, edtDataProducaoFim}) {
        if (e->isEmpty())
            e->setDate(QDate::currentDate());
    }

    // 7. and 8. Value lists.
    CarregaListaSIF();
    CarregaListaMixProduto();

    // 9. The summary.
    createQueries();
    m_filtrosExecucao = filtros();
    sql::Query &resumo = *m_qRastreabilidade;
    // Closed before binding so that opening runs the statement again with the new values instead
    // of keeping the old result.
    resumo.close();
    bindRastreabilidadeRun(resumo, m_filtrosExecucao);
    resumo.open();

    // 10. The chamber column for the report option.
    auto *heading = m_report->find<report::Label>(QStringLiteral("ppLblCamaraSequencia"));
    auto *column = m_report->find<report::DataField>(QStringLiteral("ppDBText6"));
    // Option 2 ("Sintético por Seq. Abate") shows the sequence centred in the heading's width; any
    // other option shows the chamber left-aligned in its fixed width.
    if (rgOpcaoRelatorio->checkedId() == 2) {
        heading->caption = QStringLiteral("Seq. Abate");
        column->widthMm = heading->widthMm;
        column->alignment = Qt::AlignHCenter;
    } else {
        heading->caption = QStringLiteral("Câmara");
        column->widthMm = kLarguraCamaraMm;
        column->alignment = Qt::AlignLeft;
    }

    // 11. Output.
    switch (saida) {
    case Saida::Preview:
        // The preview window is released afterwards, also when it fails.
        ExecutePreview(this, *m_report);
        break;
    case Saida::Printer: {
        report::ReportGenerator generator(*m_report);
        generator.generateAll();
        report::printWithDialog(*generator.pages(), this);
        break;
    }
    case Saida::PdfFile:
    case Saida::ArchiveFile: {
        report::ReportGenerator generator(*m_report);
        if (aoConcluirPagina)
            generator.setPageFinishedHandler(aoConcluirPagina);
        generator.generateAll();
        if (saida == Saida::PdfFile)
            report::writePdf(*generator.pages(), fileName);
        else
            report::saveArchive(*generator.pages(), fileName);
        break;
    }
    }
}

} // namespace r200
