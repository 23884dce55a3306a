#pragma once

#include <QString>
#include <QStringList>

// Subtitle lines are broken for the screen, not by meaning. Sent line by line, a sentence over two lines is
// translated as two fragments; so a sentence goes out as one line, and its translation is broken again for the
// target's reading limit. Pure functions over a text body whose whole-text and per-line markup the client has
// already taken off; inline tags (<i>, <font ...>, {\...}) may remain and are never split. Joining is here; breaking a
// translation again is in lineBreaking.h, what a viewer sees of a text in visibleText.h.
namespace LineJoin
{

// Whether `lines`, the lines of one text body, go to the translator as one line. False for fewer than two
// lines, a blank line, lines that carry different markup, separate speakers (a line opening with a dialogue
// dash: - － — ― –), a line opening with a sound tag or a speaker label ("[knock]", "(laughs)", "MAN:") and
// verses (♪, ♫ or # at the start or the end of a line), and right-to-left lines typed in visual order (a line
// whose first strong character is right-to-left and that opens with a full stop or other closing punctuation).
bool joinsLines(const QStringList &lines, bool linesCarryDifferentMarkup);

// `lines` as one line, trimmed at the breaks: a space between two lines; between two CJK characters none after
// punctuation, else a space, so the pause the break stood for survives translation. Blank lines add nothing.
QString joinLines(const QStringList &lines);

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
// (lineBreaking.h) visible characters comes back as the service sent it, with `warning` (when given) set to say so.
// Never throws.
QString rebreak(
    const Prepared &prepared, const QString &translation, const QString &language, QString *warning = nullptr);

} // namespace LineJoin
