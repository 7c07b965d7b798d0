#include "module/module.h"

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "forms/preview7.h"
#include "lookup/pesquisaglobal7.h"
#include "lookup/pesquisaglobal7report.h"
#include "module/modulecontext.h"
#include "module/settingstext.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/core/processtuning.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/messageservice.h"
#include "platform/widgets/qttranslations.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QStyle>

namespace r200::module {

namespace {

// The module's state is owned through plain pointers, constant-initialised, so that the
// library has no static constructor or destructor (see modulecontext.h); LibExit() and
// unload() delete what they point to, and a host that unloads the library keeps nothing of it.
// The application object the module created itself (none when the host brought one).
QApplication *g_ownApplication = nullptr;
// From load to LibExit.
ModuleContext *g_context = nullptr;
// A test's clock; none: the system's.
std::function<QDateTime()> *g_localClock = nullptr;

// Runs unload() when the process exits with the module loaded, or when the library is
// unloaded. Made at load, after the libraries the module uses have set themselves up, it is
// torn down before they are: at exit() the C runtime destroys static objects in the reverse
// order of their making, and only after that runs a library's own unload step, by when Qt's
// statics are gone and a window can no longer be deleted.
struct UnloadAtExit
{
    ~UnloadAtExit()
    {
        try {
            unload();
        } catch (...) {
            // Nothing can be reported while the process ends.
        }
    }
};

QDateTime localNow()
{
    return g_localClock && *g_localClock ? (*g_localClock)() : QDateTime::currentDateTime();
}

// Ends a local event loop when the watched window is closed or destroyed, whatever its state:
// a window closed while minimised (from the taskbar, say) is hidden by the program too. A
// window manager that minimises the window only hides it spontaneously, and the window is
// still there for the user to bring back.
class CloseWatcher : public QObject
{
public:
    CloseWatcher(QWidget *window, QEventLoop *loop)
        : m_loop(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && static_cast<QWidget *>(watched)->isHidden())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

TGlobal_Library &globalLibrary()
{
    if (!Global_Library)
        throw Error(QStringLiteral("O módulo R200 não está carregado"));
    return *Global_Library;
}

} // namespace

void load()
{
    tuneProcessForLargeReports();
    keepSecretsOutOfCoreDumps();
    if (!QCoreApplication::instance()) {
        // Without a display the module still works, on the offscreen platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "r200";
        static char *argv[] = {name, nullptr};
        g_ownApplication = new QApplication(argc, argv);
    }
    installFontSubstitutes();
    installQtTranslations();
    // The icon machinery keeps its caches in static objects made at their first use, which the
    // C runtime destroys before the objects made earlier. Made now, before the unload at exit
    // (below), they are still there when the unload destroys the windows that hold icons.
    QIcon::fromTheme(QStringLiteral("document-print"), QApplication::style()->standardIcon(QStyle::SP_FileIcon))
        .pixmap(QSize(16, 16));
    // The module's formatting settings: the user's separators, the short date format. An
    // environment that names no real locale (C, POSIX) gets the report's own language: there
    // "101.170" kg would read as a hundred thousand to a Brazilian reader.
    FormatSettings &fs = FormatSettings::current();
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    if (!locale.decimalPoint().isEmpty())
        fs.decimalSeparator = locale.decimalPoint().at(0);
    if (!locale.groupSeparator().isEmpty())
        fs.thousandSeparator = locale.groupSeparator().at(0);

    delete g_context;
    g_context = new ModuleContext();
    fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");

    static UnloadAtExit unloadAtExit;
}

void unload()
{
    if (!QCoreApplication::instance()) {
        // The host's application object is gone, and Qt's objects with it: nothing of the
        // module can be freed any more without it. The process is ending.
        g_context = nullptr;
        return;
    }
    LibExit();
    delete g_localClock;
    g_localClock = nullptr;
    if (g_ownApplication) {
        // Windows the host left open go before the application object that runs them. Only
        // windows without a parent: a pop-up menu is a top-level widget too, but its window
        // deletes it, and a window may take others with it, hence the guarded list.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->parentWidget())
                windows.append(w);
        }
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        delete g_ownApplication;
        g_ownApplication = nullptr;
    }
}

void DBSyncXE(const char *settings)
{
    const QString text = decodeSettingsText(settings);
    // Every value is read and checked before any of them reaches the connection.
    const QString server = checkedSettingsValue(text, QStringLiteral("SERVER NAME"));
    const QString user = checkedSettingsValue(text, QStringLiteral("USER NAME"));
    const QString password = checkedSettingsValue(text, QStringLiteral("PASSWORD"));
    const QString company = checkedSettingsValue(text, QStringLiteral("DEFAULT COMPANY"));
    globalLibrary().connectTo(server, user, password, company);
}

void SetEmpresa(double codigo_empresa)
{
    globalLibrary().SetEmpresa(codigo_empresa);
}

void Ex_F_RRastreabilidadeEstoqueFisicoProduto(bool modal)
{
    globalLibrary();
    auto *window = new TF_RRastreabilidadeEstoqueFisicoProduto();
    F_RRastreabilidadeEstoqueFisicoProduto = window;
    ExibeFormulario(window, modal);
}

void ExibeFormulario(QWidget *window, bool modal)
{
    std::unique_ptr<QWidget> owned(window);
    const QDateTime server = DataHoraServidor(globalLibrary().DBXConnection());
    const QDateTime local = localNow();

    if (!modal) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        owned.release(); // closing it deletes it
        return;
    }

    if (!clocksAgree(server, local)) {
        MessageService::warning(nullptr, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        return;
    }
    QEventLoop loop;
    CloseWatcher watcher(window, &loop);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    const QPointer<QWidget> alive(window);
    loop.exec();
    if (!alive)
        (void)owned.release(); // destroyed meanwhile (LibExit, say)
}

bool clocksAgree(const QDateTime &server, const QDateTime &local)
{
    constexpr qint64 kLimitMs = 3 * 60 * 60 * 1000; // 0.125 day; exactly that much passes
    const qint64 serverAheadMs = local.msecsTo(server);
    return serverAheadMs <= kLimitMs && -serverAheadMs <= kLimitMs;
}

void LibExit()
{
    // Report windows a host left open read the data module: they go first.
    if (QCoreApplication::instance()) {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TF_RRastreabilidadeEstoqueFisicoProduto *>(w))
                windows.append(w);
        }
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
    }
    delete g_context;
    g_context = nullptr;
}

void OpenArchive(const char *fileName)
{
    if (!fileName || !*fileName)
        throw Error(QStringLiteral("Nenhum arquivo informado."));
    ExecutePreviewFile(nullptr, QString::fromLocal8Bit(fileName));
}

void setLocalClock(std::function<QDateTime()> clock)
{
    delete g_localClock;
    g_localClock = new std::function<QDateTime()>(std::move(clock));
}

} // namespace r200::module
