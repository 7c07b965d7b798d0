/*
 * Shows a report in a maximised window: a tool bar with large buttons, paging controls around a
 * page-number box, a zoom box, pane toggles and a search box sits above a splitter holding the
 * outline and thumbnail panes and the report viewer, with a status line below. Pages are generated
 * lazily: the first real entry into the page-number box calls the viewer's generate(), and
 * Executed records that it ran; generationFailed clears Executed again while the pages stay
 * incomplete. The viewer's page, zoom and status signals flow back into the page box, the zoom box
 * and the status label. The popup menu's actions carry the window's shortcuts, and the event
 * filter on the two boxes lets those shortcuts win over the boxes' own editing keys.
 * ExecutePreview and ExecutePreviewFile build the window through runPreview, which runs it modally
 * and deletes it afterwards.
 */
#include "forms/preview7.h"

#include "forms/numedit.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/report/archive.h"
#include "platform/report/pagemodel.h"
#include "platform/report/reportfiles.h"
#include "platform/report/reportviewer.h"
#include "platform/report/viewerpanes.h"
#include "platform/widgets/eventguard.h"
#include "platform/widgets/messageservice.h"
#include "platform/widgets/waitcursor.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Set by runPreview to the window it is running.
r200::GlobalName<TCF_Preview7> CF_Preview7;

namespace {

using r200::report::ReportViewer;

// The restored window size, also used to centre the window and to split the initial width between
// the panes (200) and the viewer (741).
constexpr int kRestoredWidthPx = 941;
constexpr int kRestoredHeightPx = 658;
// Five pixels taller than the 50-pixel buttons, which leaves room for the two edge lines that
// ToolBarFrame draws along its bottom rows.
constexpr int kToolBarHeightPx = 55;
// Height of the status strip under the pages.
constexpr int kStatusHeightPx = 15;
// The outline shows by default where the screen leaves the page this much room beside it.
constexpr int kRoomForPanesPx = 1200;
// Initial width of the column that holds the outline and thumbnail panes.
constexpr int kPanesWidthPx = 200;
// Colour of the tool-bar captions and of the group-panel titles.
const QColor kNavy(0, 0, 128);

// The pictures that glyph() can draw; each case of its switch handles exactly one of them.
enum class Glyph { Exit, Print, First, Prior, Next, Last, Outline, Thumbnails, Open, Save, Pdf, Up, Down };

// The pictures of the buttons: plain shapes in the button's text colour family, drawn once.
QPixmap glyph(Glyph kind, int sizePx)
{
    // A transparent background leaves only the drawn shape visible on the button face.
    QPixmap pixmap(sizePx, sizePx);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = sizePx;
    // Draws a horizontal arrow head pointing at tipX, with its vertical base at baseX spanning
    // 0.2s to 0.8s; with s = 12, Prior gets its tip at x 3 and its base at x 9, so it points left.
    auto triangle = [&](qreal tipX, qreal baseX) {
        QPainterPath path;
        path.moveTo(tipX, s / 2);
        path.lineTo(baseX, s * 0.2);
        path.lineTo(baseX, s * 0.8);
        path.closeSubpath();
        p.fillPath(path, Qt::black);
    };
    switch (kind) {
    // A bar at the left edge followed by a left-pointing triangle; Last mirrors this with the bar
    // on the right.
    case Glyph::First:
        p.fillRect(QRectF(s * 0.2, s * 0.2, s * 0.12, s * 0.6), Qt::black);
        triangle(s * 0.35, s * 0.8);
        break;
    case Glyph::Prior:
        triangle(s * 0.25, s * 0.75);
        break;
    case Glyph::Next:
        triangle(s * 0.75, s * 0.25);
        break;
    case Glyph::Last:
        triangle(s * 0.65, s * 0.2);
        p.fillRect(QRectF(s * 0.68, s * 0.2, s * 0.12, s * 0.6), Qt::black);
        break;
    case Glyph::Up:
    // The vertical arrows for the search buttons: Up puts its tip at a quarter of the height and
    // its base at three quarters, Down swaps the two.
    case Glyph::Down: {
        QPainterPath path;
        const qreal tip = kind == Glyph::Up ? s * 0.25 : s * 0.75;
        const qreal base = kind == Glyph::Up ? s * 0.75 : s * 0.25;
        path.moveTo(s / 2, tip);
        path.lineTo(s * 0.2, base);
        path.lineTo(s * 0.8, base);
        path.closeSubpath();
        p.fillPath(path, Qt::black);
        break;
    }
    case Glyph::Outline:
        // Lines of a table of contents, indented.
        p.setPen(QPen(Qt::black, qMax(1.0, s * 0.09)));
        for (int i = 0; i < 4; ++i) {
            const qreal y = s * (0.2 + 0.2 * i);
            const qreal x = (i == 0 || i == 3) ? s * 0.12 : s * 0.35;
            p.drawLine(QPointF(x, y), QPointF(s * 0.88, y));
        }
        break;
    case Glyph::Thumbnails:
        // Four squares of 0.35s in a two-by-two grid, with a 0.1s gap between them and at the
        // edges.
        p.setPen(QPen(Qt::black, qMax(1.0, s * 0.07)));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.35, s * 0.35));
        p.drawRect(QRectF(s * 0.55, s * 0.1, s * 0.35, s * 0.35));
        p.drawRect(QRectF(s * 0.1, s * 0.55, s * 0.35, s * 0.35));
        p.drawRect(QRectF(s * 0.55, s * 0.55, s * 0.35, s * 0.35));
        break;
    case Glyph::Open: {
        // A folder.
        p.setPen(QPen(QColor(120, 90, 20), s * 0.05));
        p.setBrush(QColor(240, 200, 90));
        QPolygonF folder({QPointF(s * 0.08, s * 0.25), QPointF(s * 0.38, s * 0.25), QPointF(s * 0.45, s * 0.33),
                          QPointF(s * 0.92, s * 0.33), QPointF(s * 0.92, s * 0.85), QPointF(s * 0.08, s * 0.85)});
        p.drawPolygon(folder);
        break;
    }
    case Glyph::Save: {
        // A disk.
        p.setPen(QPen(QColor(20, 40, 110), s * 0.05));
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.12, s * 0.5, s * 0.3));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(s * 0.3, s * 0.58, s * 0.4, s * 0.3));
        break;
    }
    case Glyph::Pdf: {
        // A page with a red band.
        p.setPen(QPen(Qt::black, s * 0.04));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.2, s * 0.06, s * 0.6, s * 0.88));
        p.fillRect(QRectF(s * 0.12, s * 0.5, s * 0.76, s * 0.26), QColor(200, 30, 30));
        break;
    }
    case Glyph::Exit: {
        // An open door with an arrow leaving through it.
        p.setPen(QPen(QColor(96, 64, 32), s * 0.06));
        p.setBrush(QColor(205, 160, 100));
        p.drawRect(QRectF(s * 0.15, s * 0.1, s * 0.4, s * 0.8));
        p.setBrush(QColor(160, 110, 60));
        QPolygonF leaf({QPointF(s * 0.15, s * 0.1), QPointF(s * 0.4, s * 0.2), QPointF(s * 0.4, s * 0.98),
                        QPointF(s * 0.15, s * 0.9)});
        p.drawPolygon(leaf);
        p.setPen(QPen(QColor(0, 128, 0), s * 0.1, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.82, s * 0.5));
        QPainterPath head;
        head.moveTo(s * 0.97, s * 0.5);
        head.lineTo(s * 0.78, s * 0.33);
        head.lineTo(s * 0.78, s * 0.67);
        head.closeSubpath();
        p.fillPath(head, QColor(0, 128, 0));
        break;
    }
    case Glyph::Print: {
        // Paper going into a printer.
        p.setPen(QPen(Qt::black, s * 0.04));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.28, s * 0.08, s * 0.44, s * 0.4));
        p.setBrush(QColor(192, 192, 192));
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.4, s * 0.84, s * 0.36), s * 0.06, s * 0.06);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.66, s * 0.5, s * 0.26));
        p.setPen(QPen(QColor(0, 128, 0), s * 0.05));
        p.drawPoint(QPointF(s * 0.8, s * 0.5));
        break;
    }
    }
    return pixmap;
}

// Every text of the window is set in this family, bold or regular, at the given point size.
QFont windowFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"), pointSize);
    font.setBold(bold);
    return font;
}

// Sets the three colour roles that labels, buttons and edits each take their text colour from, so
// one call covers any of these widgets.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

// A flat speed button: never takes the focus.
QToolButton *speedButton(QWidget *parent, const char *name, const QString &hint, const QRect &geometry)
{
    // Clicking a button that cannot take the focus leaves the focus where it was, for example in
    // the page-number box.
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setGeometry(geometry);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The large tool-bar buttons: picture above the bold navy caption.
QToolButton *toolBarButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                           int leftPx, Glyph picture)
{
    // Each big button is 65 by 50 pixels; the constructor places them at 0 and 65, then after the
    // divider and the group panels at 689, 754 and 819.
    QToolButton *button = speedButton(parent, name, hint, QRect(leftPx, 0, 65, 50));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(QIcon(glyph(picture, 24)));
    button->setIconSize(QSize(24, 24));
    button->setFont(windowFont(8, true));
    setTextColour(button, kNavy);
    return button;
}

QToolButton *pagingButton(QWidget *parent, const char *name, const QString &hint, int leftPx, Glyph picture)
{
    // A 25-pixel square button at y 19, just below the 14-pixel group title that starts at y 3.
    QToolButton *button = speedButton(parent, name, hint, QRect(leftPx, 19, 25, 25));
    button->setIcon(QIcon(glyph(picture, 12)));
    button->setIconSize(QSize(12, 12));
    return button;
}

// A group panel with a lowered inner bevel and a navy title at its top.
QFrame *groupPanel(QWidget *parent, const char *name, const QRect &geometry, const char *labelName,
                   const QString &title, QLabel **label)
{
    // The title is inset 7 pixels on both sides, hence a width of the panel's width minus 14.
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    *label = new QLabel(title, panel);
    (*label)->setObjectName(QLatin1String(labelName));
    (*label)->setGeometry(7, 3, geometry.width() - 14, 14);
    setTextColour(*label, kNavy);
    return panel;
}

// The tool bar: a strip with an edge line along its bottom.
class ToolBarFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // A dark line on the second-to-last row and a light line on the last row give the strip an
    // etched bottom edge.
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, height() - 2, width() - 1, height() - 2);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
};

// A tool-bar divider: an etched vertical line in the middle of its width.
class Divider : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // For the 8-pixel dividers of the tool bar, x is 3: a dark line at x 3 and a light one at
        // x 4, from y 2 down to three pixels above the bottom.
        const int x = width() / 2 - 1;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(x, 2, x, height() - 3);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x + 1, 2, x + 1, height() - 3);
    }
};

// The number as its plain decimal text ("3", "12,5", "1e+20"): what a page number is read
// from, so that only a whole number within range gets through.
QString plainDecimalText(long double value)
{
    // Fifteen significant digits write any whole number of up to fifteen digits out in full; a
    // fraction such as 12.5 keeps its separator and a value like 1e20 keeps its exponent, and
    // toInt rejects both of those.
    QString text = QString::number(double(value), 'g', 15);
    text.replace(QLatin1Char('.'), r200::FormatSettings::current().decimalSeparator);
    return text;
}

} // namespace

// The flags give the window a title bar, a system menu, minimise and maximise buttons and a close
// button.
TCF_Preview7::TCF_Preview7(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CF_Preview7"));
    setWindowTitle(QStringLiteral("Visualização"));
    setFont(windowFont(8, false));
    // The window is resized only by the window system's frame.
    setSizeGripEnabled(false);

    ToolBar1 = new ToolBarFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(kToolBarHeightPx);

    B_Sair = toolBarButton(ToolBar1, "B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"), 0,
                           Glyph::Exit);
    B_Imprime = toolBarButton(ToolBar1, "B_Imprime", QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"), 65, Glyph::Print);
    ToolButton7 = new Divider(ToolBar1);
    ToolButton7->setObjectName(QStringLiteral("ToolButton7"));
    ToolButton7->setGeometry(130, 0, 8, 50);

    Panel4 = new QFrame(ToolBar1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameShape(QFrame::NoFrame);
    // Holds the four group panels at x 0, 158, 299 and 364 with three-pixel gaps, and ends at 681,
    // where the second divider starts.
    Panel4->setGeometry(138, 0, 543, 50);

    Panel2 = groupPanel(Panel4, "Panel2", QRect(0, 0, 155, 49), "Label2", QStringLiteral("Paginação"), &Label2);
    SpeedButton3 = pagingButton(Panel2, "SpeedButton3", QStringLiteral("Primeira página"), 7, Glyph::First);
    SpeedButton4 = pagingButton(Panel2, "SpeedButton4", QStringLiteral("Página anterior"), 34, Glyph::Prior);
    NumEdit1 = new TNumEdit(Panel2);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setGeometry(61, 20, 34, 24);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setAlignment(TNumEdit::taCenter);
    // With no decimals the box refuses the decimal separator key, so only whole page numbers can
    // be typed.
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setFont(windowFont(10, true));
    // Writes "1" into the fresh box; ShowSeparator only matters once page numbers reach thousands.
    NumEdit1->setValue(1);
    SpeedButton5 = pagingButton(Panel2, "SpeedButton5", QStringLiteral("Próxima página"), 98, Glyph::Next);
    SpeedButton6 = pagingButton(Panel2, "SpeedButton6", QStringLiteral("Última página"), 125, Glyph::Last);

    Panel3 = groupPanel(Panel4, "Panel3", QRect(158, 0, 138, 49), "Label3", QStringLiteral("Zoom"), &Label3);
    AdrockComboBox1 = new QComboBox(Panel3);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    // Not editable: only the listed items can be chosen.
    AdrockComboBox1->setEditable(false);
    AdrockComboBox1->setGeometry(7, 20, 124, 24);
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    // ppViewer1ZoomChange maps page width to index 0 and whole page to index 1, and
    // AdrockComboBox1Change compares these exact texts, so renaming or reordering the items means
    // changing both handlers.
    AdrockComboBox1->addItems({QStringLiteral("Largura da Página"), QStringLiteral("Página Inteira"),
                               QStringLiteral("Tamanho Normal"), QStringLiteral("10%"), QStringLiteral("25%"),
                               QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                               QStringLiteral("150%")});

    Panel5 = groupPanel(Panel4, "Panel5", QRect(299, 0, 62, 49), "Label5", QStringLiteral("Exibir"), &Label5);
    B_Indice = pagingButton(Panel5, "B_Indice", QStringLiteral("Índice do relatório"), 7, Glyph::Outline);
    B_Miniaturas = pagingButton(Panel5, "B_Miniaturas", QStringLiteral("Miniaturas das páginas"), 32, Glyph::Thumbnails);
    // Their checked state is what updatePanes reads to show or hide the panes.
    for (QToolButton *toggle : {B_Indice, B_Miniaturas})
        toggle->setCheckable(true);

    Panel6 = groupPanel(Panel4, "Panel6", QRect(364, 0, 179, 49), "Label6", QStringLiteral("Localizar"), &Label6);
    edtLocalizar = new QLineEdit(Panel6);
    edtLocalizar->setObjectName(QStringLiteral("edtLocalizar"));
    edtLocalizar->setGeometry(7, 20, 112, 24);
    edtLocalizar->setToolTip(
        QStringLiteral("Localizar um texto no relatório (Ctrl+F; F3: próxima; Esc: sair da busca)"));
    // Clearing with this button changes the text, so edtLocalizarChange hands the empty text on to
    // the viewer.
    edtLocalizar->setClearButtonEnabled(true);
    B_LocalizarAnterior = pagingButton(Panel6, "B_LocalizarAnterior", QStringLiteral("Localizar anterior"), 121, Glyph::Up);
    B_LocalizarProxima = pagingButton(Panel6, "B_LocalizarProxima", QStringLiteral("Localizar próxima"), 147, Glyph::Down);

    ToolButton8 = new Divider(ToolBar1);
    ToolButton8->setObjectName(QStringLiteral("ToolButton8"));
    ToolButton8->setGeometry(681, 0, 8, 50);
    B_Abrir = toolBarButton(ToolBar1, "B_Abrir", QStringLiteral("&Abrir"), QStringLiteral("Abrir arquivo…"), 689,
                            Glyph::Open);
    B_Salvar = toolBarButton(ToolBar1, "B_Salvar", QStringLiteral("Sal&var"), QStringLiteral("Salvar arquivo…"), 754,
                             Glyph::Save);
    B_ExportaPdf = toolBarButton(ToolBar1, "B_ExportaPdf", QStringLiteral("&PDF"), QStringLiteral("Exportar PDF…"),
                                 819, Glyph::Pdf);

    ppViewer1 = new ReportViewer(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setZoomPercentage(100);
    ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::PageWidth);

    tvIndice = new r200::report::OutlinePane(ppViewer1);
    tvIndice->setObjectName(QStringLiteral("tvIndice"));
    lvMiniaturas = new r200::report::ThumbnailPane(ppViewer1);
    lvMiniaturas->setObjectName(QStringLiteral("lvMiniaturas"));
    // Created without a parent; adding it to splPaginas below makes the outer splitter its parent.
    splPaineis = new QSplitter(Qt::Vertical);
    splPaineis->setObjectName(QStringLiteral("splPaineis"));
    // A handle cannot be dragged so far that one of the panes disappears completely.
    splPaineis->setChildrenCollapsible(false);
    splPaineis->addWidget(tvIndice);
    splPaineis->addWidget(lvMiniaturas);
    splPaginas = new QSplitter(Qt::Horizontal, this);
    splPaginas->setObjectName(QStringLiteral("splPaginas"));
    splPaginas->setChildrenCollapsible(false);
    splPaginas->addWidget(splPaineis);
    splPaginas->addWidget(ppViewer1);
    // When the window is resized, the extra width goes to the viewer and the pane column keeps its
    // width.
    splPaginas->setStretchFactor(1, 1);
    splPaginas->setSizes({kPanesWidthPx, kRestoredWidthPx - kPanesWidthPx});
    // All panes start hidden; FormShow decides whether the outline shows, and a hidden column
    // gives the viewer the whole width.
    tvIndice->hide();
    lvMiniaturas->hide();
    splPaineis->hide();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(kStatusHeightPx);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    L_Status->setFont(windowFont(8, true));
    setTextColour(L_Status, Qt::black);
    auto *statusLayout = new QHBoxLayout(Panel1);
    statusLayout->setContentsMargins(11, 0, 0, 0);
    statusLayout->addWidget(L_Status);

    // Tool bar on top, the pages taking all the height left over, and the status strip at the
    // bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(splPaginas, 1);
    layout->addWidget(Panel1);

    // The page-number box comes first: its first entry generates the pages.
    setTabOrder(NumEdit1, AdrockComboBox1);
    // The search box follows the zoom box, and the viewer comes last.
    setTabOrder(AdrockComboBox1, edtLocalizar);
    setTabOrder(edtLocalizar, ppViewer1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Imprime1 = PopupMenu1->addAction(QStringLiteral("Imprime"));
    Imprime1->setObjectName(QStringLiteral("Imprime1"));
    Imprime1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Copiar1 = PopupMenu1->addAction(QStringLiteral("Copiar"));
    Copiar1->setObjectName(QStringLiteral("Copiar1"));
    Copiar1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Irparapgina1 = PopupMenu1->addAction(QStringLiteral("Ir para página ..."));
    Irparapgina1->setObjectName(QStringLiteral("Irparapgina1"));
    Irparapgina1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    Voltar1 = PopupMenu1->addAction(QStringLiteral("Voltar"));
    Voltar1->setObjectName(QStringLiteral("Voltar1"));
    Voltar1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    Avancar1 = PopupMenu1->addAction(QStringLiteral("Avançar"));
    Avancar1->setObjectName(QStringLiteral("Avancar1"));
    Avancar1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    Zoom1 = PopupMenu1->addAction(QStringLiteral("Zoom"));
    Zoom1->setObjectName(QStringLiteral("Zoom1"));
    // Moves the focus to the zoom box; see Zoom1Click.
    Zoom1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    AumentarZoom1 = PopupMenu1->addAction(QStringLiteral("Aumentar zoom"));
    AumentarZoom1->setObjectName(QStringLiteral("AumentarZoom1"));
    // Ctrl+= too: the same key as "+" without Shift on most keyboards.
    AumentarZoom1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    DiminuirZoom1 = PopupMenu1->addAction(QStringLiteral("Diminuir zoom"));
    DiminuirZoom1->setObjectName(QStringLiteral("DiminuirZoom1"));
    DiminuirZoom1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    TamanhoNormal1 = PopupMenu1->addAction(QStringLiteral("Tamanho normal"));
    TamanhoNormal1->setObjectName(QStringLiteral("TamanhoNormal1"));
    TamanhoNormal1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Localizar1 = PopupMenu1->addAction(QStringLiteral("Localizar ..."));
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    Localizar1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    LocalizarProxima1 = PopupMenu1->addAction(QStringLiteral("Localizar próxima"));
    LocalizarProxima1->setObjectName(QStringLiteral("LocalizarProxima1"));
    // F3 and Shift+F3 repeat the search from anywhere in the window, using the text left in the
    // search box.
    LocalizarProxima1->setShortcut(QKeySequence(Qt::Key_F3));
    LocalizarAnterior1 = PopupMenu1->addAction(QStringLiteral("Localizar anterior"));
    LocalizarAnterior1->setObjectName(QStringLiteral("LocalizarAnterior1"));
    LocalizarAnterior1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    N4 = PopupMenu1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    AbrirArquivo1 = PopupMenu1->addAction(QStringLiteral("Abrir arquivo…"));
    AbrirArquivo1->setObjectName(QStringLiteral("AbrirArquivo1"));
    AbrirArquivo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SalvarArquivo1 = PopupMenu1->addAction(QStringLiteral("Salvar arquivo…"));
    SalvarArquivo1->setObjectName(QStringLiteral("SalvarArquivo1"));
    SalvarArquivo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ExportarPdf1 = PopupMenu1->addAction(QStringLiteral("Exportar PDF…"));
    ExportarPdf1->setObjectName(QStringLiteral("ExportarPdf1"));
    ExportarPdf1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ExportarPlanilha1 = PopupMenu1->addAction(QStringLiteral("Exportar planilha…"));
    ExportarPlanilha1->setObjectName(QStringLiteral("ExportarPlanilha1"));
    ExportarPlanilha1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    ExportarPlanilha1->setVisible(false); // until a report's rows can be read again
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    Sair1 = PopupMenu1->addAction(QStringLiteral("Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    // Escape closes the window by clicking B_Sair, except in the search box, where eventFilter
    // turns it into leaving the search.
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    // The menu belongs to the window: its shortcuts work wherever the focus is in it.
    addActions(PopupMenu1->actions());

    // Connects a control's signal to a handler that receives the control as sender; the lambda
    // takes no arguments, so any arguments the signal carries are dropped, and the handlers read
    // the controls themselves instead.
    auto bind = [this](auto *control, auto signal, void (TCF_Preview7::*handler)(QObject *)) {
        r200::connectGuarded(control, signal, this, [this, control, handler] { (this->*handler)(control); });
    };
    bind(B_Sair, &QToolButton::clicked, &TCF_Preview7::B_SairClick);
    bind(B_Imprime, &QToolButton::clicked, &TCF_Preview7::B_ImprimeClick);
    bind(SpeedButton3, &QToolButton::clicked, &TCF_Preview7::SpeedButton3Click);
    bind(SpeedButton4, &QToolButton::clicked, &TCF_Preview7::SpeedButton4Click);
    bind(SpeedButton5, &QToolButton::clicked, &TCF_Preview7::SpeedButton5Click);
    bind(SpeedButton6, &QToolButton::clicked, &TCF_Preview7::SpeedButton6Click);
    bind(Imprime1, &QAction::triggered, &TCF_Preview7::Imprime1Click);
    bind(Irparapgina1, &QAction::triggered, &TCF_Preview7::Irparapgina1Click);
    bind(Zoom1, &QAction::triggered, &TCF_Preview7::Zoom1Click);
    bind(AumentarZoom1, &QAction::triggered, &TCF_Preview7::AumentarZoom1Click);
    bind(DiminuirZoom1, &QAction::triggered, &TCF_Preview7::DiminuirZoom1Click);
    bind(TamanhoNormal1, &QAction::triggered, &TCF_Preview7::TamanhoNormal1Click);
    bind(Sair1, &QAction::triggered, &TCF_Preview7::Sair1Click);
    bind(B_Indice, &QToolButton::clicked, &TCF_Preview7::B_IndiceClick);
    bind(B_Miniaturas, &QToolButton::clicked, &TCF_Preview7::B_MiniaturasClick);
    bind(Localizar1, &QAction::triggered, &TCF_Preview7::Localizar1Click);
    bind(LocalizarProxima1, &QAction::triggered, &TCF_Preview7::LocalizarProxima1Click);
    bind(LocalizarAnterior1, &QAction::triggered, &TCF_Preview7::LocalizarAnterior1Click);
    // Button, menu item and Return in the search box all run the same search handlers.
    bind(B_LocalizarProxima, &QToolButton::clicked, &TCF_Preview7::LocalizarProxima1Click);
    bind(B_LocalizarAnterior, &QToolButton::clicked, &TCF_Preview7::LocalizarAnterior1Click);
    bind(edtLocalizar, &QLineEdit::textChanged, &TCF_Preview7::edtLocalizarChange);
    bind(edtLocalizar, &QLineEdit::returnPressed, &TCF_Preview7::LocalizarProxima1Click);
    bind(B_Abrir, &QToolButton::clicked, &TCF_Preview7::B_AbrirClick);
    bind(AbrirArquivo1, &QAction::triggered, &TCF_Preview7::B_AbrirClick);
    bind(B_Salvar, &QToolButton::clicked, &TCF_Preview7::B_SalvarClick);
    bind(SalvarArquivo1, &QAction::triggered, &TCF_Preview7::B_SalvarClick);
    bind(B_ExportaPdf, &QToolButton::clicked, &TCF_Preview7::B_ExportaPdfClick);
    bind(ExportarPdf1, &QAction::triggered, &TCF_Preview7::B_ExportaPdfClick);
    bind(ExportarPlanilha1, &QAction::triggered, &TCF_Preview7::ExportarPlanilha1Click);
    bind(Copiar1, &QAction::triggered, &TCF_Preview7::Copiar1Click);
    bind(Voltar1, &QAction::triggered, &TCF_Preview7::Voltar1Click);
    bind(Avancar1, &QAction::triggered, &TCF_Preview7::Avancar1Click);
    // Keeps the zoom box in step with zoom changes that do not come from the box, such as the menu
    // items or stepZoom.
    bind(ppViewer1, &ReportViewer::zoomChanged, &TCF_Preview7::ppViewer1ZoomChange);
    bind(NumEdit1, &TNumEdit::OnEnter, &TCF_Preview7::NumEdit1Enter);
    bind(NumEdit1, &TNumEdit::OnExit, &TCF_Preview7::NumEdit1Exit);
    // A choice of the user only: selecting an item from code runs nothing.
    bind(AdrockComboBox1, &QComboBox::activated, &TCF_Preview7::AdrockComboBox1Change);
    bind(ppViewer1, &ReportViewer::pageChanged, &TCF_Preview7::ppViewer1PageChange);
    bind(ppViewer1, &ReportViewer::statusChanged, &TCF_Preview7::ppViewer1StatusChange);
    // Connected directly rather than through bind, because this handler needs the message that the
    // signal carries.
    connect(ppViewer1, &ReportViewer::generationFailed, this, &TCF_Preview7::generationFailed);
    // The filters give these boxes the window's shortcuts and the page-scrolling keys; see
    // eventFilter.
    NumEdit1->installEventFilter(this);
    edtLocalizar->installEventFilter(this);

    // Opens maximised; restored, it is centred on the screen.
    resize(kRestoredWidthPx, kRestoredHeightPx);
    // Centres the restored rectangle on the owner's screen, or on the primary screen without an
    // owner; on an area of 1920 by 1040 the centre (960, 520) minus (470, 329) puts the window at
    // (490, 191).
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kRestoredWidthPx / 2, kRestoredHeightPx / 2));
    }
    // Maximising comes after the move, so that restoring the window returns it to the centred
    // rectangle.
    setWindowState(Qt::WindowMaximized);
}

TCF_Preview7::~TCF_Preview7()
{
    // The children outlive this part of the window: nothing of theirs may reach its handlers.
    NumEdit1->removeEventFilter(this);
    edtLocalizar->removeEventFilter(this);
    disconnect(NumEdit1, nullptr, this, nullptr);
    disconnect(edtLocalizar, nullptr, this, nullptr);
    disconnect(ppViewer1, nullptr, this, nullptr);
}

void TCF_Preview7::Execute(r200::report::Report &report)
{
    // The viewer gets the report's address, so the caller's report must stay alive for as long as
    // exec runs; nothing is generated until the page-number box is entered.
    ppViewer1->setReport(&report);
    exec();
}

void TCF_Preview7::ExecutePages(std::shared_ptr<const r200::report::FinishedReport> pages)
{
    // Without a report the viewer only shows the given pages.
    ppViewer1->setReport(nullptr); // nothing to generate
    ppViewer1->setPages(std::move(pages));
    exec();
}

void TCF_Preview7::FormShow(QObject *sender)
{
    Q_UNUSED(sender);
    // Every program-driven showing lets the next entry into the page-number box generate the
    // pages.
    Executed = false;
    // setCurrentIndex does not emit activated, so AdrockComboBox1Change does not run for this.
    AdrockComboBox1->setCurrentIndex(0); // the viewer starts at page width by itself
    // Decided once per window, so the user's later choices of panes survive further showings. The
    // outline starts on where the screen's free area is at least 1200 pixels wide (1920 yes, 1024
    // no); the thumbnails always start off.
    if (!m_panesDecided) {
        m_panesDecided = true;
        const QScreen *shownOn = screen();
        B_Indice->setChecked(shownOn && shownOn->availableGeometry().width() >= kRoomForPanesPx);
        updatePanes();
    }
}

void TCF_Preview7::NumEdit1Enter(QObject *sender)
{
    Q_UNUSED(sender);
    // OnEnter comes with each real entry into the box, but generation runs only once per showing.
    if (Executed)
        return;
    ppViewer1->generate(); // an error here leaves Executed false: the next entry tries again
    Executed = true;
}

void TCF_Preview7::NumEdit1Exit(QObject *sender)
{
    Q_UNUSED(sender);
    // A value such as 1.5 that got in by pasting becomes "1,5" or "1.5" and fails toInt, as does
    // 1e+20; a typed 7 becomes "7" and is accepted.
    const QString text = plainDecimalText(NumEdit1->Value());
    bool ok = false;
    const int pageNo = text.toInt(&ok);
    // With 5 pages and 7 typed, gotoPage(7) runs and the box then shows whatever page the viewer
    // actually reached.
    if (ok && pageNo != ppViewer1->absolutePageNo()) // leaving the box as it was keeps the place
        ppViewer1->gotoPage(pageNo);
    // The box shows the page there is, also when the typed one is not (99 of 5 pages, 0).
    NumEdit1->setValue(ppViewer1->absolutePageNo());
    // The box was already reset to the current page above, so an invalid text never stays in it
    // when the error is raised.
    if (!ok)
        throw r200::Error(QStringLiteral("Página: '%1' não é um número inteiro.").arg(text));
}

// Called by eventFilter for each key press in the page-number box. Return and Enter commit the
// number as leaving the box would; eventFilter swallows the press only when key comes back as 0.
void TCF_Preview7::NumEdit1KeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        NumEdit1Exit(sender);
    else
        ppViewer1->scrollByKey(key, shift); // the keys of the page, as on the page itself
}

void TCF_Preview7::ppViewer1PageChange(QObject *sender)
{
    Q_UNUSED(sender);
    // Follows every page change, whether it comes from the buttons, scrolling or gotoPage;
    // setValue also selects the whole text again when the box has the focus.
    NumEdit1->setValue(ppViewer1->absolutePageNo());
}

void TCF_Preview7::ppViewer1StatusChange(QObject *sender)
{
    Q_UNUSED(sender);
    // The status line mirrors the viewer's status text.
    L_Status->setText(ppViewer1->status());
}

void TCF_Preview7::AdrockComboBox1Change(QObject *sender)
{
    Q_UNUSED(sender);
    const QString text = AdrockComboBox1->currentText();
    if (text == QStringLiteral("Largura da Página"))
        ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::PageWidth);
    else if (text == QStringLiteral("Página Inteira"))
        ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::WholePage);
    else if (text == QStringLiteral("Tamanho Normal") || text == QStringLiteral("100%"))
        ppViewer1->setZoomPercentage(100);
    else if (text == QStringLiteral("10%"))
        ppViewer1->setZoomPercentage(10);
    else if (text == QStringLiteral("25%"))
        ppViewer1->setZoomPercentage(25);
    else if (text == QStringLiteral("50%"))
        ppViewer1->setZoomPercentage(50);
    else if (text == QStringLiteral("75%"))
        ppViewer1->setZoomPercentage(75);
    else if (text == QStringLiteral("150%"))
        ppViewer1->setZoomPercentage(150);
    // Returning the focus to the page box lets the keyboard drive the pages again; when the pages
    // were not generated yet, this real entry also starts the generation.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TCF_Preview7::SpeedButton3Click(QObject *sender)
{
    Q_UNUSED(sender);
    // The paging buttons never take the focus, so the page box keeps it while they are clicked.
    ppViewer1->firstPage();
}

void TCF_Preview7::SpeedButton4Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->priorPage();
}

void TCF_Preview7::SpeedButton5Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->nextPage();
}

void TCF_Preview7::SpeedButton6Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->lastPage();
}

void TCF_Preview7::B_ImprimeClick(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->print();
}

void TCF_Preview7::B_IndiceClick(QObject *sender)
{
    Q_UNUSED(sender);
    // The pane toggles both run the same layout step, which reads both check states.
    updatePanes();
}

void TCF_Preview7::B_MiniaturasClick(QObject *sender)
{
    Q_UNUSED(sender);
    updatePanes();
}

void TCF_Preview7::updatePanes()
{
    // The pane column is shown while at least one of the two panes is checked, and hidden when
    // neither is, so the viewer then gets the full width.
    tvIndice->setVisible(B_Indice->isChecked());
    lvMiniaturas->setVisible(B_Miniaturas->isChecked());
    splPaineis->setVisible(B_Indice->isChecked() || B_Miniaturas->isChecked());
}

void TCF_Preview7::AumentarZoom1Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->stepZoom(true);
}

void TCF_Preview7::DiminuirZoom1Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->stepZoom(false);
}

void TCF_Preview7::TamanhoNormal1Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->setZoomPercentage(100);
}

void TCF_Preview7::Localizar1Click(QObject *sender)
{
    Q_UNUSED(sender);
    // Selecting the whole text lets a new search term replace the old one as it is typed.
    edtLocalizar->setFocus(Qt::ShortcutFocusReason);
    edtLocalizar->selectAll();
}

void TCF_Preview7::edtLocalizarChange(QObject *sender)
{
    Q_UNUSED(sender);
    // Any edit clears the red "not found" background and hands the text to the viewer as it is
    // typed.
    edtLocalizar->setStyleSheet(QString());
    ppViewer1->setSearchText(edtLocalizar->text());
}

void TCF_Preview7::LocalizarProxima1Click(QObject *sender)
{
    Q_UNUSED(sender);
    findInReport(true);
}

void TCF_Preview7::LocalizarAnterior1Click(QObject *sender)
{
    Q_UNUSED(sender);
    findInReport(false);
}

void TCF_Preview7::findInReport(bool forward)
{
    const QString text = edtLocalizar->text();
    // With nothing to look for, the search box takes the focus instead of running a search.
    if (text.isEmpty()) {
        Localizar1Click(this);
        return;
    }
    if (ppViewer1->searchText() != text) // left with Esc: the same text marks its hits again
        ppViewer1->setSearchText(text);
    // On a miss the box turns red and the status names the text; the current hit is left as it
    // was.
    if (!(forward ? ppViewer1->findNext() : ppViewer1->findPrevious())) {
        edtLocalizar->setStyleSheet(QStringLiteral("QLineEdit { background: #ffd0d0; }"));
        L_Status->setText(QStringLiteral("Texto não encontrado: \"%1\"").arg(text));
        return;
    }
    edtLocalizar->setStyleSheet(QString());
    // Which hit of how many, and whether the search went round the report to reach it.
    QString where
        = QStringLiteral("\"%1\": %2 de %3").arg(text).arg(ppViewer1->currentHitOrdinal()).arg(ppViewer1->hitCount());
    // While generation is still running, hits are counted only in the pages generated so far.
    if (ppViewer1->isGenerating())
        where += QStringLiteral(" (nas páginas geradas até agora)");
    if (ppViewer1->findWrapped())
        where += forward ? QStringLiteral(" — fim do relatório, continuando do início")
                         : QStringLiteral(" — início do relatório, continuando do fim");
    L_Status->setText(where);
}

void TCF_Preview7::leaveSearch()
{
    // The marks go; the text stays in the box for F3.
    ppViewer1->setSearchText(QString());
    edtLocalizar->setStyleSheet(QString());
    L_Status->setText(ppViewer1->status());
    // Keys go back to the page box, which leaves the search box.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

bool TCF_Preview7::allPagesReady()
{
    // Generates whatever pages are still missing, then reports whether the set is complete; save
    // and export do nothing when it is not.
    ppViewer1->generateAll();
    const auto pages = ppViewer1->pages();
    return pages && pages->complete;
}

void TCF_Preview7::B_AbrirClick(QObject *sender)
{
    Q_UNUSED(sender);
    // Nothing is loaded when the chooser returns no pages.
    if (auto pages = r200::report::openArchiveWithChooser(this)) {
        ppViewer1->setPages(std::move(pages));
        // Marks the loaded pages as the ones to keep, so entering the page box does not generate
        // over them.
        Executed = true;
    }
}

void TCF_Preview7::B_SalvarClick(QObject *sender)
{
    Q_UNUSED(sender);
    if (allPagesReady())
        r200::report::saveArchiveWithChooser(*ppViewer1->pages(), this);
}

void TCF_Preview7::B_ExportaPdfClick(QObject *sender)
{
    Q_UNUSED(sender);
    if (allPagesReady())
        r200::report::exportPdfWithChooser(*ppViewer1->pages(), this);
}

void TCF_Preview7::setSheetExport(SheetExport exportSheet)
{
    m_sheetExport = std::move(exportSheet);
    // The menu item is visible exactly when an export callback is set.
    ExportarPlanilha1->setVisible(bool(m_sheetExport));
}

void TCF_Preview7::Copiar1Click(QObject *sender)
{
    Q_UNUSED(sender);
    // In the page box or the search box, Ctrl+C copies what is selected there.
    if (auto *box = qobject_cast<QLineEdit *>(focusWidget()); box && box->hasSelectedText()) {
        box->copy();
        return;
    }
    // Elsewhere, Ctrl+C copies the viewer's selection.
    ppViewer1->copySelection();
}

void TCF_Preview7::Voltar1Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->goBack();
}

void TCF_Preview7::Avancar1Click(QObject *sender)
{
    Q_UNUSED(sender);
    ppViewer1->goForward();
}

void TCF_Preview7::ExportarPlanilha1Click(QObject *sender)
{
    Q_UNUSED(sender);
    // The report's run ends with its pages: the rows are read again for the sheet.
    if (!m_sheetExport || !allPagesReady())
        return;
    const QString fileName = r200::report::chooseSheetFile(*ppViewer1->pages(), this);
    if (fileName.isEmpty())
        return;
    {
        // The wait cursor lasts only while the callback runs and is restored even when the
        // callback throws, so the message that follows shows the normal cursor.
        const auto wait = r200::waitCursor();
        m_sheetExport(fileName);
    }
    // The status line and the message name the written file in the platform's path notation.
    const QString where = QStringLiteral("Planilha gravada em %1").arg(QDir::toNativeSeparators(fileName));
    L_Status->setText(where);
    r200::MessageService::fileWritten(this, where, fileName);
}

void TCF_Preview7::ppViewer1ZoomChange(QObject *sender)
{
    Q_UNUSED(sender);
    // The zoom box names the zoom in effect; one that is none of its items (Ctrl+wheel) shows
    // as a percentage without choosing an item.
    int item = -1;
    switch (ppViewer1->zoomSetting()) {
    case ReportViewer::ZoomSetting::PageWidth:
        item = 0;
        break;
    case ReportViewer::ZoomSetting::WholePage:
        item = 1;
        break;
    case ReportViewer::ZoomSetting::Percentage: {
        const int percent = ppViewer1->zoomPercentage();
        const QString current = AdrockComboBox1->currentText();
        // At 100 percent the box keeps whichever of its two 100 percent items was chosen, instead
        // of jumping to the first one found.
        if (percent == 100 && (current == QStringLiteral("Tamanho Normal") || current == QStringLiteral("100%")))
            item = AdrockComboBox1->currentIndex();
        else
            item = AdrockComboBox1->findText(QStringLiteral("%1%").arg(percent));
        AdrockComboBox1->setPlaceholderText(QStringLiteral("%1%").arg(percent));
        break;
    }
    }
    // setCurrentIndex does not emit activated, so this never runs back into AdrockComboBox1Change.
    AdrockComboBox1->setCurrentIndex(item);
}

void TCF_Preview7::B_SairClick(QObject *sender)
{
    Q_UNUSED(sender);
    // Closing ends the exec() started by Execute or ExecutePages.
    close();
}

void TCF_Preview7::Imprime1Click(QObject *sender)
{
    Q_UNUSED(sender);
    // The menu item clicks the button, so both paths run B_ImprimeClick through the same
    // connection.
    B_Imprime->click();
}

void TCF_Preview7::Irparapgina1Click(QObject *sender)
{
    Q_UNUSED(sender);
    NumEdit1->setFocus(Qt::ShortcutFocusReason);
}

void TCF_Preview7::Zoom1Click(QObject *sender)
{
    Q_UNUSED(sender);
    AdrockComboBox1->setFocus(Qt::ShortcutFocusReason);
}

void TCF_Preview7::Sair1Click(QObject *sender)
{
    Q_UNUSED(sender);
    B_Sair->click();
}

bool TCF_Preview7::eventFilter(QObject *watched, QEvent *event)
{
    // Events of any other watched object get the dialog's normal handling.
    if (watched != NumEdit1 && watched != edtLocalizar)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Esc in the search box leaves the search, not the window.
        if (watched == edtLocalizar && keyEvent->key() == Qt::Key_Escape) {
            // Accepting the override keeps Esc from reaching the window's Sair1 shortcut and
            // delivers it as a key press to the box instead, where the branch below leaves the
            // search.
            keyEvent->accept();
            return true;
        }
        // The window's shortcuts come before the boxes' own editing keys (Ctrl+Z is undo
        // there): left unaccepted, the override lets the shortcut run.
        const QKeySequence pressed(keyEvent->keyCombination());
        for (const QAction *action : PopupMenu1->actions())
            if (action->shortcuts().contains(pressed))
                return true;
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped, so the keypad's Enter, Home and End compare like the main keys
    // do.
    const Qt::KeyboardModifiers shift = keyEvent->modifiers() & ~Qt::KeypadModifier;
    // The search box handles Esc, Shift+Enter and the page keys here; all its other keys go on to
    // the box.
    if (watched == edtLocalizar) {
        const int key = keyEvent->key();
        if (key == Qt::Key_Escape) {
            r200::guard([&] { leaveSearch(); }, this);
            return true;
        }
        // Shift+Enter looks backwards.
        if ((shift & Qt::ShiftModifier) && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            r200::guard([&] { LocalizarAnterior1Click(edtLocalizar); }, this);
            return true;
        }
        // The keys of the page that a one-line box has no use for; Home, End and the arrows
        // left and right stay with its text.
        const bool pageKey = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up
            || key == Qt::Key_Down || ((key == Qt::Key_Home || key == Qt::Key_End) && shift == Qt::ControlModifier);
        if (pageKey) {
            r200::guard([&] { ppViewer1->scrollByKey(key, shift); }, this);
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // Every key press in the page-number box goes through NumEdit1KeyDown, which may set the key
    // to 0 to swallow it.
    int key = keyEvent->key();
    r200::guard([&] { NumEdit1KeyDown(NumEdit1, key, shift); }, this);
    return key == 0;
}

void TCF_Preview7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only showings made by the program, such as exec(), reset the state; showings sent by the
    // window system, as on restoring from minimised, do not.
    if (!event->spontaneous())
        r200::guard([&] { FormShow(this); }, this);
}

void TCF_Preview7::contextMenuEvent(QContextMenuEvent *event)
{
    // The same menu whose actions carry the window's shortcuts opens at the mouse position.
    PopupMenu1->popup(event->globalPos());
}

void TCF_Preview7::generationFailed(const QString &message)
{
    // A later slice of generation failed: the pages are incomplete and the next entry into
    // the page-number box generates them again. Printing reports its errors here too, with
    // the pages complete.
    const auto pages = ppViewer1->pages();
    // A failure while printing leaves complete pages, and Executed stays set so that nothing is
    // generated again.
    if (!pages || !pages->complete)
        Executed = false;
    r200::MessageService::error(this, message);
}

namespace {

// Creates a preview owned by `owner`, keeps it in CF_Preview7 while `show` runs it, and
// releases it afterwards, also when it fails.
template<class Show>
void runPreview(QWidget *owner, Show show)
{
    // The owner becomes the window's parent, and unique_ptr deletes the window when show returns
    // or throws.
    std::unique_ptr<TCF_Preview7> preview(new TCF_Preview7(owner));
    CF_Preview7 = preview.get(); // guarded: null again once the window is released
    show(*preview);
}

} // namespace

void ExecutePreviewFile(QWidget *owner, const QString &fileName)
{
    // The archive is loaded before the window is created.
    std::shared_ptr<const r200::report::FinishedReport> pages = r200::report::loadArchive(fileName);
    runPreview(owner, [&](TCF_Preview7 &preview) { preview.ExecutePages(std::move(pages)); });
}

void ExecutePreview(QWidget *owner, r200::report::Report &report, TCF_Preview7::SheetExport exportSheet)
{
    runPreview(owner, [&](TCF_Preview7 &preview) {
        // The export is set before exec runs, so the menu item is already visible when the window
        // opens.
        preview.setSheetExport(std::move(exportSheet));
        preview.Execute(report);
    });
}
