#pragma once

#include <QDateTime>

#include <functional>

class QWidget;

namespace r200::module {

// What the exports do, without the C boundary (entrypoints.cpp catches and keeps the error).
// Failures are exceptions.

// At load: the module's own application object when the process has none, the data module,
// the two lookup dialogs, and the short date format "dd/mm/yyyy".
void load();
// At unload: whatever LibExit left, and the application object the module created.
void unload();

void DBSyncXE(const char *settings);
void SetEmpresa(double codigo_empresa);
void Ex_F_RRastreabilidadeEstoqueFisicoProduto(bool modal);
void LibExit();
// Shows an archive file written by the preview's "Salvar arquivo…" in the preview, modally.
// Needs no connection.
void OpenArchive(const char *fileName);

// Shows a report window: modal behind the clock check (server and workstation clocks may
// differ by 0.125 day at most), or modeless at once. The window is destroyed after a modal
// showing and when the user closes a modeless one.
void ExibeFormulario(QWidget *window, bool modal);

// The clock check: true when the clocks differ by 0.125 day or less, either way.
bool clocksAgree(const QDateTime &server, const QDateTime &local);

// The workstation's clock, replaceable so that tests can move it.
void setLocalClock(std::function<QDateTime()> clock);

} // namespace r200::module
