#pragma once

#include "lookup/lookupdialog.h"
#include "platform/core/globalname.h"

#include <QStringList>
#include <QVariant>
#include <QVariantHash>

#include <optional>

class QCheckBox;
class QTableView;
class QToolButton;
class QWidget;

namespace r200 {

// Kind of lookup.
enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

// What a caller asks of the multi-selection lookup. The dialog resets it after every use.
struct TParametrosPesquisa
{
    QString Sql;                  // one SELECT without a terminating semicolon
    QVariantHash Valores;         // the values of its parameters (":NAME"), by name
    QVariant ResultField = 1;     // not read by the dialog (see TF_PesquisaGlobal7Report::ResultField)
    QVariant DefaultField = 2;    // search field selected at opening, counted from 1
    QVariant DefaultOperator = 3; // comparison selected at opening, counted from 1 (Contendo)
    QString nomeCampoAtivo;       // upper-case name of the active-flag column; empty for none
    pgStyle Style = pgWordSearch; // not read by the dialog: the word search is always offered
    bool utilizaMultiplasSelecao = false;
};

// Multi-selection pick list over a caller's SELECT statement, with word search and an
// active/inactive filter. One instance serves the whole module.
class TF_PesquisaGlobal7Report : public LookupDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7Report(QWidget *parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;
    // Result column, counted from 0 (after SEL in multi-selection mode).
    int ResultField = 0;

    // Shows the dialog modally; the texts of the chosen rows, or none when cancelled.
    std::optional<QStringList> Open();

    // Resets the request to its defaults.
    void LimpaParametros();

    void done(int result) override;

protected:
    void FormShow() override;
    void B_LocalizaClick() override;

private:
    void buildUi();
    void MontaConsultaBase();
    QStringList baseLines() const;
    void chkAtivosClick();
    void chkInativosClick();
    void cxGrid1DblClick();
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();
    QStringList buildResult();

    QWidget *pnlAtivo = nullptr;
    QCheckBox *chkAtivos = nullptr;
    QCheckBox *chkInativos = nullptr;
    QTableView *cxGrid1 = nullptr;
    QWidget *pnlMultiplasSelecao = nullptr;
    QToolButton *b_SelecionarTodos = nullptr;
    QToolButton *b_DesmarcarTodos = nullptr;
    QToolButton *b_InverterSelecao = nullptr;

    bool vAtualizandoCheck = false;
    bool m_flagShown = false;
    QString m_flagColumnName; // the flag column as the statement names it
};

// The module's one instance, created at load and freed by LibExit.
extern GlobalName<TF_PesquisaGlobal7Report> F_PesquisaGlobal7Report;

} // namespace r200
