/*
 * The store's queries over its SQLite connection: lookups read the merged translations first and
 * fall back to the fresh answers, inserts add fresh answers, and unsaved work is kept as one
 * header row in unsaved_work plus one unsaved_rows row per filled text. Most public calls first
 * open() the file and then commitBatch(), so that no shared read or batch is still open when their
 * own statements run; find() and a WithBatch insert() instead join the shared transaction or start
 * one. Failed SQLite calls go through failed(), which may change m_state, so callers check it
 * before going on. Rows of forgotten work are deleted later, in slices, by sweepRows() from
 * m_sweep.
 */
#include "translation/translationStore.h"

#include "translation/storeSqlite.h"
#include "translation/targetLanguage.h"

#include <QDir>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <numeric>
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

// The hash of the text is seeded with the target's hash plus one for html, so the same text in
// another format usually gets another key; keys can still collide, which is why findFresh() checks
// the full key in SQL.
uint freshKey(const QString &dest, const QString &sent, bool html)
{
    return qHash(sent, qHash(dest) + (html ? 1U : 0U));
}

// Parameters 1 to 3 are the target, the format as 0 or 1, and the text; every statement given to
// it must number its key columns the same way.
void bindKey(sqlite3_stmt *statement, const QString &dest, const QString &sent, bool html)
{
    bindText(statement, 1, dest);
    sqlite3_bind_int(statement, 2, html ? 1 : 0);
    bindText(statement, 3, sent);
}

// The texts as version 2 kept them (QDataStream's QStringList), read by hand: QDataStream would reserve room for
// whatever count a damaged value claims. Anything but exactly as many texts as the count says, filling the blob,
// is damage.
std::optional<QStringList> textsFromBlob(const QByteArray &blob)
{
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    const qsizetype size = blob.size();
    qsizetype at = 0;
    // Reads one big-endian 32-bit number and moves `at` past it; false when fewer than four bytes
    // remain, so a cut-off blob counts as damage instead of being read past its end.
    const auto readNumber = [&](quint32 &number) {
        if (size - at < 4)
            return false;
        number = qFromBigEndian<quint32>(bytes + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    // No film has more rows than a byte of the blob each.
    if (!readNumber(count) || count > quint64(size))
        return std::nullopt;
    const int rows = int(count);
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
        // A length is in bytes of UTF-16, so a length of 6 is 3 characters; an odd length, or one
        // reaching past the blob's end, is damage.
        if (length % 2 != 0 || length > quint64(size - at))
            return std::nullopt;
        QString text(int(length / 2), Qt::Uninitialized);
        qFromBigEndian<ushort>(bytes + at, length / 2, text.data());
        at += length;
        texts.append(text);
    }
    // Bytes left over mean the count was wrong, for example a count of 1 in front of two texts.
    if (at != size)
        return std::nullopt;
    return texts;
}

} // namespace

// Runs inside the read that beginRead() shares, so a run of lookups costs one lock. A miss in the
// merged table falls through to the fresh answers, which are never touched here.
std::optional<TranslationResult> TranslationStore::find(const QString &dest, const QString &sent, bool html)
{
    if (!open() || !beginRead())
        return std::nullopt;
    // m_find is prepared once and reused, so it is reset before each new set of bindings.
    sqlite3_reset(m_find);
    bindKey(m_find, dest, sent, html);
    const int code = sqlite3_step(m_find);
    if (code == SQLITE_DONE) {
        sqlite3_reset(m_find);
        return findFresh(dest, sent, html);
    }
    if (code != SQLITE_ROW) {
        failed(code, tr("read"));
        return std::nullopt;
    }
    TranslationResult result;
    result.text = columnText(m_find, 0);
    result.sourceLanguage = columnText(m_find, 1);
    result.warning = columnText(m_find, 2);
    // Column 3 is the last-used time in milliseconds. For example, a row used 30 minutes ago gives
    // 1,800,000, which is under 3,600,000, so it is not touched.
    const qint64 used = sqlite3_column_int64(m_find, 3);
    sqlite3_reset(m_find);
    // What is dropped first needs no finer order than this; a film translated again the same hour costs no writes.
    if (now() - used > kUseResolutionMs)
        touch(dest, sent, html);
    return result;
}

// m_fresh maps key hashes to row ids. Ids only grow, so each time the cache is stale only rows
// above m_freshSeen are added to it.
std::optional<TranslationResult> TranslationStore::findFresh(const QString &dest, const QString &sent, bool html)
{
    if (m_freshStale) {
        // Only what was added since the last look: one seek when nothing was.
        Statement read(m_db, "SELECT id, target, format, sent FROM fresh_translations WHERE id > ?1 ORDER BY id");
        sqlite3_bind_int64(read.get(), 1, m_freshSeen);
        int code = SQLITE_DONE;
        while ((code = read.step()) == SQLITE_ROW) {
            m_freshSeen = sqlite3_column_int64(read.get(), 0);
            m_fresh.insert(
                freshKey(columnText(read.get(), 1), columnText(read.get(), 3), sqlite3_column_int(read.get(), 2) == 1),
                m_freshSeen);
        }
        if (code != SQLITE_DONE) {
            failed(code, tr("read"));
            return std::nullopt;
        }
        m_freshStale = false;
    }
    const uint key = freshKey(dest, sent, html);
    std::optional<TranslationResult> newest;
    qint64 newestId = 0;
    // Every id under the hash is checked against the full key in SQL. The highest id that matches
    // is returned, because it is the answer stored last.
    for (auto it = m_fresh.constFind(key); it != m_fresh.cend() && it.key() == key; ++it) {
        if (it.value() < newestId)
            continue;
        Statement read(m_db,
            "SELECT translation, detected, warning FROM fresh_translations"
            " WHERE id = ?4 AND target = ?1 AND format = ?2 AND sent = ?3");
        bindKey(read.get(), dest, sent, html);
        sqlite3_bind_int64(read.get(), 4, it.value());
        const int code = read.step();
        // The id has left the fresh table (merged or dropped), or it belongs to another key with
        // the same hash.
        if (code == SQLITE_DONE)
            continue;
        if (code != SQLITE_ROW) {
            failed(code, tr("read"));
            return std::nullopt;
        }
        newestId = it.value();
        newest = TranslationResult();
        newest->text = columnText(read.get(), 0);
        newest->sourceLanguage = columnText(read.get(), 1);
        newest->warning = columnText(read.get(), 2);
    }
    return newest;
}

// Only queues the mark: flushUses() later writes all of them in one transaction. Marks made while
// the store is not Open are dropped.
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
    // The queue is emptied before anything can fail, so marks are lost, not retried, when the
    // write is busy or fails.
    const QVector<Use> uses = std::exchange(m_uses, {});
    // A shared read cannot become a write, so it is ended first; inside an open write batch the
    // marks join the batch instead.
    if (m_transaction == Transaction::Read && !commitBatch())
        return;
    const bool ownTransaction = m_transaction == Transaction::None;
    if (ownTransaction) {
        // Uses only order what is dropped first: a store busy with another window's write is not worth a wait.
        m_lockWait.limitMs = 0;
        const int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_lockWait.limitMs = kBusyTimeoutMs;
        // The low byte is the primary result code; extended codes add detail in the upper bits.
        // When busy, nothing is written.
        if ((code & 0xff) == SQLITE_BUSY)
            return;
        if (code != SQLITE_OK) {
            failed(code, tr("write"));
            return;
        }
    }
    // All marks of one flush get the same time.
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
    // Commits only a transaction it began itself; marks made inside a batch are committed with
    // that batch.
    if (ownTransaction)
        exec("COMMIT");
}

// Up to two attempts: the second runs only after SQLITE_FULL, once makeRoom() has dropped old
// translations.
bool TranslationStore::insert(
    const QString &dest, const QString &sent, bool html, const TranslationResult &result, Commit commit)
{
    if (!open())
        return false;
    // Commit::Now ends any shared read or batch, so this insert commits on its own.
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
        if (code == SQLITE_DONE) {
            // The next lookup rereads the fresh table from m_freshSeen onward and so finds this
            // row.
            m_freshStale = true;
            return true;
        }
        if ((code & 0xff) != SQLITE_FULL || attempt > 0)
            return failed(code, tr("write"));
        // Full inside a batch may have rolled the batch back; its rows are still in the memory of the window.
        if (m_transaction == Transaction::Write && sqlite3_get_autocommit(m_db)) {
            m_transaction = Transaction::None;
            if (!beginBatch())
                return false;
        }
        // makeRoom() is false when the file was not near its bound or nothing could go; the FULL
        // is then reported as a failure.
        if (!makeRoom())
            return failed(code, tr("write"));
    }
    return false;
}

// Opens a write batch with BEGIN IMMEDIATE, which takes the write lock at once instead of at the
// first write.
bool TranslationStore::beginBatch()
{
    // A read cannot become a write once another process has written since it began.
    if (!commitBatch() || !exec("BEGIN IMMEDIATE"))
        return false;
    m_transaction = Transaction::Write;
    // The same timer ends shared reads and write batches.
    m_batchTimer.start();
    // Room is made before a batch rather than in the middle of one, where running out may undo it.
    Statement pages(m_db, "PRAGMA page_count");
    Statement maxPages(m_db, "PRAGMA max_page_count");
    if (pages.step() == SQLITE_ROW && maxPages.step() == SQLITE_ROW) {
        const qint64 max = sqlite3_column_int64(maxPages.get(), 0);
        // Room is made when the file is within a sixteenth of its page limit: with max 1600 the
        // threshold is 1500, so 1501 pages triggers it. The batch opens even when makeRoom()
        // fails.
        if (sqlite3_column_int64(pages.get(), 0) > max - max / 16)
            makeRoom();
    }
    return true;
}

// Both a shared read and a write batch end with COMMIT. With no transaction open it returns true
// at once, which is why callers use it to make sure none is open.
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
    // An open write batch serves reads as well.
    if (m_transaction != Transaction::None)
        return true;
    if (!exec("BEGIN"))
        return false;
    // A new read can see answers that other processes stored, so the fresh cache is read again
    // from m_freshSeen.
    m_freshStale = true;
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
    // Same threshold as beginBatch(). Below it nothing is dropped and false is returned.
    if (sqlite3_column_int64(pages.get(), 0) <= max - max / 16)
        return false;
    // The fresh answers are the newest: they go only when the merged ones are too few.
    const auto countOf = [this](const char *sql) {
        Statement rows(m_db, sql);
        return rows.step() == SQLITE_ROW ? sqlite3_column_int(rows.get(), 0) : -1;
    };
    const int merged = countOf("SELECT count(*) FROM translations");
    const int fresh = countOf("SELECT count(*) FROM fresh_translations");
    // Example: 900 merged and 100 fresh give a fifth of 200. The offset of 199 picks the
    // 200th-oldest used time, and every row at or below that time goes, so ties can remove more
    // than 200.
    const int fifth = (merged + fresh) / 5;
    // A count of -1 means the count query failed.
    if (merged < 0 || fresh < 0 || fifth <= 0)
        return false;
    if (merged > 0) {
        Statement drop(m_db,
            "DELETE FROM translations WHERE used <="
            " (SELECT used FROM translations ORDER BY used LIMIT 1 OFFSET ?1)");
        sqlite3_bind_int(drop.get(), 1, qBound(0, fifth - 1, merged - 1));
        if (drop.step() != SQLITE_DONE)
            return false;
    }
    if (merged >= fifth)
        return true;
    // Example: 50 merged and 950 fresh give a fifth of 200. The offset is bounded to 49, which
    // drops all 50 merged rows, and then the 150 oldest fresh rows by id go.
    Statement drop(
        m_db, "DELETE FROM fresh_translations WHERE id IN (SELECT id FROM fresh_translations ORDER BY id LIMIT ?1)");
    sqlite3_bind_int(drop.get(), 1, fifth - merged);
    return drop.step() == SQLITE_DONE;
}

int TranslationStore::translationCount()
{
    if (!open() || !commitBatch())
        return -1;
    // The fresh answers first, so that each text counts once.
    if (!exec("BEGIN IMMEDIATE"))
        return -1;
    // The merge gets its own transaction; on failure it is rolled back if SQLite left it open, and
    // -1 is returned.
    if (mergeFreshStatements() != SQLITE_OK || !exec("COMMIT")) {
        if (m_db && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    }
    Statement count(m_db, "SELECT count(*) FROM translations");
    const int code = count.step();
    if (code != SQLITE_ROW) {
        failed(code, tr("read"));
        return -1;
    }
    return sqlite3_column_int(count.get(), 0);
}

// Every row is written: rows 0 to n-1, side by side with the texts. For 3 texts the rows are {0,
// 1, 2}, and an empty text deletes its row.
qint64 TranslationStore::keepWork(const QString &sourcePath, const QByteArray &contentHash, const Work &work)
{
    WorkChange change;
    change.id = work.id;
    change.targetLanguage = work.targetLanguage;
    change.madeMs = work.madeMs;
    change.filledRows = work.filledRows;
    change.rowCount = int(work.texts.size());
    change.texts = work.texts;
    change.rows.resize(change.rowCount);
    std::iota(change.rows.begin(), change.rows.end(), 0);
    WorkWrite written = writeWork(sourcePath, contentHash, change);
    // Gone when another window discarded it, or it expired: the work is kept anew.
    if (written == WorkWrite::Gone) {
        change.id = 0;
        written = writeWork(sourcePath, contentHash, change);
    }
    // change.id is the entry's id after a Written, and 0 otherwise.
    return written == WorkWrite::Written ? change.id : 0;
}

TranslationStore::WorkWrite TranslationStore::writeWork(
    const QString &sourcePath, const QByteArray &contentHash, WorkChange &change, bool waitForLock)
{
    if (!open() || !commitBatch())
        return WorkWrite::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // writeWorkOnce() may set change.id from an insert that is then rolled back, so the id is
        // restored after every failure.
        const qint64 id = change.id;
        int code = SQLITE_OK;
        if (!waitForLock)
            m_lockWait.limitMs = 0;
        const bool written = writeWorkOnce(sourcePath, contentHash, change, &code);
        m_lockWait.limitMs = kBusyTimeoutMs;
        // Busy does not go through failed(), so the store keeps serving; the open transaction is
        // rolled back.
        if (!written && (code & 0xff) == SQLITE_BUSY) {
            change.id = id;
            if (m_db && !sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return WorkWrite::Busy;
        }
        if (written) {
            // Success with id 0 happens only when the UPDATE found no such entry; that transaction
            // was rolled back, so nothing was written.
            if (change.id == 0)
                return WorkWrite::Gone;
            // The replaced header was deleted inside the transaction; its rows are left to
            // sweepRows().
            if (change.replaces > 0 && change.replaces != change.id) {
                m_sweep.append(change.replaces);
                m_sweepTimer.start();
            }
            return WorkWrite::Written;
        }
        change.id = id;
        if (m_db && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Only SQLITE_FULL is retried, once, and only after makeRoom() frees pages.
        if ((code & 0xff) != SQLITE_FULL || attempt > 0 || !makeRoom()) {
            failed(code, tr("write"));
            return WorkWrite::Failed;
        }
    }
    return WorkWrite::Failed;
}

bool TranslationStore::writeWorkOnce(
    const QString &sourcePath, const QByteArray &contentHash, WorkChange &change, int *code)
{
    // Every SQLite code goes into *code so that writeWork() can tell BUSY and FULL apart. Nothing
    // here rolls back on failure: writeWork() does that.
    const auto done = [code](int result) {
        *code = result;
        return result == SQLITE_DONE || result == SQLITE_OK;
    };
    if (!done(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)))
        return false;
    {
        // The UPDATE also matches path and hash, so an id that belongs to another file's work
        // counts as gone.
        Statement header(m_db,
            change.id > 0
                ? "UPDATE unsaved_work SET target = ?3, made = ?4, filled_rows = ?5, row_count = ?6, complete = ?7"
                  " WHERE source_path = ?1 AND content_hash = ?2 AND id = ?8"
                : "INSERT INTO unsaved_work (source_path, content_hash, target, made, filled_rows, row_count, complete)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        bindText(header.get(), 1, sourcePath);
        bindBlob(header.get(), 2, contentHash);
        bindText(header.get(), 3, change.targetLanguage);
        sqlite3_bind_int64(header.get(), 4, change.madeMs);
        sqlite3_bind_int(header.get(), 5, change.filledRows);
        sqlite3_bind_int(header.get(), 6, change.rowCount);
        sqlite3_bind_int(header.get(), 7, change.complete ? 1 : 0);
        if (change.id > 0)
            sqlite3_bind_int64(header.get(), 8, change.id);
        if (!done(header.step()))
            return false;
    }
    // No row changed means the entry was discarded meanwhile. Clearing the id and rolling back
    // signals Gone to writeWork().
    if (change.id > 0 && sqlite3_changes(m_db) == 0) {
        change.id = 0;
        return done(sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr));
    }
    if (change.id == 0)
        change.id = sqlite3_last_insert_rowid(m_db);
    // rows and texts go side by side, so texts needs at least as many entries as rows.
    for (int i = 0; i < change.rows.size(); ++i) {
        const QString &text = change.texts.at(i);
        // m_dropRow deletes the row and binds only the entry and the row number; m_putRow also
        // binds the text.
        sqlite3_stmt *statement = text.isEmpty() ? m_dropRow : m_putRow;
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, change.id);
        sqlite3_bind_int(statement, 2, change.rows.at(i));
        if (!text.isEmpty())
            bindText(statement, 3, text);
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (!done(result))
            return false;
    }
    if (change.replaces > 0 && change.replaces != change.id) {
        Statement forget(m_db, "DELETE FROM unsaved_work WHERE id = ?1");
        sqlite3_bind_int64(forget.get(), 1, change.replaces);
        if (!done(forget.step()))
            return false;
    }
    return done(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr));
}

TranslationStore::KeptWork TranslationStore::keptWork(
    const QString &sourcePath, const QByteArray &contentHash, int rows, qint64 except, bool withTexts)
{
    KeptWork kept;
    if (!open() || !commitBatch())
        return kept;
    QVector<qint64> damaged;
    {
        // Newest first, complete entries only, skipping `except`; entries with the same made time
        // are ordered by higher id first.
        Statement read(m_db,
            "SELECT id, target, made, filled_rows, row_count FROM unsaved_work"
            " WHERE source_path = ?1 AND content_hash = ?2 AND id != ?3 AND complete = 1 ORDER BY made DESC, id DESC");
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
            // Whatever a flipped bit may have changed: the rows, their count, or the figures beside them.
            std::optional<QStringList> texts;
            // The stored row count must equal the film's rows, and a target must be empty or one
            // of the known codes; otherwise the entry is damaged.
            bool readable = sqlite3_column_int(read.get(), 4) == rows
                && (work.targetLanguage.isEmpty() || targetLanguageCodes().contains(work.targetLanguage));
            if (readable && withTexts) {
                texts = readWorkRows(work.id, rows, work.filledRows);
                readable = texts.has_value();
            } else if (readable) {
                readable = rowsAreWhole(work.id, rows, work.filledRows);
            }
            // A read failing inside readWorkRows() or rowsAreWhole() may have closed the store or
            // put it to rest, so nothing more is done.
            if (m_state != State::Open)
                return kept;
            if (!readable) {
                damaged.append(work.id);
                continue;
            }
            if (texts)
                work.texts = std::move(*texts);
            kept.newest = std::move(work);
            // Stops at the first readable entry; older entries stay untouched.
            break;
        }
        if (code != SQLITE_ROW && code != SQLITE_DONE) {
            failed(code, tr("read"));
            return kept;
        }
    }
    // Damaged entries are forgotten only after the reading statement's scope has ended. Only those
    // actually deleted are counted.
    for (const qint64 id : qAsConst(damaged)) {
        if (forgetWork(id))
            ++kept.damaged;
    }
    return kept;
}

bool TranslationStore::readTexts(Work *work, int rows)
{
    if (!open() || !commitBatch())
        return false;
    {
        // Gone when another window discarded it since it was found.
        Statement header(m_db, "SELECT 1 FROM unsaved_work WHERE id = ?1");
        sqlite3_bind_int64(header.get(), 1, work->id);
        if (header.step() != SQLITE_ROW)
            return false;
    }
    std::optional<QStringList> texts = readWorkRows(work->id, rows, work->filledRows);
    if (!texts)
        return false;
    work->texts = std::move(*texts);
    return true;
}

// With no rows at all, min is 0, max is -1 and the least length is 1, so an entry passes when
// filledRows is 0. Example: 10 rows with texts at 2, 5 and 9 and filledRows 3 pass.
bool TranslationStore::rowsAreWhole(qint64 id, int rows, int filledRows)
{
    // What readWorkRows() checks, without making a text of each row.
    Statement read(m_db,
        "SELECT count(*), ifnull(min(row), 0), ifnull(max(row), -1), ifnull(min(length(text)), 1)"
        " FROM unsaved_rows WHERE work = ?1");
    sqlite3_bind_int64(read.get(), 1, id);
    const int code = read.step();
    if (code != SQLITE_ROW) {
        failed(code, tr("read"));
        return false;
    }
    return sqlite3_column_int64(read.get(), 0) == filledRows && filledRows <= rows
        && sqlite3_column_int64(read.get(), 1) >= 0 && sqlite3_column_int64(read.get(), 2) < rows
        && sqlite3_column_int64(read.get(), 3) > 0;
}

std::optional<QStringList> TranslationStore::readWorkRows(qint64 id, int rows, int filledRows)
{
    if (rows < 0 || filledRows < 0 || filledRows > rows)
        return std::nullopt;
    Statement read(m_db, "SELECT row, text FROM unsaved_rows WHERE work = ?1 ORDER BY row");
    sqlite3_bind_int64(read.get(), 1, id);
    QStringList texts;
    texts.reserve(rows);
    int found = 0;
    int code = SQLITE_DONE;
    while ((code = read.step()) == SQLITE_ROW) {
        const qint64 row = sqlite3_column_int64(read.get(), 0);
        const QString text = columnText(read.get(), 1);
        // Rows come in order, once each: one out of the film's range, or an empty text, is damage.
        if (row < texts.size() || row >= rows || text.isEmpty() || ++found > filledRows)
            return std::nullopt;
        // Gaps become null texts. Example: rows=4 with texts at 1 and 3 gives "", a, "", b.
        while (texts.size() < row)
            texts.append(QString());
        texts.append(text);
    }
    if (code != SQLITE_DONE) {
        failed(code, tr("read"));
        return std::nullopt;
    }
    if (found != filledRows)
        return std::nullopt;
    while (texts.size() < rows)
        texts.append(QString());
    return texts;
}

// The header goes at once in its own statement. The entry then disappears from keptWork() and
// writeWork(), and its rows are queued for sweeping.
bool TranslationStore::forgetWork(qint64 id)
{
    if (!open() || !commitBatch())
        return false;
    Statement forget(m_db, "DELETE FROM unsaved_work WHERE id = ?1");
    sqlite3_bind_int64(forget.get(), 1, id);
    const int code = forget.step();
    if (code != SQLITE_DONE)
        return failed(code, tr("write"));
    m_sweep.append(id);
    m_sweepTimer.start();
    return true;
}

void TranslationStore::findOrphanRows()
{
    // Rows of entries forgotten by a process that ended before it deleted them, or expired: one look per entry.
    Statement next(m_db, "SELECT work FROM unsaved_rows WHERE work > ?1 ORDER BY work LIMIT 1");
    Statement header(m_db, "SELECT 1 FROM unsaved_work WHERE id = ?1");
    qint64 after = -1;
    for (;;) {
        sqlite3_reset(next.get());
        sqlite3_bind_int64(next.get(), 1, after);
        const int code = next.step();
        if (code == SQLITE_DONE)
            break;
        if (code != SQLITE_ROW) {
            failed(code, tr("read"));
            return;
        }
        after = sqlite3_column_int64(next.get(), 0);
        sqlite3_reset(header.get());
        sqlite3_bind_int64(header.get(), 1, after);
        const int found = header.step();
        if (found == SQLITE_DONE)
            m_sweep.append(after);
        else if (found != SQLITE_ROW) {
            failed(found, tr("read"));
            return;
        }
    }
    if (!m_sweep.isEmpty())
        m_sweepTimer.start();
}

void TranslationStore::sweepRows()
{
    if (m_state != State::Open || m_sweep.isEmpty())
        return;
    // Between the transactions of others: a batch or a shared read is not held open across it.
    if (m_transaction != Transaction::None) {
        m_sweepTimer.start();
        return;
    }
    Statement drop(m_db,
        "DELETE FROM unsaved_rows WHERE work = ?1 AND row IN"
        " (SELECT row FROM unsaved_rows WHERE work = ?1 ORDER BY row LIMIT ?2)");
    // Deletes at most kSweepRows rows of the first queued entry, as one autocommit statement.
    sqlite3_bind_int64(drop.get(), 1, m_sweep.constFirst());
    sqlite3_bind_int(drop.get(), 2, kSweepRows);
    const int code = drop.step();
    if (code != SQLITE_DONE) {
        failed(code, tr("write"));
        return;
    }
    // Fewer deletions than a full slice mean the entry has no rows left. Example: 4500 rows go as
    // 2000, 2000 and 500, and the entry leaves the queue on the third run.
    if (sqlite3_changes(m_db) < kSweepRows)
        m_sweep.removeFirst();
    if (!m_sweep.isEmpty())
        m_sweepTimer.start();
}

// Copies each version 2 entry under the same id, splitting its blob into one row per non-empty
// text.
bool TranslationStore::migrateVersion2Work()
{
    Statement read(
        m_db, "SELECT id, source_path, content_hash, target, made, filled_rows, texts FROM unsaved_work_2 ORDER BY id");
    Statement header(m_db,
        "INSERT INTO unsaved_work (id, source_path, content_hash, target, made, filled_rows, row_count, complete)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)");
    Statement put(m_db, "INSERT INTO unsaved_rows (work, row, text) VALUES (?1, ?2, ?3)");
    int code = SQLITE_DONE;
    while ((code = read.step()) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(read.get(), 0);
        const std::optional<QStringList> texts = textsFromBlob(columnBlob(read.get(), 6));
        sqlite3_reset(header.get());
        // Columns 0 to 5 become parameters 1 to 6 unchanged.
        for (int column = 0; column < 6; ++column)
            sqlite3_bind_value(header.get(), column + 1, sqlite3_column_value(read.get(), column));
        // Work that cannot be read keeps a count of rows no film has: it is found damaged, named and dropped.
        sqlite3_bind_int(header.get(), 7, texts ? int(texts->size()) : -1);
        if ((code = header.step()) != SQLITE_DONE)
            return failed(code, tr("write"));
        // Empty texts get no row, which matches what writeWork() stores.
        for (int row = 0; texts && row < texts->size(); ++row) {
            if (texts->at(row).isEmpty())
                continue;
            sqlite3_reset(put.get());
            sqlite3_bind_int64(put.get(), 1, id);
            sqlite3_bind_int(put.get(), 2, row);
            bindText(put.get(), 3, texts->at(row));
            if ((code = put.step()) != SQLITE_DONE)
                return failed(code, tr("write"));
        }
    }
    return code == SQLITE_DONE || failed(code, tr("read"));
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
    // The table is created the first time it is needed; CREATE TABLE IF NOT EXISTS makes every
    // later call a no-op.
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
        // A new or listed-again path takes one more than the highest counter: with 1, 2 and 3
        // present it gets 4 and comes first.
        Statement note(m_db,
            "INSERT INTO recent_files (path, listed) VALUES (?1, (SELECT COALESCE(MAX(listed), 0) + 1 FROM "
            "recent_files)) ON CONFLICT (path) DO UPDATE SET listed = excluded.listed");
        bindText(note.get(), 1, path);
        const int code = note.step();
        if (code != SQLITE_DONE)
            return failed(code, tr("write"));
    }
    // Keeps the `keep` highest counters. A keep of 0 empties the list, because the subquery then
    // returns nothing.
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
    // Pending marks are dropped, because their rows are about to go.
    m_uses.clear();
    // Asked for in person: a file left alone for a while is tried now.
    if (m_state == State::Resting)
        m_state = State::Closed;
    QStringList failures;
    // Deleted rows stay readable in free pages and in the log until the file is rewritten and the log emptied.
    // Erased on purpose: what is deleted is overwritten, not only freed.
    if (open() && commitBatch() && exec("PRAGMA secure_delete = ON") && deleteTranslationsInBatches()
        && exec("DELETE FROM fresh_translations") && exec("DELETE FROM unsaved_rows")
        && exec("DELETE FROM unsaved_work") && exec("DROP TABLE IF EXISTS recent_files") && exec("VACUUM")) {
        // Every row is gone, so no sweep is left to do.
        m_sweep.clear();
        emptyLog(&failures);
        // The normal delete mode is restored once the erase is done.
        exec("PRAGMA secure_delete = FAST");
    } else {
        // A failure at any step skips the later steps; the store's own reason is reported when
        // there is one.
        failures.append(
            m_failure.isEmpty() ? tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)) : m_failure);
    }
    // After the file: a damaged one found meanwhile goes too.
    removeDamagedCopies(&failures);
    if (whatRemains)
        *whatRemains = failures.join(QLatin1String("; "));
    return failures.isEmpty();
}

// Each DELETE commits on its own, because forgetEverything() has already ended any batch. The
// pause between slices lets other connections take the lock.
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
        // A slice smaller than the limit means the table is now empty. Example: 12000 rows with
        // slices of 5000 go as 5000, 5000 and 2000.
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
    // The first column of the checkpoint result is 0 only when the checkpoint completed and the
    // log was truncated.
    if (code == SQLITE_ROW && sqlite3_column_int(checkpoint.get(), 0) == 0)
        return true;
    // A row with a nonzero first column, or BUSY, means another reader held the log; it is
    // reported without ending the store.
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
