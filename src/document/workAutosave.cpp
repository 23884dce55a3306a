#include "document/workAutosave.h"

#include "document/translationDocument.h"
#include "translation/translationMemory.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

WorkAutosave::WorkAutosave(TranslationDocument *document, TranslationMemory *memory, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_memory(memory)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    for (QTimer *timer : { &m_writeTimer, &m_sliceTimer }) {
        connect(timer, &QTimer::timeout, this, [this] {
            if (!writeSlice())
                m_sliceTimer.start();
        });
    }
    m_hashTimer.setSingleShot(true);
    m_hashTimer.setInterval(0);
    connect(&m_hashTimer, &QTimer::timeout, this, &WorkAutosave::hashSlice);
    // Work on the film listed so far is kept before it goes.
    connect(document, &TranslationDocument::aboutToList, this, &WorkAutosave::flush);
    connect(document, &TranslationDocument::listed, this, &WorkAutosave::listed);
    connect(document, &TranslationDocument::translationEdited, this, &WorkAutosave::rowChanged);
    connect(document, &TranslationDocument::rowsFilled, this, &WorkAutosave::rowsChanged);
    connect(document, &TranslationDocument::columnReplaced, this, &WorkAutosave::columnChanged);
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

void WorkAutosave::addToHash(QCryptographicHash &hash, const SubtitleItem &item)
{
    const QByteArray text = item.text.toUtf8();
    // Each field with its length, so that no two documents hash the same text.
    for (const QByteArray &field : { QByteArray::number(item.number), QByteArray::number(item.startTime),
             QByteArray::number(item.endTime), item.rawIndexLine, item.rawTimingLine, text }) {
        hash.addData(QByteArray::number(field.size()) + ':');
        hash.addData(field);
    }
}

QByteArray WorkAutosave::contentHash(const SubtitleDocument &document)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SubtitleItem &item : document)
        addToHash(hash, item);
    return hash.result();
}

void WorkAutosave::flush()
{
    // Work made before the key was known is written under it.
    while (m_hashedEntries >= 0)
        hashSlice();
    writeAll();
}

void WorkAutosave::listed()
{
    // The listing's own empty translations are no work.
    m_writeTimer.stop();
    m_sliceTimer.stop();
    m_hashTimer.stop();
    m_kept = Entry { 0, m_document->translations(), 0, true };
    m_next.reset();
    m_isDirty.assign(size_t(m_document->rowCount()), false);
    dropPending();
    m_offered.clear();
    m_damageSaid = false;
    m_sourcePath.clear();
    m_contentHash.clear();
    m_hashedEntries = -1;
    if (m_document->path().isEmpty() || !store())
        return;
    m_sourcePath = m_document->path();
    // After the listing, between turns of the loop: the table is shown first.
    m_hasher.reset();
    m_hashedEntries = 0;
    m_hashTimer.start();
}

void WorkAutosave::hashSlice()
{
    if (m_hashedEntries < 0)
        return;
    const SubtitleDocument &entries = m_document->entries();
    const int end = qMin(entries.size(), m_hashedEntries + kHashSliceEntries);
    for (int i = m_hashedEntries; i < end; ++i)
        addToHash(m_hasher, entries.at(i));
    m_hashedEntries = end;
    if (end < entries.size()) {
        m_hashTimer.start();
        return;
    }
    m_hashTimer.stop();
    m_hashedEntries = -1;
    m_contentHash = m_hasher.result();
    if (m_changed)
        scheduleWrite();
    emit keyed();
}

void WorkAutosave::setTranslating(bool translating)
{
    if (translating == m_translating)
        return;
    if (translating) {
        // Only work waiting to be written needs the key now; without any, the hash goes on between turns.
        if (m_changed)
            flush();
        // The fill goes into an entry of its own, made once something has come back.
        m_next = Entry { 0, QStringList(), 0, true };
        m_next->texts.reserve(m_document->rowCount());
        for (int row = 0; row < m_document->rowCount(); ++row)
            m_next->texts.append(QString());
    }
    m_translating = translating;
    if (translating)
        return;
    // Nothing came back: the work goes on where it was.
    if (m_next && m_next->id == 0 && m_next->complete)
        m_next.reset();
    columnChanged();
    if (m_store)
        m_store->settle();
}

void WorkAutosave::rowChanged(int row)
{
    rowsChanged({ row });
}

void WorkAutosave::rowsChanged(const QVector<int> &rows)
{
    if (rows.size() > kSliceRows) {
        columnChanged();
        return;
    }
    for (const int row : rows) {
        if (row >= 0 && size_t(row) < m_isDirty.size() && !m_isDirty[size_t(row)] && row < m_lookFrom) {
            m_isDirty[size_t(row)] = true;
            m_dirty.append(row);
        }
    }
    m_changed = true;
    scheduleWrite();
}

void WorkAutosave::columnChanged()
{
    markAll();
    m_changed = true;
    scheduleWrite();
}

void WorkAutosave::markAll()
{
    for (const int row : qAsConst(m_dirty))
        m_isDirty[size_t(row)] = false;
    m_dirty.clear();
    m_lookFrom = 0;
}

void WorkAutosave::dropPending()
{
    for (const int row : qAsConst(m_dirty))
        m_isDirty[size_t(row)] = false;
    m_dirty.clear();
    m_lookFrom = m_document->rowCount();
    m_changed = false;
}

void WorkAutosave::scheduleWrite()
{
    if (m_sourcePath.isEmpty() || !isKeyed() || m_writeTimer.isActive() || m_sliceTimer.isActive())
        return;
    m_writeTimer.start();
}

void WorkAutosave::writeAll()
{
    m_writeTimer.stop();
    m_sliceTimer.stop();
    // Nothing may come after this to write what is left (the window ends, another film is listed): a lock held by
    // another connection (the store's merge or checkpoint, another window's write) is waited for.
    m_mayWait = true;
    while (!writeSlice()) { }
    m_mayWait = false;
}

bool WorkAutosave::writeSlice()
{
    if (!m_changed || !isKeyed() || !m_store)
        return true;
    const QStringList &now = m_document->translations();
    const int rows = int(now.size());
    Entry *into = m_next ? &*m_next : &m_kept;
    if (into->texts.size() != rows) {
        dropPending();
        return true;
    }
    QVector<int> changed;
    QStringList texts;
    int looked = 0;
    const auto look = [&](int row) {
        ++looked;
        if (into->texts.at(row) != now.at(row)) {
            changed.append(row);
            texts.append(now.at(row));
        }
    };
    while (!m_dirty.isEmpty() && changed.size() < kSliceRows && looked < kLookRows) {
        const int row = m_dirty.takeLast();
        m_isDirty[size_t(row)] = false;
        // Rows from m_lookFrom on are looked at below.
        if (row < m_lookFrom)
            look(row);
    }
    while (m_lookFrom < rows && changed.size() < kSliceRows && looked < kLookRows)
        look(m_lookFrom++);
    const bool last = m_dirty.isEmpty() && m_lookFrom >= rows;
    if (!last && !m_next && !m_translating) {
        // More than one transaction holds: the work is written whole into an entry of its own, offered only once
        // it is complete, and the one it replaces stays until then.
        m_next = Entry { 0, QStringList(), 0, false };
        m_next->texts.reserve(rows);
        for (int row = 0; row < rows; ++row)
            m_next->texts.append(QString());
        markAll();
        return false;
    }
    int filled = into->filledRows;
    for (int i = 0; i < changed.size(); ++i)
        filled += int(!texts.at(i).isEmpty()) - int(!into->texts.at(changed.at(i)).isEmpty());
    if (last && !m_translating && filled == 0) {
        // Emptied: nothing is left to offer. Work kept by an earlier run stays until it is answered.
        for (const qint64 id : { m_kept.id, m_next ? m_next->id : 0 }) {
            if (id != 0)
                m_store->forgetWork(id);
        }
        m_kept = Entry { 0, now, 0, true };
        m_next.reset();
        m_changed = false;
        return true;
    }
    // The work in its own entry is whole: it takes the place of the one before it.
    const bool finishing = last && m_next && !m_translating;
    if ((changed.isEmpty() && !finishing) || (into->id == 0 && filled == 0)) {
        if (last)
            m_changed = false;
        return last;
    }
    TranslationStore::WorkChange change;
    change.id = into->id;
    // What the texts are in, which the box may no longer show: restored, they are saved under it.
    change.targetLanguage = m_document->language();
    change.madeMs = QDateTime::currentMSecsSinceEpoch();
    change.filledRows = filled;
    change.rowCount = rows;
    change.complete = into->complete || finishing;
    change.rows = changed;
    change.texts = texts;
    if (finishing)
        change.replaces = m_kept.id;
    // Between turns of the loop the window's thread never waits for another connection: the slice is tried again a
    // moment later.
    switch (m_store->writeWork(m_sourcePath, m_contentHash, change, m_mayWait)) {
    case TranslationStore::WorkWrite::Written:
        break;
    case TranslationStore::WorkWrite::Busy:
        markAll();
        m_writeTimer.start();
        return true;
    case TranslationStore::WorkWrite::Gone: {
        // Discarded by another window meanwhile, or expired: the work is kept anew, whole.
        const bool complete = into->complete;
        *into = Entry { 0, QStringList(), 0, into == &m_kept ? false : complete };
        into->texts.reserve(rows);
        for (int row = 0; row < rows; ++row)
            into->texts.append(QString());
        if (into == &m_kept) {
            m_next = std::move(m_kept);
            m_kept = Entry { 0, m_next->texts, 0, true };
        }
        markAll();
        return false;
    }
    case TranslationStore::WorkWrite::Failed:
        // The store has said why; the work stays in the window.
        dropPending();
        return true;
    }
    into->id = change.id;
    for (int i = 0; i < changed.size(); ++i)
        into->texts[changed.at(i)] = texts.at(i);
    into->filledRows = filled;
    into->complete = change.complete;
    if (finishing) {
        m_kept = std::move(*m_next);
        m_next.reset();
    }
    if (last)
        m_changed = false;
    return last;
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
    if (!isKeyed() || !m_store)
        return std::nullopt;
    const TranslationStore::KeptWork kept
        = m_store->keptWork(m_sourcePath, m_contentHash, m_document->rowCount(), m_kept.id, false);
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

bool WorkAutosave::readTexts(TranslationStore::Work *work)
{
    return m_store && isOffered(*work) && m_store->readTexts(work, m_document->rowCount());
}

void WorkAutosave::continueIn(const TranslationStore::Work &work)
{
    // The work goes on in its own entry, which a save drops; a rewrite under way is given up.
    m_writeTimer.stop();
    m_sliceTimer.stop();
    if (m_next && m_next->id != 0 && m_store)
        m_store->forgetWork(m_next->id);
    m_next.reset();
    // An episode shown again goes on in the entry it was written to as it went, which holds what it holds now.
    const QStringList &texts = work.texts.size() == m_document->rowCount() ? work.texts : m_document->translations();
    const int filled = int(std::count_if(texts.cbegin(), texts.cend(), [](const QString &t) { return !t.isEmpty(); }));
    m_kept = Entry { work.id, texts, filled, true };
    // Whatever differs from the entry is written a moment later.
    columnChanged();
}

void WorkAutosave::discard(const TranslationStore::Work &work)
{
    if (m_store && work.id != m_kept.id)
        m_store->forgetWork(work.id);
}

void WorkAutosave::forgetWork()
{
    m_writeTimer.stop();
    m_sliceTimer.stop();
    for (const qint64 id : { m_kept.id, m_next ? m_next->id : 0 }) {
        if (id != 0 && m_store)
            m_store->forgetWork(id);
    }
    // Written again, the work is written whole, at the next change.
    m_kept = Entry { 0, QStringList(), 0, true };
    m_kept.texts.reserve(m_document->rowCount());
    for (int row = 0; row < m_document->rowCount(); ++row)
        m_kept.texts.append(QString());
    m_next.reset();
    dropPending();
    markAll();
}

bool WorkAutosave::forgetEverything(QString *whatRemains)
{
    forgetWork();
    m_memory->clear();
    TranslationStore *kept = store();
    return !kept || kept->forgetEverything(whatRemains);
}
