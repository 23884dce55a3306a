#pragma once

#include "subrip/subtitleDocument.h"

#include <QString>

// Writes `document` as SubRip (writeSubrip) to `path` atomically (a failed write leaves any earlier file intact),
// never through a link at `path` (see OutputFile). A new file gets `newFileMode` less the umask.
// Returns false and sets `*error`, naming the file or folder, on failure.
bool writeSubripFile(
    const SubtitleDocument &document, const QString &path, QString *error = nullptr, int newFileMode = 0666);
