#include "translation/reviewFlags.h"

#include <algorithm>

ReviewFlags ReviewFlags::forTranslation(const QStringList &sources, const QVector<TranslationResult> &results,
    const QString &targetLanguage, int rows, const QVector<qint64> &durationsMs)
{
    const QString none;
    ReviewFlags flags;
    rows = std::min(rows, int(sources.size()));
    for (int row = 0; row < rows; ++row) {
        const TranslationResult *result = row < results.size() ? &results.at(row) : nullptr;
        Reason reason;
        reason.text = reviewReason(sources.at(row), result ? result->text : none,
            result ? result->sourceLanguage : none, targetLanguage, result ? result->warning : none);
        if (reason.text.isEmpty() && result && row < durationsMs.size()) {
            reason.durationMs = durationsMs.at(row);
            reason.speed = readingSpeedOf(result->text, targetLanguage, reason.durationMs);
        }
        if (!reason.text.isEmpty() || reason.speed.characters > 0) {
            flags.m_rows.append(row);
            flags.m_reasons.append(std::move(reason));
        }
        if (result && !result->note.isEmpty()) {
            flags.m_noteRows.append(row);
            flags.m_notes.append(result->note);
        }
    }
    flags.m_rows.squeeze();
    flags.m_reasons.squeeze();
    return flags;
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
        m_reasons[at] = Reason { reason, 0, ReadingSpeed() };
        return;
    }
    m_rows.insert(at, row);
    m_reasons.insert(at, Reason { reason, 0, ReadingSpeed() });
}

bool ReviewFlags::clear(int row)
{
    const int at = indexOf(row);
    if (at < 0)
        return false;
    m_rows.remove(at);
    m_reasons.remove(at);
    return true;
}

QString ReviewFlags::reasonOf(int row) const
{
    const int at = indexOf(row);
    if (at < 0)
        return QString();
    const Reason &reason = m_reasons.at(at);
    return reason.speed.characters > 0 ? readingSpeedText(reason.speed, reason.durationMs) : reason.text;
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
