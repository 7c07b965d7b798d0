/*
 * Table-driven tests of the SQL text helpers. toPositional rewrites :NAME placeholders into
 * numbered $n ones and returns the upper-cased names in order of first appearance. mentionedParams
 * collects names whether they are active or inside a switched-off segment, and databaseErrorText
 * picks the text to show from a QSqlError. Each test takes one row from its _data function and
 * compares against the expected columns.
 */
#include "platform/sql/sqltext.h"

#include "platform/sql/connection.h"

#include <QSqlError>
#include <QTest>

using namespace r200::sql;

class TestSqlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void positional_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("plain names, case folded")
            << "SELECT * FROM t WHERE a = :p_a AND b = :P_B" << "SELECT * FROM t WHERE a = $1 AND b = $2"
            << QStringList{"P_A", "P_B"};
        // A name used twice maps to the same $n, so the names list has one entry per distinct
        // name, not one per occurrence.
        QTest::newRow("a repeated name shares its number")
            << "WHERE x = DECODE(:A,0,x,:A) AND y = :B" << "WHERE x = DECODE($1,0,x,$1) AND y = $2"
            << QStringList{"A", "B"};
        // ::type after a placeholder stays a cast, and x::text holds no placeholder at all.
        QTest::newRow("casts are not placeholders") << "SELECT :n::int, x::text" << "SELECT $1::int, x::text"
                                                      << QStringList{"N"};
        QTest::newRow("literals and quoted names are skipped")
            << "SELECT ':no', 'it''s :no', \":no\" FROM t WHERE a = :yes"
            << "SELECT ':no', 'it''s :no', \":no\" FROM t WHERE a = $1" << QStringList{"YES"};
        QTest::newRow("comments are skipped")
            << "SELECT 1 -- :no\r\n/* :no */ WHERE a = :yes" << "SELECT 1 -- :no\r\n/* :no */ WHERE a = $1"
            << QStringList{"YES"};
        // **P_LINHA inside the marked comment is a switched-off use and gets no number.
        QTest::newRow("a switched-off segment holds no placeholder")
            << "/*P_LINHA(R) AND V.L = **P_LINHA P_LINHA(R)*/ AND a = :P_A"
            << "/*P_LINHA(R) AND V.L = **P_LINHA P_LINHA(R)*/ AND a = $1" << QStringList{"P_A"};
        // A colon starts a placeholder only before a name; the ': 2' here sits inside a string
        // literal.
        QTest::newRow("a colon before a digit or blank is text") << "SELECT '1' || :x || ': 2'"
                                                                 << "SELECT '1' || $1 || ': 2'" << QStringList{"X"};
    }
    void positional()
    {
        QFETCH(QString, sql);
        const PositionalSql out = toPositional(sql);
        QTEST(out.text, "text");
        QTEST(out.names, "names");
    }

    void mentioned_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("active, in upper case") << "a = :p_data AND b = :P_DATA_BASE" << QStringList{"P_DATA", "P_DATA_BASE"};
        QTest::newRow("switched off") << "/*S(R) a = **P_DATA S(R)*/" << QStringList{"P_DATA"};
        QTest::newRow("a cast is no placeholder") << "a::P_DATA, b::int" << QStringList{};
        // Names written as NAME(I) or NAME(F) inside comments mark segments and are not counted as
        // parameters.
        QTest::newRow("a marker name is no placeholder") << "/*P_DATA(I)*/ x /*P_DATA(F)*/" << QStringList{};
        QTest::newRow("none") << "SELECT 1" << QStringList{};
    }
    void mentioned()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        // The result has no fixed order, so both lists are sorted before the comparison.
        QStringList found = mentionedParams(sql).values();
        found.sort();
        names.sort();
        QCOMPARE(found, names);
    }

    // The driver adds "(SQLSTATE)" to the database's text, and "()" when there is none.
    void errorText_data()
    {
        QTest::addColumn<QString>("databaseText");
        QTest::addColumn<QString>("text");
        QTest::newRow("with SQLSTATE") << "ERROR:  relation \"x\" does not exist\n(42P01)" << "ERROR:  relation \"x\" does not exist\n(42P01)";
        // An empty SQLSTATE, '()', is dropped together with the newline before it.
        QTest::newRow("without SQLSTATE")
            << "server closed the connection unexpectedly\n()" << "server closed the connection unexpectedly";
        // With no database text, the driver's text is used instead.
        QTest::newRow("no database text") << "" << "QPSQL: driver text";
    }
    void errorText()
    {
        QFETCH(QString, databaseText);
        QTEST(r200::sql::databaseErrorText(QSqlError(QStringLiteral("QPSQL: driver text"), databaseText)), "text");
    }
};

QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"
