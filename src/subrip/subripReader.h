#pragma once

#include "subrip/encodingCandidates.h"
#include "subrip/subtitleDocument.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

// Outcome of reading SubRip: a document, or a short human-readable cause
// that names the line (1-based) or byte offset where reading gave up.
struct SubripReadResult {
    SubripReadResult(std::optional<SubtitleDocument> document = std::nullopt, QString error = QString(),
        EncodingGuess encodingGuess = EncodingGuess())
        : document(std::move(document))
        , error(std::move(error))
        , encodingGuess(std::move(encodingGuess))
    {
    }

    std::optional<SubtitleDocument> document;
    QString error;
    // readSubripFile: the permission bits (0777 at most) of the file it read, from its open descriptor,
    // so that outputs can be held to them even when the name later points elsewhere; -1 when unknown.
    int sourceMode = -1;
    // Refused for bytes that are not UTF-8: the encodings that may read them, best first (the error names the first).
    EncodingGuess encodingGuess;
    // The first line (1-based) of each block of lines kept as it was read and not translated: the lines
    // before the first entry, and each number and text without a timing line.
    QVector<int> keptLines;
    // Index and timing lines not in the form the writer gives them (a typo the reader tolerated), which a save
    // writes back as they were read: how many, and the first kAsWrittenLinesListed of them (1-based).
    int asWrittenCount = 0;
    QVector<int> asWrittenLines;
    static constexpr int kAsWrittenLinesListed = 5;
    // readSubripFileIn with an encoding: how many characters of the file are unreadable in it (see
    // unreadableCharacters), and a digest of the bytes read, to tell whether the file is still the one read.
    int unreadableCharacters = 0;
    QByteArray sourceDigest;

    bool ok() const { return document.has_value(); }
};

// Files larger than this are refused before being read into memory.
constexpr qint64 kMaxSubripFileBytes = qint64(256) * 1024 * 1024;
// A feature film holds 1,000 to 2,000 entries and a day of live captions about 30,000: a file with more is
// refused, since a table of millions of rows leaves the window unusable.
constexpr int kMaxSubripEntries = 1000000;
// A subtitle is read in a few seconds, one or two lines of some 42 characters: ten thousand characters is
// already a page of prose, and a longer "text" is a file that is not SubRip.
constexpr int kMaxSubripTextCharacters = 10000;

// A comment or a header before the first entry is kept; a page of them is a file that is not SubRip.
constexpr int kMaxSubripPreambleBytes = 64 * 1024;

// What the reader accepts; tests lower them to reach each one with a small input.
struct SubripLimits {
    qint64 fileBytes = kMaxSubripFileBytes;
    int entries = kMaxSubripEntries;
    int textCharacters = kMaxSubripTextCharacters;
};

// Parses SubRip from UTF-8 bytes. Strict UTF-8 (one leading BOM allowed, no NUL);
// LF, CRLF, CR and CR CR LF line endings; lenient where the writer puts the odd line
// back as it was (see the reader), fails rather than drop, merge or renumber an entry,
// naming every line at fault, and beyond `limits`. Memory beyond `bytes`: twice their
// size at most for the texts, and some 100 bytes per entry. Pure: touches no file.
SubripReadResult parseSubrip(const QByteArray &bytes, const SubripLimits &limits = SubripLimits());

// Reads the regular file `path` and parses it; I/O errors, other kinds of file and
// files over the limit are failures. Never blocks on a FIFO or device.
SubripReadResult readSubripFile(const QString &path, const SubripLimits &limits = SubripLimits());

// The same for a file the person said is in `encoding` (a name from EncodingGuess): its bytes are decoded into
// UTF-8 first; an empty `encoding` means UTF-8, as readSubripFile.
SubripReadResult readSubripFileIn(
    const QString &path, const QByteArray &encoding, const SubripLimits &limits = SubripLimits());
