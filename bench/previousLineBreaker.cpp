// The line joiner and breaker before ICU, copied as it was, as the benchmarks' baseline. Not part of the program.
#include "previousLineBreaker.h"

#include "translation/readingLimit.h"

#include <QVector>

#include <algorithm>
#include <climits>
#include <utility>

namespace PreviousBreaker
{

namespace
{

bool isCjkClauseEnd(uint c)
{
    return c == 0xFF0C || c == 0x3002 || c == 0x3001 || c == 0xFF01 || c == 0xFF1F || c == 0xFF1B || c == 0xFF1A;
}

bool isClauseEnd(uint c)
{
    return isCjkClauseEnd(c) || c == '.' || c == '!' || c == '?' || c == ',' || c == ';' || c == ':' || c == 0x2026;
}

bool isClosingMark(uint c)
{
    switch (c) {
    case '"':
    case '\'':
    case ')':
    case ']':
    case 0x00BB: // »
    case 0x2019: // ’
    case 0x201D: // ”
    case 0x3009: // 〉
    case 0x300B: // 》
    case 0x300D: // 」
    case 0x300F: // 』
    case 0x3011: // 】
    case 0x3015: // 〕
    case 0xFF09: // ）
        return true;
    default:
        return false;
    }
}

bool isOpeningMark(uint c)
{
    switch (c) {
    case '(':
    case '[':
    case 0x00AB: // «
    case 0x2018: // ‘
    case 0x201C: // “
    case 0x3008: // 〈
    case 0x300A: // 《
    case 0x300C: // 「
    case 0x300E: // 『
    case 0x3010: // 【
    case 0x3014: // 〔
    case 0xFF08: // （
        return true;
    default:
        return false;
    }
}

bool isDash(uint c)
{
    return c == '-' || c == 0x2013 || c == 0x2014;
}

bool isVerseMark(uint c)
{
    return c == 0x266A || c == 0x266B || c == '#';
}

// A line opened by a dash or a verse mark would read as a new speaker or verse; the others belong to the word
// before them (French sets a space before ? ! : ; and %).
bool mayNotStartLine(uint c)
{
    if (c == '"' || c == '\'')
        return false; // as likely to open a quotation
    return isDash(c) || isVerseMark(c) || isClosingMark(c) || isCjkClauseEnd(c) || c == '?' || c == '!' || c == ':'
        || c == ';' || c == '%' || c == 0x2026;
}

// A text with its markup located: the characters of tags such as <i>, </font> and of {\...} blocks.
// Where the tag (<i>, </font>) or ASS block ({\\an8}) that starts at `i` ends, or -1 when none starts there.
qsizetype markupEnd(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
    if (text.at(i) == QLatin1Char('<')
        && (next.isLetter() || (next == QLatin1Char('/') && i + 2 < n && text.at(i + 2).isLetter())))
        return text.indexOf(QLatin1Char('>'), i + 1);
    if (text.at(i) == QLatin1Char('{') && next == QLatin1Char('\\'))
        return text.indexOf(QLatin1Char('}'), i + 2);
    return -1;
}

class Scan
{
public:
    explicit Scan(const QString &text)
        : m_text(text)
        , m_markup(text.size(), false)
        , m_visibleBefore(text.size() + 1, 0)
    {
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            const int end = int(markupEnd(text, i));
            if (end < 0)
                continue;
            std::fill(m_markup.begin() + i, m_markup.begin() + end + 1, true);
            i = end;
        }
        for (int i = 0; i < n; ++i)
            m_visibleBefore[i + 1] = m_visibleBefore[i] + (isVisibleStart(i) ? 1 : 0);
    }

    int size() const { return m_text.size(); }
    bool isMarkup(int i) const { return m_markup.at(i); }
    // Whether a visible code point starts at `i`.
    bool isVisibleStart(int i) const { return !m_markup.at(i) && !m_text.at(i).isLowSurrogate(); }
    // Visible characters in [0, i).
    int visibleBefore(int i) const { return m_visibleBefore.at(i); }
    int visibleTotal() const { return m_visibleBefore.last(); }

    uint codePointAt(int i) const
    {
        const QChar c = m_text.at(i);
        if (c.isHighSurrogate() && i + 1 < m_text.size() && m_text.at(i + 1).isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text.at(i + 1));
        return c.unicode();
    }
    int codePointLength(int i) const { return QChar::requiresSurrogates(codePointAt(i)) ? 2 : 1; }

    // Start of the last visible code point before `i`, or -1.
    int previousVisible(int i) const
    {
        for (int j = i - 1; j >= 0; --j) {
            if (isVisibleStart(j))
                return j;
        }
        return -1;
    }
    // Start of the first visible code point at or after `i`, or -1.
    int nextVisible(int i) const
    {
        for (int j = i; j < m_text.size(); ++j) {
            if (isVisibleStart(j))
                return j;
        }
        return -1;
    }

    // Whether the visible text before `i` ends a clause, closing quotes and brackets aside; `cjkOnly` asks for
    // a full-width mark, since "3,000" and "example.com" have Latin ones inside.
    bool endsClauseBefore(int i, bool cjkOnly) const
    {
        for (int j = previousVisible(i); j >= 0; j = previousVisible(j)) {
            const uint c = codePointAt(j);
            if (!isClosingMark(c))
                return cjkOnly ? isCjkClauseEnd(c) : isClauseEnd(c);
        }
        return false;
    }

private:
    QString m_text;
    QVector<bool> m_markup;
    QVector<int> m_visibleBefore;
};

enum class Kind { Clause, Space, Cjk };

// Where a line may end: text[start, end) (spaces, or nothing) gives way to the line break.
struct BreakPoint {
    int start;
    int end;
    Kind kind;
    int visibleBefore; // visible characters before the break
    int visibleAfter; // visible characters up to where the next line starts
};

QVector<BreakPoint> breakPoints(const Scan &scan)
{
    QVector<BreakPoint> points;
    const int n = scan.size();
    for (int i = 1; i < n;) {
        const int previous = scan.previousVisible(i);
        if (previous < 0) {
            ++i;
            continue;
        }
        const uint before = scan.codePointAt(previous);
        BreakPoint point { i, i, Kind::Space, 0, 0 };
        bool usable = false;
        if (scan.isVisibleStart(i) && scan.codePointAt(i) == ' ') {
            int end = i;
            while (end < n && !scan.isMarkup(end) && scan.codePointAt(end) == ' ')
                ++end;
            const int next = scan.nextVisible(end);
            point.end = end;
            i = end;
            if (next < 0)
                continue;
            const uint after = scan.codePointAt(next);
            const bool insideNumber = QChar::isDigit(before) && QChar::isDigit(after); // "10 000"
            usable = !insideNumber && !mayNotStartLine(after) && before != 0x00AB && !QChar::isSpace(before)
                && after != ' ';
            point.kind = scan.endsClauseBefore(point.start, false) ? Kind::Clause : Kind::Space;
        } else {
            const bool adjacent = scan.isVisibleStart(i) && previous + scan.codePointLength(previous) == i;
            const uint after = adjacent ? scan.codePointAt(i) : 0;
            const bool startsWord = QChar::isLetterOrNumber(after) || isOpeningMark(after);
            if (adjacent && startsWord && !isOpeningMark(before)) {
                if (scan.endsClauseBefore(i, true)) {
                    point.kind = Kind::Clause;
                    usable = true;
                } else if ((isCjk(before) || isCjk(after)) && !QChar::isSpace(before)) {
                    point.kind = Kind::Cjk;
                    usable = true;
                }
            }
            ++i;
        }
        if (!usable)
            continue;
        point.visibleBefore = scan.visibleBefore(point.start);
        point.visibleAfter = scan.visibleBefore(point.end);
        points.append(point);
    }
    return points;
}

// The fewest lines no longer than `cap` that the points allow, or INT_MAX when a stretch without a point is longer.
int linesNeeded(const QVector<BreakPoint> &points, int total, int cap)
{
    int start = 0;
    int lines = 1;
    int index = 0;
    while (total - start > cap) {
        int farthest = -1;
        for (; index < points.size() && points.at(index).visibleBefore - start <= cap; ++index)
            farthest = index;
        if (farthest < 0)
            return INT_MAX;
        start = points.at(farthest).visibleAfter;
        ++lines;
    }
    return lines;
}

using Cost = std::pair<qint64, qint64>; // (rank of the break points, sum of squared line lengths)

// The `lines - 1` points that make `lines` lines no longer than `cap`, at the best ranked points and then as
// even as possible (the least sum of squared lengths). Empty when there is no such choice.
QVector<int> bestChoice(const QVector<BreakPoint> &points, const QVector<int> &rank, int total, int lines, int cap)
{
    const int m = points.size();
    const Cost none { LLONG_MAX, LLONG_MAX };
    // cost[b][p]: the first b + 1 lines, the last of them ending at point p.
    QVector<QVector<Cost>> cost(lines - 1, QVector<Cost>(m, none));
    QVector<QVector<int>> from(lines - 1, QVector<int>(m, -1));
    for (int p = 0; p < m; ++p) {
        const qint64 length = points.at(p).visibleBefore;
        if (length <= cap)
            cost[0][p] = { rank.at(p), length * length };
    }
    for (int b = 1; b < lines - 1; ++b) {
        for (int p = b; p < m; ++p) {
            for (int q = p - 1; q >= b - 1; --q) {
                const qint64 length = points.at(p).visibleBefore - points.at(q).visibleAfter;
                if (length > cap)
                    break;
                if (cost[b - 1][q] == none)
                    continue;
                const Cost candidate { cost[b - 1][q].first + rank.at(p), cost[b - 1][q].second + length * length };
                if (candidate < cost[b][p]) {
                    cost[b][p] = candidate;
                    from[b][p] = q;
                }
            }
        }
    }
    Cost best = none;
    int last = -1;
    for (int p = 0; p < m; ++p) {
        const qint64 length = total - points.at(p).visibleAfter;
        if (cost[lines - 2][p] == none || length > cap)
            continue;
        const Cost candidate { cost[lines - 2][p].first, cost[lines - 2][p].second + length * length };
        if (candidate < best) {
            best = candidate;
            last = p;
        }
    }
    QVector<int> chosen;
    for (int b = lines - 2, p = last; b >= 0 && p >= 0; p = from[b][p], --b)
        chosen.prepend(p);
    return chosen;
}

QVector<int> lineLengths(const QVector<BreakPoint> &points, const QVector<int> &chosen, int total)
{
    QVector<int> lengths;
    int start = 0;
    for (const int p : chosen) {
        lengths.append(points.at(p).visibleBefore - start);
        start = points.at(p).visibleAfter;
    }
    lengths.append(total - start);
    return lengths;
}

// First or last visible code point of a line, markup and white space aside; 0 when there is none.
uint edgeCodePoint(const QString &line, bool last)
{
    const Scan scan(line);
    int i = last ? scan.previousVisible(scan.size()) : scan.nextVisible(0);
    while (i >= 0 && QChar::isSpace(scan.codePointAt(i)))
        i = last ? scan.previousVisible(i) : scan.nextVisible(i + scan.codePointLength(i));
    return i >= 0 ? scan.codePointAt(i) : 0;
}

bool isCjkLanguage(const QString &language)
{
    return language.startsWith(QLatin1String("zh"));
}

} // namespace

bool isCjk(uint c)
{
    const bool fullWidthLetterOrDigit
        = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
    return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF && !fullWidthLetterOrDigit) || (c >= 0x20000 && c <= 0x3FFFF);
}

int visibleLength(QStringView line)
{
    int length = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype end = markupEnd(line, i);
        if (end >= 0)
            i = end;
        else if (!line.at(i).isLowSurrogate())
            ++length;
    }
    return length;
}

bool joinsLines(const QStringList &lines, bool linesCarryDifferentMarkup)
{
    if (lines.size() < 2 || linesCarryDifferentMarkup)
        return false;
    for (const QString &line : lines) {
        const uint first = edgeCodePoint(line, false);
        const uint last = edgeCodePoint(line, true);
        if (first == 0 || isDash(first) || isVerseMark(first) || isVerseMark(last))
            return false;
    }
    return true;
}

QString joinLines(const QStringList &lines)
{
    QString joined;
    uint lastOfJoined = 0;
    for (const QString &line : lines) {
        const QString piece = line.trimmed();
        if (piece.isEmpty())
            continue;
        if (!joined.isEmpty() && !(isCjk(lastOfJoined) && isCjk(edgeCodePoint(piece, false))))
            joined += QLatin1Char(' ');
        joined += piece;
        lastOfJoined = edgeCodePoint(piece, true);
    }
    return joined;
}

QString breakLines(const QString &text, int maxLines, int limit, bool cjk)
{
    const Scan scan(text);
    const int total = scan.visibleTotal();
    if (maxLines < 2 || total <= limit)
        return text;
    const QVector<BreakPoint> points = breakPoints(scan);
    if (points.isEmpty())
        return text;

    const int mostLines = std::min(maxLines, int(points.size()) + 1);
    int cap = limit;
    int needed = linesNeeded(points, total, cap);
    if (needed > mostLines) {
        // Nothing fits the limit in so few lines: the most even lines there are.
        int low = 1;
        int high = total;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (linesNeeded(points, total, middle) <= mostLines)
                high = middle;
            else
                low = middle + 1;
        }
        cap = low;
        needed = linesNeeded(points, total, cap);
    }
    const int lines = std::max(2, needed);

    // A sentence end or comma first; but one that leaves a stub of a line loses to the even break.
    const Kind natural = cjk ? Kind::Cjk : Kind::Space;
    QVector<int> clauseFirst;
    QVector<int> evenFirst;
    for (const BreakPoint &point : points) {
        clauseFirst.append(point.kind == Kind::Clause ? 0 : point.kind == natural ? 1 : 2);
        evenFirst.append(point.kind == Kind::Clause || point.kind == natural ? 0 : 1);
    }
    QVector<int> chosen = bestChoice(points, clauseFirst, total, lines, cap);
    const QVector<int> lengths = lineLengths(points, chosen, total);
    if (*std::min_element(lengths.begin(), lengths.end()) * 3 < *std::max_element(lengths.begin(), lengths.end()))
        chosen = bestChoice(points, evenFirst, total, lines, cap);

    QString broken;
    int start = 0;
    for (const int p : chosen) {
        broken += text.midRef(start, points.at(p).start - start);
        broken += QLatin1Char('\n');
        start = points.at(p).end;
    }
    broken += text.midRef(start);
    return broken;
}

Prepared prepare(const QString &body, bool linesCarryDifferentMarkup)
{
    const QStringList lines = body.split(QLatin1Char('\n'));
    Prepared prepared { body, int(lines.size()), false };
    if (joinsLines(lines, linesCarryDifferentMarkup)) {
        prepared.text = joinLines(lines);
        prepared.joined = true;
    }
    return prepared;
}

QString rebreak(const Prepared &prepared, const QString &translation, const QString &language)
{
    if (!prepared.joined)
        return translation;
    const QString oneLine
        = translation.contains(QLatin1Char('\n')) ? joinLines(translation.split(QLatin1Char('\n'))) : translation;
    return breakLines(oneLine, prepared.sourceLines, readingLimitFor(language), isCjkLanguage(language));
}

} // namespace PreviousBreaker
