#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// What a viewer sees of a subtitle text: its characters with the markup (tags, {\...} blocks) taken out, and the
// marks that decide how its lines are joined and broken. Shared by joining lines and breaking them again.
namespace LineJoin
{

// Characters a viewer sees in `line`: tags and {\...} blocks not counted, a character outside the BMP one.
// One pass, no allocation.
int visibleLength(QStringView line);

// Whether a code point is written without spaces between words (Han, kana, CJK punctuation and full-width
// punctuation); Hangul is not, Korean has spaces.
bool isCjk(uint codePoint);

// Whether `text` shows more than `bound` characters; stops counting there, so a reply of megabytes costs
// microseconds unless it is nearly all markup.
bool showsMoreThan(QStringView text, int bound);

// The characters a viewer sees, with where each comes from, and the markup between them.
struct Visible {
    QString plain; // visible UTF-16 units, markup taken out
    std::vector<int> origin; // plain index -> index in the text
    std::vector<int> countBefore; // visible characters (code points) before a plain index; one more entry
    std::vector<std::pair<int, int>> tags; // [first, last] of each tag or block, in order
    bool hasCjk = false;
};

// `text` as a viewer sees it; one pass.
Visible visibleOf(const QString &text);

// The code point that starts at `i` (a lone surrogate as itself).
inline uint codePointAt(const QString &text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// The code point that ends just before `i`, or 0.
inline uint codePointBefore(const QString &text, int i)
{
    if (i <= 0)
        return 0;
    const QChar c = text.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(i - 2), c);
    return c.unicode();
}

// The full-width commas, full stops and other marks that end a CJK clause.
inline bool isCjkClauseEnd(uint c)
{
    return c == 0xFF0C || c == 0x3002 || c == 0x3001 || c == 0xFF01 || c == 0xFF1F || c == 0xFF1B || c == 0xFF1A;
}

// The dashes that open a speaker's line, in Latin and in CJK subtitles.
inline bool isDash(uint c)
{
    return c == '-' || c == 0x2013 || c == 0x2014 || c == 0x2015 || c == 0xFF0D;
}

// The marks that open or close a sung verse.
inline bool isVerseMark(uint c)
{
    return c == 0x266A || c == 0x266B || c == '#';
}

} // namespace LineJoin
