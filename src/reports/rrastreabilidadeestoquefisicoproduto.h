#pragma once

#include "platform/core/globalname.h"

#include "forms/printform7.h"
#include "reports/reportfilters.h"
#include "reports/reportrun.h"

#include <QString>

#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class TNumEdit;

namespace r200 {

class DateEdit;
struct CodeFilterDescriptor;
namespace sql {
class Connection;
}

// The report window "R200 - Rastreabilidade - Estoque Físico Produto": the filter panel, the
// lookups and descriptions of its code filters, and the two buttons that hand the panel's
// filters to a ReportRun and its report to the preview or the printer.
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

    // The panel's filters as one value.
    ReportFilters filtros() const;

    // The run behind both buttons: B_Visualiza previews, anything else prints.
    void B_VisualizaClick(QObject *Sender) override;
    void B_ImprimeClick(QObject *Sender) override;

    enum class Output { Preview, Printer, PdfFile };
    // The run with its output chosen by the caller (tests write the report to a file through
    // the very same steps as "&Visualiza"). A failed check shows its warning, moves the focus
    // and ends in the silent abort.
    void executaRelatorio(Output output, const QString &fileName = QString());
    // The preview's "Exportar planilha…": the rows of the report shown, with its filters, as an
    // XLSX file (a CSV file for a name in ".csv").
    void exportaPlanilha(ReportRun &shown, const QString &fileName);

    // A code edit's stored key: the line's sequence number for the line filter, the code
    // itself elsewhere, 0 after an all-caption or a code not found.
    static int storedKey(const QLineEdit *edit);

    // The run of the last "&Visualiza" or "&Imprime" (created with the first one).
    ReportRun *lastRun() const { return m_run.get(); }

    // Shown no larger than the screen has room for.
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPanel();
    void addCodeFilter(const CodeFilterDescriptor &filter, QWidget *caption, int yPx);
    void CarregaAlmoxarifadoPadrao(double codigoEmpresa);
    void AbrePesquisa(QToolButton *button, const QString &pickListSql, const QVariantHash &values);
    void CarregaDescricao(QLineEdit *edit);
    // Describes every code edit whose text changed since its key was stored. The edit whose
    // exit failed as this request began stops it silently: its box has been shown.
    void describeChangedCodes();
    // Shows in the panel what a run derived (the stock-day limit, the date defaults).
    void showRunValues(const ReportFilters &filters);
    QWidget *control(FilterControl which) const;

    QLineEdit *edt(const QString &suffix) const;
    QLabel *txt(const QString &suffix) const;
    QToolButton *btn(const QString &suffix) const;
    double numero(const QString &suffix) const; // a code filter's number (0 for an empty edit)
    sql::Connection &connection() const;

    // The panel keeps its size and positions; on a screen too small for the window (a large
    // scale factor) the window shrinks and the panel scrolls.
    QScrollArea *scrFiltro = nullptr;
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

    std::unique_ptr<ReportRun> m_run;
    // The company whose default warehouse the warehouse filter was given last; none before
    // the company edit is first left.
    std::optional<double> m_warehouseCompany;
};

// The window of the latest call of the open-report export, while it lives.
extern GlobalName<TF_RRastreabilidadeEstoqueFisicoProduto> F_RRastreabilidadeEstoqueFisicoProduto;

} // namespace r200
