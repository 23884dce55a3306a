#pragma once

#include <QtGlobal>

// The SubRip line grammar that the reader and the writer share: how one line (UTF-8, without its line
// ending) reads, and the index and timing lines the writer makes. Pure.

// A UTF-8 byte-order mark starts at `p`.
bool isUtf8ByteOrderMark(const char *p, const char *end);

// The first byte at or after `p` that is neither a space, a tab nor part of a U+FEFF; `end` when none is.
// U+FEFF counts as space so that a BOM glued to a line (concatenated files) does not hide an entry.
const char *skipSubripSpace(const char *p, const char *end);

enum class SubripIndex { NotIndex, Index, OutOfRange };
// A line of decimal digits between spaces: its value in `*value`, or OutOfRange when it does not fit 64 bits.
SubripIndex parseSubripIndex(const char *begin, const char *end, qint64 *value);

// "[-]H:M:S[,f] --> [-]H:M:S[,f]", anything after a separating space (coordinates) allowed; the times in
// milliseconds. False when the line is not exactly such a line.
bool parseSubripTiming(const char *begin, const char *end, qint64 *start, qint64 *finish);

// A timing line as the reader takes it: an exact one; two whole times (H:M:S) joined by an arrow typed
// otherwise ("->", "- >", "-->>", "-- >", en or em dashes); or a line that holds "-->" with a number ('-'
// before it allowed) on each side, or none after it, one of the two a whole time. Its stamps are then read
// as far as they go (an end that is missing is taken as the start). Typos such as "00:03:25,980." or a
// four-digit millisecond field stay timing lines; the line itself is kept raw. False when the line is
// not a timing line: "12:30 --> lunch", "3 --> 2 --> 1" and "3 -> 2" are text.
bool readSubripTiming(const char *begin, const char *end, qint64 *start, qint64 *finish);

// The line opens with a whole time ([-]H:M:S, after spaces), whatever follows: a timing line, or one gone
// wrong ("00:00:03,000 - > 00:00:04,000").
bool opensWithSubripTime(const char *begin, const char *end);

// The digits a line opens with, after spaces: "67 2" gives 67. NotIndex when it opens with none.
SubripIndex parseSubripLeadingNumber(const char *begin, const char *end, qint64 *value);

// How the reader sees one line: blank (only spaces, tabs and U+FEFF), a bare number, a timing line as
// readSubripTiming takes it, or anything else. The writer uses it so that no text line is read back as the start of an
// entry.
enum class SubripLineKind { Blank, Index, Timing, Text };
SubripLineKind classifySubripLine(const char *data, int size);

// The index and timing lines the writer makes for an entry that keeps no raw line of its own, into `buffer`
// (at least kSubripHeadLineMax bytes); the length written. The reader keeps a raw line only where it differs
// from these.
constexpr int kSubripHeadLineMax = 96;
int formatSubripIndex(qint64 number, char *buffer);
int formatSubripTiming(qint64 start, qint64 end, char *buffer);
