// Runs the R200 report to a PDF through the report run that the window and r200-report use,
// with filters given on the command line, and prints what the run cost: time to the
// first page, time to the whole PDF, the CPU time of this process (every thread) and of the
// run's server process, statements sent, peak memory. It also writes the psql script of the
// floor that bench/report.sh times beside it, FLOOR.same: the rows the report prints (the
// boxes with their summary rows' values for "Analítico", the summary rows otherwise) as the
// run's own statement gives them, with its values, returned by one COPY ... TO STDOUT in the
// same read-only transaction, without JIT compilation, into /dev/null: the cheapest way to
// have the server produce those rows and send them.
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

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

using namespace r200;

namespace {

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a process of this machine (the run's server process) on one core only: on a virtual
// machine one core may run much slower than the other, and the run and its floor should not
// differ by where the scheduler happened to put their server processes.
void pinToCore(qint64 pid, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (sched_setaffinity(pid_t(pid), sizeof set, &set) != 0)
        std::fprintf(stderr, "report_bench: cannot run process %lld on core %d only\n", static_cast<long long>(pid), core);
}

// User and system CPU of a process of this machine (the database server's process of a
// session), from /proc; -1 when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name in parentheses: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Seconds since this process started, from the kernel's record of its start (in clock ticks
// since boot) and the boot clock; -1 when it cannot be read.
double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the command name in parentheses: state is the 3rd field, starttime the 22nd.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - fields.at(19).toLongLong() / double(sysconf(_SC_CLK_TCK));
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
        // The run's own statement starts when its cursor is declared.
        double startToStatement = -1;
        connection.setBeforeStatement([&startToStatement](const QByteArray &statement) {
            if (startToStatement < 0 && statement.startsWith("DECLARE"))
                startToStatement = secondsSinceProcessStart();
        });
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
        double lastPage = -1; // the layout's end: the rest is the file's
        double client0 = 0;
        double layoutCpu = 0;
        auto pageFinished = [&](int page) {
            lastPage = clock.nsecsElapsed() / 1e9;
            layoutCpu = ownCpuSeconds() - client0;
            if (page == 0)
                firstPage = lastPage;
        };
        sql::Query backend(connection);
        backend.setSql(QStringLiteral("SELECT pg_catalog.pg_backend_pid() AS pid"));
        backend.open();
        const qint64 serverPid = backend.fieldByName(QStringLiteral("PID")).asInteger();
        backend.close();
        const QString serverCore = qEnvironmentVariable("R200_BENCH_SERVER_CPU");
        if (!serverCore.isEmpty())
            pinToCore(serverPid, serverCore.toInt());
        const double server0 = processCpuSeconds(serverPid);
        client0 = ownCpuSeconds();
        const quint64 sent0 = sql::Query::statementsSent();
        const quint64 prepared0 = sql::Query::statementsPrepared();
        clock.start();
        run.prepare(filters);
        run.writePdf(pdf, pageFinished);
        const double whole = clock.nsecsElapsed() / 1e9;
        const double clientCpu = ownCpuSeconds() - client0;
        const double serverCpu = processCpuSeconds(serverPid) - server0;
        const quint64 sentRun = sql::Query::statementsSent();

        // The floor: the run's statement with the same values inside COPY ... TO STDOUT, in
        // the same read-only transaction, without JIT. Its last line prints the CPU its server
        // process spent, in clock ticks, before the session ends.
        QString statement = sql::psqlScript(run.dados().statement()).trimmed();
        statement.chop(1); // the statement's ';'
        const qsizetype lastSet = statement.lastIndexOf(QLatin1String("\\set "));
        const qsizetype body = lastSet < 0 ? 0 : statement.indexOf(QLatin1Char('\n'), lastSet) + 1;
        const QString pin = serverCore.isEmpty()
            ? QString()
            : QStringLiteral("\\setenv FLOOR_PID :floor_pid\n\\! taskset -pc %1 $FLOOR_PID >/dev/null\n").arg(serverCore.toInt());
        const QString script = QStringLiteral("\\set QUIET on\nSELECT pg_catalog.pg_backend_pid() AS floor_pid \\gset\n") + pin
                               + QStringLiteral("SET jit = off;\nBEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\n")
                               + statement.left(body) + QStringLiteral("\\o /dev/null\nCOPY (\n") + statement.mid(body)
                               + QStringLiteral("\n) TO STDOUT;\n\\o\nCOMMIT;\n"
                                                "\\setenv FLOOR_PID :floor_pid\n"
                                                "\\! awk '{ print \"server_ticks\", $14 + $15 }' /proc/$FLOOR_PID/stat\n");
        QFile out(floorSql + QLatin1String(".same"));
        if (!out.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("cannot write ") + out.fileName());
        out.write(script.toUtf8());
        out.close();

        std::printf("first page %.3f s\n", firstPage);
        std::printf("laid out %.3f s, client cpu %.2f s\n", lastPage, layoutCpu);
        std::printf("whole pdf %.3f s\n", whole);
        std::printf("client cpu %.2f s\n", clientCpu);
        std::printf("server cpu %.2f s\n", serverCpu);
        std::printf("statements sent %llu, prepared %llu\n", (unsigned long long)(sentRun - sent0),
                    (unsigned long long)(sql::Query::statementsPrepared() - prepared0));
        std::printf("peak memory %.1f MB\n", peakMb());
        // The fixed cost of a run: from the process's start to the run's statement, and from
        // the last page laid out (the rows are all read by then) to the end of the module.
        connection.setBeforeStatement({});
        module::unload();
        const double afterRows = clock.nsecsElapsed() / 1e9 - lastPage;
        std::printf("start to statement %.3f s\n", startToStatement);
        std::printf("end after rows %.3f s\n", afterRows);
        std::printf("fixed cost %.3f s\n", startToStatement + afterRows);
    } catch (const Abort &) {
        return 1;
    } catch (const Error &e) {
        std::fprintf(stderr, "report_bench: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
