#include "platform/widgets/messageservice.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace r200 {

namespace {

// Plain data, no QObject: safe as a static inside the shared library.
MessageService::Handler &handler()
{
    static MessageService::Handler h;
    return h;
}

MessageService::Handler &recorder()
{
    static MessageService::Handler r;
    return r;
}

} // namespace

void MessageService::information(QWidget *parent, const QString &text)
{
    show(Kind::Information, parent, text);
}

void MessageService::warning(QWidget *parent, const QString &text)
{
    show(Kind::Warning, parent, text);
}

void MessageService::error(QWidget *parent, const QString &text)
{
    show(Kind::Error, parent, text);
}

void MessageService::fileWritten(QWidget *parent, const QString &text, const QString &fileName)
{
    show(Kind::Information, parent, text, QFileInfo(fileName).absolutePath());
}

void MessageService::setHandler(Handler h)
{
    handler() = std::move(h);
}

void MessageService::setRecorder(Handler r)
{
    recorder() = std::move(r);
}

void MessageService::show(Kind kind, QWidget *parent, const QString &text, const QString &folder)
{
    if (const Handler r = recorder())
        r(kind, text);
    if (const Handler h = handler()) { // a copy: the handler may replace itself
        h(kind, text);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == Kind::Warning)
        icon = QMessageBox::Warning;
    else if (kind == Kind::Error)
        icon = QMessageBox::Critical;
    // The box carries the caption of the window it speaks for (an empty one shows the
    // application's name).
    const QString caption = parent ? parent->window()->windowTitle() : QString();
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    QPushButton *openFolder = nullptr;
    if (!folder.isEmpty()) {
        openFolder = box.addButton(QStringLiteral("Abrir pasta"), QMessageBox::ActionRole);
        openFolder->setObjectName(QStringLiteral("btnAbrirPasta"));
    }
    box.exec();
    if (openFolder && box.clickedButton() == openFolder)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace r200
