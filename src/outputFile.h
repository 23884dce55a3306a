#pragma once

#include <QByteArray>
#include <QString>

// A file written under a temporary name in the folder of `path` and put in place by commit(),
// so that a failed or abandoned write leaves whatever had the name as it was. Nothing is ever
// written through the name: a symbolic link, a directory or any other non-regular file there is
// refused, and a regular file there (a hard link included) is replaced by name, its data untouched.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);
    ~OutputFile(); // removes the temporary file unless it was committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file. A new file gets `newFileMode` (POSIX bits, less the umask);
    // a replaced file keeps its own permission bits. False, with errorString(), on failure.
    bool open(int newFileMode = 0666);
    // Writes all `size` bytes; false on any failure (a full disk, a file-size limit).
    bool write(const char *data, qint64 size);
    // Flushes the temporary file to disk and renames it over `path`.
    bool commit();
    // What failed, naming the file or folder concerned.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what, int errorNumber);
    void discard();

    QString m_path;
    QByteArray m_tempPath;
    int m_fd = -1;
    QString m_error;
};
