/*
 * Builds a lookup window of a tool bar, a search band (column, comparison, word and case radios)
 * and a grid, and runs the word search on the data module's connection. prepareStatement sets up a
 * query, a browse cursor and its LookupModel once per connection. reloadRows closes the cursor and
 * reopens it on the query, with both steps inside the model's beginReload/endReload. runSearch
 * rewrites the query's WHERE line between two marker comments and binds the typed word, and
 * settleSearch decides what to do with one or several hits. Enter in the search box runs the
 * search instead of accepting the dialog, and done waits while the opening search still runs.
 */
#include "lookup/lookupdialog.h"

#include "data/globallibrary.h"
#include "lookup/lookupmodel.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/query.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/messageservice.h"
#include "platform/widgets/waitcursor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace r200 {

// The query's SQL must hold both markers, with the WHERE marker before the ORDER BY one; runSearch
// replaces whatever lies between them.
const QString LookupDialog::kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString LookupDialog::kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");

namespace {

// The window's font, as the report window and its print form use it.
QFont windowFont(bool bold = false)
{
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(bold);
    return f;
}

// A sunken separator: vertical between tool buttons, horizontal under the tool bar.
QFrame *line(QWidget *parent, bool vertical)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QAction *menuItem(QObject *parent, const QString &name, const QString &caption)
{
    auto *a = new QAction(caption, parent);
    a->setObjectName(name);
    return a;
}

// The case radios change by a click or by their accelerator only: with the focus, an arrow
// key would change the choice unseen, and the choice is kept for the next lookup.
QRadioButton *radio(QWidget *parent, const QString &name, const QString &caption)
{
    auto *r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    r->setFocusPolicy(Qt::NoFocus);
    return r;
}

// Return and Enter on the keypad.
bool isEnter(const QKeyEvent *event)
{
    // The keypad flag is masked out so that keypad Enter counts like Return; any other modifier,
    // such as Shift, stops the key from counting as Enter.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The search word: the box's text without leading and trailing blanks and control characters.
QString palavra(const QString &text)
{
    int begin = 0;
    int end = int(text.size());
    // Code points up to 0x20 cover the space and the control characters, so "  abc\t" gives "abc".
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// The company lives in the database session and may have changed since the cursor's
// session was set up: the data module sets its current one there at every opening.
void carryCompany(sql::Connection &, sql::Connection &session)
{
    Global_Library->replayCompany(session);
}

} // namespace

// Searches from the end, so the last line holding the text wins when it appears more than once; -1
// when it is absent.
int LookupDialog::lastLineContaining(const QStringList &lines, const QString &text)
{
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

LookupDialog::LookupDialog(const QString &formName, const QString &gridName, int searchBandHeightPx, QWidget *parent)
    : QDialog(parent)
{
    installFontSubstitutes();
    setObjectName(formName);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setFont(windowFont());
    buildUi(gridName, searchBandHeightPx);
}

LookupDialog::~LookupDialog()
{
    // Closes the rows inside the model's reload bracket while both model and cursor still exist.
    closeRows();
    // The model reads the cursor: it goes first.
    delete m_model;
}

QToolButton *LookupDialog::speedButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The tool buttons take no focus, so the focus stays in the search box or the grid while they
    // are used.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void LookupDialog::buildUi(const QString &gridName, int searchBandHeightPx)
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // Tool bar band: white, its buttons flat and bold in navy like the print form's.
    auto *toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setFixedHeight(37);
    toolBar->setAutoFillBackground(true);
    QPalette white = toolBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    toolBar->setPalette(white);
    auto *bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(0);
    B_OK = speedButton(toolBar, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = speedButton(toolBar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    B_Localiza = speedButton(toolBar, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"));
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    B_Localiza->setEnabled(false);
    for (QToolButton *b : {B_OK, B_Cancela, B_Localiza}) {
        b->setFont(windowFont(true));
        b->setFixedSize(65, 30); // in pixels
        QPalette navy = b->palette();
        navy.setColor(QPalette::ButtonText, QColor(0, 0, 128));
        b->setPalette(navy);
    }
    bar->addWidget(B_OK);
    bar->addWidget(B_Cancela);
    bar->addWidget(line(toolBar, true));
    bar->addWidget(B_Localiza);
    bar->addStretch();
    m_root->addWidget(toolBar);
    m_root->addWidget(line(this, false));

    // Search band.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The band keeps the caller's fixed height; the grid, added with stretch 1 below, takes any
    // extra space.
    Panel1->setFixedHeight(searchBandHeightPx);
    m_searchLayout = new QGridLayout(Panel1);
    m_searchLayout->setContentsMargins(4, 2, 4, 2);
    m_searchLayout->setVerticalSpacing(0);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(NomesComparacao());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    m_searchLayout->addWidget(ComboBox1, 0, 0);
    m_searchLayout->addWidget(ComboBox2, 0, 1);
    m_searchLayout->addWidget(Word_Search, 0, 2);
    m_searchLayout->setColumnStretch(2, 1);
    auto *radios = new QWidget(Panel1);
    auto *radioColumn = new QVBoxLayout(radios);
    radioColumn->setContentsMargins(0, 0, 0, 0);
    radioColumn->setSpacing(0);
    RadioMaiuscula = radio(radios, QStringLiteral("RadioMaiuscula"), QStringLiteral("&Maiúsculas"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = radio(radios, QStringLiteral("RadioMinuscula"), QStringLiteral("Mi&núsculas"));
    RadioIdentico = radio(radios, QStringLiteral("RadioIdentico"), QStringLiteral("&Idêntico"));
    radioColumn->addWidget(RadioMaiuscula);
    radioColumn->addWidget(RadioMinuscula);
    radioColumn->addWidget(RadioIdentico);
    // The radio column spans two rows of the search band's grid layout.
    m_searchLayout->addWidget(radios, 0, 3, 2, 1);
    m_root->addWidget(Panel1);

    // The grid.
    m_grid = new QTableView(this);
    m_grid->setObjectName(gridName);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setItemDelegate(new LookupDelegate(m_grid));
    // The row height follows the font: the text height plus six pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_root->addWidget(m_grid, 1);

    // Shortcut menus.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = menuItem(this, QStringLiteral("Pesquisar1"), QStringLiteral("&Localizar"));
    Pesquisar1->setShortcut(Qt::Key_F3);
    OK1 = menuItem(this, QStringLiteral("OK1"), QStringLiteral("OK"));
    // Return and Enter accept the dialog from anywhere in the window, except in the search box,
    // where eventFilter holds them back.
    OK1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Cancela1 = menuItem(this, QStringLiteral("Cancela1"), QStringLiteral("Cancela"));
    Cancela1->setShortcut(Qt::Key_Escape);
    PopupMenu1->addAction(Pesquisar1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(OK1);
    PopupMenu1->addAction(Cancela1);
    // Added to the dialog itself so that the shortcuts work with the focus in any child widget.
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
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(m_grid->viewport()->mapToGlobal(pos)); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });
    Word_Search->installEventFilter(this);

    // Handlers.
    onSignal(B_OK, &QToolButton::clicked, &LookupDialog::B_OKClick);
    onSignal(B_Cancela, &QToolButton::clicked, &LookupDialog::B_CancelaClick);
    onSignal(B_Localiza, &QToolButton::clicked, &LookupDialog::B_LocalizaClick);
    onSignal(OK1, &QAction::triggered, &LookupDialog::B_OKClick);
    onSignal(Cancela1, &QAction::triggered, &LookupDialog::B_CancelaClick);
    onSignal(Localizar1, &QAction::triggered, &LookupDialog::Localizar1Click);
    onSignal(Pesquisar1, &QAction::triggered, &LookupDialog::Pesquisar1Click);
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
}

TPredicado LookupDialog::Predicado(const QString &operador, const QString &valor) const
{
    return r200::Predicado(operador, valor);
}

QStringList LookupDialog::sqlLines() const
{
    return query ? query->sql() : QStringList();
}

Caixa LookupDialog::caixa() const
{
    if (RadioMaiuscula->isChecked())
        return Caixa::Maiusculas;
    if (RadioMinuscula->isChecked())
        return Caixa::Minusculas;
    return Caixa::Identico;
}

bool LookupDialog::prepareStatement()
{
    // No statement can be set up without the data module, because its connection is the one
    // searched.
    if (!Global_Library)
        throw Error(QStringLiteral("Módulo de dados não criado"));
    m_columnTypes.clear();
    sql::Connection &connection = Global_Library->DBXConnection();
    // A query on the same connection is reused and false is returned; a new connection, or the
    // first call, builds a fresh query, cursor and model and returns true. Column types are
    // cleared either way and refilled at the next reopen.
    if (query && &query->connection() == &connection)
        return false;
    closeRows();
    query = std::make_unique<sql::Query>(connection);
    auto cursor = std::make_unique<sql::BrowseCursor>(connection);
    cursor->setBeforeOpen(carryCompany);
    auto *model = new LookupModel(*cursor, this);
    model->setObjectName(QStringLiteral("cdsMain"));
    m_grid->setModel(model);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
            [model](const QModelIndex &current) { model->setCurrentRow(current.row()); });
    // The old model is freed before the old cursor it reads, which the move below destroys.
    delete m_model;
    m_model = model;
    m_cursor = std::move(cursor);
    return true;
}

void LookupDialog::closeRows()
{
    // Nothing to close until prepareStatement has made both the cursor and the model.
    if (m_cursor && m_model) {
        m_model->beginReload();
        m_cursor->close();
        m_model->endReload();
    }
}

void LookupDialog::reopenRows()
{
    m_model->beginReload();
    try {
        m_cursor->open(*query);
    } catch (...) {
        m_model->endReload();
        throw;
    }
    // Records each column's server type name by field name; runSearch looks up the chosen column
    // here.
    for (int c = 0; c < m_cursor->columnCount(); ++c)
        m_columnTypes.insert(m_cursor->fieldNames().at(c), m_cursor->fieldTypeName(c));
    bindColumns();
    m_model->endReload();
    rowsOpened();
    if (m_model->rowCount() == 0)
        return;
    // Row 0 is selected in its first visible column, so hidden leading columns are skipped.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!m_grid->isColumnHidden(c)) {
            m_grid->setCurrentIndex(m_model->index(0, c));
            return;
        }
    }
}

void LookupDialog::runSearch(QStringList lines)
{
    const Caixa c = caixa();
    // No chosen column gives an empty name, and so an empty type, which the comparison treats as
    // text.
    const QString column = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    const QString type = m_columnTypes.value(column);
    const QString comparison = ComboBox2->currentText();
    const QString typed = palavra(Word_Search->text());
    // The case handling is applied before the parameter value is derived, so the number reading
    // sees the adjusted word.
    const std::optional<QVariant> value = ValorDaPalavra(type, c, comparison, PalavraNaCaixa(typed, c));
    if (!value) {
        // A word that cannot be read as a number is refused, with the decimal separator named in
        // the message, and the focus goes back to the box before aborting.
        MessageService::warning(this, QStringLiteral("ATENÇÃO! \"%1\" não é um número (use %2 para os decimais). "
                                                     "Por favor verifique.")
                                          .arg(typed, FormatSettings::current().decimalSeparator));
        Word_Search->setFocus();
        r200::abort();
    }

    const int w = lastLineContaining(lines, kWhereMarker);
    const int o = lastLineContaining(lines, kOrderMarker);
    for (int i = 0; i < o - w; ++i)
        lines.removeAt(w);
    lines.insert(w, kWhereMarker);
    lines.insert(w + 1, LinhaWhere(column, type, c, comparison));
    query->setSql(lines);
    query->setParam(NomeParametroPalavra(), *value);
    reloadRows();
}

void LookupDialog::reloadRows()
{
    // The wait cursor stays up until reloadRows returns, through both the close and the reopen.
    const auto hourGlass = waitCursor();
    closeRows();
    reopenRows();
}

void LookupDialog::settleSearch()
{
    // hasAtLeast(2) fetches only as far as needed to know there are several rows. Row 0 becomes
    // current, keeping the current column, or column 0 when no cell is current (column -1).
    if (m_cursor->hasAtLeast(2)) {
        m_grid->setCurrentIndex(m_model->index(0, qMax(0, m_grid->currentIndex().column())));
        r200::abort();
    }
    // With no rows nothing is selected, and the dialog stays as it is.
    if (m_cursor->fetchedCount() != 1)
        return;
    // A list of one choice is taken at once. One row that a word found is shown first: the
    // grid takes the focus, and Enter or a double-click takes the row.
    if (palavra(Word_Search->text()).isEmpty())
        B_OKClick();
    else
        m_grid->setFocus();
}

void LookupDialog::B_OKClick()
{
    done(QDialog::Accepted);
}

void LookupDialog::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void LookupDialog::Pesquisar1Click()
{
    // The F3 shortcut runs the search only while Pesquisar1 is enabled.
    if (Pesquisar1->isEnabled())
        B_LocalizaClick();
}

void LookupDialog::Localizar1Click()
{
    B_LocalizaClick();
    // After a search started by Enter or the box's menu, the focus moves to the grid.
    m_grid->setFocus();
}

void LookupDialog::Word_SearchChange()
{
    // Tests the raw text, so a box holding only blanks still enables Localizar.
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void LookupDialog::done(int result)
{
    // Closed while the opening search still runs inside the showing (the window manager's
    // close while the search waits on the server): the modal loop has not started yet and,
    // with the dialog hidden, would never end. Close once it runs.
    if (m_showing) {
        // Deferred to the event loop, where the modal loop is by then running; a dialog that is
        // already hidden is left alone.
        QTimer::singleShot(0, this, [this, result] {
            if (isVisible())
                done(result);
        });
        return;
    }
    QDialog::done(result);
}

void LookupDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_showing = true;
    // The scope guard clears m_showing even when FormShow throws.
    const auto shown = qScopeGuard([this] { m_showing = false; });
    guard([this] { FormShow(); }, this);
}

bool LookupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Word_Search) {
        // Accepting ShortcutOverride makes Qt deliver Enter to the box as a key press, so OK1's
        // window shortcut does not fire.
        if (event->type() == QEvent::ShortcutOverride && isEnter(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(event))) {
            Localizar1->trigger();
            return true;
        }
        // Down moves into the list, as from any search box.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down
            && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && m_model && m_model->rowCount() > 0) {
            m_grid->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace r200
