#include "forms/printform7.h"

#include "forms/runwait.h"
#include "platform/core/errors.h"
#include "platform/sql/statementwait.h"
#include "platform/widgets/eventguard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QScopeGuard>
#include <QPrinter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kButtonWidthPx = 65;
constexpr int kButtonHeightPx = 26;
constexpr int kIconPx = 12; // above the caption, within the button's height

// The desktop theme's picture, or Qt's own where the theme has none.
QIcon themeIcon(const QWidget *widget, const char *themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(themeName), widget->style()->standardIcon(fallback, nullptr, widget));
}

// A tool-bar button 26 pixels high with its picture above its caption. The style's own layout
// of the two keeps 4 pixels under the picture and a frame around both, which leaves the caption
// less than a line: descenders and the accelerator's underline were cut off. This button draws
// the style's panel, then the picture at the top and the caption in all the height under it.
class ToolBarButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        QStyleOptionToolButton panel = option;
        panel.text.clear();
        panel.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, panel);

        const QSize iconPx = iconSize();
        const int captionPx = fontMetrics().height();
        const int top = qMax(0, (height() - iconPx.height() - captionPx) / 2);
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter, QRect((width() - iconPx.width()) / 2, top, iconPx.width(), iconPx.height()),
            Qt::AlignCenter, mode);
        const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this);
        style()->drawItemText(&painter, QRect(0, top + iconPx.height(), width(), height() - top - iconPx.height()),
            Qt::AlignHCenter | Qt::AlignTop | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic), palette(),
            isEnabled(), text(), QPalette::ButtonText);
    }
};

QToolButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint, const QIcon &icon)
{
    auto *button = new ToolBarButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(kIconPx, kIconPx));
    button->setFixedSize(kButtonWidthPx, kButtonHeightPx);
    button->setAutoRaise(true);                             // flat
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon); // picture above the text
    button->setFocusPolicy(Qt::NoFocus);                     // speed buttons never take the focus
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(true);
    button->setFont(f);
    // Navy while enabled; a disabled button keeps the style's grey, so that it looks disabled.
    QPalette pal = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::ButtonText, QColor(0, 0, 128));
    button->setPalette(pal);
    return button;
}

// A tool-bar divider: a vertical etched line in the middle of its width.
class Divider : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int x = width() / 2 - 1;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(x, 2, x, height() - 3);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x + 1, 2, x + 1, height() - 3);
    }
};

// The controls of a window, as coarse as they come, that hold none of `keep`: disabling them
// disables everything but `keep`.
QList<QWidget *> controlsBesides(QWidget *parent, const QList<QWidget *> &keep)
{
    QList<QWidget *> out;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || keep.contains(child))
            continue;
        const bool holdsKept = std::any_of(keep.begin(), keep.end(), [child](QWidget *k) { return child->isAncestorOf(k); });
        if (holdsKept)
            out += controlsBesides(child, keep);
        else
            out << child;
    }
    return out;
}

} // namespace

TCF_Print_Form7::TCF_Print_Form7(QWidget *parent)
    : TCF_Global_Form7(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Relatorio"));
    setClientSize(481, 199);

    B_Visualiza = makeButton(ToolBar1, "B_Visualiza", QStringLiteral("&Visualiza"),
                             QStringLiteral("Exibir o relatório em vídeo"),
                             themeIcon(this, "document-print-preview", QStyle::SP_FileDialogContentsView));
    addToolBarWidget(B_Visualiza);
    B_Imprime = makeButton(ToolBar1, "B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"),
                           themeIcon(this, "document-print", QStyle::SP_FileIcon));
    addToolBarWidget(B_Imprime);
    Template_Separator2 = new Divider(ToolBar1);
    Template_Separator2->setObjectName(QStringLiteral("Template_Separator2"));
    Template_Separator2->setFixedSize(8, kButtonHeightPx);
    addToolBarWidget(Template_Separator2);
    B_Sair = makeButton(ToolBar1, "B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
                        themeIcon(this, "application-exit", QStyle::SP_DialogCloseButton));
    addToolBarWidget(B_Sair);
    B_Cancelar = makeButton(ToolBar1, "B_Cancelar", QStringLiteral("Cancelar"),
                            QStringLiteral("Cancelar a consulta em andamento (Esc)"),
                            themeIcon(this, "process-stop", QStyle::SP_BrowserStop));
    B_Cancelar->setAutoRaise(false); // the one button to press during a wait looks like one
    B_Cancelar->hide();
    addToolBarWidget(B_Cancelar);
    L_Status = new QLabel(ToolBar1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont statusFont(QStringLiteral("MS Sans Serif"), 8);
    statusFont.setBold(true);
    L_Status->setFont(statusFont);
    L_Status->setMinimumWidth(150);
    addToolBarWidget(L_Status);
    r200::connectGuarded(B_Cancelar, &QToolButton::clicked, this, [this] { B_CancelarClick(B_Cancelar); });

    Print_PopupMenu = new QMenu(this);
    Print_PopupMenu->setObjectName(QStringLiteral("Print_PopupMenu"));
    Visualiza1 = Print_PopupMenu->addAction(QStringLiteral("&Visualiza"));
    Visualiza1->setObjectName(QStringLiteral("Visualiza1"));
    Visualiza1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Imprime1 = Print_PopupMenu->addAction(QStringLiteral("&Imprime"));
    Imprime1->setObjectName(QStringLiteral("Imprime1"));
    Imprime1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    N2 = Print_PopupMenu->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Sair1 = Print_PopupMenu->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    r200::connectGuarded(Visualiza1, &QAction::triggered, this, [this] { Visualiza1Click(Visualiza1); });
    r200::connectGuarded(Imprime1, &QAction::triggered, this, [this] { Imprime1Click(Imprime1); });
    r200::connectGuarded(Sair1, &QAction::triggered, this, [this] { Sair1Click(Sair1); });

    r200::connectGuarded(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });

    FormCreate(this);
}

TCF_Print_Form7::~TCF_Print_Form7()
{
    m_runWait.reset();
    delete m_printDialog; // before the printer that it works on
}

void TCF_Print_Form7::FormCreate(QObject *sender)
{
    Q_UNUSED(sender);
    // The handlers are looked up when a button is pressed, so that a derived window's
    // overrides and bindings, made after this constructor, are the ones reached.
    EventoVisualizaFilho = [this](QObject *s) { B_VisualizaClick(s); };
    EventoImprimeFilho = [this](QObject *s) { B_ImprimeClick(s); };
    r200::connectGuarded(B_Visualiza, &QToolButton::clicked, this, [this] { ExecutaVisualizaFilho(B_Visualiza); });
    r200::connectGuarded(B_Imprime, &QToolButton::clicked, this, [this] { ExecutaImprimeFilho(B_Imprime); });
    BotaoClicado = false;
}

void TCF_Print_Form7::B_VisualizaClick(QObject *sender)
{
    Q_UNUSED(sender);
}

void TCF_Print_Form7::B_ImprimeClick(QObject *sender)
{
    Q_UNUSED(sender);
}

void TCF_Print_Form7::B_SairClick(QObject *sender)
{
    Q_UNUSED(sender);
    close();
}

void TCF_Print_Form7::Visualiza1Click(QObject *sender)
{
    Q_UNUSED(sender);
    B_Visualiza->click();
}

void TCF_Print_Form7::Imprime1Click(QObject *sender)
{
    Q_UNUSED(sender);
    B_Imprime->click();
}

void TCF_Print_Form7::Sair1Click(QObject *sender)
{
    Q_UNUSED(sender);
    B_Sair->click();
}

void TCF_Print_Form7::B_CancelarClick(QObject *sender)
{
    Q_UNUSED(sender);
    r200::sql::cancelWaitingStatement();
}

void TCF_Print_Form7::requestStatementsDone()
{
    if (m_runWait)
        m_runWait->showDone();
}

void TCF_Print_Form7::closeEvent(QCloseEvent *event)
{
    if (BotaoClicado) {
        // The request's code is still on the stack: it ends first, cancelled, and the
        // window closes afterwards.
        event->ignore();
        m_closeAfterRequest = true;
        r200::sql::cancelWaitingStatement();
        return;
    }
    TCF_Global_Form7::closeEvent(event);
}

void TCF_Print_Form7::B_ConfiguraClick(QObject *sender)
{
    Q_UNUSED(sender);
    PrintDialog1()->exec();
}

void TCF_Print_Form7::ToolButton6Click(QObject *sender)
{
    Q_UNUSED(sender);
    close();
}

QPrintDialog *TCF_Print_Form7::PrintDialog1()
{
    if (!m_printDialog) {
        m_printer = std::make_unique<QPrinter>();
        m_printDialog = new QPrintDialog(m_printer.get(), this);
        m_printDialog->setObjectName(QStringLiteral("PrintDialog1"));
        m_printDialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    }
    return m_printDialog;
}

void TCF_Print_Form7::ExecutaVisualizaFilho(QObject *sender)
{
    executa(EventoVisualizaFilho, sender);
}

void TCF_Print_Form7::ExecutaImprimeFilho(QObject *sender)
{
    executa(EventoImprimeFilho, sender);
}

void TCF_Print_Form7::executa(const TNotifyEvent &handler, QObject *sender)
{
    // The active control loses the focus first, so that its exit handling (validation,
    // description lookup) runs before the action; a failure there ends only that handling.
    QPointer<QWidget> left = focusWidget();
    if (left)
        left->clearFocus();
    if (BotaoClicado)
        r200::abort(); // a second request while one runs is dropped without a word
    BotaoClicado = true;
    m_leftForRequest = left;
    m_closeAfterRequest = false;
    m_runWait = std::make_unique<RunWait>(this, L_Status, B_Cancelar, controlsBesides(this, {B_Cancelar, L_Status}),
                                          QList<QAction *>{Visualiza1, Imprime1, Sair1});
    const auto done = qScopeGuard([this] {
        m_runWait.reset();
        m_leftForRequest = nullptr;
        BotaoClicado = false;
        if (m_closeAfterRequest) {
            m_closeAfterRequest = false;
            close();
        }
    });
    try {
        if (handler)
            handler(sender);
        m_runWait->showDone();
    } catch (const r200::sql::StatementCancelled &) {
        m_runWait->showDone(QStringLiteral("Consulta cancelada."));
    }
}
