// Translations and unsaved work kept in the store across windows, processes and crashes. Some tests run this
// executable again as a child window ("--child ..."), kill it or run two at once, against one store file.
#include "document/translationDocument.h"
#include "document/workAutosave.h"
#include "serviceFile.h"
#include "translation/translationMemory.h"
#include "translation/translationStore.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include <sqlite3.h>

namespace
{

constexpr int kChildTimeoutMs = 120000;

QStringList numberedTexts(const QString &stem, int count, int first = 0)
{
    QStringList texts;
    for (int i = first; i < first + count; ++i)
        texts.append(QStringLiteral("%1 %2").arg(stem).arg(i));
    return texts;
}

QStringList translatedInto(const QString &language, const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out.append(QLatin1Char('[') + language + QLatin1String("] ") + text);
    return out;
}

// The messages the status bar showed, in order.
class StatusLog : public QObject
{
public:
    explicit StatusLog(MainWindow &window)
    {
        connect(window.statusBar(), &QStatusBar::messageChanged, this, [this](const QString &message) {
            if (!message.isEmpty())
                messages.append(message);
        });
    }
    int countContaining(const QString &part) const
    {
        return int(std::count_if(
            messages.cbegin(), messages.cend(), [&part](const QString &message) { return message.contains(part); }));
    }
    QStringList messages;
};

// Lists `path` in `window`, takes the target language "en" and translates; returns when nothing runs any more.
bool translateFilm(MainWindow &window, const QString &path)
{
    window.comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    window.openChosenFile(path);
    window.on_pushButtonTranslate_clicked();
    return QTest::qWaitFor([&window] { return !window.isTranslating(); }, kChildTimeoutMs);
}

void print(const char *tag, const QJsonValue &value)
{
    const QByteArray json = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    std::printf("%s\t%s\n", tag, json.constData());
    std::fflush(stdout);
}

// The child window: `mode` "translate" translates and exits, "stay" translates and waits to be killed, "edit"
// translates, edits two rows of column 1 and waits to be killed, "refill" translates into French and waits to be
// killed. Prints column 1 and the status messages.
int runChild(const QStringList &args)
{
    if (args.size() < 5)
        return 2;
    const QString mode = args.at(0);
    MainWindow window;
    window.translationStorePath = args.at(1);
    useTestService(window, args.at(3));
    window.translateOptions.maxTextsPerChunk = args.at(4).toInt();
    StatusLog log(window);
    window.show();
    if (mode == QLatin1String("refill")) {
        window.comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
        window.openChosenFile(args.at(2));
        window.on_pushButtonTranslate_clicked();
        return qApp->exec();
    }
    if (!translateFilm(window, args.at(2)))
        return 3;
    if (mode == QLatin1String("edit")) {
        window.tableWidget->item(1, 1)->setText(QStringLiteral("hand edit\nof row 1"));
        window.tableWidget->item(3, 1)->setText(QString());
    }
    print("column", QJsonArray::fromStringList(column(window.tableWidget, 1)));
    print("messages", QJsonArray::fromStringList(log.messages));
    if (mode == QLatin1String("translate"))
        return 0;
    return qApp->exec();
}

// A child window of this executable, its output read as it comes.
class Child
{
public:
    void start(const QStringList &args)
    {
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(QStringList { QStringLiteral("--child") } + args);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
            [this] { output += process.readAllStandardOutput(); });
        process.start();
    }
    // The JSON printed after `tag`, once it has come.
    QJsonArray printed(const char *tag) const
    {
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith(QByteArray(tag) + '\t'))
                return QJsonDocument::fromJson(line.mid(qstrlen(tag) + 1)).array();
        }
        return {};
    }
    bool hasPrinted(const char *tag) const { return output.contains(QByteArray(tag) + '\t'); }
    void kill()
    {
        if (process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(kChildTimeoutMs);
    }

    QProcess process;
    QByteArray output;
};

QStringList strings(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &value : array)
        out.append(value.toString());
    return out;
}

} // namespace

class TestStoredWork : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void killedTranslateSendsOnlyWhatIsMissing();
    void secondFilmSendsOnlyItsOwnTexts();
    void twoProcessesTranslateAtOnce();
    void windowWorksWhenStoreCannotServe_data();
    void windowWorksWhenStoreCannotServe();
    void editsComeBackAfterCrash();
    void saveOrCloseWithoutSavingForgetsWork();
    void offerAnswered_data();
    void offerAnswered();
    void forgettingFromTheWindow();
    void unansweredWorkStaysBesideNewWork_data();
    void unansweredWorkStaysBesideNewWork();
    void restoredWorkKeepsItsLanguage_data();
    void restoredWorkKeepsItsLanguage();
    void translateKeepsWorkUntilItsFillIsKept_data();
    void translateKeepsWorkUntilItsFillIsKept();
    void damagedWorkIsNamedOnceAndDropped();
    void windowEndWaitsForAnotherConnectionsWrite();
    void fillKilledHalfWayIsOfferedBesideTheWorkBefore();
    void filmOf100000RowsIsKeptByTheRow();

private:
    void start(const QStringList &texts);
    // The window goes as a crash takes it (its work kept, nothing asked), and a new one takes its place.
    void replaceWindow();
    // The restore offer opened by the listing; nullptr when none did.
    QMessageBox *offer() const { return openBox(*window, QStringLiteral("messageBoxRestoreWork")); }
    QByteArray filmHash() const;
    // Outlives the fixture's folder, as the data folder outlives a window.
    QString storePath() const { return storeDir->filePath(QStringLiteral("data/translations.sqlite")); }
    std::unique_ptr<QTemporaryDir> storeDir;
};

void TestStoredWork::start(const QStringList &texts)
{
    setUp(texts);
    window->translationStorePath = storePath();
}

void TestStoredWork::replaceWindow()
{
    delete window;
    window = new MainWindow;
    useTestService(*window, fake->baseUrl());
    answerQuestionsOf(window);
    window->translationStorePath = storePath();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

QByteArray TestStoredWork::filmHash() const
{
    ServiceFile film;
    film.setFilePath(filmPath);
    return film.parseItems() == ParseOk ? WorkAutosave::contentHash(*film.items) : QByteArray();
}

void TestStoredWork::init()
{
    storeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(storeDir->isValid());
}

void TestStoredWork::cleanup()
{
    tearDown();
    storeDir.reset();
}

void TestStoredWork::killedTranslateSendsOnlyWhatIsMissing()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 50);
    start(texts);
    // Five requests of ten; the service blocks after the third, and the window is killed while it waits.
    fake->setQuota(3);
    Child child;
    child.start({ QStringLiteral("stay"), storePath(), filmPath, fake->baseUrl(), QStringLiteral("10") });
    // A fourth request is only sent once the answers of the third are in the file.
    QTRY_VERIFY_WITH_TIMEOUT(fake->requestCount() > 3, kChildTimeoutMs);
    child.kill();
    QCOMPARE(sentTexts(*fake).mid(0, 30), texts.mid(0, 30));

    // Another service for the new window: what the killed one had still on its way cannot reach it.
    FakeTranslateServer unblocked;
    QVERIFY(unblocked.listen());
    useTestService(*window, unblocked.baseUrl());
    QVERIFY(translateFilm(*window, filmPath));
    QCOMPARE(column(window->tableWidget, 1), translatedInto(QStringLiteral("en"), texts));
    QCOMPARE(sentTexts(unblocked), texts.mid(30));
}

void TestStoredWork::secondFilmSendsOnlyItsOwnTexts()
{
    // Episode two shares a fifth of its lines with episode one.
    const QStringList first = numberedTexts(QStringLiteral("episode one, line"), 40);
    const QStringList own = numberedTexts(QStringLiteral("episode two, line"), 32);
    QStringList second = own;
    for (int i = 0; i < 8; ++i)
        second.insert(i * 5, first.at(i * 4));
    start(first);
    QVERIFY(translateFilm(*window, filmPath));
    QCOMPARE(sentTexts(*fake), first);
    // Another window: nothing in its memory, all in the file.
    tearDown();
    start(second);
    QVERIFY(translateFilm(*window, filmPath));
    QCOMPARE(column(window->tableWidget, 1), translatedInto(QStringLiteral("en"), second));
    QCOMPARE(sentTexts(*fake), own);
}

void TestStoredWork::twoProcessesTranslateAtOnce()
{
    // Two films sharing half their lines, translated at the same time into one file.
    const QStringList one = numberedTexts(QStringLiteral("line"), 300);
    const QStringList two = numberedTexts(QStringLiteral("line"), 300, 150);
    start(one);
    const QString otherFilm = dir->filePath(QStringLiteral("other.srt"));
    QVERIFY(writeFile(otherFilm, subrip(two)));
    fake->setLatencyMs(5);
    Child first;
    Child second;
    first.start({ QStringLiteral("translate"), storePath(), filmPath, fake->baseUrl(), QStringLiteral("5") });
    second.start({ QStringLiteral("translate"), storePath(), otherFilm, fake->baseUrl(), QStringLiteral("5") });
    QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, kChildTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(second.process.state(), QProcess::NotRunning, kChildTimeoutMs);
    QCOMPARE(first.process.exitCode(), 0);
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(strings(first.printed("column")), translatedInto(QStringLiteral("en"), one));
    QCOMPARE(strings(second.printed("column")), translatedInto(QStringLiteral("en"), two));
    // Nothing about the file reached either person.
    for (const Child *child : { &first, &second }) {
        const QStringList messages = strings(child->printed("messages"));
        const QStringList aboutTheFile = messages.filter(QStringLiteral("translations.sqlite"));
        QVERIFY2(aboutTheFile.isEmpty(), qPrintable(aboutTheFile.join(QLatin1Char('\n'))));
        QCOMPARE(messages.filter(QStringLiteral("locked"), Qt::CaseInsensitive), QStringList());
        QCOMPARE(messages.constLast(), QStringLiteral("Translated 300 strings..."));
    }
    // Everything either brought is in the file.
    TranslationStore store(storePath());
    for (const QString &text : one + two) {
        const std::optional<TranslationResult> kept = store.find(QStringLiteral("en"), text, false);
        QVERIFY2(kept, qPrintable(text));
        QCOMPARE(kept->text, QStringLiteral("[en] ") + text);
    }
    QCOMPARE(store.translationCount(), 450);
}

void TestStoredWork::windowWorksWhenStoreCannotServe_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("notice");

    QTest::newRow("damaged file") << QStringLiteral("garbage") << QStringLiteral("was damaged");
    QTest::newRow("newer schema") << QStringLiteral("future") << QStringLiteral("newer version");
    QTest::newRow("locked by another program") << QStringLiteral("locked") << QStringLiteral("held by another");
    // What a read-only home does, for a user no permission bit stops.
    QTest::newRow("data folder cannot be made") << QStringLiteral("no folder") << QStringLiteral("cannot be made");
}

void TestStoredWork::windowWorksWhenStoreCannotServe()
{
    QFETCH(QString, state);
    QFETCH(QString, notice);
    const QStringList texts = numberedTexts(QStringLiteral("line"), 12);
    start(texts);
    const QString folder = QFileInfo(storePath()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    sqlite3 *holder = nullptr;
    const auto release = qScopeGuard([&holder] { sqlite3_close(holder); });
    const QByteArray garbage = QByteArray("no database here\n").repeated(500);
    if (state == QLatin1String("garbage")) {
        QVERIFY(writeFile(storePath(), garbage));
    } else if (state != QLatin1String("no folder")) {
        QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &holder), SQLITE_OK);
        const char *sql = state == QLatin1String("future")
            ? "PRAGMA user_version = 7"
            : "CREATE TABLE other (x); BEGIN EXCLUSIVE; INSERT INTO other VALUES (1)";
        QCOMPARE(sqlite3_exec(holder, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "a file where the folder goes"));
    }

    StatusLog log(*window);
    QVERIFY(translateFilm(*window, filmPath));
    QCOMPARE(column(window->tableWidget, 1), translatedInto(QStringLiteral("en"), texts));
    // Edits, a second listing and a second Translate say nothing more.
    window->tableWidget->item(0, 1)->setText(QStringLiteral("edit"));
    QTest::qWait(2 * WorkAutosave::kWriteDelayMs);
    window->openChosenFile(filmPath);
    QVERIFY(translateFilm(*window, filmPath));
    // The listing waits on the unsaved edit (no answer given), and the second Translate leaves the edit as it is.
    QStringList edited = translatedInto(QStringLiteral("en"), texts);
    edited[0] = QStringLiteral("edit");
    QCOMPARE(column(window->tableWidget, 1), edited);
    QCOMPARE(log.countContaining(notice), 1);
    QCOMPARE(log.countContaining(QDir::toNativeSeparators(folder)), 1);
    if (state == QLatin1String("garbage")) {
        const QStringList aside
            = QDir(folder).entryList({ QStringLiteral("translations.sqlite.damaged-*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(folder).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        // The new file took the translations.
        QCOMPARE(fake->requestCount(), 1);
    }
}

void TestStoredWork::editsComeBackAfterCrash()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 5);
    start(texts);
    Child child;
    child.start({ QStringLiteral("edit"), storePath(), filmPath, fake->baseUrl(), QStringLiteral("100") });
    QTRY_VERIFY_WITH_TIMEOUT(child.hasPrinted("messages"), kChildTimeoutMs);
    const QStringList before = strings(child.printed("column"));
    QCOMPARE(before.at(1), QStringLiteral("hand edit\nof row 1"));
    QCOMPARE(before.at(3), QString());
    // The edits reach the file a moment after they are made; then the power goes.
    ServiceFile film;
    film.setFilePath(filmPath);
    QCOMPARE(film.parseItems(), ParseOk);
    const QByteArray hash = WorkAutosave::contentHash(*film.items);
    {
        TranslationStore reader(storePath());
        QTRY_VERIFY_WITH_TIMEOUT(
            reader.keptWork(filmPath, hash, 5).newest && reader.keptWork(filmPath, hash, 5).newest->texts == before,
            kChildTimeoutMs);
    }
    child.kill();

    window->openChosenFile(filmPath);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxRestoreWork"))), kWorkTimeoutMs);
    QVERIFY2(box->text().contains(QStringLiteral("(4 rows)")), qPrintable(box->text()));
    clickButton(box, QStringLiteral("Restore"));
    QCOMPARE(column(window->tableWidget, 1), before);
    QCOMPARE(window->targetLanguage, QStringLiteral("en"));
    QCOMPARE(window->comboBoxDeSt->currentText(), QStringLiteral("en"));
    QVERIFY(window->canBeSave);
    QCOMPARE(fake->requestCount(), 1);
}

void TestStoredWork::saveOrCloseWithoutSavingForgetsWork()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    window->tableWidget->item(0, 1)->setText(QStringLiteral("mine"));
    ServiceFile film;
    film.setFilePath(filmPath);
    QCOMPARE(film.parseItems(), ParseOk);
    const QByteArray hash = WorkAutosave::contentHash(*film.items);
    TranslationStore reader(storePath());
    QTRY_VERIFY_WITH_TIMEOUT(reader.keptWork(filmPath, hash, 3).newest, kWorkTimeoutMs);

    window->on_pushButtonSaveFile_clicked();
    QVERIFY2(statusText(*window).startsWith(QStringLiteral("已保存... ")), qPrintable(statusText(*window)));
    QVERIFY(!reader.keptWork(filmPath, hash, 3).newest);
    // Listed again: nothing to offer (an offer opens with the listing).
    window->openChosenFile(filmPath);
    QVERIFY(!openBox(*window, QStringLiteral("messageBoxRestoreWork")));

    // Work given up when the window closes goes the same way.
    QVERIFY(translateFilm(*window, filmPath));
    QTRY_VERIFY_WITH_TIMEOUT(reader.keptWork(filmPath, hash, 3).newest, kWorkTimeoutMs);
    window->forgetUnsavedWork();
    QVERIFY(!reader.keptWork(filmPath, hash, 3).newest);
    delete window;
    window = nullptr;
    QVERIFY(!reader.keptWork(filmPath, hash, 3).newest);
}

void TestStoredWork::offerAnswered_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("offeredAgain");

    // Restored work is unsaved work: listing again asks, and opening without saving gives it up.
    QTest::newRow("restore") << QStringLiteral("Restore") << true << false;
    // The work is given up: not shown, never offered again.
    QTest::newRow("discard") << QStringLiteral("Discard") << false << false;
    // Nothing happens to the work: the next listing offers it again.
    QTest::newRow("not now") << QStringLiteral("Not Now") << false << true;
}

void TestStoredWork::offerAnswered()
{
    QFETCH(QString, button);
    QFETCH(bool, restored);
    QFETCH(bool, offeredAgain);
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    window->tableWidget->item(2, 1)->setText(QStringLiteral("mine"));
    // Closed with its work unsaved; a new window lists the file.
    replaceWindow();
    const int requests = fake->requestCount();
    const QStringList empty = { QString(), QString(), QString() };
    for (const bool again : { false, true }) {
        if (again && restored)
            unsavedWorkAnswers = { UnsavedWorkAnswer::Discard };
        window->openChosenFile(filmPath);
        QMessageBox *box = nullptr;
        // The offer, if any, opens with the listing.
        if (again && !offeredAgain) {
            QVERIFY(!openBox(*window, QStringLiteral("messageBoxRestoreWork")));
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxRestoreWork"))), kWorkTimeoutMs);
        QVERIFY2(box->text().contains(QStringLiteral("(3 rows)")), qPrintable(box->text()));
        clickButton(box, button);
        QCOMPARE(column(window->tableWidget, 1),
            restored
                ? QStringList({ QStringLiteral("[en] line 0"), QStringLiteral("[en] line 1"), QStringLiteral("mine") })
                : empty);
        QCOMPARE(window->canBeSave, restored);
    }
    QCOMPARE(asked.size(), restored ? 1 : 0);
    QCOMPARE(fake->requestCount(), requests);
}

void TestStoredWork::forgettingFromTheWindow()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 4);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    QCOMPARE(window->translationMemory.size(), 4);
    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxForgetStored"))), kWorkTimeoutMs);
    // Cancel forgets nothing.
    clickButton(box, QStringLiteral("Cancel"));
    TranslationStore reader(storePath());
    QCOMPARE(reader.translationCount(), 4);

    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxForgetStored"))), kWorkTimeoutMs);
    clickButton(box, QStringLiteral("Forget"));
    QCOMPARE(statusText(*window), QStringLiteral("Stored translations forgotten."));
    QCOMPARE(reader.translationCount(), 0);
    QCOMPARE(window->translationMemory.size(), 0);
    // Translating the rows again asks the service again.
    window->tableWidget->selectAll();
    window->translateSelectedRows();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), kWorkTimeoutMs);
    QCOMPARE(fake->requestCount(), 2);

    // Another window's read keeps what is deleted readable in the file until it ends: said, not called done.
    sqlite3 *otherWindow = nullptr;
    const auto release = qScopeGuard([&otherWindow] { sqlite3_close(otherWindow); });
    QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &otherWindow), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(otherWindow, "BEGIN; SELECT count(*) FROM translations", nullptr, nullptr, nullptr), SQLITE_OK);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxForgetStored"))), kWorkTimeoutMs);
    clickButton(box, QStringLiteral("Forget"));
    QCOMPARE(statusText(*window),
        QStringLiteral("Stored translations could not all be forgotten: another Quendral window or another program is "
                       "reading %1, which keeps what was deleted until it lets go.")
            .arg(QDir::toNativeSeparators(storePath())));
    QCOMPARE(reader.translationCount(), 0);
}

void TestStoredWork::unansweredWorkStaysBesideNewWork_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QString>("newWorkRows");

    QTest::newRow("not now, then an edit") << false << false << QStringLiteral("(1 rows)");
    QTest::newRow("not now, then a translate") << false << true << QStringLiteral("(3 rows)");
    QTest::newRow("escape, then an edit") << true << false << QStringLiteral("(1 rows)");
    QTest::newRow("escape, then a translate") << true << true << QStringLiteral("(3 rows)");
}

void TestStoredWork::unansweredWorkStaysBesideNewWork()
{
    QFETCH(bool, escape);
    QFETCH(bool, translate);
    QFETCH(QString, newWorkRows);
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    window->tableWidget->item(2, 1)->setText(QStringLiteral("mine"));
    const QStringList earlier = column(window->tableWidget, 1);
    replaceWindow();

    // The earlier work is offered and left unanswered; this window's own work comes after.
    window->openChosenFile(filmPath);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()), kWorkTimeoutMs);
    if (escape)
        QTest::keyClick(box, Qt::Key_Escape);
    else
        clickButton(box, QStringLiteral("Not Now"));
    QTRY_VERIFY_WITH_TIMEOUT(!offer(), kWorkTimeoutMs);
    if (translate) {
        window->on_pushButtonTranslate_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), kChildTimeoutMs);
    } else {
        window->tableWidget->item(0, 1)->setText(QStringLiteral("later"));
    }
    const QStringList later = column(window->tableWidget, 1);
    replaceWindow();

    // Both are offered, the newest first; discarding it offers the earlier one, whole.
    const int requests = fake->requestCount();
    window->openChosenFile(filmPath);
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()), kWorkTimeoutMs);
    QVERIFY2(box->text().contains(newWorkRows), qPrintable(box->text()));
    clickButton(box, QStringLiteral("Discard"));
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()), kWorkTimeoutMs);
    QVERIFY2(box->text().contains(QStringLiteral("(3 rows)")), qPrintable(box->text()));
    clickButton(box, QStringLiteral("Restore"));
    QCOMPARE(column(window->tableWidget, 1), earlier);
    QVERIFY(column(window->tableWidget, 1) != later);
    QCOMPARE(fake->requestCount(), requests);
    // Restored, it is this listing's work: a save drops it, and nothing is left to offer.
    window->on_pushButtonSaveFile_clicked();
    window->openChosenFile(filmPath);
    QVERIFY(!offer());
}

void TestStoredWork::restoredWorkKeepsItsLanguage_data()
{
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QString>("languageAfter");
    QTest::addColumn<QString>("saved");

    // The box was switched away after the Translate: the texts are English, and saved as such.
    QTest::newRow("translated, then the box switched") << true << QStringLiteral("en") << QStringLiteral("film-en.srt");
    // Hand edits in no translated language were not saveable, and are not once restored either.
    QTest::newRow("hand edits alone") << false << QStringLiteral("es") << QString();
}

void TestStoredWork::restoredWorkKeepsItsLanguage()
{
    QFETCH(bool, translate);
    QFETCH(QString, languageAfter);
    QFETCH(QString, saved);
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    if (translate) {
        QVERIFY(translateFilm(*window, filmPath));
    } else {
        window->openChosenFile(filmPath);
        for (int row = 0; row < texts.size(); ++row)
            window->tableWidget->item(row, 1)->setText(QStringLiteral("typed %1").arg(row));
    }
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    window->tableWidget->item(0, 1)->setText(QStringLiteral("edited after the switch"));
    const QStringList work = column(window->tableWidget, 1);
    replaceWindow();

    window->comboBoxDeSt->setCurrentText(QStringLiteral("es"));
    window->openChosenFile(filmPath);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()), kWorkTimeoutMs);
    clickButton(box, QStringLiteral("Restore"));
    QCOMPARE(column(window->tableWidget, 1), work);
    QCOMPARE(window->targetLanguage, languageAfter);
    QCOMPARE(window->comboBoxDeSt->currentText(), languageAfter);
    QCOMPARE(window->canBeSave, !saved.isEmpty());
    window->on_pushButtonSaveFile_clicked();
    const QStringList written = QDir(dir->path()).entryList({ QStringLiteral("film-*.srt") }, QDir::Files);
    QCOMPARE(written, saved.isEmpty() ? QStringList() : QStringList { saved });
}

void TestStoredWork::translateKeepsWorkUntilItsFillIsKept_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("filled");

    // A crash now would find the hand edit kept, as a Cancel gives it back.
    QTest::newRow("still running") << QStringLiteral("none") << false;
    QTest::newRow("cancelled with nothing back") << QStringLiteral("cancel") << false;
    // The finished fill, once kept, takes the place of the work before it.
    QTest::newRow("finished") << QStringLiteral("finish") << true;
}

void TestStoredWork::translateKeepsWorkUntilItsFillIsKept()
{
    QFETCH(QString, end);
    QFETCH(bool, filled);
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    window->tableWidget->item(1, 1)->setText(QStringLiteral("mine"));
    const QStringList edited = column(window->tableWidget, 1);
    const QByteArray hash = filmHash();
    TranslationStore reader(storePath());
    const auto kept = [&reader, &hash, this] {
        const std::optional<TranslationStore::Work> work = reader.keptWork(filmPath, hash, 3).newest;
        return work ? work->texts : QStringList();
    };
    QTRY_COMPARE_WITH_TIMEOUT(kept(), edited, kWorkTimeoutMs);

    // French is not in the store: this Translate asks the service, which holds it until told otherwise.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    if (end != QLatin1String("finish"))
        fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    // Asked first, for the English edit it replaces.
    confirmAnswers = { true };
    window->on_pushButtonTranslate_clicked();
    if (end == QLatin1String("finish"))
        QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), kChildTimeoutMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(fake->requestCount() > 1, kChildTimeoutMs);
    if (end == QLatin1String("cancel")) {
        window->cancelTranslation();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), kChildTimeoutMs);
        QCOMPARE(column(window->tableWidget, 1), edited);
    }
    // Longer than any write waits.
    QTest::qWait(3 * WorkAutosave::kWriteDelayMs);
    QCOMPARE(window->isTranslating(), end == QLatin1String("none"));
    QCOMPARE(kept(), filled ? translatedInto(QStringLiteral("fr"), texts) : edited);
    window->cancelTranslation();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), kChildTimeoutMs);
}

void TestStoredWork::damagedWorkIsNamedOnceAndDropped()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    window->tableWidget->item(0, 1)->setText(QStringLiteral("mine"));
    replaceWindow();
    // One bit flipped in a row's number: 2^30 past the film's last.
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        const auto close = qScopeGuard([db] { sqlite3_close(db); });
        QCOMPARE(
            sqlite3_exec(db, "UPDATE unsaved_rows SET row = row + 1073741824 WHERE row = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
        QCOMPARE(sqlite3_changes(db), 1);
    }
    StatusLog log(*window);
    const WorkAutosave *autosave = window->findChild<WorkAutosave *>();
    QVERIFY(autosave);
    for (int listing = 0; listing < 2; ++listing) {
        window->openChosenFile(filmPath);
        QCOMPARE(window->tableWidget->rowCount(), 3);
        // The kept work is looked for once the film's key is known.
        QTRY_VERIFY_WITH_TIMEOUT(autosave->isKeyed(), kWorkTimeoutMs);
        QVERIFY(!offer());
    }
    QCOMPARE(log.countContaining(QStringLiteral("Unsaved work kept for film.srt was damaged and is dropped.")), 1);
    QCOMPARE(column(window->tableWidget, 1), QStringList({ QString(), QString(), QString() }));
    // The window goes on: its own work is kept and offered as any other.
    window->tableWidget->item(2, 1)->setText(QStringLiteral("after"));
    replaceWindow();
    window->openChosenFile(filmPath);
    QTRY_VERIFY_WITH_TIMEOUT(offer(), kWorkTimeoutMs);
}

void TestStoredWork::windowEndWaitsForAnotherConnectionsWrite()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 3);
    start(texts);
    QVERIFY(translateFilm(*window, filmPath));
    const QByteArray hash = filmHash();
    TranslationStore reader(storePath());
    const auto kept = [&reader, &hash, this] {
        const std::optional<TranslationStore::Work> work = reader.keptWork(filmPath, hash, 3).newest;
        return work ? work->texts : QStringList();
    };
    QTRY_COMPARE_WITH_TIMEOUT(kept(), column(window->tableWidget, 1), kWorkTimeoutMs);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("mine"));
    const QStringList edited = column(window->tableWidget, 1);

    // Another connection (the store's merge after a Translate, another window) writes as the window ends, for less
    // than a store waits for a lock: the edit is kept once it is done, not given up as busy.
    std::promise<void> locked;
    int began = SQLITE_ERROR;
    std::thread writer([path = QFile::encodeName(storePath()), &locked, &began] {
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_busy_timeout(db, TranslationStore::kBusyTimeoutMs);
        began = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(TranslationStore::kBusyTimeoutMs / 10));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    locked.get_future().wait();
    replaceWindow();
    writer.join();
    QCOMPARE(began, SQLITE_OK);
    QCOMPARE(kept(), edited);
}

void TestStoredWork::fillKilledHalfWayIsOfferedBesideTheWorkBefore()
{
    const QStringList texts = numberedTexts(QStringLiteral("line"), 50);
    start(texts);
    const QByteArray hash = filmHash();
    TranslationStore reader(storePath());
    const auto newest = [&reader, &hash, this] { return reader.keptWork(filmPath, hash, 50).newest; };
    // The work before: a finished Translate with two hand edits, kept, then the power goes.
    QStringList before;
    {
        Child child;
        child.start({ QStringLiteral("edit"), storePath(), filmPath, fake->baseUrl(), QStringLiteral("10") });
        QTRY_VERIFY_WITH_TIMEOUT(child.hasPrinted("messages"), kChildTimeoutMs);
        before = strings(child.printed("column"));
        QTRY_VERIFY_WITH_TIMEOUT(newest() && newest()->texts == before, kChildTimeoutMs);
        child.kill();
    }
    // A Translate into French in a new run: three requests of ten answered, then the service blocks, and the
    // power goes once what came back is kept.
    fake->setQuota(3);
    {
        Child child;
        child.start({ QStringLiteral("refill"), storePath(), filmPath, fake->baseUrl(), QStringLiteral("10") });
        QTRY_VERIFY_WITH_TIMEOUT(newest() && newest()->filledRows == 30, kChildTimeoutMs);
        child.kill();
    }
    fake->setQuota(-1);
    QStringList partial = translatedInto(QStringLiteral("fr"), texts.mid(0, 30));
    while (partial.size() < texts.size())
        partial.append(QString());
    QCOMPARE(newest()->texts, partial);
    QCOMPARE(newest()->targetLanguage, QStringLiteral("fr"));

    // What came back is offered first; discarded, the work before it is offered, whole.
    window->openChosenFile(filmPath);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()), kWorkTimeoutMs);
    QVERIFY2(box->text().contains(QStringLiteral("(30 rows)")), qPrintable(box->text()));
    clickButton(box, QStringLiteral("Discard"));
    QTRY_VERIFY_WITH_TIMEOUT((box = offer()) && box->text().contains(QStringLiteral("(49 rows)")), kWorkTimeoutMs);
    clickButton(box, QStringLiteral("Restore"));
    QCOMPARE(column(window->tableWidget, 1), before);
    QCOMPARE(window->targetLanguage, QStringLiteral("en"));
}

void TestStoredWork::filmOf100000RowsIsKeptByTheRow()
{
    // The document and its kept work without a window: listing, a fill, an edit, a save.
    const int rows = 100000;
    SubtitleDocument entries;
    entries.entries.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        SubtitleItem item;
        item.number = row + 1;
        item.startTime = qint64(row) * 1000;
        item.endTime = item.startTime + 900;
        item.text = QStringLiteral("line %1").arg(row);
        entries.entries.append(item);
    }
    const QString source = QDir(storeDir->path()).filePath(QStringLiteral("long.srt"));
    TranslationDocument document;
    TranslationMemory memory;
    WorkAutosave autosave(&document, &memory);
    autosave.setStorePath(storePath());
    document.list(source, entries);
    QTRY_VERIFY_WITH_TIMEOUT(autosave.isKeyed(), kWorkTimeoutMs);
    QCOMPARE(autosave.contentHash(entries), WorkAutosave::contentHash(entries));
    TranslationDocument::Column column;
    column.language = QStringLiteral("en");
    for (int row = 0; row < rows; ++row)
        column.texts.append(row % 7 == 3 ? QString() : QStringLiteral("[en] line %1").arg(row));
    document.setColumn(column);
    document.setLanguage(QStringLiteral("en"));

    TranslationStore reader(storePath());
    const QByteArray hash = WorkAutosave::contentHash(entries);
    const auto kept = [&reader, &hash, &source] { return reader.keptWork(source, hash, rows).newest; };
    // Written in slices, offered only once whole.
    QTRY_VERIFY_WITH_TIMEOUT(kept(), kChildTimeoutMs);
    QCOMPARE(kept()->texts, document.translations());
    QCOMPARE(kept()->filledRows, rows - rows / 7 - (rows % 7 > 3 ? 1 : 0));
    // An edit, then the one after it: each a row of its own, in the same entry.
    const qint64 id = kept()->id;
    document.editTranslation(99999, QStringLiteral("last, by hand"));
    document.editTranslation(3, QStringLiteral("filled by hand"));
    QTRY_VERIFY_WITH_TIMEOUT(kept()->texts.at(3) == QStringLiteral("filled by hand"), kChildTimeoutMs);
    QCOMPARE(kept()->id, id);
    QCOMPARE(kept()->texts, document.translations());
    // Saved: the entry and its rows go.
    autosave.forgetWork();
    QVERIFY(!kept());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    const auto rowsLeft = [db] {
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM unsaved_rows", -1, &count, nullptr);
        const int left = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
        sqlite3_finalize(count);
        return left;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowsLeft(), 0, kChildTimeoutMs);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(app.arguments().mid(2));
    TestStoredWork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storedwork.moc"
