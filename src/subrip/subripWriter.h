#pragma once

#include "subrip/subtitleDocument.h"

#include <QByteArray>

#include <functional>

// Serialises `document` as UTF-8 SubRip: the lines before the first entry and
// the raw index and timing lines as read, then each text normalised so the file reads back as the same entries,
// one blank line after every entry, the document's BOM and line ending. Pure.
QByteArray writeSubrip(const SubtitleDocument &document);

// Serialises `document` as writeSubrip does, a piece at a time, so that a file is written while each piece is
// still in the cache rather than from a buffer as large as the file: `sink` gets the bytes each time some
// `pieceBytes` have been made, and the rest at the end. False as soon as `sink` returns false.
using SubripPieceSink = std::function<bool(const char *data, int size)>;
bool writeSubripPieces(const SubtitleDocument &document, int pieceBytes, const SubripPieceSink &sink);
