// The report's file outputs (PDF, archive, the printer's print-to-file) on a file system that
// runs full, and on targets that are not files: the older file stays as it was, byte for
// byte, the failure says so, and nothing hangs or grows.

#include "reportfixture.h"

#include "platform/core/errors.h"
#include "platform/report/archive.h"
#include "platform/report/pdfexport.h"
#include "platform/report/printing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace r200::report;
using namespace r200::report::testing;

namespace {

enum class Output { Pdf, Archive, PrintToFile };

void writeOutputOrThrow(Output output, const FinishedReport &pages, const QString &fileName)
{
    switch (output) {
    case Output::Pdf:
        writePdf(pages, fileName);
        break;
    case Output::Archive:
        saveArchive(pages, fileName);
        break;
    case Output::PrintToFile: {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, pages);
        printer.setOutputFileName(fileName);
        printPages(pages, printer);
        break;
    }
    }
}

// The error text, empty when the output was written.
QString writeOutput(Output output, const FinishedReport &pages, const QString &fileName)
{
    try {
        writeOutputOrThrow(output, pages, fileName);
    } catch (const r200::Error &e) {
        return e.text();
    }
    return QString();
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


} // namespace

Q_DECLARE_METATYPE(Output)

class TestReportFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_mount;
    std::shared_ptr<const FinishedReport> m_pages;
    std::shared_ptr<const FinishedReport> m_longPages; // enough for two PDF writers

    static bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                        && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return ok;
    }

    // Fills the file system until at most `freeBytes` are left.
    static bool fillUpTo(const QString &folder, qint64 freeBytes)
    {
        struct statvfs fs;
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            return false;
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (available <= freeBytes)
            return true;
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        filler.write(QByteArray(available - freeBytes, 'x'));
        filler.flush();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        StockFixture fixture;
        for (int i = 0; i < 300; ++i)
            fixture.addItem(i % 2 ? "Norte" : "Sul", QString(QChar(u'A' + i % 5)), i, QStringLiteral("Item %1").arg(i), i, i * 1.5);
        m_pages = fixture.generate();
        QVERIFY(m_pages->pageCount() > 3);
        StockFixture longFixture;
        for (int i = 0; i < 28000; ++i)
            longFixture.addItem(i % 2 ? "Norte" : "Sul", QString(QChar(u'A' + i % 5)), i, QStringLiteral("Item %1").arg(i), i, i * 1.5);
        m_longPages = longFixture.generate();
        QVERIFY(m_longPages->pageCount() >= 400);
    }

    void init()
    {
        m_mount = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(m_mount));
        QString why;
        if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                           QStringLiteral("size=32m"), QStringLiteral("r200test"), m_mount}, &why))
            QSKIP(qPrintable(QStringLiteral("no small tmpfs to fill (mounting needs root and the mount "
                                            "capability): %1").arg(why)));
    }

    void cleanup()
    {
        run(QStringLiteral("umount"), {m_mount});
    }

    void aFullDiskLeavesTheOldFileAsItWas_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<bool>("longReport");
        QTest::newRow("PDF file") << Output::Pdf << false;
        QTest::newRow("long PDF file, pages written on every core") << Output::Pdf << true;
        QTest::newRow("archive file") << Output::Archive << false;
        QTest::newRow("printer's print-to-file") << Output::PrintToFile << false;
    }

    void aFullDiskLeavesTheOldFileAsItWas()
    {
        QFETCH(Output, output);
        QFETCH(bool, longReport);
        const FinishedReport &pages = longReport ? *m_longPages : *m_pages;
        const QString target = m_mount + QStringLiteral("/relatorio.out");
        // The old file is a good output of the first page range: a complete file in its own right.
        QCOMPARE(writeOutput(output, pages, target), QString());
        const QByteArray old = readAll(target);
        QVERIFY(!old.isEmpty());
        QVERIFY(fillUpTo(m_mount, 8 * 1024));

        const QString error = writeOutput(output, pages, target);
        QVERIFY2(error.startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + target), qPrintable(error));
        QCOMPARE(readAll(target), old);
        // Nothing is left beside it: no work file.
        const auto entries = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(m_mount).entryList(entries).size(), 2);

        // With room again, the new file replaces the old one whole.
        QVERIFY(QFile::remove(m_mount + QStringLiteral("/filler")));
        QCOMPARE(writeOutput(output, pages, target), QString());
        QVERIFY(readAll(target).size() > 0);
        QCOMPARE(QDir(m_mount).entryList(entries).size(), 1);
    }

    // The pages of a long report leave memory for a temporary file; on a temporary folder that
    // runs full they stay in memory instead, and every page reads back.
    void aFullTemporaryFolderKeepsThePagesInMemory()
    {
        QVERIFY(fillUpTo(m_mount, 64 * 1024));
        const QByteArray oldTempFolder = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_mount));
        const auto restore = qScopeGuard([&] {
            oldTempFolder.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTempFolder);
        });
        StockFixture fixture;
        for (int i = 0; i < 3000; ++i)
            fixture.addItem(i % 2 ? "Norte" : "Sul", QString(QChar(u'A' + i % 5)), i, QStringLiteral("Item %1").arg(i), i, i * 1.5);
        ReportGenerator generator(fixture.report);
        generator.setPageMemoryBudget(1);
        generator.generateAll();
        const auto pages = generator.pages();
        QVERIFY(pages->pageCount() > 40);
        for (int p = 0; p < pages->pageCount(); ++p)
            QVERIFY(!pages->page(p)->commands.empty());
    }
};

// Targets that are not files are refused at once: no growing without end, no waiting for a
// reader, and nothing created beside them.
class TestReportNonFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aTargetThatIsNotAFileIsRefused_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<QString>("target");
        QTest::newRow("PDF to /dev/full") << Output::Pdf << QStringLiteral("/dev/full");
        QTest::newRow("PDF to a pipe") << Output::Pdf << QStringLiteral("fifo");
        QTest::newRow("archive to /dev/full") << Output::Archive << QStringLiteral("/dev/full");
        QTest::newRow("print-to-file to a pipe") << Output::PrintToFile << QStringLiteral("fifo");
    }

    void aTargetThatIsNotAFileIsRefused()
    {
        QFETCH(Output, output);
        QFETCH(QString, target);
        QTemporaryDir dir;
        if (target == QLatin1String("fifo")) {
            target = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        }
        StockFixture fixture;
        fixture.addItem("Norte", "A", 1, "Porca", 10, 1.5);
        const auto pages = fixture.generate();

        QElapsedTimer clock;
        clock.start();
        const QString error = writeOutput(output, *pages, target);
        QCOMPARE(error, QStringLiteral("Não foi possível gravar o arquivo %1: não é um arquivo comum").arg(target));
        QVERIFY(clock.elapsed() < 5000);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestReportFiles files;
    TestReportNonFiles nonFiles;
    return QTest::qExec(&files, argc, argv) | QTest::qExec(&nonFiles, argc, argv);
}

#include "tst_reportfiles.moc"
