#include "data/globallibrary.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace r200;

class TestSaveLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TGlobal_Library> m_lib;

    QByteArray logBytes(const QString &name = QStringLiteral("Notificacoes_"))
    {
        QFile f(m_dir->filePath(QStringLiteral("LogPDV/") + name + QDate::currentDate().toString(QStringLiteral("yyMMdd"))
                                + QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_lib = std::make_unique<TGlobal_Library>();
        m_lib->setLogBaseDir(m_dir->path());
    }
    void cleanup()
    {
        m_lib.reset();
        m_dir.reset();
    }

    void entries_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("expected"); // a regular expression over the whole file
        const QString stamp = QStringLiteral("\\d\\d/\\d\\d/\\d\\d\\d\\d \\d\\d:\\d\\d:\\d\\d - ");
        QTest::newRow("INICIO is written bare") << "Processo INICIO" << "Processo INICIO\r\n";
        QTest::newRow("FIM is written bare with an empty line") << "Processo FIM" << "Processo FIM\r\n\r\n";
        QTest::newRow("FIM inside a word counts") << "SEM FIMBRIA" << "SEM FIMBRIA\r\n\r\n";
        QTest::newRow("both words: bare, no empty line") << "INICIO e FIM" << "INICIO e FIM\r\n";
        QTest::newRow("lower case words get a time stamp") << "inicio e fim" << stamp + "inicio e fim\r\n";
        QTest::newRow("plain entry") << "Mensagem" << stamp + "Mensagem\r\n";
    }
    void entries()
    {
        QFETCH(QString, msg);
        QFETCH(QString, expected);
        m_lib->SaveLog(msg, QString());
        const QString text = QString::fromLatin1(logBytes());
        QVERIFY2(QRegularExpression(QStringLiteral("\\A") + expected + QStringLiteral("\\z")).match(text).hasMatch(),
                 qPrintable(text));
    }

    void appendsToTheDaysFileInAnsiText()
    {
        m_lib->SaveLog(QStringLiteral("Operação INICIO"), QStringLiteral("Balanca_"));
        m_lib->SaveLog(QStringLiteral("Operação FIM"), QStringLiteral("Balanca_"));
        QCOMPARE(logBytes(QStringLiteral("Balanca_")), QByteArray("Opera\xe7\xe3o INICIO\r\nOpera\xe7\xe3o FIM\r\n\r\n"));
    }

    void folderThatCannotBeCreatedWritesNothing()
    {
        QFile blocker(m_dir->filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
        blocker.close();
        m_lib->setLogBaseDir(blocker.fileName());
        m_lib->SaveLog(QStringLiteral("x"), QString()); // no exception, nothing written
    }
};

QTEST_GUILESS_MAIN(TestSaveLog)
#include "tst_savelog.moc"
