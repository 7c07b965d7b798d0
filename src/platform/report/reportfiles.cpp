/*
 * The viewer's commands for writing and opening report files: each asks chooseFile for a name,
 * then writes or reads the report under a wait cursor and, for the writing ones, announces the
 * file. chooseFile runs one QFileDialog per call, in open mode when no name is proposed and in
 * save mode otherwise. It stores the folder of each chosen file in lastFolder(), the only state
 * shared between calls, so the next dialog starts there. Errors from writePdf, saveArchive and
 * loadArchive are not caught here and reach the caller.
 */
#include "platform/report/reportfiles.h"

#include "platform/report/archive.h"
#include "platform/report/pagemodel.h"
#include "platform/report/pdfexport.h"
#include "platform/widgets/messageservice.h"
#include "platform/widgets/waitcursor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace r200::report {

namespace {

const QString PdfFilter = QStringLiteral("Arquivos PDF (*.pdf)");
const QString ArchiveFilter = QStringLiteral("Arquivos de relatório (*.raf)");
const QString XlsxFilter = QStringLiteral("Planilhas XLSX (*.xlsx)");
const QString CsvFilter = QStringLiteral("Texto separado por ponto e vírgula (*.csv)");

// The folder of the last file chosen in this process; the documents folder before that.
QString &lastFolder()
{
    // Static, so it lives for the whole process; empty means no folder has been set yet.
    static QString folder;
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Falls back to the home folder when the documents location is unknown or is not a folder.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
    }
    return folder;
}

// Returns an empty text when the dialog is cancelled or gives no file; an empty proposedName asks
// for an existing file to open.
QString chooseFile(QWidget *parent, const QString &caption, const QString &filter, const QString &suffix,
                   const QString &proposedName, QString *chosenFilter = nullptr)
{
    QFileDialog dialog(parent, caption, lastFolder(), filter);
    dialog.setObjectName(QStringLiteral("dlgArquivo"));
    dialog.setAcceptMode(proposedName.isEmpty() ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(proposedName.isEmpty() ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (!proposedName.isEmpty())
        dialog.selectFile(proposedName);
    if (chosenFilter) {
        // The suffix follows the type chosen.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &chosen) {
            // Any filter naming *.csv gives csv and every other filter gives xlsx, which suits
            // only the sheet chooser's two filters.
            dialog.setDefaultSuffix(chosen.contains(QLatin1String("*.csv")) ? QStringLiteral("csv") : QStringLiteral("xlsx"));
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    const QString fileName = dialog.selectedFiles().constFirst();
    // lastFolder() returns a reference, so this assignment updates the stored folder.
    lastFolder() = QFileInfo(fileName).absolutePath();
    return fileName;
}

} // namespace

QString proposedFileName(const FinishedReport &report, const QString &suffix)
{
    // simplified() trims the ends and turns every run of whitespace into one space, so "  Vendas /
    // Março " becomes "Vendas - Março" after the loop below.
    QString name = (report.title.isEmpty() ? report.documentName : report.title).simplified();
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    // Leading dots are removed one by one; a name made only of dots ends empty and takes the
    // fallback below.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Relatorio");
    return name + QLatin1Char('.') + suffix;
}

bool exportPdfWithChooser(const FinishedReport &report, QWidget *parent)
{
    const QString fileName = chooseFile(parent, QStringLiteral("Exportar PDF"), PdfFilter, QStringLiteral("pdf"),
                                        proposedFileName(report, QStringLiteral("pdf")));
    if (fileName.isEmpty())
        return false;
    {
        // The block ends the wait cursor before the message is shown.
        const auto wait = waitCursor(); // writing a large report takes a moment
        writePdf(report, fileName);
    }
    tellPdfWritten(parent, fileName);
    return true;
}

bool saveArchiveWithChooser(const FinishedReport &report, QWidget *parent)
{
    const QString fileName = chooseFile(parent, QStringLiteral("Salvar arquivo"), ArchiveFilter, QStringLiteral("raf"),
                                        proposedFileName(report, QStringLiteral("raf")));
    if (fileName.isEmpty())
        return false;
    {
        const auto wait = waitCursor(); // writing a large report takes a moment
        saveArchive(report, fileName);
    }
    tellArchiveWritten(parent, fileName);
    return true;
}

void tellPdfWritten(QWidget *parent, const QString &fileName)
{
    MessageService::fileWritten(
        parent, QStringLiteral("PDF gravado em %1").arg(QDir::toNativeSeparators(fileName)), fileName);
}

void tellArchiveWritten(QWidget *parent, const QString &fileName)
{
    MessageService::fileWritten(
        parent, QStringLiteral("Arquivo de relatório gravado em %1").arg(QDir::toNativeSeparators(fileName)), fileName);
}

QString chooseSheetFile(const FinishedReport &report, QWidget *parent)
{
    QString chosen;
    QString fileName = chooseFile(parent, QStringLiteral("Exportar planilha"), XlsxFilter + QStringLiteral(";;") + CsvFilter,
                                  QStringLiteral("xlsx"), proposedFileName(report, QStringLiteral("xlsx")), &chosen);
    if (fileName.isEmpty())
        return {};
    // An exact match with the CSV filter's text; any other choice counts as XLSX.
    const bool csv = chosen == CsvFilter;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // Lowercased, so "dados.CSV" with the XLSX filter is kept as typed; "dados" becomes
    // "dados.csv" or "dados.xlsx"; "DADOS.XLSX" with CSV loses its last four characters and
    // becomes "DADOS.csv".
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        fileName += csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    else if (csv && suffix == QLatin1String("xlsx"))
        fileName = fileName.left(fileName.size() - 4) + QStringLiteral("csv"); // the proposed name, in the type chosen
    return fileName;
}

std::shared_ptr<FinishedReport> openArchiveWithChooser(QWidget *parent)
{
    const QString fileName = chooseFile(parent, QStringLiteral("Abrir arquivo"),
                                        ArchiveFilter + QStringLiteral(";;Todos os arquivos (*)"), QString(), QString());
    if (fileName.isEmpty())
        return nullptr;
    // The wait cursor stays until the function returns, so it covers loadArchive.
    const auto wait = waitCursor(); // reading a large report takes a moment
    return loadArchive(fileName);
}

} // namespace r200::report
