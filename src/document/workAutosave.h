#pragma once

#include "translation/translationStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <optional>
#include <vector>

class SubtitleDocument;
struct SubtitleItem;
class TranslationDocument;
class TranslationMemory;

// Keeps the translations of the listed film in the store a moment after every change (hand edits and fills alike),
// so that a crash loses no work; finds the work kept for a film when it is listed; forgets it when it is saved or
// given up. Each listing writes its own entry, beside work of other runs that nobody has answered on yet. Only the
// rows that changed since the last write are written, a few hundred at a time between turns of the event loop; the
// film's key (a hash of its entries) is worked out the same way after the listing. Opens the store once the key is
// known and hands it to the translation memory. Without a store path it does nothing.
class WorkAutosave : public QObject
{
    Q_OBJECT
public:
    // "A moment after each change": edits in a row are written together, never later than this after the first.
    static constexpr int kWriteDelayMs = 500;
    // Rows written in one transaction, rows looked at for a change, and entries hashed, in one turn of the loop:
    // each a few milliseconds.
    static constexpr int kSliceRows = 1000;
    static constexpr int kLookRows = 20000;
    static constexpr int kHashSliceEntries = 5000;

    WorkAutosave(TranslationDocument *document, TranslationMemory *memory, QObject *parent = nullptr);

    // Where the store is; read at the first listing, when the store is opened.
    void setStorePath(const QString &path) { m_storePath = path; }
    // The store, made at the first call; nullptr without a path.
    TranslationStore *store();
    // What the work of a film is kept under besides its path: a hash of every entry as read.
    static QByteArray contentHash(const SubtitleDocument &document);
    // Whether the listed film's key is known; keyed() says when it becomes so.
    bool isKeyed() const { return !m_contentHash.isEmpty(); }

    // Changes waiting to be written are written now, whole.
    void flush();
    // While a Translate runs its fill is written as it arrives into an entry of its own: the work before it stays
    // kept until the fill is over and has been kept whole, which then takes its place.
    void setTranslating(bool translating);
    // The newest work kept for the listed film other than its own; damaged entries found on the way are dropped,
    // and said once a listing through damagedWorkDropped(). Nothing before keyed().
    std::optional<TranslationStore::Work> offer();
    // Its texts, read from the store once it is chosen: an offer checks them without reading them. False when the
    // work is gone meanwhile (another window discarded it) or cannot be read.
    bool readTexts(TranslationStore::Work *work);
    // Whether `work` was offered for the film listed now (an answer may come after another listing).
    bool isOffered(const TranslationStore::Work &work) const { return m_offered.contains(work.id); }
    // Keeps the translations of `document`, a film listed beside the one this follows (an episode not shown), in its
    // own entry `workId` (0 for a new one), as this listing's are kept; the entry's id, 0 when nothing is kept.
    qint64 keepWorkOf(const TranslationDocument &document, qint64 workId);
    // This listing's own entry in the store; 0 before it is written.
    qint64 workId() const { return m_kept.id; }
    // `work` was restored: the listing goes on in its entry.
    void continueIn(const TranslationStore::Work &work);
    // The offered `work` was discarded; this listing's own work stays.
    void discard(const TranslationStore::Work &work);
    // This listing's work is saved, or given up: it is no longer offered. Work of other runs not yet answered stays.
    void forgetWork();
    // Every stored translation and all kept work, in the file and in the memory; false with `whatRemains` saying
    // what still holds some of it.
    bool forgetEverything(QString *whatRemains);

signals:
    // The listed film's key is known: its kept work may be looked for.
    void keyed();
    // At most once per store: it stopped serving, or started afresh after damage.
    void storeNotice(const QString &message);
    void damagedWorkDropped(const QString &message);

private:
    // An entry as this listing last wrote it.
    struct Entry {
        qint64 id = 0; // 0 until first written
        QStringList texts; // as written, one a row (shared with the document's own)
        int filledRows = 0;
        bool complete = true; // false while a rewrite in several slices is under way
    };
    static void addToHash(QCryptographicHash &hash, const SubtitleItem &item);
    void listed();
    void hashSlice();
    void rowsChanged(const QVector<int> &rows);
    void rowChanged(int row);
    void columnChanged();
    void markAll();
    void scheduleWrite();
    // Writes one slice of the changes; true when nothing is left to write.
    bool writeSlice();
    void writeAll();
    void dropPending();

    TranslationDocument *m_document;
    TranslationMemory *m_memory;
    QString m_storePath;
    TranslationStore *m_store = nullptr;
    QString m_sourcePath;
    QByteArray m_contentHash; // empty until the listed film's key is known
    QCryptographicHash m_hasher { QCryptographicHash::Sha256 };
    int m_hashedEntries = -1; // entries hashed so far; -1 when no hash is under way
    QTimer m_hashTimer;
    Entry m_kept; // this listing's own work
    // The entry taking its place: a Translate's fill, or a rewrite too large for one transaction.
    std::optional<Entry> m_next;
    // Rows that may differ from what was written: those named, and every row from m_lookFrom on.
    QVector<int> m_dirty;
    std::vector<bool> m_isDirty;
    int m_lookFrom = 0;
    QSet<qint64> m_offered; // entries offered since the listing
    bool m_damageSaid = false;
    bool m_translating = false;
    bool m_changed = false; // something changed since all was written
    bool m_mayWait = false; // for another connection's lock: only while everything is written at once
    QTimer m_writeTimer; // the moment after a change
    QTimer m_sliceTimer; // the next slice of a write under way
};
