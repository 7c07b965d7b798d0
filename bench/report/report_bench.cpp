// Runs the R200 report to a PDF through the report run that the window and r200-report use,
// with filters given on the command line, and prints what the run cost: time to the
// first page, time to the whole PDF, statements sent and prepared, peak memory. It also writes
// two psql scripts for the floor that bench/report.sh times beside it: FLOOR.same sends the
// very statements the report sent (the summary, then one box list per summary row), and
// FLOOR.least fetches the same rows the cheapest way (the summary, then all boxes at once).
//
//   report_bench OPTION(0|1|2) PDF FLOOR [--empresa N] [--almoxarifado N] [--dias-estoque INI,FIM]

#include "data/globallibrary.h"
#include "data/veska7.h"
#include "module/module.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"
#include "platform/sql/sqltext.h"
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

QString literal(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return QLatin1Char('\'') + v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    case QMetaType::QDateTime:
        return QLatin1Char('\'') + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\'');
    default:
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
}

// Statements for psql: each distinct text prepared once, then executed with its values.
class PsqlScript
{
public:
    void add(const sql::Query &q)
    {
        const sql::PositionalSql stmt = sql::toPositional(q.sqlText());
        QString &name = m_names[stmt.text];
        if (name.isEmpty()) {
            name = QStringLiteral("s") + QString::number(m_names.size());
            m_text += QStringLiteral("PREPARE ") + name + QStringLiteral(" AS ") + stmt.text + QStringLiteral(";\n");
        }
        QStringList values;
        for (const QString &p : stmt.names)
            values << literal(q.param(p));
        m_text += QStringLiteral("EXECUTE ") + name
                  + (values.isEmpty() ? QString() : QStringLiteral("(") + values.join(QStringLiteral(", ")) + QStringLiteral(")"))
                  + QStringLiteral(";\n");
        ++m_executes;
    }
    const QString &text() const { return m_text; }
    int executes() const { return m_executes; }

private:
    QHash<QString, QString> m_names;
    QString m_text;
    int m_executes = 0;
};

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

        // The floors: the same statements sent by psql (the summary, then each row's box list,
        // as the report sends them), and the least a client can do (the summary, then every
        // box in one statement).
        PsqlScript same, least;
        same.add(run.Q_Rastreabilidade());
        least.add(run.Q_Rastreabilidade());
        if (opcao == 0) {
            sql::Query &resumo = run.Q_Rastreabilidade();
            sql::Query lista(Global_Library->DBXConnection());
            lista.setSql(sqlRastreabilidadeAna());
            const ReportFilters &f = run.filters();
            for (resumo.first(); !resumo.eof(); resumo.next()) {
                Q_RastreabilidadeAnaBeforeOpen(lista, f, resumo);
                same.add(lista);
            }
            sql::Query &caixas = run.Q_RastreabilidadeAna();
            AlternaTrechosSQL(caixas, {QStringLiteral("P_LINHA"), QStringLiteral("P_CAMARA"), QStringLiteral("P_SEM_CAMARA"),
                                       QStringLiteral("P_RASTREABILIDADE"), QStringLiteral("SEM_RASTREABILIDADE"),
                                       QStringLiteral("P_DESTINO"), QStringLiteral("P_SEM_DESTINO"), QStringLiteral("P_DATA_ABATE"),
                                       QStringLiteral("P_SEM_DATA_ABATE")},
                              false);
            QStringList lines = caixas.sql();
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const QString &l) {
                                           return l.contains(QLatin1String(":P_DATA_PRODUCAO")) || l.contains(QLatin1String(":P_DATA_VALIDADE"))
                                                  || l.contains(QLatin1String(":P_CODIGO_SIF")) || l.contains(QLatin1String(":P_SEQUENCIAL_PRODUTO"));
                                       }),
                        lines.end());
            caixas.setSql(lines);
            least.add(caixas);
        }
        for (const auto &[suffix, script] : {std::pair{".same", &same}, std::pair{".least", &least}}) {
            QFile out(floorSql + QLatin1String(suffix));
            if (!out.open(QIODevice::WriteOnly))
                throw Error(QStringLiteral("cannot write ") + out.fileName());
            out.write("\\set QUIET on\n\\o /dev/null\n");
            out.write(script->text().toUtf8());
        }

        std::printf("summary rows %d\n", run.Q_Rastreabilidade().recordCount());
        std::printf("first page %.3f s\n", firstPage);
        std::printf("whole pdf %.3f s\n", whole);
        std::printf("statements sent %llu, prepared %llu\n", (unsigned long long)(sql::Query::statementsSent() - sent0),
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
