#include "subrip/subripWriter.h"

#include "subrip/subripLine.h"
#include "subrip/utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

QByteArray lineEndingOf(const SubtitleDocument &document)
{
    const QByteArray &ending = document.lineEnding;
    if (ending == "\r\n" || ending == "\n" || ending == "\r")
        return ending;
    return QByteArrayLiteral("\r\n");
}

// Beyond what we read as blank, other players trim any Unicode space (pysrt, Subtitle Edit) and would
// end the entry at a line of no-break spaces.
bool looksBlankToPlayers(const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (c < 0x80 && c != ' ' && c != '\t' && c != '\v' && c != '\f')
            return false;
        // Every Unicode space starts with one of these lead bytes; most letters (CJK included) do not.
        if (c >= 0xC0 && c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3 && c != 0xEF)
            return false;
    }
    const QString line = QString::fromUtf8(data, size);
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); });
}

char *writeBytes(char *p, const char *data, int size)
{
    std::memcpy(p, data, size_t(size));
    return p + size;
}

// Whether an en or em dash (UTF-8 E2 80 93, E2 80 94) ends at `p`.
bool endsWithWideDash(const char *line, const char *p)
{
    return p - line >= 3 && uchar(p[-3]) == 0xE2 && uchar(p[-2]) == 0x80
        && (uchar(p[-1]) == 0x93 || uchar(p[-1]) == 0x94);
}

// One text line, made safe to read back inside its entry. A line that reads as a timing line would
// start an entry of its own: its arrows lose their heads ("-->" becomes "--", "- >" becomes "- "), which
// keeps it legible, and a line without an arrow head after a dash is no timing line to any reader.
// An index-like line needs nothing, since only a timing line after it would make it an index.
char *writeTextLine(char *p, const QChar *begin, const QChar *end, const QByteArray &lineEnding)
{
    char *const line = p;
    p = writeUtf8(p, begin, end);
    const int size = int(p - line);
    switch (classifySubripLine(line, size)) {
    case SubripLineKind::Blank:
        // A blank line ends the entry for most players, and a leading one hides the text in some.
        return line;
    case SubripLineKind::Timing: {
        // In one pass: every '>' after a dash, spaces between them or not, is dropped.
        char *out = line;
        bool afterDash = false;
        for (const char *in = line; in < p; ++in) {
            if (*in == '>' && afterDash)
                continue;
            *out++ = *in;
            if (*in == '-' || endsWithWideDash(line, out))
                afterDash = true;
            else if (*in != ' ' && *in != '\t')
                afterDash = false;
        }
        p = out;
        break;
    }
    case SubripLineKind::Text:
        if (looksBlankToPlayers(line, size))
            return line;
        break;
    case SubripLineKind::Index:
        break;
    }
    return writeBytes(p, lineEnding.constData(), lineEnding.size());
}

char *writeText(char *p, const QString &text, const QByteArray &lineEnding)
{
    if (text.isEmpty())
        return p;
    const QChar *c = text.constData();
    const QChar *end = c + text.size();
    for (;;) {
        const QChar *lineEnd = c;
        while (lineEnd < end && *lineEnd != QLatin1Char('\n') && *lineEnd != QLatin1Char('\r'))
            ++lineEnd;
        p = writeTextLine(p, c, lineEnd, lineEnding);
        if (lineEnd == end)
            return p;
        c = lineEnd + (*lineEnd == QLatin1Char('\r') && lineEnd + 1 < end && lineEnd[1] == QLatin1Char('\n') ? 2 : 1);
    }
}

// The most an entry can take: every UTF-16 unit three bytes at most, and a line break in the text
// (one unit) never more than the line ending it becomes.
qint64 entryBound(const SubtitleItem &item, const QByteArray &lineEnding)
{
    return item.rawIndexLine.size() + item.rawTimingLine.size() + 2 * kSubripHeadLineMax + 3 * qint64(item.text.size())
        + 4 * qint64(lineEnding.size()) + qint64(lineEnding.size()) * (item.keptAfter.size() + 1);
}

// Lines kept as they were read, each ended by "\n", with the document's line ending instead.
char *writeKeptLines(char *p, const QByteArray &lines, const QByteArray &lineEnding)
{
    for (int from = 0; from < lines.size();) {
        int to = lines.indexOf('\n', from);
        if (to < 0)
            to = lines.size();
        p = writeBytes(p, lines.constData() + from, to - from);
        p = writeBytes(p, lineEnding.constData(), lineEnding.size());
        from = to + 1;
    }
    return p;
}

void appendEntry(QByteArray &out, const SubtitleItem &item, const QByteArray &lineEnding)
{
    const int mark = out.size();
    out.resize(int(mark + entryBound(item, lineEnding)));
    char *p = out.data() + mark;
    char head[kSubripHeadLineMax];
    if (item.hasIndexLine) {
        if (item.rawIndexLine.isEmpty())
            p = writeBytes(p, head, formatSubripIndex(item.number, head));
        else
            p = writeBytes(p, item.rawIndexLine.constData(), item.rawIndexLine.size());
        p = writeBytes(p, lineEnding.constData(), lineEnding.size());
    }
    if (item.rawTimingLine.isEmpty())
        p = writeBytes(p, head, formatSubripTiming(item.startTime, item.endTime, head));
    else
        p = writeBytes(p, item.rawTimingLine.constData(), item.rawTimingLine.size());
    p = writeBytes(p, lineEnding.constData(), lineEnding.size());
    p = writeText(p, item.text, lineEnding);
    p = writeBytes(p, lineEnding.constData(), lineEnding.size());
    p = writeKeptLines(p, item.keptAfter, lineEnding);
    out.resize(int(p - out.constData()));
}

// Appends the document to `out`, handing `out` to `flush` each time it holds `pieceBytes` or more;
// false as soon as `flush` fails.
template <typename Flush>
bool serialise(const SubtitleDocument &document, QByteArray &out, qint64 pieceBytes, Flush flush)
{
    const QByteArray lineEnding = lineEndingOf(document);
    if (document.hasByteOrderMark)
        out.append("\xEF\xBB\xBF", 3);
    if (!document.preamble.isEmpty()) {
        const int mark = out.size();
        out.resize(int(mark + qint64(lineEnding.size()) * (document.preamble.size() + 1)));
        out.resize(int(writeKeptLines(out.data() + mark, document.preamble, lineEnding) - out.constData()));
    }
    for (const SubtitleItem &item : document) {
        appendEntry(out, item, lineEnding);
        if (out.size() >= pieceBytes && !flush(out))
            return false;
    }
    return true;
}

} // namespace

QByteArray writeSubrip(const SubtitleDocument &document)
{
    // Up to three UTF-8 bytes per UTF-16 unit: the buffer never moves, and pages it leaves unused
    // are never touched.
    const QByteArray lineEnding = lineEndingOf(document);
    qint64 estimate = 3 + qint64(document.preamble.size() + 1) * lineEnding.size();
    for (const SubtitleItem &item : document)
        estimate += entryBound(item, lineEnding);
    QByteArray out;
    out.reserve(int(std::min<qint64>(estimate, std::numeric_limits<int>::max() / 2)));
    serialise(document, out, std::numeric_limits<qint64>::max(), [](QByteArray &) { return true; });
    return out;
}

bool writeSubripPieces(const SubtitleDocument &document, int pieceBytes, const SubripPieceSink &sink)
{
    const auto flush = [&sink](QByteArray &piece) {
        if (!sink(piece.constData(), piece.size()))
            return false;
        piece.resize(0);
        return true;
    };
    QByteArray piece;
    piece.reserve(2 * pieceBytes);
    return serialise(document, piece, pieceBytes, flush) && flush(piece);
}
