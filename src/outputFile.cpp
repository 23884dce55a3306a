#include "outputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputFile::OutputFile(const QString &path)
    : m_path(path)
{
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::fail(const QString &what, int errorNumber)
{
    m_error = errorNumber ? QStringLiteral("%1: %2").arg(what, qt_error_string(errorNumber)) : what;
    discard();
    return false;
}

void OutputFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_tempPath.isEmpty())
        ::unlink(m_tempPath.constData());
    m_tempPath.clear();
}

bool OutputFile::open(int newFileMode)
{
    discard();
    m_error.clear();
    const QByteArray target = QFile::encodeName(m_path);
    int mode = newFileMode;
    bool replacing = false;
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0) {
        // A link or a special file at the name may have been planted there: it is left alone.
        if (S_ISLNK(existing.st_mode))
            return fail(QStringLiteral("%1: is a symbolic link").arg(m_path), 0);
        if (S_ISDIR(existing.st_mode))
            return fail(QStringLiteral("%1: is a directory").arg(m_path), 0);
        if (!S_ISREG(existing.st_mode))
            return fail(QStringLiteral("%1: not a regular file").arg(m_path), 0);
        mode = int(existing.st_mode & 0777);
        replacing = true;
    } else if (errno != ENOENT) {
        return fail(m_path, errno);
    }

    // The temporary file sits beside the target, so that the rename never crosses file systems.
    // A short name of our own: the target's name plus a suffix could pass the name-length limit.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate
            = folder + "/.quendral-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = candidate;
            break;
        }
        if (errno != EEXIST)
            return fail(QStringLiteral("%1: cannot create a file").arg(QFileInfo(m_path).path()), errno);
    }
    if (m_fd < 0)
        return fail(QStringLiteral("%1: cannot create a file").arg(QFileInfo(m_path).path()), EEXIST);
    // The umask applied to a new file; a replaced one keeps exactly the bits it had.
    if (replacing && ::fchmod(m_fd, mode_t(mode)) != 0)
        return fail(m_path, errno);
    return true;
}

bool OutputFile::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(m_path, errno);
        }
        data += written;
        size -= written;
    }
    return true;
}

bool OutputFile::commit()
{
    if (m_fd < 0)
        return false;
    // A full disk may only show when the data reaches it; a file system that cannot sync is no failure.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(m_path, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(m_path, errno);
    // rename() replaces whatever has the name by now, a link included, and never follows it.
    if (::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(m_path, errno);
    m_tempPath.clear();
    return true;
}
