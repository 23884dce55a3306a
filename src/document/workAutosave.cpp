#include "document/workAutosave.h"

#include "document/translationDocument.h"
#include "translation/translationMemory.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

WorkAutosave::WorkAutosave(TranslationDocument *document, TranslationMemory *memory, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_memory(memory)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &WorkAutosave::write);
    // Work on the film listed so far is kept before it goes.
    connect(document, &TranslationDocument::aboutToList, this, &WorkAutosave::flush);
    connect(document, &TranslationDocument::listed, this, &WorkAutosave::listed);
    connect(document, &TranslationDocument::translationEdited, this, &WorkAutosave::changed);
    connect(document, &TranslationDocument::rowsFilled, this, &WorkAutosave::changed);
    connect(document, &TranslationDocument::columnReplaced, this, &WorkAutosave::changed);
}

TranslationStore *WorkAutosave::store()
{
    if (!m_store && !m_storePath.isEmpty()) {
        m_store = new TranslationStore(m_storePath, TranslationStore::kMaxFileBytes, this);
        connect(m_store, &TranslationStore::noticeUnavailable, this, &WorkAutosave::storeNotice);
        m_memory->setStore(m_store);
    }
    return m_store;
}

QByteArray WorkAutosave::contentHash(const SubtitleDocument &document)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SubtitleItem &item : document) {
        const QByteArray text = item.text.toUtf8();
        // Each field with its length, so that no two documents hash the same text.
        for (const QByteArray &field : { QByteArray::number(item.number), QByteArray::number(item.startTime),
                 QByteArray::number(item.endTime), item.rawIndexLine, item.rawTimingLine, text }) {
            hash.addData(QByteArray::number(field.size()) + ':');
            hash.addData(field);
        }
    }
    return hash.result();
}

void WorkAutosave::flush()
{
    if (m_writeTimer.isActive())
        write();
}

void WorkAutosave::listed()
{
    // The listing's own empty translations are no work.
    m_writeTimer.stop();
    m_workId = 0;
    m_offered.clear();
    m_damageSaid = false;
    m_sourcePath.clear();
    m_contentHash.clear();
    if (m_document->path().isEmpty() || !store())
        return;
    m_sourcePath = m_document->path();
    m_contentHash = contentHash(m_document->entries());
}

void WorkAutosave::setTranslating(bool translating)
{
    if (translating)
        flush();
    m_translating = translating;
    if (!translating)
        changed();
}

void WorkAutosave::changed()
{
    if (m_contentHash.isEmpty() || m_writeTimer.isActive() || m_translating)
        return;
    m_writeTimer.start();
}

void WorkAutosave::write()
{
    m_writeTimer.stop();
    // A running Translate empties the translations and fills them piece by piece: the work before it stays kept
    // (its answers are kept as they come), and the translations are written once the job is over.
    if (m_contentHash.isEmpty() || !m_store || m_translating)
        return;
    TranslationStore::Work work;
    // What the texts are in, which the box may no longer show: restored, they are saved under it.
    work.targetLanguage = m_document->language();
    work.id = m_workId;
    work.madeMs = QDateTime::currentMSecsSinceEpoch();
    work.texts = m_document->translations();
    for (const QString &text : qAsConst(work.texts)) {
        if (!text.isEmpty())
            ++work.filledRows;
    }
    if (work.filledRows == 0) {
        // Emptied by hand: nothing is left to offer. Work kept by an earlier run stays until it is answered.
        if (m_workId != 0)
            m_store->forgetWork(m_workId);
        m_workId = 0;
        return;
    }
    m_workId = m_store->keepWork(m_sourcePath, m_contentHash, work);
}

qint64 WorkAutosave::keepWorkOf(const TranslationDocument &document, qint64 workId)
{
    if (document.path().isEmpty() || !store())
        return 0;
    TranslationStore::Work work;
    work.targetLanguage = document.language();
    work.id = workId;
    work.madeMs = QDateTime::currentMSecsSinceEpoch();
    work.texts = document.translations();
    for (const QString &text : qAsConst(work.texts)) {
        if (!text.isEmpty())
            ++work.filledRows;
    }
    if (work.filledRows == 0) {
        if (workId != 0)
            m_store->forgetWork(workId);
        return 0;
    }
    return m_store->keepWork(document.path(), contentHash(document.entries()), work);
}

std::optional<TranslationStore::Work> WorkAutosave::offer()
{
    if (m_contentHash.isEmpty() || !m_store)
        return std::nullopt;
    const TranslationStore::KeptWork kept
        = m_store->keptWork(m_sourcePath, m_contentHash, m_document->rowCount(), m_workId);
    if (kept.damaged > 0 && !m_damageSaid) {
        // The damaged work is gone from the store.
        m_damageSaid = true;
        emit damagedWorkDropped(QStringLiteral("Unsaved work kept for %1 was damaged and is dropped.")
                                    .arg(QFileInfo(m_sourcePath).fileName()));
    }
    if (!kept.newest || kept.newest->filledRows == 0)
        return std::nullopt;
    m_offered.insert(kept.newest->id);
    return kept.newest;
}

void WorkAutosave::continueIn(const TranslationStore::Work &work)
{
    // The work goes on in its own entry, which a save drops.
    m_writeTimer.stop();
    m_workId = work.id;
}

void WorkAutosave::discard(const TranslationStore::Work &work)
{
    if (m_store && work.id != m_workId)
        m_store->forgetWork(work.id);
}

void WorkAutosave::forgetWork()
{
    m_writeTimer.stop();
    if (m_workId != 0 && m_store)
        m_store->forgetWork(m_workId);
    m_workId = 0;
}

bool WorkAutosave::forgetEverything(QString *whatRemains)
{
    m_writeTimer.stop();
    m_workId = 0;
    m_memory->clear();
    TranslationStore *kept = store();
    return !kept || kept->forgetEverything(whatRemains);
}
