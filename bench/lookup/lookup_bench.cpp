// Opens the box-label pick list in the multi-selection lookup dialog and prints how long
// the first rows take to show and how long reading every row takes.
// Reads the connection from the environment that scripts/pg.sh writes.

#include "data/globallibrary.h"
#include "lookup/lookupcursor.h"
#include "lookup/lookupmodel.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/query.h"
#include "reports/codefilters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace r200;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TGlobal_Library lib;
    sql::Connection &c = lib.DBXConnection();
    c.setParam(QStringLiteral("Database"), qEnvironmentVariable("R200_SERVER_NAME"));
    c.setParam(QStringLiteral("User_Name"), qEnvironmentVariable("R200_APP_USER"));
    c.setParam(QStringLiteral("Password"), qEnvironmentVariable("R200_APP_PASSWORD"));
    c.open();
    Global_Library = &lib;

    // Warm-up: the cursor's own session connects on the first opening.
    {
        TF_PesquisaGlobal7Report warm;
        warm.parametrosPesquisa.Sql = QStringLiteral("SELECT 1 AS a, 2 AS b UNION ALL SELECT 3, 4");
        QTimer::singleShot(0, &warm, [&] { warm.reject(); });
        warm.Open();
    }

    // The box-label pick list as the report window builds it with every filter at 0: the
    // boxes in stock, newest production first.
    const QString kBoxes = codeFilter(CodeFilter::Etiqueta).pickListSql(ReportFilters());
    TF_PesquisaGlobal7Report dialog;
    dialog.parametrosPesquisa.Sql = kBoxes;
    double firstRows = -1;
    double allRows = -1;
    int rows = 0;
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!dialog.isVisible() || dialog.model()->rowCount() == 0)
            return;
        poll.stop();
        firstRows = clock.nsecsElapsed() / 1e9;
        QElapsedTimer all;
        all.start();
        dialog.model()->cursor().fetchAll();
        allRows = all.nsecsElapsed() / 1e9;
        rows = dialog.model()->cursor().fetchedCount();
        dialog.reject();
    });
    poll.start();
    clock.start();
    dialog.Open();

    // For comparison: the data-access layer's query, which reads every row before it returns.
    QElapsedTimer whole;
    whole.start();
    sql::Query q(c);
    q.setSql(kBoxes);
    q.open();
    const double queryAll = whole.nsecsElapsed() / 1e9;
    const int queryRows = q.recordCount();
    q.close();

    std::printf("rows in the pick list:                 %d\n", rows);
    std::printf("first rows shown (dialog opening):     %.3f s\n", firstRows);
    std::printf("every row read through the cursor:     %.3f s\n", firstRows + allRows);
    std::printf("every row read by one query (%d rows): %.3f s\n", queryRows, queryAll);
    std::printf("first rows / every row:                %.3f\n", firstRows / (firstRows + allRows));
    Global_Library = nullptr;
    return 0;
}
