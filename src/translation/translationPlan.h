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
        InGroup, // its words go in the body of the sentence it belongs to, listed after the rows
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
    // The same for the body of row `row`, for a caller that looked its bodies up beforehand.
    using RowLookup = std::function<const TranslationResult *(int row)>;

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

    // The plan for `bodies` (the texts as they go to the service) with `formats` beside them, one per body.
    // A blank body is Unchanged. `lookup` is asked once per row with anything to translate; an empty one holds
    // nothing. Rows true in `inGroup` are InGroup: neither sent nor looked up on their own.
    static TranslationPlan make(const QStringList &bodies, const QVector<BodyFormat> &formats, const Limits &limits,
        const Lookup &lookup = Lookup(), const QVector<bool> &inGroup = QVector<bool>());
    static TranslationPlan make(const QStringList &bodies, const QVector<BodyFormat> &formats, const Limits &limits,
        const RowLookup &lookup, const QVector<bool> &inGroup = QVector<bool>());

    // Splits the indices of the texts that need translation into ordered chunks of at most maxTexts texts and
    // maxChars UTF-16 units; a longer text gets a chunk alone. With `formats` (one per text), a chunk holds texts
    // of one format, the Text ones planned before the Html ones.
    static QVector<QVector<int>> planChunks(const QStringList &texts, int maxTexts, int maxChars,
        const QVector<BodyFormat> &formats = QVector<BodyFormat>());
};
