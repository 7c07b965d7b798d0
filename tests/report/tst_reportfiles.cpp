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

#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// Where the output goes when its name is a link or a killed run left work files beside it.
class TestReportTargets : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<const FinishedReport> m_pages;

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    static bool writeFile(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static bool setModified(const QString &fileName, qint64 secondsFromNow)
    {
        const timespec times[2] = {{std::time(nullptr) + secondsFromNow, 0}, {std::time(nullptr) + secondsFromNow, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        StockFixture fixture;
        fixture.addItem("Norte", "A", 1, "Porca", 10, 1.5);
        m_pages = fixture.generate();
    }

    // A link at the target's name, planted in a shared sticky folder by another user and
    // pointing at a file of ours, is replaced by the output as mv replaces it; the file it
    // points at stays as it was.
    void aLinkAtTheTargetIsReplacedNotFollowed_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("PDF over a link to our file") << Output::Pdf << false;
        QTest::newRow("archive over a link to our file") << Output::Archive << false;
        QTest::newRow("print-to-file over a link to our file") << Output::PrintToFile << false;
        QTest::newRow("PDF over a link to no file yet") << Output::Pdf << true;
    }

    void aLinkAtTheTargetIsReplacedNotFollowed()
    {
        QFETCH(Output, output);
        QFETCH(bool, dangling);
        const passwd *nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody)
            QSKIP("planting another user's link needs root and the user nobody");
        QTemporaryDir ours;
        QTemporaryDir shared;
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString victim = ours.filePath(QStringLiteral("guardado.pdf"));
        if (!dangling)
            QVERIFY(writeFile(victim, "o arquivo de root"));
        const QString target = shared.filePath(QStringLiteral("r.pdf"));
        QVERIFY(QFile::link(victim, target));
        QCOMPARE(::lchown(QFile::encodeName(target).constData(), nobody->pw_uid, nobody->pw_gid), 0);

        QCOMPARE(writeOutput(output, *m_pages, target), QString());
        QCOMPARE(entries(shared.path()), QStringList{QStringLiteral("r.pdf")});
        QVERIFY(!QFileInfo(target).isSymLink());
        QVERIFY(readAll(target).startsWith("%PDF") || output == Output::Archive);
        QCOMPARE(QFileInfo(target).ownerId(), ::geteuid());
        if (dangling)
            QVERIFY(!QFile::exists(victim));
        else
            QCOMPARE(readAll(victim), QByteArray("o arquivo de root"));
    }

    // Work files that a killed run left for the same target go with the next run; what is
    // not such a leftover stays: another target's, another user's, one a live writer holds,
    // and one newer than the run.
    void theWorkFilesOfAKilledRunGoWithTheNextRun()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("r.pdf"));
        QVERIFY(writeFile(target, "o relatório anterior"));
        const QString killed = dir.filePath(QStringLiteral(".r.pdf.aB3xZ9"));
        const QString otherTarget = dir.filePath(QStringLiteral(".s.pdf.aB3xZ9"));
        const QString notOurs = dir.filePath(QStringLiteral(".r.pdf.Nobody"));
        const QString held = dir.filePath(QStringLiteral(".r.pdf.HeLd01"));
        const QString newer = dir.filePath(QStringLiteral(".r.pdf.NeWer1"));
        const QString notAWorkFile = dir.filePath(QStringLiteral(".r.pdf.toolong1"));
        for (const QString &file : {killed, otherTarget, notOurs, held, newer, notAWorkFile}) {
            QVERIFY(writeFile(file, "parte de um relatório"));
            QVERIFY(setModified(file, file == newer ? 3600 : -3600));
        }
        const passwd *nobody = ::getpwnam("nobody");
        const bool asRoot = ::geteuid() == 0 && nobody;
        if (asRoot)
            QCOMPARE(::chown(QFile::encodeName(notOurs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        // A live writer: the lock belongs to the file opened here, not to this process.
        const int writer = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QCOMPARE(::flock(writer, LOCK_EX), 0);

        QCOMPARE(writeOutput(Output::Pdf, *m_pages, target), QString());
        QStringList expected{QStringLiteral(".r.pdf.HeLd01"), QStringLiteral(".r.pdf.NeWer1"),
                             QStringLiteral(".r.pdf.toolong1"), QStringLiteral(".s.pdf.aB3xZ9"), QStringLiteral("r.pdf")};
        if (asRoot)
            expected.insert(0, QStringLiteral(".r.pdf.Nobody"));
        expected.sort();
        QCOMPARE(entries(dir.path()), expected);
        QVERIFY(readAll(target).startsWith("%PDF"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestReportFiles files;
    TestReportNonFiles nonFiles;
    TestReportTargets targets;
    return QTest::qExec(&files, argc, argv) | QTest::qExec(&nonFiles, argc, argv) | QTest::qExec(&targets, argc, argv);
}

#include "tst_reportfiles.moc"
