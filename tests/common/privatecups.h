#pragma once

// A private CUPS scheduler for tests: our own configuration under a temporary folder,
// listening on a local socket that CUPS_SERVER points at, so that the machine's own CUPS is
// never touched. Queues are raw (no driver) and paused, so every job stays in the spool
// folder as the very PDF that Qt sent. Without a queue the process sees no printer at all.
// cupsd must run as root (it changes to its own user for filters and backends).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

class PrivateCups
{
public:
    PrivateCups() = default;
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;
    ~PrivateCups()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
        }
    }

    // Starts the scheduler and points this process at it; must come before the process
    // first asks for printers (libcups keeps the server it found first). Returns what went
    // wrong, empty when it runs.
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        for (const char *folder : {"conf", "spool", "tmp", "cache", "state", "log"})
            if (!QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)))
                return QStringLiteral("cannot make %1").arg(QString::fromLatin1(folder));
        const QString socket = path(QStringLiteral("cups.sock"));
        if (!write(path(QStringLiteral("conf/cupsd.conf")),
                   QStringLiteral("Listen %1\nLogLevel warn\nDirtyCleanInterval 0\nWebInterface No\nBrowsing No\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                       .arg(socket))
            || !write(path(QStringLiteral("conf/cups-files.conf")),
                      QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/tmp\n"
                                     "CacheDir %1/cache\nStateDir %1/state\nAccessLog %1/log/access_log\n"
                                     "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                                     "Printcap %1/printcap\nFileDevice Yes\n")
                          .arg(m_dir.path())))
            return QStringLiteral("cannot write the configuration");
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("conf/cupsd.conf")),
                       QStringLiteral("-s"), path(QStringLiteral("conf/cups-files.conf"))});
        if (!m_cupsd.waitForStarted())
            return m_cupsd.errorString();
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(socket) && clock.elapsed() < 10000)
            QThread::msleep(20);
        if (!QFileInfo::exists(socket))
            return QString::fromLocal8Bit(m_cupsd.readAllStandardError());
        qputenv("CUPS_SERVER", socket.toLocal8Bit());
        return {};
    }

    // Adds a raw queue, paused; returns what the tools said (empty when all went well).
    QString addQueue(const QString &name)
    {
        const QString added = run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-v"),
                                                              QStringLiteral("file:///dev/null"), QStringLiteral("-E")});
        return added + run(QStringLiteral("cupsdisable"), {name});
    }

    QString removeQueue(const QString &name) { return run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(30000);
        return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    }

private:
    static bool write(const QString &fileName, const QString &text)
    {
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/r200cups-XXXXXX")};
    QProcess m_cupsd;
};
