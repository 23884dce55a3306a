#include "translation/lineBreaking.h"

#include "translation/lineBreakWords.h"
#include "translation/visibleText.h"

#include <QVector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LineJoin
{

namespace
{

// '.' is left out: it ends abbreviations and numbers as often as clauses; sentence ends come from ICU.
bool isClauseEnd(uint c)
{
    return isCjkClauseEnd(c) || c == '!' || c == '?' || c == ',' || c == ';' || c == ':' || c == 0x2026;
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
    case 0xFF3D: // ］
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
    case 0x00A1: // ¡
    case 0x00AB: // «
    case 0x00BF: // ¿
    case 0x2018: // ‘
    case 0x201C: // “
    case 0x3008: // 〈
    case 0x300A: // 《
    case 0x300C: // 「
    case 0x300E: // 『
    case 0x3010: // 【
    case 0x3014: // 〔
    case 0xFF08: // （
    case 0xFF3B: // ［
        return true;
    default:
        return false;
    }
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

bool isBreakSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.unicode() == 0x3000;
}

bool isCjkLanguage(const QString &language)
{
    return language.startsWith(QLatin1String("zh")) || language.startsWith(QLatin1String("ja"));
}

enum class Unit { Line, Word, Sentence };

// ICU's iterators cost far more to make than to run, so each is made once per unit and language.
icu::BreakIterator *iteratorFor(Unit unit, const QString &language)
{
    thread_local std::map<std::pair<int, std::string>, std::unique_ptr<icu::BreakIterator>> made;
    std::string locale = language.toStdString();
    std::replace(locale.begin(), locale.end(), '-', '_');
    if (unit == Unit::Sentence)
        locale += "@ss=standard"; // "Mr." and its kind end no sentence
    if (made.size() > 64)
        made.clear();
    std::unique_ptr<icu::BreakIterator> &slot = made[{ int(unit), locale }];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where(locale.c_str());
        switch (unit) {
        case Unit::Line:
            slot.reset(icu::BreakIterator::createLineInstance(where, status));
            break;
        case Unit::Word:
            slot.reset(icu::BreakIterator::createWordInstance(where, status));
            break;
        case Unit::Sentence:
            slot.reset(icu::BreakIterator::createSentenceInstance(where, status));
            break;
        }
        if (U_FAILURE(status))
            slot.reset();
    }
    return slot.get();
}

// The boundaries ICU finds in `plain`, one flag per position; all set when ICU cannot say (no data).
std::vector<char> boundariesOf(Unit unit, const QString &language, const QString &plain)
{
    std::vector<char> at(size_t(plain.size()) + 1, 0);
    icu::BreakIterator *iterator = iteratorFor(unit, language);
    UErrorCode status = U_ZERO_ERROR;
    UText *text = iterator
        ? utext_openUChars(nullptr, reinterpret_cast<const UChar *>(plain.utf16()), plain.size(), &status)
        : nullptr;
    if (text && U_SUCCESS(status))
        iterator->setText(text, status);
    if (!text || U_FAILURE(status)) {
        utext_close(text);
        std::fill(at.begin(), at.end(), unit == Unit::Sentence ? 0 : 1);
        return at;
    }
    for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE; p = iterator->next())
        at[size_t(p)] = 1;
    utext_close(text);
    return at;
}

// How a break reads, best first; the weights make one better break outweigh several worse ones.
enum Rank : qint64 {
    SentenceEnd = 0,
    Punctuation = 2,
    BeforeConjunction = 4,
    Space = 6,
    AfterConjunction = 10,
    Binding = 30,
    Determiner = 40, // taken only when there is no other break
};
// A line under a quarter of the limit that is not a sentence of its own reads as a stub.
constexpr qint64 kStubPenalty = 5;

// Where a line may end: plain[a, b) (spaces, or nothing) gives way to the line break.
struct BreakPoint {
    int a;
    int b;
    int visibleBefore; // visible characters before the break
    int visibleAfter; // visible characters up to where the next line starts
    qint64 rank;
    bool sentenceEnd;
};

bool isWordCharacter(QChar c)
{
    return c.isLetter() || c.isMark() || c == QLatin1Char('\'') || c.unicode() == 0x2019;
}

// Longer runs name no list word; the bound keeps the scan around each break short.
constexpr int kLongestListedWord = 24;

// The word of letters that ends at `end`, or empty.
QStringView wordEndingAt(const QString &plain, int end)
{
    int start = end;
    while (start > 0 && end - start <= kLongestListedWord && isWordCharacter(plain.at(start - 1)))
        --start;
    return end - start > kLongestListedWord ? QStringView() : QStringView(plain).mid(start, end - start);
}

QStringView wordStartingAt(const QString &plain, int start)
{
    int end = start;
    while (end < plain.size() && end - start <= kLongestListedWord && isWordCharacter(plain.at(end)))
        ++end;
    return end - start > kLongestListedWord ? QStringView() : QStringView(plain).mid(start, end - start);
}

// The CJK word (by ICU's dictionary) that ends or starts at `at`.
QStringView cjkWord(const QString &plain, const std::vector<char> &wordBoundary, int at, bool ending)
{
    int other = at;
    do
        other += ending ? -1 : 1;
    while (other > 0 && other < plain.size() && !wordBoundary[size_t(other)] && std::abs(other - at) <= 8);
    return ending ? QStringView(plain).mid(other, at - other) : QStringView(plain).mid(at, other - at);
}

bool startsUpperWithLower(QStringView word)
{
    return !word.isEmpty() && word.front().isUpper()
        && std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLower(); });
}

class Breaker
{
public:
    Breaker(const QString &text, const QString &language)
        : m_text(text)
        , m_language(language)
        , m_visible(visibleOf(text))
        , m_latinWords(wordsFor(isCjkLanguage(language) ? QStringLiteral("en") : language))
        , m_cjkWords(wordsFor(QStringLiteral("zh")))
    {
    }

    int total() const { return m_visible.countBefore.back(); }

    QVector<BreakPoint> points() const
    {
        const QString &plain = m_visible.plain;
        const int n = plain.size();
        const std::vector<char> line = boundariesOf(Unit::Line, m_language, plain);
        const std::vector<char> sentence = boundariesOf(Unit::Sentence, m_language, plain);
        const std::vector<char> word
            = m_visible.hasCjk ? boundariesOf(Unit::Word, m_language, plain) : std::vector<char>(size_t(n) + 1, 1);
        QVector<BreakPoint> points;
        for (int b = 1; b < n; ++b) {
            if (!line[size_t(b)])
                continue;
            int a = b;
            while (a > 0 && isBreakSpace(plain.at(a - 1)))
                --a;
            if (a == 0)
                continue;
            const uint before = codePointBefore(plain, a);
            const uint after = codePointAt(plain, b);
            if (a < b) {
                const bool insideNumber = QChar::isDigit(before) && QChar::isDigit(after); // "10 000"
                if (insideNumber || mayNotStartLine(after) || isOpeningMark(before))
                    continue;
            } else {
                // Without a space only beside CJK, between two of its words.
                const bool startsWord = QChar::isLetterOrNumber(after) || isOpeningMark(after);
                if (!(isCjk(before) || isCjk(after)) || !word[size_t(b)] || !startsWord || isOpeningMark(before))
                    continue;
            }
            points.append(pointAt(a, b, sentence[size_t(b)] != 0, word));
        }
        return points;
    }

    // `text` with a line break at each of `chosen`: spaces at a break go, closing tags stay on the line they
    // close, other markup opens the next line.
    QString broken(const QVector<BreakPoint> &points, const QVector<int> &chosen) const
    {
        QString result;
        result.reserve(m_text.size() + chosen.size());
        int lineStart = 0;
        size_t tag = 0;
        const auto &tags = m_visible.tags;
        for (const int p : chosen) {
            const int cut = m_visible.origin[size_t(points.at(p).a - 1)] + 1;
            const int resume = m_visible.origin[size_t(points.at(p).b)];
            result += QStringView(m_text).mid(lineStart, cut - lineStart);
            while (tag < tags.size() && tags[tag].first < cut)
                ++tag;
            QString carried;
            for (; tag < tags.size() && tags[tag].first < resume; ++tag) {
                const QStringView token
                    = QStringView(m_text).mid(tags[tag].first, tags[tag].second - tags[tag].first + 1);
                if (token.startsWith(QLatin1String("</")))
                    result += token;
                else
                    carried += token;
            }
            result += QLatin1Char('\n');
            result += carried;
            lineStart = resume;
        }
        result += QStringView(m_text).mid(lineStart);
        return result;
    }

private:
    const Words &wordsOf(QStringView word) const
    {
        return !word.isEmpty() && isCjk(word.front().unicode()) ? m_cjkWords : m_latinWords;
    }

    bool listed(const QSet<QString> &list, QStringView word) const { return LineJoin::listed(list, word, &m_scratch); }

    BreakPoint pointAt(int a, int b, bool icuSentenceEnd, const std::vector<char> &wordBoundary) const
    {
        const QString &plain = m_visible.plain;
        BreakPoint point { a, b, m_visible.countBefore[size_t(a)], m_visible.countBefore[size_t(b)], Space, false };
        const uint before = codePointBefore(plain, a);
        const uint after = codePointAt(plain, b);

        const bool dot = before == '.';
        const QStringView previous
            = isCjk(before) ? cjkWord(plain, wordBoundary, a, true) : wordEndingAt(plain, dot ? a - 1 : a);
        const QStringView next = isCjk(after) ? cjkWord(plain, wordBoundary, b, false) : wordStartingAt(plain, b);
        // "Mr.", "St.", "I.D.": an abbreviation or an initial, not a sentence end.
        const bool abbreviation = dot
            && ((previous.size() == 1 && previous.front().isLetter()) || listed(wordsOf(previous).titles, previous));
        if (icuSentenceEnd && !abbreviation) {
            point.rank = SentenceEnd;
            point.sentenceEnd = true;
            return point;
        }

        uint mark = before;
        for (int i = a, skipped = 0; isClosingMark(mark) && skipped < 4; ++skipped) {
            i -= QChar::requiresSurrogates(mark) ? 2 : 1;
            mark = codePointBefore(plain, i);
        }
        const bool ellipsis = dot && a >= 2 && plain.at(a - 2) == QLatin1Char('.');
        const bool spacedDash = isDash(before) && a < b && a >= 2 && isBreakSpace(plain.at(a - 2));
        // Between CJK a space stands for a comma (a joined line break, or the subtitler's own pause).
        const bool cjkPause = a < b && (isCjk(before) || isCjk(after));
        if (isClauseEnd(mark) || ellipsis || spacedDash || cjkPause) {
            point.rank = Punctuation;
            return point;
        }
        const bool name = !dot && a < b && startsUpperWithLower(previous) && startsUpperWithLower(next);
        const Words &previousWords = wordsOf(previous);
        const auto ending
            = dot ? previousWords.endings.constEnd() : findListed(previousWords.endings, previous, &m_scratch);
        // "prends-le", "vas-tu": a pronoun joined to its verb binds nothing after it.
        const bool bindsNext = ending != previousWords.endings.constEnd()
            && !(a > previous.size() && plain.at(a - int(previous.size()) - 1) == QLatin1Char('-'));
        if (bindsNext && ending.value())
            point.rank = Determiner;
        else if (abbreviation || name || bindsNext)
            point.rank = Binding;
        else if (listed(wordsOf(next).opening, next))
            point.rank = BeforeConjunction;
        else if (!dot && listed(previousWords.opening, previous))
            point.rank = AfterConjunction;
        return point;
    }

    const QString &m_text;
    const QString m_language;
    const Visible m_visible;
    const Words &m_latinWords; // Latin words left in a CJK translation are most often English
    const Words &m_cjkWords;
    mutable QString m_scratch;
};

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

// The rank of a choice outweighs any evenness: a sum of squared line lengths of at most 1000 characters stays
// far below this unit.
constexpr qint64 kRankUnit = qint64(1) << 32;
constexpr qint64 kNoChoice = LLONG_MAX;

qint64 lineCost(int from, bool startsSentence, int to, bool endsSentence, int limit)
{
    const qint64 length = to - from;
    const bool stub = length * 4 < limit && !(startsSentence && endsSentence);
    return length * length + (stub ? kStubPenalty * kRankUnit : 0);
}

// The `lines - 1` points that make `lines` lines no longer than `cap`, the best ranked and then the most even
// (least sum of squared lengths). Empty when there is no such choice. Each line spans at most `cap` characters,
// so the work is lines x points x the points within `cap` of each other.
QVector<int> bestChoice(const QVector<BreakPoint> &points, int total, int lines, int cap, int limit)
{
    const int m = points.size();
    const int breaks = lines - 1;
    std::vector<qint64> cost(size_t(breaks) * size_t(m), kNoChoice);
    std::vector<int> from(size_t(breaks) * size_t(m), -1);
    const auto at = [m](int b, int p) { return size_t(b) * size_t(m) + size_t(p); };
    for (int p = 0; p < m; ++p) {
        const BreakPoint &point = points.at(p);
        if (point.visibleBefore <= cap)
            cost[at(0, p)] = point.rank * kRankUnit + lineCost(0, true, point.visibleBefore, point.sentenceEnd, limit);
    }
    for (int b = 1; b < breaks; ++b) {
        for (int p = b; p < m; ++p) {
            const BreakPoint &point = points.at(p);
            for (int q = p - 1; q >= b - 1; --q) {
                const BreakPoint &start = points.at(q);
                if (point.visibleBefore - start.visibleAfter > cap)
                    break;
                if (cost[at(b - 1, q)] == kNoChoice)
                    continue;
                const qint64 candidate = cost[at(b - 1, q)] + point.rank * kRankUnit
                    + lineCost(start.visibleAfter, start.sentenceEnd, point.visibleBefore, point.sentenceEnd, limit);
                if (candidate < cost[at(b, p)]) {
                    cost[at(b, p)] = candidate;
                    from[at(b, p)] = q;
                }
            }
        }
    }
    qint64 best = kNoChoice;
    int last = -1;
    for (int p = 0; p < m; ++p) {
        const BreakPoint &point = points.at(p);
        if (cost[at(breaks - 1, p)] == kNoChoice || total - point.visibleAfter > cap)
            continue;
        const qint64 candidate
            = cost[at(breaks - 1, p)] + lineCost(point.visibleAfter, point.sentenceEnd, total, true, limit);
        if (candidate < best) {
            best = candidate;
            last = p;
        }
    }
    QVector<int> chosen;
    for (int b = breaks - 1, p = last; b >= 0 && p >= 0; p = from[at(b, p)], --b)
        chosen.prepend(p);
    return chosen.size() == breaks ? chosen : QVector<int>();
}

} // namespace

QString breakLines(const QString &text, int maxLines, int limit, const QString &language)
{
    if (maxLines < 2)
        return text;
    if (!showsMoreThan(text, limit) || showsMoreThan(text, kMostCharactersBroken))
        return text;
    const Breaker breaker(text, language);
    QVector<BreakPoint> points = breaker.points();
    if (points.isEmpty())
        return text;
    // Even a line over the limit reads better than an article cut from its noun.
    const auto isDeterminer = [](const BreakPoint &point) { return point.rank == Determiner; };
    const auto firstDeterminer = std::find_if(points.cbegin(), points.cend(), isDeterminer);
    if (firstDeterminer != points.cend() && !std::all_of(points.cbegin(), points.cend(), isDeterminer))
        points.erase(std::remove_if(points.begin(), points.end(), isDeterminer), points.end());

    const int total = breaker.total();
    const int mostLines = std::min({ maxLines, kMostLinesWeighed, int(points.size()) + 1 });
    int cap = limit;
    int needed = linesNeeded(points, total, cap);
    if (needed > mostLines) {
        // Nothing fits the limit in so few lines: the most even lines there are.
        int low = limit + 1;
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
    const QVector<int> chosen = bestChoice(points, total, std::max(2, needed), cap, limit);
    return chosen.isEmpty() ? text : breaker.broken(points, chosen);
}

} // namespace LineJoin
