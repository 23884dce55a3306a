#include "translation/reviewFlags.h"

#include <algorithm>

ReviewFlags ReviewFlags::forTranslation(const QStringList &sources, const QVector<TranslationResult> &results,
    const QString &targetLanguage, int rows, const QVector<qint64> &durationsMs)
{
    ReviewFlags flags;
    rows = std::min(rows, int(sources.size()));
    for (int row = 0; row < rows; ++row) {
        const TranslationResult *result = row < results.size() ? &results.at(row) : nullptr;
        Reason reason = keptReasonFor(
            sources.at(row), result, targetLanguage, row < durationsMs.size() ? durationsMs.at(row) : -1);
        if (!reason.isEmpty()) {
            flags.m_rows.append(row);
            flags.m_reasons.push_back(std::move(reason));
        }
        if (result && !result->note.isEmpty()) {
            flags.m_noteRows.append(row);
            flags.m_notes.append(result->note);
        }
    }
    flags.m_rows.squeeze();
    flags.m_reasons.shrink_to_fit();
    return flags;
}

QString ReviewFlags::reasonFor(
    const QString &source, const TranslationResult *result, const QString &targetLanguage, qint64 durationMs)
{
    return keptReasonFor(source, result, targetLanguage, durationMs).toString();
}

ReviewFlags::Reason ReviewFlags::keptReasonFor(
    const QString &source, const TranslationResult *result, const QString &targetLanguage, qint64 durationMs)
{
    const QString none;
    Reason reason;
    reason.text = reviewReason(source, result ? result->text : none, result ? result->sourceLanguage : none,
        targetLanguage, result ? result->warning : none);
    if (reason.text.isEmpty() && result && durationMs >= 0) {
        reason.durationMs = durationMs;
        // An entry already too fast in its own language is the timing's fault, not the translation's.
        reason.speed = sourceReadingSpeedOf(source, result->sourceLanguage, durationMs);
        if (reason.speed.characters == 0)
            reason.speed = readingSpeedOf(result->text, targetLanguage, durationMs);
    }
    return reason;
}

void ReviewFlags::flag(int row, const QString &reason)
{
    if (row < 0)
        return;
    if (reason.isEmpty()) {
        clear(row);
        return;
    }
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), row);
    const int at = int(found - m_rows.begin());
    if (found != m_rows.end() && *found == row) {
        m_reasons[size_t(at)] = Reason { reason, 0, ReadingSpeed() };
        return;
    }
    m_rows.insert(at, row);
    m_reasons.insert(m_reasons.begin() + at, Reason { reason, 0, ReadingSpeed() });
}

void ReviewFlags::setNote(int row, const QString &note)
{
    if (row < 0)
        return;
    const auto found = std::lower_bound(m_noteRows.begin(), m_noteRows.end(), row);
    const int at = int(found - m_noteRows.begin());
    const bool present = found != m_noteRows.end() && *found == row;
    if (note.isEmpty()) {
        if (present) {
            m_noteRows.remove(at);
            m_notes.remove(at);
        }
    } else if (present) {
        m_notes[at] = note;
    } else {
        m_noteRows.insert(at, row);
        m_notes.insert(at, note);
    }
}

bool ReviewFlags::clear(int row)
{
    const int at = indexOf(row);
    if (at < 0)
        return false;
    m_rows.remove(at);
    m_reasons.erase(m_reasons.begin() + at);
    return true;
}

QString ReviewFlags::reasonOf(int row) const
{
    const int at = indexOf(row);
    return at < 0 ? QString() : m_reasons[size_t(at)].toString();
}

QString ReviewFlags::noteOf(int row) const
{
    const auto found = std::lower_bound(m_noteRows.cbegin(), m_noteRows.cend(), row);
    if (found == m_noteRows.cend() || *found != row)
        return QString();
    return m_notes.at(int(found - m_noteRows.cbegin()));
}

int ReviewFlags::next(int row) const
{
    if (m_rows.isEmpty())
        return -1;
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), row);
    return after == m_rows.cend() ? m_rows.first() : *after;
}

int ReviewFlags::previous(int row) const
{
    if (m_rows.isEmpty())
        return -1;
    const auto notBefore = std::lower_bound(m_rows.cbegin(), m_rows.cend(), row);
    return notBefore == m_rows.cbegin() ? m_rows.last() : *(notBefore - 1);
}

int ReviewFlags::indexOf(int row) const
{
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), row);
    if (found == m_rows.cend() || *found != row)
        return -1;
    return int(found - m_rows.cbegin());
}
