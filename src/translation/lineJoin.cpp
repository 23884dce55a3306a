#include "translation/lineJoin.h"

#include "translation/readingLimit.h"

#include <QHash>
#include <QSet>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace LineJoin
{

namespace
{

bool isCjkClauseEnd(uint c)
{
    return c == 0xFF0C || c == 0x3002 || c == 0x3001 || c == 0xFF01 || c == 0xFF1F || c == 0xFF1B || c == 0xFF1A;
}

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

// The dashes that open a speaker's line, in Latin and in CJK subtitles.
bool isDash(uint c)
{
    return c == '-' || c == 0x2013 || c == 0x2014 || c == 0x2015 || c == 0xFF0D;
}

bool isVerseMark(uint c)
{
    return c == 0x266A || c == 0x266B || c == '#';
}

// Brackets that open a sound tag such as "[knock on door]" or "（敲门声）".
bool opensSoundTag(uint c)
{
    return c == '[' || c == '(' || c == 0xFF08 || c == 0xFF3B || c == 0x3010;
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

// Finds the markup of a text: tags such as <i> and </font>, and {\...} blocks. Asked with increasing positions,
// so each closing character is searched for once and a text of unclosed '<' costs one pass, not one per '<'.
class MarkupFinder
{
public:
    explicit MarkupFinder(QStringView text)
        : m_text(text)
    {
    }

    // Where the tag or block that starts at `i` ends, or -1 when none starts there.
    qsizetype endAt(qsizetype i)
    {
        const qsizetype n = m_text.size();
        const QChar c = m_text.at(i);
        const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
        if (c == QLatin1Char('<')
            && (next.isLetter() || (next == QLatin1Char('/') && i + 2 < n && m_text.at(i + 2).isLetter())))
            return closing(QLatin1Char('>'), i + 1, &m_angle);
        if (c == QLatin1Char('{') && next == QLatin1Char('\\'))
            return closing(QLatin1Char('}'), i + 2, &m_brace);
        return -1;
    }

private:
    static constexpr qsizetype kNoneLeft = -1;

    qsizetype closing(QChar mark, qsizetype from, qsizetype *found)
    {
        if (*found == kNoneLeft)
            return -1;
        if (*found < from)
            *found = m_text.indexOf(mark, from);
        return *found;
    }

    QStringView m_text;
    qsizetype m_angle = -2; // the last '>' found, -1 when there is none after it, -2 before the first search
    qsizetype m_brace = -2;
};

// The characters a viewer sees, with where each comes from, and the markup between them.
struct Visible {
    QString plain; // visible UTF-16 units, markup taken out
    std::vector<int> origin; // plain index -> index in the text
    std::vector<int> countBefore; // visible characters (code points) before a plain index; one more entry
    std::vector<std::pair<int, int>> tags; // [first, last] of each tag or block, in order
    bool hasCjk = false;
};

uint codePointAt(const QString &text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// The code point that ends just before `i`, or 0.
uint codePointBefore(const QString &text, int i)
{
    if (i <= 0)
        return 0;
    const QChar c = text.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(i - 2), c);
    return c.unicode();
}

Visible visibleOf(const QString &text)
{
    Visible visible;
    const int n = text.size();
    visible.plain.reserve(n);
    visible.origin.reserve(n);
    visible.countBefore.reserve(n + 1);
    MarkupFinder markup(text);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype end = markup.endAt(i);
        if (end >= 0) {
            visible.tags.emplace_back(i, int(end));
            i = int(end);
            continue;
        }
        const QChar c = text.at(i);
        visible.countBefore.push_back(count);
        visible.plain.append(c);
        visible.origin.push_back(i);
        if (!c.isLowSurrogate())
            ++count;
        if (!visible.hasCjk && isCjk(codePointAt(text, i)))
            visible.hasCjk = true;
    }
    visible.countBefore.push_back(count);
    return visible;
}

// First or last visible code point of a line, markup and white space aside; 0 when there is none.
uint edgeCodePoint(const QString &line, bool last)
{
    const QString plain = visibleOf(line).plain.trimmed();
    if (plain.isEmpty())
        return 0;
    return last ? codePointBefore(plain, plain.size()) : codePointAt(plain, 0);
}

// "MAN:", "DR. JONES:", "МУЖЧИНА:" at the start of a line: a speaker, not the sentence before.
bool opensWithSpeakerLabel(const QString &line)
{
    const QString plain = visibleOf(line).plain.trimmed();
    const int colon = int(plain.indexOf(QLatin1Char(':')));
    if (colon < 2 || colon > 30 || (colon + 1 < plain.size() && !plain.at(colon + 1).isSpace()))
        return false;
    int letters = 0;
    for (int i = 0; i < colon; ++i) {
        const QChar c = plain.at(i);
        if (c.isLetter()) {
            if (!c.isUpper())
                return false;
            ++letters;
        } else if (!c.isDigit() && c != QLatin1Char(' ') && c != QLatin1Char('.') && c != QLatin1Char('\'')
            && c != QLatin1Char('-')) {
            return false;
        }
    }
    return letters >= 2;
}

// A right-to-left line typed in visual order, for players that lay every line out left to right, carries its
// full stop at the start; joined to another line, that stop would land in the middle of the sentence. `first` is
// the line's first visible code point, so the direction is looked up only behind such a stop.
bool opensWithStopTypedFirst(const QString &line, uint first)
{
    if (QChar::isLetterOrNumber(first)
        || (first != 0x2026 && !u_hasBinaryProperty(UChar32(first), UCHAR_TERMINAL_PUNCTUATION)))
        return false;
    const QString plain = visibleOf(line).plain;
    return ubidi_getBaseDirection(reinterpret_cast<const UChar *>(plain.utf16()), int32_t(plain.size())) == UBIDI_RTL;
}

bool isCjkLanguage(const QString &language)
{
    return language.startsWith(QLatin1String("zh")) || language.startsWith(QLatin1String("ja"));
}

// Words that decide where a line may break, per language: a line may open with a conjunction or preposition
// (`opening`); it never ends with an article, a determiner or a possessive while there is any other break
// (`determiners`), and ends with a subject pronoun or the like only when nothing else fits (`binding`); `titles`
// are abbreviations that stand before a name or inside a sentence, where ICU's own list has none of them.
struct Words {
    Words() = default;
    Words(QSet<QString> opening, QSet<QString> determiners, QSet<QString> binding, QSet<QString> titles)
        : opening(std::move(opening))
        , determiners(std::move(determiners))
        , binding(std::move(binding))
        , titles(std::move(titles))
    {
        for (const QString &word : this->binding)
            endings.insert(word, false);
        for (const QString &word : this->determiners)
            endings.insert(word, true);
    }

    QSet<QString> opening;
    QSet<QString> determiners;
    QSet<QString> binding;
    QSet<QString> titles;
    QHash<QString, bool> endings; // binding and determiners (true): one lookup at a break, as most words are neither
};

QSet<QString> setOf(const char *words)
{
    const QStringList list = QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

Words english()
{
    return { setOf("and but or nor so yet because if when while that which who whom whose where than though "
                   "although unless until since after before as like to in on at for with from by about into onto "
                   "over under through without between against during across behind"),
        setOf("a an the my your his its our their this these those every"),
        // "her" is as often the object of the verb before it.
        setOf("her i we he she they"),
        setOf("mr mrs ms dr st mt prof sgt lt capt col gen rev sr jr det insp gov sen rep pres hon ft vs") };
}

const Words &wordsFor(const QString &language)
{
    static const Words none;
    static const Words en = english();
    static const Words es { setOf("y e o u ni pero sino que porque pues si cuando mientras donde como aunque a al "
                                  "en con por para sin sobre hasta desde entre hacia contra según tras durante"),
        setOf("el la los las un una unos unas mi mis tu tus su sus nuestro nuestra nuestros nuestras vuestro vuestra "
              "vuestros vuestras"),
        setOf("yo lo le les me te se nos os"), setOf("sr sra srta dr dra d dña ud uds lic ing sto sta gral prof") };
    static const Words fr { setOf("et ou mais donc car ni que qu' qui quand lorsque si comme parce puisque pendant "
                                  "dont où à au aux en dans avec pour par sans sur sous chez vers entre contre depuis "
                                  "après avant devant derrière jusqu' jusque selon malgré parmi durant"),
        setOf("le la les l' un une des du au aux mon ma mes ton ta tes son sa ses notre nos votre vos leur leurs ce "
              "cet cette ces"),
        setOf("je j' tu il elle on nous vous ils elles ne n' me m' te t' se s'"),
        setOf("m mm mme mmes mlle mlles dr pr me st ste mgr") };
    static const Words ru { setOf("и а но или что чтобы потому если когда пока где куда как хотя будто в во на с со к "
                                  "ко по о об обо от из у за для без до при через про под над перед после между"),
        setOf("мой моя моё мое мои твой твоя твоё твое твои наш наша наше наши ваш ваша ваше ваши свой своя своё "
              "свое свои"),
        setOf("я ты он она оно мы вы они не ни в во с со к ко о об у"),
        setOf("г гг ул т д им тов св проф акад ген кв пр пос ст гр") };
    static const Words zh { setOf("和 跟 与 與 但是 可是 但 而且 并且 並且 或者 还是 還是 因为 因為 所以 如果 要是 "
                                  "虽然 雖然 不过 不過 然后 然後 然而 于是 於是 因此 而 在 从 從 对 對 把 被 给 給 "
                                  "向 往 为了 為了 除了 关于 關於"),
        setOf("这个 那个 这些 那些 這個 那個 這些 一个 一個 每个 每個 这 那 這"), {}, {} };
    const QString primary = language.section(QLatin1Char('-'), 0, 0).toLower();
    if (primary == QLatin1String("en"))
        return en;
    if (primary == QLatin1String("es"))
        return es;
    if (primary == QLatin1String("fr"))
        return fr;
    if (primary == QLatin1String("ru"))
        return ru;
    if (primary == QLatin1String("zh") || primary == QLatin1String("ja"))
        return zh;
    return none;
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

// Where `word`, in lower case, is in `list` (a QSet or a QHash), else list.constEnd(); `scratch` is reused so that
// a lookup allocates nothing.
template <typename List> typename List::const_iterator findListed(const List &list, QStringView word, QString *scratch)
{
    if (word.isEmpty() || list.isEmpty())
        return list.constEnd();
    scratch->resize(int(word.size()));
    int apostrophe = -1;
    for (int i = 0; i < word.size(); ++i) {
        QChar c = word.at(i).toLower();
        if (c.unicode() == 0x2019)
            c = QLatin1Char('\'');
        if (c == QLatin1Char('\'') && apostrophe < 0)
            apostrophe = i;
        (*scratch)[i] = c;
    }
    const auto found = list.constFind(*scratch);
    if (found != list.constEnd() || apostrophe <= 0) // "qu'il", "l'homme"
        return found;
    scratch->truncate(apostrophe + 1);
    return list.constFind(*scratch);
}

bool listed(const QSet<QString> &list, QStringView word, QString *scratch)
{
    return findListed(list, word, scratch) != list.constEnd();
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

// Whether `text` shows more than `bound` characters; stops counting there, so a reply of megabytes costs
// microseconds unless it is nearly all markup.
bool showsMoreThan(QStringView text, int bound)
{
    if (text.size() <= bound)
        return false;
    int length = 0;
    MarkupFinder markup(text);
    for (qsizetype i = 0; i < text.size() && length <= bound; ++i) {
        const qsizetype end = markup.endAt(i);
        if (end >= 0)
            i = end;
        else if (!text.at(i).isLowSurrogate())
            ++length;
    }
    return length > bound;
}

const QString &tooLongWarning()
{
    static const QString warning = QStringLiteral("lines not broken: the translation is too long");
    return warning;
}

QString rebreakJoined(const Prepared &prepared, const QString &translation, const QString &language, QString *warning)
{
    // Measured before anything is copied.
    if (showsMoreThan(translation, kMostCharactersBroken)) {
        if (warning)
            *warning = tooLongWarning();
        return translation;
    }
    const QString oneLine
        = translation.contains(QLatin1Char('\n')) ? joinLines(translation.split(QLatin1Char('\n'))) : translation;
    const int limit = readingLimitFor(language);
    const bool sourceLinesFit = std::all_of(prepared.lines.begin(), prepared.lines.end(),
        [limit](const QString &line) { return visibleLength(line) <= limit; });
    const bool identity = oneLine == prepared.text && !prepared.lines.isEmpty();
    if (identity && sourceLinesFit)
        return prepared.lines.join(QLatin1Char('\n'));
    const QString made = breakLines(oneLine, prepared.sourceLines, limit, language);
    if (!identity)
        return made;
    // When no break keeps every line within the limit, the subtitler's own break is the better guess.
    const QStringList madeLines = made.split(QLatin1Char('\n'));
    const bool madeLinesFit = std::all_of(
        madeLines.begin(), madeLines.end(), [limit](const QString &line) { return visibleLength(line) <= limit; });
    return madeLinesFit ? made : prepared.lines.join(QLatin1Char('\n'));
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
    MarkupFinder markup(line);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype end = markup.endAt(i);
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
        if (first == 0 || isDash(first) || isVerseMark(first) || isVerseMark(last) || opensSoundTag(first)
            || opensWithSpeakerLabel(line) || opensWithStopTypedFirst(line, first))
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
        const bool betweenCjk = isCjk(lastOfJoined) && isCjk(edgeCodePoint(piece, false));
        if (!joined.isEmpty() && !(betweenCjk && (QChar::isPunct(lastOfJoined) || isCjkClauseEnd(lastOfJoined))))
            joined += QLatin1Char(' ');
        joined += piece;
        lastOfJoined = edgeCodePoint(piece, true);
    }
    return joined;
}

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

Prepared prepare(const QString &body, bool linesCarryDifferentMarkup)
{
    const QStringList lines = body.split(QLatin1Char('\n'));
    Prepared prepared { body, int(lines.size()), false, {} };
    if (joinsLines(lines, linesCarryDifferentMarkup)) {
        prepared.text = joinLines(lines);
        prepared.joined = true;
        for (const QString &line : lines)
            prepared.lines.append(line.trimmed());
    }
    return prepared;
}

QString rebreak(const Prepared &prepared, const QString &translation, const QString &language, QString *warning)
{
    if (!prepared.joined)
        return translation;
    try {
        return rebreakJoined(prepared, translation, language, warning);
    } catch (const std::bad_alloc &) {
        // Out of memory for one text: it keeps the lines the service gave it, and the row says why.
        if (warning)
            *warning = tooLongWarning();
        return translation;
    }
}

} // namespace LineJoin
