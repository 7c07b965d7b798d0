#pragma once

namespace r200 {

// Makes Qt's own dialogs (print, file chooser, the buttons of message boxes) speak Brazilian
// Portuguese like the rest of the module, whatever the machine's language: installs Qt's
// translation of its base module (Debian's qt6-translations-l10n) into the application.
// Needs the application object; installs once however often it is called. Returns false when
// the translation is not installed (the dialogs then stay in English).
bool installQtTranslations();

} // namespace r200
