#include "translation/lineJoin.h"

#include "translation/lineBreaking.h"
#include "translation/readingLimit.h"
#include "translation/visibleText.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <new>

namespace LineJoin
{

namespace
{

// Brackets that open a sound tag such as "[knock on door]" or "（敲门声）".
bool opensSoundTag(uint c)
{
    return c == '[' || c == '(' || c == 0xFF08 || c == 0xFF3B || c == 0x3010;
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
