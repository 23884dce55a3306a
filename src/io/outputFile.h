#pragma once

#include <QByteArray>
#include <QString>

// A file written in the folder of `path` and put in place by commit(), so that a failed or abandoned
// write leaves whatever had the name as it was. Nothing is ever written through the name: a symbolic
// link, a directory or any other non-regular file there is refused, and a regular file there (a hard
// link included) is replaced by name, its data untouched.
//
// Where the file system allows it the data is written to a file without a name, which a killed
// process cannot leave behind; elsewhere to a hidden temporary name of ours for that output, and
// temporary files a killed save left for the same output are removed by the next save of it.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);
    ~OutputFile(); // removes the temporary file unless it was committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file, with no permission bit outside `permittedMode` (POSIX bits): a new
    // file gets `permittedMode` less the umask, a replaced one those of its own bits that
    // `permittedMode` holds. False, with errorString(), on failure.
    bool open(int permittedMode = 0666);
    // Writes all `size` bytes; false on any failure (a full disk, a file-size limit).
    bool write(const char *data, qint64 size);
    // Flushes the temporary file to disk and renames it over `path`.
    bool commit();
    // What failed, naming the file or folder concerned.
    QString errorString() const { return m_error; }

    // The start of every temporary name used for `path`, in its folder: ".quendral-<tag>-".
    static QByteArray temporaryNamePrefix(const QString &path);

private:
    bool fail(const QString &what, int errorNumber);
    void discard();
    bool openUnnamed(const QByteArray &folder, int mode);
    bool openNamed(const QByteArray &folder, int mode);
    QByteArray randomTemporaryPath(const QByteArray &folder) const;

    QString m_path;
    QByteArray m_tempPath; // empty while the file has no name
    int m_fd = -1;
    QString m_error;
};
