#include "translation/translationStore.h"

#include "translation/storeSqlite.h"
#include "translation/targetLanguage.h"

#include <QDataStream>
#include <QDir>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <utility>

// The store's queries: translations found, stored and dropped, unsaved work kept, and forgetting everything.

using StoreSqlite::bindBlob;
using StoreSqlite::bindText;
using StoreSqlite::columnBlob;
using StoreSqlite::columnText;
using StoreSqlite::now;
using StoreSqlite::Statement;

namespace
{

// Between two transactions of a forget: longer than the store's own look at a lock (kLockPollMs), so that a waiting
// window gets its turn.
constexpr int kForgetPauseMs = 5;

void bindKey(sqlite3_stmt *statement, const QString &dest, const QString &sent, bool html)
{
    bindText(statement, 1, dest);
    sqlite3_bind_int(statement, 2, html ? 1 : 0);
    bindText(statement, 3, sent);
}

QByteArray textsToBlob(const QStringList &texts)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << texts;
    return blob;
}

// The texts as textsToBlob() wrote them (QDataStream's QStringList), read by hand: QDataStream would reserve
// room for whatever count a damaged value claims. Anything but exactly `rows` texts filling the blob is damage.
std::optional<QStringList> textsFromBlob(const QByteArray &blob, int rows)
{
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    const qsizetype size = blob.size();
    qsizetype at = 0;
    const auto readNumber = [&](quint32 &number) {
        if (size - at < 4)
            return false;
        number = qFromBigEndian<quint32>(bytes + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (rows < 0 || !readNumber(count) || count != quint32(rows))
        return std::nullopt;
    QStringList texts;
    texts.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        quint32 length = 0;
        if (!readNumber(length))
            return std::nullopt;
        // A null text, as QDataStream writes it.
        if (length == 0xffffffff) {
            texts.append(QString());
            continue;
        }
        if (length % 2 != 0 || length > quint64(size - at))
            return std::nullopt;
        QString text(int(length / 2), Qt::Uninitialized);
        qFromBigEndian<ushort>(bytes + at, length / 2, text.data());
        at += length;
        texts.append(text);
    }
    if (at != size)
        return std::nullopt;
    return texts;
}

} // namespace

std::optional<TranslationResult> TranslationStore::find(const QString &dest, const QString &sent, bool html)
{
    if (!open() || !beginRead())
        return std::nullopt;
    sqlite3_reset(m_find);
    bindKey(m_find, dest, sent, html);
    const int code = sqlite3_step(m_find);
    if (code == SQLITE_DONE)
        return std::nullopt;
    if (code != SQLITE_ROW) {
        failed(code, tr("read"));
        return std::nullopt;
    }
    TranslationResult result;
    result.text = columnText(m_find, 0);
    result.sourceLanguage = columnText(m_find, 1);
    result.warning = columnText(m_find, 2);
    const qint64 used = sqlite3_column_int64(m_find, 3);
    sqlite3_reset(m_find);
    // What is dropped first needs no finer order than this; a film translated again the same hour costs no writes.
    if (now() - used > kUseResolutionMs)
        touch(dest, sent, html);
    return result;
}

void TranslationStore::touch(const QString &dest, const QString &sent, bool html)
{
    if (m_state != State::Open)
        return;
    m_uses.append({ dest, sent, html });
    if (!m_useTimer.isActive())
        m_useTimer.start();
}

void TranslationStore::flushUses()
{
    m_useTimer.stop();
    if (m_uses.isEmpty() || m_state != State::Open)
        return;
    const QVector<Use> uses = std::exchange(m_uses, {});
    if (m_transaction == Transaction::Read && !commitBatch())
        return;
    const bool ownTransaction = m_transaction == Transaction::None;
    if (ownTransaction) {
        // Uses only order what is dropped first: a store busy with another window's write is not worth a wait.
        m_lockWait.limitMs = 0;
        const int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_lockWait.limitMs = kBusyTimeoutMs;
        if ((code & 0xff) == SQLITE_BUSY)
            return;
        if (code != SQLITE_OK) {
            failed(code, tr("write"));
            return;
        }
    }
    const qint64 time = now();
    int code = SQLITE_DONE;
    for (const Use &use : uses) {
        sqlite3_reset(m_touch);
        bindKey(m_touch, use.dest, use.sent, use.html);
        sqlite3_bind_int64(m_touch, 4, time);
        code = sqlite3_step(m_touch);
        if (code != SQLITE_DONE)
            break;
    }
    sqlite3_reset(m_touch);
    if (code != SQLITE_DONE) {
        failed(code, tr("write"));
        return;
    }
    if (ownTransaction)
        exec("COMMIT");
}

bool TranslationStore::insert(
    const QString &dest, const QString &sent, bool html, const TranslationResult &result, Commit commit)
{
    if (!open())
        return false;
    if (commit == Commit::Now && !commitBatch())
        return false;
    if (commit == Commit::WithBatch && m_transaction != Transaction::Write && !beginBatch())
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3_reset(m_insert);
        bindKey(m_insert, dest, sent, html);
        bindText(m_insert, 4, result.text);
        bindText(m_insert, 5, result.sourceLanguage);
        bindText(m_insert, 6, result.warning);
        sqlite3_bind_int64(m_insert, 7, now());
        const int code = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        if (code == SQLITE_DONE)
            return true;
        if ((code & 0xff) != SQLITE_FULL || attempt > 0)
            return failed(code, tr("write"));
        // Full inside a batch may have rolled the batch back; its rows are still in the memory of the window.
        if (m_transaction == Transaction::Write && sqlite3_get_autocommit(m_db)) {
            m_transaction = Transaction::None;
            if (!beginBatch())
                return false;
        }
        if (!makeRoom())
            return failed(code, tr("write"));
    }
    return false;
}

bool TranslationStore::beginBatch()
{
    // A read cannot become a write once another process has written since it began.
    if (!commitBatch() || !exec("BEGIN IMMEDIATE"))
        return false;
    m_transaction = Transaction::Write;
    m_batchTimer.start();
    // Room is made before a batch rather than in the middle of one, where running out may undo it.
    Statement pages(m_db, "PRAGMA page_count");
    Statement maxPages(m_db, "PRAGMA max_page_count");
    if (pages.step() == SQLITE_ROW && maxPages.step() == SQLITE_ROW) {
        const qint64 max = sqlite3_column_int64(maxPages.get(), 0);
        if (sqlite3_column_int64(pages.get(), 0) > max - max / 16)
            makeRoom();
    }
    return true;
}

bool TranslationStore::commitBatch()
{
    m_batchTimer.stop();
    if (m_transaction == Transaction::None)
        return true;
    m_transaction = Transaction::None;
    return exec("COMMIT");
}

bool TranslationStore::beginRead()
{
    if (m_transaction != Transaction::None)
        return true;
    if (!exec("BEGIN"))
        return false;
    m_transaction = Transaction::Read;
    m_batchTimer.start();
    return true;
}

bool TranslationStore::makeRoom()
{
    // Full at our own bound rather than the disk's: the least recently used fifth goes, then the file has room.
    Statement pages(m_db, "PRAGMA page_count");
    Statement maxPages(m_db, "PRAGMA max_page_count");
    if (pages.step() != SQLITE_ROW || maxPages.step() != SQLITE_ROW)
        return false;
    const qint64 max = sqlite3_column_int64(maxPages.get(), 0);
    if (sqlite3_column_int64(pages.get(), 0) <= max - max / 16)
        return false;
    const int count = translationCount();
    if (count <= 0)
        return false;
    Statement drop(m_db,
        "DELETE FROM translations WHERE used <="
        " (SELECT used FROM translations ORDER BY used LIMIT 1 OFFSET ?1)");
    sqlite3_bind_int(drop.get(), 1, qMax(0, count / 5 - 1));
    return drop.step() == SQLITE_DONE;
}

int TranslationStore::translationCount()
{
    if (!open())
        return -1;
    Statement count(m_db, "SELECT count(*) FROM translations");
    const int code = count.step();
    if (code != SQLITE_ROW) {
        failed(code, tr("read"));
        return -1;
    }
    return sqlite3_column_int(count.get(), 0);
}

qint64 TranslationStore::keepWork(const QString &sourcePath, const QByteArray &contentHash, const Work &work)
{
    if (!open() || !commitBatch())
        return 0;
    const QByteArray texts = textsToBlob(work.texts);
    const auto bindWork = [&](sqlite3_stmt *statement) {
        bindText(statement, 1, sourcePath);
        bindBlob(statement, 2, contentHash);
        bindText(statement, 3, work.targetLanguage);
        sqlite3_bind_int64(statement, 4, work.madeMs);
        sqlite3_bind_int(statement, 5, work.filledRows);
        bindBlob(statement, 6, texts);
    };
    const auto step = [this](Statement &statement) {
        int code = statement.step();
        if ((code & 0xff) == SQLITE_FULL && makeRoom())
            code = (sqlite3_reset(statement.get()), statement.step());
        return code == SQLITE_DONE || failed(code, tr("write"));
    };
    if (work.id > 0) {
        Statement replace(m_db,
            "UPDATE unsaved_work SET target = ?3, made = ?4, filled_rows = ?5, texts = ?6"
            " WHERE source_path = ?1 AND content_hash = ?2 AND id = ?7");
        bindWork(replace.get());
        sqlite3_bind_int64(replace.get(), 7, work.id);
        if (!step(replace))
            return 0;
        // Gone when another window discarded it, or it expired: the work is kept anew.
        if (sqlite3_changes(m_db) > 0)
            return work.id;
    }
    Statement add(m_db,
        "INSERT INTO unsaved_work (source_path, content_hash, target, made, filled_rows, texts)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bindWork(add.get());
    if (!step(add))
        return 0;
    return sqlite3_last_insert_rowid(m_db);
}

TranslationStore::KeptWork TranslationStore::keptWork(
    const QString &sourcePath, const QByteArray &contentHash, int rows, qint64 except)
{
    KeptWork kept;
    if (!open())
        return kept;
    QVector<qint64> damaged;
    {
        Statement read(m_db,
            "SELECT id, target, made, filled_rows, texts FROM unsaved_work"
            " WHERE source_path = ?1 AND content_hash = ?2 AND id != ?3 ORDER BY made DESC, id DESC");
        bindText(read.get(), 1, sourcePath);
        bindBlob(read.get(), 2, contentHash);
        sqlite3_bind_int64(read.get(), 3, except);
        int code = SQLITE_DONE;
        while ((code = read.step()) == SQLITE_ROW) {
            Work work;
            work.id = sqlite3_column_int64(read.get(), 0);
            work.targetLanguage = columnText(read.get(), 1);
            work.madeMs = sqlite3_column_int64(read.get(), 2);
            work.filledRows = sqlite3_column_int(read.get(), 3);
            std::optional<QStringList> texts = textsFromBlob(columnBlob(read.get(), 4), rows);
            // Whatever a flipped bit may have changed: the texts, their count, or the figures beside them.
            const bool readable = texts
                && work.filledRows
                    == std::count_if(texts->cbegin(), texts->cend(), [](const QString &t) { return !t.isEmpty(); })
                && (work.targetLanguage.isEmpty() || targetLanguageCodes().contains(work.targetLanguage));
            if (!readable) {
                damaged.append(work.id);
                continue;
            }
            work.texts = std::move(*texts);
            kept.newest = std::move(work);
            break;
        }
        if (code != SQLITE_ROW && code != SQLITE_DONE) {
            failed(code, tr("read"));
            return kept;
        }
    }
    for (const qint64 id : qAsConst(damaged)) {
        if (forgetWork(id))
            ++kept.damaged;
    }
    return kept;
}

bool TranslationStore::forgetWork(qint64 id)
{
    if (!open() || !commitBatch())
        return false;
    Statement forget(m_db, "DELETE FROM unsaved_work WHERE id = ?1");
    sqlite3_bind_int64(forget.get(), 1, id);
    const int code = forget.step();
    return code == SQLITE_DONE || failed(code, tr("write"));
}

namespace
{

// Which files were listed lately; the order is a counter, not a clock, so that two listings in one millisecond keep
// theirs. Kept beside the schema's tables, which it does not change.
constexpr const char kRecentFilesTable[] = "CREATE TABLE IF NOT EXISTS recent_files ("
                                           " path TEXT PRIMARY KEY, listed INTEGER NOT NULL) WITHOUT ROWID";

} // namespace

bool TranslationStore::openRecentFiles()
{
    return open() && commitBatch() && exec(kRecentFilesTable);
}

QStringList TranslationStore::recentFiles(int limit)
{
    QStringList paths;
    if (!openRecentFiles())
        return paths;
    Statement read(m_db, "SELECT path FROM recent_files ORDER BY listed DESC LIMIT ?1");
    sqlite3_bind_int(read.get(), 1, limit);
    int code;
    while ((code = read.step()) == SQLITE_ROW)
        paths.append(columnText(read.get(), 0));
    if (code != SQLITE_DONE)
        failed(code, tr("read"));
    return paths;
}

bool TranslationStore::noteRecentFile(const QString &path, int keep)
{
    if (!openRecentFiles())
        return false;
    {
        Statement note(m_db,
            "INSERT INTO recent_files (path, listed) VALUES (?1, (SELECT COALESCE(MAX(listed), 0) + 1 FROM "
            "recent_files)) ON CONFLICT (path) DO UPDATE SET listed = excluded.listed");
        bindText(note.get(), 1, path);
        const int code = note.step();
        if (code != SQLITE_DONE)
            return failed(code, tr("write"));
    }
    Statement trim(m_db,
        "DELETE FROM recent_files WHERE path NOT IN (SELECT path FROM recent_files ORDER BY listed DESC LIMIT ?1)");
    sqlite3_bind_int(trim.get(), 1, keep);
    const int code = trim.step();
    return code == SQLITE_DONE || failed(code, tr("write"));
}

bool TranslationStore::forgetRecentFile(const QString &path)
{
    if (!openRecentFiles())
        return false;
    Statement forget(m_db, "DELETE FROM recent_files WHERE path = ?1");
    bindText(forget.get(), 1, path);
    const int code = forget.step();
    return code == SQLITE_DONE || failed(code, tr("write"));
}

bool TranslationStore::forgetEverything(QString *whatRemains)
{
    m_uses.clear();
    // Asked for in person: a file left alone for a while is tried now.
    if (m_state == State::Resting)
        m_state = State::Closed;
    QStringList failures;
    // Deleted rows stay readable in free pages and in the log until the file is rewritten and the log emptied.
    if (open() && commitBatch() && deleteTranslationsInBatches() && exec("DELETE FROM unsaved_work")
        && exec("DROP TABLE IF EXISTS recent_files") && exec("VACUUM")) {
        emptyLog(&failures);
    } else {
        failures.append(
            m_failure.isEmpty() ? tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)) : m_failure);
    }
    // After the file: a damaged one found meanwhile goes too.
    removeDamagedCopies(&failures);
    if (whatRemains)
        *whatRemains = failures.join(QLatin1String("; "));
    return failures.isEmpty();
}

bool TranslationStore::deleteTranslationsInBatches()
{
    Statement drop(m_db,
        "DELETE FROM translations WHERE (target, format, sent) IN"
        " (SELECT target, format, sent FROM translations LIMIT ?1)");
    for (;;) {
        sqlite3_bind_int(drop.get(), 1, m_forgetBatchRows);
        const int code = drop.step();
        if (code != SQLITE_DONE)
            return failed(code, tr("write"));
        if (sqlite3_changes(m_db) < m_forgetBatchRows)
            return true;
        sqlite3_reset(drop.get());
        sqlite3_sleep(kForgetPauseMs);
    }
}

bool TranslationStore::emptyLog(QStringList *failures)
{
    // Waits for readers as for any lock; a reader that stays keeps the old pages, which the file then keeps too.
    Statement checkpoint(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
    const int code = checkpoint.step();
    if (code == SQLITE_ROW && sqlite3_column_int(checkpoint.get(), 0) == 0)
        return true;
    if (code == SQLITE_ROW || (code & 0xff) == SQLITE_BUSY) {
        failures->append(tr("another Quendral window or another program is reading %1, which keeps what was deleted "
                            "until it lets go")
                             .arg(QDir::toNativeSeparators(m_path)));
    } else {
        failed(code, tr("write"));
        failures->append(m_failure);
    }
    return false;
}
