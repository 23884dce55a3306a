#pragma once

#include <QString>

// Breaking a translation into lines for the screen again.
namespace LineJoin
{

// Past this many visible characters a text is left as it is: no screen shows it anyway, and the cost of
// weighing its breaks stays bounded whatever a server sends.
constexpr int kMostCharactersBroken = 1000;
// A translation is broken into at most this many lines, however many its source had.
constexpr int kMostLinesWeighed = 8;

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

} // namespace LineJoin
