#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace r200::report {

class FinishedReport;
class PrintOptionsPage;

// The files the print dialog proposes: the report's title as the name (proposedFileName()), in
// the user's documents folder.
QString defaultPdfFileName(const FinishedReport &report);
QString defaultArchiveFileName(const FinishedReport &report);

// Paper, orientation, no margins (the pages carry their own) and the job's name: the report's
// title (its document name when it has none), as the printer queue lists it.
void setUpPrinter(QPrinter &printer, const FinishedReport &report);

// Prints the pages that the printer's page range asks for (all when it asks for none), as many
// copies as it asks for. Needs no display: it works on the offscreen platform.
// Throws r200::Error when the printer cannot be opened.
void printPages(const FinishedReport &report, QPrinter &printer);

// The print dialog of the viewer: printer, page range and copies, and where to send the
// pages: the printer (or the dialog's own print-to-file), a PDF file (default
// defaultPdfFileName()) or an archive file (default defaultArchiveFileName()). A file written
// is announced with its path and a button that opens its folder.
// With no printer installed it says so instead (the dialog would only offer a file under a
// name of its own) and offers the PDF export with a file chooser.
// Returns false when the user cancels. Throws r200::Error when the output fails.
bool printWithDialog(const FinishedReport &report, QWidget *parent);

// True when the system knows at least one printer (through CUPS).
bool anyPrinterInstalled();

} // namespace r200::report
