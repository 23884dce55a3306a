#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the detector and the decoder see of a file: its first bytes and then lines that hold bytes beyond ASCII,
// this many bytes in all, so that a guess costs the same for any file up to the reader's size cap.
constexpr int kEncodingSampleBytes = 64 * 1024;

// Encodings that may read a file that is not UTF-8, best first; empty when none reads it as subtitles.
struct EncodingGuess {
    QList<QByteArray> candidates; // names as iconv and QTextCodec both know them, e.g. "WINDOWS-1251"
    QByteArray fileStart; // the file's first bytes, enough to preview its first entries in any candidate

    bool isEmpty() const { return candidates.isEmpty(); }
};

// Ranks the encodings that may have written `data` (a file refused as not UTF-8), from a bounded sample of it.
// A byte-order mark decides alone. Otherwise each encoding in the usual list for the program's languages (and the
// detector's own guess, and UTF-8) decodes the sample, or each wide one when NUL bytes show UTF-16 or UTF-32
// without a mark; the ranking is by the plausibility of that text with a bonus for the detector's guess. UTF-8
// that a few bytes break comes first. Empty when no decoding looks like subtitles (no timing line, or text no
// language is written in), and for a stray NUL, which the reader refuses in any encoding.
// Pure; linear in `size`, bounded work beyond a scan for bytes above ASCII.
EncodingGuess guessEncodings(const char *data, qint64 size);

// "UTF-16" or "UTF-32" when `data` starts with their byte-order mark (which tells the byte order); null otherwise.
QByteArray byteOrderMarkEncoding(const char *data, qint64 size);

// The bytes of a whole file in `encoding` (a name from EncodingGuess), as UTF-8 without a byte-order mark;
// null when the encoding is unknown here. Bytes that the encoding cannot map become U+FFFD. With `unreadable`,
// sets it to the number of unreadableCharacters in the result.
QByteArray utf8From(const QByteArray &bytes, const QByteArray &encoding, int *unreadable = nullptr);

// How many characters of `bytes` read in `encoding` are no text: U+FFFD for bytes it cannot map, controls, private-use
// code points, lone surrogates; 0 when the encoding is unknown here.
int unreadableCharacters(const QByteArray &bytes, const QByteArray &encoding);

// `bytes` decoded in `encoding` with every unreadable character (see unreadableCharacters) as U+FFFD, for showing
// the person what a choice would read; null when the encoding is unknown here.
QString readableText(const QByteArray &bytes, const QByteArray &encoding);
