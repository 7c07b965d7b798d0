/*
 * Sends a finished report's pages to a printer, a PDF file or an archive file. printWithDialog()
 * first checks for printers and offers PDF export when there are none. Otherwise it sets up a
 * QPrinter, adds a destination tab to the print dialog and, once the dialog is accepted, turns the
 * printer's page range into first and last pages for the chosen output. printPages() paints each
 * page through PageRenderer. When the printer writes to a file, it paints into a ReplacingFile
 * work path and commits only if that file ends with a PDF end mark.
 */
#include "platform/report/printing.h"

#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfexport.h"
#include "platform/report/renderer.h"
#include "platform/report/replacingfile.h"
#include "platform/report/reportfiles.h"
#include "platform/widgets/messageservice.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace r200::report {

namespace {

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents location known, this falls back to a Documents folder under the home
    // directory.
    return documents.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : documents;
}

std::pair<int, int> pageRange(const QPrinter &printer, int pageCount)
{
    // Only an explicit range with a positive start narrows the pages; a zero end means up to the
    // last page, and both ends are clamped. Example: with 10 pages, from 3 to 0 gives {3, 10}, and
    // from 3 to 15 also gives {3, 10}.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        const int to = printer.toPage() > 0 ? printer.toPage() : pageCount;
        return {qMax(1, printer.fromPage()), qMin(to, pageCount)};
    }
    return {1, pageCount};
}

// Says that there is no printer and offers the PDF export; true when the pages were exported.
bool offerPdfExport(const FinishedReport &report, QWidget *parent)
{
    QMessageBox box(QMessageBox::Warning, parent ? parent->window()->windowTitle() : QStringLiteral("R200"),
                    QStringLiteral("Nenhuma impressora está instalada neste computador.\n\n"
                                   "O relatório pode ser exportado para um arquivo PDF, que se imprime depois "
                                   "em outro computador."),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("msgSemImpressora"));
    QPushButton *exportButton = box.addButton(QStringLiteral("Exportar PDF…"), QMessageBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("btnExportarPdf"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(exportButton);
    box.exec();
    // Cancel, or closing the box, returns false without exporting.
    if (box.clickedButton() != exportButton)
        return false;
    return exportPdfWithChooser(report, parent);
}

} // namespace

bool anyPrinterInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

QString defaultPdfFileName(const FinishedReport &report)
{
    return documentsFolder() + QLatin1Char('/') + proposedFileName(report, QStringLiteral("pdf"));
}

QString defaultArchiveFileName(const FinishedReport &report)
{
    return documentsFolder() + QLatin1Char('/') + proposedFileName(report, QStringLiteral("raf"));
}

void setUpPrinter(QPrinter &printer, const FinishedReport &report)
{
    printer.setDocName(report.title.isEmpty() ? report.documentName : report.title);
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutFor(report));
}

namespace {

// A PDF ends with its end-of-file mark; a file cut short by a full disk does not.
bool endsAsPdf(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be read or is shorter than 16 bytes counts as not a PDF. The tail is
    // trimmed, so a newline after %%EOF still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16 || !file.seek(file.size() - 16))
        return false;
    return file.read(16).trimmed().endsWith("%%EOF");
}

void paintPages(const FinishedReport &report, QPrinter &printer);

} // namespace

void printPages(const FinishedReport &report, QPrinter &printer)
{
    const QString fileName = printer.outputFileName();
    if (fileName.isEmpty()) {
        paintPages(report, printer);
        return;
    }
    // Printing to a file: the file is written beside its target and replaces it when complete.
    ReplacingFile out(fileName);
    // The printer paints into the work path. Its own output name is restored on both the error
    // path and the normal path, so the caller's printer keeps the name it had.
    printer.setOutputFileName(out.workPath());
    try {
        paintPages(report, printer);
    } catch (...) {
        printer.setOutputFileName(fileName);
        throw;
    }
    printer.setOutputFileName(fileName);
    // commit() is reached only when painting succeeded and the work file ends as a PDF.
    if (!endsAsPdf(out.workPath()))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1").arg(fileName));
    out.commit();
}

namespace {

void paintPages(const FinishedReport &report, QPrinter &printer)
{
    const auto [first, last] = pageRange(printer, report.pageCount());
    // Printers through CUPS make the copies themselves; a file printer needs them painted.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("Não foi possível abrir a impressora %1").arg(printer.printerName()));
    // Resolution in dots per inch divided by 25.4 gives pixels per millimetre; for example, 1200
    // dpi gives about 47.24.
    const qreal pxPerMm = printer.resolution() / 25.4;
    PageRenderer renderer(report);
    bool firstSheet = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int page = first; page <= last; ++page) {
            // begin() already opened the first sheet, so newPage() comes only between sheets.
            // Example: pages 2 to 3 with 2 copies paint 2, 3, 2, 3 with three newPage() calls.
            if (!firstSheet)
                printer.newPage();
            firstSheet = false;
            renderer.paint(painter, page - 1, pxPerMm); // full page: origin at the paper's corner
        }
    }
    // end() can fail after every page was painted, so its result is checked too.
    if (!painter.end())
        throw Error(QStringLiteral("Falha ao imprimir em %1").arg(printer.printerName()));
}

} // namespace

bool printWithDialog(const FinishedReport &report, QWidget *parent)
{
    if (!anyPrinterInstalled())
        return offerPdfExport(report, parent);
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, report);
    // The range defaults to the whole report, which pageRange() reads as all pages unless the user
    // narrows it.
    printer.setFromTo(1, report.pageCount());

    // Where the pages go: an extra page of the dialog.
    auto *destination = new QWidget;
    destination->setWindowTitle(QStringLiteral("Arquivo"));
    auto *toPrinter = new QRadioButton(QStringLiteral("Impressora"), destination);
    auto *toPdf = new QRadioButton(QStringLiteral("Arquivo PDF"), destination);
    auto *toArchive = new QRadioButton(QStringLiteral("Arquivo de relatório"), destination);
    toPrinter->setObjectName(QStringLiteral("rbImpressora"));
    toPdf->setObjectName(QStringLiteral("rbArquivoPdf"));
    toArchive->setObjectName(QStringLiteral("rbArquivoRelatorio"));
    toPrinter->setChecked(true);
    auto *pdfName = new QLineEdit(defaultPdfFileName(report), destination);
    auto *archiveName = new QLineEdit(defaultArchiveFileName(report), destination);
    pdfName->setObjectName(QStringLiteral("edtArquivoPdf"));
    archiveName->setObjectName(QStringLiteral("edtArquivoRelatorio"));
    auto *layout = new QFormLayout(destination);
    layout->addRow(toPrinter);
    layout->addRow(toPdf, pdfName);
    layout->addRow(toArchive, archiveName);

    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile
                      | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, report.pageCount());
    dialog.setOptionTabs({destination});
    if (dialog.exec() != QDialog::Accepted)
        return false;

    // The range is read once the dialog has closed, and it applies to all three destinations.
    const auto [first, last] = pageRange(printer, report.pageCount());
    if (toPdf->isChecked()) {
        const QString fileName = pdfName->text();
        // The folder of the chosen file is created first, since the default lies in the documents
        // folder, which may not exist yet.
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        writePdf(report, fileName, first, last);
        tellPdfWritten(parent, fileName);
    } else if (toArchive->isChecked()) {
        const QString fileName = archiveName->text();
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        saveArchive(report, fileName, first, last);
        tellArchiveWritten(parent, fileName);
    } else {
        // This branch also covers the dialog's own print-to-file, which printPages() detects
        // through the printer's output file name.
        printPages(report, printer);
    }
    return true;
}

} // namespace r200::report
