/*
 * Picks the text for a failed file operation. It is Qt's own message when that names a cause, else
 * the system's text for ENOSPC when the file's volume has less than one block free.
 */
#include "platform/core/fileerror.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace r200 {

QString fileErrorText(const QFileDevice &file)
{
    const QString text = file.errorString();
    if (text != QFile().errorString()) // Qt's text for an error without a cause
        return text;
    const QStorageInfo storage(QFileInfo(file.fileName()).absolutePath());
    // qMax guards a block size of 0, so that case counts as full only below 1 byte free.
    if (storage.isValid() && storage.bytesAvailable() < qMax(storage.blockSize(), 1))
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return text;
}

} // namespace r200
