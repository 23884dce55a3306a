/*
 * Builds a file's identity with lstat: device, inode, size and nanosecond modification time,
 * joined as "dev:ino:size:sec.nsec".
 */
#include "io/fileIdentity.h"

#include <QFile>

#include <sys/stat.h>

QByteArray fileIdentity(const QString &path)
{
    struct stat status;
    // A symbolic link at the path counts as no regular file, so it yields an empty identity.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return QByteArray();
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':'
        + QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(status.st_mtim.tv_nsec));
}
