#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Subtitle lines are broken for the screen, not by meaning. Sent line by line, a sentence over two lines is
// translated as two fragments; so a sentence goes out as one line, and its translation is broken again for the
// target's reading limit. Pure functions over a text body whose whole-text and per-line markup the client has
// already taken off; inline tags (<i>, <font ...>, {\...}) may remain and are never split.
namespace LineJoin
{

// Past this many visible characters a text is left as it is: no screen shows it anyway, and the cost of
// weighing its breaks stays bounded whatever a server sends.
constexpr int kMostCharactersBroken = 1000;
// A translation is broken into at most this many lines, however many its source had.
constexpr int kMostLinesWeighed = 8;

// Whether `lines`, the lines of one text body, go to the translator as one line. False for fewer than two
// lines, a blank line, lines that carry different markup, separate speakers (a line opening with a dialogue
// dash: - － — ― –), a line opening with a sound tag or a speaker label ("[knock]", "(laughs)", "MAN:") and
// verses (♪, ♫ or # at the start or the end of a line), and right-to-left lines typed in visual order (a line
// whose first strong character is right-to-left and that opens with a full stop or other closing punctuation).
bool joinsLines(const QStringList &lines, bool linesCarryDifferentMarkup);

// `lines` as one line, trimmed at the breaks: a space between two lines; between two CJK characters none after
// punctuation, else a space, so the pause the break stood for survives translation. Blank lines add nothing.
QString joinLines(const QStringList &lines);

// `text` (one line) broken into at most min(`maxLines`, kMostLinesWeighed) lines when it is longer than `limit`
// visible characters, for a reader of `language` (a code such as "en" or "zh-CN"): the fewest lines that fit
// the limit, else the most even ones. Breaks only where ICU's line breaking allows one, never inside a CJK
// word (ICU's dictionary), a number or a tag, and never so that a line opens with a dash, a closing mark or a
// full stop. Among those, a sentence end first, then other punctuation, then before a conjunction or
// preposition of the language, then any other space; never after an article, a determiner or a possessive while
// there is any other break, even one that leaves a line over the limit; after a subject pronoun or a title, or
// between two names, only when nothing else fits; even lengths decide only among equals.
// Unchanged when it fits, when maxLines < 2, when there is nowhere to break, or when it is longer than
// kMostCharactersBroken visible characters. Time and memory linear in the text's length up to that bound.
QString breakLines(const QString &text, int maxLines, int limit, const QString &language);

// Characters a viewer sees in `line`: tags and {\...} blocks not counted, a character outside the BMP one.
// One pass, no allocation.
int visibleLength(QStringView line);

// Whether a code point is written without spaces between words (Han, kana, CJK punctuation and full-width
// punctuation); Hangul is not, Korean has spaces.
bool isCjk(uint codePoint);

// A text body as it goes to the translator.
struct Prepared {
    QString text; // the body as given, or its lines joined into one
    int sourceLines = 1; // lines of the body as given
    bool joined = false;
    QStringList lines; // when joined: the body's lines, trimmed, to give back to a translation equal to `text`
};

// `body` (lines separated by "\n") ready to send, joined when joinsLines() says so.
Prepared prepare(const QString &body, bool linesCarryDifferentMarkup);

// The translation of `prepared` as lines for a viewer of `language`: unchanged unless the text was joined.
// A translation equal to the text sent comes back in the source's own lines when each fits the reading limit,
// or when no break keeps every line within it; any other is made one line (should the service have broken it) and
// broken for readingLimitFor(language) into at most prepared.sourceLines lines. One longer than kMostCharactersBroken
// visible characters comes back as the service sent it, with `warning` (when given) set to say so. Never throws.
QString rebreak(
    const Prepared &prepared, const QString &translation, const QString &language, QString *warning = nullptr);

} // namespace LineJoin
