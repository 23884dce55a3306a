#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// UTF-8 for SubRip texts, eight bytes (four UTF-16 units) at a time where they are plain ASCII. Pure.

// Offset of the first byte that is not strict UTF-8 (RFC 3629: no overlong form, no surrogate, nothing beyond
// U+10FFFF, no sequence cut short) or is NUL; -1 when all `size` bytes are well.
int firstInvalidUtf8(const uchar *data, int size);

// The UTF-16 length of the UTF-8 text from `begin` to `end`, already checked by firstInvalidUtf8, each line
// break (see lineBreak.h) counted as one "\n".
int utf16Length(const char *begin, const char *end);

// The checked UTF-8 text from `begin` to `end`, its line breaks as "\n", `units` being its utf16Length: one
// exact allocation. Unlike QString::fromUtf8, a leading U+FEFF is kept: a text keeps every character it had.
QString decodeText(const char *begin, const char *end, int units);

// UTF-16 to UTF-8 at `p`, which has room for three bytes per unit; NUL is dropped, since it would make the file
// unreadable for us and truncate it for others, and a lone surrogate becomes '?', as QString::toUtf8 makes it.
// Returns the end of what was written.
char *writeUtf8(char *p, const QChar *begin, const QChar *end);
