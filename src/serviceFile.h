#pragma once

#include "subrip/encodingCandidates.h"
#include "subrip/subtitleDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Outcome codes of ServiceFile::parseItems(); the numbers are part of the interface.
enum ParseResult : int {
    ParseOk = 0,
    AlreadyParsed = 1,
    EmptyPath = 2,
    UnsupportedExtension = 3,
    ReadFailed = 11,
    FormatNotYetSupported = 666,
    UnrecognisedFormat = 999,
};

// The current subtitle file: its path, its extension and its parsed entries.
// Never throws; every outcome is a code or a bool.
class ServiceFile
{
public:
    ServiceFile();

    QStringList supportedExtToLowerWithoutDot;
    QString fileExt; // "." + lower-case extension of the last path that passed the extension test
    QString filePath; // exactly as given
    std::optional<SubtitleDocument> items;
    QString readError; // cause of the last ReadFailed, naming the line or byte offset
    // The first line of each block of lines that the last file read holds outside its entries (before the first, or
    // a number and a text without a timing line): kept as they were and never translated.
    QVector<int> keptLines;
    // Index and timing lines of the last file read that are kept as written (SubripReadResult::asWrittenCount and
    // asWrittenLines): how many, and the first few.
    int asWrittenCount = 0;
    QVector<int> asWrittenLines;
    // With a ReadFailed for bytes that are not UTF-8: the encodings that may read them, best first.
    EncodingGuess readEncodingGuess;
    // The encoding the person chose for filePath, which every later reading of it decodes while the file holds the
    // bytes first read in it; empty for UTF-8. A new path, or other bytes (the file converted, say), forget it,
    // and the file is read as UTF-8 again. The file itself is never converted.
    QByteArray sourceEncoding;
    // Characters of the held entries' file that are unreadable in sourceEncoding (see unreadableCharacters).
    int sourceUnreadable = 0;
    QString saveError; // cause of the last failed saveToFile, naming the file or folder
    // Permission bits of the file the held entries were read from, taken from the descriptor it was
    // read through; outputs never get a bit beyond them. Private until a file is read.
    int sourceMode = 0600;

    void setFilePath(const QString &filePath);
    // Reads filePath in `encoding` from now on, for the bytes the next reading finds.
    void chooseEncoding(const QByteArray &encoding);
    void setItems(std::optional<SubtitleDocument> items);

    // Obtains the entries of filePath unless some are already held (AlreadyParsed).
    ParseResult parseItems();
    ParseResult parseSubtitleAndSetItems(const QString &format = QStringLiteral("srt"));
    ParseResult parseSrtAndSetItems();
    ParseResult parseAssAndSetItems();

    // Writes `subs` beside filePath under "<name>-<languageDest>[-Bilingual]<fileExt>".
    // Prints the target path on standard output first; false on any failure, with saveError.
    // Only ever writes a regular file of that name in that folder: a link there is refused.
    // A new file takes the permission bits of the source as it was read (less the umask); a replaced
    // one keeps those of its own bits that the source has too.
    bool saveToFile(const std::optional<SubtitleDocument> &subs, const QString &languageDest, bool isBilingual = false);

    // The document a save writes: `held` with each entry's text replaced by translations[i] or,
    // bilingual, followed by a line feed and translations[i]. An entry without a translation
    // counts as translated into nothing. Pure.
    static SubtitleDocument documentToSave(
        const SubtitleDocument &held, const QStringList &translations, bool isBilingual);

    // The lower-cased text after the last "." of the whole path (the whole path when there is none).
    static QString extensionOf(const QString &path);
    // The save target for `filePath`: only the file name's final extension is replaced by the suffix.
    static QString targetPathFor(
        const QString &filePath, const QString &fileExt, const QString &languageDest, bool isBilingual);

private:
    // The bytes sourceEncoding was first read from, as SubripReadResult::sourceDigest; empty until then.
    QByteArray m_sourceEncodingDigest;
};
