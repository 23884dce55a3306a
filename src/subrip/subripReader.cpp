#include "subripReader.h"

#include "subripWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Works on the raw bytes: a 100,000-entry file must not cost a QString per line.
struct Line {
    const char *begin;
    const char *end;
};

bool isByteOrderMark(const char *p, const char *end)
{
    return end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF;
}

// U+FEFF counts as space so that a BOM glued to a line (concatenated files) does not hide an entry.
const char *skipSpace(const char *p, const char *end)
{
    for (;;) {
        if (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        else if (isByteOrderMark(p, end))
            p += 3;
        else
            return p;
    }
}

// The first CR or LF at or after `p`, or `end`; eight bytes at a time.
const char *findLineBreak(const char *p, const char *end)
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

bool isAscii8(const char *p)
{
    quint64 word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(const Line &line)
{
    return skipSpace(line.begin, line.end) == line.end;
}

// "->" too: a timing line with a mistyped arrow is still a timing line to the person who wrote it.
bool containsArrow(const Line &line)
{
    static const char arrow[] = "->";
    return std::search(line.begin, line.end, arrow, arrow + 2) != line.end;
}

enum class IndexKind { NotIndex, Index, Overflow };

IndexKind parseIndex(const Line &line, qint64 *value)
{
    const char *p = skipSpace(line.begin, line.end);
    if (p == line.end || !isDigit(*p))
        return IndexKind::NotIndex;
    quint64 number = 0;
    bool overflow = false;
    for (; p < line.end && isDigit(*p); ++p) {
        const quint64 digit = quint64(*p - '0');
        if (number > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10)
            overflow = true;
        else
            number = number * 10 + digit;
    }
    if (skipSpace(p, line.end) != line.end)
        return IndexKind::NotIndex;
    if (overflow)
        return IndexKind::Overflow;
    *value = qint64(number);
    return IndexKind::Index;
}

// Reads up to maxDigits digits (0 = unbounded but overflow-checked); false when there is none.
bool readNumber(const char *&p, const char *end, int maxDigits, qint64 limit, qint64 *value)
{
    qint64 number = 0;
    int count = 0;
    while (p < end && isDigit(*p) && (maxDigits == 0 || count < maxDigits)) {
        number = number * 10 + (*p - '0');
        if (number > limit)
            return false;
        ++p;
        ++count;
    }
    *value = number;
    return count > 0;
}

// [-]H+:M{1,2}:S{1,2}[,.f{1,3}]; the fraction is read as an integer, so ",5" is 5 ms as most players read it.
bool parseTimestamp(const char *&p, const char *end, qint64 *milliseconds)
{
    // Caps hours so that the total always fits in 64 bits.
    constexpr qint64 maxHours = qint64(2000000) * 1000000;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    qint64 hours, minutes, seconds, fraction = 0;
    if (!readNumber(p, end, 0, maxHours, &hours) || p == end || *p++ != ':')
        return false;
    if (!readNumber(p, end, 2, 99, &minutes) || p == end || *p++ != ':')
        return false;
    if (!readNumber(p, end, 2, 99, &seconds))
        return false;
    if (p < end && (*p == ',' || *p == '.')) {
        ++p;
        if (!readNumber(p, end, 3, 999, &fraction))
            return false;
    }
    const qint64 total = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
    *milliseconds = negative ? -total : total;
    return true;
}

bool parseTiming(const Line &line, qint64 *start, qint64 *end)
{
    const char *p = skipSpace(line.begin, line.end);
    if (!parseTimestamp(p, line.end, start))
        return false;
    p = skipSpace(p, line.end);
    if (line.end - p < 3 || std::memcmp(p, "-->", 3) != 0)
        return false;
    p = skipSpace(p + 3, line.end);
    if (!parseTimestamp(p, line.end, end))
        return false;
    // Anything after a separating space (position coordinates) stays in the raw line only.
    return p == line.end || skipSpace(p, line.end) != p;
}

// The high bit of every byte of `word` that is zero, and of no other.
quint64 zeroBytesExactly(quint64 word)
{
    constexpr quint64 lowSeven = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & lowSeven) + lowSeven) | word) & ~lowSeven;
}

// Offset of the first byte that is not strict UTF-8 (RFC 3629) or is NUL; -1 when all is well.
// Counts the CR and LF bytes on the way, which bounds the number of lines.
int firstInvalidUtf8(const uchar *data, int size, qint64 *lineBreakBytes)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    constexpr quint64 lowBits = 0x0101010101010101ULL;
    qint64 breaks = 0;
    int i = 0;
    while (i < size) {
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, data + i, 8);
            const bool hasZeroByte = ((word - lowBits) & ~word & highBits) != 0;
            if ((word & highBits) == 0 && !hasZeroByte) {
                breaks += qPopulationCount(
                    zeroBytesExactly(word ^ (lowBits * '\n')) | zeroBytesExactly(word ^ (lowBits * '\r')));
                i += 8;
                continue;
            }
        }
        const uchar lead = data[i];
        if (lead < 0x80) {
            if (lead == 0)
                return i;
            breaks += int(lead == '\n' || lead == '\r');
            ++i;
            continue;
        }
        int length;
        uint codePoint;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return i;
        }
        if (size - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            const uchar continuation = data[i + k];
            if ((continuation & 0xC0) != 0x80)
                return i;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            return i;
        if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
            return i;
        i += length;
    }
    *lineBreakBytes = breaks;
    return -1;
}

// The offending line for a message: decoded leniently, since it may be the invalid part, and shortened.
QString quoted(const char *begin, const char *end)
{
    constexpr int maxChars = 60;
    QString text = QString::fromUtf8(begin, int(std::min<qptrdiff>(end - begin, maxChars * 4)));
    if (text.size() > maxChars) {
        int cut = maxChars;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

class Parser
{
public:
    Parser(const char *begin, const char *end, const char *fileStart)
        : m_begin(begin)
        , m_end(end)
        , m_fileStart(fileStart)
    {
    }

    SubripReadResult run(bool hasByteOrderMark);

private:
    enum EndOfLine { LineFeed, CarriageReturnLineFeed, CarriageReturn };

    // Every line; `lineBreakBytes` (CR and LF bytes in all) bounds their number.
    void splitLines(qint64 lineBreakBytes);
    // 0: no entry starts at `i`; 1: a bare timing line; 2: an index line and a timing line.
    // -1: the entry is unusable and m_error says why. Fills `item` when given.
    int entryStartAt(int i, SubtitleItem *item = nullptr);
    int probeEntryStart(int i);
    SubripReadResult failAt(int i, const QString &what);
    SubripReadResult failMalformed(int i);
    void keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw);
    QString textOf(int first, int last);

    const char *m_begin;
    const char *m_end;
    const char *m_fileStart;
    // Offsets from m_begin: half the size of two pointers, for a table with an entry per line.
    struct LineSpan {
        quint32 begin;
        quint32 end;
    };
    std::vector<LineSpan> m_lines;
    Line lineAt(int i) const
    {
        const LineSpan &span = m_lines[size_t(i)];
        return { m_begin + span.begin, m_begin + span.end };
    }
    int lineCount() const { return int(m_lines.size()); }
    int m_endOfLineCount[3] = {};
    int m_endOfLineFirstSeen[3] = { -1, -1, -1 };
    QString m_error;
    char m_head[kSubripHeadLineMax];
    // Every entry start is probed twice, as the end of the previous text and as the start of its
    // own entry: the last probe is kept.
    int m_probedLine = -1;
    int m_probedKind = 0;
    qint64 m_probedNumber = 0;
    qint64 m_probedStart = 0;
    qint64 m_probedEnd = 0;
};

void Parser::splitLines(qint64 lineBreakBytes)
{
    // Growing the vector would copy it and touch twice the memory.
    m_lines.reserve(size_t(lineBreakBytes) + 1);
    const char *lineStart = m_begin;
    const char *p = m_begin;
    for (;;) {
        p = findLineBreak(p, m_end);
        if (p == m_end)
            break;
        const char c = *p;
        EndOfLine kind;
        int length;
        if (c == '\n') {
            kind = LineFeed;
            length = 1;
        } else if (m_end - p >= 3 && p[1] == '\r' && p[2] == '\n') {
            // CR CR LF: a CRLF file converted once more; still one line break.
            kind = CarriageReturnLineFeed;
            length = 3;
        } else if (m_end - p >= 2 && p[1] == '\n') {
            kind = CarriageReturnLineFeed;
            length = 2;
        } else {
            kind = CarriageReturn;
            length = 1;
        }
        if (m_endOfLineFirstSeen[kind] < 0)
            m_endOfLineFirstSeen[kind] = int(m_lines.size());
        ++m_endOfLineCount[kind];
        m_lines.push_back({ quint32(lineStart - m_begin), quint32(p - m_begin) });
        p += length;
        lineStart = p;
    }
    if (lineStart < m_end)
        m_lines.push_back({ quint32(lineStart - m_begin), quint32(m_end - m_begin) });
}

int Parser::entryStartAt(int i, SubtitleItem *item)
{
    if (i != m_probedLine) {
        m_probedLine = i;
        m_probedKind = probeEntryStart(i);
    }
    if (item && m_probedKind > 0) {
        item->startTime = m_probedStart;
        item->endTime = m_probedEnd;
        item->rawIndexLine.clear();
        if (m_probedKind == 2) {
            item->number = m_probedNumber;
            keepUnlessRemade(lineAt(i), formatSubripIndex(m_probedNumber, m_head), &item->rawIndexLine);
        }
        keepUnlessRemade(
            lineAt(i + m_probedKind - 1), formatSubripTiming(m_probedStart, m_probedEnd, m_head), &item->rawTimingLine);
    }
    return m_probedKind;
}

// Most files hold exactly what the writer would make: a kept copy of those lines would cost an
// allocation per line for nothing.
void Parser::keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw)
{
    const int size = int(line.end - line.begin);
    if (size == remadeSize && std::memcmp(line.begin, m_head, size_t(size)) == 0)
        raw->clear();
    else
        *raw = QByteArray(line.begin, size);
}

int Parser::probeEntryStart(int i)
{
    const Line line = lineAt(i);
    if (parseTiming(line, &m_probedStart, &m_probedEnd))
        return 1;
    if (i + 1 >= lineCount())
        return 0;
    const IndexKind kind = parseIndex(line, &m_probedNumber);
    if (kind == IndexKind::NotIndex)
        return 0;
    if (!parseTiming(lineAt(i + 1), &m_probedStart, &m_probedEnd))
        return 0;
    if (kind == IndexKind::Overflow) {
        failAt(i, QStringLiteral("subtitle number out of range"));
        return -1;
    }
    return 2;
}

SubripReadResult Parser::failAt(int i, const QString &what)
{
    const Line line = lineAt(i);
    m_error = QStringLiteral("line %1: %2 %3").arg(i + 1).arg(what, quoted(line.begin, line.end));
    return { std::nullopt, m_error };
}

// Line `i` neither starts an entry nor may be taken as text: name the most likely broken line.
SubripReadResult Parser::failMalformed(int i)
{
    const bool nextHasArrow = i + 1 < lineCount() && containsArrow(lineAt(i + 1));
    if (containsArrow(lineAt(i)))
        return failAt(i, QStringLiteral("malformed timing line"));
    qint64 unused;
    if (nextHasArrow && parseIndex(lineAt(i), &unused) != IndexKind::NotIndex)
        return failAt(i + 1, QStringLiteral("malformed timing line"));
    if (nextHasArrow)
        return failAt(i, QStringLiteral("malformed subtitle number"));
    return failAt(i, QStringLiteral("expected an entry, found"));
}

// The lines joined by "\n", decoded from UTF-8 already checked: one exact allocation per text.
// QString::fromUtf8 would swallow a leading U+FEFF; a text keeps every character it had.
QString Parser::textOf(int first, int last)
{
    if (first == last)
        return QString();
    int units = last - first - 1;
    for (int i = first; i < last; ++i) {
        const Line line = lineAt(i);
        const char *p = line.begin;
        for (; line.end - p >= 8 && isAscii8(p); p += 8)
            units += 8;
        for (; p < line.end; ++p)
            units += int((uchar(*p) & 0xC0) != 0x80) + int(uchar(*p) >= 0xF0);
    }
    QString text(units, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    for (int i = first; i < last; ++i) {
        const Line line = lineAt(i);
        if (i > first)
            *out++ = '\n';
        const uchar *p = reinterpret_cast<const uchar *>(line.begin);
        const uchar *end = reinterpret_cast<const uchar *>(line.end);
        while (p < end) {
            if (end - p >= 8 && isAscii8(reinterpret_cast<const char *>(p))) {
                for (int k = 0; k < 8; ++k)
                    out[k] = p[k];
                out += 8;
                p += 8;
                continue;
            }
            const uint lead = *p;
            if (lead < 0x80) {
                *out++ = ushort(lead);
                ++p;
            } else if (lead < 0xE0) {
                *out++ = ushort(((lead & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (lead < 0xF0) {
                *out++ = ushort(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
            } else {
                const uint codePoint
                    = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                *out++ = QChar::highSurrogate(codePoint);
                *out++ = QChar::lowSurrogate(codePoint);
                p += 4;
            }
        }
    }
    return text;
}

SubripReadResult Parser::run(bool hasByteOrderMark)
{
    qint64 lineBreakBytes = 0;
    const int invalid
        = firstInvalidUtf8(reinterpret_cast<const uchar *>(m_begin), int(m_end - m_begin), &lineBreakBytes);
    if (invalid >= 0) {
        splitLines(0);
        const char *at = m_begin + invalid;
        const auto line = std::upper_bound(m_lines.begin(), m_lines.end(), quint32(at - m_begin),
            [](quint32 offset, const LineSpan &l) { return offset < l.begin; });
        const auto lineNumber = std::max<qptrdiff>(line - m_lines.begin(), 1);
        const QString what = *at == 0 ? QStringLiteral("NUL character") : QStringLiteral("invalid UTF-8");
        return { std::nullopt,
            QStringLiteral("byte %1 (line %2): %3").arg(at - m_fileStart).arg(lineNumber).arg(what) };
    }
    splitLines(lineBreakBytes);

    SubtitleDocument document;
    document.hasByteOrderMark = hasByteOrderMark;
    int dominant = -1;
    for (int kind = LineFeed; kind <= CarriageReturn; ++kind) {
        if (m_endOfLineCount[kind] == 0)
            continue;
        if (dominant < 0 || m_endOfLineCount[kind] > m_endOfLineCount[dominant]
            || (m_endOfLineCount[kind] == m_endOfLineCount[dominant]
                && m_endOfLineFirstSeen[kind] < m_endOfLineFirstSeen[dominant]))
            dominant = kind;
    }
    if (dominant == LineFeed)
        document.lineEnding = QByteArrayLiteral("\n");
    else if (dominant == CarriageReturn)
        document.lineEnding = QByteArrayLiteral("\r");
    else
        document.lineEnding = QByteArrayLiteral("\r\n");

    const int count = lineCount();
    int i = 0;
    while (i < count && isBlank(lineAt(i)))
        ++i;

    document.entries.reserve(count / 4 + 1);
    qint64 previousNumber = 0;
    SubtitleItem item;
    while (i < count) {
        const int startLines = entryStartAt(i, &item);
        if (startLines < 0)
            return { std::nullopt, m_error };
        if (startLines == 0)
            return failMalformed(i);
        if (startLines == 1) {
            // No index line: number it the way a renumbering editor would.
            if (previousNumber == std::numeric_limits<qint64>::max())
                return failAt(i, QStringLiteral("cannot number the entry at"));
            item.number = document.entries.isEmpty() ? 1 : previousNumber + 1;
        }
        previousNumber = item.number;
        i += startLines;

        const int textBegin = i;
        int textEnd = i;
        while (i < count) {
            if (isBlank(lineAt(i))) {
                int k = i + 1;
                while (k < count && isBlank(lineAt(k)))
                    ++k;
                if (k == count) {
                    i = count;
                    break;
                }
                const int startsAt = entryStartAt(k);
                if (startsAt < 0)
                    return { std::nullopt, m_error };
                if (startsAt > 0) {
                    i = k;
                    break;
                }
                // A blank line inside a text is kept, unless what follows looks like a broken entry
                // that would otherwise vanish into this text.
                if (containsArrow(lineAt(k)) || (k + 1 < count && containsArrow(lineAt(k + 1))))
                    return failMalformed(k);
                i = k + 1;
                textEnd = i;
                continue;
            }
            const int startsAt = entryStartAt(i);
            if (startsAt < 0)
                return { std::nullopt, m_error };
            if (startsAt > 0)
                break;
            ++i;
            textEnd = i;
        }
        item.text = textOf(textBegin, textEnd);
        document.entries.append(std::move(item));
    }
    return { std::move(document), QString() };
}

} // namespace

SubripReadResult parseSubrip(const QByteArray &bytes)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const bool hasByteOrderMark = isByteOrderMark(begin, end);
    if (!hasByteOrderMark && bytes.size() >= 2
        && ((uchar(begin[0]) == 0xFF && uchar(begin[1]) == 0xFE)
            || (uchar(begin[0]) == 0xFE && uchar(begin[1]) == 0xFF)))
        return { std::nullopt, QStringLiteral("byte 0 (line 1): invalid UTF-8 (the file looks like UTF-16)") };
    Parser parser(hasByteOrderMark ? begin + 3 : begin, end, begin);
    return parser.run(hasByteOrderMark);
}

SubripReadResult readSubripFile(const QString &path)
{
    // Opening a FIFO would block and a device never ends: only regular files are read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return { std::nullopt, QStringLiteral("%1: not a regular file").arg(path) };
    if (info.size() > kMaxSubripFileBytes)
        return { std::nullopt, QStringLiteral("%1: file too large (%2 bytes)").arg(path).arg(info.size()) };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, QStringLiteral("%1: %2").arg(path, file.errorString()) };
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return { std::nullopt, QStringLiteral("%1: %2").arg(path, file.errorString()) };
    // It may have grown since it was measured.
    if (bytes.size() > kMaxSubripFileBytes)
        return { std::nullopt, QStringLiteral("%1: file too large").arg(path) };
    return parseSubrip(bytes);
}

SubripLineKind classifySubripLine(const char *data, int size)
{
    const Line line { data, data + size };
    if (isBlank(line))
        return SubripLineKind::Blank;
    qint64 start, end;
    if (parseTiming(line, &start, &end))
        return SubripLineKind::Timing;
    if (parseIndex(line, &start) != IndexKind::NotIndex)
        return SubripLineKind::Index;
    return SubripLineKind::Text;
}
