#pragma once

#include "forms/printform7.h"
#include "reports/datasets.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TNumEdit;

namespace r200 {

class DateEdit;
class QueryPipeline;
namespace report {
class Report;
class CheckBox;
class DataField;
class Image;
class Label;
class Memo;
class SubReport;
class SystemVariable;
} // namespace report
namespace sql {
class Connection;
class Query;
} // namespace sql

// The report window "R200 - Rastreabilidade - Estoque Físico Produto": the filter panel,
// the lookups and descriptions of its code filters, the run behind "&Visualiza" and
// "&Imprime", the report's data sets and its printed layout.
//
// Component names are behaviour here: the handlers of a code filter find its edit, button
// and description label by name ("edt", "btn", "txt" + suffix), and every widget carries its
// component name as its object name.
class TF_RRastreabilidadeEstoqueFisicoProduto : public TCF_Print_Form7
{
    Q_OBJECT

public:
    explicit TF_RRastreabilidadeEstoqueFisicoProduto(QWidget *parent = nullptr);
    ~TF_RRastreabilidadeEstoqueFisicoProduto() override;

    // The thirteen code filters, in the panel's order.
    static const QStringList &sufixos();

    // Handlers of the panel.
    void edtKeyDown(QObject *Sender, int key, Qt::KeyboardModifiers Shift);
    void ckbMixProdutoClick(QObject *Sender);
    void ckbDataBaseClick(QObject *Sender);
    void ckbDataAbateClick(QObject *Sender);
    void ckbDataProducaoClick(QObject *Sender);
    void rgOpcaoRelatorioClick(QObject *Sender);

    // Lookups and descriptions of the code filters.
    void btnClick(QObject *Sender);
    void edtExit(QObject *Sender);

    // The panel's filters as the report's statements read them.
    FiltrosRastreabilidade filtros() const;

    // The run behind both buttons: B_Visualiza previews, anything else prints.
    void B_VisualizaClick(QObject *Sender) override;
    void B_ImprimeClick(QObject *Sender) override;

    // Where a run sends the report.
    enum class Saida { Preview, Printer, PdfFile, ArchiveFile };
    // The run with its output chosen by the caller: the headless main job writes the report
    // to a file through the very same steps as "&Visualiza".
    void executaRelatorio(Saida saida, const QString &fileName = QString());

    // Called as each page of a file output is finished (the benchmark times the first one).
    std::function<void(int pageIndex)> aoConcluirPagina;

    report::Report &ppReport_Rastreabilidade() { return *m_report; }
    sql::Query &Q_Rastreabilidade();
    sql::Query &Q_RastreabilidadeAna();
    sql::Query &Q_RastreabilidadeAnaEnderecadas();

    // Print-time handlers of the report.
    void ppHeaderBand5BeforePrint();
    void ppDetailBand5BeforePrint();

    // A code filter's stored key: the line's sequence number for the line filter, the code
    // itself elsewhere, 0 after an all-caption or a code not found.
    static int storedKey(const QLineEdit *edit);

    // Run fields.
    double vUtilizaFiltroSIF = 0;
    double vUtilizaFiltroMixProduto = 0;
    double vUtilizaFiltroDataBase = 0;
    double vUtilizaFiltroDataAbate = 0;
    double vUtilizaFiltroDataProducao = 0;
    QString cabecalhoSIF;
    QString cabecalhoMixProduto;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel();
    void buildReport();
    void createQueries();
    void ValidaDataAbate();
    void ValidaDataBase();
    void ValidaDataProducao();
    void ValidaDiasEstoque();
    void ValidaMixProduto();
    void CarregaListaSIF();
    void CarregaListaMixProduto();
    void alerta(const QString &message, QWidget *focus);
    void addCodeFilter(const QString &suffix, QWidget *caption, bool numeric, int yPx);
    void CarregaAlmoxarifadoPadrao(double codigoEmpresa);
    void AbrePesquisa(QToolButton *button, const QString &pickListSql);
    void CarregaDescricao(QLineEdit *edit, const QString &descriptionSql);

    QWidget *partner(const QString &prefix, const QString &suffix) const;
    QLineEdit *edt(const QString &suffix) const;
    double numero(const QString &suffix) const; // a code filter's number (0 for an empty edit)
    sql::Connection &connection() const;

    QFrame *pnlFiltro = nullptr;
    QPlainTextEdit *edtSIF = nullptr;
    QCheckBox *ckbMixProduto = nullptr;
    QCheckBox *ckbTendal = nullptr;
    QCheckBox *ckbDesossa = nullptr;
    QCheckBox *ckbMiudos = nullptr;
    QCheckBox *ckbSubProduto = nullptr;
    QCheckBox *ckbDataBase = nullptr;
    DateEdit *edtDataBase = nullptr;
    QCheckBox *ckbDataAbate = nullptr;
    DateEdit *edtDataAbateIni = nullptr;
    DateEdit *edtDataAbateFim = nullptr;
    QCheckBox *ckbDataProducao = nullptr;
    DateEdit *edtDataProducaoIni = nullptr;
    DateEdit *edtDataProducaoFim = nullptr;
    TNumEdit *edtDiasEstoqueIni = nullptr;
    TNumEdit *edtDiasEstoqueFim = nullptr;
    QCheckBox *ckbListarSomenteCaixasDisponivel = nullptr;
    QCheckBox *ckbListarCaixaProducaoBloqueda = nullptr;
    QButtonGroup *rgOpcaoRelatorio = nullptr;
    QButtonGroup *cxRGListarSIF = nullptr;
    QCheckBox *ckbAgruparEnderecadas = nullptr;
    QWidget *m_lastFocusable = nullptr;

    // The report's data sets, its definition and the run's filters (taken at the start of each
    // run: the panel does not change while the report prints).
    std::unique_ptr<sql::Query> m_qRastreabilidade;
    std::unique_ptr<sql::Query> m_qRastreabilidadeAna;
    std::unique_ptr<sql::Query> m_qRastreabilidadeAnaEnderecadas;
    std::unique_ptr<QueryPipeline> ppDBPipeline_Rastreabilidade;
    std::unique_ptr<QueryPipeline> ppDBPipeline_RastreabilidadeAna;
    std::unique_ptr<QueryPipeline> ppDBPipeline_RastreabilidadeAnaEnderecadas;
    std::unique_ptr<report::Report> m_report;
    FiltrosRastreabilidade m_filtrosExecucao;
};

// The window of the latest call of the open-report export.
extern TF_RRastreabilidadeEstoqueFisicoProduto *F_RRastreabilidadeEstoqueFisicoProduto;

} // namespace r200
