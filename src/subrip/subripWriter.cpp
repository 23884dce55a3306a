#include "subripWriter.h"

#include "subripReader.h"

#include <QSaveFile>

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

char *writeDecimal(char *p, quint64 value, int minDigits)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; count < minDigits; --minDigits)
        *p++ = '0';
    while (count > 0)
        *p++ = digits[--count];
    return p;
}

char *writeTwoDigits(char *p, uint value)
{
    p[0] = char('0' + value / 10);
    p[1] = char('0' + value % 10);
    return p + 2;
}

// HH:MM:SS,mmm, more hour digits when needed.
char *writeTimestamp(char *p, qint64 milliseconds)
{
    if (milliseconds < 0)
        *p++ = '-';
    const quint64 magnitude = milliseconds < 0 ? 0 - quint64(milliseconds) : quint64(milliseconds);
    const quint64 hours = magnitude / 3600000;
    p = hours < 100 ? writeTwoDigits(p, uint(hours)) : writeDecimal(p, hours, 2);
    const uint rest = uint(magnitude % 3600000);
    *p++ = ':';
    p = writeTwoDigits(p, rest / 60000);
    *p++ = ':';
    p = writeTwoDigits(p, rest / 1000 % 60);
    *p++ = ',';
    *p++ = char('0' + rest % 1000 / 100);
    return writeTwoDigits(p, rest % 100);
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

// UTF-16 to UTF-8 straight into `out`; NUL is dropped, since it would make the file unreadable for
// us and truncate it for others, and a lone surrogate becomes '?', as QString::toUtf8 makes it.
void appendUtf8(QByteArray &out, const QChar *begin, const QChar *end)
{
    const int mark = out.size();
    out.resize(mark + 3 * int(end - begin));
    char *p = out.data() + mark;
    for (const QChar *c = begin; c < end; ++c) {
        // Four ASCII characters, none of them NUL, at a time.
        if (end - c >= 4) {
            quint64 word;
            std::memcpy(&word, c, 8);
            constexpr quint64 ones = 0x0001000100010001ULL;
            if ((word & 0xFF80FF80FF80FF80ULL) == 0 && ((word - ones) & ~word & 0x8000800080008000ULL) == 0) {
                for (int k = 0; k < 4; ++k)
                    p[k] = char(c[k].unicode());
                p += 4;
                c += 3;
                continue;
            }
        }
        const uint u = c->unicode();
        if (u < 0x80) {
            if (u != 0)
                *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && c + 1 < end && c[1].isLowSurrogate()) {
            const uint codePoint = QChar::surrogateToUcs4(ushort(u), c[1].unicode());
            ++c;
            *p++ = char(0xF0 | (codePoint >> 18));
            *p++ = char(0x80 | ((codePoint >> 12) & 0x3F));
            *p++ = char(0x80 | ((codePoint >> 6) & 0x3F));
            *p++ = char(0x80 | (codePoint & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *p++ = '?';
        } else {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
    }
    out.resize(int(p - out.constData()));
}

// One text line, made safe to read back inside its entry. A line that reads as a timing line would
// start an entry of its own: its arrow becomes "->", which keeps it legible but no longer a timing.
// An index-like line needs nothing, since only a timing line after it would make it an index.
void appendTextLine(QByteArray &out, const QChar *begin, const QChar *end, const QByteArray &lineEnding)
{
    const int mark = out.size();
    appendUtf8(out, begin, end);
    const char *data = out.constData() + mark;
    const int size = out.size() - mark;
    switch (classifySubripLine(data, size)) {
    case SubripLineKind::Blank:
        // A blank line ends the entry for most players, and a leading one hides the text in some.
        out.truncate(mark);
        return;
    case SubripLineKind::Timing: {
        static const char arrow[] = "-->";
        out.remove(mark + int(std::search(data, data + size, arrow, arrow + 3) - data), 1);
        break;
    }
    case SubripLineKind::Text:
        if (looksBlankToPlayers(data, size)) {
            out.truncate(mark);
            return;
        }
        break;
    case SubripLineKind::Index:
        break;
    }
    out.append(lineEnding);
}

void appendText(QByteArray &out, const QString &text, const QByteArray &lineEnding)
{
    if (text.isEmpty())
        return;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    for (;;) {
        const QChar *lineEnd = p;
        while (lineEnd < end && *lineEnd != QLatin1Char('\n') && *lineEnd != QLatin1Char('\r'))
            ++lineEnd;
        appendTextLine(out, p, lineEnd, lineEnding);
        if (lineEnd == end)
            return;
        p = lineEnd + (*lineEnd == QLatin1Char('\r') && lineEnd + 1 < end && lineEnd[1] == QLatin1Char('\n') ? 2 : 1);
    }
}

} // namespace

int formatSubripIndex(qint64 number, char *buffer)
{
    char *p = buffer;
    if (number < 0)
        *p++ = '-';
    return int(writeDecimal(p, number < 0 ? 0 - quint64(number) : quint64(number), 1) - buffer);
}

int formatSubripTiming(qint64 start, qint64 end, char *buffer)
{
    char *p = writeTimestamp(buffer, start);
    std::memcpy(p, " --> ", 5);
    return int(writeTimestamp(p + 5, end) - buffer);
}

QByteArray writeSubrip(const SubtitleDocument &document)
{
    const QByteArray lineEnding = lineEndingOf(document);

    // Up to three UTF-8 bytes per UTF-16 unit: the buffer never moves, and pages it leaves unused
    // are never touched.
    qint64 estimate = 3;
    for (const SubtitleItem &item : document)
        estimate += item.rawIndexLine.size() + item.rawTimingLine.size() + 3 * qint64(item.text.size())
            + 2 * kSubripHeadLineMax + 4 * lineEnding.size();
    QByteArray out;
    out.reserve(int(std::min<qint64>(estimate, std::numeric_limits<int>::max() / 2)));

    if (document.hasByteOrderMark)
        out.append("\xEF\xBB\xBF", 3);
    char head[kSubripHeadLineMax];
    for (const SubtitleItem &item : document) {
        if (item.rawIndexLine.isEmpty())
            out.append(head, formatSubripIndex(item.number, head));
        else
            out.append(item.rawIndexLine);
        out.append(lineEnding);
        if (item.rawTimingLine.isEmpty())
            out.append(head, formatSubripTiming(item.startTime, item.endTime, head));
        else
            out.append(item.rawTimingLine);
        out.append(lineEnding);
        appendText(out, item.text, lineEnding);
        out.append(lineEnding);
    }
    return out;
}

bool writeSubripFile(const SubtitleDocument &document, const QString &path, QString *error)
{
    const QByteArray bytes = writeSubrip(document);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Qt 5's commit() ignores a failed flush of the write buffer and would put a truncated file
    // in place of the earlier one: flush first, so a full disk is a failure.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
