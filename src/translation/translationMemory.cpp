#include "translation/translationMemory.h"

#include "translation/translationStore.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

namespace
{

// What glibc's malloc takes for a request of `bytes`: a size word, 16-byte steps, 32 at least; past its mmap
// threshold, whole pages. Other allocators are close to it.
qint64 heapBlock(qint64 bytes)
{
    constexpr qint64 kMmapThreshold = qint64(128) * 1024;
    if (bytes + 8 >= kMmapThreshold)
        return (bytes + 16 + 4095) & ~qint64(4095);
    return std::max<qint64>(32, (bytes + 8 + 15) & ~qint64(15));
}

// The heap block behind a string: its header and its whole capacity, not only the characters in use. Static
// data (literals, the shared empty string) costs nothing.
qint64 stringBytes(const QString &text)
{
    if (text.capacity() == 0)
        return 0;
    return heapBlock(qint64(sizeof(QArrayData)) + 2 * (qint64(text.capacity()) + 1));
}

// A std::deque of keys keeps them in blocks of 512 bytes, plus a map of pointers to the blocks.
constexpr qint64 kDequeBlockBytes = 512;
constexpr qint64 kKeysPerDequeBlock = kDequeBlockBytes / qint64(sizeof(TranslationMemory::Key));

} // namespace

TranslationMemory::TranslationMemory(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

const TranslationResult *TranslationMemory::find(const QString &dest, const QString &sent, bool html) const
{
    const Key key = keyOf(dest, sent, html);
    const auto it = m_entries.constFind(key);
    // Held here, it was stored or found in the store while this program runs: used recently enough.
    if (it != m_entries.cend())
        return &it.value();
    if (!m_store)
        return nullptr;
    std::optional<TranslationResult> stored = m_store->find(dest, sent, html);
    if (!stored)
        return nullptr;
    // Kept here too, so that a film's repeats and the next Translate ask the file no more.
    keep(key, *stored);
    return &m_entries.constFind(key).value();
}

void TranslationMemory::insert(const QString &dest, const QString &sent, bool html, const TranslationResult &result)
{
    keep(keyOf(dest, sent, html), result);
    if (m_store)
        m_store->insert(dest, sent, html, result, TranslationStore::Commit::WithBatch);
}

void TranslationMemory::commit()
{
    if (m_store)
        m_store->commitBatch();
}

void TranslationMemory::clear()
{
    m_entries.clear();
    m_order.clear();
    m_entryBytes = 0;
}

qint64 TranslationMemory::bytes() const
{
    return m_entryBytes + containerBytes();
}

void TranslationMemory::keep(const Key &key, const TranslationResult &result) const
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_entryBytes += costOf(result) - costOf(it.value());
        it.value() = result;
    } else {
        m_entries.insert(key, result);
        m_order.push_back(key);
        m_entryBytes += costOf(result);
    }
    // The newest entry stays even when it alone is over the bound: the running Translate needs it.
    while (bytes() > m_maxBytes && m_order.size() > 1) {
        const Key oldest = m_order.front();
        m_order.pop_front();
        m_entryBytes -= costOf(m_entries.take(oldest));
    }
}

TranslationMemory::Key TranslationMemory::keyOf(const QString &dest, const QString &sent, bool html)
{
    // A language code holds no line break, so what is digested cannot be read two ways; SHA-3, so that no two
    // texts share a digest, by chance or by design.
    QCryptographicHash digest(QCryptographicHash::Sha3_256);
    const QString format = dest + (html ? QLatin1String("\nhtml\n") : QLatin1String("\ntext\n"));
    digest.addData(reinterpret_cast<const char *>(format.utf16()), int(format.size() * 2));
    digest.addData(reinterpret_cast<const char *>(sent.utf16()), int(sent.size() * 2));
    const QByteArray bytes = digest.result();
    return Key { qFromLittleEndian<quint64>(bytes.constData()), qFromLittleEndian<quint64>(bytes.constData() + 8) };
}

qint64 TranslationMemory::costOf(const TranslationResult &result)
{
    // The hash node holds the key and the value's strings by pointer; the order queue a copy of the key.
    using Node = QHashNode<Key, TranslationResult>;
    return heapBlock(qint64(sizeof(Node))) + stringBytes(result.text) + stringBytes(result.sourceLanguage)
        + stringBytes(result.warning);
}

qint64 TranslationMemory::containerBytes() const
{
    // QHash's bucket array only grows; the deque holds the keys in fixed blocks, and its map of them doubles as it
    // fills: up to twice the blocks.
    const qint64 buckets = m_entries.capacity() > 0 ? heapBlock(qint64(sizeof(void *)) * m_entries.capacity()) : 0;
    const qint64 blocks = qint64(m_order.size()) / kKeysPerDequeBlock + 2;
    return buckets + blocks * heapBlock(kDequeBlockBytes) + heapBlock(qint64(sizeof(void *)) * (2 * blocks + 8));
}
