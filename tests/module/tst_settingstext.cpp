#include "module/settingstext.h"

#include <QTest>

using r200::module::settingsValue;

class TestSettingsText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void value_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("exact name") << "SERVER NAME=plant" << "SERVER NAME" << "plant";
        QTest::newRow("name in lower case") << "server name=plant" << "SERVER NAME" << "plant";
        QTest::newRow("blank before '=' does not define the name") << "SERVER NAME =plant" << "SERVER NAME" << "";
        QTest::newRow("blanks after '=' stay in the value") << "PASSWORD= pw " << "PASSWORD" << " pw ";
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
        QTEST(settingsValue(text, name), "value");
    }
};

QTEST_GUILESS_MAIN(TestSettingsText)
#include "tst_settingstext.moc"
