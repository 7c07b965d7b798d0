#include "lookup/pesquisaglobal7report.h"

#include "data/globallibrary.h"
#include "lookup/lookupcursor.h"
#include "lookup/lookupmodel.h"
#include "lookup/lookupwidgets.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/messageservice.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace r200 {

GlobalName<TF_PesquisaGlobal7Report> F_PesquisaGlobal7Report;

namespace {

// Grid columns: the check column, nine data columns, the hidden flag column.
constexpr int grdColunSelecionado = 0;
constexpr int kDataColumns = 9;
constexpr int grdAtivo = 10;
constexpr int kGridColumns = 11;

const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");

int lastLineContaining(const QStringList &lines, const QString &text)
{
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

class HourGlass
{
public:
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
    HourGlass(const HourGlass &) = delete;
    HourGlass &operator=(const HourGlass &) = delete;
};

} // namespace

TF_PesquisaGlobal7Report::TF_PesquisaGlobal7Report(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7Report"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    buildUi();
    resize(526, 380); // client area, in pixels
    LimpaParametros();
}

TF_PesquisaGlobal7Report::~TF_PesquisaGlobal7Report()
{
    closeRows();
}

void TF_PesquisaGlobal7Report::buildUi()
{
    using namespace lookup;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Tool bar band.
    const ToolBarBand band = addToolBarBand(this, root);
    B_OK = band.ok;
    B_Cancela = band.cancela;
    B_Localiza = band.localiza;

    // Search band.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(57);
    auto *search = new QGridLayout(Panel1);
    search->setContentsMargins(4, 2, 4, 2);
    search->setVerticalSpacing(0);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(NomesComparacao());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    search->addWidget(ComboBox1, 0, 0);
    search->addWidget(ComboBox2, 0, 1);
    search->addWidget(Word_Search, 0, 2);
    search->setColumnStretch(2, 1);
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
    search->addWidget(pnlAtivo, 1, 0, 1, 3);
    auto *radios = new QWidget(Panel1);
    auto *radioColumn = new QVBoxLayout(radios);
    radioColumn->setContentsMargins(0, 0, 0, 0);
    radioColumn->setSpacing(0);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), radios);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), radios);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), radios);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    radioColumn->addWidget(RadioMaiuscula);
    radioColumn->addWidget(RadioMinuscula);
    radioColumn->addWidget(RadioIdentico);
    search->addWidget(radios, 0, 3, 2, 1);
    root->addWidget(Panel1);

    // The grid.
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setItemDelegate(new LookupDelegate(cxGrid1));
    cxGrid1->verticalHeader()->setDefaultSectionSize(cxGrid1->fontMetrics().height() + 6);
    root->addWidget(cxGrid1, 1);

    // Multi-selection band.
    pnlMultiplasSelecao = new QWidget(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    pnlMultiplasSelecao->setFixedHeight(25);
    auto *multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(2, 0, 2, 0);
    b_SelecionarTodos = speedButton(pnlMultiplasSelecao, QStringLiteral("b_SelecionarTodos"), QStringLiteral("☑"), true);
    b_SelecionarTodos->setToolTip(QStringLiteral("Selecionar Todos"));
    b_DesmarcarTodos = speedButton(pnlMultiplasSelecao, QStringLiteral("b_DesmarcarTodos"), QStringLiteral("☐"), true);
    b_DesmarcarTodos->setToolTip(QStringLiteral("Desmarcar Todos"));
    b_InverterSelecao = speedButton(pnlMultiplasSelecao, QStringLiteral("b_InverterSelecao"), QStringLiteral("⇄"), true);
    b_InverterSelecao->setToolTip(QStringLiteral("Inverter Seleção"));
    multi->addWidget(b_SelecionarTodos);
    multi->addWidget(b_DesmarcarTodos);
    multi->addWidget(b_InverterSelecao);
    multi->addStretch();
    root->addWidget(pnlMultiplasSelecao);

    // Shortcut menus.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = menuItem(this, QStringLiteral("Pesquisar1"), QStringLiteral("&Localizar"));
    Pesquisar1->setShortcut(Qt::Key_F3);
    OK1 = menuItem(this, QStringLiteral("OK1"), QStringLiteral("OK"));
    OK1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Cancela1 = menuItem(this, QStringLiteral("Cancela1"), QStringLiteral("Cancela"));
    Cancela1->setShortcut(Qt::Key_Escape);
    PopupMenu1->addAction(Pesquisar1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(OK1);
    PopupMenu1->addAction(Cancela1);
    for (QAction *a : {Pesquisar1, OK1, Cancela1}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    PopupMenu2 = new QMenu(Word_Search);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = menuItem(Word_Search, QStringLiteral("Localizar1"), QStringLiteral("Localizar"));
    // Shown in the menu only: the search box takes Enter itself (see eventFilter), so that
    // it does not compete with the form's Enter.
    Localizar1->setShortcut(Qt::Key_Return);
    PopupMenu2->addAction(Localizar1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(cxGrid1->viewport()->mapToGlobal(pos)); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });
    Word_Search->installEventFilter(this);

    // Handlers.
    connect(B_OK, &QToolButton::clicked, this, [this] { guard([this] { B_OKClick(); }, this); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { guard([this] { B_CancelaClick(); }, this); });
    connect(B_Localiza, &QToolButton::clicked, this, [this] { guard([this] { B_LocalizaClick(); }, this); });
    connect(Pesquisar1, &QAction::triggered, this, [this] { guard([this] { B_LocalizaClick(); }, this); });
    connect(OK1, &QAction::triggered, this, [this] { guard([this] { B_OKClick(); }, this); });
    connect(Cancela1, &QAction::triggered, this, [this] { guard([this] { B_CancelaClick(); }, this); });
    connect(Localizar1, &QAction::triggered, this, [this] { guard([this] { Localizar1Click(); }, this); });
    connect(chkAtivos, &QCheckBox::toggled, this, [this] { guard([this] { chkAtivosClick(); }, this); });
    connect(chkInativos, &QCheckBox::toggled, this, [this] { guard([this] { chkInativosClick(); }, this); });
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this, [this] { guard([this] { cxGrid1DblClick(); }, this); });
    connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { guard([this] { b_SelecionarTodosClick(); }, this); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { guard([this] { b_DesmarcarTodosClick(); }, this); });
    connect(b_InverterSelecao, &QToolButton::clicked, this, [this] { guard([this] { b_InverterSelecaoClick(); }, this); });
}

void TF_PesquisaGlobal7Report::LimpaParametros()
{
    parametrosPesquisa = TParametrosPesquisa();
}

QStringList TF_PesquisaGlobal7Report::sqlLines() const
{
    return query ? query->sql() : QStringList();
}

TPredicado TF_PesquisaGlobal7Report::Predicado(const QString &operador, const QString &valor) const
{
    return r200::Predicado(operador, valor);
}

Caixa TF_PesquisaGlobal7Report::caixa() const
{
    if (RadioMaiuscula->isChecked())
        return Caixa::Maiusculas;
    if (RadioMinuscula->isChecked())
        return Caixa::Minusculas;
    return Caixa::Identico;
}

void TF_PesquisaGlobal7Report::closeRows()
{
    if (m_cursor && m_model) {
        m_model->beginReload();
        m_cursor->close();
        m_model->endReload();
    }
}

void TF_PesquisaGlobal7Report::reopenRows()
{
    m_model->beginReload();
    try {
        m_cursor->open(*query);
    } catch (...) {
        m_model->endReload();
        throw;
    }
    m_model->endReload();
    if (m_model->rowCount() > 0) {
        const int firstShown = m_model->checkColumn() >= 0 && !cxGrid1->isColumnHidden(0) ? 0 : 1;
        cxGrid1->setCurrentIndex(m_model->index(0, firstShown));
    }
}

void TF_PesquisaGlobal7Report::MontaConsultaBase()
{
    closeRows();
    query->setSql(QStringList{QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql, QStringLiteral(") T "),
                              kWhereMarker, kOrderMarker});
    reopenRows();
}

std::optional<QStringList> TF_PesquisaGlobal7Report::Open()
{
    try {
        if (!Global_Library)
            throw Error(QStringLiteral("Módulo de dados não criado"));
        // A new data module (a new connection) means new statement objects.
        if (!query || &query->connection() != &Global_Library->DBXConnection()) {
            closeRows();
            query = std::make_unique<sql::Query>(Global_Library->DBXConnection());
            m_cursor = std::make_unique<LookupCursor>(Global_Library->DBXConnection());
            auto *old = m_model;
            m_model = new LookupModel(*m_cursor, this);
            m_model->setObjectName(QStringLiteral("cdsMain"));
            m_model->setGridColumns(kGridColumns);
            cxGrid1->setModel(m_model);
            connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this](const QModelIndex &current) { m_model->setCurrentRow(current.row()); });
            delete old;
        }
        const bool multi = parametrosPesquisa.utilizaMultiplasSelecao;
        m_columnKinds.clear();

        // 1. The multi-selection band and the check column.
        pnlMultiplasSelecao->setVisible(multi);
        m_model->setCheckColumn(multi ? grdColunSelecionado : -1);
        cxGrid1->setColumnHidden(grdColunSelecionado, !multi);

        // 2. A statement that mentions ATIVO anywhere has that flag column.
        if (parametrosPesquisa.nomeCampoAtivo.isEmpty() && parametrosPesquisa.Sql.toUpper().contains(QLatin1String("ATIVO")))
            parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ATIVO");
        const QString flagName = parametrosPesquisa.nomeCampoAtivo;

        // 3. The flag panel.
        m_flagShown = !flagName.isEmpty();
        pnlAtivo->setVisible(m_flagShown);
        cxGrid1->setColumnHidden(grdAtivo, true);

        // 4. The unfiltered statement.
        m_model->unbindAll();
        m_model->clearHeaderTexts();
        m_model->setFlagColumn(grdAtivo, false);
        MontaConsultaBase();

        // 5. The search band.
        Panel1->setVisible(true);
        B_Localiza->setVisible(true);
        B_Localiza->setEnabled(true);
        Pesquisar1->setVisible(true);
        Pesquisar1->setEnabled(true);

        // 6. The field list and the binding of the grid columns.
        const QStringList names = m_cursor->fieldNames();
        int flagEntry = -1;
        int selEntry = -1;
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].toUpper() == flagName)
                flagEntry = i;
            if (multi && names[i].toUpper() == QLatin1String("SEL"))
                selEntry = i;
        }
        const int n = int(names.size()) - (flagEntry >= 0 ? 1 : 0);
        if (n > (multi ? kDataColumns + 1 : kDataColumns))
            throw Error(QStringLiteral("A pesquisa tem mais colunas do que a grade pode mostrar (%1)").arg(kDataColumns));
        ComboBox1->clear();
        ComboBox1->addItems(names);
        for (int i = 0; i < names.size(); ++i)
            m_model->bind(multi ? i : i + 1, i);
        m_flagColumnName = flagEntry >= 0 ? names[flagEntry] : flagName;
        m_model->bind(grdAtivo, flagEntry);
        m_model->setFlagColumn(grdAtivo, m_flagShown);

        // 7. The flag entry leaves the field list.
        if (flagEntry >= 0)
            ComboBox1->removeItem(flagEntry);

        // 8. Visible grid columns.
        for (int c = 1; c <= kDataColumns; ++c)
            cxGrid1->setColumnHidden(c, multi ? c > n - 1 : c > n);
        if (multi)
            m_model->setHeaderText(grdColunSelecionado, QString());
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, kGridColumns - 1);

        // 9. Widths.
        QHeaderView *header = cxGrid1->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        if (n > 3) {
            cxGrid1->resizeColumnsToContents();
        } else {
            for (int c = 1; c <= kDataColumns; ++c)
                header->setSectionResizeMode(c, QHeaderView::Stretch);
        }
        header->setSectionResizeMode(grdColunSelecionado, QHeaderView::Fixed);
        cxGrid1->setColumnWidth(grdColunSelecionado, 41);
        if (cxGrid1->columnWidth(1) < 50)
            cxGrid1->setColumnWidth(1, 50);

        // 10. The selection entry leaves the field list.
        if (selEntry >= 0) {
            const int at = ComboBox1->findText(names[selEntry], Qt::MatchFixedString | Qt::MatchCaseSensitive);
            if (at >= 0)
                ComboBox1->removeItem(at);
        }

        // 11. Default field and comparison.
        const int field = parametrosPesquisa.DefaultField.toInt() - 1;
        ComboBox1->setCurrentIndex(field >= 0 && field < ComboBox1->count() ? field : -1);
        const int op = parametrosPesquisa.DefaultOperator.toInt() - 1;
        ComboBox2->setCurrentIndex(op >= 0 && op < ComboBox2->count() ? op : -1);

        // 12, 13.
        std::optional<QStringList> result;
        if (exec() == QDialog::Accepted) {
            result = buildResult();
            LimpaParametros();
        }
        closeRows();
        return result;
    } catch (...) {
        // 14.
        LimpaParametros();
        closeRows();
        throw;
    }
}

QStringList TF_PesquisaGlobal7Report::buildResult()
{
    const bool multi = parametrosPesquisa.utilizaMultiplasSelecao;
    const int column = multi ? ResultField + 1 : ResultField;
    if (!m_cursor->isOpen())
        return {QString()};
    if (!multi)
        return {m_model->text(qMax(0, m_model->currentRow()), column)};
    if (!m_cursor->hasAtLeast(2))
        return m_cursor->fetchedCount() == 1 ? QStringList{m_model->text(0, column)} : QStringList();
    m_cursor->fetchAll();
    QStringList out;
    for (int row = 0; row < m_cursor->fetchedCount(); ++row) {
        if (m_model->sel(row) == 1)
            out.append(m_model->text(row, column));
    }
    return out;
}

void TF_PesquisaGlobal7Report::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guard([this] { FormShow(); }, this);
}

void TF_PesquisaGlobal7Report::FormShow()
{
    vAtualizandoCheck = false;
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    Word_Search->setFocus();
    Word_Search->selectAll();
    B_LocalizaClick();
}

void TF_PesquisaGlobal7Report::B_LocalizaClick()
{
    if (m_flagShown && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        MessageService::information(this, QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        return;
    }
    HourGlass hourGlass;

    // Column type from the rows shown so far, before they are replaced.
    const QString column = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    const int field = m_cursor->indexOf(column);
    TipoColuna tipo = TipoColuna::Texto;
    QString tipoSql;
    if (field >= 0) {
        tipo = m_cursor->fieldKind(field);
        tipoSql = m_cursor->fieldTypeName(field);
        m_columnKinds.insert(column, {tipo, tipoSql});
    } else if (m_columnKinds.contains(column)) {
        tipo = m_columnKinds.value(column).first;
        tipoSql = m_columnKinds.value(column).second;
    }

    QStringList lines{QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql, QStringLiteral(") T "), kWhereMarker,
                      kOrderMarker};
    const int w = lastLineContaining(lines, kWhereMarker);
    const int o = lastLineContaining(lines, kOrderMarker);
    for (int i = 0; i < o - w; ++i)
        lines.removeAt(w);
    const Caixa c = caixa();
    lines.insert(w, kWhereMarker);
    lines.insert(w + 1, LinhaWhere(column, tipo, tipoSql, c, ComboBox2->currentText()));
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
    query->setSql(lines);
    const TPredicado p = Predicado(ComboBox2->currentText(), PalavraNaCaixa(lookup::palavra(Word_Search->text()), c));
    query->setParam(NomeParametroPalavra(), p.valor);

    closeRows();
    reopenRows();

    if (!vAtualizandoCheck) {
        if (m_cursor->hasAtLeast(2)) {
            cxGrid1->setCurrentIndex(m_model->index(0, cxGrid1->currentIndex().column()));
            r200::abort();
        }
        if (m_cursor->fetchedCount() == 1)
            acceptSoon();
    }
}

void TF_PesquisaGlobal7Report::acceptSoon()
{
    // Accepting from inside the showing would close the dialog before its modal loop runs.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            B_OKClick();
    });
}

void TF_PesquisaGlobal7Report::B_OKClick()
{
    done(QDialog::Accepted);
}

void TF_PesquisaGlobal7Report::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void TF_PesquisaGlobal7Report::done(int result)
{
    if (result != QDialog::Accepted)
        LimpaParametros();
    QDialog::done(result);
}

void TF_PesquisaGlobal7Report::chkAtivosClick()
{
    vAtualizandoCheck = true;
    try {
        B_LocalizaClick();
    } catch (...) {
        vAtualizandoCheck = false;
        throw;
    }
    vAtualizandoCheck = false;
}

void TF_PesquisaGlobal7Report::chkInativosClick()
{
    chkAtivosClick();
}

void TF_PesquisaGlobal7Report::Word_SearchChange()
{
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void TF_PesquisaGlobal7Report::Localizar1Click()
{
    B_LocalizaClick();
    cxGrid1->setFocus();
}

bool TF_PesquisaGlobal7Report::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Word_Search) {
        if (event->type() == QEvent::ShortcutOverride && lookup::isEnter(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && lookup::isEnter(static_cast<QKeyEvent *>(event))) {
            Localizar1->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_PesquisaGlobal7Report::cxGrid1DblClick()
{
    if (m_model->rowCount() == 0)
        return;
    if (parametrosPesquisa.utilizaMultiplasSelecao)
        m_model->setSel(qMax(0, m_model->currentRow()), 1);
    B_OKClick();
}

void TF_PesquisaGlobal7Report::b_SelecionarTodosClick()
{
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
