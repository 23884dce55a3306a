#include "translation/translationMemory.h"

TranslationMemory::TranslationMemory(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

const TranslationResult *TranslationMemory::find(const QString &dest, const QString &sent, bool html) const
{
    const auto it = m_entries.constFind(keyOf(dest, sent, html));
    return it == m_entries.cend() ? nullptr : &it.value();
}

void TranslationMemory::insert(const QString &dest, const QString &sent, bool html, const TranslationResult &result)
{
    const QString key = keyOf(dest, sent, html);
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_bytes += costOf(key, result) - costOf(key, it.value());
        it.value() = result;
    } else {
        m_entries.insert(key, result);
        m_order.push_back(key);
        m_bytes += costOf(key, result);
    }
    // The newest entry stays even when it alone is over the bound: the running Translate needs it.
    while (m_bytes > m_maxBytes && m_order.size() > 1) {
        const QString oldest = m_order.front();
        m_order.pop_front();
        m_bytes -= costOf(oldest, m_entries.take(oldest));
    }
}

QString TranslationMemory::keyOf(const QString &dest, const QString &sent, bool html)
{
    // A language code holds no line break, so the key cannot be read two ways.
    return dest + (html ? QLatin1String("\nhtml\n") : QLatin1String("\ntext\n")) + sent;
}

qint64 TranslationMemory::costOf(const QString &key, const TranslationResult &result)
{
    // UTF-16 units, plus a rough share for the hash node and the order queue.
    constexpr qint64 kOverheadBytes = 96;
    return 2 * qint64(key.size() + result.text.size() + result.sourceLanguage.size() + result.warning.size())
        + kOverheadBytes;
}
