#pragma once

#include <QString>
#include <QStringList>

// A sentence over several cues goes to the service as one HTML text in which each cue's words are wrapped in an
// anchor, <a i=N>...</a>; the service's HTML mode keeps an element with the words it wraps, wherever the target
// language puts them. The answer is shared out again at the anchors. Pure functions.
namespace SentenceAnchors
{

// `parts` (each cue's words, one line, no markup) as one HTML body: each part escaped and wrapped in the anchor
// of its index, parts apart by a space (none between two CJK parts, as lines of one cue are joined).
QString anchoredBody(const QStringList &parts);

// The service's answer to anchoredBody() of `count` parts, shared out again.
struct Split {
    QStringList parts; // when ok: one per part, in the parts' order, entities decoded, white space collapsed
    QString failure; // why the answer cannot be shared out; empty when ok

    bool ok() const { return failure.isEmpty(); }
};

// Each part gets the words inside its anchor, whatever order the anchors come back in. Words outside every
// anchor go with the anchor before them (those before the first anchor with it), so none is lost or given twice.
// Fails, naming the fault, when an anchor is missing ("a part did not come back"), comes twice, opens inside
// another, is left open or closed without opening, is not one of the `count`, holds no words, or when other
// markup came back.
Split split(const QString &reply, int count);

} // namespace SentenceAnchors
