/*
 * Runs a modal pick list over a caller's SELECT, filtered by word search and an optional
 * active/inactive flag, and returns the texts of the chosen rows. The caller fills
 * parametrosPesquisa and calls Open(). Open() wraps the statement as a derived table, binds its
 * parameters and opens it unfiltered to learn the field names, then maps those fields onto an
 * eleven-column grid and sets up the field list and widths. The search rebuilds the statement from
 * baseLines() each time, so only the current flag line is kept. The request is reset after an
 * accepted run, a cancel (through done) or any exception.
 */
#include "lookup/pesquisaglobal7report.h"

#include "lookup/lookupmodel.h"
#include "platform/core/errors.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/query.h"
#include "platform/widgets/messageservice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace r200 {

// ModuleContext points this at its dialog and sets it back to null when destroyed.
GlobalName<TF_PesquisaGlobal7Report> F_PesquisaGlobal7Report;

namespace {

// Grid columns: the check column, nine data columns, the hidden flag column.
constexpr int grdColunSelecionado = 0;
// Grid columns 1 to 9 show the statement's data fields.
constexpr int kDataColumns = 9;
// Flag column, bound only when the statement has the flag field, and always hidden.
constexpr int grdAtivo = 10;
constexpr int kGridColumns = 11;

} // namespace

TF_PesquisaGlobal7Report::TF_PesquisaGlobal7Report(QWidget *parent)
    : LookupDialog(QStringLiteral("F_PesquisaGlobal7Report"), QStringLiteral("cxGrid1"), 57, parent)
{
    buildUi();
    resize(526, 380); // client area, in pixels
    // Starts from the defaults: no multi-selection, DefaultField 2, DefaultOperator 3.
    LimpaParametros();
}

void TF_PesquisaGlobal7Report::buildUi()
{
    cxGrid1 = grid();

    // The flag check boxes under the search field.
    pnlAtivo = new QWidget(Panel1);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto *flags = new QHBoxLayout(pnlAtivo);
    flags->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    flags->addWidget(chkAtivos);
    flags->addWidget(chkInativos);
    flags->addStretch();
    // The flag panel takes the search layout's second row, spanning three columns.
    searchLayout()->addWidget(pnlAtivo, 1, 0, 1, 3);

    // Multi-selection band.
    pnlMultiplasSelecao = new QWidget(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    pnlMultiplasSelecao->setFixedHeight(25);
    auto *multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(2, 0, 2, 0);
    b_SelecionarTodos = speedButton(pnlMultiplasSelecao, QStringLiteral("b_SelecionarTodos"), QStringLiteral("☑"));
    b_SelecionarTodos->setToolTip(QStringLiteral("Selecionar Todos"));
    b_DesmarcarTodos = speedButton(pnlMultiplasSelecao, QStringLiteral("b_DesmarcarTodos"), QStringLiteral("☐"));
    b_DesmarcarTodos->setToolTip(QStringLiteral("Desmarcar Todos"));
    b_InverterSelecao = speedButton(pnlMultiplasSelecao, QStringLiteral("b_InverterSelecao"), QStringLiteral("⇄"));
    b_InverterSelecao->setToolTip(QStringLiteral("Inverter Seleção"));
    multi->addWidget(b_SelecionarTodos);
    multi->addWidget(b_DesmarcarTodos);
    multi->addWidget(b_InverterSelecao);
    multi->addStretch();
    rootLayout()->addWidget(pnlMultiplasSelecao);

    // toggled also fires for setChecked() calls that change the state, as FormShow's do.
    onSignal(chkAtivos, &QCheckBox::toggled, &TF_PesquisaGlobal7Report::chkAtivosClick);
    onSignal(chkInativos, &QCheckBox::toggled, &TF_PesquisaGlobal7Report::chkInativosClick);
    onSignal(cxGrid1, &QAbstractItemView::doubleClicked, &TF_PesquisaGlobal7Report::cxGrid1DblClick);
    onSignal(b_SelecionarTodos, &QToolButton::clicked, &TF_PesquisaGlobal7Report::b_SelecionarTodosClick);
    onSignal(b_DesmarcarTodos, &QToolButton::clicked, &TF_PesquisaGlobal7Report::b_DesmarcarTodosClick);
    onSignal(b_InverterSelecao, &QToolButton::clicked, &TF_PesquisaGlobal7Report::b_InverterSelecaoClick);
}

void TF_PesquisaGlobal7Report::LimpaParametros()
{
    parametrosPesquisa = TParametrosPesquisa();
}

QStringList TF_PesquisaGlobal7Report::baseLines() const
{
    // For Sql "SELECT CODIGO, NOME FROM X" the lines are "SELECT T.*  FROM (", that statement, ")
    // T ", then the two markers, so conditions refer to the statement's result columns.
    return {QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql, QStringLiteral(") T "), kWhereMarker,
            kOrderMarker};
}

void TF_PesquisaGlobal7Report::MontaConsultaBase()
{
    // The rows are closed before the text changes and reopened only once every parameter is bound.
    closeRows();
    query->setSql(baseLines());
    // Each Valores entry is bound under its own name.
    for (auto it = parametrosPesquisa.Valores.cbegin(); it != parametrosPesquisa.Valores.cend(); ++it)
        query->setParam(it.key(), it.value());
    reopenRows();
}

std::optional<QStringList> TF_PesquisaGlobal7Report::Open()
{
    try {
        if (prepareStatement())
            m_model->setGridColumns(kGridColumns);
        const bool multi = parametrosPesquisa.utilizaMultiplasSelecao;

        // The multi-selection band and the check column.
        pnlMultiplasSelecao->setVisible(multi);
        // Passing -1 turns the check column off in single-selection mode.
        m_model->setCheckColumn(multi ? grdColunSelecionado : -1);
        cxGrid1->setColumnHidden(grdColunSelecionado, !multi);

        // A statement that mentions ATIVO anywhere has that flag column.
        if (parametrosPesquisa.nomeCampoAtivo.isEmpty() && parametrosPesquisa.Sql.toUpper().contains(QLatin1String("ATIVO")))
            parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ATIVO");
        // flagName is compared with upper-cased field names below, so it must be upper case to
        // match.
        const QString flagName = parametrosPesquisa.nomeCampoAtivo;

        // The flag panel.
        m_flagShown = !flagName.isEmpty();
        pnlAtivo->setVisible(m_flagShown);
        cxGrid1->setColumnHidden(grdAtivo, true);

        // The unfiltered statement.
        m_model->unbindAll();
        m_model->clearHeaderTexts();
        m_model->setFlagColumn(grdAtivo, false);
        // The unfiltered run supplies the field names that the bindings below need.
        MontaConsultaBase();

        // The search band.
        Panel1->setVisible(true);
        B_Localiza->setVisible(true);
        B_Localiza->setEnabled(true);
        Pesquisar1->setVisible(true);
        Pesquisar1->setEnabled(true);

        // The field list and the binding of the grid columns: in multi-selection mode grid
        // column i shows statement column i (SEL in the check column), otherwise i + 1.
        const QStringList names = m_cursor->fieldNames();
        // -1 means the field is absent.
        int flagEntry = -1;
        int selEntry = -1;
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].toUpper() == flagName)
                flagEntry = i;
            if (multi && names[i].toUpper() == QLatin1String("SEL"))
                selEntry = i;
        }
        // n counts the fields other than the flag. In multi mode with SEL, CODIGO, NOME and ATIVO,
        // n is 3: SEL fills the check column and columns 1 and 2 stay visible, up to ten fields
        // with SEL.
        const int n = int(names.size()) - (flagEntry >= 0 ? 1 : 0);
        if (n > (multi ? kDataColumns + 1 : kDataColumns))
            throw Error(QStringLiteral("A pesquisa tem mais colunas do que a grade pode mostrar (%1)").arg(kDataColumns));
        ComboBox1->clear();
        ComboBox1->addItems(names);
        for (int i = 0; i < names.size(); ++i)
            m_model->bind(multi ? i : i + 1, i);
        // The statement's own spelling of the column goes into the filter condition.
        m_flagColumnName = flagEntry >= 0 ? names[flagEntry] : flagName;
        // With no flag field, flagEntry is -1 and the flag column is left unbound.
        m_model->bind(grdAtivo, flagEntry);
        m_model->setFlagColumn(grdAtivo, m_flagShown);

        // The flag entry leaves the field list.
        if (flagEntry >= 0)
            ComboBox1->removeItem(flagEntry);

        // Visible grid columns.
        for (int c = 1; c <= kDataColumns; ++c)
            cxGrid1->setColumnHidden(c, multi ? c > n - 1 : c > n);
        if (multi)
            m_model->setHeaderText(grdColunSelecionado, QString());
        // Headers were cleared and reset above, so the view is told to repaint all eleven.
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, kGridColumns - 1);

        // Widths: sized to their content beyond three columns, else sharing the width.
        QHeaderView *header = cxGrid1->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        // Three or fewer data columns stretch to share the width. More are sized to their content
        // and may scroll.
        if (n > 3) {
            cxGrid1->resizeColumnsToContents();
        } else {
            for (int c = 1; c <= kDataColumns; ++c)
                header->setSectionResizeMode(c, QHeaderView::Stretch);
        }
        // The check column keeps a fixed 41 pixels.
        header->setSectionResizeMode(grdColunSelecionado, QHeaderView::Fixed);
        cxGrid1->setColumnWidth(grdColunSelecionado, 41);
        if (cxGrid1->columnWidth(1) < 50)
            cxGrid1->setColumnWidth(1, 50);

        // The selection entry leaves the field list.
        if (selEntry >= 0) {
            // SEL is found by its exact text because removing the flag entry may have shifted the
            // indexes.
            const int at = ComboBox1->findText(names[selEntry], Qt::MatchFixedString | Qt::MatchCaseSensitive);
            if (at >= 0)
                ComboBox1->removeItem(at);
        }

        // Default field and comparison.
        const int field = parametrosPesquisa.DefaultField.toInt() - 1;
        ComboBox1->setCurrentIndex(field >= 0 && field < ComboBox1->count() ? field : -1);
        const int op = parametrosPesquisa.DefaultOperator.toInt() - 1;
        ComboBox2->setCurrentIndex(op >= 0 && op < ComboBox2->count() ? op : -1);

        std::optional<QStringList> result;
        // The result is built before the reset because buildResult reads utilizaMultiplasSelecao.
        // A cancel returns no value, and done() has already reset the request.
        if (exec() == QDialog::Accepted) {
            result = buildResult();
            LimpaParametros();
        }
        closeRows();
        return result;
    } catch (...) {
        // Any failure resets the request and closes the rows before rethrowing, so the next caller
        // starts clean.
        LimpaParametros();
        closeRows();
        throw;
    }
}

QStringList TF_PesquisaGlobal7Report::buildResult()
{
    const bool multi = parametrosPesquisa.utilizaMultiplasSelecao;
    // In multi mode the index moves one place to pass SEL, as ResultField's declaration says.
    const int column = multi ? ResultField + 1 : ResultField;
    // A closed cursor yields one empty string rather than an empty list.
    if (!m_cursor->isOpen())
        return {QString()};
    if (!multi)
        return {m_model->text(qMax(0, m_model->currentRow()), column)};
    if (!m_cursor->hasAtLeast(2))
        return m_cursor->fetchedCount() == 1 ? QStringList{m_model->text(0, column)} : QStringList();
    // Every row is fetched so checked rows beyond those already read are included.
    m_cursor->fetchAll();
    QStringList out;
    for (int row = 0; row < m_cursor->fetchedCount(); ++row) {
        if (m_model->sel(row) == 1)
            out.append(m_model->text(row, column));
    }
    return out;
}

void TF_PesquisaGlobal7Report::FormShow()
{
    // While vAtualizandoCheck is false, setting the boxes may run the search through
    // chkAtivosClick without settling it. The final call then searches and settles.
    vAtualizandoCheck = false;
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    Word_Search->setFocus();
    Word_Search->selectAll();
    B_LocalizaClick();
}

void TF_PesquisaGlobal7Report::B_LocalizaClick()
{
    // With neither situation ticked, nothing runs and the grid keeps its previous rows.
    if (m_flagShown && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        MessageService::information(this, QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        return;
    }
    // From the base lines: the previous WHERE line and flag condition go.
    QStringList lines = baseLines();
    // Both boxes ticked appends an empty line, so neither value is excluded.
    if (m_flagShown) {
        const bool ativos = chkAtivos->isChecked();
        const bool inativos = chkInativos->isChecked();
        if (ativos && !inativos)
            lines.append(QStringLiteral("AND ") + IdentificadorSql(m_flagColumnName) + QStringLiteral(" = 1"));
        else if (inativos && !ativos)
            lines.append(QStringLiteral("AND ") + IdentificadorSql(m_flagColumnName) + QStringLiteral(" = 0"));
        else
            lines.append(QString());
    }
    runSearch(lines);
    // A search started by a check box skips settleSearch.
    if (!vAtualizandoCheck)
        settleSearch();
}

void TF_PesquisaGlobal7Report::done(int result)
{
    // Only a cancel resets here. An accepted request must stay intact until Open() has read the
    // result.
    if (result != QDialog::Accepted)
        LimpaParametros();
    LookupDialog::done(result);
}

void TF_PesquisaGlobal7Report::chkAtivosClick()
{
    vAtualizandoCheck = true;
    // The scope guard clears the flag even when the search throws.
    const auto clear = qScopeGuard([this] { vAtualizandoCheck = false; });
    B_LocalizaClick();
}

void TF_PesquisaGlobal7Report::chkInativosClick()
{
    chkAtivosClick();
}

void TF_PesquisaGlobal7Report::cxGrid1DblClick()
{
    if (m_model->rowCount() == 0)
        return;
    // A double click ticks the current row (row 0 when there is none) so that the accepted result
    // includes it.
    if (parametrosPesquisa.utilizaMultiplasSelecao)
        m_model->setSel(qMax(0, m_model->currentRow()), 1);
    B_OKClick();
}

void TF_PesquisaGlobal7Report::b_SelecionarTodosClick()
{
    // An empty grid has nothing to change.
    if (m_model->rowCount() > 0)
        m_model->selectAll();
}

void TF_PesquisaGlobal7Report::b_DesmarcarTodosClick()
{
    if (m_model->rowCount() > 0)
        m_model->clearAll();
}

void TF_PesquisaGlobal7Report::b_InverterSelecaoClick()
{
    if (m_model->rowCount() > 0)
        m_model->invert();
}

} // namespace r200
