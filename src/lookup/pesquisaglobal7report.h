#pragma once

#include "platform/core/globalname.h"

#include "lookup/comparacao.h"

#include <QDialog>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class QWidget;

namespace r200 {

namespace sql {
class Query;
}
class LookupCursor;
class LookupModel;

// Kind of lookup.
enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

// What a caller asks of the multi-selection lookup. The dialog resets it after every use.
struct TParametrosPesquisa
{
    QString Sql;                  // one SELECT without a terminating semicolon
    QVariant ResultField = 1;     // not read by the dialog (see TF_PesquisaGlobal7Report::ResultField)
    QVariant DefaultField = 2;    // search field selected at opening, counted from 1
    QVariant DefaultOperator = 3; // comparison selected at opening, counted from 1 (Contendo)
    QString nomeCampoAtivo;       // upper-case name of the active-flag column; empty for none
    pgStyle Style = pgWordSearch; // not read by the dialog: the word search is always offered
    bool utilizaMultiplasSelecao = false;
};

// Multi-selection pick list over a caller's SELECT statement, with word search and an
// active/inactive filter. One instance serves the whole module.
class TF_PesquisaGlobal7Report : public QDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7Report(QWidget *parent = nullptr);
    ~TF_PesquisaGlobal7Report() override;

    TParametrosPesquisa parametrosPesquisa;
    // Result column, counted from 0 (after SEL in multi-selection mode).
    int ResultField = 0;

    // Shows the dialog modally; the texts of the chosen rows, or none when cancelled.
    std::optional<QStringList> Open();

    // The comparison part of the WHERE line.
    TPredicado Predicado(const QString &operador, const QString &valor) const;

    // Resets the request to its defaults.
    void LimpaParametros();

    // The statement the dialog runs, line by line (as it stands now).
    QStringList sqlLines() const;
    LookupModel *model() const { return m_model; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void MontaConsultaBase();
    void reopenRows();
    void closeRows();
    void FormShow();
    void B_LocalizaClick();
    void B_OKClick();
    void B_CancelaClick();
    void chkAtivosClick();
    void chkInativosClick();
    void Word_SearchChange();
    void Localizar1Click();
    void cxGrid1DblClick();
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();
    void acceptSoon();
    QStringList buildResult();
    Caixa caixa() const;

    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QToolButton *B_Localiza = nullptr;
    QWidget *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Word_Search = nullptr;
    QWidget *pnlAtivo = nullptr;
    QCheckBox *chkAtivos = nullptr;
    QCheckBox *chkInativos = nullptr;
    QRadioButton *RadioMaiuscula = nullptr;
    QRadioButton *RadioMinuscula = nullptr;
    QRadioButton *RadioIdentico = nullptr;
    QTableView *cxGrid1 = nullptr;
    QWidget *pnlMultiplasSelecao = nullptr;
    QToolButton *b_SelecionarTodos = nullptr;
    QToolButton *b_DesmarcarTodos = nullptr;
    QToolButton *b_InverterSelecao = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Pesquisar1 = nullptr;
    QAction *OK1 = nullptr;
    QAction *Cancela1 = nullptr;
    QAction *Localizar1 = nullptr;

    std::unique_ptr<sql::Query> query;
    std::unique_ptr<LookupCursor> m_cursor;
    LookupModel *m_model = nullptr;
    bool vAtualizandoCheck = false;
    bool m_flagShown = false;
    QString m_flagColumnName; // the flag column as the statement names it
    // Type of each search field as last seen, for a search after a failed one.
    QHash<QString, QPair<TipoColuna, QString>> m_columnKinds;
};

// The module's one instance, created at load and freed by LibExit.
extern GlobalName<TF_PesquisaGlobal7Report> F_PesquisaGlobal7Report;

} // namespace r200
