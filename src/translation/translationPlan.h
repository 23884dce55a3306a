#pragma once

#include "translation/translationProtocol.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What a Translate does with each text before its first request, decided by a pure function: the texts with
// nothing to translate come back as they are, those the memory holds are taken from it, a text repeated in the
// film goes once for all its rows, and the rest go in chunks of one format each.
struct TranslationPlan {
    // Where a row's result comes from.
    enum class Source : quint8 {
        Unchanged, // nothing to translate: the text comes back as it was
        Remembered, // the memory's translation of its body
        Sent, // its body goes in a chunk
        Repeat, // the translation of an earlier row with the same body and format
    };

    struct Limits {
        int maxTextsPerChunk = 100;
        int maxCharsPerChunk = 4000;
        // Off sends every text as listed, repeats included.
        bool sendRepeatsOnce = true;
    };

    struct Chunk {
        QVector<int> rows; // ascending
        BodyFormat format = BodyFormat::Text;

        bool operator==(const Chunk &other) const { return rows == other.rows && format == other.format; }
    };

    // The memory's translation of `body` sent as `format`, or nullptr; valid until the next call.
    using Lookup = std::function<const TranslationResult *(const QString &body, BodyFormat format)>;

    QVector<Source> sources; // per row
    // Per row: the memory's translation where the source is Remembered, empty elsewhere.
    QVector<TranslationResult> remembered;
    // The Unchanged and Remembered rows, ascending: their results are known before any request.
    QVector<int> knownNow;
    // Per row: how many rows show its translation, itself and its repeats.
    QVector<int> rowsSharing;
    // Per row: the next row showing the same translation, or -1. Starting from a Sent row, the chain holds its
    // repeats in ascending order.
    QVector<int> nextRepeat;
    QVector<Chunk> chunks; // the Text chunks, then the Html ones
    int rowsToTranslate = 0; // rows with anything to translate
    int rowsRemembered = 0; // of those, the ones taken from the memory

    class Builder;

    // The plan for `bodies` (the texts as they go to the service) with `formats` beside them, one per body.
    // A blank body is Unchanged. `lookup` is asked once per row with anything to translate; an empty one holds
    // nothing.
    static TranslationPlan make(const QStringList &bodies, const QVector<BodyFormat> &formats, const Limits &limits,
        const Lookup &lookup = Lookup());

    // Splits the indices of the texts that need translation into ordered chunks of at most maxTexts texts and
    // maxChars UTF-16 units; a longer text gets a chunk alone. With `formats` (one per text), a chunk holds texts
    // of one format, the Text ones planned before the Html ones.
    static QVector<QVector<int>> planChunks(const QStringList &texts, int maxTexts, int maxChars,
        const QVector<BodyFormat> &formats = QVector<BodyFormat>());
};

// The plan made one row at a time, in row order, for a caller that prepares its bodies in slices and keeps none:
// nothing here holds a body. Repeats are found by a hash of the body, and a hash two bodies share is told apart by
// asking the caller whether an earlier row's body is the same, so a collision costs no more than a second request.
class TranslationPlan::Builder
{
public:
    // Whether the body of `earlierRow`, a row added before, is `body`.
    using SameBody = std::function<bool(int earlierRow, const QString &body)>;
    using Hash = std::function<quint64(const QString &body)>;

    // `hash` for tests that need bodies whose hashes collide; empty for a 64-bit hash of the characters.
    Builder(const Limits &limits, SameBody sameBody, Hash hash = Hash());

    // The next row: its body as it goes to the service and its format. `lookup` as make() asks it.
    void add(const QString &body, BodyFormat format, const Lookup &lookup = Lookup());
    int rows() const { return int(m_plan.sources.size()); }
    // The plan of the rows added; the builder is empty afterwards.
    TranslationPlan finish();

private:
    // The chunk of one format being filled, and those it filled before.
    struct Chunking {
        QVector<Chunk> chunks;
        QVector<int> rows;
        int chars = 0;
    };

    quint64 hashOf(const QString &body) const;

    Limits m_limits;
    SameBody m_sameBody;
    Hash m_hash;
    TranslationPlan m_plan;
    // Per format: body hash -> the first row sent with it.
    QHash<quint64, int> m_firstWithHash[2];
    QVector<int> m_lastRepeat; // per row sent: the last row chained to it so far
    Chunking m_chunking[2]; // Text, Html
};
