#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace r200::report {

class FinishedReport;

// The file choosers of the viewer: "Exportar PDF…", "Salvar arquivo…" (the archive file) and
// "Abrir arquivo…". Saving proposes the report's title as the file name, in the folder used
// last (the documents folder at first); the chooser asks before it replaces a file.

// The name proposed for the report's pages: its title (the document name when it has none)
// with the characters that a file name cannot hold replaced, and the suffix.
QString proposedFileName(const FinishedReport &report, const QString &suffix);

// Each returns false (nullptr) when the user cancels and throws r200::Error when the file
// cannot be written or read. A file written is announced (tellPdfWritten(), tellArchiveWritten()).
bool exportPdfWithChooser(const FinishedReport &report, QWidget *parent);
bool saveArchiveWithChooser(const FinishedReport &report, QWidget *parent);
std::shared_ptr<FinishedReport> openArchiveWithChooser(QWidget *parent);

// Say where the file went ("PDF gravado em …", "Arquivo de relatório gravado em …"), with a
// button that opens its folder.
void tellPdfWritten(QWidget *parent, const QString &fileName);
void tellArchiveWritten(QWidget *parent, const QString &fileName);

// "Exportar planilha…": a file name ending in ".xlsx" or ".csv" as the type chosen (a name typed
// without either takes the chosen type's), or an empty text when the user cancels.
QString chooseSheetFile(const FinishedReport &report, QWidget *parent);

} // namespace r200::report
