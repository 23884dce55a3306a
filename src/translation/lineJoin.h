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

// Whether `lines`, the lines of one text body, go to the translator as one line. False for fewer than two
// lines, a blank line, lines that carry different markup, separate speakers (a line starting with -, – or —)
// and verses (♪, ♫ or # at the start or the end of a line).
bool joinsLines(const QStringList &lines, bool linesCarryDifferentMarkup);

// `lines` as one line, trimmed at the breaks: a space between two lines, none where the characters on both
// sides of the break are CJK. Blank lines add nothing.
QString joinLines(const QStringList &lines);

// `text` (one line) broken into at most `maxLines` lines when it is longer than `limit` visible characters:
// the fewest lines that fit the limit, else the most even ones; preferably after a sentence end or comma, as
// close to even as it can; else at the space nearest the middle, for `cjk` text between two CJK characters (or
// a CJK character and the word or number beside it) nearest the middle, and only then at a space.
// Never inside a word, a number or a tag; no line starts with a dash, a closing mark or a CJK full stop.
// Unchanged when it fits, when maxLines < 2, or when there is nowhere to break.
QString breakLines(const QString &text, int maxLines, int limit, bool cjk);

// Characters a viewer sees in `line`: tags and {\...} blocks not counted, a character outside the BMP one.
int visibleLength(QStringView line);

// Whether a code point is written without spaces between words (Han, kana, CJK punctuation and full-width
// punctuation); Hangul is not, Korean has spaces.
bool isCjk(uint codePoint);

// A text body as it goes to the translator.
struct Prepared {
    QString text; // the body as given, or its lines joined into one
    int sourceLines = 1; // lines of the body as given
    bool joined = false;
};

// `body` (lines separated by "\n") ready to send, joined when joinsLines() says so.
Prepared prepare(const QString &body, bool linesCarryDifferentMarkup);

// The translation of `prepared` as lines for a viewer of `language`: unchanged unless the text was joined;
// then made one line (should the service have broken it) and broken for readingLimitFor(language) into at most
// prepared.sourceLines lines.
QString rebreak(const Prepared &prepared, const QString &translation, const QString &language);

} // namespace LineJoin
