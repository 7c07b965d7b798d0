#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "forms/numedit.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/core/errors.h"
#include "platform/report/definition.h"
#include "reports/querypipeline.h"
#include "platform/sql/query.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/messageservice.h"
#include "reports/catalogo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include <limits>

namespace r200 {

TF_RRastreabilidadeEstoqueFisicoProduto *F_RRastreabilidadeEstoqueFisicoProduto = nullptr;

namespace {

constexpr int kToolBarHeightPx = 37;
constexpr int kCaptionRightPx = 112; // captions end here
constexpr int kEditLeftPx = 116;
constexpr int kEditWidthPx = 71;
constexpr int kRowHeightPx = 25;
const char *const kTagProperty = "Tag"; // a code edit's stored key

// The glyph of the lookup buttons: a small magnifying glass.
QIcon lookupGlyph()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.drawLine(QPointF(9, 9), QPointF(14, 14));
    return QIcon(pm);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A caption right-aligned so that it ends just before the edit column.
void placeCaption(QWidget *caption, int yPx)
{
    caption->adjustSize();
    caption->move(kCaptionRightPx - caption->width(), yPx + 3);
}

// "dd/mm/yyyy"-kind conversion of the platform: the edit's whole text to a 32-bit integer;
// leading blanks are allowed, nothing after the digits.
int textToInteger(const QString &text)
{
    const QString t = [&] {
        int i = 0;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        return text.mid(i);
    }();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || t.isEmpty() || t.startsWith(QLatin1Char('+')) || v < std::numeric_limits<int>::min()
        || v > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("'%1' não é um valor inteiro válido").arg(text));
    return int(v);
}

} // namespace

const QStringList &TF_RRastreabilidadeEstoqueFisicoProduto::sufixos()
{
    static const QStringList names = {
        QStringLiteral("Empresa"),    QStringLiteral("Almoxarifado"), QStringLiteral("LinhaProduto"),
        QStringLiteral("Camara"),     QStringLiteral("Contrato"),     QStringLiteral("Conservacao"),
        QStringLiteral("Produto"),    QStringLiteral("MixProduto"),   QStringLiteral("Pallet"),
        QStringLiteral("Etiqueta"),   QStringLiteral("Destino"),      QStringLiteral("OrdemProducao"),
        QStringLiteral("OrdemVenda"),
    };
    return names;
}

TF_RRastreabilidadeEstoqueFisicoProduto::TF_RRastreabilidadeEstoqueFisicoProduto(QWidget *parent)
    : TCF_Print_Form7(parent)
{
    installFontSubstitutes();
    setObjectName(QStringLiteral("F_RRastreabilidadeEstoqueFisicoProduto"));
    setWindowTitle(QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
    setClientSize(597, 665);
    buildPanel();
    buildReport();
}

TF_RRastreabilidadeEstoqueFisicoProduto::~TF_RRastreabilidadeEstoqueFisicoProduto() = default;

void TF_RRastreabilidadeEstoqueFisicoProduto::addCodeFilter(const QString &suffix, QWidget *caption, bool numeric, int yPx)
{
    QLineEdit *edit = nullptr;
    if (numeric) {
        auto *num = new TNumEdit(pnlFiltro);
        num->setAlignment(TNumEdit::taRightJustify);
        num->setShowSeparator(false);
        num->setDecimals(0);
        connect(num, &TNumEdit::OnExit, this, [this](QObject *sender) { edtExit(sender); });
        edit = num;
    } else {
        edit = new QLineEdit(QStringLiteral("0"), pnlFiltro);
        edit->installEventFilter(this); // its exit handling
    }
    edit->setObjectName(QStringLiteral("edt") + suffix);
    edit->setGeometry(kEditLeftPx, yPx, kEditWidthPx, 21);
    edit->setProperty(kTagProperty, 0);
    edit->installEventFilter(this); // F3

    auto *button = new QToolButton(pnlFiltro);
    button->setObjectName(QStringLiteral("btn") + suffix);
    button->setAutoRaise(true);
    button->setIcon(lookupGlyph());
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(kEditLeftPx + kEditWidthPx + 2, yPx, 21, 21);
    connect(button, &QToolButton::clicked, this, [this, button] { guard([&] { btnClick(button); }, this); });

    auto *label = new QLabel(pnlFiltro);
    label->setObjectName(QStringLiteral("txt") + suffix);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label->setPalette(pal);
    label->setGeometry(kEditLeftPx + kEditWidthPx + 27, yPx + 3, 322, 16);

    if (caption)
        placeCaption(caption, yPx);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::buildPanel()
{
    pnlFiltro = new QFrame(this);
    pnlFiltro->setObjectName(QStringLiteral("pnlFiltro"));
    pnlFiltro->setFrameShape(QFrame::NoFrame);
    pnlFiltro->setGeometry(0, kToolBarHeightPx, 597, 665 - kToolBarHeightPx);

    int y = 8;
    auto row = [&y] {
        const int at = y;
        y += kRowHeightPx;
        return at;
    };

    // The code filters from Empresa to Etiqueta.
    const struct
    {
        const char *suffix;
        const char *captionName;
        const char *caption;
        const char *allCaption;
    } first[] = {
        {"Empresa", "lblEmpresa", "Empresa", "<Todas>"},
        {"Almoxarifado", "lblAlmoxarifado", "Almoxarifado", "<Todos>"},
        {"LinhaProduto", "lblLinhaProduto", "Linha de Produto", "<Todas>"},
        {"Camara", "lblCamara", "Câmara", "<Todas>"},
        {"Contrato", "lblContrato", "Contrato", "<Todos>"},
        {"Conservacao", "lblConservacao", "Tipo Conservação", "<Todos>"},
        {"Produto", "lblProduto", "Código Produto", "<Todos>"},
    };
    for (const auto &c : first) {
        const QString suffix = QLatin1String(c.suffix);
        addCodeFilter(suffix, makeLabel(pnlFiltro, c.captionName, QString::fromUtf8(c.caption)), true, row());
        findChild<QLabel *>(QStringLiteral("txt") + suffix)->setText(QLatin1String(c.allCaption));
    }

    // The mix filter: its check box is its caption.
    const int mixY = row();
    ckbMixProduto = new QCheckBox(QStringLiteral("Mix de Produto"), pnlFiltro);
    ckbMixProduto->setObjectName(QStringLiteral("ckbMixProduto"));
    ckbMixProduto->adjustSize();
    ckbMixProduto->move(kCaptionRightPx - ckbMixProduto->width(), mixY + 1);
    connect(ckbMixProduto, &QCheckBox::clicked, this, [this] { guard([&] { ckbMixProdutoClick(ckbMixProduto); }, this); });
    addCodeFilter(QStringLiteral("MixProduto"), nullptr, true, mixY);
    findChild<QLabel *>(QStringLiteral("txtMixProduto"))->hide();

    addCodeFilter(QStringLiteral("Pallet"), makeLabel(pnlFiltro, "Label1", QStringLiteral("Pallet")), true, row());
    findChild<QLabel *>(QStringLiteral("txtPallet"))->setText(QStringLiteral("<Todas>"));
    addCodeFilter(QStringLiteral("Etiqueta"), makeLabel(pnlFiltro, "Label3", QStringLiteral("Etiqueta")), false, row());
    findChild<QLabel *>(QStringLiteral("txtEtiqueta"))->setText(QStringLiteral("<Todas>"));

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
    y = sifY + 58 + 6;

    // The three date filters.
    const int baseY = row();
    ckbDataBase = makeCheck("ckbDataBase", QStringLiteral("        Data Base"));
    ckbDataBase->move(kCaptionRightPx - ckbDataBase->width(), baseY + 1);
    edtDataBase = new DateEdit(pnlFiltro, DateEdit::Kind::DateTime);
    edtDataBase->setObjectName(QStringLiteral("edtDataBase"));
    edtDataBase->setGeometry(kEditLeftPx, baseY, 160, 21);
    edtDataBase->setEnabled(false);
    connect(ckbDataBase, &QCheckBox::clicked, this, [this] { guard([&] { ckbDataBaseClick(ckbDataBase); }, this); });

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
    connect(ckbDataAbate, &QCheckBox::clicked, this, [this] { guard([&] { ckbDataAbateClick(ckbDataAbate); }, this); });
    ckbDataProducao = dateRange("ckbDataProducao", QStringLiteral("Data Produção"), "edtDataProducaoIni",
                                "edtDataProducaoFim", edtDataProducaoIni, edtDataProducaoFim, "Label7");
    connect(ckbDataProducao, &QCheckBox::clicked, this,
            [this] { guard([&] { ckbDataProducaoClick(ckbDataProducao); }, this); });

    // Stock age in days.
    const int diasY = row();
    placeCaption(makeLabel(pnlFiltro, "Label9", QStringLiteral("Dias Estoque")), diasY);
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

    // Destination and orders.
    const struct
    {
        const char *suffix;
        const char *captionName;
        const char *caption;
    } last[] = {
        {"Destino", "lblDestino", "Destino"},
        {"OrdemProducao", "lblOrdemProducao", "Ordem de Produção"},
        {"OrdemVenda", "lblOrdemVenda", "Ordem de Venda"},
    };
    for (const auto &c : last) {
        const QString suffix = QLatin1String(c.suffix);
        addCodeFilter(suffix, makeLabel(pnlFiltro, c.captionName, QString::fromUtf8(c.caption)), true, row());
        findChild<QLabel *>(QStringLiteral("txt") + suffix)->setText(QStringLiteral("<Todos>"));
    }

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
    rgOpcaoRelatorio->button(1)->setChecked(true);
    connect(rgOpcaoRelatorio, &QButtonGroup::idClicked, this,
            [this] { guard([&] { rgOpcaoRelatorioClick(rgOpcaoRelatorio); }, this); });
    optionGroup("cxRGListarSIF", "Label5", QStringLiteral("Listar SIF"),
                {QStringLiteral(" Local de Embalagem"), QStringLiteral(" Origem Matéria-Prima")}, 308, cxRGListarSIF);
    cxRGListarSIF->button(0)->setChecked(true);

    ckbAgruparEnderecadas = makeCheck("ckbAgruparEnderecadas", QStringLiteral("Agrupar Etiquetas Endereçadas"));
    ckbAgruparEnderecadas->move(kEditLeftPx, row() + 1);
    ckbAgruparEnderecadas->setEnabled(false);

    // Tab order, which Enter follows too.
    QList<QWidget *> order;
    for (const QString &suffix : {QStringLiteral("Empresa"), QStringLiteral("Almoxarifado"), QStringLiteral("LinhaProduto"),
                                  QStringLiteral("Camara"), QStringLiteral("Contrato"), QStringLiteral("Conservacao"),
                                  QStringLiteral("Produto")})
        order << edt(suffix);
    order << ckbMixProduto << edt(QStringLiteral("MixProduto")) << edt(QStringLiteral("Pallet")) << edt(QStringLiteral("Etiqueta"))
          << edtSIF << ckbTendal << ckbDesossa << ckbMiudos << ckbSubProduto << ckbDataBase << edtDataBase << ckbDataAbate
          << edtDataAbateIni << edtDataAbateFim << ckbDataProducao << edtDataProducaoIni << edtDataProducaoFim
          << edtDiasEstoqueIni << edtDiasEstoqueFim << edt(QStringLiteral("Destino")) << edt(QStringLiteral("OrdemProducao"))
          << edt(QStringLiteral("OrdemVenda")) << ckbListarSomenteCaixasDisponivel << ckbListarCaixaProducaoBloqueda
          << rgOpcaoRelatorio->button(1) << cxRGListarSIF->button(0) << ckbAgruparEnderecadas;
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    edt(QStringLiteral("Empresa"))->setFocus();
}

// ---------------------------------------------------------------------------------------
// Partners by name
// ---------------------------------------------------------------------------------------

QWidget *TF_RRastreabilidadeEstoqueFisicoProduto::partner(const QString &prefix, const QString &suffix) const
{
    return findChild<QWidget *>(prefix + suffix);
}

QLineEdit *TF_RRastreabilidadeEstoqueFisicoProduto::edt(const QString &suffix) const
{
    return findChild<QLineEdit *>(QStringLiteral("edt") + suffix);
}

double TF_RRastreabilidadeEstoqueFisicoProduto::numero(const QString &suffix) const
{
    if (auto *num = qobject_cast<TNumEdit *>(edt(suffix)))
        return double(num->Value());
    return 0;
}

int TF_RRastreabilidadeEstoqueFisicoProduto::storedKey(const QLineEdit *edit)
{
    return edit ? edit->property(kTagProperty).toInt() : 0;
}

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
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && edit->objectName().startsWith(QLatin1String("edt")) && sufixos().contains(edit->objectName().mid(3))) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            edtKeyDown(edit, key->key(), key->modifiers());
        } else if (event->type() == QEvent::FocusIn && !qobject_cast<TNumEdit *>(edit)) {
            edit->setProperty("entered", true);
        } else if (event->type() == QEvent::FocusOut && !qobject_cast<TNumEdit *>(edit)) {
            // The plain edit's exit: leaving for another control of this window, not for
            // another window or a pop-up.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (edit->property("entered").toBool() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                edit->setProperty("entered", false);
                guard([&] { edtExit(edit); }, this);
            }
        }
    }
    return TCF_Print_Form7::eventFilter(watched, event);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::edtKeyDown(QObject *Sender, int key, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Shift); // F3 counts whatever the modifier keys
    if (key != Qt::Key_F3)
        return;
    const QString suffix = Sender->objectName().mid(3);
    auto *button = qobject_cast<QToolButton *>(partner(QStringLiteral("btn"), suffix));
    try {
        if (button)
            btnClick(button);
    } catch (...) {
        // Whatever failed (a code not found ends in the silent abort) ends in one box.
        MessageService::error(this, QStringLiteral("Falha na pesquisa do Campo (") + suffix + QStringLiteral(")."));
    }
}

// ---------------------------------------------------------------------------------------
// Check boxes and options
// ---------------------------------------------------------------------------------------

void TF_RRastreabilidadeEstoqueFisicoProduto::ckbMixProdutoClick(QObject *)
{
    QLineEdit *edit = edt(QStringLiteral("MixProduto"));
    auto *label = findChild<QLabel *>(QStringLiteral("txtMixProduto"));
    auto *button = partner(QStringLiteral("btn"), QStringLiteral("MixProduto"));
    const bool on = ckbMixProduto->isChecked();
    edit->setReadOnly(!on);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    edit->setPalette(pal);
    edit->setText(QString());
    label->setText(QString());
    button->setEnabled(on);
    label->setVisible(on);
}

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

void TF_RRastreabilidadeEstoqueFisicoProduto::rgOpcaoRelatorioClick(QObject *)
{
    const bool analitico = rgOpcaoRelatorio->checkedId() == 0;
    ckbAgruparEnderecadas->setEnabled(analitico);
    ckbAgruparEnderecadas->setChecked(!analitico);
}

// ---------------------------------------------------------------------------------------
// Default warehouse
// ---------------------------------------------------------------------------------------

void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaAlmoxarifadoPadrao(double codigoEmpresa)
{
    double empresa = codigoEmpresa;
    if (empresa == 0)
        empresa = EmpresaAtual(connection()).toDouble();
    double almoxarifado = 0;
    {
        sql::Query q(connection());
        q.setSql(QStringList{QStringLiteral("SELECT P.ALMOXARIFADO_PADRAO FROM VESKA_VEN.PARAMETROS P"),
                             QStringLiteral(" WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA")});
        q.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
        q.open();
        if (!q.isEmpty())
            almoxarifado = q.fieldByName(QStringLiteral("ALMOXARIFADO_PADRAO")).asFloat();
    }
    auto *warehouse = static_cast<TNumEdit *>(edt(QStringLiteral("Almoxarifado")));
    warehouse->setValue(almoxarifado);
    edtExit(warehouse);
}

// ---------------------------------------------------------------------------------------
// Lookups and descriptions
// ---------------------------------------------------------------------------------------

FiltrosRastreabilidade TF_RRastreabilidadeEstoqueFisicoProduto::filtros() const
{
    FiltrosRastreabilidade f;
    f.empresa = numero(QStringLiteral("Empresa"));
    f.almoxarifado = numero(QStringLiteral("Almoxarifado"));
    f.linhaProduto = numero(QStringLiteral("LinhaProduto"));
    f.linhaChave = storedKey(edt(QStringLiteral("LinhaProduto")));
    f.camara = numero(QStringLiteral("Camara"));
    f.contrato = numero(QStringLiteral("Contrato"));
    f.conservacao = numero(QStringLiteral("Conservacao"));
    f.produto = numero(QStringLiteral("Produto"));
    f.pallet = numero(QStringLiteral("Pallet"));
    f.etiqueta = edt(QStringLiteral("Etiqueta"))->text();
    f.destino = numero(QStringLiteral("Destino"));
    f.ordemProducao = numero(QStringLiteral("OrdemProducao"));
    f.ordemVenda = numero(QStringLiteral("OrdemVenda"));
    f.tendal = ckbTendal->isChecked();
    f.desossa = ckbDesossa->isChecked();
    f.miudos = ckbMiudos->isChecked();
    f.subProduto = ckbSubProduto->isChecked();
    f.dataProducao = ckbDataProducao->isChecked();
    f.dataProducaoIni = edtDataProducaoIni->date();
    f.dataProducaoFim = edtDataProducaoFim->date();
    f.dataAbate = ckbDataAbate->isChecked();
    f.dataAbateIni = edtDataAbateIni->date();
    f.dataAbateFim = edtDataAbateFim->date();
    f.dataBase = edtDataBase->dateTime();
    f.diasEstoqueIni = double(edtDiasEstoqueIni->Value());
    f.diasEstoqueFim = double(edtDiasEstoqueFim->Value());
    f.somenteDisponivel = ckbListarSomenteCaixasDisponivel->isChecked();
    f.listarBloqueada = ckbListarCaixaProducaoBloqueda->isChecked();
    f.agruparEnderecadas = ckbAgruparEnderecadas->isChecked();
    f.opcaoRelatorio = rgOpcaoRelatorio->checkedId();
    f.listarSif = cxRGListarSIF->checkedId();
    f.utilizaFiltroSIF = vUtilizaFiltroSIF;
    f.utilizaFiltroMixProduto = vUtilizaFiltroMixProduto;
    f.utilizaFiltroDataBase = vUtilizaFiltroDataBase;
    return f;
}

void TF_RRastreabilidadeEstoqueFisicoProduto::btnClick(QObject *Sender)
{
    const QString suffix = Sender->objectName().mid(3);
    AbrePesquisa(qobject_cast<QToolButton *>(Sender), pickListSql(suffix, filtros()));
}

void TF_RRastreabilidadeEstoqueFisicoProduto::AbrePesquisa(QToolButton *button, const QString &pickListSql)
{
    if (pickListSql.isEmpty() || !button)
        return;
    const QString suffix = button->objectName().mid(3);
    auto *own = qobject_cast<QToolButton *>(partner(QStringLiteral("btn"), suffix));
    if (!own || !own->isEnabled())
        return;
    QLineEdit *edit = edt(suffix);
    // The control that had the focus runs its exit step first; an abort there ends only it.
    edit->setFocus(Qt::OtherFocusReason);

    if (!F_PesquisaGlobal7Report)
        throw Error(QStringLiteral("O módulo R200 não está carregado"));
    F_PesquisaGlobal7Report->parametrosPesquisa.Sql = pickListSql;
    const std::optional<QStringList> chosen = F_PesquisaGlobal7Report->Open();
    // Back from the dialog, the window and its edit have the focus again.
    activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    if (!chosen || chosen->isEmpty())
        return;
    edit->setText(chosen->first());
    edtExit(edit);
}

void TF_RRastreabilidadeEstoqueFisicoProduto::edtExit(QObject *Sender)
{
    auto *edit = qobject_cast<QLineEdit *>(Sender);
    if (!edit)
        return;
    const QString suffix = edit->objectName().mid(3);
    CarregaDescricao(edit, descriptionSql(suffix, filtros()));
    if (suffix == QLatin1String("Empresa"))
        CarregaAlmoxarifadoPadrao(numero(suffix));
}

void TF_RRastreabilidadeEstoqueFisicoProduto::CarregaDescricao(QLineEdit *edit, const QString &descriptionSql)
{
    const QString suffix = edit->objectName().mid(3);
    auto *label = qobject_cast<QLabel *>(partner(QStringLiteral("txt"), suffix));
    // The second-to-last letter of the suffix chooses the words.
    const bool feminine = suffix.size() >= 2 && suffix.at(suffix.size() - 2) == QLatin1Char('a');
    const QString allCaption = feminine ? QStringLiteral("<Todas>") : QStringLiteral("<Todos>");
    const QString notFound = feminine ? QStringLiteral(" não localizada") : QStringLiteral(" não localizado");

    const QString t = edit->text().trimmed();
    if (!t.isEmpty() && t != QLatin1String("0")) {
        const int chave = textToInteger(edit->text());
        sql::Query q(connection());
        q.setSql(descriptionSql);
        q.setParam(QStringLiteral("CHAVE"), chave);
        q.open();
        if (q.isEmpty()) {
            MessageService::warning(this, QStringLiteral("ATENÇÃO! ") + suffix + notFound + QStringLiteral(".Por favor verifique."));
            if (label)
                label->setText(QString());
            edit->setProperty(kTagProperty, 0);
            r200::abort();
        }
        if (label)
            label->setText(q.fieldByName(QStringLiteral("DESCRICAO")).asString());
        const sql::Field *sequencial = q.findField(QStringLiteral("SEQUENCIAL"));
        edit->setProperty(kTagProperty, sequencial ? sequencial->asInteger() : chave);
    } else {
        if (label)
            label->setText(allCaption);
        edit->setProperty(kTagProperty, 0);
    }
    QCoreApplication::processEvents();
}

} // namespace r200
