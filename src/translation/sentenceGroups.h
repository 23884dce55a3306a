#pragma once

#include "translation/subtitleMarkup.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <limits>

// A subtitler splits one sentence over two or three cues; sent cue by cue, each piece is translated without the
// rest of its sentence. These pure rules find such runs of cues so that each goes out as one text; how its
// translation is shared out again is in sentenceAnchors.h.
namespace SentenceGroups
{

// When a cue is on screen, in milliseconds.
struct CueSpan {
    qint64 startMs = 0;
    qint64 endMs = 0;
};

struct Limits {
    int maxCues = 3;
    int maxChars = 200; // UTF-16 units of the cues' texts as sent, together
    qint64 maxGapMs = 3000; // between one cue's end and the next one's start
};

// Consecutive cues holding one sentence: rows first to first + count - 1.
struct Group {
    int first = 0;
    int count = 0;

    int last() const { return first + count - 1; }
    bool operator==(const Group &other) const { return first == other.first && count == other.count; }
};

// Whether the sentence of `before` runs on into `after`, both one line of words without markup: `before` ends no
// sentence (no full stop, question or exclamation mark; a trailing ellipsis only before a lower-case word) and
// `after` carries it on (opens in lower case, or follows a comma or semicolon), and ICU's sentence iterator puts
// no sentence end between them.
bool runsOn(const QString &before, const QString &after);

// Whether a cue can be part of a group at all: words sent as plain text on one line (its lines joined, or a
// single one), no speaker's dash or label, no sound tag at either end, no verse.
bool canJoin(const SubtitleMarkup::PreparedText &cue);

// The groups of two cues or more in `cues` (as prepared to be sent) shown at `spans` (one per cue; a cue
// without one joins nothing), ascending: each next cue runs the sentence on (runsOn), carries the same markup,
// starts at most limits.maxGapMs after the one before ends and not before it starts, within limits.maxCues and
// limits.maxChars. Looks at the groups that start in [from, until) only, so that a film can be gone through in
// slices; `next` (if given) is where the next slice starts: `until`, or past a group that runs beyond it.
QVector<Group> find(const QVector<SubtitleMarkup::PreparedText> &cues, const QVector<CueSpan> &spans,
    const Limits &limits, int from = 0, int until = std::numeric_limits<int>::max(), int *next = nullptr);

} // namespace SentenceGroups
