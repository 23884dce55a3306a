#pragma once

#include "subtitleDocument.h"

#include <QByteArray>
#include <QString>

// Serialises `document` as UTF-8 SubRip: the raw index and timing lines as
// read, then each text normalised so the file reads back as the same entries,
// one blank line after every entry, the document's BOM and line ending. Pure.
QByteArray writeSubrip(const SubtitleDocument &document);

// The index and timing lines the writer makes for an entry that keeps no raw line of its own,
// into `buffer` (at least kSubripHeadLineMax bytes); the length written. The reader keeps a raw
// line only where it differs from these.
constexpr int kSubripHeadLineMax = 96;
int formatSubripIndex(qint64 number, char *buffer);
int formatSubripTiming(qint64 start, qint64 end, char *buffer);

// Writes `document` to `path` atomically (a failed write leaves any earlier file intact), never
// through a link at `path` (see OutputFile). A new file gets `newFileMode` less the umask.
// Returns false and sets `*error` on failure.
bool writeSubripFile(
    const SubtitleDocument &document, const QString &path, QString *error = nullptr, int newFileMode = 0666);
