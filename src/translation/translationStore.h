#pragma once

#include "translation/translationProtocol.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The translation memory on disk, and the unsaved work of the files being translated, in one SQLite file.
// Answers are committed as insert() or commitBatch() returns (WAL, so a killed process keeps everything
// committed before it), appended to a table of fresh answers that settle() sorts into the translations; every store
// finds them in either. Windows and processes share the file through
// SQLite's locks, waiting at most kBusyTimeoutMs for one another. The file is opened at the first call, never by the
// constructor. When it cannot serve (it cannot be created or written, it comes from a newer version) every call fails
// quietly after one noticeUnavailable(); held longer than that wait by someone else, calls fail quietly for
// kRetryPauseMs, then the file is tried again. A damaged file is renamed aside with the date (removed only by
// forgetEverything()), and a new one started.
class TranslationStore : public QObject
{
    Q_OBJECT
public:
    // The file never grows past this: when it is full, the least recently used fifth of the translations goes.
    // About 2,500,000 subtitle lines of 30 characters.
    static constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
    // Longer than any transaction of ours lasts, on a busy machine too; a lock held longer belongs to something else.
    static constexpr int kBusyTimeoutMs = 5000;
    // How long a store that found the file held by someone else leaves it alone before trying it again.
    static constexpr int kRetryPauseMs = 30000;
    // Translations deleted in one transaction by forgetEverything(): a fraction of a second, so that other windows
    // get their turns between them rather than waiting for the whole store.
    static constexpr int kForgetBatchRows = 5000;
    // Version 3 keeps unsaved work by the row; version 2 kept each piece as one value, version 1 one piece a file.
    static constexpr int kSchemaVersion = 3;
    // Rows of forgotten work deleted in one transaction, between turns of the event loop.
    static constexpr int kSweepRows = 2000;
    // The log is copied into the file by another thread once it holds this many bytes of pages, never by a commit
    // on the caller's thread.
    static constexpr int kCheckpointBytes = 16 * 1024 * 1024;
    // The page size of a new file. A request's commit appends its answers and rewrites the partly filled last page
    // and the pages above it: smaller pages make that overhead smaller, and at this size a row of two long
    // subtitle lines and their translation still fits in its page.
    static constexpr int kNewFilePageSize = 2048;
    // Unsaved work nobody came back to is dropped after this long.
    static constexpr qint64 kUnsavedWorkLifeMs = qint64(90) * 24 * 60 * 60 * 1000;
    // A translation used again within this time of its last use is not marked used again.
    static constexpr qint64 kUseResolutionMs = qint64(60) * 60 * 1000;

    // "translations.sqlite" in the application's data folder (QStandardPaths::AppDataLocation).
    static QString defaultPath();

    explicit TranslationStore(const QString &path, qint64 maxFileBytes = kMaxFileBytes, QObject *parent = nullptr);
    ~TranslationStore() override;

    const QString &path() const { return m_path; }
    // Opens the file unless it is open; false when the store cannot serve in this process.
    bool open();
    // False while the store does not serve: it has given up, or it leaves a held file alone for a while.
    bool isUsable() const { return m_state == State::Closed || m_state == State::Open; }

    // The stored translation of `sent` into `dest`; marks it used (written a moment later, in one go) unless it
    // was used within kUseResolutionMs. Lookups
    // share one read until the event loop runs: what other processes store meanwhile shows after it.
    std::optional<TranslationResult> find(const QString &dest, const QString &sent, bool html);
    // Marks a translation used, as find() does, without reading it.
    void touch(const QString &dest, const QString &sent, bool html);
    enum class Commit { Now, WithBatch };
    // Stores `result`, replacing an earlier one; false when it could not. Commit::Now commits before returning;
    // Commit::WithBatch joins the open batch (opening one), which commitBatch() ends, or else the event loop
    // the moment it runs: a chunk of answers is one write rather than one each.
    bool insert(const QString &dest, const QString &sent, bool html, const TranslationResult &result,
        Commit commit = Commit::Now);
    // Commits the open batch, or ends the read that lookups share, if any; false when a batch could not be
    // committed (its translations are then lost to the file, not to the memory).
    bool commitBatch();
    // Every translation kept, those not yet merged (settle()) included.
    int translationCount();
    // Answers stored since the last call join the translations' own order, on a thread of the store's: called
    // after a Translate. Until then they are found among the fresh answers.
    void settle();

    // Column 1 of a listed file as it stood when the window last wrote it.
    struct Work {
        QString targetLanguage; // the language column 1 was filled in; empty for hand edits alone
        qint64 madeMs = 0; // since the epoch, UTC
        int filledRows = 0; // rows with a text
        QStringList texts; // one per row
        qint64 id = 0; // the entry it is kept as; 0 for none yet
    };
    // Keyed by the source's path and a hash of its content, beside any other work kept for them: replaces entry
    // `work.id` (or, when it has none or it is gone, adds one). Returns the entry's id, 0 when not committed.
    // Writes every row: writeWork() writes only those that changed.
    qint64 keepWork(const QString &sourcePath, const QByteArray &contentHash, const Work &work);
    // What changed in a piece of work since it was last written, written in one transaction.
    struct WorkChange {
        qint64 id = 0; // the entry; 0 for a new one, whose id is set here once committed
        QString targetLanguage;
        qint64 madeMs = 0;
        int filledRows = 0; // rows with a text once the change is made
        int rowCount = 0; // rows of the film
        // False while a piece written in several transactions is not whole yet: it is never offered.
        bool complete = true;
        QVector<int> rows; // the rows that changed
        QStringList texts; // their texts, side by side; an empty text drops the row
        qint64 replaces = 0; // an entry this one takes the place of, forgotten in the same transaction
    };
    enum class WorkWrite { Written, Gone, Busy, Failed };
    // Gone: entry `change.id` was discarded meanwhile (by another window, or it expired); Busy: another connection
    // holds the file this moment (never waited for). Nothing was written but for Written.
    // `waitForLock` false: Busy at once rather than waiting for another connection's lock.
    WorkWrite writeWork(
        const QString &sourcePath, const QByteArray &contentHash, WorkChange &change, bool waitForLock = true);
    struct KeptWork {
        std::optional<Work> newest;
        int damaged = 0; // entries that could not be read as work of the file, now dropped
    };
    // The newest work kept for the file other than entry `except`, its texts read as `rows` rows; without
    // `withTexts` they are only checked, and readTexts() reads them.
    KeptWork keptWork(
        const QString &sourcePath, const QByteArray &contentHash, int rows, qint64 except = 0, bool withTexts = true);
    // The texts of `work` (found by keptWork()) read as `rows` rows; false when it is gone or cannot be read.
    bool readTexts(Work *work, int rows);
    // The entry goes at once; its rows are deleted in slices between turns of the event loop.
    bool forgetWork(qint64 id);

    // The files listed lately, newest first, at most `limit`: in a table of their own, made the first time it is
    // needed. Empty when the store cannot serve.
    QStringList recentFiles(int limit);
    // `path` was listed now: it goes first, and only the newest `keep` stay. False when it could not be written.
    bool noteRecentFile(const QString &path, int keep);
    bool forgetRecentFile(const QString &path);

    // Every translation and every piece of unsaved work, with their traces in the file and the damaged copies set
    // aside beside it; true when nothing deleted can be read any more. Otherwise `whatRemains` (if given) says what
    // still holds some of it, fit for a status bar.
    bool forgetEverything(QString *whatRemains = nullptr);
    // Writes the pending "last used" marks now (also done a moment after they are made).
    void flushUses();

    // For tests: the size of forgetEverything()'s transactions, and the pause before a held file is tried again.
    void setForgetBatchRows(int rows) { m_forgetBatchRows = qMax(1, rows); }
    void setRetryPauseMs(int ms) { m_retryPauseMs = qMax(0, ms); }

signals:
    // At most once per store, fit for a status bar: the store stopped serving, or started afresh after damage.
    void noticeUnavailable(const QString &message);

private:
    enum class State { Closed, Open, Resting, Unusable };
    struct Use {
        QString dest;
        QString sent;
        bool html;
    };
    // Which file a connection opened, whatever the path names now.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool known = false;
        // Never true of a file that could not be looked at.
        bool isSameFile(const FileIdentity &other) const
        {
            return known && other.known && device == other.device && inode == other.inode;
        }
    };
    // How long a call waits for another connection's lock, and since when it has waited.
    struct LockWait {
        int limitMs = kBusyTimeoutMs;
        QElapsedTimer waited;
    };

    // SQLite's busy handler: waits for another connection's lock as long as `wait` (a LockWait) allows.
    static int waitForLock(void *wait, int attempt);
    static FileIdentity identityOf(const QString &path);
    bool openFile();
    // Brings a file of an earlier version (0: a new file) to kSchemaVersion.
    bool createSchema();
    void close();
    // Reacts to a failed SQLite call: a damaged file is set aside (and, once, a new one started), a file held by
    // someone else is left alone for a while, anything else ends the store's service. Returns false for the caller
    // to pass on.
    bool failed(int code, const QString &what);
    void giveUp(const QString &reason);
    void rest(const QString &reason);
    bool setAsideDamagedFile();
    bool removeDamagedCopies(QStringList *failures);
    bool deleteTranslationsInBatches();
    bool emptyLog(QStringList *failures);
    bool makeRoom();
    bool writeWorkOnce(const QString &sourcePath, const QByteArray &contentHash, WorkChange &change, int *code);
    std::optional<QStringList> readWorkRows(qint64 id, int rows, int filledRows);
    bool rowsAreWhole(qint64 id, int rows, int filledRows);
    void findOrphanRows();
    void sweepRows();
    static int walCommitted(void *store, sqlite3 *db, const char *name, int pages);
    bool migrateVersion2Work();
    // Merges the fresh answers into the translations within the open transaction; an SQLite code.
    int mergeFreshStatements();
    std::optional<TranslationResult> findFresh(const QString &dest, const QString &sent, bool html);
    bool beginBatch();
    bool openRecentFiles();
    bool beginRead();
    bool exec(const char *sql);
    sqlite3_stmt *prepare(const char *sql);

    QString m_path;
    qint64 m_maxFileBytes;
    State m_state = State::Closed;
    bool m_startedAfresh = false;
    bool m_noticed = false;
    QString m_failure; // why the store last stopped serving
    QDeadlineTimer m_retryAt;
    int m_retryPauseMs = kRetryPauseMs;
    int m_forgetBatchRows = kForgetBatchRows;
    FileIdentity m_identity;
    LockWait m_lockWait;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_find = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_touch = nullptr;
    sqlite3_stmt *m_putRow = nullptr;
    sqlite3_stmt *m_dropRow = nullptr;
    // Forgotten entries whose rows are still to be deleted.
    QVector<qint64> m_sweep;
    int m_checkpointPages = kCheckpointBytes / 4096;
    // The fresh answers by a hash of their key (target, format, text), read from the file up to m_freshSeen.
    QMultiHash<uint, qint64> m_fresh;
    qint64 m_freshSeen = 0;
    bool m_freshStale = true;
    QTimer m_sweepTimer;
    class Checkpointer;
    std::unique_ptr<Checkpointer> m_checkpointer;
    QVector<Use> m_uses;
    QTimer m_useTimer;
    // The open transaction, ended by commitBatch() or when the event loop next runs: lookups of one piece of
    // work share one read (each on its own would lock and check the file), answers of one request one write.
    enum class Transaction { None, Read, Write };
    Transaction m_transaction = Transaction::None;
    QTimer m_batchTimer;
};
