#pragma once

#include <QByteArray>
#include <QStringList>

// The texts of the first `entries` entries of `fileStart` decoded in `encoding`; the decoded lines themselves when
// they do not read as SubRip. For showing the person what a choice would list: every unreadable character (see
// unreadableCharacters) shows as U+FFFD.
QStringList previewTexts(const QByteArray &fileStart, const QByteArray &encoding, int entries = 6);
