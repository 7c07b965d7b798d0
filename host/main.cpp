// r200-host: the suite's host for the R200 module. Loads libr200.so, hands it the
// connection settings and the company, opens the report window and releases the module.
//
//   r200-host [--settings FILE] [--empresa CODE] [--modeless] [--library PATH]
//   r200-host --open FILE [--library PATH]
//   r200-host --version | --help
//
// The settings text ("SERVER NAME=...", "USER NAME=...", "PASSWORD=...", "DEFAULT COMPANY=...",
// one per line) is read from FILE, or from standard input when FILE is "-" or not given, so
// that the password never shows in the process list.

#include "platform/core/version.h"
#include "settingsinput.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

using DBSyncXEFn = void (*)(int32_t, int32_t, const char *);
using SetEmpresaFn = void (*)(double);
using ExReportFn = void (*)(int32_t, bool);
using LibExitFn = void (*)();
using LastErrorFn = const char *(*)();
using OpenArchiveFn = void (*)(const char *);

struct Options
{
    std::string settingsFile = "-";
    std::string library;
    std::string archive; // --open: show this archive file instead of the report window
    bool modeless = false;
    bool hasCompany = false;
    double company = 0;
};

const char *const kUsage = "usage: r200-host [--settings FILE] [--empresa CODE] [--modeless] [--library PATH]\n"
                           "       r200-host --open FILE [--library PATH]\n"
                           "       r200-host --help | --version\n"
                           "  --settings FILE   the settings text (default: standard input)\n"
                           "  --empresa CODE    the company, as the host's SetEmpresa\n"
                           "  --modeless        open the report window modeless (the host's loop runs it)\n"
                           "  --open FILE       show a saved report file in the preview (no connection)\n"
                           "  --library PATH    the module (default: libr200.so beside this program in a build\n"
                           "                    tree; installed, the package's private folder " R200_PRIVATE_LIBDIR ",\n"
                           "                    which the program's run path names)\n";

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "r200-host: %s\n%s", why, kUsage);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--settings")
            o.settingsFile = value();
        else if (a == "--library")
            o.library = value();
        else if (a == "--open")
            o.archive = value();
        else if (a == "--modeless")
            o.modeless = true;
        else if (a == "--empresa") {
            const std::string v = value();
            char *end = nullptr;
            o.company = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0')
                usage(("not a company code: " + v).c_str());
            o.hasCompany = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("%s\n", r200::versionText());
            std::exit(0);
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    if (!o.archive.empty() && (o.modeless || o.hasCompany || o.settingsFile != "-"))
        usage("--open takes no connection options");
    return o;
}

std::string executableDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    return path.substr(0, path.find_last_of('/'));
}

template <typename T>
T symbol(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "r200-host: the library has no export %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<T>(p);
}

const QString kTitle = QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto");

// A person who started the host from a desktop has no terminal to read.
bool hasDisplay()
{
    if (!QApplication::instance())
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// With a display, the error shows in a box too.
void showError(const char *text)
{
    if (hasDisplay())
        QMessageBox::critical(nullptr, kTitle, QString::fromUtf8(text));
}

// After a failed connect, with a display: the error, and a password field to try again (a
// wrong password typed anew, or the same settings once the server is back). False: give up.
bool askToRetry(const char *error, std::string &password)
{
    if (!hasDisplay())
        return false;
    bool ok = false;
    const QString typed = QInputDialog::getText(
        nullptr, kTitle,
        QString::fromUtf8(error)
            + QStringLiteral("\n\nPara tentar de novo, digite a senha e clique em OK (deixe em branco para usar a mesma "
                             "senha). Cancelar encerra o R200."),
        QLineEdit::Password, QString(), &ok);
    if (!ok)
        return false;
    password = typed.toStdString();
    return true;
}

// The settings text with its PASSWORD line replaced.
std::string withPassword(const std::string &settings, const std::string &password)
{
    std::string out;
    size_t start = 0;
    while (start < settings.size()) {
        size_t end = settings.find('\n', start);
        end = end == std::string::npos ? settings.size() : end + 1;
        const std::string line = settings.substr(start, end - start);
        if (strncasecmp(line.c_str(), "PASSWORD=", 9) != 0)
            out += line;
        start = end;
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out + "PASSWORD=" + password + "\r\n";
}

} // namespace

// No screen to show the window on: the module would open it on the invisible offscreen
// platform, where a modal window waits for good. A platform the caller names
// (QT_QPA_PLATFORM=offscreen in the tests) is taken as given.
bool displayMissing()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    if (displayMissing()) {
        std::fputs("r200-host: não há tela onde mostrar a janela do R200: nem DISPLAY nem WAYLAND_DISPLAY estão definidas.\n"
                   "Abra o R200 numa sessão gráfica (por ssh, com ssh -X); para gerar o relatório sem janela, use "
                   "r200-report.\n",
                   stderr);
        return 2;
    }

    std::string settings;
    std::string error;
    if (opt.archive.empty() && !r200::host::readSettings(opt.settingsFile, "r200-host", settings, error)) {
        std::fprintf(stderr, "r200-host: %s\n", error.c_str());
        return 2;
    }

    // Beside the executable in a build tree; installed, a bare name that dlopen looks up
    // through the executable's run path (the package's private library folder).
    std::string library = opt.library;
    if (library.empty()) {
        library = executableDir() + "/libr200.so";
        if (access(library.c_str(), F_OK) != 0)
            library = "libr200.so";
    }
    void *lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "r200-host: cannot load %s: %s\n", library.c_str(), dlerror());
        return 3;
    }
    auto DBSyncXE = symbol<DBSyncXEFn>(lib, "DBSyncXE");
    auto SetEmpresa = symbol<SetEmpresaFn>(lib, "SetEmpresa");
    auto ExReport = symbol<ExReportFn>(lib, "Ex_F_RRastreabilidadeEstoqueFisicoProduto");
    auto LibExit = symbol<LibExitFn>(lib, "LibExit");
    auto LastError = symbol<LastErrorFn>(lib, "R200_LastError");

    int status = 0;
    auto failed = [&](const char *what, bool box = true) {
        const char *text = LastError();
        if (text && *text) {
            std::fprintf(stderr, "r200-host: %s: %s\n", what, text);
            if (box)
                showError(text);
            status = 1;
            return true;
        }
        return false;
    };

    if (*LastError()) {
        failed("loading the module");
    } else if (!opt.archive.empty()) {
        symbol<OpenArchiveFn>(lib, "R200_OpenArchive")(opt.archive.c_str());
        failed("opening the file");
    } else {
        DBSyncXE(0, 0, settings.c_str());
        for (std::string password; failed("connecting", false) && askToRetry(LastError(), password);) {
            status = 0;
            if (!password.empty()) {
                const std::string retried = withPassword(settings, password);
                std::fill(settings.begin(), settings.end(), '\0');
                settings = retried;
                std::fill(password.begin(), password.end(), '\0');
            }
            DBSyncXE(0, 0, settings.c_str());
        }
        std::fill(settings.begin(), settings.end(), '\0');
        if (status == 0 && opt.hasCompany)
            SetEmpresa(opt.company), failed("setting the company");
        if (status == 0) {
            ExReport(0, !opt.modeless);
            if (!failed("opening the report") && opt.modeless) {
                // The module's windows live in the host's event loop until the last one closes.
                QApplication::exec();
            }
        }
    }
    LibExit();
    if (status == 0)
        failed("releasing the module");
    dlclose(lib);
    return status;
}
