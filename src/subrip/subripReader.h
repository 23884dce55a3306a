#pragma once

#include "subtitleDocument.h"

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

// Parses SubRip from UTF-8 bytes. Strict UTF-8 (one leading BOM allowed, no NUL);
// LF, CRLF, CR and CR CR LF line endings; fails rather than drop, merge or
// renumber an entry. Pure: touches no file.
SubripReadResult parseSubrip(const QByteArray &bytes);

// Reads `path` and parses it; I/O errors and oversize files are failures.
SubripReadResult readSubripFile(const QString &path);

// How the reader sees one line (UTF-8, without its line ending): blank (only spaces,
// tabs and U+FEFF), a bare number, a timing line, or anything else. The writer uses
// it so that no text line is read back as the start of an entry.
enum class SubripLineKind { Blank, Index, Timing, Text };
SubripLineKind classifySubripLine(const char *data, int size);
