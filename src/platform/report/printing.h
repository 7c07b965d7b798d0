#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace r200::report {

class FinishedReport;
class PrintOptionsPage;

QString defaultPdfFileName();     // ~/Documents/Report.pdf
QString defaultArchiveFileName(); // ~/Documents/ReportArchive.raf

// Paper, orientation, no margins (the pages carry their own) and document name for the report.
void setUpPrinter(QPrinter &printer, const FinishedReport &report);

// Prints the pages that the printer's page range asks for (all when it asks for none), as many
// copies as it asks for. Needs no display: it works on the offscreen platform.
// Throws r200::Error when the printer cannot be opened.
void printPages(const FinishedReport &report, QPrinter &printer);

// The print dialog of the viewer: printer, page range and copies, and where to send the
// pages: the printer (or the dialog's own print-to-file), a PDF file (default
// defaultPdfFileName()) or an archive file (default defaultArchiveFileName()).
// With no printer installed it says so instead (the dialog would only offer a file under a
// name of its own) and offers the PDF export with a file chooser.
// Returns false when the user cancels. Throws r200::Error when the output fails.
bool printWithDialog(const FinishedReport &report, QWidget *parent);

// True when the system knows at least one printer (through CUPS).
bool anyPrinterInstalled();

} // namespace r200::report
