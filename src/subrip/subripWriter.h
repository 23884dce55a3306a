#pragma once

#include "subtitleDocument.h"

#include <QByteArray>
#include <QString>

// Serialises `document` as UTF-8 SubRip: the lines before the first entry and
// the raw index and timing lines as read, then each text normalised so the file reads back as the same entries,
// one blank line after every entry, the document's BOM and line ending. Pure.
QByteArray writeSubrip(const SubtitleDocument &document);

// Writes `document` to `path` atomically (a failed write leaves any earlier file intact), never
// through a link at `path` (see OutputFile). The file gets no permission bit outside `permittedMode`:
// a new file gets `permittedMode` less the umask, a replaced one its own bits within it.
// Returns false and sets `*error` on failure.
bool writeSubripFile(
    const SubtitleDocument &document, const QString &path, QString *error = nullptr, int permittedMode = 0666);
