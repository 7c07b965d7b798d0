/*
 * Tests how the library writes its log files. Each entry goes through SaveLog into
 * LogPDV/<prefix><yyMMdd>.txt under a base folder. The module's own R200_ log goes through
 * appendToLog, in UTF-8 with LF line ends and readable by its user only. The static logFolder
 * picks the folder from the executable's folder and the HOME and XDG_STATE_HOME variables. init()
 * gives every test a fresh temporary folder and library, and cleanup() releases the library before
 * the folder. Most checks match the whole file: the version line first, then the entries in the
 * order they were written.
 */
#include "data/globallibrary.h"
#include "platform/core/version.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace r200;

// Test fixture. Each test slot sees only its own temporary folder and library, so no file carries
// over between tests.
class TestSaveLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Released in cleanup() before m_dir, so the library never outlives the folder it was pointed
    // at.
    std::unique_ptr<TGlobal_Library> m_lib;

    // A file the module started: the version line, then the entries.
    static QByteArray versionLine() { return QByteArray(versionText()) + "\r\n"; }

    // Reads today's file for the given prefix under the test folder. An absent or unreadable file
    // gives "<missing>", so a failed comparison shows that the file was never written rather than
    // an empty text.
    QByteArray logBytes(const QString &name = QStringLiteral("Notificacoes_"))
    {
        // The name is the prefix, then today's date as yyMMdd, then ".txt", under the LogPDV
        // subfolder that the library creates.
        QFile f(m_dir->filePath(QStringLiteral("LogPDV/") + name + QDate::currentDate().toString(QStringLiteral("yyMMdd"))
                                + QStringLiteral(".txt")));
        // readAll returns the raw bytes, so the tests can check encoding and line ends byte by
        // byte.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        // The folder comes first because the library's base folder is taken from its path on the
        // next lines.
        m_dir = std::make_unique<QTemporaryDir>();
        m_lib = std::make_unique<TGlobal_Library>();
        // Set before any SaveLog call, so no test writes beside the test executable.
        m_lib->setLogBaseDir(m_dir->path());
    }
    void cleanup()
    {
        // Library first, then the folder, which QTemporaryDir deletes together with its contents.
        m_lib.reset();
        m_dir.reset();
    }

    void entries_data()
    {
        // Message handed to SaveLog with an empty prefix, which writes to the Notificacoes_ file.
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("expected"); // a regular expression over the whole file
        // The time stamp as a pattern: two digits, '/', two digits, '/', four digits, a space, a
        // time with seconds, then " - ".
        const QString stamp = QStringLiteral("\\d\\d/\\d\\d/\\d\\d\\d\\d \\d\\d:\\d\\d:\\d\\d - ");
        // Upper-case INICIO or FIM anywhere in the message drops the stamp. FIM alone adds an
        // empty line after the entry. When both words appear, the entry gets no empty line.
        // Lower-case words count as neither.
        QTest::newRow("INICIO is written bare") << "Processo INICIO" << "Processo INICIO\r\n";
        QTest::newRow("FIM is written bare with an empty line") << "Processo FIM" << "Processo FIM\r\n\r\n";
        // "FIMBRIA" contains FIM, so matching is by substring, not by whole word.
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
        // Latin-1 maps each byte to one character, so the pattern sees the file's bytes as they
        // are, even non-ASCII ones.
        const QString text = QString::fromLatin1(logBytes());
        // Escaped because the version text may hold characters that are special in a pattern, such
        // as dots.
        const QString version = QRegularExpression::escape(QString::fromLatin1(versionLine()));
        // \A and \z anchor the match to the whole file, so a missing version line, an extra line
        // or an LF instead of CRLF all fail.
        QVERIFY2(QRegularExpression(QStringLiteral("\\A") + version + expected + QStringLiteral("\\z")).match(text).hasMatch(),
                 qPrintable(text));
    }

    void appendsToTheDaysFileInAnsiText()
    {
        // Two calls with the same prefix append to one day's file. The version line appears only
        // once, at the top.
        m_lib->SaveLog(QStringLiteral("Operação INICIO"), QStringLiteral("Balanca_"));
        m_lib->SaveLog(QStringLiteral("Operação FIM"), QStringLiteral("Balanca_"));
        // Each non-ASCII letter is expected as a single byte, not as UTF-8, and every line ends in
        // CRLF.
        QCOMPARE(logBytes(QStringLiteral("Balanca_")),
                 versionLine() + QByteArray("Opera\xe7\xe3o INICIO\r\nOpera\xe7\xe3o FIM\r\n\r\n"));
    }

    // The module's own log is this system's text, UTF-8 with LF, and its user's alone,
    // whatever the umask lets other files be.
    void theModulesOwnLogIsUtf8ForItsUserAlone()
    {
        // With umask 022 a newly created file would usually get mode 0644. The 0600 check below
        // shows the library narrows it itself.
        const mode_t umaskBefore = ::umask(022);
        m_lib->appendToLog(QStringLiteral("Relatório concluído"));
        m_lib->appendToLog(QStringLiteral("Relatório FIM"));
        ::umask(umaskBefore);
        const QByteArray bytes = logBytes(QStringLiteral("R200_"));
        // Unlike SaveLog files, lines end in a bare LF. The first entry is stamped, while the FIM
        // entry is bare and followed by an empty line.
        const QRegularExpression expected(QStringLiteral("\\A%1\n\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - Relatório concluído\nRelatório FIM\n\n\\z")
                                              .arg(QRegularExpression::escape(QString::fromLatin1(versionText()))));
        // Decoding as UTF-8 fails to give "ó" if the file were written in Latin-1, so the match
        // also checks the encoding.
        QVERIFY2(expected.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(m_dir->filePath(QStringLiteral("LogPDV/R200_")
                                                         + QDate::currentDate().toString(QStringLiteral("yyMMdd"))
                                                         + QStringLiteral(".txt"))).constData(),
                       &st) == 0);
        // Only the permission bits are compared, so the file type bits do not matter.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // Where the log goes: beside the executable when its folder takes files, else the
    // user's state folder. "%T" stands for a fresh temporary folder; a null XDG_STATE_HOME
    // leaves it unset.
    void logFolder_data()
    {
        // Folder of the executable, with %T replaced by the test folder.
        QTest::addColumn<QString>("exeDir");
        // A null string means the variable is unset. An empty or relative value is passed on as it
        // is.
        QTest::addColumn<QString>("xdgStateHome");
        QTest::addColumn<QString>("expected");
        // %T/bin is created by the test and is writable, so the log goes beside it.
        QTest::newRow("writable folder: beside the executable") << "%T/bin" << "%T/state" << "%T/bin/LogPDV";
        QTest::newRow("missing folder: the state folder") << "%T/gone" << "%T/state" << "%T/state/r200/LogPDV";
        // A folder under /usr is never used even if writable, as when running as root.
        QTest::newRow("installed in /usr/bin: the state folder, also for root")
            << "/usr/bin" << "%T/state" << "%T/state/r200/LogPDV";
        QTest::newRow("/usr/local/bin is under /usr") << "/usr/local/bin" << "%T/state" << "%T/state/r200/LogPDV";
        QTest::newRow("no XDG_STATE_HOME: ~/.local/state") << "/usr/bin" << QString() << "%T/home/.local/state/r200/LogPDV";
        // A relative state folder is treated as if the variable were unset, falling back to HOME.
        QTest::newRow("relative XDG_STATE_HOME is ignored")
            << "/usr/bin" << "state" << "%T/home/.local/state/r200/LogPDV";
    }
    void logFolder()
    {
        QFETCH(QString, exeDir);
        QFETCH(QString, xdgStateHome);
        QFETCH(QString, expected);
        // Turns a %T pattern into a real path, e.g. "%T/state" becomes "<temp>/state".
        const auto place = [this](QString s) { return s.replace(QLatin1String("%T"), m_dir->path()); };
        // Only bin is created. "%T/gone" stays absent for the missing-folder row.
        QVERIFY(QDir().mkpath(place(QStringLiteral("%T/bin"))));
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldState = qgetenv("XDG_STATE_HOME");
        // Kept apart from oldState because qgetenv gives an empty array both for an unset and for
        // an empty variable.
        const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        // HOME points into the test folder, so the ~/.local/state fallback resolves there.
        qputenv("HOME", place(QStringLiteral("%T/home")).toLocal8Bit());
        if (xdgStateHome.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", place(xdgStateHome).toLocal8Bit());

        const QString folder = TGlobal_Library::logFolder(place(exeDir));

        // The environment is restored before QCOMPARE, because a failed comparison leaves the
        // function at once.
        qputenv("HOME", oldHome);
        if (hadState)
            qputenv("XDG_STATE_HOME", oldState);
        else
            qunsetenv("XDG_STATE_HOME");
        QCOMPARE(folder, place(expected));
    }

    void folderThatCannotBeCreatedWritesNothing()
    {
        // A regular file where the log folder should go, so LogPDV cannot be created under it.
        QFile blocker(m_dir->filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
        blocker.close();
        m_lib->setLogBaseDir(blocker.fileName());
        // Passes if SaveLog returns without throwing. Nothing written is checked.
        m_lib->SaveLog(QStringLiteral("x"), QString()); // no exception, nothing written
    }
};

// Runs the fixture with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestSaveLog)
#include "tst_savelog.moc"
