/*
 * Decides what each row of a Translate does before any request, then cuts the rows still to send
 * into chunks. The Lookup overload wraps the body-based lookup into a per-row one and hands over
 * to the RowLookup overload, which classes every row in one pass: in a group, unchanged,
 * remembered, a repeat of an earlier row, or sent. `pending` mirrors the bodies with each row not
 * to be sent cleared, so planChunks, which skips blank texts, sees only the rows that go to the
 * service.
 */
#include "translation/translationPlan.h"

#include <QHash>

#include <algorithm>

TranslationPlan TranslationPlan::make(const QStringList &bodies, const QVector<BodyFormat> &formats,
    const Limits &limits, const Lookup &lookup, const QVector<bool> &inGroup)
{
    RowLookup byRow;
    if (lookup) {
        // The lambda captures its arguments by reference; that holds because it is called only
        // inside the nested make(), while they are alive.
        byRow = [&bodies, &formats, &lookup](
                    int row) { return lookup(bodies.at(row), formats.value(row, BodyFormat::Text)); };
    }
    return make(bodies, formats, limits, byRow, inGroup);
}

TranslationPlan TranslationPlan::make(const QStringList &bodies, const QVector<BodyFormat> &formats,
    const Limits &limits, const RowLookup &lookup, const QVector<bool> &inGroup)
{
    const int count = int(bodies.size());
    TranslationPlan plan;
    plan.sources.fill(Source::Sent, count);
    plan.remembered.resize(count);
    plan.rowsSharing.fill(1, count);
    plan.nextRepeat.fill(-1, count);

    // What is still to be sent: each body once, none the memory holds. A cleared body is not sent.
    QStringList pending = bodies;
    QHash<QString, int> firstTextWithBody;
    QHash<QString, int> firstHtmlWithBody;
    // Grown once: a film's worth of rehashing would cost as much as the plan.
    if (limits.sendRepeatsOnce)
        firstTextWithBody.reserve(count);
    QVector<int> lastRepeat(count); // per row sent: the last row chained to it so far
    for (int i = 0; i < count; ++i) {
        lastRepeat[i] = i;
        const QString &body = bodies.at(i);
        // Checked first, so a grouped row is neither counted in rowsToTranslate nor looked up.
        if (inGroup.value(i)) {
            plan.sources[i] = Source::InGroup;
            pending[i].clear();
            continue;
        }
        if (!TranslationProtocol::needsTranslation(body)) {
            plan.sources[i] = Source::Unchanged;
            plan.knownNow.append(i);
            continue;
        }
        ++plan.rowsToTranslate;
        const BodyFormat format = formats.value(i, BodyFormat::Text);
        if (const TranslationResult *remembered = lookup ? lookup(i) : nullptr) {
            plan.sources[i] = Source::Remembered;
            plan.remembered[i] = *remembered;
            ++plan.rowsRemembered;
            plan.knownNow.append(i);
            pending[i].clear();
            continue;
        }
        if (!limits.sendRepeatsOnce)
            continue;
        // Each format has its own map, so the same body sent as Text and as Html is never treated
        // as a repeat.
        QHash<QString, int> &firstWithBody = format == BodyFormat::Html ? firstHtmlWithBody : firstTextWithBody;
        const auto first = firstWithBody.constFind(body);
        if (first == firstWithBody.cend()) {
            firstWithBody.insert(body, i);
            continue;
        }
        // Row i shows the translation of the first row with its body.
        const int origin = first.value();
        plan.sources[i] = Source::Repeat;
        ++plan.rowsSharing[origin];
        // Appending at lastRepeat keeps each chain ascending without walking it. For example, if
        // rows 2, 5 and 9 share a body, nextRepeat[2] becomes 5, nextRepeat[5] becomes 9, and
        // rowsSharing[2] becomes 3.
        plan.nextRepeat[lastRepeat.at(origin)] = i;
        lastRepeat[origin] = i;
        pending[i].clear();
    }
    const QVector<QVector<int>> chunks = planChunks(pending, limits.maxTextsPerChunk, limits.maxCharsPerChunk, formats);
    plan.chunks.reserve(chunks.size());
    for (const QVector<int> &rows : chunks)
        plan.chunks.append(Chunk { rows, formats.value(rows.constFirst(), BodyFormat::Text) });
    return plan;
}

QVector<QVector<int>> TranslationPlan::planChunks(
    const QStringList &texts, int maxTexts, int maxChars, const QVector<BodyFormat> &formats)
{
    maxTexts = qMax(1, maxTexts);
    maxChars = qMax(1, maxChars);
    QVector<int> order;
    for (int i = 0; i < texts.size(); ++i) {
        if (TranslationProtocol::needsTranslation(texts.at(i)))
            order.append(i);
    }
    const auto formatOf = [&formats](int i) { return formats.value(i, BodyFormat::Text); };
    // Being stable, the sort keeps rows ascending within each format.
    std::stable_sort(order.begin(), order.end(), [&formatOf](int a, int b) { return formatOf(a) < formatOf(b); });

    QVector<QVector<int>> chunks;
    QVector<int> current;
    int chars = 0;
    for (const int i : qAsConst(order)) {
        const int length = int(texts.at(i).size());
        // A text is never refused by an empty chunk, so one longer than maxChars goes alone. With
        // maxChars 4000, a chunk at 3900 characters followed by a 200-character text closes the
        // chunk, because 4100 is over the limit.
        if (!current.isEmpty()
            && (current.size() >= maxTexts || chars + length > maxChars
                || formatOf(current.constFirst()) != formatOf(i))) {
            chunks.append(current);
            current.clear();
            chars = 0;
        }
        current.append(i);
        chars += length;
    }
    if (!current.isEmpty())
        chunks.append(current);
    return chunks;
}
