#pragma once

#include "translation/translationStore.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class SubtitleDocument;
class TranslationDocument;
class TranslationMemory;

// Keeps the translations of the listed film in the store a moment after every change (hand edits and fills alike),
// so that a crash loses no work; finds the work kept for a film when it is listed; forgets it when it is saved or
// given up. Each listing writes its own entry, beside work of other runs that nobody has answered on yet. Opens the
// store at the first listing and hands it to the translation memory. Without a store path it does nothing.
class WorkAutosave : public QObject
{
    Q_OBJECT
public:
    // "A moment after each change": edits in a row are written together, never later than this after the first.
    static constexpr int kWriteDelayMs = 500;

    WorkAutosave(TranslationDocument *document, TranslationMemory *memory, QObject *parent = nullptr);

    // Where the store is; read at the first listing, when the store is opened.
    void setStorePath(const QString &path) { m_storePath = path; }
    // The store, made at the first call; nullptr without a path.
    TranslationStore *store();
    // What the work of a film is kept under besides its path: a hash of every entry as read.
    static QByteArray contentHash(const SubtitleDocument &document);

    // A change waiting to be written is written now.
    void flush();
    // While a Translate runs nothing is written: what the translations held before stays kept until the fill is
    // over and has itself been kept. Its end writes them.
    void setTranslating(bool translating);
    // The newest work kept for the listed film other than its own; damaged entries found on the way are dropped,
    // and said once a listing through damagedWorkDropped().
    std::optional<TranslationStore::Work> offer();
    // Whether `work` was offered for the film listed now (an answer may come after another listing).
    bool isOffered(const TranslationStore::Work &work) const { return m_offered.contains(work.id); }
    // Keeps the translations of `document`, a film listed beside the one this follows (an episode not shown), in its
    // own entry `workId` (0 for a new one), as this listing's are kept; the entry's id, 0 when nothing is kept.
    qint64 keepWorkOf(const TranslationDocument &document, qint64 workId);
    // This listing's own entry in the store; 0 before it is written.
    qint64 workId() const { return m_workId; }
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
    // At most once per store: it stopped serving, or started afresh after damage.
    void storeNotice(const QString &message);
    void damagedWorkDropped(const QString &message);

private:
    void listed();
    void changed();
    void write();

    TranslationDocument *m_document;
    TranslationMemory *m_memory;
    QString m_storePath;
    TranslationStore *m_store = nullptr;
    QString m_sourcePath;
    QByteArray m_contentHash; // empty while no film is listed
    qint64 m_workId = 0; // this listing's own entry in the store, once written or restored
    QSet<qint64> m_offered; // entries offered since the listing
    bool m_damageSaid = false;
    bool m_translating = false;
    QTimer m_writeTimer;
};
