#pragma once

#include <QString>
#include <QVector>

class TranslationDocument;

// What one Translate of a document sends and what it may change. The rows it sets start empty, and those the service
// does not answer stay so, flagged, for the next Translate to fill. A person's work is never replaced unasked:
// Translate fills only the rows that have no translation, and Translate Selected Rows replaces the rows chosen, asking
// first about those a person made.
struct TranslateScope {
    QVector<int> rows; // the rows whose translation the Translate sets, ascending
    // The rows whose sources are sent, ascending: `rows`, and around a selection the cues that run on into them or
    // out of them, so that a sentence over several cues goes whole. Only `rows` take what comes back.
    QVector<int> sent;
    // Into another language than the translations are in: every row is sent and the column emptied first.
    bool replacesColumn = false;
    // Rows among `rows` holding a person's translation (typed or restored), which the Translate would replace.
    int handEdits = 0;
    // Rows left as they are that hold a translation already: the progress counts them as done.
    int alreadyTranslated = 0;
    // Why nothing may be sent (fit for a status bar); empty when the Translate may go on.
    QString refusal;
};

namespace TranslateScopes
{

// Translate into `language`: the rows with no translation that no person left so, when the translations are in
// `language` or in none yet; every row (replacing the column) when they are in another language.
TranslateScope whole(const TranslationDocument &document, const QString &language);
// Translate Selected Rows into `language`: the `selected` rows (any order, repeats and rows out of range ignored)
// that have something to translate, with the cues that share their sentences sent beside them. Refused when nothing
// selected has a text, or when the translations are in another language than `language`.
TranslateScope selection(const TranslationDocument &document, const QVector<int> &selected, const QString &language);
// Whether a cue's text ends its sentence: its last visible character, past closing quotes, brackets and markup, is a
// full stop, a question or exclamation mark, an ellipsis (also in Chinese) or a music note; false for a text with
// none. Pure.
bool endsSentence(const QString &text);

} // namespace TranslateScopes
