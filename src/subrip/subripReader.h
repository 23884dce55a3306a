#pragma once

#include "subrip/subtitleDocument.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Outcome of reading SubRip: a document, or a short human-readable cause
// that names the line (1-based) or byte offset where reading gave up.
struct SubripReadResult {
    std::optional<SubtitleDocument> document;
    QString error;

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

// What the reader accepts; tests lower them to reach each one with a small input.
struct SubripLimits {
    qint64 fileBytes = kMaxSubripFileBytes;
    int entries = kMaxSubripEntries;
    int textCharacters = kMaxSubripTextCharacters;
};

// Parses SubRip from UTF-8 bytes. Strict UTF-8 (one leading BOM allowed, no NUL);
// LF, CRLF, CR and CR CR LF line endings; fails rather than drop, merge or
// renumber an entry, and beyond `limits`. Memory beyond `bytes`: twice their
// size at most for the texts, and some 100 bytes per entry. Pure: touches no file.
SubripReadResult parseSubrip(const QByteArray &bytes, const SubripLimits &limits = SubripLimits());

// Reads the regular file `path` and parses it; I/O errors, other kinds of file and
// files over the limit are failures. Never blocks on a FIFO or device.
SubripReadResult readSubripFile(const QString &path, const SubripLimits &limits = SubripLimits());
