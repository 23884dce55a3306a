#include "io/outputFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char kTemporarySuffix[] = ".tmp";

// A temporary file of a save still running is locked by it: an unlocked one of ours was left by a
// save that was killed, and holds a full copy of some text for nobody.
void removeStaleTemporaryFiles(const QByteArray &folder, const QByteArray &prefix)
{
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return;
    const int folderFd = ::dirfd(listing);
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(kTemporarySuffix))
            continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

} // namespace

OutputFile::OutputFile(const QString &path)
    : m_path(path)
{
}

OutputFile::~OutputFile()
{
    discard();
}

QByteArray OutputFile::temporaryNamePrefix(const QString &path)
{
    // Tied to the output's name, so a save clears what an earlier save of the same output left.
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    return ".quendral-" + QCryptographicHash::hash(name, QCryptographicHash::Md5).toHex().left(12) + '-';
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

bool OutputFile::open(int permittedMode)
{
    discard();
    m_error.clear();
    const QByteArray target = QFile::encodeName(m_path);
    int mode = permittedMode & 0777;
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
        // Someone else's world-writable file at the name must not open up what we write.
        mode &= int(existing.st_mode & 0777);
        replacing = true;
    } else if (errno != ENOENT) {
        return fail(m_path, errno);
    }

    // The temporary file sits beside the target, so that the rename never crosses file systems.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
    removeStaleTemporaryFiles(folder, temporaryNamePrefix(m_path));
    if (!openUnnamed(folder, mode) && !openNamed(folder, mode))
        return false;
    // Held until the file is in place, so that no other save takes it for a stale one.
    ::flock(m_fd, LOCK_EX);
    // The umask applied to a new file; a replaced one keeps exactly the bits it may.
    if (replacing && ::fchmod(m_fd, mode_t(mode)) != 0)
        return fail(m_path, errno);
    return true;
}

// O_TMPFILE: the file gets its name only once it is complete. Linking it needs /proc.
bool OutputFile::openUnnamed(const QByteArray &folder, int mode)
{
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) != 0)
        return false;
    m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode));
    return m_fd >= 0;
#else
    Q_UNUSED(folder);
    Q_UNUSED(mode);
    return false;
#endif
}

bool OutputFile::openNamed(const QByteArray &folder, int mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = randomTemporaryPath(folder);
        const int fd
            = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail(QStringLiteral("%1: cannot create a file").arg(QFileInfo(m_path).path()), errno);
    }
    return fail(QStringLiteral("%1: cannot create a file").arg(QFileInfo(m_path).path()), EEXIST);
}

// A short name: the target's name plus a suffix could pass the name-length limit.
QByteArray OutputFile::randomTemporaryPath(const QByteArray &folder) const
{
    return folder + '/' + temporaryNamePrefix(m_path) + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
        + kTemporarySuffix;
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
    if (m_tempPath.isEmpty()) {
        // linkat() cannot replace a file: the complete file gets a temporary name, then the rename
        // below puts it in place.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
        for (int attempt = 0; attempt < 100 && m_tempPath.isEmpty(); ++attempt) {
            const QByteArray candidate = randomTemporaryPath(folder);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_tempPath = candidate;
            else if (errno != EEXIST)
                return fail(m_path, errno);
        }
        if (m_tempPath.isEmpty())
            return fail(m_path, EEXIST);
    }
    // rename() replaces whatever has the name by now, a link included, and never follows it.
    if (::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(m_path, errno);
    m_tempPath.clear();
    // Closed only now: the lock keeps the temporary name safe from other saves until the rename.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(m_path, errno);
    return true;
}
