#pragma once

#include "subrip/subtitleDocument.h"

#include <QString>

// Writes `document` as SubRip (writeSubrip) to `path` atomically (a failed write leaves any earlier file intact),
// never through a link at `path` (see OutputFile). The file gets no permission bit outside `permittedMode`:
// a new file gets `permittedMode` less the umask, a replaced one its own bits within it.
// Returns false and sets `*error`, naming the file or folder, on failure.
bool writeSubripFile(
    const SubtitleDocument &document, const QString &path, QString *error = nullptr, int permittedMode = 0666);
