/*
 * Checks the database utility routines (server clock, current company, company logo and the keyed
 * rows of veska.clausula_in) against the private test instance, through a data module logged in as
 * the application user. init() opens a fresh module for each test and cleanup() drops it, so a
 * company set with SetEmpresa never leaks into the next test. The clausula_in tests clear their
 * keys first, so rows left by earlier runs do not change the counts.
 */
#include "globallibrarydb.h"
#include "data/globallibrary.h"
#include "data/veska7.h"
#include "platform/core/errors.h"
#include "platform/sql/query.h"

#include <QTest>

using namespace r200;

// The database utility routines over a real session of the application user.
class TestRoutines : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGlobal_Library> m_lib;

    // The module's own connection, so a company set on m_lib is the one the routines see through
    // it.
    sql::Connection &conn() { return m_lib->DBXConnection(); }

    // First column of the first row, or an invalid QVariant when there is no row, which lets
    // companyLogo tell that the test data lacks a kind of company.
    QVariant scalar(const QString &text)
    {
        sql::Query q(conn());
        q.setSql(text);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }

private Q_SLOTS:
    void init()
    {
        // connectAs reads R200_SERVER_NAME, so an unset variable fails here with a reason instead
        // of as a connection error.
        if (qEnvironmentVariableIsEmpty("R200_SERVER_NAME"))
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        m_lib = testdb::openGlobalLibrary();
    }
    void cleanup() { m_lib.reset(); }

    void serverClockAndCompany()
    {
        const QDateTime server = DataHoraServidor(conn());
        // The server time comes back with whole seconds only, and must be within a minute of this
        // machine's clock.
        QCOMPARE(server.time().msec(), 0);
        QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTime())) < 60);
        // A fresh module starts at company 0, as an Int and not a floating value.
        QCOMPARE(EmpresaAtual(conn()).toInt(), 0);
        QCOMPARE(EmpresaAtual(conn()).typeId(), int(QMetaType::Int));
        m_lib->SetEmpresa(2);
        QCOMPARE(EmpresaAtual(conn()).toInt(), 2);
    }

    void companyLogo()
    {
        const QVariant withLogo = scalar(QStringLiteral("SELECT codigo_empresa FROM veska_fis.empresa WHERE logotipo IS NOT NULL "
                                                        "ORDER BY codigo_empresa LIMIT 1"));
        const QVariant without = scalar(QStringLiteral("SELECT codigo_empresa FROM veska_fis.empresa WHERE logotipo IS NULL "
                                                       "ORDER BY codigo_empresa LIMIT 1"));
        QVERIFY2(withLogo.isValid() && without.isValid(), "the test data has companies with and without a logo");
        m_lib->SetEmpresa(withLogo.toDouble());
        const QImage logo = CarregaLogotipoEmpresa(conn());
        QVERIFY(!logo.isNull());
        m_lib->SetEmpresa(without.toDouble());
        QVERIFY(CarregaLogotipoEmpresa(conn()).isNull());
        // A company that does not exist gives a null image, the same as a company without a logo.
        m_lib->SetEmpresa(987654); // no such company
        QVERIFY(CarregaLogotipoEmpresa(conn()).isNull());
    }

    void listTableColumnByType_data()
    {
        QTest::addColumn<QVariant>("value");
        // Each row names the one column the value must land in.
        QTest::addColumn<QString>("column"); // empty: refused
        QTest::newRow("double") << QVariant(12.5) << "numero";
        QTest::newRow("32-bit integer") << QVariant(int(7)) << "numero";
        QTest::newRow("16-bit integer") << QVariant::fromValue(short(3)) << "numero";
        QTest::newRow("unsigned byte") << QVariant::fromValue(uchar(9)) << "numero";
        QTest::newRow("float") << QVariant::fromValue(1.5f) << "numero";
        QTest::newRow("date") << QVariant(QDate(2026, 1, 31)) << "data";
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 1, 31), QTime(8, 30))) << "data";
        QTest::newRow("wide string") << QVariant(QStringLiteral("Câmara")) << "caracter";
        QTest::newRow("8-bit string") << QVariant(QByteArray("abc")) << "caracter";
        QTest::newRow("boolean") << QVariant(true) << "";
        QTest::newRow("64-bit integer") << QVariant(qlonglong(1)) << "";
        QTest::newRow("unsigned 32-bit") << QVariant(uint(1)) << "";
        QTest::newRow("signed byte") << QVariant::fromValue<signed char>(1) << "";
        QTest::newRow("empty") << QVariant() << "";
    }
    void listTableColumnByType()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, column);
        // Key 3 is emptied first, so a row from an earlier run cannot break the one-row and
        // zero-row checks.
        LimpaClausulaIn(conn(), 3);
        if (column.isEmpty()) {
            try {
                InsereClausulaIn(conn(), 3, value);
                QFAIL("the value should have been refused");
            } catch (const Error &e) {
                QCOMPARE(e.text(), QStringLiteral("Tipo de dado inválido!"));
            }
            // A refused value must leave no row behind.
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 3")).toInt(), 0);
            return;
        }
        InsereClausulaIn(conn(), 3, value);
        sql::Query q(conn());
        q.setSql(QStringLiteral("SELECT numero, data, caracter FROM veska.clausula_in WHERE chave = 3"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        for (const QString &c : {QStringLiteral("numero"), QStringLiteral("data"), QStringLiteral("caracter")})
            QCOMPARE(q.fieldByName(c).isNull(), c != column);
        if (column == QLatin1String("numero")) {
            // Integers and 1.5f are exact as doubles, so an exact comparison holds.
            QCOMPARE(q.fieldByName(column).asFloat(), value.toDouble());
        } else if (column == QLatin1String("data")) {
            const QDateTime read = q.fieldByName(column).asDateTime();
            // When the value gives no valid date and time (the plain QDate row), midnight of its
            // date is what the column must hold.
            const QDateTime sent = value.toDateTime().isValid() ? value.toDateTime() : value.toDate().startOfDay();
            QCOMPARE(read.date(), sent.date());
            QCOMPARE(read.time(), sent.time());
        } else {
            QCOMPARE(q.fieldByName(column).asString(), value.toString());
        }
    }

    void clearEmptiesOnlyItsKey()
    {
        LimpaClausulaIn(conn(), 1);
        LimpaClausulaIn(conn(), 2);
        InsereClausulaIn(conn(), 1, 1.0);
        InsereClausulaIn(conn(), 2, 2.0);
        InsereClausulaIn(conn(), 2, 3.0);
        // Key 2 keeps both of its rows, 2.0 and 3.0, so one key may hold several values and
        // clearing is per key.
        LimpaClausulaIn(conn(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 1")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM veska.clausula_in WHERE chave = 2")).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRoutines)
#include "tst_routines.moc"
