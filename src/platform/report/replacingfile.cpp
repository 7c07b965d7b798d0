#include "platform/report/replacingfile.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r200::report {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a name stands for: a symbolic link is followed, so the link itself stays.
QString resolved(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
        return info.symLinkTarget(); // a dangling link: its target is created
    }
    return info.absoluteFilePath();
}

} // namespace

ReplacingFile::ReplacingFile(const QString &target)
    : m_target(target)
{
    const QString path = resolved(target);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        fail(QStringLiteral("não é um arquivo comum"));

    const QFileInfo info(path);
    m_work = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                              + QStringLiteral(".XXXXXX"));
    if (!m_work->open())
        fail(m_work->errorString());
    // The new file gets the permissions a fresh file would get, or those of the file it replaces.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = (::stat(QFile::encodeName(path).constData(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
    ::fchmod(m_work->handle(), mode);
    m_work->close();
}

ReplacingFile::~ReplacingFile() = default;

QString ReplacingFile::workPath() const
{
    return m_work->fileName();
}

void ReplacingFile::fail(const QString &why) const
{
    throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_target, why));
}

void ReplacingFile::commit()
{
    const QByteArray work = QFile::encodeName(m_work->fileName());
    const int fd = ::open(work.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(systemError(errno));
    struct stat st;
    const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    const int synced = ::fsync(fd);
    const int syncError = errno;
    ::close(fd);
    if (empty)
        fail(QStringLiteral("nada foi gravado"));
    if (synced != 0)
        fail(systemError(syncError));
    if (::rename(work.constData(), QFile::encodeName(resolved(m_target)).constData()) != 0)
        fail(systemError(errno));
    m_work->setAutoRemove(false);
    // The rename reaches the disk with the folder's entry.
    const int dir = ::open(QFile::encodeName(QFileInfo(resolved(m_target)).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace r200::report
