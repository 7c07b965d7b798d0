// Opens the box-label pick list in the multi-selection lookup dialog twice and prints how
// long the first rows take to show (the first opening connects the cursor's session, the
// second finds it kept), how long reading every row takes, and the same rows read in one
// statement as a floor: by the data-access layer's query and by libpq itself.
// Reads the connection from the environment that scripts/pg.sh writes.

#include "data/globallibrary.h"
#include "lookup/lookupmodel.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/sql/connection.h"
#include "platform/sql/browsecursor.h"
#include "platform/sql/query.h"
#include "reports/codefilters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <libpq-fe.h>

#include <cstdio>

using namespace r200;

namespace {

// Seconds with a decimal point whatever the locale (Qt's number formatting is the C one).
QByteArray seconds(double s)
{
    return QByteArray::number(s, 'f', 3) + " s";
}

void print(const char *label, const QByteArray &value)
{
    std::printf("%-60s %s\n", label, value.constData());
}

struct Opening
{
    double firstRowsS = -1; // from the call of Open to the first rows shown
    double allRowsS = -1;   // from the call of Open to every row read through the cursor
    int rows = 0;
};

// Opens the dialog on `sql`; once its first rows show, reads the rest if asked, and closes.
Opening open(TF_PesquisaGlobal7Report &dialog, const QString &sql, bool readAll)
{
    Opening o;
    dialog.parametrosPesquisa.Sql = sql;
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!dialog.isVisible() || dialog.model()->rowCount() == 0)
            return;
        poll.stop();
        o.firstRowsS = clock.nsecsElapsed() / 1e9;
        if (readAll) {
            dialog.model()->cursor().fetchAll();
            o.allRowsS = clock.nsecsElapsed() / 1e9;
        }
        o.rows = dialog.model()->cursor().fetchedCount();
        dialog.reject();
    });
    poll.start();
    clock.start();
    dialog.Open();
    return o;
}

} // namespace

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

    // The box-label pick list as the report window builds it with every filter at 0: the
    // boxes in stock, newest production first.
    const QString kBoxes = codeFilter(CodeFilter::Etiqueta).pickListSql(ReportFilters());
    TF_PesquisaGlobal7Report dialog;
    const Opening first = open(dialog, kBoxes, false);
    const Opening second = open(dialog, kBoxes, true);

    // Floors: the same rows in one statement on the same session, every row read before
    // the call returns. The data-access layer's query converts every value; libpq only
    // receives them.
    QElapsedTimer whole;
    whole.start();
    sql::Query q(c);
    q.setSql(kBoxes);
    q.open();
    const double queryAllS = whole.nsecsElapsed() / 1e9;
    const int queryRows = q.recordCount();
    q.close();

    const QByteArray text = QStringLiteral("SELECT T.*  FROM (\n%1\n) T ").arg(kBoxes).toUtf8();
    whole.restart();
    PGresult *res = PQexec(c.libpqHandle(), text.constData());
    const double libpqAllS = whole.nsecsElapsed() / 1e9;
    const int libpqRows = PQresultStatus(res) == PGRES_TUPLES_OK ? PQntuples(res) : -1;
    PQclear(res);

    print("rows in the pick list:", QByteArray::number(second.rows));
    print("first rows shown, first opening (connects):", seconds(first.firstRowsS));
    print("first rows shown, second opening:", seconds(second.firstRowsS));
    print("every row read through the cursor:", seconds(second.allRowsS));
    print(QByteArray("every row read by one query (" + QByteArray::number(queryRows) + " rows):").constData(),
          seconds(queryAllS));
    print(QByteArray("every row read by libpq in one statement (" + QByteArray::number(libpqRows) + " rows):").constData(),
          seconds(libpqAllS));
    print("first rows / every row:", QByteArray::number(second.firstRowsS / second.allRowsS, 'f', 3));
    print("first rows (second opening) / libpq one statement:", QByteArray::number(second.firstRowsS / libpqAllS, 'f', 3));
    Global_Library = nullptr;
    return 0;
}
