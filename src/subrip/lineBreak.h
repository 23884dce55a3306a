#pragma once

#include <QtGlobal>

#include <cstring>

// Line breaks as the SubRip reader sees them: LF, CRLF, CR, and CR CR LF (a CRLF file converted once more) as
// one break. Inline, since the reader and the decoder call them for every line.

enum EndOfLine { LineFeed, CarriageReturnLineFeed, CarriageReturn, EndOfLineKinds };

// The first CR or LF at or after `p`, or `end`; eight bytes at a time.
inline const char *findLineBreak(const char *p, const char *end)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        const quint64 lineFeeds = word ^ (ones * '\n');
        const quint64 carriageReturns = word ^ (ones * '\r');
        if ((((lineFeeds - ones) & ~lineFeeds) | ((carriageReturns - ones) & ~carriageReturns)) & highBits)
            break;
        p += 8;
    }
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// The kind and length of the line break at `p`, which holds a CR or LF.
inline int lineBreakAt(const char *p, const char *end, EndOfLine *kind = nullptr)
{
    EndOfLine unused;
    if (!kind)
        kind = &unused;
    if (*p == '\n') {
        *kind = LineFeed;
        return 1;
    }
    *kind = CarriageReturnLineFeed;
    // CR CR LF: a CRLF file converted once more; still one line break.
    if (end - p >= 3 && p[1] == '\r' && p[2] == '\n')
        return 3;
    if (end - p >= 2 && p[1] == '\n')
        return 2;
    *kind = CarriageReturn;
    return 1;
}
