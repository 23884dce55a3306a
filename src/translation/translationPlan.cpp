#include "translation/translationPlan.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

TranslationPlan TranslationPlan::make(
    const QStringList &bodies, const QVector<BodyFormat> &formats, const Limits &limits, const Lookup &lookup)
{
    Builder builder(limits, [&bodies](int earlierRow, const QString &body) { return bodies.at(earlierRow) == body; });
    for (int i = 0; i < bodies.size(); ++i)
        builder.add(bodies.at(i), formats.value(i, BodyFormat::Text), lookup);
    return builder.finish();
}

TranslationPlan::Builder::Builder(const Limits &limits, SameBody sameBody, Hash hash)
    : m_limits(limits)
    , m_sameBody(std::move(sameBody))
    , m_hash(std::move(hash))
{
    m_limits.maxTextsPerChunk = qMax(1, m_limits.maxTextsPerChunk);
    m_limits.maxCharsPerChunk = qMax(1, m_limits.maxCharsPerChunk);
}

quint64 TranslationPlan::Builder::hashOf(const QString &body) const
{
    if (m_hash)
        return m_hash(body);
    const std::u16string_view characters(reinterpret_cast<const char16_t *>(body.utf16()), size_t(body.size()));
    return quint64(std::hash<std::u16string_view>()(characters));
}

void TranslationPlan::Builder::add(const QString &body, BodyFormat format, const Lookup &lookup)
{
    const int i = rows();
    m_plan.sources.append(Source::Sent);
    m_plan.remembered.append(TranslationResult());
    m_plan.rowsSharing.append(1);
    m_plan.nextRepeat.append(-1);
    m_lastRepeat.append(i);
    if (!TranslationProtocol::needsTranslation(body)) {
        m_plan.sources[i] = Source::Unchanged;
        m_plan.knownNow.append(i);
        return;
    }
    ++m_plan.rowsToTranslate;
    if (const TranslationResult *remembered = lookup ? lookup(body, format) : nullptr) {
        m_plan.sources[i] = Source::Remembered;
        m_plan.remembered[i] = *remembered;
        ++m_plan.rowsRemembered;
        m_plan.knownNow.append(i);
        return;
    }
    const int formatIndex = format == BodyFormat::Html ? 1 : 0;
    if (m_limits.sendRepeatsOnce) {
        QHash<quint64, int> &firstWithHash = m_firstWithHash[formatIndex];
        const quint64 hash = hashOf(body);
        const auto first = firstWithHash.constFind(hash);
        if (first == firstWithHash.cend()) {
            firstWithHash.insert(hash, i);
        } else if (m_sameBody(first.value(), body)) {
            // Row i shows the translation of the first row with its body.
            const int origin = first.value();
            m_plan.sources[i] = Source::Repeat;
            ++m_plan.rowsSharing[origin];
            m_plan.nextRepeat[m_lastRepeat.at(origin)] = i;
            m_lastRepeat[origin] = i;
            return;
        }
    }
    Chunking &chunking = m_chunking[formatIndex];
    const int length = int(body.size());
    if (!chunking.rows.isEmpty()
        && (chunking.rows.size() >= m_limits.maxTextsPerChunk || chunking.chars + length > m_limits.maxCharsPerChunk)) {
        chunking.chunks.append(Chunk { std::exchange(chunking.rows, {}), format });
        chunking.chars = 0;
    }
    chunking.rows.append(i);
    chunking.chars += length;
}

TranslationPlan TranslationPlan::Builder::finish()
{
    TranslationPlan plan = std::exchange(m_plan, TranslationPlan());
    for (int formatIndex = 0; formatIndex < 2; ++formatIndex) {
        Chunking &chunking = m_chunking[formatIndex];
        if (!chunking.rows.isEmpty())
            chunking.chunks.append(
                Chunk { std::exchange(chunking.rows, {}), formatIndex == 1 ? BodyFormat::Html : BodyFormat::Text });
        plan.chunks += std::exchange(chunking.chunks, {});
        m_firstWithHash[formatIndex] = QHash<quint64, int>();
        chunking.chars = 0;
    }
    m_lastRepeat = QVector<int>();
    return plan;
}

QVector<QVector<int>> TranslationPlan::planChunks(
    const QStringList &texts, int maxTexts, int maxChars, const QVector<BodyFormat> &formats)
{
    Limits limits;
    limits.maxTextsPerChunk = maxTexts;
    limits.maxCharsPerChunk = maxChars;
    limits.sendRepeatsOnce = false;
    Builder builder(limits, Builder::SameBody());
    for (int i = 0; i < texts.size(); ++i)
        builder.add(texts.at(i), formats.value(i, BodyFormat::Text));
    QVector<QVector<int>> chunks;
    for (const Chunk &chunk : builder.finish().chunks)
        chunks.append(chunk.rows);
    return chunks;
}
