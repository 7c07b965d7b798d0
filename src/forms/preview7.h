#pragma once

#include "platform/core/globalname.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class TNumEdit;

namespace r200::report {
class FinishedReport;
class OutlinePane;
class Report;
class ReportViewer;
class ThumbnailPane;
} // namespace r200::report

// The report preview: a maximised modal window with the viewer, a tool bar with close and
// print, paging with a page-number box, a zoom choice, a status line and a pop-up menu with
// the keyboard shortcuts. The pages are generated the first time the page-number box gets
// the focus after the window is shown, which is as soon as it shows: the box is the first
// control in tab order.
//
// The keys of the page (paging, scrolling) work wherever the focus is but in the zoom box and
// the panes, which keep their own; Ctrl+plus, Ctrl+minus and Ctrl+0 zoom. Beside the page, an
// outline pane and a thumbnail pane, each toggled from the tool bar; text search (Ctrl+F, F3
// and Shift+F3, Esc leaves it); the pages to a PDF or an archive file, and an archive file
// opened again, each through a file chooser, which say where the file went.
class TCF_Preview7 : public QDialog
{
    Q_OBJECT

public:
    explicit TCF_Preview7(QWidget *owner = nullptr);
    ~TCF_Preview7() override;

    // Gives the report to the viewer and shows the window modally; returns when it is closed.
    // The report must be set up for the screen and outlive the call. The caller releases the
    // window afterwards (see ExecutePreview()).
    void Execute(r200::report::Report &report);
    // Shows pages finished elsewhere (an archive file) modally; returns when it is closed.
    void ExecutePages(std::shared_ptr<const r200::report::FinishedReport> pages);

    // Writes the report's rows as a spreadsheet to the file given (XLSX, or CSV by a name in
    // ".csv"); throws r200::Error. Set, "Exportar planilha…" offers it; it is not offered for
    // pages without their report (an archive file).
    using SheetExport = std::function<void(const QString &fileName)>;
    void setSheetExport(SheetExport exportSheet);

    // Handlers, bound to their controls by the constructor.
    void FormShow(QObject *sender);
    void NumEdit1Enter(QObject *sender);
    void NumEdit1Exit(QObject *sender);
    // Runs before the page-number box handles the key, which it still does afterwards.
    void NumEdit1KeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);
    void ppViewer1PageChange(QObject *sender);
    void ppViewer1StatusChange(QObject *sender);
    void AdrockComboBox1Change(QObject *sender);
    void SpeedButton3Click(QObject *sender);
    void SpeedButton4Click(QObject *sender);
    void SpeedButton5Click(QObject *sender);
    void SpeedButton6Click(QObject *sender);
    void B_ImprimeClick(QObject *sender);
    void B_SairClick(QObject *sender);
    void Imprime1Click(QObject *sender);
    void Irparapgina1Click(QObject *sender);
    void Zoom1Click(QObject *sender);
    void AumentarZoom1Click(QObject *sender);
    void DiminuirZoom1Click(QObject *sender);
    void TamanhoNormal1Click(QObject *sender);
    void Sair1Click(QObject *sender);
    void B_IndiceClick(QObject *sender);
    void B_MiniaturasClick(QObject *sender);
    void Localizar1Click(QObject *sender);
    void LocalizarProxima1Click(QObject *sender);
    void LocalizarAnterior1Click(QObject *sender);
    void edtLocalizarChange(QObject *sender);
    void B_AbrirClick(QObject *sender);
    void B_SalvarClick(QObject *sender);
    void B_ExportaPdfClick(QObject *sender);
    void ExportarPlanilha1Click(QObject *sender);
    void Copiar1Click(QObject *sender);
    void Voltar1Click(QObject *sender);
    void Avancar1Click(QObject *sender);
    void ppViewer1ZoomChange(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void generationFailed(const QString &message);
    // Every page, for output; false when generation failed (already reported).
    bool allPagesReady();
    void updatePanes();
    // Finds the next (previous) hit of the search box's text and says in the status line which
    // hit of how many it is, or that there is none.
    void findInReport(bool forward);
    // Esc in the search box: the hits are no longer marked and the focus goes back to the page
    // box, where a second Esc closes the window.
    void leaveSearch();

    r200::report::ReportViewer *ppViewer1;
    QFrame *Panel1;
    QLabel *L_Status;
    QFrame *ToolBar1;
    QToolButton *B_Sair;
    QToolButton *B_Imprime;
    QWidget *ToolButton7;
    QFrame *Panel4;
    QFrame *Panel2;
    QLabel *Label2;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton4;
    TNumEdit *NumEdit1;
    QToolButton *SpeedButton5;
    QToolButton *SpeedButton6;
    QFrame *Panel3;
    QLabel *Label3;
    QComboBox *AdrockComboBox1;
    QFrame *Panel5;
    QLabel *Label5;
    QToolButton *B_Indice;
    QToolButton *B_Miniaturas;
    QFrame *Panel6;
    QLabel *Label6;
    QLineEdit *edtLocalizar;
    QToolButton *B_LocalizarAnterior;
    QToolButton *B_LocalizarProxima;
    QWidget *ToolButton8;
    QToolButton *B_Abrir;
    QToolButton *B_Salvar;
    QToolButton *B_ExportaPdf;
    QSplitter *splPaginas;
    QSplitter *splPaineis;
    r200::report::OutlinePane *tvIndice;
    r200::report::ThumbnailPane *lvMiniaturas;
    QMenu *PopupMenu1;
    QAction *Imprime1;
    QAction *N1;
    QAction *Irparapgina1;
    QAction *Zoom1;
    QAction *AumentarZoom1;
    QAction *DiminuirZoom1;
    QAction *TamanhoNormal1;
    QAction *N2;
    QAction *Localizar1;
    QAction *LocalizarProxima1;
    QAction *LocalizarAnterior1;
    QAction *N4;
    QAction *AbrirArquivo1;
    QAction *SalvarArquivo1;
    QAction *ExportarPdf1;
    QAction *ExportarPlanilha1;
    QAction *N3;
    QAction *Sair1;
    QAction *Copiar1;
    QAction *Voltar1;
    QAction *Avancar1;

    // The pages have been generated into the viewer since the window was last shown.
    bool Executed = false;
    // Whether the panes show is decided at the first showing, by the room on the screen.
    bool m_panesDecided = false;
    SheetExport m_sheetExport;
};

// The preview window while ExecutePreview() runs; null otherwise.
extern r200::GlobalName<TCF_Preview7> CF_Preview7;

// Creates a preview owned by `owner`, keeps it in CF_Preview7, runs Execute() with the report
// and releases the window when it returns, also when it fails.
// With `exportSheet`, the preview offers the report's rows as a spreadsheet.
void ExecutePreview(QWidget *owner, r200::report::Report &report, TCF_Preview7::SheetExport exportSheet = {});

// The same for an archive file (r200-host --open FILE). Throws r200::Error when the file
// cannot be read, before any window opens.
void ExecutePreviewFile(QWidget *owner, const QString &fileName);
