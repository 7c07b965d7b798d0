/*
 * Checks how settings text of NAME=value lines is read. value() runs rows through settingsValue.
 * decoding() first turns raw bytes into text with decodeSettingsText and then looks up the same
 * way. absurdSizesAreRefused checks the size limits, which checkedSettingsValue and
 * decodeSettingsText enforce by throwing r200::Error. The rows fix the matching rules: a
 * lower-case name in the text still matches, blanks around '=' are kept, the first matching line
 * wins, and CR LF, lone CR and lone LF each end a line.
 */
#include "module/settingstext.h"

#include "platform/core/errors.h"

#include <QTest>

using namespace r200::module;

class TestSettingsText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the text, the name looked up and the value expected. An absent name and an
    // empty value both expect an empty string, so these rows cannot tell the two apart.
    void value_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("exact name") << "SERVER NAME=plant" << "SERVER NAME" << "plant";
        QTest::newRow("name in lower case") << "server name=plant" << "SERVER NAME" << "plant";
        // The name runs up to the '=' with no trimming, so "SERVER NAME " does not match "SERVER
        // NAME" and the lookup finds nothing.
        QTest::newRow("blank before '=' does not define the name") << "SERVER NAME =plant" << "SERVER NAME" << "";
        QTest::newRow("blanks after '=' stay in the value") << "PASSWORD= pw " << "PASSWORD" << " pw ";
        // Only the first '=' splits name from value: "PASSWORD=a=b==c" gives "a=b==c", and the LF
        // ends it before the next line.
        QTest::newRow("a value with '=' is taken whole") << "PASSWORD=a=b==c\nUSER NAME=u" << "PASSWORD" << "a=b==c";
        QTest::newRow("first line wins") << "USER NAME=first\r\nUSER NAME=second" << "USER NAME" << "first";
        QTest::newRow("CR LF") << "A=1\r\nUSER NAME=u\r\nB=2" << "USER NAME" << "u";
        QTest::newRow("lone CR") << "A=1\rUSER NAME=u\rB=2" << "USER NAME" << "u";
        QTest::newRow("lone LF") << "A=1\nUSER NAME=u\nB=2" << "USER NAME" << "u";
        QTest::newRow("line without '=' is ignored") << "USER NAME\nUSER NAME=u" << "USER NAME" << "u";
        QTest::newRow("missing name") << "USER NAME=u" << "DEFAULT COMPANY" << "";
        QTest::newRow("empty value") << "DEFAULT COMPANY=\nX=1" << "DEFAULT COMPANY" << "";
    }
    void value()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        // QTEST compares the lookup with the "value" column of the current row.
        QTEST(settingsValue(text, name), "value");
    }

    // Both accented rows expect the same string, so the decoder must choose an encoding per input.
    // The cut-sequence row shows that bytes which are not valid UTF-8 are read as Windows-1252
    // instead.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("password");
        QTest::newRow("UTF-8") << QByteArray("PASSWORD=S\xc3\xa3o Jo\xc3\xa3o\xe2\x82\xac") << QStringLiteral("São João€");
        QTest::newRow("Windows-1252") << QByteArray("PASSWORD=S\xe3o Jo\xe3o\x80") << QStringLiteral("São João€");
        QTest::newRow("a cut UTF-8 sequence reads as Windows-1252") << QByteArray("PASSWORD=a\xc3") << QStringLiteral("aÃ");
        QTest::newRow("plain ASCII") << QByteArray("PASSWORD=abc") << QStringLiteral("abc");
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        // The bytes are passed as a NUL-terminated C string, so the decoder sees them only up to
        // the first zero byte.
        QTEST(settingsValue(decodeSettingsText(bytes.constData()), QStringLiteral("PASSWORD")), "password");
    }

    void absurdSizesAreRefused()
    {
        // The PASSWORD value is one character over the limit, while the USER NAME line before it
        // is short, so only the PASSWORD lookup should throw.
        const QByteArray longPassword = "USER NAME=u\nPASSWORD=" + QByteArray(kMaxSettingsValueChars + 1, 'x');
        const QString text = decodeSettingsText(longPassword.constData());
        QCOMPARE(checkedSettingsValue(text, QStringLiteral("USER NAME")), QStringLiteral("u"));
        QVERIFY_THROWS_EXCEPTION(r200::Error, checkedSettingsValue(text, QStringLiteral("PASSWORD")));
        // The call is made again so the message can be read; it names the setting and the limit.
        try {
            checkedSettingsValue(text, QStringLiteral("PASSWORD"));
        } catch (const r200::Error &e) {
            QCOMPARE(e.text(), QStringLiteral("Valor de PASSWORD longo demais no texto de configuração (mais de 4096 caracteres)"));
        }
        // A 10 MiB text is refused by decodeSettingsText itself, before any lookup.
        const QByteArray huge = "PASSWORD=" + QByteArray(10 * 1024 * 1024, 'x');
        QVERIFY_THROWS_EXCEPTION(r200::Error, decodeSettingsText(huge.constData()));
        // Exactly kMaxSettingsTextBytes one-byte characters are accepted and decode to as many
        // characters, so that limit is inclusive.
        const QByteArray limit(kMaxSettingsTextBytes, 'x');
        QCOMPARE(decodeSettingsText(limit.constData()).size(), kMaxSettingsTextBytes);
    }
};

// No GUI is needed here: only text is parsed.
QTEST_GUILESS_MAIN(TestSettingsText)
#include "tst_settingstext.moc"
