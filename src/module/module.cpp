#include "module/module.h"

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "lookup/pesquisaglobal7.h"
#include "lookup/pesquisaglobal7report.h"
#include "module/settingstext.h"
#include "platform/core/errors.h"
#include "platform/core/formatsettings.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>

namespace r200::module {

namespace {

// The application object the module created itself (none when the host brought one). A
// plain pointer: a static QObject would outlive the application at unload.
QApplication *g_ownApplication = nullptr;
std::function<QDateTime()> *g_localClock = nullptr;

QDateTime localNow()
{
    return g_localClock && *g_localClock ? (*g_localClock)() : QDateTime::currentDateTime();
}

// Ends a local event loop when the watched window is hidden (closed).
class CloseWatcher : public QObject
{
public:
    CloseWatcher(QWidget *window, QEventLoop *loop)
        : m_loop(loop)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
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
    // The module's formatting settings: the user's separators, the short date format.
    FormatSettings &fs = FormatSettings::current();
    const QLocale locale = QLocale::system();
    if (!locale.decimalPoint().isEmpty())
        fs.decimalSeparator = locale.decimalPoint().at(0);
    if (!locale.groupSeparator().isEmpty())
        fs.thousandSeparator = locale.groupSeparator().at(0);

    Global_Library = new TGlobal_Library(QCoreApplication::instance());
    F_PesquisaGlobal7 = new TF_PesquisaGlobal7();
    F_PesquisaGlobal7Report = new TF_PesquisaGlobal7Report();
    fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");
}

void unload()
{
    LibExit();
    delete g_localClock;
    g_localClock = nullptr;
    if (g_ownApplication) {
        // Windows the host left open go before the application object that runs them.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            delete w;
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
    sql::Connection &conn = globalLibrary().DBXConnection();
    conn.setParam(QStringLiteral("Database"), server);
    conn.setParam(QStringLiteral("User_Name"), user);
    conn.setParam(QStringLiteral("Password"), password);
    if (company.isEmpty())
        conn.removeParam(QStringLiteral("DEFAULT COMPANY"));
    else
        conn.setParam(QStringLiteral("DEFAULT COMPANY"), company);
    conn.open();
}

void SetEmpresa(double codigo_empresa)
{
    globalLibrary().SetEmpresa(codigo_empresa);
}

void Ex_F_RRastreabilidadeEstoqueFisicoProduto(bool modal)
{
    globalLibrary();
    F_RRastreabilidadeEstoqueFisicoProduto = new TF_RRastreabilidadeEstoqueFisicoProduto();
    ExibeFormulario(F_RRastreabilidadeEstoqueFisicoProduto, modal);
}

void ExibeFormulario(QWidget *window, bool modal)
{
    QDateTime server;
    try {
        server = DataHoraServidor(globalLibrary().DBXConnection());
    } catch (...) {
        delete window; // created, never shown
        throw;
    }
    const QDateTime local = localNow();

    if (!modal) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return;
    }

    if (!clocksAgree(server, local)) {
        MessageService::warning(nullptr, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        delete window;
        return;
    }
    QEventLoop loop;
    CloseWatcher watcher(window, &loop);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    loop.exec();
    delete window;
}

bool clocksAgree(const QDateTime &server, const QDateTime &local)
{
    constexpr qint64 kLimitMs = 3 * 60 * 60 * 1000; // 0.125 day; exactly that much passes
    const qint64 serverAheadMs = local.msecsTo(server);
    return serverAheadMs <= kLimitMs && -serverAheadMs <= kLimitMs;
}

void LibExit()
{
    TF_PesquisaGlobal7 *single = F_PesquisaGlobal7;
    F_PesquisaGlobal7 = nullptr;
    delete single;

    TF_PesquisaGlobal7Report *multi = F_PesquisaGlobal7Report;
    F_PesquisaGlobal7Report = nullptr;
    delete multi;

    TGlobal_Library *data = Global_Library;
    Global_Library = nullptr;
    delete data;
}

void setLocalClock(std::function<QDateTime()> clock)
{
    if (!g_localClock)
        g_localClock = new std::function<QDateTime()>();
    *g_localClock = std::move(clock);
}

} // namespace r200::module
