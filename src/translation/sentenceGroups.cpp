#include "translation/sentenceGroups.h"

#include "translation/lineJoin.h"
#include "translation/visibleText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace SentenceGroups
{

namespace
{

bool isClosingQuote(uint c)
{
    return c == '"' || c == '\'' || c == 0x2019 || c == 0x201D || c == 0x00BB || c == 0x300D || c == 0x300F;
}

// A comma or semicolon: the sentence goes on. A colon is left out: it opens a list or follows a speaker.
bool isClauseMark(uint c)
{
    return c == ',' || c == ';' || c == 0xFF0C || c == 0x3001 || c == 0xFF1B;
}

bool endsWithEllipsis(const QString &plain)
{
    return plain.endsWith(QChar(0x2026)) || plain.endsWith(QLatin1String(".."));
}

// The last code point of `plain` that is not a closing quote; 0 for none.
uint lastMark(const QString &plain)
{
    int end = int(plain.size());
    while (end > 0) {
        const uint c = LineJoin::codePointBefore(plain, end);
        if (!isClosingQuote(c))
            return c;
        end -= c > 0xFFFF ? 2 : 1;
    }
    return 0;
}

// Whether the first letter of `plain`, after an ellipsis or opening quotes, is lower-case.
bool opensLowerCase(const QString &plain)
{
    for (int i = 0; i < plain.size();) {
        const uint c = LineJoin::codePointAt(plain, i);
        if (QChar::isLetter(c))
            return QChar::isLower(c);
        if (QChar::isDigit(c))
            return false;
        i += c > 0xFFFF ? 2 : 1;
    }
    return false;
}

// ICU's sentence iterator over `joined`, with the breaks after "Mr." and its kind suppressed: whether it puts a
// sentence end at `at`. True when ICU cannot say.
bool sentenceEndsAt(const QString &joined, int at)
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createSentenceInstance(icu::Locale("en@ss=standard"), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    if (!iterator)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    UText *text
        = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(joined.utf16()), int64_t(joined.size()), &status);
    if (U_FAILURE(status))
        return true;
    iterator->setText(text, status);
    // The iterator works on a clone of `text` over `joined`'s characters, and is given new text before next use.
    const bool ends = U_FAILURE(status) || iterator->isBoundary(at);
    utext_close(text);
    return ends;
}

// The markup a cue's words are shown in, whole-text and per line, as one key: cues in different markup are told
// apart on purpose.
QString markupKey(const SubtitleMarkup::PreparedText &cue)
{
    const SubtitleMarkup::Markup &markup = cue.markup;
    return markup.prefix + markup.linePrefixes.value(0) + QChar(0x1F) + markup.lineSuffixes.value(0) + markup.suffix;
}

} // namespace

bool runsOn(const QString &before, const QString &after)
{
    const QString first = before.trimmed();
    const QString second = after.trimmed();
    if (first.isEmpty() || second.isEmpty())
        return false;
    const uint last = lastMark(first);
    const bool lowerCase = opensLowerCase(second);
    if (u_hasBinaryProperty(UChar32(last), UCHAR_S_TERM) || last == 0x2026) {
        // "I think..." / "...we should go." is one sentence; "I think..." / "We should go." two.
        if (!endsWithEllipsis(first) || !lowerCase)
            return false;
    } else if (!lowerCase && !isClauseMark(last)) {
        return false;
    }
    // Two CJK cues join with nothing between them, as lines of one cue do.
    const QString joined = LineJoin::joinLines({ first, second });
    return !sentenceEndsAt(joined, int(joined.size() - second.size()));
}

bool canJoin(const SubtitleMarkup::PreparedText &cue)
{
    if (cue.sent.isEmpty() || cue.html || (!cue.lines.joined && cue.lines.sourceLines != 1))
        return false;
    const QString plain = LineJoin::visibleOf(cue.lines.text).plain.trimmed();
    if (plain.isEmpty())
        return false;
    const uint last = LineJoin::codePointBefore(plain, int(plain.size()));
    // A sound tag closing the cue ("Get out. [door slams]"); one opening it, a dash, a label or a verse is
    // refused by the rule that keeps a cue's own lines apart, given the cue twice.
    if (last == ']' || last == ')' || last == 0xFF09 || last == 0xFF3D || last == 0x3011)
        return false;
    return LineJoin::joinsLines({ cue.lines.text, cue.lines.text }, false);
}

QVector<Group> find(const QVector<SubtitleMarkup::PreparedText> &cues, const QVector<CueSpan> &spans,
    const Limits &limits, int from, int until, int *next)
{
    // Most cues end a sentence, so the cheap tests of a pair come first: a film of a million entries is looked
    // through in passing.
    QVector<Group> groups;
    const int count = int(std::min(cues.size(), spans.size()));
    const int end = std::min(count, until);
    int first = std::max(0, from);
    while (first < end) {
        int chars = int(cues.at(first).sent.size());
        int after = first + 1;
        while (after < count && after - first < limits.maxCues) {
            const SubtitleMarkup::PreparedText &before = cues.at(after - 1);
            const SubtitleMarkup::PreparedText &cue = cues.at(after);
            const CueSpan &shown = spans.at(after - 1);
            const CueSpan &then = spans.at(after);
            if (before.sent.isEmpty() || cue.sent.isEmpty() || chars + cue.sent.size() > limits.maxChars
                || then.startMs < shown.startMs || then.startMs - shown.endMs > limits.maxGapMs
                || !runsOn(before.lines.text, cue.lines.text) || markupKey(before) != markupKey(cue)
                || (after == first + 1 && !canJoin(before)) || !canJoin(cue))
                break;
            chars += int(cue.sent.size());
            ++after;
        }
        if (after - first >= 2)
            groups.append(Group { first, after - first });
        first = after;
    }
    if (next)
        *next = first;
    return groups;
}

} // namespace SentenceGroups
