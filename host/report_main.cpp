// r200-report: the R200 report without a window, through the same run as the report window's
// "&Visualiza", written to a PDF or archive file, and its rows to spreadsheets (XLSX, CSV),
// all from one pass over the rows.
//
//   r200-report [--settings FILE] [--pdf FILE] [--archive FILE] [--xlsx FILE] [--csv FILE] [filters...]
//   r200-report [--settings FILE] --sql [filters...]
//
// The settings text is the host's ("SERVER NAME=...", "USER NAME=...", "PASSWORD=...",
// "DEFAULT COMPANY=..."), read from FILE or standard input. Each code filter is described as
// the panel describes it when its field is left; options may come in any order.
//
// Exit status: 0 written; 1 the run failed (database, file); 2 the command line or the
// filters were refused (a check of the run, a code not found); 128 + N ended by signal N
// (SIGTERM, SIGINT, SIGHUP), which ends the run as a cancel does: the files it would have
// replaced stay as they were.

#include "data/globallibrary.h"
#include "module/module.h"
#include "platform/core/errors.h"
#include "platform/core/interruption.h"
#include "platform/core/version.h"
#include "platform/widgets/messageservice.h"
#include "platform/sql/query.h"
#include "platform/sql/statementwait.h"
#include "reports/codefilters.h"
#include "reports/datasets.h"
#include "reports/reportrun.h"
#include "reports/sheetxlsx.h"
#include "settingsinput.h"

#include <QApplication>
#include <QHash>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

using namespace r200;

namespace {

const char *const kUsage =
    "usage: r200-report [--settings FILE] (--pdf FILE | --archive FILE | --xlsx FILE | --csv FILE)... [filters]\n"
    "       r200-report [--settings FILE] --sql [filters]\n"
    "       r200-report --help | --version\n"
    "  --settings FILE            the host's settings text (default: standard input)\n"
    "  --pdf FILE  --archive FILE the printed report, as a PDF or an archive the preview opens\n"
    "  --xlsx FILE  --csv FILE    the report's rows as a spreadsheet; any of the four together\n"
    "                             are written from one reading of the rows\n"
    "  --xlsx-rows-per-sheet N    rows of a sheet before the rows go on in the next\n"
    "                             (default and most 1048576, least 5)\n"
    "  --sql                      print the run's statement with its values as a psql script\n"
    "                             (psql -v explain='EXPLAIN (ANALYZE, BUFFERS)' explains it)\n"
    "  --empresa-sessao CODE      the session's company, as the host's SetEmpresa\n"
    "code filters (0 = all; -1 = none for --camara and --contrato):\n"
    "  --empresa N  --almoxarifado N  --linha N  --camara N  --contrato N  --conservacao N\n"
    "  --produto N  --mix N  --pallet N  --etiqueta N  --destino N  --ordem-producao N\n"
    "  --ordem-venda N\n"
    "  (without --almoxarifado, --empresa N brings company N's default warehouse;\n"
    "   --empresa 0, as no --empresa, means every warehouse of every company)\n"
    "  --sif LIST                 SIF numbers, comma separated (one line each in the panel)\n"
    "  --sem-tendal --sem-desossa --sem-miudos --sem-subproduto   leave a product class out\n"
    "  --data-base DATE           stock position at DATE (dd/mm/yyyy [hh:mm])\n"
    "  --data-abate INI,FIM       slaughter dates   --data-producao INI,FIM  production dates\n"
    "  --dias-estoque INI,FIM     stock age range in days (default 0,9999)\n"
    "  --somente-disponiveis      only chambers available for sale\n"
    "  --listar-bloqueadas        list boxes of blocked production too\n"
    "  --opcao analitico|sintetico|seq-abate   (default sintetico)\n"
    "  --listar-sif embalagem|origem           (default embalagem)\n"
    "  --agrupar-enderecadas      addressed labels in their own list (analitico)\n";

[[noreturn]] void usage(const QString &why)
{
    std::fprintf(stderr, "r200-report: %s\n%s", qPrintable(why), kUsage);
    std::exit(2);
}

// A whole number as the panel's code and day edits take it (a 32-bit integer).
double parseInteger(const QString &option, const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        usage(option + QStringLiteral(" takes a whole number, not '") + text + QLatin1Char('\''));
    return double(v);
}

QDateTime parseDate(const QString &option, const QString &text)
{
    for (const char *format : {"dd/MM/yyyy HH:mm", "dd/MM/yyyy", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    usage(option + QStringLiteral(" takes a date dd/mm/yyyy, not '") + text + QLatin1Char('\''));
}

QStringList parsePair(const QString &option, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        usage(option + QStringLiteral(" takes INI,FIM, not '") + text + QLatin1Char('\''));
    return parts;
}

struct CommandLine
{
    QString settingsFile = QStringLiteral("-");
    QString pdf;
    QString archive;
    QString xlsx;
    QString csv;
    int xlsxRowsPerSheet = 1048576;
    bool sql = false;
    std::optional<double> sessionCompany;
    QHash<CodeFilter, QString> codes; // as typed
    ReportFilters filters;
};

CommandLine parse(const QStringList &args)
{
    CommandLine cl;
    ReportFilters &f = cl.filters;
    static const QHash<QString, CodeFilter> codeOptions = {
        {"--empresa", CodeFilter::Empresa},        {"--almoxarifado", CodeFilter::Almoxarifado},
        {"--linha", CodeFilter::LinhaProduto},     {"--camara", CodeFilter::Camara},
        {"--contrato", CodeFilter::Contrato},      {"--conservacao", CodeFilter::Conservacao},
        {"--produto", CodeFilter::Produto},        {"--mix", CodeFilter::MixProduto},
        {"--pallet", CodeFilter::Pallet},          {"--etiqueta", CodeFilter::Etiqueta},
        {"--destino", CodeFilter::Destino},        {"--ordem-producao", CodeFilter::OrdemProducao},
        {"--ordem-venda", CodeFilter::OrdemVenda},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Flags.
        if (a == QLatin1String("--sem-tendal"))
            f.tendal = false;
        else if (a == QLatin1String("--sem-desossa"))
            f.desossa = false;
        else if (a == QLatin1String("--sem-miudos"))
            f.miudos = false;
        else if (a == QLatin1String("--sem-subproduto"))
            f.subProduto = false;
        else if (a == QLatin1String("--somente-disponiveis"))
            f.somenteDisponivel = true;
        else if (a == QLatin1String("--listar-bloqueadas"))
            f.listarBloqueada = true;
        else if (a == QLatin1String("--agrupar-enderecadas"))
            f.agruparEnderecadas = true;
        else if (a == QLatin1String("--sql"))
            cl.sql = true;
        else {
            // Options with a value.
            if (!a.startsWith(QLatin1String("--")))
                usage(QStringLiteral("unexpected argument ") + a);
            if (i + 1 >= args.size())
                usage(QStringLiteral("missing value after ") + a);
            const QString value = args[++i];
            if (a == QLatin1String("--settings")) {
                cl.settingsFile = value;
            } else if (a == QLatin1String("--pdf")) {
                cl.pdf = value;
            } else if (a == QLatin1String("--archive")) {
                cl.archive = value;
            } else if (a == QLatin1String("--xlsx")) {
                cl.xlsx = value;
            } else if (a == QLatin1String("--csv")) {
                cl.csv = value;
            } else if (a == QLatin1String("--xlsx-rows-per-sheet")) {
                const double rows = parseInteger(a, value);
                if (rows < XlsxSheetWriter::kMinRowsPerSheet || rows > XlsxSheetWriter::kRowsPerSheet)
                    usage(QStringLiteral("--xlsx-rows-per-sheet takes %1 to %2")
                              .arg(XlsxSheetWriter::kMinRowsPerSheet)
                              .arg(XlsxSheetWriter::kRowsPerSheet));
                cl.xlsxRowsPerSheet = int(rows);
            } else if (a == QLatin1String("--empresa-sessao")) {
                cl.sessionCompany = parseInteger(a, value);
            } else if (codeOptions.contains(a)) {
                const CodeFilter id = codeOptions.value(a);
                parseInteger(a, value); // the label filter is typed text, yet a number all the same
                cl.codes.insert(id, value.trimmed());
                if (id == CodeFilter::MixProduto)
                    f.mixProduto = true;
            } else if (a == QLatin1String("--sif")) {
                const QStringList sifs = value.split(QLatin1Char(','));
                for (const QString &sif : sifs)
                    parseInteger(a, sif);
                f.sifText = sifs.join(QLatin1Char('\n'));
            } else if (a == QLatin1String("--data-base")) {
                f.dataBase = true;
                f.dataBaseValue = parseDate(a, value);
                f.listarBloqueada = true; // as ticking "Data Base" in the panel does
            } else if (a == QLatin1String("--data-abate")) {
                const QStringList range = parsePair(a, value);
                f.dataAbate = true;
                f.dataAbateIni = parseDate(a, range[0]).date();
                f.dataAbateFim = parseDate(a, range[1]).date();
            } else if (a == QLatin1String("--data-producao")) {
                const QStringList range = parsePair(a, value);
                f.dataProducao = true;
                f.dataProducaoIni = parseDate(a, range[0]).date();
                f.dataProducaoFim = parseDate(a, range[1]).date();
            } else if (a == QLatin1String("--dias-estoque")) {
                const QStringList range = parsePair(a, value);
                f.diasEstoqueIni = parseInteger(a, range[0]);
                f.diasEstoqueFim = parseInteger(a, range[1]);
                f.diasEstoqueIniText = plainNumber(f.diasEstoqueIni);
                f.diasEstoqueFimText = plainNumber(f.diasEstoqueFim);
            } else if (a == QLatin1String("--opcao")) {
                static const QHash<QString, ReportOption> opcoes = {{"analitico", ReportOption::Analitico},
                                                                     {"sintetico", ReportOption::Sintetico},
                                                                     {"seq-abate", ReportOption::SinteticoSeqAbate}};
                if (!opcoes.contains(value))
                    usage(QStringLiteral("--opcao takes analitico, sintetico or seq-abate"));
                f.opcao = opcoes.value(value);
            } else if (a == QLatin1String("--listar-sif")) {
                if (value == QLatin1String("embalagem"))
                    f.listarSif = SifListing::LocalEmbalagem;
                else if (value == QLatin1String("origem"))
                    f.listarSif = SifListing::OrigemMateriaPrima;
                else
                    usage(QStringLiteral("--listar-sif takes embalagem or origem"));
            } else {
                usage(QStringLiteral("unknown option ") + a);
            }
        }
    }
    const bool files = !cl.pdf.isEmpty() || !cl.archive.isEmpty() || !cl.xlsx.isEmpty() || !cl.csv.isEmpty();
    if (files == cl.sql)
        usage(QStringLiteral("give --pdf, --archive, --xlsx or --csv FILE (any of them together), or --sql alone"));
    return cl;
}

// The run's statement as psql runs it, in a transaction like the run's; with the psql
// variable "explain" set, it is explained instead ("EXPLAIN (ANALYZE, BUFFERS)").
QString runScript(ReportRun &run)
{
    QString script = sql::psqlScript(run.dados().statement());
    // The statement follows the values' \set lines.
    qsizetype statement = 0;
    while (QStringView(script).mid(statement).startsWith(QLatin1String("\\set ")))
        statement = script.indexOf(QLatin1Char('\n'), statement) + 1;
    script.insert(statement, QStringLiteral(":explain\n"));
    return QStringLiteral("\\if :{?explain}\n\\else\n\\set explain ''\n\\endif\n"
                          "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\nSET LOCAL jit = off;\n")
           + script + QStringLiteral("ROLLBACK;\n");
}

// The code filters described in the panel's order, as leaving each field does; a company's
// default warehouse when a company but no warehouse was given. "All companies" (0) takes every
// warehouse of them all here, where the window, whose header shows the warehouse it takes,
// brings the session company's. A code not found refuses the run.
void describeCodes(sql::Connection &connection, CommandLine &cl)
{
    ReportFilters &f = cl.filters;
    for (const CodeFilterDescriptor &d : codeFilters()) {
        CodeFilterValue &v = f[d.id];
        v.text = cl.codes.value(d.id, d.id == CodeFilter::MixProduto && !f.mixProduto ? QString() : QStringLiteral("0"));
        v.number = d.numeric ? v.text.toDouble() : 0;
    }
    if (cl.codes.contains(CodeFilter::Empresa) && !cl.codes.contains(CodeFilter::Almoxarifado)
        && f.number(CodeFilter::Empresa) != 0)
        f.set(CodeFilter::Almoxarifado, defaultWarehouse(connection, f.number(CodeFilter::Empresa)));
    for (const CodeFilterDescriptor &d : codeFilters()) {
        CodeFilterValue &v = f[d.id];
        if (d.id == CodeFilter::MixProduto && !f.mixProduto)
            continue; // an unticked mix is blank and shows nothing
        if (!cl.codes.contains(d.id) && !(d.id == CodeFilter::Almoxarifado && v.number != 0)) {
            v.description = QString::fromUtf8(d.initialDescription);
            continue;
        }
        const std::optional<CodeDescription> found = describeCode(connection, d.id, f);
        if (!found)
            throw CheckFailure(d.notFoundMessage(), FilterControl::None);
        v.description = found->text;
        v.storedKey = found->storedKey;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before Qt starts, which may say things of its own on standard error.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", r200::versionText());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Nothing is shown: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CommandLine cl = parse(app.arguments().mid(1));

    std::string settings;
    std::string error;
    if (!host::readSettings(cl.settingsFile.toStdString(), "r200-report", settings, error)) {
        std::fprintf(stderr, "r200-report: %s\n", error.c_str());
        return 2;
    }

    // What the window shows in boxes goes to standard error; the run goes on after a warning.
    MessageService::setHandler([](MessageService::Kind, const QString &text) {
        std::fprintf(stderr, "r200-report: %s\n", qPrintable(text));
    });

    // From here on a signal to stop ends the run: a statement that waits is cancelled, and
    // the run's work between statements stops at its next page or row.
    stopOnTerminationSignals();
    std::unique_ptr<QSocketNotifier> stopRequested;
    if (interruptionFd() >= 0) {
        stopRequested = std::make_unique<QSocketNotifier>(interruptionFd(), QSocketNotifier::Read);
        QObject::connect(stopRequested.get(), &QSocketNotifier::activated, [&stopRequested] {
            stopRequested->setEnabled(false);
            sql::cancelWaitingStatement();
        });
    }

    int status = 0;
    try {
        throwIfInterrupted();
        module::load();
        module::DBSyncXE(settings.c_str());
        std::fill(settings.begin(), settings.end(), '\0');
        if (cl.sessionCompany)
            module::SetEmpresa(*cl.sessionCompany);
        sql::Connection &connection = Global_Library->DBXConnection();
        ReportRun::checkLoginSeesStock(connection);
        describeCodes(connection, cl);
        ReportRun run(connection);
        run.prepare(cl.filters, [](const QString &warning) { std::fprintf(stderr, "r200-report: %s\n", qPrintable(warning)); });
        if (cl.sql) {
            std::fputs(qPrintable(runScript(run)), stdout);
        } else {
            ReportRun::Outputs outputs;
            outputs.pdf = cl.pdf;
            outputs.archive = cl.archive;
            outputs.xlsx = cl.xlsx;
            outputs.csv = cl.csv;
            outputs.xlsxRowsPerSheet = cl.xlsxRowsPerSheet;
            const ReportRun::Written written = run.write(outputs);
            for (const QString &file : {cl.pdf, cl.archive, cl.xlsx, cl.csv}) {
                if (!file.isEmpty())
                    std::printf("r200-report: report written to %s\n", qPrintable(file));
            }
            if (written.xlsxSheets.size() > 1)
                std::printf("r200-report: %s: the rows pass the %d rows of a sheet and go on in %s\n",
                            qPrintable(cl.xlsx), outputs.xlsxRowsPerSheet,
                            qPrintable(XlsxSheetWriter::sheetSpan(written.xlsxSheets.mid(1), QStringLiteral("to"))));
        }
    } catch (const CheckFailure &refused) {
        std::fprintf(stderr, "r200-report: %s\n", qPrintable(refused.text()));
        if (Global_Library)
            Global_Library->appendToLog(QStringLiteral("Mensagem ao usuário: ") + refused.text());
        status = 2;
    } catch (const Abort &) {
        status = 2;
    } catch (const Error &e) {
        // What the window's box says: what happened and what to do, another layer's words after
        // it; a statement cancelled for a signal ends in the cancel's own error.
        const QString text = interruptionSignal() != 0 ? Interrupted(interruptionSignal()).text() : e.userText();
        std::fprintf(stderr, "r200-report: %s\n", qPrintable(text));
        if (Global_Library)
            Global_Library->appendToLog(QStringLiteral("Mensagem ao usuário: ") + text);
        status = interruptionSignal() != 0 ? 128 + interruptionSignal() : 1;
    }
    module::unload();
    return status;
}
