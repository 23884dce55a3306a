#include "subrip/subripLine.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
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

// [-]H[:M[:S[,.f]]] as far as it goes: each field up to where it stops looking like one, the rest 0.
// False when there is not even an hour.
bool readTimestampPrefix(const char *p, const char *end, qint64 *milliseconds)
{
    constexpr qint64 maxHours = qint64(2000000) * 1000000;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    qint64 hours = 0;
    for (; p < end && isDigit(*p); ++p)
        hours = std::min(hours * 10 + (*p - '0'), maxHours);
    qint64 fields[2] = {};
    qint64 fraction = 0;
    for (qint64 &field : fields) {
        if (end - p < 2 || *p != ':' || !isDigit(p[1]))
            break;
        ++p;
        readNumber(p, end, 2, 99, &field);
    }
    if (end - p >= 2 && (*p == ',' || *p == '.') && isDigit(p[1])) {
        ++p;
        readNumber(p, end, 3, 999, &fraction);
    }
    const qint64 total = ((hours * 60 + fields[0]) * 60 + fields[1]) * 1000 + fraction;
    *milliseconds = negative ? -total : total;
    return true;
}

// [-]H+:M{1,2}:S: the shape of a time, whatever follows it.
bool opensWithTime(const char *p, const char *end)
{
    if (p < end && *p == '-')
        ++p;
    const char *digits = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == digits)
        return false;
    for (int field = 0; field < 2; ++field) {
        if (p == end || *p++ != ':' || p == end || !isDigit(*p++))
            return false;
        if (field == 0 && p < end && isDigit(*p))
            ++p;
    }
    return true;
}

// A dash as one is typed in an arrow: '-', an en dash or an em dash (UTF-8 E2 80 93, E2 80 94). Its
// length in bytes; 0 when there is none at `p`.
int dashAt(const char *p, const char *end)
{
    if (p < end && *p == '-')
        return 1;
    if (end - p >= 3 && uchar(p[0]) == 0xE2 && uchar(p[1]) == 0x80 && (uchar(p[2]) == 0x93 || uchar(p[2]) == 0x94))
        return 3;
    return 0;
}

const char *skipSpacesAndTabs(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// An arrow as typed by hand: dashes, then '>' or ">>", spaces between them allowed ("->", "- >", "-->>",
// an em dash and '>'). Where it ends, or nullptr when there is none at `p`.
const char *skipTypedArrow(const char *p, const char *end)
{
    bool dashes = false;
    for (int dash = dashAt(p, end); dash > 0; dash = dashAt(p, end)) {
        p = skipSpacesAndTabs(p + dash, end);
        dashes = true;
    }
    if (!dashes || p == end || *p != '>')
        return nullptr;
    ++p;
    return p < end && *p == '>' ? p + 1 : p;
}

// Two whole times joined by a typed arrow ("00:01:02,345 - > 00:01:04,567"), the end read as far as it goes.
// Both sides must be times, since such arrows are also typed in prose: "3 -> 2" and "12:30 -> lunch" are text.
bool readTypedArrowTiming(const char *p, const char *end, qint64 *start, qint64 *finish)
{
    if (!parseTimestamp(p, end, start))
        return false;
    const char *after = skipTypedArrow(skipSpacesAndTabs(p, end), end);
    if (!after)
        return false;
    after = skipSubripSpace(after, end);
    return opensWithTime(after, end) && readTimestampPrefix(after, end, finish);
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

} // namespace

bool isUtf8ByteOrderMark(const char *p, const char *end)
{
    return end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF;
}

const char *skipSubripSpace(const char *p, const char *end)
{
    for (;;) {
        if (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        else if (isUtf8ByteOrderMark(p, end))
            p += 3;
        else
            return p;
    }
}

SubripIndex parseSubripIndex(const char *begin, const char *end, qint64 *value)
{
    const char *p = skipSubripSpace(begin, end);
    if (p == end || !isDigit(*p))
        return SubripIndex::NotIndex;
    quint64 number = 0;
    bool overflow = false;
    for (; p < end && isDigit(*p); ++p) {
        const quint64 digit = quint64(*p - '0');
        if (number > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10)
            overflow = true;
        else
            number = number * 10 + digit;
    }
    if (skipSubripSpace(p, end) != end)
        return SubripIndex::NotIndex;
    if (overflow)
        return SubripIndex::OutOfRange;
    *value = qint64(number);
    return SubripIndex::Index;
}

bool parseSubripTiming(const char *begin, const char *end, qint64 *start, qint64 *finish)
{
    const char *p = skipSubripSpace(begin, end);
    if (!parseTimestamp(p, end, start))
        return false;
    p = skipSubripSpace(p, end);
    if (end - p < 3 || std::memcmp(p, "-->", 3) != 0)
        return false;
    p = skipSubripSpace(p + 3, end);
    if (!parseTimestamp(p, end, finish))
        return false;
    // Anything after a separating space (position coordinates) stays in the raw line only.
    return p == end || skipSubripSpace(p, end) != p;
}

bool readSubripTiming(const char *begin, const char *end, qint64 *start, qint64 *finish)
{
    if (parseSubripTiming(begin, end, start, finish))
        return true;
    // Whatever its arrow, a timing line opens with a number, and its arrow ends in '>': the lines that
    // get here are mostly numbers and dialogue, which fail one or the other.
    const char *p = skipSubripSpace(begin, end);
    const char *digits = p < end && *p == '-' ? p + 1 : p;
    if (digits == end || !isDigit(*digits) || !std::memchr(digits, '>', size_t(end - digits)))
        return false;
    if (readTypedArrowTiming(p, end, start, finish))
        return true;
    // A timing line with a typo is still a timing line, or a whole entry would be folded into the one
    // before it: a number on each side of "-->" (or none after it), one of them a whole time. A line
    // that only opens with a number ("12:30 --> lunch", "3 --> 2 --> 1") is text.
    static const char arrow[] = "-->";
    const char *at = std::search(digits, end, arrow, arrow + 3);
    if (at == end)
        return false;
    const char *after = skipSubripSpace(at + 3, end);
    const char *afterDigits = after < end && *after == '-' ? after + 1 : after;
    if (after != end && (afterDigits == end || !isDigit(*afterDigits)))
        return false;
    if (!opensWithTime(p, at) && !opensWithTime(after, end))
        return false;
    *start = 0;
    readTimestampPrefix(p, at, start);
    if (!readTimestampPrefix(after, end, finish))
        *finish = *start;
    return true;
}

bool opensWithSubripTime(const char *begin, const char *end)
{
    return opensWithTime(skipSubripSpace(begin, end), end);
}

SubripIndex parseSubripLeadingNumber(const char *begin, const char *end, qint64 *value)
{
    const char *p = skipSubripSpace(begin, end);
    const char *digits = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == digits)
        return SubripIndex::NotIndex;
    return parseSubripIndex(digits, p, value);
}

SubripLineKind classifySubripLine(const char *data, int size)
{
    const char *end = data + size;
    if (skipSubripSpace(data, end) == end)
        return SubripLineKind::Blank;
    qint64 start, finish;
    if (readSubripTiming(data, end, &start, &finish))
        return SubripLineKind::Timing;
    if (parseSubripIndex(data, end, &start) != SubripIndex::NotIndex)
        return SubripLineKind::Index;
    return SubripLineKind::Text;
}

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
    std::memcpy(p, " --> ", 5); // NOLINT(bugprone-not-null-terminated-result): a line with its length, no C string
    return int(writeTimestamp(p + 5, end) - buffer);
}
