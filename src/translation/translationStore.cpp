#include "translation/translationStore.h"

#include "translation/storeSqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Opening the store's file (its schema brought up to date, WAL, the locks between windows) and what follows a
// failure: a damaged file set aside, a held one left alone, a store that gives up. The queries are in
// translationStoreQueries.cpp.

using StoreSqlite::now;
using StoreSqlite::Statement;

namespace
{

// Unsaved work, an entry per piece: a window that lists a file keeps its own work beside the work an earlier run
// left unanswered. Ids are never used again, so a window's entry cannot become another's.
constexpr const char kUnsavedWorkTable[]
    = "CREATE TABLE IF NOT EXISTS unsaved_work ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " source_path TEXT NOT NULL, content_hash BLOB NOT NULL, target TEXT NOT NULL,"
      " made INTEGER NOT NULL, filled_rows INTEGER NOT NULL, row_count INTEGER NOT NULL, complete INTEGER NOT NULL)";
constexpr const char kUnsavedWorkIndex[]
    = "CREATE INDEX IF NOT EXISTS unsaved_work_by_file ON unsaved_work (source_path, content_hash, made)";
// A row of a piece of work with its text; rows without one are not kept. Keyed by the row, so that a change writes
// the few pages that hold it, and a fill arriving in row order appends.
constexpr const char kUnsavedRowsTable[] = "CREATE TABLE IF NOT EXISTS unsaved_rows ("
                                           " work INTEGER NOT NULL, row INTEGER NOT NULL, text TEXT NOT NULL,"
                                           " PRIMARY KEY (work, row)) WITHOUT ROWID";

// Answers as they come, appended: a request's commit writes the few pages at the end of this table rather than
// one page of the translations' for each answer. They join the translations in one sorted pass (mergeFresh()) after
// a Translate, when a store opens and when it closes.
constexpr const char kFreshTable[]
    = "CREATE TABLE IF NOT EXISTS fresh_translations ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT, target TEXT NOT NULL, format INTEGER NOT NULL, sent TEXT NOT NULL,"
      " translation TEXT NOT NULL, detected TEXT NOT NULL, warning TEXT NOT NULL, stored INTEGER NOT NULL)";

// The schema of version 3. Times are milliseconds since the epoch, UTC; format 0 is plain text, 1 is HTML.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS translations ("
    " target TEXT NOT NULL, format INTEGER NOT NULL, sent TEXT NOT NULL,"
    " translation TEXT NOT NULL, detected TEXT NOT NULL, warning TEXT NOT NULL,"
    " stored INTEGER NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY (target, format, sent)) WITHOUT ROWID",
    kUnsavedWorkTable,
    kUnsavedWorkIndex,
    kUnsavedRowsTable,
    kFreshTable,
    "PRAGMA user_version = 3",
};

// Version 2 kept each piece of work as one value of every text; version 1 one piece a file. Either is read into
// version 3's rows (migrateVersion2Work()).
constexpr const char kVersion2WorkTable[]
    = "CREATE TABLE unsaved_work_2 ("
      " id INTEGER PRIMARY KEY,"
      " source_path TEXT NOT NULL, content_hash BLOB NOT NULL, target TEXT NOT NULL,"
      " made INTEGER NOT NULL, filled_rows INTEGER NOT NULL, texts BLOB NOT NULL)";
// Without an index by use: every mark of use and every merge would write its pages, for the one query that needs
// it, dropping the least recently used fifth once the file is full.
constexpr const char kDropUseIndex[] = "DROP INDEX IF EXISTS translations_by_use";
constexpr const char kCopyVersion1Work[]
    = "INSERT INTO unsaved_work_2 (source_path, content_hash, target, made, filled_rows, texts)"
      " SELECT source_path, content_hash, target, made, filled_rows, texts FROM unsaved_work_1 ORDER BY made";
constexpr const char *kFromVersion1[] = {
    kDropUseIndex,
    "DROP INDEX IF EXISTS unsaved_work_by_file",
    "ALTER TABLE unsaved_work RENAME TO unsaved_work_1",
    kVersion2WorkTable,
    kCopyVersion1Work,
    "DROP TABLE unsaved_work_1",
    kUnsavedWorkTable,
    kUnsavedWorkIndex,
    kUnsavedRowsTable,
    kFreshTable,
};
constexpr const char *kFromVersion2[] = {
    kDropUseIndex,
    "DROP INDEX IF EXISTS unsaved_work_by_file",
    "ALTER TABLE unsaved_work RENAME TO unsaved_work_2",
    kUnsavedWorkTable,
    kUnsavedWorkIndex,
    kUnsavedRowsTable,
    kFreshTable,
};
// After the rows are read: ids stay never used again.
constexpr const char *kAfterVersion2[] = {
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'unsaved_work', seq FROM sqlite_sequence"
    " WHERE name = 'unsaved_work_2' AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'unsaved_work')",
    "UPDATE sqlite_sequence SET seq = max(seq, ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'unsaved_work_2'),"
    " 0)) WHERE name = 'unsaved_work'",
    "DROP TABLE unsaved_work_2",
    "PRAGMA user_version = 3",
};

// SQLite's own wait sleeps up to 100 ms between looks at a lock, and so misses the short pauses a long forget leaves
// between its transactions; ours looks this often.
constexpr int kLockPollMs = 2;

// A hold on "<store>.lock" beside the store, across windows and processes. Opening the file holds it shared, setting a
// damaged file aside holds it alone: a file is renamed only while it is the very one its renamer opened. (A lock on
// the store itself would not do: closing any descriptor of it drops this process's SQLite locks on it.)
class PathLock
{
public:
    // `operation` is LOCK_SH or LOCK_EX; not held when the lock file cannot be made or the wait runs out.
    PathLock(const QString &storePath, int operation, int waitMs)
    {
        m_fd = ::open(QFile::encodeName(storePath + QLatin1String(".lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, operation | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= waitMs) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            sqlite3_sleep(kLockPollMs);
        }
    }
    ~PathLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PathLock(const PathLock &) = delete;
    PathLock &operator=(const PathLock &) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Moves the fresh answers into the translations in one transaction, in the translations' order, so that each of
// their pages is written once; a later answer to the same text wins.
int mergeFreshInTransaction(sqlite3 *db)
{
    return sqlite3_exec(db,
        "INSERT INTO translations (target, format, sent, translation, detected, warning, stored, used)"
        " SELECT target, format, sent, translation, detected, warning, stored, stored FROM fresh_translations"
        " WHERE true ORDER BY target, format, sent, id"
        " ON CONFLICT (target, format, sent) DO UPDATE SET translation = excluded.translation,"
        " detected = excluded.detected, warning = excluded.warning, stored = excluded.stored, used = excluded.used;"
        "DELETE FROM fresh_translations",
        nullptr, nullptr, nullptr);
}

int mergeFresh(sqlite3 *db)
{
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return code;
    code = mergeFreshInTransaction(db);
    if (code == SQLITE_OK)
        code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return code;
}

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

// Copies the log into the file on a thread of its own, with a connection of its own, so that no commit of the
// caller's waits for it. A passive checkpoint waits for nobody: what a reader still uses is copied next time.
class TranslationStore::Checkpointer
{
public:
    explicit Checkpointer(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        m_thread.start();
        m_worker.moveToThread(&m_thread);
    }
    ~Checkpointer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    Checkpointer(const Checkpointer &) = delete;
    Checkpointer &operator=(const Checkpointer &) = delete;

    // A checkpoint; with `merge`, the fresh answers merged first.
    void request(bool merge = false)
    {
        if (merge)
            m_merge = true;
        if (m_busy.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &m_worker,
            [this] {
                do {
                    work(m_merge.exchange(false));
                    m_busy = false;
                    // A merge asked for while this ran is not lost.
                } while (m_merge && !m_busy.exchange(true));
            },
            Qt::QueuedConnection);
    }

private:
    void work(bool merge) const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(
                m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr)
            == SQLITE_OK) {
            // Whatever fails here is tried again the next time, or by the window's own connection when it closes.
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            // Room for the pages a merge writes and for its sort, which would otherwise go to a file or be
            // written to the log more than once.
            sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
            if (merge)
                mergeFresh(db);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Closing the last connection to the file would copy the log again: this one is never the last but briefly.
        sqlite3_close_v2(db);
    }

    QByteArray m_path;
    QThread m_thread;
    QObject m_worker;
    std::atomic<bool> m_busy { false };
    std::atomic<bool> m_merge { false };
};

QString TranslationStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/translations.sqlite");
}

TranslationStore::TranslationStore(const QString &path, qint64 maxFileBytes, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_maxFileBytes(maxFileBytes)
{
    // Marks of use are written together once the work that made them returns to the event loop.
    m_useTimer.setSingleShot(true);
    m_useTimer.setInterval(0);
    connect(&m_useTimer, &QTimer::timeout, this, &TranslationStore::flushUses);
    // A batch nobody ends holds the file's write lock no longer than this process's current work.
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(0);
    connect(&m_batchTimer, &QTimer::timeout, this, &TranslationStore::commitBatch);
    m_sweepTimer.setSingleShot(true);
    m_sweepTimer.setInterval(0);
    connect(&m_sweepTimer, &QTimer::timeout, this, &TranslationStore::sweepRows);
}

TranslationStore::~TranslationStore()
{
    commitBatch();
    flushUses();
    // No merge on its way may be waiting for this connection's lock.
    m_checkpointer.reset();
    if (m_state == State::Open)
        mergeFresh(m_db);
    close();
}

int TranslationStore::mergeFreshStatements()
{
    m_freshStale = true;
    return mergeFreshInTransaction(m_db);
}

void TranslationStore::settle()
{
    if (m_state != State::Open || !commitBatch())
        return;
    if (!m_checkpointer)
        m_checkpointer = std::make_unique<Checkpointer>(m_path);
    m_checkpointer->request(true);
    // Read again from what is left of them: the merge empties the table.
    m_fresh.clear();
    m_freshSeen = 0;
    m_freshStale = true;
}

bool TranslationStore::open()
{
    if (m_state == State::Open)
        return true;
    if (m_state == State::Unusable)
        return false;
    if (m_state == State::Resting) {
        if (!m_retryAt.hasExpired())
            return false;
        m_state = State::Closed;
    }
    // A damaged file found while opening is set aside and a new one opened in its place.
    return openFile() || m_state == State::Open;
}

bool TranslationStore::openFile()
{
    if (m_path.isEmpty()) {
        giveUp(tr("no place to keep them"));
        return false;
    }
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        giveUp(tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    const QByteArray nativePath = QFile::encodeName(m_path);
    int code = SQLITE_OK;
    {
        // No window renames the file between its opening here and the look at what was opened.
        const PathLock lock(m_path, LOCK_SH, m_lockWait.limitMs);
        // SQLite would make the file readable by everyone; the -wal and -shm files take the file's own bits.
        const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            giveUp(tr("%1 cannot be created (%2)")
                       .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        code = sqlite3_open_v2(nativePath.constData(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        m_identity = identityOf(m_path);
    }
    if (code != SQLITE_OK)
        return failed(code, tr("open"));
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &TranslationStore::waitForLock, &m_lockWait);

    int version = 0;
    {
        // The first read of the file: a file that is no database says so here.
        Statement read(m_db, "PRAGMA user_version");
        code = read.step();
        if (code != SQLITE_ROW)
            return failed(code, tr("read"));
        version = sqlite3_column_int(read.get(), 0);
    }
    if (version > kSchemaVersion) {
        giveUp(tr("%1 was made by a newer version of Quendral").arg(QDir::toNativeSeparators(m_path)));
        return false;
    }
    // Only a file with nothing in it yet takes a page size; SQLite ignores it for any other.
    if (version == 0 && !exec(QByteArray("PRAGMA page_size = " + QByteArray::number(kNewFilePageSize)).constData()))
        return false;
    {
        // Switching a new file to WAL takes it whole for a moment, and a second window opening it at that moment is
        // told so at once, without SQLite's wait for the lock: it waits here instead.
        QElapsedTimer waited;
        waited.start();
        std::unique_ptr<Statement> wal;
        do {
            if (wal)
                sqlite3_sleep(kLockPollMs);
            wal = std::make_unique<Statement>(m_db, "PRAGMA journal_mode = WAL");
            code = wal->step();
        } while ((code & 0xff) == SQLITE_BUSY && waited.elapsed() < m_lockWait.limitMs);
        if (code != SQLITE_ROW)
            return failed(code, tr("open"));
        if (qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(wal->get(), 0)), "wal") != 0) {
            giveUp(tr("%1 cannot be written").arg(QDir::toNativeSeparators(m_path)));
            return false;
        }
    }
    // NORMAL in WAL mode: a commit is in the file's log when it returns, which a killed process cannot undo;
    // only a power cut may lose the last few.
    // Deleted work is overwritten where that costs no extra write; forgetEverything() erases the rest.
    if (!exec("PRAGMA synchronous = NORMAL") || !exec("PRAGMA journal_size_limit = 16777216")
        || !exec("PRAGMA secure_delete = FAST"))
        return false;
    // Replaces SQLite's own checkpoint, which a commit would run on this thread.
    sqlite3_wal_hook(m_db, &TranslationStore::walCommitted, this);
    {
        Statement pageSize(m_db, "PRAGMA page_size");
        if ((code = pageSize.step()) != SQLITE_ROW)
            return failed(code, tr("read"));
        const int pageBytes = qMax(512, sqlite3_column_int(pageSize.get(), 0));
        m_checkpointPages = qMax(16, kCheckpointBytes / pageBytes);
        const qint64 pages = m_maxFileBytes / pageBytes;
        // PRAGMA takes no parameters; the number is ours.
        if (!exec(QByteArray("PRAGMA max_page_count = " + QByteArray::number(qMax<qint64>(pages, 16))).constData()))
            return false;
    }
    if (version < kSchemaVersion && !createSchema())
        return false;
    {
        // Work nobody came back to, and pieces left half-written by a process that ended meanwhile.
        Statement expire(m_db, "DELETE FROM unsaved_work WHERE made < ?1 OR (complete = 0 AND made < ?2)");
        sqlite3_bind_int64(expire.get(), 1, now() - kUnsavedWorkLifeMs);
        sqlite3_bind_int64(expire.get(), 2, now() - kUseResolutionMs);
        if ((code = expire.step()) != SQLITE_DONE)
            return failed(code, tr("write"));
    }

    m_find = prepare("SELECT translation, detected, warning, used FROM translations"
                     " WHERE target = ?1 AND format = ?2 AND sent = ?3");
    m_insert = prepare("INSERT INTO fresh_translations (target, format, sent, translation, detected, warning, stored)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    m_touch = prepare("UPDATE translations SET used = ?4 WHERE target = ?1 AND format = ?2 AND sent = ?3");
    m_putRow = prepare("INSERT INTO unsaved_rows (work, row, text) VALUES (?1, ?2, ?3)"
                       " ON CONFLICT (work, row) DO UPDATE SET text = excluded.text");
    m_dropRow = prepare("DELETE FROM unsaved_rows WHERE work = ?1 AND row = ?2");
    if (!m_find || !m_insert || !m_touch || !m_putRow || !m_dropRow)
        return false;
    m_state = State::Open;
    // Answers a process stored and did not merge before it ended (or merges now): found from here on.
    {
        Statement fresh(m_db, "SELECT 1 FROM fresh_translations LIMIT 1");
        if ((code = fresh.step()) == SQLITE_ROW)
            code = mergeFresh(m_db);
        // A full file keeps them fresh (still found) until room is made.
        if (code != SQLITE_DONE && code != SQLITE_OK && (code & 0xff) != SQLITE_FULL)
            return failed(code, tr("write"));
    }
    findOrphanRows();
    return m_state == State::Open;
}

bool TranslationStore::createSchema()
{
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Read again under the write lock: another window may have brought the file up meanwhile.
    int version = kSchemaVersion;
    {
        Statement read(m_db, "PRAGMA user_version");
        const int code = read.step();
        if (code != SQLITE_ROW) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(code, tr("read"));
        }
        version = sqlite3_column_int(read.get(), 0);
    }
    const auto run = [this](const auto &steps) {
        for (const char *sql : steps) {
            if (!exec(sql))
                return false;
        }
        return true;
    };
    bool done = true;
    if (version == 0)
        done = run(kSchema);
    else if (version == 1 || version == 2)
        done = (version == 1 ? run(kFromVersion1) : run(kFromVersion2)) && migrateVersion2Work() && run(kAfterVersion2);
    if (!done) {
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return exec("COMMIT");
}

void TranslationStore::close()
{
    for (sqlite3_stmt **statement : { &m_find, &m_insert, &m_touch, &m_putRow, &m_dropRow }) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    // An open batch goes with the connection: only failures close a store before its batch is committed.
    m_transaction = Transaction::None;
    m_batchTimer.stop();
    m_sweepTimer.stop();
    m_sweep.clear();
    m_fresh.clear();
    m_freshSeen = 0;
    m_freshStale = true;
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (m_state == State::Open)
        m_state = State::Closed;
}

bool TranslationStore::exec(const char *sql)
{
    const int code = m_db ? sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    return code == SQLITE_OK || failed(code, tr("write"));
}

sqlite3_stmt *TranslationStore::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    const int code = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        failed(code, tr("read"));
        return nullptr;
    }
    return statement;
}

bool TranslationStore::failed(int code, const QString &what)
{
    if (m_state == State::Unusable)
        return false;
    const QString name = QDir::toNativeSeparators(m_path);
    if (isDamage(code)) {
        // Once: a file that is damaged again right after a fresh start is something else's doing.
        if (!m_startedAfresh && setAsideDamagedFile())
            openFile();
        else
            giveUp(tr("%1 is damaged").arg(name));
        return false;
    }
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // For longer than any of our transactions, yet it may be let go: a window that ran a long job, a backup.
        rest(tr("%1 is held by another program").arg(name));
        break;
    case SQLITE_FULL:
        giveUp(tr("the disk holding %1 is full").arg(name));
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        giveUp(tr("%1 cannot be written").arg(name));
        break;
    default:
        giveUp(tr("%1 failed to %2 (%3)").arg(name, what, QString::fromUtf8(sqlite3_errstr(code))));
        break;
    }
    return false;
}

void TranslationStore::giveUp(const QString &reason)
{
    close();
    m_state = State::Unusable;
    m_uses.clear();
    m_failure = reason;
    if (m_noticed)
        return;
    m_noticed = true;
    emit noticeUnavailable(tr("Translations are kept only while the window is open: %1.").arg(reason));
}

void TranslationStore::rest(const QString &reason)
{
    close();
    m_state = State::Resting;
    m_retryAt.setRemainingTime(m_retryPauseMs);
    m_uses.clear();
    m_failure = reason;
    if (m_noticed)
        return;
    m_noticed = true;
    emit noticeUnavailable(tr("Translations are kept only in the window for a while: %1.").arg(reason));
}

int TranslationStore::walCommitted(void *store, sqlite3 * /*db*/, const char * /*name*/, int pages)
{
    auto *self = static_cast<TranslationStore *>(store);
    if (pages >= self->m_checkpointPages) {
        if (!self->m_checkpointer)
            self->m_checkpointer = std::make_unique<Checkpointer>(self->m_path);
        self->m_checkpointer->request();
    }
    return SQLITE_OK;
}

int TranslationStore::waitForLock(void *wait, int attempt)
{
    LockWait *lockWait = static_cast<LockWait *>(wait);
    if (attempt == 0)
        lockWait->waited.start();
    if (lockWait->waited.elapsed() >= lockWait->limitMs)
        return 0;
    sqlite3_sleep(kLockPollMs);
    return 1;
}

TranslationStore::FileIdentity TranslationStore::identityOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { quint64(info.st_dev), quint64(info.st_ino), true };
}

bool TranslationStore::setAsideDamagedFile()
{
    close();
    m_startedAfresh = true;
    const PathLock lock(m_path, LOCK_EX, m_lockWait.limitMs);
    if (!lock.isHeld()) {
        giveUp(tr("%1 is damaged").arg(QDir::toNativeSeparators(m_path)));
        return false;
    }
    // Another window found the damage first and set the file aside: what the path names now is its new file, which
    // this connection never read.
    if (!identityOf(m_path).isSameFile(m_identity))
        return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QLatin1String(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QLatin1String("-wal")); ++n)
        aside = m_path + QLatin1String(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // The log goes with the file it belongs to: left in place, it would be played into the new one.
    const QString wal = m_path + QLatin1String("-wal");
    if (QFileInfo::exists(wal)
        && std::rename(QFile::encodeName(wal).constData(), QFile::encodeName(aside + QLatin1String("-wal")).constData())
            != 0) {
        giveUp(tr("%1 is damaged").arg(QDir::toNativeSeparators(m_path)));
        return false;
    }
    QFile::remove(m_path + QLatin1String("-shm"));
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        giveUp(tr("%1 is damaged").arg(QDir::toNativeSeparators(m_path)));
        return false;
    }
    if (!m_noticed) {
        m_noticed = true;
        emit noticeUnavailable(tr("%1 was damaged: it is kept as %2, and a new one is started.")
                                   .arg(QDir::toNativeSeparators(m_path), QFileInfo(aside).fileName()));
    }
    return true;
}

bool TranslationStore::removeDamagedCopies(QStringList *failures)
{
    if (m_path.isEmpty())
        return true;
    const QFileInfo info(m_path);
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QLatin1String(".damaged-");
    // Held alone, so that no window sets a file aside while the folder is read.
    const PathLock lock(m_path, LOCK_EX, m_lockWait.limitMs);
    bool removed = true;
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QString copy = folder.filePath(name);
        if (::unlink(QFile::encodeName(copy).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            failures->append(tr("%1 cannot be deleted (%2)")
                                 .arg(QDir::toNativeSeparators(copy), QString::fromLocal8Bit(std::strerror(error))));
            removed = false;
        }
    }
    return removed;
}
