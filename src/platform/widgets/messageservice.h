#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace r200 {

// Every message box of the module goes through here, so that a test can answer it.
class MessageService
{
public:
    enum class Kind { Information, Warning, Error };

    static void information(QWidget *parent, const QString &text);
    static void warning(QWidget *parent, const QString &text);
    static void error(QWidget *parent, const QString &text);
    // Says where a file went: an information box with "Abrir pasta" beside OK, which opens
    // the file's folder in the desktop's file manager. A handler gets it as information.
    static void fileWritten(QWidget *parent, const QString &text, const QString &fileName);

    // Receives every box instead of the screen while set. An empty handler brings back the
    // real box: a modal QMessageBox with that icon and one OK button.
    using Handler = std::function<void(Kind, const QString &text)>;
    static void setHandler(Handler handler);
    // Hears every box, answered by a handler or shown, before it is shown: the module's log.
    static void setRecorder(Handler recorder);

private:
    static void show(Kind kind, QWidget *parent, const QString &text, const QString &folder = QString());
};

} // namespace r200
