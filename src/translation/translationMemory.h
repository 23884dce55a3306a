#pragma once

#include "translation/translationProtocol.h"

#include <QHash>
#include <QString>

#include <deque>

class TranslationStore;

// What the service gave for a text, kept so that a failed, cancelled or repeated Translate never pays twice for
// it. Keyed by the target language and the text exactly as sent (markup taken off, and whether it went as HTML),
// through a 128-bit SHA-3 digest of them: the memory keeps no copy of the texts sent. Held in memory while the
// program runs; with a store, also on disk across runs and windows (keyed there by the text itself).
class TranslationMemory
{
public:
    // Counted as the heap really holds it (strings with their headers and spare capacity, hash nodes and
    // buckets, the order queue): about 200,000 subtitle lines of 30 characters; past it the oldest go first.
    static constexpr qint64 kMaxBytes = qint64(64) * 1024 * 1024;

    explicit TranslationMemory(qint64 maxBytes = kMaxBytes);

    // The translation kept for `sent` into `dest`, in memory or else in the store, or nullptr. Valid until
    // the next find() or insert().
    const TranslationResult *find(const QString &dest, const QString &sent, bool html) const;
    // Keeps `result` for `sent` into `dest`, replacing an earlier one, then drops the oldest entries until the
    // memory is within its bound again. With a store, the result joins the store's open batch.
    void insert(const QString &dest, const QString &sent, bool html, const TranslationResult &result);
    // Commits what insert() gave the store since the last commit: the client calls it once per answer, before
    // its next request. Without a call, the store commits when the event loop next runs.
    void commit();
    // Forgets what is held in memory; the store is left as it is.
    void clear();

    // Not owned; it must outlive this memory's use. nullptr for memory only.
    void setStore(TranslationStore *store) { m_store = store; }
    TranslationStore *store() const { return m_store; }

    int size() const { return m_entries.size(); }
    // What the entries and their containers take on the heap; never above the bound but for one entry.
    qint64 bytes() const;

    // The digest of a language, a format and a text sent.
    struct Key {
        quint64 high = 0;
        quint64 low = 0;
        bool operator==(const Key &other) const { return high == other.high && low == other.low; }
    };

private:
    void keep(const Key &key, const TranslationResult &result) const;
    static Key keyOf(const QString &dest, const QString &sent, bool html);
    static qint64 costOf(const TranslationResult &result);
    qint64 containerBytes() const;

    qint64 m_maxBytes;
    TranslationStore *m_store = nullptr;
    // A cache of the store as much as a memory: find() fills it, hence mutable.
    mutable qint64 m_entryBytes = 0;
    mutable QHash<Key, TranslationResult> m_entries;
    mutable std::deque<Key> m_order; // oldest first
};

// A digest is spread evenly already: any of its words is a hash.
inline uint qHash(const TranslationMemory::Key &key, uint seed = 0)
{
    return uint(key.low) ^ seed;
}
