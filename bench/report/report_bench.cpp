// Runs the R200 report to a PDF through the report run that the window and r200-report use,
// with filters given on the command line, and prints what the run cost: time to the
// first page, time to the whole PDF, statements sent, peak memory. It also writes two psql
// scripts for the floor that bench/report.sh times beside it, each fetching the same summary
// rows and boxes without any report: FLOOR.direct in the fewest statements (the summary, and
// for "Analítico" the boxes, each deriving the boxes itself), FLOOR.same with the statements the
// report sends (the boxes derived once into the run's temporary table, both read from it, in
// one transaction; the cursors read whole).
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
        if (stmt.names.isEmpty()) {
            m_text += stmt.text + QStringLiteral(";\n");
            ++m_executes;
            return;
        }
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
        const quint64 sentRun = sql::Query::statementsSent();

        // The floors, from the statement that derived the run's boxes, with its values.
        sql::Query &insert = run.dados().caixasDaExecucao();
        QString derived = insert.sqlText();
        derived = derived.mid(derived.indexOf(QLatin1String("SELECT DENSE_RANK")));
        auto overDerived = [&](const QStringList &lines) {
            QString text = lines.join(QLatin1Char('\n'));
            text.replace(QLatin1String("FROM R200_CAIXAS TM"), QLatin1String("FROM (") + derived + QLatin1String(") TM"));
            return text;
        };
        PsqlScript directScript, tempScript;
        auto addText = [&](PsqlScript &script, const QString &text) {
            sql::Query q(connection);
            q.setSql(text);
            for (const QString &name : q.paramNames())
                q.setParam(name, insert.param(name));
            script.add(q);
        };
        addText(directScript, overDerived(sqlRastreabilidade()));
        if (opcao == 0)
            addText(directScript, overDerived(sqlRastreabilidadeAna()));
        addText(tempScript, QStringLiteral("BEGIN"));
        addText(tempScript, sqlCriaCaixas().join(QLatin1Char('\n')));
        tempScript.add(insert);
        addText(tempScript, sqlRastreabilidade().join(QLatin1Char('\n')));
        if (opcao == 0)
            addText(tempScript, sqlRastreabilidadeAna().join(QLatin1Char('\n')));
        addText(tempScript, QStringLiteral("COMMIT"));
        for (const auto &[suffix, script] : {std::pair{".direct", &directScript}, std::pair{".same", &tempScript}}) {
            QFile out(floorSql + QLatin1String(suffix));
            if (!out.open(QIODevice::WriteOnly))
                throw Error(QStringLiteral("cannot write ") + out.fileName());
            out.write("\\set QUIET on\n\\o /dev/null\n");
            out.write(script->text().toUtf8());
        }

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
