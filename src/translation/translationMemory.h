#pragma once

#include "translation/translationProtocol.h"

#include <QHash>
#include <QString>

#include <deque>

// What the service gave for a text, kept while the program runs so that a failed, cancelled or repeated
// Translate never pays twice for it. Keyed by the target language and the text exactly as sent (markup
// taken off, and whether it went as HTML). Nothing goes to disk.
class TranslationMemory
{
public:
    // About a quarter of a million subtitle lines; past it the oldest entries go first.
    static constexpr qint64 kMaxBytes = qint64(64) * 1024 * 1024;

    explicit TranslationMemory(qint64 maxBytes = kMaxBytes);

    // The translation kept for `sent` into `dest`, or nullptr. Valid until the next insert().
    const TranslationResult *find(const QString &dest, const QString &sent, bool html) const;
    // Keeps `result` for `sent` into `dest`, replacing an earlier one, then drops the oldest entries
    // until the memory is within its bound again.
    void insert(const QString &dest, const QString &sent, bool html, const TranslationResult &result);

    int size() const { return m_entries.size(); }
    qint64 bytes() const { return m_bytes; }

private:
    static QString keyOf(const QString &dest, const QString &sent, bool html);
    static qint64 costOf(const QString &key, const TranslationResult &result);

    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    QHash<QString, TranslationResult> m_entries;
    std::deque<QString> m_order; // keys, oldest first
};
