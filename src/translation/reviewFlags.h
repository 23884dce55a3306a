#pragma once

#include "translation/reviewFlag.h"
#include "translation/translationProtocol.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// The rows of a translated table that need a person's look, each with its reason (reviewReason), kept ascending
// so that a film of thousands of flags answers a row's reason and the next flagged row in a binary search.
class ReviewFlags
{
public:
    // The flags of rows 0 to `rows` - 1 once `sources` (the texts as sent) came back as `results` translated into
    // `targetLanguage`; a row without a result counts as translated into nothing. A row with a duration in
    // `durationsMs` (how long its entry is shown) is also flagged when it reads too fast. A result's note is kept
    // beside the flags, flagging nothing.
    static ReviewFlags forTranslation(const QStringList &sources, const QVector<TranslationResult> &results,
        const QString &targetLanguage, int rows, const QVector<qint64> &durationsMs = QVector<qint64>());

    // Why one row needs a look once `source` came back as `result` (nullptr: nothing came back) translated into
    // `targetLanguage`; `durationMs` is how long its entry is shown, negative when not known. Empty when it reads fine.
    static QString reasonFor(
        const QString &source, const TranslationResult *result, const QString &targetLanguage, qint64 durationMs);

    // Flags `row` (>= 0) with `reason`, replacing any earlier reason; an empty reason clears the row.
    void flag(int row, const QString &reason);
    // Unflags `row`; false when it was not flagged.
    bool clear(int row);

    // No flag and no note.
    bool isEmpty() const { return m_rows.isEmpty() && m_noteRows.isEmpty(); }
    int count() const { return m_rows.size(); }
    // The flagged rows, ascending.
    const QVector<int> &rows() const { return m_rows; }
    // Why `row` is flagged; an empty string when it is not.
    QString reasonOf(int row) const;
    bool isFlagged(int row) const { return indexOf(row) >= 0; }
    // Sets how `row` was translated (`note`), replacing any earlier note; an empty note clears it.
    void setNote(int row, const QString &note);
    // How `row` was translated, when worth a word (TranslationResult::note); an empty string otherwise.
    QString noteOf(int row) const;
    // The first flagged row after `row`, wrapping round to the first; -1 when no row is flagged.
    int next(int row) const;
    // The last flagged row before `row`, wrapping round to the last; -1 when no row is flagged.
    int previous(int row) const;

private:
    // A reason as kept: its text, or, for reading too fast (most of a film's flags), its figures, made into the
    // text when asked.
    struct Reason {
        QString text;
        qint64 durationMs = 0;
        ReadingSpeed speed;

        bool isEmpty() const { return text.isEmpty() && speed.characters == 0; }
        QString toString() const { return speed.characters > 0 ? readingSpeedText(speed, durationMs) : text; }
    };
    static Reason keptReasonFor(
        const QString &source, const TranslationResult *result, const QString &targetLanguage, qint64 durationMs);

    // Where `row` is in m_rows, or -1.
    int indexOf(int row) const;

    // Side by side: the flagged rows, ascending, and their reasons.
    QVector<int> m_rows;
    std::vector<Reason> m_reasons;
    // Side by side as well: the rows with a note, ascending, and their notes.
    QVector<int> m_noteRows;
    QVector<QString> m_notes;
};
