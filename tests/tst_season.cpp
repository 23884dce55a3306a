// A season without a window: which files a choice of folders and files makes, refused files kept beside the others,
// an episode shown in place of another keeping what was made of each, and one job over every episode that sends a
// shared text once and routes each answer to its episode.

#include "document/season.h"
#include "document/seasonRun.h"
#include "fakeTranslateServer.h"
#include "testFiles.h"
#include "testTimeouts.h"
#include "translation/translationMemory.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Builds SubRip bytes in which cue i is numbered i + 1 and runs from second i % 10 to 900 ms later
// in that same second, with its text as UTF-8. For example, i = 12 gives "13", then "00:00:02,000
// --> 00:00:02,900", then the text. Cue times repeat every ten cues, so two files with the same
// number of cues share their timings.
QByteArray subripOf(const QStringList &texts)
{
    QByteArray out;
    for (int i = 0; i < texts.size(); ++i)
        out += QByteArray::number(i + 1) + "\n00:00:0" + QByteArray::number(i % 10) + ",000 --> 00:00:0"
            + QByteArray::number(i % 10) + ",900\n" + texts.at(i).toUtf8() + "\n\n";
    return out;
}

// Turns UTF-8 literals into a QStringList, so that expected lists can be written inline with
// non-ASCII text.
QStringList names(std::initializer_list<const char *> utf8)
{
    QStringList list;
    for (const char *text : utf8)
        list.append(QString::fromUtf8(text));
    return list;
}

} // namespace

// QtTest reuses one object for every test function, so init and cleanup reset the folder, m_shown
// and m_shownFile. Each Season is given pointers to these two members as the place where its shown
// episode lives.
class TestSeason : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chosenPathsExpand_data();
    void chosenPathsExpand();
    void refusedEpisodeStaysListed();
    void showingKeepsEachEpisode();
    void progressLine_data();
    void progressLine();
    void oneJobSendsSharedTextsOnce();
    void sentencesRunOnWithinAnEpisodeOnly();
    void onlyRowsWithoutTranslationAreSent();

private:
    QString write(const QString &name, const QStringList &texts);
    QTemporaryDir *m_dir = nullptr;
    TranslationDocument m_shown;
    ServiceFile m_shownFile;
};

void TestSeason::init()
{
    // Each test writes its files into a new temporary folder, so no file from an earlier test is
    // listed.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // Lists an empty path and an empty subtitle document into m_shown, so no episode from the
    // previous test stays shown.
    m_shown.list(QString(), SubtitleDocument());
    m_shownFile = ServiceFile();
}

void TestSeason::cleanup()
{
    // A QTemporaryDir removes its folder and everything in it when deleted.
    delete m_dir;
    m_dir = nullptr;
}

// Writes `texts` as SubRip under `name`, relative to the test's folder, and returns the absolute
// path. It returns an empty string if the write fails, which callers check.
QString TestSeason::write(const QString &name, const QStringList &texts)
{
    const QString path = m_dir->filePath(name);
    if (!writeFile(path, subripOf(texts)))
        return QString();
    return path;
}

void TestSeason::chosenPathsExpand_data()
{
    QTest::addColumn<QStringList>("files"); // made in the folder "s"
    QTest::addColumn<QStringList>("chosen"); // relative to the test's folder
    QTest::addColumn<QStringList>("expected");

    // Episode 10 after episode 9, not after 1.
    QTest::newRow("a folder: its .srt files in natural order")
        << names({ "s/ep10.srt", "s/ep9.srt", "s/ep1.SRT", "s/notes.txt" }) << names({ "s" })
        << names({ "s/ep1.SRT", "s/ep9.srt", "s/ep10.srt" });
    // Only a.srt is expected: "s/extra/b.srt" sits one level below the chosen folder.
    QTest::newRow("a folder's subfolders are not read")
        << names({ "s/a.srt", "s/extra/b.srt" }) << names({ "s" }) << names({ "s/a.srt" });
    // Chosen files are not sorted, and the second "s/b.srt" is dropped, so b.srt keeps its first
    // place.
    QTest::newRow("files stay as chosen, once each")
        << names({ "s/b.srt", "s/a.srt" }) << names({ "s/b.srt", "s/a.srt", "s/b.srt" })
        << names({ "s/b.srt", "s/a.srt" });
}

void TestSeason::chosenPathsExpand()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, expected);
    // Every listed file is written, the .txt one included, each with a single cue "x", so that
    // only the extension and place decide what expandChosenPaths keeps.
    for (const QString &file : qAsConst(files))
        QVERIFY(!write(file, { QStringLiteral("x") }).isEmpty());
    QStringList absolute;
    for (const QString &path : qAsConst(chosen))
        absolute.append(m_dir->filePath(path));
    QStringList relative;
    // Results are made relative to the temporary folder, so the expected lists stay free of the
    // random folder path.
    for (const QString &path : Season::expandChosenPaths(absolute))
        relative.append(QDir(m_dir->path()).relativeFilePath(path));
    QCOMPARE(relative, expected);
}

void TestSeason::refusedEpisodeStaysListed()
{
    const QString first = write(QStringLiteral("e1.srt"), { QStringLiteral("One") });
    const QString latin1 = m_dir->filePath(QStringLiteral("e2.srt"));
    // The bytes are Latin-1 (0xE9 for é), which is not valid UTF-8, so this episode is refused on
    // the first read while the others list.
    QVERIFY(writeFile(latin1, QByteArray("1\n00:00:01,000 --> 00:00:02,000\nCaf\xe9 cr\xe8me br\xfbl\xe9\x65\n\n")));
    const QString third = write(QStringLiteral("e3.srt"), { QStringLiteral("Three") });
    Season season(&m_shown, &m_shownFile);
    // read succeeds for the season as a whole even though one of its three files is refused.
    QVERIFY(season.read({ first, latin1, third }));
    QCOMPARE(season.size(), 3);
    QVERIFY(season.isListed(0));
    QVERIFY(!season.isListed(1));
    QVERIFY(season.isListed(2));
    QVERIFY2(season.describe(1).startsWith(QStringLiteral("e2.srt · refused: ")), qPrintable(season.describe(1)));
    QVERIFY(!season.episode(1).file.readEncodingGuess.isEmpty());
    // A refused episode is left out of the translation order and cannot be shown, yet it keeps its
    // slot at index 1.
    QCOMPARE(season.translationOrder(), QVector<int>({ 0, 2 }));
    QVERIFY(!season.show(1));
    // Read again in the encoding the person chose, it lists.
    QVERIFY(season.readInEncoding(1, "ISO-8859-1"));
    QCOMPARE(season.documentOf(1)->sources(), QStringList { QStringLiteral("Café crème brûlée") });
}

void TestSeason::showingKeepsEachEpisode()
{
    const QString first = write(QStringLiteral("e1.srt"), { QStringLiteral("One"), QStringLiteral("Two") });
    const QString second = write(QStringLiteral("e2.srt"), { QStringLiteral("Three") });
    Season season(&m_shown, &m_shownFile);
    QVERIFY(season.read({ first, second }));
    // Spies on `listed` to check that showing an episode lists it into the shared document exactly
    // once.
    QSignalSpy listed(&m_shown, &TranslationDocument::listed);
    QVERIFY(season.show(0));
    QCOMPARE(listed.count(), 1);
    QCOMPARE(m_shown.path(), first);
    QCOMPARE(m_shownFile.filePath, first);
    // The edit and the modified mark are made on the shared document, and showing another episode
    // must store them with episode 0.
    m_shown.editTranslation(1, QStringLiteral("Deux"));
    m_shown.setModified(true);
    QVERIFY(season.show(1));
    QCOMPARE(m_shown.sources(), QStringList { QStringLiteral("Three") });
    QCOMPARE(m_shownFile.filePath, second);
    // The shared document now carries episode 1's state, which was never modified. Episode 0's
    // edit is kept in the season, so anyModified and modifiedNames still report it by file name.
    QVERIFY(!m_shown.isModified());
    QCOMPARE(season.documentOf(0)->translation(1), QStringLiteral("Deux"));
    QVERIFY(season.anyModified());
    QCOMPARE(season.modifiedNames(), QStringList { QStringLiteral("e1.srt") });
    // Showing episode 0 again brings back both its edited row and its modified mark.
    QVERIFY(season.show(0));
    QCOMPARE(m_shown.translation(1), QStringLiteral("Deux"));
    QVERIFY(m_shown.isModified());
    QCOMPARE(season.fileOf(1)->filePath, second);
    QCOMPARE(season.translationOrder(), QVector<int>({ 0, 1 }));
}

void TestSeason::progressLine_data()
{
    QTest::addColumn<int>("episode");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("doneAtFirstAnswer");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");

    // A doneAtFirstAnswer of -1 means that no answer has arrived yet, so the line has no estimate
    // part.
    QTest::newRow("before any answer: no estimate")
        << 1 << 0 << -1 << qint64(0) << QString() << QStringLiteral("Episode 1 of 8 · 0 of 5,600 texts");
    // 1,000 texts answered in 30 s after the first answer, 4,360 to go: about 2.2 minutes.
    QTest::newRow("an estimate in minutes")
        << 3 << 1240 << 240 << qint64(30000) << QString()
        << QStringLiteral("Episode 3 of 8 · 1,240 of 5,600 texts · about 3 min left");
    // When a status is given, it takes the place of the time estimate.
    QTest::newRow("a wait said in the estimate's place")
        << 2 << 700 << 0 << qint64(5000) << QStringLiteral("waiting 5 s")
        << QStringLiteral("Episode 2 of 8 · 700 of 5,600 texts · waiting 5 s");
}

void TestSeason::progressLine()
{
    QFETCH(int, episode);
    QFETCH(int, done);
    QFETCH(int, doneAtFirstAnswer);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, status);
    QFETCH(QString, expected);
    // firstAnswerMs is 0, so all of elapsedMs counts as time since the first answer. The total is
    // fixed at 5,600 texts over 8 episodes.
    TranslationRun::Progress progress;
    progress.done = done;
    progress.total = 5600;
    progress.doneAtFirstAnswer = doneAtFirstAnswer;
    progress.firstAnswerMs = 0;
    progress.elapsedMs = elapsedMs;
    progress.status = status;
    QCOMPARE(SeasonRun::progressLine(episode, 8, progress), expected);
}

void TestSeason::oneJobSendsSharedTextsOnce()
{
    // The two episodes share "Previously" and "Walter": six rows, but only four distinct texts.
    const QString first = write(
        QStringLiteral("e1.srt"), { QStringLiteral("Previously"), QStringLiteral("Alpha"), QStringLiteral("Walter") });
    const QString second = write(
        QStringLiteral("e2.srt"), { QStringLiteral("Previously"), QStringLiteral("Beta"), QStringLiteral("Walter") });
    Season season(&m_shown, &m_shownFile);
    QVERIFY(season.read({ first, second }));
    // Episode 1 (index 1) is shown, so the run should begin with its rows.
    QVERIFY(season.show(1));
    FakeTranslateServer fake;
    QVERIFY(fake.listen());
    TranslationClient::Options options;
    // No pauses or back-off keep the test fast. Two texts per chunk force several requests, so the
    // test can check which request came first.
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 0;
    options.maxTextsPerChunk = 2;
    options.mirrorHost = fake.baseUrl();
    TranslationMemory memory;
    // Only the fake's base URL is given, and options.mirrorHost also points at the fake, so no
    // request leaves the machine.
    auto *run = new SeasonRun(&season, { fake.baseUrl() }, options, &memory);
    QSignalSpy finished(run, &SeasonRun::finished);
    QSignalSpy progress(run, &SeasonRun::progressChanged);
    run->start(QStringLiteral("fr"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkTimeoutMs);
    QVERIFY(finished.at(0).at(0).value<TranslationOutcome>().ok());
    QStringList sent;
    // Texts from every request are gathered and sorted, since only the first request's content is
    // pinned down. Four distinct texts means each shared text went out once.
    for (const FakeTranslateServer::Request &request : qAsConst(fake.requests))
        sent += request.texts;
    sent.sort();
    QCOMPARE(sent, names({ "Alpha", "Beta", "Previously", "Walter" }));
    // The shown episode went first.
    QCOMPARE(fake.requests.first().texts.first(), QStringLiteral("Previously"));
    QVERIFY(fake.requests.first().texts.contains(QStringLiteral("Beta")));
    // A shared answer reaches both episodes: each gets "[fr] Previously" and "[fr] Walter" in its
    // own rows.
    QCOMPARE(season.documentOf(0)->translations(), names({ "[fr] Previously", "[fr] Alpha", "[fr] Walter" }));
    QCOMPARE(m_shown.translations(), names({ "[fr] Previously", "[fr] Beta", "[fr] Walter" }));
    QCOMPARE(season.episode(0).state, Season::State::Translated);
    // The count is six, not four: progress counts rows over every episode, not distinct texts
    // sent.
    QVERIFY(progress.last().at(0).toString().startsWith(QStringLiteral("Episode 2 of 2 · 6 of 6 texts")));
}

void TestSeason::sentencesRunOnWithinAnEpisodeOnly()
{
    // Episode 1 ends in the middle of a sentence that episode 2 seems to carry on, at the same time of its own film;
    // episode 3 holds a sentence over two cues.
    const QString first = write(QStringLiteral("e1.srt"), { QStringLiteral("We saw the") });
    const QString second = write(QStringLiteral("e2.srt"), { QStringLiteral("old harbour at dawn.") });
    const QString third
        = write(QStringLiteral("e3.srt"), { QStringLiteral("I went to the"), QStringLiteral("market yesterday.") });
    Season season(&m_shown, &m_shownFile);
    QVERIFY(season.read({ first, second, third }));
    QVERIFY(season.show(0));
    FakeTranslateServer fake;
    QVERIFY(fake.listen());
    TranslationClient::Options options;
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 0;
    options.blockWaitLimitMs = 0;
    options.mirrorHost = fake.baseUrl();
    // No translation memory is given, so every text has to come from the fake.
    auto *run = new SeasonRun(&season, { fake.baseUrl() }, options, nullptr);
    QSignalSpy finished(run, &SeasonRun::finished);
    run->start(QStringLiteral("fr"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkTimeoutMs);
    QStringList sent;
    for (const FakeTranslateServer::Request &request : qAsConst(fake.requests))
        sent += request.texts;
    QVERIFY2(sent.contains(QStringLiteral("We saw the")), qPrintable(sent.join(QLatin1Char('|'))));
    QVERIFY2(sent.contains(QStringLiteral("old harbour at dawn.")), qPrintable(sent.join(QLatin1Char('|'))));
    // Episode 3's sentence went whole: one text for its two cues.
    QCOMPARE(sent.size(), 3);
    // Episode 2 gets back only its own row, so the text from episode 1 was never joined to it.
    QCOMPARE(season.documentOf(1)->translations(), QStringList { QStringLiteral("[fr] old harbour at dawn.") });
}

void TestSeason::onlyRowsWithoutTranslationAreSent()
{
    // Episode 1: a machine row flagged for review, a row typed by hand, a row a person emptied, and a sentence over
    // two rows that has no translation yet. Episode 2: nothing translated. Episode 3: every row translated.
    const QString first = write(QStringLiteral("e1.srt"),
        { QStringLiteral("Kept."), QStringLiteral("Typed."), QStringLiteral("Emptied."),
            QStringLiteral("I went to the"), QStringLiteral("market yesterday.") });
    const QString second = write(QStringLiteral("e2.srt"), { QStringLiteral("Fresh.") });
    const QString third = write(QStringLiteral("e3.srt"), { QStringLiteral("Done.") });
    Season season(&m_shown, &m_shownFile);
    QVERIFY(season.read({ first, second, third }));
    QVERIFY(season.show(0));
    TranslationDocument *one = season.documentOf(0);
    // Row 0 gets a machine translation, rows 1 and 2 are hand edits (row 2 then emptied), and rows
    // 3 and 4 stay blank. Setting the language to fr matches the language the run starts with.
    one->fillRows({ 0 }, { QStringLiteral("Gardé.") });
    one->setLanguage(QStringLiteral("fr"));
    one->editTranslation(1, QStringLiteral("Tapé."));
    one->editTranslation(2, QStringLiteral("Vidé."));
    // Emptying row 2 is still a hand edit. The test expects it kept and not sent again: see the
    // check on the first three rows further down.
    one->editTranslation(2, QString());
    ReviewFlags flags;
    flags.flag(0, QStringLiteral("Came back unchanged"));
    one->setFlags(flags);
    // Takes a copy of episode 1's texts and hand-edit marks, to show after the run that none of
    // the kept rows changed.
    const TranslationDocument::Column oneBefore = one->column();
    TranslationDocument *three = season.documentOf(2);
    three->fillRows({ 0 }, { QStringLiteral("Fait.") });
    three->setLanguage(QStringLiteral("fr"));
    // Spies on episode 3, whose only row is already translated, to prove that the run never fills
    // or replaces its column.
    QSignalSpy threeFilled(three, &TranslationDocument::rowsFilled);
    QSignalSpy threeReplaced(three, &TranslationDocument::columnReplaced);

    FakeTranslateServer fake;
    QVERIFY(fake.listen());
    TranslationClient::Options options;
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 0;
    options.blockWaitLimitMs = 0;
    options.mirrorHost = fake.baseUrl();
    auto *run = new SeasonRun(&season, { fake.baseUrl() }, options, nullptr);
    QSignalSpy finished(run, &SeasonRun::finished);
    QSignalSpy progress(run, &SeasonRun::progressChanged);
    // The run deletes itself once it has finished: what it says of its end is read as it ends.
    int translatedCount = -1;
    // Both start at values the test rejects, so the checks fail if the lambda never runs.
    bool thirdChanged = true;
    // Uses run as the context object, so these reads happen while the run still exists, inside the
    // finished signal.
    QObject::connect(run, &SeasonRun::finished, run, [&translatedCount, &thirdChanged, run] {
        translatedCount = run->translatedCount();
        thirdChanged = run->changedColumn(2);
    });
    run->start(QStringLiteral("fr"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkTimeoutMs);
    QVERIFY(finished.at(0).at(0).value<TranslationOutcome>().ok());
    // The rows kept count as done from the start.
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Episode 1 of 3 · 4 of 7 texts"));
    QVERIFY2(progress.last().at(0).toString().startsWith(QStringLiteral("Episode 3 of 3 · 7 of 7 texts")),
        qPrintable(progress.last().at(0).toString()));
    // translatedCount counts every row of the season, kept ones included, not only those sent.
    QCOMPARE(translatedCount, 7);
    // The sentence went whole, beside the other episode's text; nothing kept was sent.
    QStringList sent;
    for (const FakeTranslateServer::Request &request : qAsConst(fake.requests))
        sent += request.texts;
    // Only two texts are sent: episode 1's two-row sentence as one text, and "Fresh.".
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent.contains(QStringLiteral("Fresh.")), qPrintable(sent.join(QLatin1Char('|'))));
    QCOMPARE(one->translations().mid(0, 3), oneBefore.texts.mid(0, 3));
    QVERIFY(!one->translation(3).isEmpty());
    QVERIFY(!one->translation(4).isEmpty());
    QCOMPARE(one->column().handEdited, oneBefore.handEdited);
    QCOMPARE(one->flags().reasonOf(0), QStringLiteral("Came back unchanged"));
    QCOMPARE(season.documentOf(1)->translations(), QStringList { QStringLiteral("[fr] Fresh.") });
    // Nothing to send: untouched, nothing to undo, its state as it was.
    QVERIFY(!thirdChanged);
    QCOMPARE(threeFilled.count(), 0);
    QCOMPARE(threeReplaced.count(), 0);
    // Episode 3 had nothing to send, so it stays Listed, while episode 2 becomes Translated.
    QCOMPARE(season.episode(2).state, Season::State::Listed);
    QCOMPARE(season.episode(1).state, Season::State::Translated);
}

// Runs without a GUI application object, since these tests open no window.
QTEST_GUILESS_MAIN(TestSeason)
#include "tst_season.moc"
