/*
 * Tests TranslationStore, a SQLite file that keeps translations keyed by target language, markup
 * flag and source text, and per-file unsaved work, together with the TranslationMemory that sits
 * in front of it. Each test gets a fresh temporary folder, and the store path lies in a "data"
 * subfolder that does not exist yet, so a store that serves has made the folder itself. Raw opens
 * its own connection to the same file. Tests use it to age rows, hold locks, keep reads open,
 * count rows and hand-build files in older layouts, with textsBlob encoding text lists the way
 * those layouts hold them. Failures that leave a store unable to serve are checked through the
 * noticeUnavailable signal, which each case expects to fire at most once.
 */
#include "translation/translationMemory.h"
#include "translation/translationStore.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <sys/stat.h>

namespace
{

// Builds a result in the field order text, source language, warning. The source language defaults
// to "fr", which keepsTranslationsAcrossStores reads back as sourceLanguage.
TranslationResult translated(
    const QString &text, const QString &language = QStringLiteral("fr"), const QString &warning = QString())
{
    return { text, language, warning };
}

// A connection of the test's own to a store's file, for what a store never does to itself.
class Raw
{
public:
    // sqlite3_open creates the file if it is missing, and its result is not checked, so callers
    // check what exec returns. Being a separate connection, its locks and open transactions
    // contend with a store's the way another process's would.
    explicit Raw(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    ~Raw() { sqlite3_close(m_db); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;
    // Runs every semicolon-separated statement in order and returns the SQLite result code. A
    // BEGIN with no COMMIT leaves the transaction open on this connection until it commits or is
    // destroyed, which is how tests hold a file or keep a read going.
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // The first column of the first row, or -1.
    int number(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        // Only the first row's first column is read, as an int; any step result other than a row
        // yields -1, so callers compare against values above zero.
        const int value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
};

// The texts of a piece of unsaved work as the store writes them.
QByteArray textsBlob(const QStringList &texts)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    // The stream version is pinned so the blob's layout does not change with the Qt version the
    // test is built against.
    out.setVersion(QDataStream::Qt_5_15);
    out << texts;
    return blob;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file counts as holding no secret.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncates any existing file, and reports true only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether `bytes` hold `text`, in either encoding SQLite may store it in.
bool holds(const QByteArray &bytes, const QString &text)
{
    // The UTF-16 probe takes the raw bytes behind utf16(), two per QChar, in the host's byte
    // order.
    return bytes.contains(text.toUtf8())
        || bytes.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
}

// The names in `folder` that start with `prefix`.
QStringList filesStartingWith(const QString &folder, const QString &prefix)
{
    // Hidden and System are included so no sidecar file escapes the listing. The prefix
    // "translations.sqlite" also matches the -wal and -shm files and every copy set aside under a
    // longer name.
    return QDir(folder).entryList({ prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System);
}

// The text of a translation found, or nothing.
QString textOf(const std::optional<TranslationResult> &found)
{
    // Gives an empty string for a miss, so a QCOMPARE reports the mismatch instead of
    // dereferencing an empty optional.
    return found ? found->text : QString();
}

} // namespace

class TestTranslationStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void keepsTranslationsAcrossStores();
    void fileIsPrivate();
    void keysKeepLanguagesAndFormatsApart();
    void leastRecentlyUsedGoFirst();
    void memoryReadsThroughAndWritesThrough();
    void twoStoresShareOneFile();
    void unsavedWorkIsKeptPerFileContent();
    void unsavedWorkExpires();
    void unsavedWorkIsKeptPerEntry();
    void versionOneFileOpensWithItsWork();
    void versionTwoFileOpensWithItsWork_data();
    void versionTwoFileOpensWithItsWork();
    void damagedWorkIsDropped_data();
    void damagedWorkIsDropped();
    void forgettingLeavesNoTrace_data();
    void forgettingLeavesNoTrace();
    void forgettingWhileAnotherReads();
    void bigForgetLetsOthersWrite();
    void heldFileIsTriedAgain();
    void damageFoundByTwoStores();
    void fileThatCannotServe_data();
    void fileThatCannotServe();

private:
    // Created in init and deleted in cleanup, which removes the folder and every file a test left
    // in it.
    QTemporaryDir *dir = nullptr;
    // Points into the "data" subfolder of the temporary folder, not yet created when a test
    // starts.
    QString path;
};

void TestTranslationStore::init()
{
    // init and cleanup run around every test function and every data row, so no store file carries
    // over between cases.
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("data/translations.sqlite"));
}

void TestTranslationStore::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestTranslationStore::keepsTranslationsAcrossStores()
{
    {
        // Scoped so the first store closes before the second opens. Finds through the second store
        // then show the data reached the file and not just memory.
        TranslationStore store(path);
        QVERIFY(
            store.insert(QStringLiteral("en"), QStringLiteral("bonjour"), false, translated(QStringLiteral("hello"))));
        // A warning stored with a translation comes back with it.
        QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("<i>oui</i>"), true,
            translated(QStringLiteral("<i>yes"), QStringLiteral("fr"), QStringLiteral("markup not put back whole"))));
        // Stored again, a text is replaced, not doubled.
        QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("bonjour"), false, translated(QStringLiteral("hi"))));
    }
    TranslationStore again(path);
    // Created after the constructor, so it counts notices raised by the finds and counts below;
    // none is expected for a well-formed file.
    QSignalSpy notices(&again, &TranslationStore::noticeUnavailable);
    const std::optional<TranslationResult> plain = again.find(QStringLiteral("en"), QStringLiteral("bonjour"), false);
    QVERIFY(plain);
    QCOMPARE(plain->text, QStringLiteral("hi"));
    QCOMPARE(plain->sourceLanguage, QStringLiteral("fr"));
    QCOMPARE(plain->warning, QString());
    // The same target but with the markup flag set, so this is a different key from the plain
    // entries.
    const std::optional<TranslationResult> marked
        = again.find(QStringLiteral("en"), QStringLiteral("<i>oui</i>"), true);
    QVERIFY(marked);
    QCOMPARE(marked->warning, QStringLiteral("markup not put back whole"));
    QVERIFY(!again.find(QStringLiteral("en"), QStringLiteral("au revoir"), false));
    // Two, not three: the second insert of "bonjour" replaced the first.
    QCOMPARE(again.translationCount(), 2);
    QCOMPARE(notices.count(), 0);
}

void TestTranslationStore::fileIsPrivate()
{
    TranslationStore store(path);
    QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("secret"), false, translated(QStringLiteral("secret"))));
    // The -wal file exists while the store is open, so the store writes through a write-ahead log.
    // Both it and the main file must allow the owner read and write and nothing else.
    for (const QString &file : QStringList { path, path + QLatin1String("-wal") }) {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
}

void TestTranslationStore::keysKeepLanguagesAndFormatsApart()
{
    TranslationStore store(path);
    QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("texte"), false, translated(QStringLiteral("text"))));
    // Each miss differs from the stored key in one part only: the target language, the markup
    // flag, or the case of the text.
    QVERIFY(!store.find(QStringLiteral("es"), QStringLiteral("texte"), false));
    QVERIFY(!store.find(QStringLiteral("en"), QStringLiteral("texte"), true));
    QVERIFY(!store.find(QStringLiteral("en"), QStringLiteral("Texte"), false));
    // Texts are bound as they are, quotes and all.
    const QString quoted = QStringLiteral("l'homme \"x\"; DROP TABLE translations; --");
    QVERIFY(store.insert(QStringLiteral("en"), quoted, false, translated(QStringLiteral("the man"))));
    QCOMPARE(store.find(QStringLiteral("en"), quoted, false)->text, QStringLiteral("the man"));
    // Two entries prove the quoted text was stored as data, and the translations table it names is
    // still there.
    QCOMPARE(store.translationCount(), 2);
}

void TestTranslationStore::leastRecentlyUsedGoFirst()
{
    // A small bound: full after about a thousand entries.
    constexpr qint64 kBound = 256 * 1024;
    // The second constructor argument is the size bound in bytes that the last check holds the
    // file to.
    TranslationStore store(path, kBound);
    const auto textOf = [](const char *batch, int i) {
        return QStringLiteral("%1 %2: a subtitle line of an ordinary length").arg(QLatin1String(batch)).arg(i);
    };
    // Inserted before the whole first batch, so only a renewed use can save it from going first.
    QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("used again"), false, translated(QStringLiteral("x"))));
    constexpr int kFirst = 600;
    for (int i = 0; i < kFirst; ++i)
        QVERIFY(store.insert(QStringLiteral("en"), textOf("first", i), false, translated(textOf("translated", i))));
    // Stored ten days ago, in the same order; then one of them is used again.
    QCOMPARE(store.translationCount(), kFirst + 1);
    // The same offset is subtracted from every row, so the first batch keeps its insertion order.
    // The temporary Raw closes at once and holds nothing open.
    QCOMPARE(Raw(path).exec("UPDATE translations SET used = used - 864000000"), SQLITE_OK);
    QVERIFY(store.find(QStringLiteral("en"), QStringLiteral("used again"), false));
    // Uses appear to be recorded later, not at find time, so this call is needed before the
    // refreshed use time reaches the file and eviction can see it.
    store.flushUses();
    // Until the bound drops the oldest of the first batch.
    int second = 0;
    while (store.find(QStringLiteral("en"), textOf("first", 0), false)) {
        // Caps the loop so a store that never evicts fails the test instead of running forever.
        QVERIFY2(second < 100000, "the store never dropped anything");
        QVERIFY(store.insert(QStringLiteral("en"), textOf("second", second), false, translated(textOf("t", second))));
        ++second;
    }
    QVERIFY(store.find(QStringLiteral("en"), QStringLiteral("used again"), false));
    // The newest stay.
    QVERIFY(store.find(QStringLiteral("en"), textOf("second", second - 1), false));
    // The loop stops as soon as entry 0 goes, so with oldest-first eviction the last of the first
    // batch is still there.
    QVERIFY(store.find(QStringLiteral("en"), textOf("first", kFirst - 1), false));
    QVERIFY(QFileInfo(path).size() <= kBound);
}

void TestTranslationStore::memoryReadsThroughAndWritesThrough()
{
    TranslationStore store(path);
    {
        // Scoped so the memory is destroyed before the store is read. The text found afterwards
        // can only have come from the insert writing through.
        TranslationMemory memory;
        memory.setStore(&store);
        memory.insert(QStringLiteral("en"), QStringLiteral("chat"), false, translated(QStringLiteral("cat")));
    }
    QCOMPARE(store.find(QStringLiteral("en"), QStringLiteral("chat"), false)->text, QStringLiteral("cat"));
    TranslationMemory fresh;
    fresh.setStore(&store);
    const TranslationResult *found = fresh.find(QStringLiteral("en"), QStringLiteral("chat"), false);
    QVERIFY(found);
    QCOMPARE(found->text, QStringLiteral("cat"));
    // One entry after a single hit shows the found translation was cached in the fresh memory.
    QCOMPARE(fresh.size(), 1);
    QVERIFY(!fresh.find(QStringLiteral("en"), QStringLiteral("chien"), false));
}

void TestTranslationStore::twoStoresShareOneFile()
{
    TranslationStore one(path);
    TranslationStore two(path);
    QSignalSpy notices(&one, &TranslationStore::noticeUnavailable);
    QSignalSpy otherNotices(&two, &TranslationStore::noticeUnavailable);
    for (int i = 0; i < 200; ++i) {
        // Odd rounds write through one, even rounds through two, and the reader below is always
        // the other store.
        TranslationStore &writer = i % 2 ? one : two;
        QVERIFY(writer.insert(QStringLiteral("en"), QString::number(i), false, translated(QString::number(-i))));
        // Each reads what the other wrote, while the other holds it open, once its own work is done.
        QCoreApplication::processEvents();
        TranslationStore &reader = i % 2 ? two : one;
        QCOMPARE(reader.find(QStringLiteral("en"), QString::number(i), false)->text, QString::number(-i));
    }
    // Both writers' rows show up in one count, so both wrote to the same file.
    QCOMPARE(one.translationCount(), 200);
    QCOMPARE(notices.count(), 0);
    QCOMPARE(otherNotices.count(), 0);
}

void TestTranslationStore::unsavedWorkIsKeptPerFileContent()
{
    // The content hash is an opaque byte array to the store; any bytes serve as long as each call
    // passes the same ones.
    const QByteArray hash = QByteArrayLiteral("content one");
    const qint64 made = QDateTime::currentMSecsSinceEpoch() - 60000;
    const QString source = dir->filePath(QStringLiteral("film.srt"));
    {
        TranslationStore store(path);
        TranslationStore::Work work;
        work.targetLanguage = QStringLiteral("es");
        work.madeMs = made;
        work.filledRows = 2;
        // An empty text in the middle and an embedded newline both have to survive storage
        // unchanged.
        work.texts = QStringList { QStringLiteral("uno\ndos"), QString(), QStringLiteral("tres") };
        QVERIFY(store.keepWork(source, hash, work));
    }
    TranslationStore store(path);
    // The third argument is the number of rows the kept texts must match; the data rows of later
    // tests treat a mismatch as damage.
    const std::optional<TranslationStore::Work> kept = store.keptWork(source, hash, 3).newest;
    QVERIFY(kept);
    QCOMPARE(kept->targetLanguage, QStringLiteral("es"));
    QCOMPARE(kept->madeMs, made);
    QCOMPARE(kept->filledRows, 2);
    QCOMPARE(kept->texts, QStringList({ QStringLiteral("uno\ndos"), QString(), QStringLiteral("tres") }));
    // The same path with other content, or the same content elsewhere, is other work.
    QVERIFY(!store.keptWork(source, QByteArrayLiteral("content two"), 3).newest);
    QVERIFY(!store.keptWork(dir->filePath(QStringLiteral("other.srt")), hash, 3).newest);
    // Forgetting goes by the id the kept entry came back with.
    QVERIFY(store.forgetWork(kept->id));
    QVERIFY(!store.keptWork(source, hash, 3).newest);
}

void TestTranslationStore::unsavedWorkExpires()
{
    const qint64 day = 24 * 60 * 60 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        TranslationStore store(path);
        // The braces fill Work in the order target language, made time, filled rows, texts. The
        // two ages fall on either side of the expiry age.
        QVERIFY(store.keepWork(
            QStringLiteral("/a.srt"), "a", { QStringLiteral("en"), now - 89 * day, 1, { QStringLiteral("x") } }));
        QVERIFY(store.keepWork(
            QStringLiteral("/b.srt"), "b", { QStringLiteral("en"), now - 91 * day, 1, { QStringLiteral("y") } }));
    }
    // Dropped when a store next opens the file.
    TranslationStore store(path);
    QVERIFY(store.keptWork(QStringLiteral("/a.srt"), "a", 1).newest);
    QVERIFY(!store.keptWork(QStringLiteral("/b.srt"), "b", 1).newest);
}

void TestTranslationStore::unsavedWorkIsKeptPerEntry()
{
    const QString source = QStringLiteral("/films/x.srt");
    const QByteArray hash = QByteArrayLiteral("hash");
    const qint64 made = QDateTime::currentMSecsSinceEpoch();
    TranslationStore store(path);
    TranslationStore::Work earlier { QStringLiteral("en"), made - 2000, 1, { QStringLiteral("earlier"), QString() } };
    TranslationStore::Work later { QStringLiteral("fr"), made - 1000, 1, { QString(), QStringLiteral("later") } };
    // keepWork returns the new entry's id, positive on success, so other tests can use its result
    // as a bool.
    earlier.id = store.keepWork(source, hash, earlier);
    later.id = store.keepWork(source, hash, later);
    QVERIFY(earlier.id > 0);
    QVERIFY(later.id > 0 && later.id != earlier.id);
    // The newest first; the one a window writes itself is left out when it asks.
    QCOMPARE(store.keptWork(source, hash, 2).newest->texts, later.texts);
    // The fourth argument excludes one id, so the other entry becomes the newest.
    QCOMPARE(store.keptWork(source, hash, 2, later.id).newest->texts, earlier.texts);
    // Written again, an entry is replaced, not added to.
    later.texts = QStringList { QStringLiteral("later, edited"), QStringLiteral("later") };
    later.filledRows = 2;
    later.madeMs = made;
    // Keeping a Work that carries an existing id updates that entry and returns the same id.
    QCOMPARE(store.keepWork(source, hash, later), later.id);
    QCOMPARE(store.keptWork(source, hash, 2).newest->texts, later.texts);
    QCOMPARE(store.keptWork(source, hash, 2, later.id).newest->texts, earlier.texts);
    // Forgotten, an entry goes alone; one that has gone is kept anew when written again.
    QVERIFY(store.forgetWork(earlier.id));
    QVERIFY(!store.keptWork(source, hash, 2, later.id).newest);
    QVERIFY(store.forgetWork(later.id));
    const qint64 anew = store.keepWork(source, hash, later);
    // A larger id shows ids are not reused, even for a piece of work written again after being
    // forgotten.
    QVERIFY(anew > later.id);
    QCOMPARE(store.keptWork(source, hash, 2).newest->id, anew);
}

void TestTranslationStore::versionOneFileOpensWithItsWork()
{
    const qint64 made = QDateTime::currentMSecsSinceEpoch() - 60000;
    const QStringList texts { QStringLiteral("uno\ndos"), QString(), QStringLiteral("tres") };
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        // A file as the first version of the store left it.
        Raw raw(path);
        // Builds the version 1 layout by hand, where work is keyed by path and hash and has no id.
        // The texts go in as the hex of textsBlob. Opening it must move both the translation and
        // the work into the current layout.
        const QByteArray sql = "CREATE TABLE translations ("
                               " target TEXT NOT NULL, format INTEGER NOT NULL, sent TEXT NOT NULL,"
                               " translation TEXT NOT NULL, detected TEXT NOT NULL, warning TEXT NOT NULL,"
                               " stored INTEGER NOT NULL, used INTEGER NOT NULL,"
                               " PRIMARY KEY (target, format, sent)) WITHOUT ROWID;"
                               "CREATE INDEX translations_by_use ON translations (used);"
                               "CREATE TABLE unsaved_work ("
                               " source_path TEXT NOT NULL, content_hash BLOB NOT NULL, target TEXT NOT NULL,"
                               " made INTEGER NOT NULL, filled_rows INTEGER NOT NULL, texts BLOB NOT NULL,"
                               " PRIMARY KEY (source_path, content_hash));"
                               "PRAGMA user_version = 1;"
                               "INSERT INTO translations VALUES ('es', 0, 'one', 'uno', 'en', '', 1, 1);"
                               "INSERT INTO unsaved_work VALUES ('/films/x.srt', X'68617368', 'es', "
            + QByteArray::number(made) + ", 2, X'" + textsBlob(texts).toHex() + "');";
        QCOMPARE(raw.exec(sql.constData()), SQLITE_OK);
    }
    TranslationStore store(path);
    QSignalSpy notices(&store, &TranslationStore::noticeUnavailable);
    QCOMPARE(store.find(QStringLiteral("es"), QStringLiteral("one"), false)->text, QStringLiteral("uno"));
    const std::optional<TranslationStore::Work> kept = store.keptWork(QStringLiteral("/films/x.srt"), "hash", 3).newest;
    QVERIFY(kept);
    QCOMPARE(kept->texts, texts);
    QCOMPARE(kept->targetLanguage, QStringLiteral("es"));
    QCOMPARE(kept->madeMs, made);
    QCOMPARE(kept->filledRows, 2);
    // Work of a later run goes beside it.
    const QStringList later { QString(), QString(), QStringLiteral("later") };
    const qint64 laterId
        = store.keepWork(QStringLiteral("/films/x.srt"), "hash", { QStringLiteral("es"), made + 1, 1, later });
    // The migrated entry got an id, and work kept afterwards gets a larger one.
    QVERIFY(laterId > kept->id);
    QCOMPARE(store.keptWork(QStringLiteral("/films/x.srt"), "hash", 3).newest->texts, later);
    QCOMPARE(store.keptWork(QStringLiteral("/films/x.srt"), "hash", 3, laterId).newest->texts, texts);
    QCOMPARE(notices.count(), 0);
}

void TestTranslationStore::versionTwoFileOpensWithItsWork_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("damaged");

    // A no-op assignment, so the same path runs with the entry intact.
    QTest::newRow("readable") << QByteArray("texts = texts") << false;
    // `texts` holds a count, then each text's length in bytes and its UTF-16; three texts are kept.
    QTest::newRow("count with a high bit flipped") << QByteArray("texts = X'40000003' || substr(texts, 5)") << true;
    QTest::newRow("count of more texts than rows") << QByteArray("texts = X'00000004' || substr(texts, 5)") << true;
    QTest::newRow("count of fewer texts than rows") << QByteArray("texts = X'00000002' || substr(texts, 5)") << true;
    QTest::newRow("length past the end") << QByteArray("texts = substr(texts, 1, 4) || X'7ffffff0' || substr(texts, 9)")
                                         << true;
    QTest::newRow("length of an odd count of bytes")
        << QByteArray("texts = substr(texts, 1, 4) || X'00000003' || substr(texts, 9)") << true;
    QTest::newRow("cut short") << QByteArray("texts = substr(texts, 1, length(texts) - 1)") << true;
    QTest::newRow("bytes after the last text") << QByteArray("texts = texts || X'00'") << true;
    QTest::newRow("empty") << QByteArray("texts = X''") << true;
    // Two filled rows plus 1024 is far more than the three rows the entry is read against.
    QTest::newRow("count of filled rows flipped") << QByteArray("filled_rows = filled_rows + 1024") << true;
}

void TestTranslationStore::versionTwoFileOpensWithItsWork()
{
    QFETCH(QByteArray, damage);
    QFETCH(bool, damaged);
    const qint64 made = QDateTime::currentMSecsSinceEpoch() - 60000;
    const QStringList earlier { QStringLiteral("earlier"), QString(), QString() };
    const QStringList later { QStringLiteral("uno\ndos"), QString(), QStringLiteral("tres") };
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        // A file as the second version of the store left it: each piece of work one value; entry 5 was forgotten.
        Raw raw(path);
        // Version 2 layout: one row per piece of work, with its texts in a single blob. The damage
        // clause is spliced into a final UPDATE that touches entry 4 only, and the sequence is
        // raised to 5 as though a later entry had been forgotten.
        const QByteArray sql = "CREATE TABLE translations ("
                               " target TEXT NOT NULL, format INTEGER NOT NULL, sent TEXT NOT NULL,"
                               " translation TEXT NOT NULL, detected TEXT NOT NULL, warning TEXT NOT NULL,"
                               " stored INTEGER NOT NULL, used INTEGER NOT NULL,"
                               " PRIMARY KEY (target, format, sent)) WITHOUT ROWID;"
                               "CREATE INDEX translations_by_use ON translations (used);"
                               "CREATE TABLE unsaved_work ("
                               " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " source_path TEXT NOT NULL, content_hash BLOB NOT NULL, target TEXT NOT NULL,"
                               " made INTEGER NOT NULL, filled_rows INTEGER NOT NULL, texts BLOB NOT NULL);"
                               "CREATE INDEX unsaved_work_by_file ON unsaved_work (source_path, content_hash, made);"
                               "PRAGMA user_version = 2;"
                               "INSERT INTO translations VALUES ('es', 0, 'one', 'uno', 'en', '', 1, 1);"
                               "INSERT INTO unsaved_work VALUES (3, '/films/x.srt', X'68617368', 'en', "
            + QByteArray::number(made - 1000) + ", 1, X'" + textsBlob(earlier).toHex()
            + "');"
              "INSERT INTO unsaved_work VALUES (4, '/films/x.srt', X'68617368', 'es', "
            + QByteArray::number(made) + ", 2, X'" + textsBlob(later).toHex()
            + "');"
              "UPDATE sqlite_sequence SET seq = 5 WHERE name = 'unsaved_work';"
              "UPDATE unsaved_work SET "
            + damage + " WHERE id = 4;";
        QCOMPARE(raw.exec(sql.constData()), SQLITE_OK);
    }
    TranslationStore store(path);
    QSignalSpy notices(&store, &TranslationStore::noticeUnavailable);
    QCOMPARE(store.find(QStringLiteral("es"), QStringLiteral("one"), false)->text, QStringLiteral("uno"));
    const TranslationStore::KeptWork kept = store.keptWork(QStringLiteral("/films/x.srt"), "hash", 3);
    // A damaged entry is counted once, and the newest intact one, entry 3, is returned in its
    // place.
    QCOMPARE(kept.damaged, damaged ? 1 : 0);
    QVERIFY(kept.newest);
    QCOMPARE(kept.newest->texts, damaged ? earlier : later);
    QCOMPARE(kept.newest->targetLanguage, damaged ? QStringLiteral("en") : QStringLiteral("es"));
    QCOMPARE(kept.newest->madeMs, damaged ? made - 1000 : made);
    QCOMPARE(kept.newest->filledRows, damaged ? 1 : 2);
    // Work of a later run goes beside it, under an id never used before.
    const qint64 laterId = store.keepWork(QStringLiteral("/films/x.srt"), "hash",
        { QStringLiteral("es"), made + 1, 1, { QString(), QString(), QStringLiteral("x") } });
    // Above 5 and not just above 4, the largest live id, so the sequence carried over in migration
    // is honoured.
    QVERIFY(laterId > 5);
    // Leaving out the new entry brings back what the first call returned, so a dropped entry stays
    // dropped.
    QCOMPARE(store.keptWork(QStringLiteral("/films/x.srt"), "hash", 3, laterId).newest->texts, kept.newest->texts);
    QCOMPARE(notices.count(), 0);
}

void TestTranslationStore::damagedWorkIsDropped_data()
{
    QTest::addColumn<QByteArray>("damage");

    // The damaged entry's rows 0 and 2 hold a text; %1 is its id.
    QTest::newRow("row number with a high bit flipped")
        << QByteArray("UPDATE unsaved_rows SET row = row + 1073741824 WHERE work = %1 AND row = 0");
    QTest::newRow("row past the last") << QByteArray("UPDATE unsaved_rows SET row = 3 WHERE work = %1 AND row = 2");
    QTest::newRow("negative row") << QByteArray("UPDATE unsaved_rows SET row = -1 WHERE work = %1 AND row = 0");
    QTest::newRow("row lost") << QByteArray("DELETE FROM unsaved_rows WHERE work = %1 AND row = 2");
    QTest::newRow("row more than counted") << QByteArray("INSERT INTO unsaved_rows VALUES (%1, 1, 'more')");
    // Empty texts are not stored as rows, so a row holding an empty text breaks the pattern.
    QTest::newRow("empty text") << QByteArray("UPDATE unsaved_rows SET text = '' WHERE work = %1 AND row = 0");
    QTest::newRow("count of rows flipped")
        << QByteArray("UPDATE unsaved_work SET row_count = row_count + 1024 WHERE id = %1");
    QTest::newRow("count of filled rows flipped")
        << QByteArray("UPDATE unsaved_work SET filled_rows = filled_rows + 1024 WHERE id = %1");
    // One bit off "en".
    QTest::newRow("no language of ours") << QByteArray("UPDATE unsaved_work SET target = 'an' WHERE id = %1");
}

void TestTranslationStore::damagedWorkIsDropped()
{
    QFETCH(QByteArray, damage);
    const QString source = QStringLiteral("/films/x.srt");
    const QByteArray hash = QByteArrayLiteral("hash");
    const qint64 made = QDateTime::currentMSecsSinceEpoch();
    const QStringList earlier { QStringLiteral("earlier"), QString(), QString() };
    qint64 damagedId = 0;
    {
        TranslationStore store(path);
        // The undamaged entry is older, so it only comes back as newest once the later one is
        // dropped.
        QVERIFY(store.keepWork(source, hash, { QStringLiteral("en"), made - 2000, 1, earlier }));
        damagedId = store.keepWork(source, hash,
            { QStringLiteral("en"), made - 1000, 2, { QStringLiteral("later"), QString(), QStringLiteral("edit") } });
        QVERIFY(damagedId > 0);
    }
    {
        Raw raw(path);
        // QString::arg puts the damaged entry's id in place of %1.
        const QByteArray sql = QString::fromLatin1(damage).arg(damagedId).toLatin1();
        QCOMPARE(raw.exec(sql.constData()), SQLITE_OK);
    }
    TranslationStore store(path);
    QSignalSpy notices(&store, &TranslationStore::noticeUnavailable);
    // Named once, dropped, and the work beside it is still there: found as an offer finds it, its rows checked
    // without being read, then read.
    TranslationStore::KeptWork kept = store.keptWork(source, hash, 3, 0, false);
    QCOMPARE(kept.damaged, 1);
    QVERIFY(kept.newest);
    QVERIFY(kept.newest->texts.isEmpty());
    TranslationStore::Work offered = *kept.newest;
    QVERIFY(store.readTexts(&offered, 3));
    QCOMPARE(offered.texts, earlier);
    kept = store.keptWork(source, hash, 3);
    // Zero on the second call: the damaged entry was removed the first time, not just skipped.
    QCOMPARE(kept.damaged, 0);
    QCOMPARE(kept.newest->texts, earlier);
    QCOMPARE(notices.count(), 0);
}

void TestTranslationStore::forgettingLeavesNoTrace_data()
{
    QTest::addColumn<bool>("damagedBefore");

    // Not in free pages of the file, nor in its log.
    QTest::newRow("one file") << false;
    // Nor in the copy of a damaged file that was set aside, though other files' copies stay.
    QTest::newRow("a damaged copy set aside") << true;
}

void TestTranslationStore::forgettingLeavesNoTrace()
{
    QFETCH(bool, damagedBefore);
    const QString secret = QStringLiteral("a line nobody else may read");
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // Not this store's: another file's copy beside it, and a copy of this name in another folder.
    const QStringList others = { folder + QLatin1String("/other.sqlite.damaged-20200101-000000"),
        dir->filePath(QStringLiteral("translations.sqlite.damaged-20200101-000000")) };
    for (const QString &other : others)
        QVERIFY(writeBytes(other, secret.toUtf8()));
    if (damagedBefore)
        QVERIFY(writeBytes(path, QByteArray("damaged, with a line nobody else may read in it\n").repeated(200)));

    TranslationStore store(path);
    for (int i = 0; i < 50; ++i)
        QVERIFY(store.insert(QStringLiteral("en"), secret + QString::number(i), false, translated(secret)));
    QVERIFY(store.keepWork(QStringLiteral("/films/x.srt"), "hash", { QStringLiteral("en"), 1, 1, { secret } }));
    QCOMPARE(filesStartingWith(folder, QStringLiteral("translations.sqlite.damaged-")).isEmpty(), !damagedBefore);
    QString whatRemains;
    // forgetEverything fills whatRemains with what it could not clear and returns false in that
    // case, so the text doubles as the failure message.
    QVERIFY2(store.forgetEverything(&whatRemains), qPrintable(whatRemains));
    QVERIFY(!store.find(QStringLiteral("en"), secret + QLatin1Char('0'), false));
    QVERIFY(!store.keptWork(QStringLiteral("/films/x.srt"), "hash", 1).newest);
    // Scans the main file, its log and its shared-memory file for the secret in UTF-8 and UTF-16,
    // so free pages and log frames count too.
    for (const QString &name : filesStartingWith(folder, QStringLiteral("translations.sqlite")))
        QVERIFY2(!holds(fileBytes(folder + QLatin1Char('/') + name), secret), qPrintable(name));
    QCOMPARE(filesStartingWith(folder, QStringLiteral("translations.sqlite.damaged-")), QStringList());
    for (const QString &other : others)
        QCOMPARE(fileBytes(other), secret.toUtf8());
    // And it goes on serving.
    QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("after"), false, translated(QStringLiteral("after"))));
}

void TestTranslationStore::forgettingWhileAnotherReads()
{
    const QString secret = QStringLiteral("a line nobody else may read");
    TranslationStore store(path);
    for (int i = 0; i < 50; ++i)
        QVERIFY(store.insert(QStringLiteral("en"), secret + QString::number(i), false, translated(secret)));
    // Another window's read, begun before the forget and still going when it ends: the file keeps what it reads.
    auto reader = std::make_unique<Raw>(path);
    // The open transaction keeps a read snapshot on this connection, which stops the file from
    // being cleared to the end while it lasts.
    QCOMPARE(reader->exec("BEGIN; SELECT count(*) FROM translations"), SQLITE_OK);
    QString whatRemains;
    QVERIFY(!store.forgetEverything(&whatRemains));
    QVERIFY2(whatRemains.contains(QStringLiteral("another Quendral window or another program is reading")),
        qPrintable(whatRemains));
    // The message names the file in the platform's native separators.
    QVERIFY2(whatRemains.contains(QDir::toNativeSeparators(path)), qPrintable(whatRemains));
    // Even though the forget did not finish, the store itself no longer returns the forgotten
    // rows.
    QVERIFY(!store.find(QStringLiteral("en"), secret + QLatin1Char('0'), false));
    // Once it lets go, forgetting again leaves nothing.
    reader.reset();
    QVERIFY2(store.forgetEverything(&whatRemains), qPrintable(whatRemains));
    for (const QString &file : QStringList { path, path + QLatin1String("-wal") })
        QVERIFY2(!holds(fileBytes(file), secret), qPrintable(file));
}

void TestTranslationStore::bigForgetLetsOthersWrite()
{
    // Many transactions of a few translations each, as a big store's forget is of a few thousand.
    constexpr int kStored = 4000;
    constexpr int kBatchRows = 40;
    {
        TranslationStore maker(path);
        QVERIFY(maker.insert(QStringLiteral("en"), QStringLiteral("one"), false, translated(QStringLiteral("1"))));
    }
    // Adds 4000 old rows straight into the file, the literal matching kStored, with stored and
    // used times running from 1 upward.
    QCOMPARE(Raw(path).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
                            " INSERT INTO translations SELECT 'en', 0, 'old ' || i, 'x', 'fr', '', i, i FROM n"),
        SQLITE_OK);

    bool forgotten = false;
    // The forget runs on its own thread with its own store, built inside the thread so the store
    // object never crosses threads. The flag is read only after wait returns.
    std::unique_ptr<QThread> forgetter(QThread::create([this, &forgotten] {
        TranslationStore store(path);
        // A small batch size makes the forget run as many short transactions, leaving gaps in
        // which another connection can take the write lock.
        store.setForgetBatchRows(kBatchRows);
        forgotten = store.forgetEverything();
    }));
    TranslationStore other(path);
    QSignalSpy notices(&other, &TranslationStore::noticeUnavailable);
    // Opened before the forget starts, so each insert attempt below is only a write and not also
    // an open.
    QVERIFY(other.open());
    Raw reader(path);
    const char *countOld = "SELECT count(*) FROM translations WHERE sent LIKE 'old %'";
    int written = 0;
    int writtenDuringForget = 0;
    int notWritten = 0;
    forgetter->start();
    while (!forgetter->isFinished()) {
        // Only while the forget is under way: some of the old translations gone, some still there.
        const int before = reader.number(countOld);
        // A count of 0 or 4000 means the forget has not started or has already finished, so those
        // rounds write nothing.
        if (before <= 0 || before >= kStored)
            continue;
        if (!other.insert(QStringLiteral("en"), QStringLiteral("new %1").arg(written++), false,
                translated(QStringLiteral("x")))) {
            ++notWritten;
            continue;
        }
        // Old rows still present after a successful insert show the write landed between two of
        // the forget's transactions.
        if (reader.number(countOld) > 0)
            ++writtenDuringForget;
    }
    QVERIFY(forgetter->wait());
    QVERIFY(forgotten);
    QCOMPARE(notWritten, 0);
    QVERIFY(writtenDuringForget > 0);
    QCOMPARE(notices.count(), 0);
    QCOMPARE(reader.number(countOld), 0);
}

void TestTranslationStore::heldFileIsTriedAgain()
{
    {
        TranslationStore maker(path);
        QVERIFY(maker.insert(QStringLiteral("en"), QStringLiteral("one"), false, translated(QStringLiteral("1"))));
    }
    // Another program writes for longer than the store waits.
    auto holder = std::make_unique<Raw>(path);
    // BEGIN IMMEDIATE takes the write lock at once and keeps it until the COMMIT below.
    QCOMPARE(holder->exec("BEGIN IMMEDIATE; INSERT INTO translations"
                          " VALUES ('en', 0, 'two', '2', 'fr', '', 0, 0)"),
        SQLITE_OK);
    TranslationStore store(path);
    // No pause between retries, so giving up takes no longer than the retries themselves.
    store.setRetryPauseMs(0);
    QSignalSpy notices(&store, &TranslationStore::noticeUnavailable);
    QVERIFY(!store.insert(QStringLiteral("en"), QStringLiteral("three"), false, translated(QStringLiteral("3"))));
    QCOMPARE(notices.count(), 1);
    QVERIFY2(notices.at(0).at(0).toString().contains(QStringLiteral("held by another program")),
        qPrintable(notices.at(0).at(0).toString()));
    QVERIFY(!store.isUsable());
    QCOMPARE(holder->exec("COMMIT"), SQLITE_OK);
    holder.reset();
    // Let go: the store serves again, without a word.
    QVERIFY(store.insert(QStringLiteral("en"), QStringLiteral("four"), false, translated(QStringLiteral("4"))));
    QVERIFY(store.isUsable());
    QCOMPARE(textOf(store.find(QStringLiteral("en"), QStringLiteral("two"), false)), QStringLiteral("2"));
    // Three rows: the first one, the holder's committed row and the one inserted after the
    // release. The insert made while the file was held is lost.
    QCOMPARE(TranslationStore(path).translationCount(), 3);
    QCOMPARE(notices.count(), 1);
}

void TestTranslationStore::damageFoundByTwoStores()
{
    {
        TranslationStore maker(path);
        QVERIFY(maker.insert(QStringLiteral("en"), QStringLiteral("before"), false, translated(QStringLiteral("b"))));
    }
    // The page of the translations goes bad in the file itself (the last store to close emptied the log into it).
    const int pageSize = Raw(path).number("PRAGMA page_size");
    const int root = Raw(path).number("SELECT rootpage FROM sqlite_master WHERE name = 'translations'");
    QVERIFY(pageSize > 0 && root > 1);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(qint64(root - 1) * pageSize));
        // Pages are numbered from 1. With 4096-byte pages and root 2, for example, this fills the
        // bytes from offset 4096 to 8191.
        QCOMPARE(file.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
    }
    // Two windows have it open; the first to read the translations sets it aside and starts a new file.
    TranslationStore first(path);
    TranslationStore second(path);
    // Both open before the damage is found, so both hold handles on the file that is about to be
    // set aside.
    QVERIFY(first.open());
    QVERIFY(second.open());
    QSignalSpy firstNotices(&first, &TranslationStore::noticeUnavailable);
    QVERIFY(!first.find(QStringLiteral("en"), QStringLiteral("before"), false));
    QCOMPARE(firstNotices.count(), 1);
    QVERIFY2(firstNotices.at(0).at(0).toString().contains(QStringLiteral("was damaged")),
        qPrintable(firstNotices.at(0).at(0).toString()));
    QVERIFY(first.insert(QStringLiteral("en"), QStringLiteral("after"), false, translated(QStringLiteral("a"))));
    // The second finds the same damage on its old handle: the new file is not what it found damaged.
    QVERIFY(!second.find(QStringLiteral("en"), QStringLiteral("before"), false));
    QVERIFY(second.isUsable());
    QVERIFY(first.insert(QStringLiteral("en"), QStringLiteral("later"), false, translated(QStringLiteral("l"))));
    QCOMPARE(textOf(second.find(QStringLiteral("en"), QStringLiteral("later"), false)), QStringLiteral("l"));
    // The first's work is where the next window looks.
    TranslationStore third(path);
    QCOMPARE(textOf(third.find(QStringLiteral("en"), QStringLiteral("after"), false)), QStringLiteral("a"));
    // Two rows: the two written after the damage. Nothing of the old file's content came across.
    QCOMPARE(third.translationCount(), 2);
    // One file set aside, with its log.
    const QStringList aside
        = filesStartingWith(QFileInfo(path).absolutePath(), QStringLiteral("translations.sqlite.damaged-"));
    // Two names: the set-aside file and its log, the log alone ending in -wal.
    QCOMPARE(aside.filter(QRegularExpression(QStringLiteral("-wal$"))).size(), 1);
    QCOMPARE(aside.size(), 2);
}

void TestTranslationStore::fileThatCannotServe_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("servesAfterwards");

    // Kept aside under a dated name, and a new file takes its place.
    QTest::newRow("not a database") << QStringLiteral("garbage") << QStringLiteral("was damaged") << true;
    // Left as it is: a newer program's file is not ours to change.
    QTest::newRow("newer schema") << QStringLiteral("future") << QStringLiteral("newer version") << false;
    // Another program holds the file: memory only, after one wait.
    QTest::newRow("locked by another program")
        << QStringLiteral("locked") << QStringLiteral("held by another") << false;
    // The data folder cannot be made: a file stands where it should be.
    QTest::newRow("folder cannot be made") << QStringLiteral("no folder") << QStringLiteral("cannot be made") << false;
}

void TestTranslationStore::fileThatCannotServe()
{
    QFETCH(QString, state);
    QFETCH(QString, notice);
    QFETCH(bool, servesAfterwards);

    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QByteArray garbage;
    std::unique_ptr<Raw> holder;
    // Each branch leaves the file in one state before any store opens it, and the store is
    // expected to raise exactly one notice matching that state.
    if (state == QLatin1String("garbage")) {
        garbage = QByteArray("These are not the bytes of a database.\n").repeated(300);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    } else if (state == QLatin1String("future")) {
        Raw raw(path);
        // Raw makes an empty database here and marks it with a user_version above any the store
        // knows.
        QCOMPARE(raw.exec("PRAGMA user_version = 99"), SQLITE_OK);
    } else if (state == QLatin1String("locked")) {
        holder = std::make_unique<Raw>(path);
        // BEGIN EXCLUSIVE keeps every other connection out, readers included, for as long as
        // holder lives.
        QCOMPARE(holder->exec("CREATE TABLE other (x); BEGIN EXCLUSIVE; INSERT INTO other VALUES (1)"), SQLITE_OK);
    } else {
        // The folder made above is replaced by a plain file of the same name, so the store cannot
        // create its data folder.
        QVERIFY(QDir(dir->path()).rmdir(QStringLiteral("data")));
        QFile blocker(dir->filePath(QStringLiteral("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    TranslationStore store(path);
    QSignalSpy notices(&store, &TranslationStore::noticeUnavailable);
    TranslationMemory memory;
    memory.setStore(&store);
    // The memory serves whatever the file does.
    memory.insert(QStringLiteral("en"), QStringLiteral("un"), false, translated(QStringLiteral("one")));
    memory.insert(QStringLiteral("en"), QStringLiteral("deux"), false, translated(QStringLiteral("two")));
    QVERIFY(memory.find(QStringLiteral("en"), QStringLiteral("un"), false));
    QCOMPARE(memory.find(QStringLiteral("en"), QStringLiteral("deux"), false)->text, QStringLiteral("two"));
    QVERIFY(!memory.find(QStringLiteral("en"), QStringLiteral("trois"), false));
    // Whether the file is in use depends only on the state; the memory's answers above were the
    // same in every row.
    QCOMPARE(store.isUsable(), servesAfterwards);
    // The store finds "deux" only when the memory's insert reached the file.
    QCOMPARE(bool(store.find(QStringLiteral("en"), QStringLiteral("deux"), false)), servesAfterwards);

    // Said once, whatever was asked of the store after.
    QCOMPARE(notices.count(), 1);
    QVERIFY2(notices.at(0).at(0).toString().contains(notice), qPrintable(notices.at(0).at(0).toString()));

    if (state == QLatin1String("garbage")) {
        const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                      .entryList({ QStringLiteral("translations.sqlite.damaged-*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // Exactly one copy set aside, with the garbage exactly as written.
        QCOMPARE(fileBytes(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()), garbage);
    }
    if (state == QLatin1String("future")) {
        holder.reset();
        TranslationStore other(path);
        // A second store on the newer file misses too, so the first store left that file without
        // the memory's entries.
        QVERIFY(!other.find(QStringLiteral("en"), QStringLiteral("un"), false));
    }
}

// Runs the tests with a QCoreApplication, which QSignalSpy and processEvents need. The moc include
// is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTranslationStore)
#include "tst_translationstore.moc"
