#include "platform/report/replacingfile.h"

#include "platform/core/errors.h"
#include "platform/core/interruption.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r200::report {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr int kSuffixLength = 6; // the XXXXXX of ".NAME.XXXXXX"

bool isSuffixChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// When this process started, on the wall clock; false when the system does not tell.
bool processStart(timespec &start)
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The fields after the command's name (which may hold spaces and parentheses); the start
    // is the 22nd field of the line, in clock ticks since the system booted.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kStartField = 22 - 3;
    bool ok = false;
    const qint64 startTicks = fields.size() > kStartField ? fields[kStartField].toLongLong(&ok) : 0;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec boot{};
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0
        || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const qint64 sinceStartNs = (qint64(boot.tv_sec) * 1000000000 + boot.tv_nsec)
                                - startTicks * (1000000000 / ticksPerSecond);
    const qint64 startNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec - sinceStartNs;
    start.tv_sec = time_t(startNs / 1000000000);
    start.tv_nsec = long(startNs % 1000000000);
    return true;
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the work files for `name` in `folder` that a run of this user left when it was
// killed: regular files of the user, older than this process, that no live writer holds
// locked. A writer locks its work file right after creating it; being older than this
// process, a file still being created is not mistaken for a leftover.
void removeLeftovers(const QByteArray &folder, const QByteArray &name)
{
    timespec started{};
    if (!processStart(started))
        return;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = '.' + name + '.';
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName.size() != prefix.size() + kSuffixLength || !entryName.startsWith(prefix))
            continue;
        if (!std::all_of(entryName.end() - kSuffixLength, entryName.end(), isSuffixChar))
            continue;
        const QByteArray path = folder + '/' + entryName;
        struct stat named;
        if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()
            || !before(named.st_mtim, started))
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
            && opened.st_nlink > 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

ReplacingFile::ReplacingFile(const QString &target)
    : m_target(target)
{
    const QFileInfo info(target);
    m_targetPath = info.absoluteFilePath();
    const QByteArray targetPath = QFile::encodeName(m_targetPath);
    // The name itself, not what a link there points to: a link is replaced, as mv replaces it.
    struct stat st;
    const bool exists = ::lstat(targetPath.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        fail(QStringLiteral("não é um arquivo comum"));
    // The new file gets the permissions of the file it replaces, or those a fresh file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : (0666 & ~mask);

    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    removeLeftovers(folder, name);

    static const char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100 && m_workFd < 0; ++attempt) {
        QByteArray work = folder + "/." + name + '.';
        for (int i = 0; i < kSuffixLength; ++i)
            work += kSuffixChars[QRandomGenerator::global()->bounded(int(sizeof kSuffixChars - 1))];
        const int fd = ::open(work.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(systemError(errno));
        }
        ::flock(fd, LOCK_EX); // the file is new: nothing else holds it
        ::fchmod(fd, mode);
        m_workFd = fd;
        m_workPath = QFile::decodeName(work);
    }
    if (m_workFd < 0)
        fail(systemError(EEXIST));
}

ReplacingFile::~ReplacingFile()
{
    if (m_workFd < 0)
        return;
    ::unlink(QFile::encodeName(m_workPath).constData());
    ::close(m_workFd);
}

void ReplacingFile::fail(const QString &why) const
{
    throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_target, why));
}

void ReplacingFile::commit()
{
    struct stat st;
    if (::fstat(m_workFd, &st) != 0)
        fail(systemError(errno));
    if (st.st_size == 0)
        fail(QStringLiteral("nada foi gravado"));
    if (::fsync(m_workFd) != 0)
        fail(systemError(errno));
    // A run asked to stop keeps the older file.
    throwIfInterrupted();
    if (::rename(QFile::encodeName(m_workPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0)
        fail(systemError(errno));
    ::close(m_workFd);
    m_workFd = -1;
    // The rename reaches the disk with the folder's entry.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_targetPath).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace r200::report
