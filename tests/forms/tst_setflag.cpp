/*
 * Tests two static helpers of the global form that set provider flags on a query's fields. Each
 * test opens its own admin connection from environment variables and a one-row query with columns
 * A, B, C and a, all marked required. Cleanup then drops both. The data-driven test gives every
 * field the same flags, calls SetFlagKey and checks each field's result in column order. The
 * second test checks how far SetFlagField gets through a name list before it throws.
 */
#include "forms/globalform7.h"
#include "platform/core/errors.h"
#include "platform/sql/connection.h"
#include "platform/sql/query.h"

#include <QTest>

#include <memory>

using r200::sql::ProviderFlag;
using r200::sql::ProviderFlags;
using r200::sql::Query;

// Registers ProviderFlags so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(ProviderFlags)

// The update flags that the base window sets on a data set's fields.
class TestSetFlag : public QObject
{
    Q_OBJECT

    std::unique_ptr<r200::sql::Connection> m_conn;
    std::unique_ptr<Query> m_query;

    static QString env(const char *name) { return qEnvironmentVariable(name); }

private Q_SLOTS:
    void init()
    {
        // Stops at once when the server is unknown, instead of failing later inside open().
        if (env("R200_SERVER_NAME").isEmpty())
            QFAIL("R200_SERVER_NAME is not set: run the suite through scripts/test.sh");
        m_conn = std::make_unique<r200::sql::Connection>(QStringLiteral("tst_setflag"));
        m_conn->setParam(QStringLiteral("Database"), env("R200_SERVER_NAME"));
        m_conn->setParam(QStringLiteral("User_Name"), env("R200_ADMIN_USER"));
        m_conn->setParam(QStringLiteral("Password"), env("R200_ADMIN_PASSWORD"));
        m_conn->open();
        m_query = std::make_unique<Query>(*m_conn);
        // The lowercase "a" lets a row check case-sensitive matching: key "A" must not make field
        // "a" a key.
        m_query->setSql(QStringLiteral("SELECT 1 AS \"A\", 2 AS \"B\", 3 AS \"C\", 4 AS \"a\""));
        m_query->open();
        // Every field starts required, so a test can see which helper clears that mark.
        for (int i = 0; i < m_query->fieldCount(); ++i)
            m_query->field(i).setRequired(true);
    }
    void cleanup()
    {
        // The query is released before the connection it was opened on.
        m_query.reset();
        m_conn.reset();
    }

    void setFlagKeyMarksKeysAndTakesInWhereFromTheRest_data()
    {
        QTest::addColumn<ProviderFlags>("before");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<ProviderFlags>>("after"); // A, B, C, a

        const ProviderFlags key = ProviderFlags(ProviderFlag::InUpdate) | ProviderFlag::InWhere | ProviderFlag::InKey;
        const ProviderFlags all = key | ProviderFlag::Hidden;
        const ProviderFlags allButWhere = ProviderFlags(ProviderFlag::InUpdate) | ProviderFlag::InKey | ProviderFlag::Hidden;
        // Fields A and B become exactly key, losing Hidden. C and a keep all flags except InWhere.
        QTest::newRow("keys A and B on fields A, B, C (names compared exactly)")
            << all << QStringList{QStringLiteral("A"), QStringLiteral("B")}
            << QList<ProviderFlags>{key, key, allButWhere, allButWhere};
        // Non-key fields stay Hidden because there is no InWhere to remove. Field C becomes
        // exactly key.
        QTest::newRow("a key replaces every flag, also Hidden")
            << ProviderFlags(ProviderFlag::Hidden) << QStringList{QStringLiteral("C")}
            << QList<ProviderFlags>{ProviderFlag::Hidden, ProviderFlag::Hidden, key, ProviderFlag::Hidden};
        // With no matching name, every field only loses InWhere.
        QTest::newRow("a key name the data set lacks changes no key")
            << all << QStringList{QStringLiteral("Z")}
            << QList<ProviderFlags>{allButWhere, allButWhere, allButWhere, allButWhere};
    }
    void setFlagKeyMarksKeysAndTakesInWhereFromTheRest()
    {
        QFETCH(ProviderFlags, before);
        QFETCH(QStringList, keys);
        QFETCH(QList<ProviderFlags>, after);
        for (int i = 0; i < m_query->fieldCount(); ++i)
            m_query->field(i).setProviderFlags(before);
        TCF_Global_Form7::SetFlagKey(*m_query, keys);
        // Checked first, so that after.at(i) below stays in range.
        QCOMPARE(m_query->fieldCount(), after.size());
        for (int i = 0; i < m_query->fieldCount(); ++i) {
            // The field name in the message shows which field failed.
            QVERIFY2(m_query->field(i).providerFlags() == after.at(i), qPrintable(m_query->field(i).name()));
            QVERIFY(m_query->field(i).required()); // SetFlagKey leaves the required mark
        }
    }

    // Names are handled in list order. B, before the missing name, gets Hidden and loses required.
    // C, after it, is untouched, and unlisted A stays required.
    void setFlagFieldStopsAtAMissingName()
    {
        const ProviderFlags hidden(ProviderFlag::Hidden);
        try {
            TCF_Global_Form7::SetFlagField(*m_query, {QStringLiteral("B"), QStringLiteral("NOPE"), QStringLiteral("C")},
                                           hidden);
            // Reached only when no exception was thrown.
            QFAIL("a missing field must raise the data-access layer's error");
        } catch (const r200::Error &) {
        }
        QCOMPARE(m_query->fieldByName(QStringLiteral("B")).providerFlags(), hidden);
        QVERIFY(!m_query->fieldByName(QStringLiteral("B")).required());
        QVERIFY(m_query->fieldByName(QStringLiteral("C")).providerFlags() != hidden);
        QVERIFY(m_query->fieldByName(QStringLiteral("C")).required());
        QVERIFY(m_query->fieldByName(QStringLiteral("A")).required());
    }
};

QTEST_MAIN(TestSetFlag)
#include "tst_setflag.moc"
