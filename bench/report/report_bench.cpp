// Runs the R200 report to a PDF through the report run that the window and r200-report use,
// with filters given on the command line, and prints what the run cost: time to the
// first page, time to the whole PDF, statements sent, peak memory. It also writes the psql
// script of the floor that bench/report.sh times beside it, fetching the same summary
// rows and boxes without any report, FLOOR.same: the run's one statement (the boxes with their
// summary rows' values for "Analítico", the summary rows otherwise) read whole in the same
// read-only transaction, the fewest statements that give those rows.
//
//   report_bench OPTION(0|1|2) PDF FLOOR [--empresa N] [--almoxarifado N] [--dias-estoque INI,FIM]

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "module/module.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/widgets/messageservice.h"
#include "reports/datasets.h"
#include "reports/codefilters.h"
#include "reports/reportrun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

using namespace r200;

namespace {

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: report_bench OPTION PDF FLOOR_SQL [filters]\n");
        return 2;
    }
    const int opcao = args[1].toInt();
    const QString pdf = args[2];
    const QString floorSql = args[3];
    MessageService::setHandler([](MessageService::Kind, const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });

    try {
        module::load();
        const QByteArray settings = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\n")
                                        .arg(qEnvironmentVariable("R200_SERVER_NAME"), qEnvironmentVariable("R200_APP_USER"),
                                             qEnvironmentVariable("R200_APP_PASSWORD"))
                                        .toUtf8();
        module::DBSyncXE(settings.constData());
        sql::Connection &connection = Global_Library->DBXConnection();
        ReportFilters filters;
        filters.opcao = ReportOption(opcao);
        for (int i = 4; i + 1 < args.size(); i += 2) {
            const QString option = args[i], value = args[i + 1];
            if (option == QLatin1String("--empresa")) {
                filters.set(CodeFilter::Empresa, value.toDouble());
                filters.set(CodeFilter::Almoxarifado, defaultWarehouse(connection, value.toDouble()));
            } else if (option == QLatin1String("--almoxarifado")) {
                filters.set(CodeFilter::Almoxarifado, value.toDouble());
            } else if (option == QLatin1String("--dias-estoque")) {
                filters.diasEstoqueIni = value.section(QLatin1Char(','), 0, 0).toInt();
                filters.diasEstoqueFim = value.section(QLatin1Char(','), 1, 1).toInt();
            }
        }
        // The descriptions the page header echoes, as the panel finds them.
        for (const CodeFilterDescriptor &d : codeFilters()) {
            if (const auto found = describeCode(connection, d.id, filters)) {
                filters[d.id].description = found->text;
                filters[d.id].storedKey = found->storedKey;
            }
        }
        ReportRun run(connection);

        QElapsedTimer clock;
        double firstPage = -1;
        auto pageFinished = [&](int page) {
            if (page == 0)
                firstPage = clock.nsecsElapsed() / 1e9;
        };
        const quint64 sent0 = sql::Query::statementsSent();
        const quint64 prepared0 = sql::Query::statementsPrepared();
        clock.start();
        run.prepare(filters);
        run.writePdf(pdf, pageFinished);
        const double whole = clock.nsecsElapsed() / 1e9;
        const quint64 sentRun = sql::Query::statementsSent();

        // The floor: psql reading the run's statement whole, with the same values, in the same
        // read-only transaction.
        QString script = QStringLiteral("\\set QUIET on\n\\o /dev/null\nBEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\n")
                         + sql::psqlScript(run.dados().statement()) + QStringLiteral("COMMIT;\n");
        QFile out(floorSql + QLatin1String(".same"));
        if (!out.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("cannot write ") + out.fileName());
        out.write(script.toUtf8());
        out.close();

        std::printf("first page %.3f s\n", firstPage);
        std::printf("whole pdf %.3f s\n", whole);
        std::printf("statements sent %llu, prepared %llu\n", (unsigned long long)(sentRun - sent0),
                    (unsigned long long)(sql::Query::statementsPrepared() - prepared0));
        std::printf("peak memory %.1f MB\n", peakMb());
    } catch (const Abort &) {
        return 1;
    } catch (const Error &e) {
        std::fprintf(stderr, "report_bench: %s\n", qPrintable(e.text()));
        return 1;
    }
    module::unload();
    return 0;
}
