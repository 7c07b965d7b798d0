/*
 * The window of the report R200 stock listing: it builds its scrollable filter panel in code,
 * describes the codes the user types, and hands the panel's values to a ReportRun that it keeps
 * between runs. Each code filter is an edit, a lookup button and a description label, named "edt",
 * "btn" and "txt" followed by the filter's suffix; the accessors find partners by these names, so
 * the names built in buildPanel must match. Leaving an edit, pressing F3 or clicking the lookup
 * button ends in CarregaDescricao, which stores the description, the stored key and the text it
 * describes, or warns and aborts. A run first describes any code changed since then, then prepares
 * the ReportRun from filtros() and previews, prints or writes a PDF. A failed check is shown with
 * the focus on its control, and the run's snapshot ends when the output is done.
 */
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include "data/globallibrary.h"
#include "forms/numedit.h"
#include "forms/preview7.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/core/errors.h"
#include "platform/report/generator.h"
#include "platform/report/printing.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/messageservice.h"
#include "reports/codefilters.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include <limits>

namespace r200 {

GlobalName<TF_RRastreabilidadeEstoqueFisicoProduto> F_RRastreabilidadeEstoqueFisicoProduto;

namespace {

// The scroll area starts below this many pixels of toolbar, in buildPanel and in resizeEvent
// alike.
constexpr int kToolBarHeightPx = 37;
// The client size the panel was laid out for; the window never grows past it, and the panel keeps
// it.
constexpr int kClientWidthPx = 597;
constexpr int kClientHeightPx = 665;
constexpr QSize kMinimumClientPx(320, 200);
constexpr int kTitleBarAllowancePx = 40; // the window manager's frame is not known before showing
constexpr int kCaptionRightPx = 112; // captions end here
constexpr int kEditLeftPx = 116;
constexpr int kEditWidthPx = 71;
// The vertical step between filter rows; the row lambda in buildPanel adds it.
constexpr int kRowHeightPx = 25;
const char *const kTagProperty = "Tag"; // a code edit's stored key
// The text a code edit's stored key and description belong to. An exit that did not get to
// the end (the server failed, the user cancelled the connect, the code is unknown) leaves
// the key and description of the code before it; the run describes such a code first.
const char *const kDescribedTextProperty = "describedText";

// The glyph of the lookup buttons: a small magnifying glass.
QIcon lookupGlyph()
{
    // A 16×16 transparent pixmap: an 8-pixel circle at (2,2) with a handle from (9,9) to (14,14),
    // in dark blue.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.drawLine(QPointF(9, 9), QPointF(14, 14));
    return QIcon(pm);
}

// The object name lets findChild and the partner accessors find the label later.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A caption right-aligned so that it ends just before the edit column.
void placeCaption(QWidget *caption, int yPx)
{
    // Sized to its text first, so the width used for right alignment is the real one. A caption 60
    // px wide goes to x = 52, and 3 px down lines it up with a 21 px edit.
    caption->adjustSize();
    caption->move(kCaptionRightPx - caption->width(), yPx + 3);
}

} // namespace

TF_RRastreabilidadeEstoqueFisicoProduto::TF_RRastreabilidadeEstoqueFisicoProduto(QWidget *parent)
    : TCF_Print_Form7(parent)
{
    installFontSubstitutes();
    setObjectName(QStringLiteral("F_RRastreabilidadeEstoqueFisicoProduto"));
    setWindowTitle(QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
    // Sets the designed client size; setVisible later fits it to the screen.
    setClientSize(kClientWidthPx, kClientHeightPx);
    // Smaller on a small screen, never larger than designed.
    setMinimumSize(kMinimumClientPx);
    buildPanel();
}

// Only the change from hidden to shown fits the size, so a user's resize is not undone by later
// calls. If the free height is 660 px, it is less than 665, so the width grows by the scroll bar's
// extent; the window is then capped at that size and resized to at most the room, but never below
// 320×200.
void TF_RRastreabilidadeEstoqueFisicoProduto::setVisible(bool visible)
{
    // Within the screen's free area, title bar included: the panel scrolls for the rest.
    if (visible && !isVisible()) {
        if (const QScreen *s = screen()) {
            const QSize room = s->availableGeometry().size() - QSize(0, kTitleBarAllowancePx);
            QSize fitted(kClientWidthPx, kClientHeightPx);
            if (room.height() < fitted.height()) // the vertical scroll bar comes beside the panel
                fitted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrFiltro);
            setMaximumSize(fitted);
            resize(fitted.boundedTo(room).expandedTo(minimumSize()));
        }
    }
    TCF_Print_Form7::setVisible(visible);
}

// The scroll area always fills the window below the toolbar. scrFiltro is null until buildPanel
// runs, and the check covers any resize that comes before it.
void TF_RRastreabilidadeEstoqueFisicoProduto::resizeEvent(QResizeEvent *event)
{
    TCF_Print_Form7::resizeEvent(event);
    if (scrFiltro)
        scrFiltro->setGeometry(0, kToolBarHeightPx, width(), height() - kToolBarHeightPx);
}

TF_RRastreabilidadeEstoqueFisicoProduto::~TF_RRastreabilidadeEstoqueFisicoProduto() = default;

// Numeric codes get a TNumEdit, whose own OnExit signal runs the exit; text codes get a QLineEdit
// whose exit comes from eventFilter's FocusOut. Every edit starts with stored key 0, and its
// described text is its starting text, so describeChangedCodes leaves it alone until the user
// changes it.
void TF_RRastreabilidadeEstoqueFisicoProduto::addCodeFilter(const CodeFilterDescriptor &filter, QWidget *caption, int yPx)
{
    QLineEdit *edit = nullptr;
    if (filter.numeric) {
        auto *num = new TNumEdit(pnlFiltro);
        num->setAlignment(TNumEdit::taRightJustify);
        num->setShowSeparator(false);
        num->setDecimals(0);
        // The numeric edit runs its exit handlers behind its own guard.
        connect(num, &TNumEdit::OnExit, this, [this](QObject *sender) { edtExit(sender); });
        edit = num;
    } else {
        edit = new QLineEdit(QStringLiteral("0"), pnlFiltro);
        edit->installEventFilter(this); // its exit handling
    }
    edit->setObjectName(QStringLiteral("edt") + filter.suffixName());
    edit->setGeometry(kEditLeftPx, yPx, kEditWidthPx, 21);
    edit->setProperty(kTagProperty, 0);
    // Every code edit passes through eventFilter, which forwards key presses to edtKeyDown for F3.
    edit->installEventFilter(this); // F3

    auto *button = new QToolButton(pnlFiltro);
    button->setObjectName(QStringLiteral("btn") + filter.suffixName());
    button->setAutoRaise(true);
    button->setIcon(lookupGlyph());
    // A click on the button leaves the focus where it was; AbrePesquisa moves it to the edit
    // itself, so the earlier control's exit runs first.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(kEditLeftPx + kEditWidthPx + 2, yPx, 21, 21);
    connectGuarded(button, &QToolButton::clicked, this, [this, button] { btnClick(button); });

    auto *label = new QLabel(QString::fromUtf8(filter.initialDescription), pnlFiltro);
    label->setObjectName(QStringLiteral("txt") + filter.suffixName());
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label->setPalette(pal);
    // The description sits right of the button, bold and dark blue.
    label->setGeometry(kEditLeftPx + kEditWidthPx + 27, yPx + 3, 322, 16);

    edit->setProperty(kDescribedTextProperty, edit->text());

    // Rows with a check box for a caption pass nullptr and place the box themselves.
    if (caption)
        placeCaption(caption, yPx);
}

// The panel keeps its designed size inside a scroll area that does not resize it, so a window
// smaller than designed scrolls instead of squeezing the controls. Rows are stacked from y = 8 in
// the order built here.
void TF_RRastreabilidadeEstoqueFisicoProduto::buildPanel()
{
    scrFiltro = new QScrollArea(this);
    scrFiltro->setObjectName(QStringLiteral("scrFiltro"));
    scrFiltro->setFrameShape(QFrame::NoFrame);
    scrFiltro->setWidgetResizable(false);
    scrFiltro->setGeometry(0, kToolBarHeightPx, kClientWidthPx, kClientHeightPx - kToolBarHeightPx);
    pnlFiltro = new QFrame;
    pnlFiltro->setObjectName(QStringLiteral("pnlFiltro"));
    pnlFiltro->setFrameShape(QFrame::NoFrame);
    pnlFiltro->setFixedSize(kClientWidthPx, kClientHeightPx - kToolBarHeightPx);
    scrFiltro->setWidget(pnlFiltro);
    // The control that takes the focus (Tab, Enter, a lookup, a failed check) comes into
    // sight, the whole of it (for an edit, Qt's own rule would settle for its caret).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus moving outside the panel, or to nothing, leaves the scroll position as it is.
        if (!now || !pnlFiltro->isAncestorOf(now))
            return;
        const QRect at(now->mapTo(pnlFiltro, QPoint(0, 0)), now->size());
        constexpr int kMarginPx = 8;
        scrFiltro->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + kMarginPx, at.height() / 2 + kMarginPx);
    });

    // Each call returns the current top and moves down one row: 8, 33, 58 and so on.
    int y = 8;
    auto row = [&y] {
        const int at = y;
        y += kRowHeightPx;
        return at;
    };

    auto codeRow = [&](CodeFilter id) {
        const CodeFilterDescriptor &d = codeFilter(id);
        addCodeFilter(d, makeLabel(pnlFiltro, d.captionName, QString::fromUtf8(d.caption)), row());
    };

    // The code filters from Empresa to Etiqueta; the mix's check box is its caption.
    for (CodeFilter id : {CodeFilter::Empresa, CodeFilter::Almoxarifado, CodeFilter::LinhaProduto, CodeFilter::Camara,
                          CodeFilter::Contrato, CodeFilter::Conservacao, CodeFilter::Produto})
        codeRow(id);
    // The mix row uses its check box as the caption, 1 px down instead of a label's 3 px.
    const int mixY = row();
    ckbMixProduto = new QCheckBox(QString::fromUtf8(codeFilter(CodeFilter::MixProduto).caption), pnlFiltro);
    ckbMixProduto->setObjectName(QStringLiteral("ckbMixProduto"));
    ckbMixProduto->adjustSize();
    ckbMixProduto->move(kCaptionRightPx - ckbMixProduto->width(), mixY + 1);
    connectGuarded(ckbMixProduto, &QCheckBox::clicked, this, [this] { ckbMixProdutoClick(ckbMixProduto); });
    addCodeFilter(codeFilter(CodeFilter::MixProduto), nullptr, mixY);
    // Its description stays hidden until the box is ticked; ckbMixProdutoClick shows it.
    txt(QStringLiteral("MixProduto"))->hide();
    // The edit starts editable, but its lookup waits for the box, as F3 does.
    btn(QStringLiteral("MixProduto"))->setEnabled(false);
    codeRow(CodeFilter::Pallet);
    codeRow(CodeFilter::Etiqueta);

    // SIF list and product classes.
    const int sifY = row();
    placeCaption(makeLabel(pnlFiltro, "lblSIF", QStringLiteral("SIF (Embalagem)")), sifY);
    edtSIF = new QPlainTextEdit(pnlFiltro);
    edtSIF->setObjectName(QStringLiteral("edtSIF"));
    edtSIF->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtSIF->setTabChangesFocus(true);
    edtSIF->setGeometry(kEditLeftPx, sifY, kEditWidthPx, 58);
    auto *lblTipoProduto = makeLabel(pnlFiltro, "lblTipoProduto", QStringLiteral("Tipo Produto"));
    lblTipoProduto->move(kEditLeftPx + kEditWidthPx + 27, sifY + 3);
    auto makeCheck = [this](const char *name, const QString &caption) {
        auto *box = new QCheckBox(caption, pnlFiltro);
        box->setObjectName(QLatin1String(name));
        box->adjustSize();
        return box;
    };
    ckbTendal = makeCheck("ckbTendal", QStringLiteral("Tendal"));
    ckbDesossa = makeCheck("ckbDesossa", QStringLiteral("Desossa"));
    ckbMiudos = makeCheck("ckbMiudos", QStringLiteral("Miúdos"));
    ckbSubProduto = makeCheck("ckbSubProduto", QStringLiteral("Sub-Produto"));
    int x = kEditLeftPx + kEditWidthPx + 27;
    for (QCheckBox *box : {ckbTendal, ckbDesossa, ckbMiudos, ckbSubProduto}) {
        box->setChecked(true);
        box->move(x, sifY + 22);
        x += box->width() + 12;
    }
    // The SIF box is 58 px tall, so the next row starts 6 px below it instead of one row step
    // down.
    y = sifY + 58 + 6;

    // The three date filters.
    const int baseY = row();
    ckbDataBase = makeCheck("ckbDataBase", QStringLiteral("        Data Base"));
    ckbDataBase->move(kCaptionRightPx - ckbDataBase->width(), baseY + 1);
    // The base is a date with time; the slaughter and production edits hold dates only.
    edtDataBase = new DateEdit(pnlFiltro, DateEdit::Kind::DateTime);
    edtDataBase->setObjectName(QStringLiteral("edtDataBase"));
    edtDataBase->setGeometry(kEditLeftPx, baseY, 160, 21);
    // Disabled until its box is ticked; ckbDataBaseClick switches it.
    edtDataBase->setEnabled(false);
    connectGuarded(ckbDataBase, &QCheckBox::clicked, this, [this] { ckbDataBaseClick(ckbDataBase); });

    auto dateRange = [&](const char *checkName, const QString &caption, const char *iniName, const char *fimName,
                         DateEdit *&ini, DateEdit *&fim, const char *aName) {
        const int at = row();
        QCheckBox *box = makeCheck(checkName, caption);
        box->move(kCaptionRightPx - box->width(), at + 1);
        ini = new DateEdit(pnlFiltro);
        ini->setObjectName(QLatin1String(iniName));
        ini->setGeometry(kEditLeftPx, at, 108, 21);
        ini->setEnabled(false);
        auto *a = makeLabel(pnlFiltro, aName, QStringLiteral("a"));
        a->move(kEditLeftPx + 108 + 6, at + 3);
        fim = new DateEdit(pnlFiltro);
        fim->setObjectName(QLatin1String(fimName));
        fim->setGeometry(kEditLeftPx + 108 + 18, at, 108, 21);
        fim->setEnabled(false);
        return box;
    };
    ckbDataAbate = dateRange("ckbDataAbate", QStringLiteral("       Data Abate"), "edtDataAbateIni", "edtDataAbateFim",
                             edtDataAbateIni, edtDataAbateFim, "Label6");
    connectGuarded(ckbDataAbate, &QCheckBox::clicked, this, [this] { ckbDataAbateClick(ckbDataAbate); });
    ckbDataProducao = dateRange("ckbDataProducao", QStringLiteral("Data Produção"), "edtDataProducaoIni",
                                "edtDataProducaoFim", edtDataProducaoIni, edtDataProducaoFim, "Label7");
    connectGuarded(ckbDataProducao, &QCheckBox::clicked, this, [this] { ckbDataProducaoClick(ckbDataProducao); });

    // Stock age in days.
    const int diasY = row();
    placeCaption(makeLabel(pnlFiltro, "Label9", QStringLiteral("Dias Estoque")), diasY);
    // Creates the two day-count edits, whole numbers right-aligned; the defaults 0 and 9999 span
    // every stock age until the user narrows them.
    auto dayEdit = [this](const char *name, int xPx, int yPx, double value) {
        auto *e = new TNumEdit(pnlFiltro);
        e->setObjectName(QLatin1String(name));
        e->setAlignment(TNumEdit::taRightJustify);
        e->setShowSeparator(false);
        e->setDecimals(0);
        e->setValue(value);
        e->setGeometry(xPx, yPx, kEditWidthPx, 21);
        return e;
    };
    edtDiasEstoqueIni = dayEdit("edtDiasEstoqueIni", kEditLeftPx, diasY, 0);
    makeLabel(pnlFiltro, "Label8", QStringLiteral("à"))->move(kEditLeftPx + kEditWidthPx + 6, diasY + 3);
    edtDiasEstoqueFim = dayEdit("edtDiasEstoqueFim", kEditLeftPx + kEditWidthPx + 18, diasY, 9999);

    for (CodeFilter id : {CodeFilter::Destino, CodeFilter::OrdemProducao, CodeFilter::OrdemVenda})
        codeRow(id);

    // Listing options.
    ckbListarSomenteCaixasDisponivel =
        makeCheck("ckbListarSomenteCaixasDisponivel", QStringLiteral("Listar Somente Caixas em Câmaras Disponíveis para Venda"));
    ckbListarSomenteCaixasDisponivel->move(kEditLeftPx, row() + 1);
    ckbListarCaixaProducaoBloqueda =
        makeCheck("ckbListarCaixaProducaoBloqueda", QStringLiteral("Listar Caixas com Produção \"Bloqueada\""));
    ckbListarCaixaProducaoBloqueda->move(kEditLeftPx, row() + 1);

    // Option groups: three columns, no border.
    auto optionGroup = [&](const char *groupName, const char *captionName, const QString &caption, const QStringList &items,
                           int widthPx, QButtonGroup *&group) {
        // Each group takes one row. Columns start at a third of the width and widen to the largest
        // caption plus 4 px. With 455 px the column is 151 px; a radio needing 170 px makes every
        // column 170 px and the box 510 px wide. The two SIF options in 308 px get 102 px columns
        // unless a caption needs more.
        const int at = row();
        placeCaption(makeLabel(pnlFiltro, captionName, caption), at);
        auto *box = new QWidget(pnlFiltro);
        box->setObjectName(QLatin1String(groupName));
        box->setGeometry(kEditLeftPx, at, widthPx, 21);
        group = new QButtonGroup(box);
        group->setObjectName(QLatin1String(groupName));
        // Three equal columns, widened where a caption would not fit.
        int column = widthPx / 3;
        QList<QRadioButton *> radios;
        for (int i = 0; i < items.size(); ++i) {
            auto *radio = new QRadioButton(items[i], box);
            radio->setObjectName(QLatin1String(groupName) + QString::number(i));
            column = qMax(column, radio->sizeHint().width() + 4);
            radios << radio;
            group->addButton(radio, i);
        }
        for (int i = 0; i < radios.size(); ++i)
            radios[i]->setGeometry(i * column, 0, column, 21);
        box->resize(qMax(widthPx, column * int(radios.size())), 21);
    };
    optionGroup("rgOpcaoRelatorio", "Label4", QStringLiteral("Opção"),
                {QStringLiteral("Analítico"), QStringLiteral("Sintético"), QStringLiteral("Sintético por Seq. Abate")}, 455,
                rgOpcaoRelatorio);
    // Sintético is set directly, so rgOpcaoRelatorioClick does not run here; the grouping box
    // keeps the state set when it is built.
    rgOpcaoRelatorio->button(1)->setChecked(true);
    connectGuarded(rgOpcaoRelatorio, &QButtonGroup::idClicked, this, [this] { rgOpcaoRelatorioClick(rgOpcaoRelatorio); });
    optionGroup("cxRGListarSIF", "Label5", QStringLiteral("Listar SIF"),
                {QStringLiteral(" Local de Embalagem"), QStringLiteral(" Origem Matéria-Prima")}, 308, cxRGListarSIF);
    cxRGListarSIF->button(0)->setChecked(true);

    ckbAgruparEnderecadas = makeCheck("ckbAgruparEnderecadas", QStringLiteral("Agrupar Etiquetas Endereçadas"));
    ckbAgruparEnderecadas->move(kEditLeftPx, row() + 1);
    ckbAgruparEnderecadas->setEnabled(false);

    // Tab order, which Enter follows too.
    QList<QWidget *> order;
    for (CodeFilter id : {CodeFilter::Empresa, CodeFilter::Almoxarifado, CodeFilter::LinhaProduto, CodeFilter::Camara,
                          CodeFilter::Contrato, CodeFilter::Conservacao, CodeFilter::Produto})
        order << edt(codeFilter(id).suffixName());
    order << ckbMixProduto << edt(QStringLiteral("MixProduto")) << edt(QStringLiteral("Pallet")) << edt(QStringLiteral("Etiqueta"))
          << edtSIF << ckbTendal << ckbDesossa << ckbMiudos << ckbSubProduto << ckbDataBase << edtDataBase << ckbDataAbate
          << edtDataAbateIni << edtDataAbateFim << ckbDataProducao << edtDataProducaoIni << edtDataProducaoFim
          << edtDiasEstoqueIni << edtDiasEstoqueFim << edt(QStringLiteral("Destino")) << edt(QStringLiteral("OrdemProducao"))
          << edt(QStringLiteral("OrdemVenda")) << ckbListarSomenteCaixasDisponivel << ckbListarCaixaProducaoBloqueda
          << rgOpcaoRelatorio->button(1) << cxRGListarSIF->button(0) << ckbAgruparEnderecadas;
    // Each control is chained to the next, so the order is exactly this list, from Empresa to the
    // grouping box.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The company edit takes the first focus.
    edt(QStringLiteral("Empresa"))->setFocus();
}

// ---------------------------------------------------------------------------------------
// Partners by name: the panel builds every one of them, so a miss is a programming error.
// ---------------------------------------------------------------------------------------

namespace {

// Throws std::logic_error, not the module's Error, so only handlers for std::exception or any
// exception, such as edtKeyDown's, catch a missing control.
template <typename T>
T *partner(const QObject *window, const QString &prefix, const QString &suffix)
{
    T *found = window->findChild<T *>(prefix + suffix);
    if (!found)
        throw std::logic_error("no control " + QString(prefix + suffix).toStdString());
    return found;
}

} // namespace

QLineEdit *TF_RRastreabilidadeEstoqueFisicoProduto::edt(const QString &suffix) const
{
    return partner<QLineEdit>(this, QStringLiteral("edt"), suffix);
}

QLabel *TF_RRastreabilidadeEstoqueFisicoProduto::txt(const QString &suffix) const
{
    return partner<QLabel>(this, QStringLiteral("txt"), suffix);
}

QToolButton *TF_RRastreabilidadeEstoqueFisicoProduto::btn(const QString &suffix) const
{
    return partner<QToolButton>(this, QStringLiteral("btn"), suffix);
}

// Only a TNumEdit yields a number; a text code edit gives 0, which the statements in this module
// take as "all".
double TF_RRastreabilidadeEstoqueFisicoProduto::numero(const QString &suffix) const
{
    if (auto *num = qobject_cast<TNumEdit *>(edt(suffix)))
        return double(num->Value());
    return 0;
}

// A null edit or an edit without the property both give 0.
int TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(const QLineEdit *edit)
{
    return edit ? edit->property(kTagProperty).toInt() : 0;
}

// Throws Error while Global_Library is not there, so every statement in this window fails with the
// same message.
sql::Connection &TF_RRastreabilidadeEstoqueFisicoProduto::connection() const
{
    if (!Global_Library)
        throw Error(QStringLiteral("O módulo R200 não está carregado"));
    return Global_Library->DBXConnection();
}

// ---------------------------------------------------------------------------------------
// Keys and exits
// ---------------------------------------------------------------------------------------

bool TF_RRastreabilidadeEstoqueFisicoProduto::eventFilter(QObject *watched, QEvent *event)
{
    // Enter moves on in the SIF list as everywhere; Ctrl+Enter starts a new line in it.
    if (watched == edtSIF && event->type() == QEvent::KeyPress) {
        // Ctrl with Return or keypad Enter inserts the line break itself and consumes the event; a
        // plain Enter falls through to the base filter.
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            edtSIF->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Only an edit named "edt" plus a known code filter's suffix is handled here; mid(3) drops the
    // "edt".
    if (edit && edit->objectName().startsWith(QLatin1String("edt")) && codeFilterBySuffix(edit->objectName().mid(3))) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Every key press is forwarded and still passed on to the base filter, so typing
            // works; edtKeyDown acts on F3 alone.
            edtKeyDown(edit, key->key(), key->modifiers());
        } else if (event->type() == QEvent::FocusIn && !qobject_cast<TNumEdit *>(edit)) {
            // Marks that the focus came in, so a focus-out without an entry before it runs no
            // exit. Numeric edits are left out because their exit comes through OnExit.
            edit->setProperty("entered", true);
        } else if (event->type() == QEvent::FocusOut && !qobject_cast<TNumEdit *>(edit)) {
            // The plain edit's exit: leaving for another control of this window, not for
            // another window or a pop-up.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Switching to another window or opening a pop-up is not an exit. The mark is cleared
            // before the exit runs, so one entry gives at most one exit.
            if (edit->property("entered").toBool() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                edit->setProperty("entered", false);
                guard([&] { edtExit(edit); }, this);
            }
        }
    }
    return TCF_Print_Form7::eventFilter(watched, event);
}

// F3 in a code edit runs the same lookup as its button. Each kind of failure ends in one error
// box: an Abort adds nothing, an Error adds its user text, and any other std::exception, such as a
// missing partner, adds what().
void TF_RRastreabilidadeEstoqueFisicoProduto::edtKeyDown(QObject *Sender, int key, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Shift); // F3 counts whatever the modifier keys
    if (key != Qt::Key_F3)
        return;
    const QString suffix = Sender->objectName().mid(3);
    const QString failed = QStringLiteral("Falha na pesquisa do Campo (") + suffix + QStringLiteral(").");
    // Whatever failed ends in one box; it says why unless the failing step said so itself
    // (a code not found warns, then ends in the silent abort).
    try {
        btnClick(btn(suffix));
    } catch (const Abort &) {
        MessageService::error(this, failed);
    } catch (const Error &e) {
        MessageService::error(this, failed + QLatin1Char('\n') + e.userText());
    } catch (const std::exception &e) {
        MessageService::error(this, failed + QLatin1Char('\n') + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        MessageService::error(this, failed);
    }
}

// ---------------------------------------------------------------------------------------
// Check boxes and options
// ---------------------------------------------------------------------------------------

void TF_RRastreabilidadeEstoqueFisicoProduto::ckbMixProdutoClick(QObject *)
{
    // Either way the code and its description are cleared, so a mix from before never survives a
    // toggle. Unticked, the edit is read-only with the button colour, and its lookup is disabled.
    QLineEdit *edit = edt(QStringLiteral("MixProduto"));
    QLabel *label = txt(QStringLiteral("MixProduto"));
    const bool on = ckbMixProduto->isChecked();
    edit->setReadOnly(!on);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    edit->setPalette(pal);
    edit->setText(QString());
    label->setText(QString());
    btn(QStringLiteral("MixProduto"))->setEnabled(on);
    label->setVisible(on);
}

// Ticking the base also ticks "Listar Caixas com Produção Bloqueada"; unticking empties the date,
// which the next run fills with a default.
void TF_RRastreabilidadeEstoqueFisicoProduto::ckbDataBaseClick(QObject *)
{
    if (ckbDataBase->isChecked()) {
        edtDataBase->setEnabled(true);
        ckbListarCaixaProducaoBloqueda->setChecked(true);
    } else {
        edtDataBase->setEnabled(false);
        edtDataBase->clearDate();
    }
}

// Unticking disables and empties both dates; ticking only enables them.
void TF_RRastreabilidadeEstoqueFisicoProduto::ckbDataAbateClick(QObject *)
{
    const bool on = ckbDataAbate->isChecked();
    for (DateEdit *e : {edtDataAbateIni, edtDataAbateFim}) {
        e->setEnabled(on);
        if (!on)
            e->clearDate();
    }
}

void TF_RRastreabilidadeEstoqueFisicoProduto::ckbDataProducaoClick(QObject *)
{
    const bool on = ckbDataProducao->isChecked();
    for (DateEdit *e : {edtDataProducaoIni, edtDataProducaoFim}) {
        e->setEnabled(on);
        if (!on)
            e->clearDate();
    }
}

// Only Analítico (id 0) lets the user choose grouping, and it starts unticked; every other option
// disables the box and ticks it.
void TF_RRastreabilidadeEstoqueFisicoProduto::rgOpcaoRelatorioClick(QObject *)
{
    const bool analitico = rgOpcaoRelatorio->checkedId() == 0;
    ckbAgruparEnderecadas->setEnabled(analitico);
    ckbAgruparEnderecadas->setChecked(!analitico);
}

// ---------------------------------------------------------------------------------------
// Lookups and descriptions
// ---------------------------------------------------------------------------------------

ReportFilters TF_RRastreabilidadeEstoqueFisicoProduto::filtros() const
{
    // Reads the panel as it is now, with no side effects. For each code it takes the text, the
    // number (0 for a text edit), the stored key and the description.
    ReportFilters f;
    for (const CodeFilterDescriptor &d : codeFilters()) {
        CodeFilterValue &v = f[d.id];
        QLineEdit *edit = edt(d.suffixName());
        v.text = edit->text();
        v.number = numero(d.suffixName());
        v.storedKey = storedKey(edit);
        v.description = txt(d.suffixName())->text();
    }
    f.sifText = edtSIF->toPlainText();
    f.mixProduto = ckbMixProduto->isChecked();
    f.tendal = ckbTendal->isChecked();
    f.desossa = ckbDesossa->isChecked();
    f.miudos = ckbMiudos->isChecked();
    f.subProduto = ckbSubProduto->isChecked();
    f.dataBase = ckbDataBase->isChecked();
    f.dataBaseValue = edtDataBase->dateTime();
    f.dataAbate = ckbDataAbate->isChecked();
    f.dataAbateIni = edtDataAbateIni->date();
    f.dataAbateFim = edtDataAbateFim->date();
    f.dataProducao = ckbDataProducao->isChecked();
    f.dataProducaoIni = edtDataProducaoIni->date();
    f.dataProducaoFim = edtDataProducaoFim->date();
    f.diasEstoqueIni = double(edtDiasEstoqueIni->Value());
    f.diasEstoqueFim = double(edtDiasEstoqueFim->Value());
    f.diasEstoqueIniText = edtDiasEstoqueIni->text();
    f.diasEstoqueFimText = edtDiasEstoqueFim->text();
    f.somenteDisponivel = ckbListarSomenteCaixasDisponivel->isChecked();
    f.listarBloqueada = ckbListarCaixaProducaoBloqueda->isChecked();
    f.agruparEnderecadas = ckbAgruparEnderecadas->isChecked();
    // Clamped into the three options: no checked button (-1) gives Analítico.
    f.opcao = ReportOption(qBound(0, rgOpcaoRelatorio->checkedId(), 2));
    // Any id other than 1, including none, lists the packing place.
    f.listarSif = cxRGListarSIF->checkedId() == 1 ? SifListing::OrigemMateriaPrima : SifListing::LocalEmbalagem;
    return f;
}

void TF_RRastreabilidadeEstoqueFisicoProduto::btnClick(QObject *Sender)
{
    // The suffix comes from the sender's name after "btn"; a sender that matches no code filter
    // does nothing.
    const CodeFilterDescriptor *filter = codeFilterBySuffix(Sender->objectName().mid(3));
    if (filter) {
        const ReportFilters f = filtros();
        // The pick list's SQL and its values are built from the panel's current filters.
        const QString sql = filter->pickListSql(f);
        AbrePesquisa(qobject_cast<QToolButton *>(Sender), sql, codeFilterValues(f, sql));
    }
}

void TF_RRastreabilidadeEstoqueFisicoProduto::AbrePesquisa(QToolButton *button, const QString &pickListSql,
                                                           const QVariantHash &values)
{
    // An empty SQL, a sender that is not a tool button, or a disabled button ends here. F3 on the
    // mix while its box is unticked reaches this point and stops, because its button is disabled.
    if (pickListSql.isEmpty() || !button || !button->isEnabled())
        return;
    QLineEdit *edit = edt(button->objectName().mid(3));
    // The control that had the focus runs its exit step first; an abort there ends only it.
    edit->setFocus(Qt::OtherFocusReason);

    // Throws the same Error as connection() while the lookup dialog's module is absent.
    if (!F_PesquisaGlobal7Report)
        throw Error(QStringLiteral("O módulo R200 não está carregado"));
    F_PesquisaGlobal7Report->parametrosPesquisa.Sql = pickListSql;
    F_PesquisaGlobal7Report->parametrosPesquisa.Valores = values;
    // No value or an empty list means nothing was chosen; the edit keeps its text.
    const std::optional<QStringList> chosen = F_PesquisaGlobal7Report->Open();
    // Back from the dialog, the window and its edit have the focus again.
    activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    if (!chosen || chosen->isEmpty())
        return;
    // The first column of the choice becomes the code. The exit runs directly because the focus is
    // already in the edit, so no focus-out would follow the change.
    edit->setText(chosen->first());
    edtExit(edit);
}

// Describes the code, then, for the company only, loads its default warehouse when the company
// differs from the one last used for it. Company 1 loads its warehouse and records 1; after the
// user picks another warehouse, leaving company 1 again keeps that choice.
void TF_RRastreabilidadeEstoqueFisicoProduto::edtExit(QObject *Sender)
{
    auto *edit = qobject_cast<QLineEdit *>(Sender);
    if (!edit)
        return;
    // An unknown code aborts inside, so the warehouse step is skipped for it.
    CarregaDescricao(edit);
    if (edit->objectName() != QLatin1String("edtEmpresa"))
        return;
    // Leaving the company as it was keeps the warehouse the user chose since: the focus
    // comes back to the company edit on its own (after a preview, say), and the next run
    // would silently use another warehouse.
    const double empresa = numero(QStringLiteral("Empresa"));
    if (m_warehouseCompany != empresa)
        CarregaAlmoxarifadoPadrao(empresa);
}

// Describes the code against the current filters. Found: the label, stored key and described text
// are updated together. Not found: warns, clears the label and key, and aborts, leaving the
// described text as it was so describeChangedCodes tries the code again before the next run.
void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaDescricao(QLineEdit *edit)
{
    const CodeFilterDescriptor *filter = codeFilterBySuffix(edit->objectName().mid(3));
    if (!filter)
        return;
    QLabel *label = txt(filter->suffixName());
    const std::optional<CodeDescription> found = describeCode(connection(), filter->id, filtros());
    if (!found) {
        MessageService::warning(this, filter->notFoundMessage());
        label->setText(QString());
        edit->setProperty(kTagProperty, 0);
        r200::abort();
    }
    label->setText(found->text);
    edit->setProperty(kTagProperty, found->storedKey);
    edit->setProperty(kDescribedTextProperty, edit->text());
    // The label repaints at once. The user's input waits: this often runs inside the mouse
    // press that moved the focus, and its release must reach the control that was pressed.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Before a run, describes every code whose text differs from the last text it described; the first
// failure aborts the run, so no report uses a stale key or description.
void TF_RRastreabilidadeEstoqueFisicoProduto::describeChangedCodes()
{
    for (const CodeFilterDescriptor &d : codeFilters()) {
        QLineEdit *edit = edt(d.suffixName());
        if (edit->property(kDescribedTextProperty).toString() == edit->text())
            continue;
        if (edit == controlLeftForRequest()) {
            // Its exit ran as this request began and failed; the user has read why once.
            requestStatementsDone(); // the window takes input again, the focus first
            edit->setFocus(Qt::OtherFocusReason);
            r200::abort();
        }
        CarregaDescricao(edit);
    }
}

void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaAlmoxarifadoPadrao(double codigoEmpresa)
{
    // The company is recorded before the warehouse's own exit, so an abort while describing the
    // warehouse does not make the same company reload its default again.
    auto *warehouse = static_cast<TNumEdit *>(edt(QStringLiteral("Almoxarifado")));
    warehouse->setValue(defaultWarehouse(connection(), codigoEmpresa));
    m_warehouseCompany = codigoEmpresa;
    edtExit(warehouse);
}

// ---------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------

void TF_RRastreabilidadeEstoqueFisicoProduto::B_ImprimeClick(QObject *Sender)
{
    B_VisualizaClick(Sender);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::B_VisualizaClick(QObject *Sender)
{
    executaRelatorio(Sender == B_Visualiza ? Output::Preview : Output::Printer);
}

// Maps a check's focus target to its widget; None gives nullptr, and the caller then moves no
// focus.
QWidget *TF_RRastreabilidadeEstoqueFisicoProduto::control(FilterControl which) const
{
    switch (which) {
    case FilterControl::None:
        break;
    case FilterControl::DataAbateIni:
        return edtDataAbateIni;
    case FilterControl::DataAbateFim:
        return edtDataAbateFim;
    case FilterControl::DataBase:
        return edtDataBase;
    case FilterControl::DataProducaoIni:
        return edtDataProducaoIni;
    case FilterControl::DataProducaoFim:
        return edtDataProducaoFim;
    case FilterControl::DiasEstoqueIni:
        return edtDiasEstoqueIni;
    case FilterControl::DiasEstoqueFim:
        return edtDiasEstoqueFim;
    }
    return nullptr;
}

// Writes back what prepare() derived. The stock-day limit is set only when its text differs, which
// keeps the user's text when the value is unchanged; date defaults go only into empty edits.
void TF_RRastreabilidadeEstoqueFisicoProduto::showRunValues(const ReportFilters &f)
{
    if (f.diasEstoqueFimText != edtDiasEstoqueFim->text())
        edtDiasEstoqueFim->setValue(f.diasEstoqueFim);
    if (edtDataBase->isEmpty())
        edtDataBase->setDateTime(f.dataBaseValue);
    const std::pair<DateEdit *, QDate> dates[] = {{edtDataAbateIni, f.dataAbateIni},
                                                   {edtDataAbateFim, f.dataAbateFim},
                                                   {edtDataProducaoIni, f.dataProducaoIni},
                                                   {edtDataProducaoFim, f.dataProducaoFim}};
    for (const auto &[edit, date] : dates) {
        if (edit->isEmpty())
            edit->setDate(date);
    }
}

// The new run prepares from the filters of the shown run, so the sheet matches the preview even if
// the panel has changed since. A name ending in ".csv", in any case such as "Estoque.CSV", writes
// CSV; any other name writes xlsx.
void TF_RRastreabilidadeEstoqueFisicoProduto::exportaPlanilha(ReportRun &shown, const QString &fileName)
{
    // The pages shown hold what the preview needs; the rows are read again, with the same
    // filters, in a snapshot of the sheet's own.
    shown.finish();
    ReportRun run(connection());
    run.prepare(shown.filters());
    ReportRun::Outputs outputs;
    (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? outputs.csv : outputs.xlsx) = fileName;
    run.write(outputs);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::executaRelatorio(Output output, const QString &fileName)
{
    // One ReportRun is kept and prepared again for each run.
    if (!m_run)
        m_run = std::make_unique<ReportRun>(connection());
    ReportRun &run = *m_run;
    // Codes are described first because filtros() carries their stored keys and descriptions into
    // the run.
    describeChangedCodes();
    try {
        run.prepare(filtros(), [this](const QString &message) {
            // A box in the middle of the run takes a click: the arrow, not the wait cursor.
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
            // The override cursor is restored on leaving the handler, also when the warning
            // throws.
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            MessageService::warning(this, message);
        });
    } catch (const CheckFailure &failure) {
        requestStatementsDone();
        showRunValues(run.filters());
        MessageService::warning(this, failure.text());
        QWidget *focus = control(failure.focus());
        if (focus && focus->isEnabled() && focus->isVisible())
            focus->setFocus(Qt::OtherFocusReason);
        r200::abort();
    }
    // On success, the derived stock-day limit and date defaults appear in the panel before the
    // output starts.
    showRunValues(run.filters());
    // The run's transaction ends with the output, also when it fails.
    const auto finished = qScopeGuard([&run] { run.finish(); });

    switch (output) {
    case Output::Preview:
        // The preview shows its own progress. It is released afterwards, also when it fails.
        requestStatementsDone();
        ExecutePreview(this, run.report(), [this, &run](const QString &fileName) { exportaPlanilha(run, fileName); });
        break;
    case Output::Printer: {
        report::ReportGenerator generator(run.report());
        // Every page is laid out before the print dialog opens; the snapshot stays open until the
        // guard's finish().
        generator.generateAll();
        requestStatementsDone();
        report::printWithDialog(*generator.pages(), this);
        break;
    }
    case Output::PdfFile:
        // Writes the whole report to the given file; the guard then ends the run.
        run.writePdf(fileName);
        break;
    }
}

} // namespace r200
