#include "lookup/pesquisaglobal7.h"

#include "data/globallibrary.h"
#include "lookup/lookupcursor.h"
#include "lookup/lookupmodel.h"
#include "lookup/lookupwidgets.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/widgets/eventguard.h"

#include <QAction>
#include <QApplication>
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

namespace r200 {

GlobalName<TF_PesquisaGlobal7> F_PesquisaGlobal7;

namespace {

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

TF_PesquisaGlobal7::TF_PesquisaGlobal7(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    buildUi();
    resize(506, 360); // client area, in pixels
}

TF_PesquisaGlobal7::~TF_PesquisaGlobal7()
{
    closeRows();
}

void TF_PesquisaGlobal7::buildUi()
{
    using namespace lookup;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const ToolBarBand band = addToolBarBand(this, root);
    B_OK = band.ok;
    B_Cancela = band.cancela;
    B_Localiza = band.localiza;

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    auto *search = new QGridLayout(Panel1);
    search->setContentsMargins(4, 2, 4, 2);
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
    search->addWidget(radios, 0, 3);
    root->addWidget(Panel1);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->setItemDelegate(new LookupDelegate(DBGrid1));
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    QFont bold = DBGrid1->horizontalHeader()->font();
    bold.setBold(true);
    DBGrid1->horizontalHeader()->setFont(bold);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setHighlightSections(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    root->addWidget(DBGrid1, 1);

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
    Localizar1->setShortcut(Qt::Key_Return); // shown only; the search box takes Enter itself
    PopupMenu2->addAction(Localizar1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });
    Word_Search->installEventFilter(this);

    connect(B_OK, &QToolButton::clicked, this, [this] { guard([this] { B_OKClick(); }, this); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { guard([this] { B_CancelaClick(); }, this); });
    connect(B_Localiza, &QToolButton::clicked, this, [this] { guard([this] { B_LocalizaClick(); }, this); });
    connect(Pesquisar1, &QAction::triggered, this, [this] {
        guard([this] {
            if (Pesquisar1->isEnabled())
                B_LocalizaClick();
        }, this);
    });
    connect(OK1, &QAction::triggered, this, [this] { guard([this] { B_OKClick(); }, this); });
    connect(Cancela1, &QAction::triggered, this, [this] { guard([this] { B_CancelaClick(); }, this); });
    connect(Localizar1, &QAction::triggered, this, [this] { guard([this] { Localizar1Click(); }, this); });
    connect(Word_Search, &QLineEdit::textChanged, this,
            [this] { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { guard([this] { B_OKClick(); }, this); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { guard([this, section] { DBGrid1TitleClick(section); }, this); });
}

TPredicado TF_PesquisaGlobal7::Predicado(const QString &operador, const QString &valor) const
{
    return r200::Predicado(operador, valor);
}

QStringList TF_PesquisaGlobal7::sqlLines() const
{
    return query ? query->sql() : QStringList();
}

Caixa TF_PesquisaGlobal7::caixa() const
{
    if (RadioMaiuscula->isChecked())
        return Caixa::Maiusculas;
    if (RadioMinuscula->isChecked())
        return Caixa::Minusculas;
    return Caixa::Identico;
}

void TF_PesquisaGlobal7::closeRows()
{
    if (m_cursor && m_model) {
        m_model->beginReload();
        m_cursor->close();
        m_model->endReload();
    }
}

void TF_PesquisaGlobal7::reopenRows()
{
    m_model->beginReload();
    try {
        m_cursor->open(*query);
    } catch (...) {
        m_model->endReload();
        throw;
    }
    m_model->setGridColumns(m_cursor->columnCount());
    for (int c = 0; c < m_cursor->columnCount(); ++c) {
        m_model->bind(c, c);
        m_columnKinds.insert(m_cursor->fieldNames().at(c), {m_cursor->fieldKind(c), m_cursor->fieldTypeName(c)});
    }
    m_model->endReload();
    cdsMainAfterOpen();
    if (m_model->rowCount() > 0) {
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (!DBGrid1->isColumnHidden(c)) {
                DBGrid1->setCurrentIndex(m_model->index(0, c));
                break;
            }
        }
    }
}

void TF_PesquisaGlobal7::cdsMainAfterOpen()
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, m_cursor->fieldNames().at(c).toUpper() == QLatin1String("ROWID"));
}

QVariant TF_PesquisaGlobal7::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    struct RowsCloser
    {
        TF_PesquisaGlobal7 *dialog;
        ~RowsCloser() { dialog->closeRows(); }
    } closer{this};

    if (!Global_Library)
        throw Error(QStringLiteral("Módulo de dados não criado"));
    if (!query || &query->connection() != &Global_Library->DBXConnection()) {
        closeRows();
        query = std::make_unique<sql::Query>(Global_Library->DBXConnection());
        m_cursor = std::make_unique<LookupCursor>(Global_Library->DBXConnection());
        auto *old = m_model;
        m_model = new LookupModel(*m_cursor, this);
        m_model->setObjectName(QStringLiteral("cdsMain"));
        DBGrid1->setModel(m_model);
        connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) { m_model->setCurrentRow(current.row()); });
        delete old;
    }
    m_columnKinds.clear();

    // 1.
    closeRows();
    QStringList lines{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(") T"), kWhereMarker, kOrderMarker};
    if (!OrderField.trimmed().isEmpty())
        lines.append(QStringLiteral("ORDER BY ") + IdentificadorSql(OrderField.trimmed()));
    query->setSql(lines);
    reopenRows();

    if (Style == pgWordSearch) {
        // 2.
        Panel1->setVisible(true);
        B_Localiza->setVisible(true);
        Pesquisar1->setEnabled(true);
        ComboBox1->clear();
        ComboBox1->addItems(m_cursor->fieldNames());
        ComboBox1->setCurrentIndex(DefaultField - 1 >= 0 && DefaultField - 1 < ComboBox1->count() ? DefaultField - 1 : -1);
        for (int i = ComboBox1->count() - 1; i >= 0; --i) {
            if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) {
                const QString selected = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
                const bool wasSelected = ComboBox1->currentIndex() == i;
                ComboBox1->removeItem(i);
                // The same name stays selected; a removed selection leaves none.
                ComboBox1->setCurrentIndex(wasSelected ? -1 : ComboBox1->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive));
                break;
            }
        }
        ComboBox2->setCurrentIndex(DefaultOperator - 1 >= 0 && DefaultOperator - 1 < ComboBox2->count() ? DefaultOperator - 1 : -1);
        m_wordSearch = true;
    } else {
        // 3.
        Panel1->setVisible(false);
        B_Localiza->setVisible(false);
        Pesquisar1->setEnabled(false);
        m_wordSearch = false;
    }

    // 4, 5.
    QVariant result;
    if (exec() == QDialog::Accepted) {
        const int row = qMax(0, m_model->currentRow());
        const int column = ResultField - 1;
        if (column >= 0 && column < m_cursor->columnCount() && row < m_cursor->fetchedCount())
            result = m_cursor->value(row, column);
        else if (column >= 0 && column < m_cursor->columnCount())
            result = QVariant(m_cursor->fieldType(column));
    }
    return result;
}

void TF_PesquisaGlobal7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guard([this] { FormShow(); }, this);
}

void TF_PesquisaGlobal7::FormShow()
{
    if (m_wordSearch) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal7::B_LocalizaClick()
{
    HourGlass hourGlass;
    QStringList lines = query->sql();
    const int w = lastLineContaining(lines, kWhereMarker);
    const int o = lastLineContaining(lines, kOrderMarker);
    for (int i = 0; i < o - w; ++i)
        lines.removeAt(w);
    const Caixa c = caixa();
    const QString column = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    const auto kind = m_columnKinds.value(column, {TipoColuna::Texto, QString()});
    lines.insert(w, kWhereMarker);
    lines.insert(w + 1, LinhaWhere(column, kind.first, kind.second, c, ComboBox2->currentText()));
    query->setSql(lines);
    const TPredicado p = Predicado(ComboBox2->currentText(), PalavraNaCaixa(lookup::palavra(Word_Search->text()), c));
    query->setParam(NomeParametroPalavra(), p.valor);

    closeRows();
    reopenRows();

    if (m_cursor->hasAtLeast(2)) {
        DBGrid1->setCurrentIndex(m_model->index(0, qMax(0, DBGrid1->currentIndex().column())));
        r200::abort();
    }
    if (m_cursor->fetchedCount() == 1)
        acceptSoon();
}

void TF_PesquisaGlobal7::DBGrid1TitleClick(int column)
{
    if (!m_cursor || column < 0 || column >= m_cursor->columnCount())
        return;
    HourGlass hourGlass;
    const QString name = m_cursor->fieldNames().at(column);
    QStringList lines = query->sql();
    const int o = lastLineContaining(lines, kOrderMarker);
    if (o >= 0)
        lines = lines.mid(0, o);
    lines.append(kOrderMarker);
    lines.append(QStringLiteral("ORDER BY ") + IdentificadorSql(name));
    query->setSql(lines);
    closeRows();
    reopenRows();
}

void TF_PesquisaGlobal7::acceptSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            B_OKClick();
    });
}

void TF_PesquisaGlobal7::B_OKClick()
{
    done(QDialog::Accepted);
}

void TF_PesquisaGlobal7::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void TF_PesquisaGlobal7::Localizar1Click()
{
    B_LocalizaClick();
    DBGrid1->setFocus();
}

bool TF_PesquisaGlobal7::eventFilter(QObject *watched, QEvent *event)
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

} // namespace r200
