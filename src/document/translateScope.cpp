/*
 * Works out what a Translate sends and what it may change, for the whole document or for chosen
 * rows, and decides where a cue's sentence ends. whole() walks every row once and splits them into
 * rows to fill and rows kept. selection() sorts the chosen rows, removes repeats, drops rows with
 * nothing to translate and widens the rest with withTheirSentences. That widening uses
 * endsSentence to tell how far a sentence runs into the neighbouring cues. A refusal set in the
 * returned scope means nothing is sent.
 */
#include "document/translateScope.h"

#include "document/translationDocument.h"
#include "translation/translationProtocol.h"

#include <QStringView>

#include <algorithm>

namespace
{

// A sentence runs over at most this many cues on either side of a selected one.
constexpr int kSentenceReach = 2;

bool hasTranslation(const TranslationDocument &document, int row)
{
    // A translation of only spaces counts as none.
    return !QStringView(document.translations().at(row)).trimmed().isEmpty();
}

// The sources of `rows` (ascending) and of the cues around each run of them that share a sentence with it.
QVector<int> withTheirSentences(const TranslationDocument &document, const QVector<int> &rows)
{
    const QStringList &sources = document.sources();
    const auto continues = [&](int row) {
        return TranslationProtocol::needsTranslation(sources.at(row))
            && !TranslateScopes::endsSentence(sources.at(row));
    };
    QVector<int> sent;
    // Each pass takes one run of consecutive rows as first..last and leaves k on the row after it.
    // Example: rows {5, 6, 10}, where cues 3 and 4 have text and do not end their sentences and
    // cue 6 ends one, gives 3..6, then 10 with its own reach.
    for (int k = 0; k < rows.size();) {
        int first = rows.at(k);
        int last = first;
        while (k + 1 < rows.size() && rows.at(k + 1) == last + 1)
            last = rows.at(++k);
        ++k;
        for (int reach = 0; reach < kSentenceReach && first > 0 && continues(first - 1); ++reach)
            --first;
        // A following cue joins only while the current last cue leaves its sentence open and the
        // next cue has text to translate, and at most two cues join.
        for (int reach = 0; reach < kSentenceReach && last + 1 < sources.size() && continues(last)
             && TranslationProtocol::needsTranslation(sources.at(last + 1));
             ++reach)
            ++last;
        // Runs close together share the cues between them once.
        for (int row = sent.isEmpty() ? first : std::max(first, sent.last() + 1); row <= last; ++row)
            sent.append(row);
    }
    return sent;
}

} // namespace

namespace TranslateScopes
{

TranslateScope whole(const TranslationDocument &document, const QString &language)
{
    TranslateScope scope;
    const int rows = document.rowCount();
    // Only a language that is set and differs replaces the column; a document never filled is
    // filled in place.
    scope.replacesColumn = !document.language().isEmpty() && document.language() != language;
    for (int row = 0; row < rows; ++row) {
        const bool translated = hasTranslation(document, row);
        if (scope.replacesColumn) {
            scope.rows.append(row);
            // Only a person's non-empty text counts as a hand edit to be lost.
            if (translated && document.isHandEdited(row))
                ++scope.handEdits;
        } else if (!translated && !document.isHandEdited(row)) {
            scope.rows.append(row);
        } else {
            ++scope.alreadyTranslated;
        }
    }
    scope.sent = scope.rows;
    return scope;
}

TranslateScope selection(const TranslationDocument &document, const QVector<int> &selected, const QString &language)
{
    TranslateScope scope;
    // A selection never changes the column's language; only whole() replaces the column.
    if (!document.language().isEmpty() && document.language() != language) {
        scope.refusal = QStringLiteral("The translations are in %1: choose %1 to translate selected rows again, or "
                                       "press Translate to translate every row into %2")
                            .arg(document.language(), language);
        return scope;
    }
    QVector<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : qAsConst(rows)) {
        if (row < 0 || row >= document.rowCount() || !TranslationProtocol::needsTranslation(document.sources().at(row)))
            continue;
        scope.rows.append(row);
        if (document.isHandEdited(row) && hasTranslation(document, row))
            ++scope.handEdits;
    }
    if (scope.rows.isEmpty()) {
        scope.refusal = selected.isEmpty() ? QStringLiteral("Select the rows to translate again first")
                                           : QStringLiteral("The selected rows have no text to translate");
        return scope;
    }
    scope.sent = withTheirSentences(document, scope.rows);
    return scope;
}

bool endsSentence(const QString &text)
{
    QStringView rest = QStringView(text).trimmed();
    for (;;) {
        // Closing markup, quotes and brackets come after the sentence's own end.
        if (rest.endsWith(QLatin1Char('>')) && rest.lastIndexOf(QLatin1Char('<')) >= 0)
            rest = rest.left(rest.lastIndexOf(QLatin1Char('<'))).trimmed();
        else if (rest.endsWith(QLatin1Char('}')) && rest.lastIndexOf(QLatin1Char('{')) >= 0)
            rest = rest.left(rest.lastIndexOf(QLatin1Char('{'))).trimmed();
        else if (!rest.isEmpty() && QStringView(u"\"')]»”’」』）").contains(rest.back()))
            rest.chop(1);
        else
            break;
    }
    return !rest.isEmpty() && QStringView(u".!?…。！？♪♫").contains(rest.back());
}

} // namespace TranslateScopes
