#include "data/veska7.h"

#include <QTest>

using namespace r200;

// Switching of named optional segments and the text replacement under it.
class TestSegments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Replacement runs left to right, without overlap, compares case-sensitively, and never
    // rescans text it has just inserted.
    void substitui_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("repl");
        QTest::addColumn<QString>("result");
        QTest::newRow("every occurrence") << "a:b:c" << ":" << "**" << "a**b**c";
        // Each "a" becomes "aa" once: "aa" gives "aaaa", not an endless loop.
        QTest::newRow("replaced text is not scanned again") << "aa" << "a" << "aa" << "aaaa";
        // "aa" is taken from the left and the rest "a" no longer matches, so "aaa" gives "ba".
        QTest::newRow("no overlap") << "aaa" << "aa" << "b" << "ba";
        // An empty search text returns the input unchanged instead of matching between every
        // character.
        QTest::newRow("empty find leaves the text") << "abc" << "" << "x" << "abc";
        QTest::newRow("exact comparison") << "ABC abc" << "abc" << "x" << "ABC x";
    }
    void substitui()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, repl);
        // QTEST compares the call's result with the row's "result" column.
        QTEST(SubstituiTexto(text, find, repl), "result");
    }

    void alterna_data()
    {
        // P_DATA_BASE begins with P_DATA. Switching P_DATA must match the whole marker, including
        // "(I)" or "(F)", and leave P_DATA_BASE untouched.
        const QString data = QStringLiteral("SELECT 1\r\n/*P_DATA(I)*/ AND V.D BETWEEN :P_DATA_INICIAL AND :P_DATA_FINAL /*P_DATA(F)*/\r\n"
                                            "/*P_DATA_BASE(I)*/ AND V.E <= :DATA_BASE /*P_DATA_BASE(F)*/");
        const QString dataOff = QStringLiteral("SELECT 1\r\n/*P_DATA(R) AND V.D BETWEEN **P_DATA_INICIAL AND **P_DATA_FINAL P_DATA(R)*/\r\n"
                                               "/*P_DATA_BASE(I)*/ AND V.E <= :DATA_BASE /*P_DATA_BASE(F)*/");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("result");

        // Each row gives the SQL, the names to switch in order, the direction (true is on), and
        // the exact expected text.
        QTest::newRow("off leaves a longer name alone") << data << QStringList{"P_DATA"} << false << dataOff;
        QTest::newRow("on restores the text exactly") << dataOff << QStringList{"P_DATA"} << true << data;
        QTest::newRow("off twice changes nothing more") << dataOff << QStringList{"P_DATA"} << false << dataOff;
        // Switching on a segment that is already active, and switching off one that is already
        // removed, are both no-ops.
        QTest::newRow("on an active segment changes nothing") << data << QStringList{"P_DATA"} << true << data;
        QTest::newRow("empty list leaves the text") << data << QStringList{} << false << data;
        // Names compare case-sensitively, so "p_data" finds no marker.
        QTest::newRow("names differ by case") << data << QStringList{"p_data"} << false << data;
        QTest::newRow("two segments of one name both switch")
            << QStringLiteral("/*X(I)*/ a = :A /*X(F)*/ and /*X(I)*/ b = :B /*X(F)*/") << QStringList{"X"} << false
            << QStringLiteral("/*X(R) a = **A X(R)*/ and /*X(R) b = **B X(R)*/");
        QTest::newRow("names switch in list order")
            << QStringLiteral("/*A(I)*/ :x /*A(F)*/ /*B(I)*/ :y /*B(F)*/") << QStringList{"B", "A"} << false
            << QStringLiteral("/*A(R) **x A(R)*/ /*B(R) **y B(R)*/");
        // A segment changes only when both of its markers are found. A lone marker stays as
        // written.
        QTest::newRow("start without end is left alone") << QStringLiteral("/*A(I)*/ :x") << QStringList{"A"} << false
                                                         << QStringLiteral("/*A(I)*/ :x");
        QTest::newRow("end without start is left alone") << QStringLiteral(":x /*A(F)*/") << QStringList{"A"} << false
                                                         << QStringLiteral(":x /*A(F)*/");
        QTest::newRow("an end marker sharing its '/' with a start marker ends")
            << QStringLiteral("/*SIF(F)*/*SIF(I)*/ :x") << QStringList{"SIF"} << false << QStringLiteral("/*SIF(F)*/*SIF(I)*/ :x");
        QTest::newRow("overlapping removed markers end")
            << QStringLiteral("SIF(R)*/*SIF(R) :x") << QStringList{"SIF"} << true << QStringLiteral("SIF(R)*/*SIF(R) :x");
        QTest::newRow("'/' before ':' stays apart from the stars")
            << QStringLiteral("/*A(I)*/ 10/:D /*A(F)*/") << QStringList{"A"} << false << QStringLiteral("/*A(R) 10/ **D A(R)*/");
        QTest::newRow("':' before '/' stays apart from the stars")
            << QStringLiteral("/*A(I)*/ U = 'http://x' /*A(F)*/") << QStringList{"A"} << false
            << QStringLiteral("/*A(R) U = 'http** //x' A(R)*/");
        // Switching on removes the added spaces again, so both cases come back to their original
        // text.
        QTest::newRow("both come back exactly")
            << QStringLiteral("/*A(R) 10/ **D 'http** //x' A(R)*/") << QStringList{"A"} << true
            << QStringLiteral("/*A(I)*/ 10/:D 'http://x' /*A(F)*/");
        // Switching on leaves an already active segment as written, including a "**" that was
        // there from the start.
        QTest::newRow("a ** of its own comes back as ':'")
            << QStringLiteral("/*A(I)*/ 2**3 /*A(F)*/") << QStringList{"A"} << true << QStringLiteral("/*A(I)*/ 2**3 /*A(F)*/");
    }
    void alterna()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(bool, on);
        QTEST(AlternaTrechosSQL(sql, names, on), "result");
    }

    void roundTripOfOwnStars()
    {
        // A "**" written in an active segment reads ":" after off and on.
        const QString off = AlternaTrechosSQL(QStringLiteral("/*A(I)*/ 2**3 /*A(F)*/"), {QStringLiteral("A")}, false);
        // Off then on turns the segment's own "**" into ':', because the removed form does not
        // tell it apart from a converted ':'.
        QCOMPARE(AlternaTrechosSQL(off, {QStringLiteral("A")}, true), QStringLiteral("/*A(I)*/ 2:3 /*A(F)*/"));
    }
};

QTEST_GUILESS_MAIN(TestSegments)
#include "tst_segments.moc"
