// A season in the window: several files listed beside the table, one Translate over every episode that sends a
// shared text once, one Save that writes each episode beside its source, refused files that stop nothing, each
// episode's edits and history kept while another is shown, one question on closing, and a Translate cut short
// by a kill that the next window finishes without sending anything answered before.

#include "document/season.h"
#include "document/seasonRun.h"
#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "ui/encodingDialog.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QUndoStack>
#include <QtTest>

// Qt Test case for the season window: each private slot runs against a window that init sets up
// and cleanup tears down, and each _data slot feeds its namesake one row at a time.
class TestSeasonWindow : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void oneFileLooksAsBefore();
    void listTranslateSave_data();
    void listTranslateSave();
    void sharedTextsAreSentOnce();
    void refusedFileStopsNothing();
    void failureKeepsWhatCameBack();
    void secondTranslateKeepsHandEdits();
    void otherLanguageAsksOnce_data();
    void otherLanguageAsksOnce();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void selectedRowsOfAChangedEpisodeKeepTheSeason();
    void blockIsWaitedOutWithoutASecondPress();
    void droppedFolderIsASeason();
    void episodesKeepTheirWork();
    void killedTranslateIsFinishedWithoutResending();
    void keptWorkIsOfferedPerEpisode();

private:
    // Episode files e1.srt ... in the test's folder, each of `texts`, with its number in front of each text.
    QStringList writeEpisodes(int count, const QStringList &texts);
    // Looks the list up by object name on each call, so it is null when the window has no such
    // child; oneFileLooksAsBefore accepts that as well as a hidden list.
    QListWidget *episodeList() const { return window->findChild<QListWidget *>(QStringLiteral("listWidgetEpisodes")); }
    QStringList listLines() const;
    // How many steps each episode's history holds.
    QVector<int> undoSteps();
    QStringList sentSince(int request) const;
};

// Reads each history by showing every episode in turn, because undoStack() gives only the shown
// episode's stack. The episode shown before is shown again at the end, so callers find the table
// as they left it. Three episodes give three counts in list order.
QVector<int> TestSeasonWindow::undoSteps()
{
    const int shown = window->season()->shownIndex();
    QVector<int> steps;
    for (int index = 0; index < window->season()->size(); ++index) {
        window->showEpisode(index);
        steps.append(window->undoStack()->count());
    }
    window->showEpisode(shown);
    return steps;
}

// Gathers the texts of every request from index `request` on and sorts them. A test can then
// compare what a later Translate sent, whatever the chunk split or the order the chunks went out.
QStringList TestSeasonWindow::sentSince(int request) const
{
    QStringList sent;
    for (int i = request; i < fake->requestCount(); ++i)
        sent += fake->requests.at(i).texts;
    sent.sort();
    return sent;
}

void TestSeasonWindow::init()
{
    // Every test starts from a window set up with the one text "Hello", the row
    // oneFileLooksAsBefore expects when it opens filmPath.
    setUp({ QStringLiteral("Hello") });
}

void TestSeasonWindow::cleanup()
{
    tearDown();
}

// Episodes are numbered from 1, so the files are e1.srt to e<count>.srt in the test folder. A
// failed write returns an empty list at once, which droppedFolderIsASeason checks, but files
// already written stay on disk.
QStringList TestSeasonWindow::writeEpisodes(int count, const QStringList &texts)
{
    QStringList paths;
    for (int e = 1; e <= count; ++e) {
        QStringList own;
        for (const QString &text : texts)
            own.append(text.contains(QLatin1String("%1")) ? text.arg(e) : text);
        const QString path = dir->filePath(QStringLiteral("e%1.srt").arg(e));
        if (!writeFile(path, subrip(own)))
            return QStringList();
        paths.append(path);
    }
    return paths;
}

QStringList TestSeasonWindow::listLines() const
{
    QStringList lines;
    for (int row = 0; row < episodeList()->count(); ++row)
        lines.append(episodeList()->item(row)->text().replace(QLatin1Char('\n'), QStringLiteral(" · ")));
    return lines;
}

void TestSeasonWindow::oneFileLooksAsBefore()
{
    // A single chosen file opens without a season, so there is no list to see and the status and
    // table read as for one film.
    window->openChosenFiles({ filmPath });
    QVERIFY(!window->season());
    QVERIFY(!episodeList() || !episodeList()->isVisible());
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 1 text should be translated."));
    QCOMPARE(column(window->tableWidget, 0), QStringList { QStringLiteral("Hello") });
}

void TestSeasonWindow::listTranslateSave_data()
{
    QTest::addColumn<bool>("bilingual");
    QTest::newRow("translated files") << false;
    QTest::newRow("bilingual files") << true;
}

// Runs once per data row: translated files from the first save button, bilingual ones from the
// second. Each row covers listing, one Translate, one Save and a refused overwrite.
void TestSeasonWindow::listTranslateSave()
{
    QFETCH(bool, bilingual);
    // Three episodes of two texts each give the six texts the status line counts.
    const QStringList paths = writeEpisodes(3, { QStringLiteral("Line one of %1"), QStringLiteral("Line two of %1") });
    window->openChosenFiles(paths);
    QVERIFY(window->season());
    QVERIFY(episodeList()->isVisible());
    QCOMPARE(listLines(),
        QStringList({ QStringLiteral("e1.srt · listed, 2 entries"), QStringLiteral("e2.srt · listed, 2 entries"),
            QStringLiteral("e3.srt · listed, 2 entries") }));
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 3 episodes, 6 texts to translate."));
    QCOMPARE(column(window->tableWidget, 0),
        QStringList({ QStringLiteral("Line one of 1"), QStringLiteral("Line two of 1") }));

    // The fake server answers each text with the target language in brackets in front, as "[en]
    // Line one of 1" shows.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("Translated 6 strings in 3 episodes..."));
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] Line one of 1"), QStringLiteral("[en] Line two of 1") }));
    QCOMPARE(listLines().at(2), QStringLiteral("e3.srt · 2 of 2 translated"));
    QVERIFY(window->hasUnsavedWork());

    // Either button saves the whole season at once; the outcome gives the file count and the
    // folder the files went to.
    if (bilingual)
        window->on_pushButtonSaveFile2_clicked();
    else
        window->on_pushButtonSaveFile_clicked();
    QCOMPARE(window->lastOutcome(),
        QStringLiteral("已保存 3 files... ") + QDir::toNativeSeparators(QFileInfo(dir->path()).absoluteFilePath()));
    // No question came up, because none of the targets existed yet.
    QVERIFY(asked.isEmpty());
    for (int e = 1; e <= 3; ++e) {
        const QString one = QStringLiteral("Line one of %1").arg(e);
        const QString two = QStringLiteral("Line two of %1").arg(e);
        // A bilingual entry keeps the source line above its translation; a translated entry holds
        // the translation alone. Target names add "-en" and, for bilingual files, "-Bilingual" to
        // the source's base name, e.g. e2-en-Bilingual.srt.
        const QStringList expected = bilingual
            ? QStringList({ one + QStringLiteral("\n[en] ") + one, two + QStringLiteral("\n[en] ") + two })
            : QStringList({ QStringLiteral("[en] ") + one, QStringLiteral("[en] ") + two });
        const QString target = dir->filePath(
            QStringLiteral("e%1-en%2.srt").arg(e).arg(bilingual ? QStringLiteral("-Bilingual") : QString()));
        QCOMPARE(readAll(target), subrip(expected));
    }
    QCOMPARE(listLines().at(1), QStringLiteral("e2.srt · saved"));
    QVERIFY(!window->hasUnsavedWork());

    // Written by this window, the files are replaced without a question; a file it did not write only after a yes.
    const QString handMade
        = dir->filePath(QStringLiteral("e2-en%1.srt").arg(bilingual ? QStringLiteral("-Bilingual") : QString()));
    QVERIFY(writeFile(handMade, "hand-made"));
    // The one confirm question is answered no, so e2's target keeps its hand-made bytes while e1
    // and e3 are replaced. The outcome then counts 2 files and names e2.srt as not saved.
    confirmAnswers = { false };
    if (bilingual)
        window->on_pushButtonSaveFile2_clicked();
    else
        window->on_pushButtonSaveFile_clicked();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith(QFileInfo(handMade).fileName() + QStringLiteral(" already exists.")),
        qPrintable(asked.first()));
    QCOMPARE(readAll(handMade), QByteArray("hand-made"));
    QVERIFY2(window->lastOutcome().startsWith(QStringLiteral("已保存 2 files... ")), qPrintable(window->lastOutcome()));
    QVERIFY(window->lastOutcome().endsWith(QStringLiteral("Not saved: e2.srt")));
}

void TestSeasonWindow::sharedTextsAreSentOnce()
{
    // Ten episodes of ten texts, three of them the same in every episode: 30 % repeat across the season.
    const QStringList paths = writeEpisodes(10,
        { QStringLiteral("Previously on the show"), QStringLiteral("Walter"), QStringLiteral("Say my name"),
            QStringLiteral("Scene %1a"), QStringLiteral("Scene %1b"), QStringLiteral("Scene %1c"),
            QStringLiteral("Scene %1d"), QStringLiteral("Scene %1e"), QStringLiteral("Scene %1f"),
            QStringLiteral("Scene %1g") });
    // Even with chunks of at most 7 texts, each shared text goes once. Three shared texts plus 7
    // own texts for each of 10 episodes make 73 sent, and the set check proves no text went twice.
    window->translateOptions.maxTextsPerChunk = 7;
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    translateAndWait(*window);
    QStringList sent;
    for (const FakeTranslateServer::Request &request : qAsConst(fake->requests))
        sent += request.texts;
    QCOMPARE(sent.size(), 3 + 10 * 7);
    QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), sent.size());
    // Every episode has its own answers, the shared ones too.
    for (int e = 0; e < 10; ++e) {
        // Index 1 is "Walter", a shared text, and index 9 is the episode's own "Scene <n>g", so
        // every episode gets both a shared answer and one of its own.
        const TranslationDocument *episode = window->season()->documentOf(e);
        QCOMPARE(episode->translation(1), QStringLiteral("[fr] Walter"));
        QCOMPARE(episode->translation(9), QStringLiteral("[fr] Scene %1g").arg(e + 1));
    }
}

void TestSeasonWindow::refusedFileStopsNothing()
{
    QStringList paths = writeEpisodes(2, { QStringLiteral("Text of %1") });
    const QString latin1 = dir->filePath(QStringLiteral("e1b.srt"));
    QVERIFY(writeFile(
        latin1, QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xe9 cr\xe8me br\xfbl\xe9\x65\r\n\r\n")));
    const QString notSubrip = dir->filePath(QStringLiteral("e1c.ass"));
    QVERIFY(writeFile(notSubrip, "[Script Info]\n"));
    // A file refused for its bytes and a file in another format sit between the two good episodes.
    // The file after them must still be read.
    paths = QStringList({ paths.at(0), latin1, notSubrip, paths.at(1) });
    window->openChosenFiles(paths);
    QVERIFY(window->season());
    // Refused files still count as episodes, so the season holds four. The status counts only the
    // two listed episodes and their two texts.
    QCOMPARE(window->season()->size(), 4);
    QVERIFY2(listLines().at(1).startsWith(QStringLiteral("e1b.srt · refused: ")), qPrintable(listLines().at(1)));
    QCOMPARE(listLines().at(2), QStringLiteral("e1c.ass · refused: 尚未支持的字幕格式"));
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 2 episodes, 2 texts to translate. 2 refused: see the list."));

    // A refused file is never shown; its encoding may be chosen.
    auto *chooseEncoding = window->findChild<QPushButton *>(QStringLiteral("pushButtonEpisodeEncoding"));
    // Choosing the refused row leaves episode 1 on the table. The encoding button is on for the
    // file refused for its bytes and off for the file refused for its format.
    episodeList()->setCurrentRow(1);
    QCOMPARE(column(window->tableWidget, 0), QStringList { QStringLiteral("Text of 1") });
    QVERIFY(chooseEncoding->isEnabled());
    episodeList()->setCurrentRow(2);
    QVERIFY(!chooseEncoding->isEnabled());

    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // Translate passes over the refused rows: index 3 is e2.srt, which gets its answer, and only
    // two files are saved.
    QCOMPARE(window->season()->documentOf(3)->translations(), QStringList { QStringLiteral("[en] Text of 2") });
    window->on_pushButtonSaveFile_clicked();
    QVERIFY2(window->lastOutcome().startsWith(QStringLiteral("已保存 2 files... ")), qPrintable(window->lastOutcome()));
    QCOMPARE(readAll(dir->filePath(QStringLiteral("e2-en.srt"))), subrip({ QStringLiteral("[en] Text of 2") }));

    // Read in the encoding chosen (the best guess, which reads it), it is listed and shown like any other.
    episodeList()->setCurrentRow(1);
    // The dialog opens without blocking, so the test waits for it to show. Accepting keeps the
    // encoding it offers, which reads e1b.srt; the file then becomes the shown episode.
    chooseEncoding->click();
    EncodingDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<EncodingDialog *>()) && dialog->isVisible(), kWorkTimeoutMs);
    dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(
        column(window->tableWidget, 0), QStringList { QStringLiteral("Café crème brûlée") }, kWorkTimeoutMs);
    QCOMPARE(window->season()->shownIndex(), 1);
    QVERIFY2(listLines().at(1).startsWith(QStringLiteral("e1b.srt · listed")), qPrintable(listLines().at(1)));
}

void TestSeasonWindow::failureKeepsWhatCameBack()
{
    // One request of 3 texts answered, then no answer can be read: episode 1 whole, episode 2 a half, episode 3
    // nothing.
    const QStringList paths = writeEpisodes(3, { QStringLiteral("A of %1"), QStringLiteral("B of %1") });
    window->translateOptions.maxTextsPerChunk = 3;
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // enqueue(Ok, 1) lets only the first request succeed; setDefaultMode covers every request
    // after it.
    fake->enqueue(FakeTranslateServer::Mode::Ok, 1);
    fake->setDefaultMode(FakeTranslateServer::Mode::TruncatedJson);
    translateAndWait(*window);
    QVERIFY2(window->lastOutcome().startsWith(QStringLiteral("翻译失败: ")), qPrintable(window->lastOutcome()));
    const QStringList lines = listLines();
    QCOMPARE(lines.at(0), QStringLiteral("e1.srt · 2 of 2 translated"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("e2.srt · failed: ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("e3.srt · failed: ")), qPrintable(lines.at(2)));
    QCOMPARE(
        window->season()->documentOf(1)->translations(), QStringList({ QStringLiteral("[en] A of 2"), QString() }));
    QCOMPARE(window->season()->documentOf(2)->translations(), QStringList({ QString(), QString() }));
    // What came back is saved; the episode with nothing is not.
    confirmAnswers = { true };
    window->on_pushButtonSaveFile_clicked();
    QVERIFY2(window->lastOutcome().startsWith(QStringLiteral("已保存 ")), qPrintable(window->lastOutcome()));
    QVERIFY(QFileInfo::exists(dir->filePath(QStringLiteral("e1-en.srt"))));
    QVERIFY(QFileInfo::exists(dir->filePath(QStringLiteral("e2-en.srt"))));
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("e3-en.srt"))));
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith(QStringLiteral("1 entries have no translation in e2.srt (1 of 2).")),
        qPrintable(asked.first()));
}

void TestSeasonWindow::secondTranslateKeepsHandEdits()
{
    // A first Translate cut short: episode 1 whole, episode 2 its first row, episode 3 nothing.
    const QStringList paths
        = writeEpisodes(3, { QStringLiteral("A of %1"), QStringLiteral("B of %1"), QStringLiteral("C of %1") });
    // Chunks of 4 over nine texts: the one Ok request carries A, B and C of 1 and A of 2, as the
    // expected translations show.
    window->translateOptions.maxTextsPerChunk = 4;
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    fake->enqueue(FakeTranslateServer::Mode::Ok, 1);
    fake->setDefaultMode(FakeTranslateServer::Mode::TruncatedJson);
    translateAndWait(*window);
    QCOMPARE(window->season()->documentOf(1)->translations(),
        QStringList({ QStringLiteral("[en] A of 2"), QString(), QString() }));
    // A machine row edited in episode 1, an empty row typed in episode 2 (shown at the next Translate).
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Mine in 1"));
    window->showEpisode(1);
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Typed in 2"));
    const QVector<int> stepsBefore = undoSteps();
    // Episode 1's column is kept so its hand-edit marks can be compared after the second
    // Translate.
    const TranslationDocument::Column first = window->season()->documentOf(0)->column();

    fake->setDefaultMode(FakeTranslateServer::Mode::Ok);
    const int requests = fake->requestCount();
    QStringList lines;
    window->on_pushButtonTranslate_clicked();
    // The run object exists only once Translate is pressed, so the progress signal is connected
    // after the click. Any line sent before the connection is missed, but the last line is what
    // counts.
    auto *run = window->findChild<SeasonRun *>();
    QVERIFY(run);
    connect(run, &SeasonRun::progressChanged, this, [&lines](const QString &line) { lines.append(line); });
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);
    QVERIFY(asked.isEmpty());
    // Only the rows without a translation went, and only they changed.
    QCOMPARE(sentSince(requests),
        QStringList({ QStringLiteral("A of 3"), QStringLiteral("B of 3"), QStringLiteral("C of 2"),
            QStringLiteral("C of 3") }));
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] A of 2"), QStringLiteral("Typed in 2"), QStringLiteral("[en] C of 2") }));
    QVERIFY(window->season()->documentOf(1)->isHandEdited(1));
    QCOMPARE(window->season()->documentOf(0)->translations(),
        QStringList({ QStringLiteral("[en] A of 1"), QStringLiteral("Mine in 1"), QStringLiteral("[en] C of 1") }));
    QCOMPARE(window->season()->documentOf(0)->column().handEdited, first.handEdited);
    QCOMPARE(window->season()->documentOf(2)->translations(),
        QStringList({ QStringLiteral("[en] A of 3"), QStringLiteral("[en] B of 3"), QStringLiteral("[en] C of 3") }));
    // The rows kept count as done; nothing is left flagged as not translated.
    QVERIFY2(lines.last().startsWith(QStringLiteral("Episode 3 of 3 · 9 of 9 texts")), qPrintable(lines.last()));
    QCOMPARE(statusText(*window), QStringLiteral("Translated 9 strings in 3 episodes..."));
    for (int e = 0; e < 3; ++e)
        QCOMPARE(window->season()->documentOf(e)->flags().next(-1), -1);
    // Episode 1 had nothing to send: no step of its own; the others' Translate is one step each.
    QCOMPARE(undoSteps(), QVector<int>({ stepsBefore.at(0), stepsBefore.at(1) + 1, stepsBefore.at(2) + 1 }));
    window->undo();
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] A of 2"), QStringLiteral("Typed in 2"), QString() }));
    window->redo();

    // Nothing left to send: said, and nothing sent.
    const int third = fake->requestCount();
    // With every row filled, Translate returns at once without a run, so isTranslating is already
    // false and no request is added.
    window->on_pushButtonTranslate_clicked();
    QVERIFY(!window->isTranslating());
    QCOMPARE(fake->requestCount(), third);
    QCOMPARE(statusText(*window),
        QStringLiteral("Every row has a translation. To translate rows again, select them and press Ctrl+Shift+T "
                       "(Translate Selected Rows)"));
}

void TestSeasonWindow::otherLanguageAsksOnce_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("answered yes: every row translated again") << true;
    QTest::newRow("answered no: nothing sent") << false;
}

void TestSeasonWindow::otherLanguageAsksOnce()
{
    QFETCH(bool, replace);
    const QStringList paths = writeEpisodes(3, { QStringLiteral("One of %1"), QStringLiteral("Two of %1") });
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // Hand edits go into row 1 of e1 and row 2 of e3. e2 keeps only machine answers, so the
    // question below leaves it out.
    window->tableWidget->item(0, 1)->setText(QStringLiteral("Mine in 1"));
    window->showEpisode(2);
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Mine in 3"));
    QVector<TranslationDocument::Column> before;
    for (int e = 0; e < 3; ++e)
        before.append(window->season()->documentOf(e)->column());

    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    const int requests = fake->requestCount();
    confirmAnswers = { replace };
    translateAndWait(*window);
    // The question comes once for the whole season: 2 rows in 2 episodes, each episode with its
    // count and old language.
    QCOMPARE(asked,
        QStringList {
            QStringLiteral("2 rows of 2 episodes hold translations made by hand in another language: e3.srt "
                           "(1 rows into en), e1.srt (1 rows into en). Translating every row of those "
                           "episodes into fr replaces them (Undo brings them back). Translate? [Translate]") });
    if (!replace) {
        // Answering no sends nothing, and every episode keeps the texts it had before the language
        // changed.
        QCOMPARE(fake->requestCount(), requests);
        QCOMPARE(window->lastOutcome(), QStringLiteral("Not translated: the translations made by hand stay"));
        for (int e = 0; e < 3; ++e)
            QCOMPARE(window->season()->documentOf(e)->translations(), before.at(e).texts);
        return;
    }
    // Answering yes sends all six rows, the hand-edited ones too, and marks every episode fr.
    QCOMPARE(sentSince(requests).size(), 6);
    for (int e = 0; e < 3; ++e) {
        QCOMPARE(window->season()->documentOf(e)->translations(),
            QStringList({ QStringLiteral("[fr] One of %1").arg(e + 1), QStringLiteral("[fr] Two of %1").arg(e + 1) }));
        QCOMPARE(window->season()->documentOf(e)->language(), QStringLiteral("fr"));
    }
    // Undo gives the shown episode its translations into English back, the hand edit too.
    window->undo();
    QCOMPARE(column(window->tableWidget, 1), before.at(2).texts);
    QCOMPARE(window->season()->documentOf(2)->language(), QStringLiteral("en"));
}

void TestSeasonWindow::changedFileIsReadAgain_data()
{
    QTest::addColumn<int>("changed"); // the episode whose file changes; episode 1 is shown
    QTest::addColumn<bool>("deleted"); // else rewritten with other texts

    QTest::newRow("an episode not shown rewritten: listed afresh and translated") << 2 << false;
    QTest::newRow("the shown episode rewritten: listed afresh and translated") << 0 << false;
    QTest::newRow("an episode deleted: nothing sent, said") << 2 << true;
}

void TestSeasonWindow::changedFileIsReadAgain()
{
    QFETCH(int, changed);
    QFETCH(bool, deleted);
    const QStringList paths = writeEpisodes(3, { QStringLiteral("Old of %1") });
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // An episode changes on disk; a change of language drops the entries read, so the next Translate reads again.
    const QString name = QStringLiteral("e%1").arg(changed + 1);
    const QStringList texts { QStringLiteral("New of ") + name, QStringLiteral("Added to ") + name };
    if (deleted)
        QVERIFY(QFile::remove(paths.at(changed)));
    else
        QVERIFY(writeFile(paths.at(changed), subrip(texts)));
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    const int requests = fake->requestCount();
    translateAndWait(*window);
    // A file that cannot be read stops the whole Translate before any request, and the episode
    // keeps its English answers.
    if (deleted) {
        QCOMPARE(fake->requestCount(), requests);
        QVERIFY2(window->lastOutcome().startsWith(
                     QStringLiteral("Not translated: 1 file cannot be read again: %1.srt (").arg(name)),
            qPrintable(window->lastOutcome()));
        QCOMPARE(window->season()->documentOf(changed)->translations(),
            QStringList { QStringLiteral("[en] Old of %1").arg(changed + 1) });
        return;
    }
    const QStringList translated { QStringLiteral("[fr] ") + texts.at(0), QStringLiteral("[fr] ") + texts.at(1) };
    QCOMPARE(window->season()->documentOf(changed)->sources(), texts);
    QCOMPARE(window->season()->documentOf(changed)->translations(), translated);
    // The unchanged episode is still translated into fr. Saving writes the changed episode's new
    // texts to its -fr file.
    QCOMPARE(window->season()->documentOf(1)->translations(), QStringList { QStringLiteral("[fr] Old of 2") });
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(readAll(dir->filePath(name + QStringLiteral("-fr.srt"))), subrip(translated));
}

void TestSeasonWindow::selectedRowsOfAChangedEpisodeKeepTheSeason()
{
    const QStringList paths = writeEpisodes(2, { QStringLiteral("Old of %1") });
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QVERIFY(writeFile(paths.at(0), subrip({ QStringLiteral("New of 1") })));
    // There and back: the entries read are dropped, and Translate Selected Rows reads the shown file again.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // Selecting every row of the shown, changed episode must read it again inside the season of
    // two, not open it on its own.
    window->tableWidget->selectAll();
    window->translateSelectedRows();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);
    QVERIFY(window->season());
    QCOMPARE(window->season()->size(), 2);
    QCOMPARE(column(window->tableWidget, 0), QStringList { QStringLiteral("New of 1") });
    QCOMPARE(window->season()->documentOf(1)->translations(), QStringList { QStringLiteral("[en] Old of 2") });
}

void TestSeasonWindow::blockIsWaitedOutWithoutASecondPress()
{
    const QStringList paths = writeEpisodes(3, { QStringLiteral("Blocked %1") });
    // One text per request and a first pause of 200 ms keep the wait short; the ten-minute limit
    // is never reached. One Ok answers episode 1, two requests get HTTP 429 with an HTML body,
    // then two more succeed: five requests in all.
    window->translateOptions.maxTextsPerChunk = 1;
    window->translateOptions.blockFirstPauseMs = 200;
    window->translateOptions.blockWaitLimitMs = 10 * 60 * 1000;
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // The first episode is answered, then both addresses block.
    fake->enqueue(FakeTranslateServer::Mode::Ok);
    fake->enqueue(FakeTranslateServer::Mode::Http429Html, 2);

    // Translate is pressed once. The run waits out the block by itself, and episode 2's progress
    // line reports the wait.
    window->on_pushButtonTranslate_clicked();
    auto *run = window->findChild<SeasonRun *>();
    QVERIFY(run);
    QStringList lines;
    connect(run, &SeasonRun::progressChanged, this, [&lines](const QString &line) { lines.append(line); });
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);

    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings in 3 episodes..."));
    for (int e = 0; e < 3; ++e)
        QCOMPARE(window->season()->documentOf(e)->translations(),
            QStringList { QStringLiteral("[en] Blocked %1").arg(e + 1) });
    QCOMPARE(fake->requestCount(), 5);
    QVERIFY2(lines.contains(QStringLiteral("Episode 2 of 3 · 1 of 3 texts · the service refused every address; trying "
                                           "again in 0:01 (waited 0:00 of at most 10:00)")),
        qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestSeasonWindow::droppedFolderIsASeason()
{
    // The film file is already in the folder, so dropping the folder gives three episodes.
    QVERIFY(!writeEpisodes(2, { QStringLiteral("Dropped %1") }).isEmpty());
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(dir->path()) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // The window must accept the drag-enter before the drop counts. The season appears only later,
    // so it is waited for.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    // The folder's .srt files in natural order: e1, e2, then film.
    QTRY_VERIFY_WITH_TIMEOUT(window->season(), kWorkTimeoutMs);
    QCOMPARE(window->season()->size(), 3);
    QCOMPARE(window->season()->nameOf(2), QStringLiteral("film.srt"));
}

void TestSeasonWindow::episodesKeepTheirWork()
{
    const QStringList paths = writeEpisodes(2, { QStringLiteral("First of %1"), QStringLiteral("Second of %1") });
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("Edited in one"));
    window->showEpisode(1);
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] First of 2"), QStringLiteral("[en] Second of 2") }));
    // The title names the shown file and its place in the season. [*] is Qt's marker for unsaved
    // changes.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quendral - e2.srt (episode 2 of 2)[*]"));
    // Episode 2's history holds its Translate only: undo empties its column, not episode 1's edit.
    window->undo();
    QCOMPARE(column(window->tableWidget, 1), QStringList({ QString(), QString() }));
    window->redo();
    // Ctrl+PageUp shows the previous episode, and its own edit and history come back with it.
    QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(window->season()->shownIndex(), 0);
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("Edited in one"), QStringLiteral("[en] Second of 1") }));
    window->undo();
    QCOMPARE(window->tableWidget->item(0, 1)->text(), QStringLiteral("[en] First of 1"));
    window->redo();

    // Closing asks once for the whole season, naming the episodes with work not saved.
    unsavedWorkAnswers = { UnsavedWorkAnswer::Cancel };
    QVERIFY(!window->close());
    QCOMPARE(asked,
        QStringList { QStringLiteral(
            "The translations and edits of 2 episodes are not saved: e1.srt, e2.srt. [Close Without Saving]") });
    asked.clear();
    unsavedWorkAnswers = { UnsavedWorkAnswer::Discard };
    QVERIFY(window->close());
    QCOMPARE(asked.size(), 1);
}

void TestSeasonWindow::killedTranslateIsFinishedWithoutResending()
{
    // The translation store sits under store/ in the test folder, which must exist first. Both
    // windows get this path, so the second finds what the first stored.
    const QString store = dir->filePath(QStringLiteral("store/translations.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
    QStringList texts;
    // Each line holds %1, so each episode's 12 lines are its own. That makes 36 distinct texts in
    // nine requests of 4, none shared across episodes.
    for (int i = 0; i < 12; ++i)
        texts.append(QStringLiteral("Episode %1 line ") + QString::number(i));
    const QStringList paths = writeEpisodes(3, texts);
    window->translationStorePath = store;
    window->translateOptions.maxTextsPerChunk = 4;
    // A latency of 100 ms keeps requests slow enough to delete the window mid-run.
    fake->setLatencyMs(100);
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    window->on_pushButtonTranslate_clicked();
    // Once the third request is in, the first two were answered: the window is killed with its run.
    QTRY_VERIFY_WITH_TIMEOUT(fake->requestCount() >= 3, kWorkTimeoutMs);
    // Every counted request but the last is taken as answered; the last may still be waiting when
    // the window is deleted.
    QSet<QString> answered;
    for (int i = 0; i < fake->requestCount() - 1; ++i) {
        for (const QString &text : fake->requests.at(i).texts)
            answered.insert(text);
    }
    QVERIFY(!answered.isEmpty());
    // Deleting the window stops its run without closing or saving, as a kill would.
    delete window;
    const int before = fake->requestCount();

    // The new window gets the test service, answers to its questions, and the same store and chunk
    // size. There is no latency now.
    window = new MainWindow;
    useTestService(*window, fake->baseUrl());
    answerQuestionsOf(window);
    window->translationStorePath = store;
    window->translateOptions.maxTextsPerChunk = 4;
    window->show();
    fake->setLatencyMs(0);
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // All 36 strings count as translated, yet no text from an answered request is among those sent
    // after `before`.
    QCOMPARE(statusText(*window), QStringLiteral("Translated 36 strings in 3 episodes..."));
    for (int i = before; i < fake->requestCount(); ++i) {
        for (const QString &text : fake->requests.at(i).texts)
            QVERIFY2(!answered.contains(text), qPrintable(text));
    }
    for (int e = 0; e < 3; ++e)
        QCOMPARE(
            window->season()->documentOf(e)->translation(11), QStringLiteral("[en] Episode %1 line 11").arg(e + 1));
}

namespace
{

// The restore offer when it shows, then Restore pressed.
bool restoreOffered(MainWindow *window)
{
    QMessageBox *offer = nullptr;
    // qWaitFor polls this lambda. offer keeps the last visible box found, so when several are
    // visible the later child wins.
    const auto visibleOffer = [&] {
        const auto boxes = window->findChildren<QMessageBox *>(QStringLiteral("messageBoxRestoreWork"));
        for (QMessageBox *box : boxes) {
            if (box->isVisible())
                offer = box;
        }
        return offer != nullptr;
    };
    // If no offer shows within 30 s, the helper gives false and clicks nothing.
    if (!QTest::qWaitFor(visibleOffer, 30000))
        return false;
    // Without a button labelled exactly Restore, the offer stays open and the helper gives false.
    const auto buttons = offer->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == QStringLiteral("Restore")) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace

void TestSeasonWindow::keptWorkIsOfferedPerEpisode()
{
    const QString store = dir->filePath(QStringLiteral("store/translations.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
    const QStringList paths = writeEpisodes(2, { QStringLiteral("Kept %1") });
    window->translationStorePath = store;
    window->openChosenFiles(paths);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // An episode shown again goes on in its own entry: edits made after going back and forth are kept too.
    window->showEpisode(1);
    window->showEpisode(0);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("Edited by hand"));
    window->showEpisode(1);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("Edited in two"));
    // A crash: nothing is saved, nothing given up.
    delete window;

    window = new MainWindow;
    useTestService(*window, fake->baseUrl());
    answerQuestionsOf(window);
    window->translationStorePath = store;
    window->show();
    window->openChosenFiles(paths);
    // Opening the season offers the shown episode's kept work. Episode 2's is offered only when it
    // is shown, with its own question.
    QVERIFY(restoreOffered(window));
    QCOMPARE(column(window->tableWidget, 1), QStringList { QStringLiteral("Edited by hand") });
    window->showEpisode(1);
    QVERIFY(restoreOffered(window));
    QCOMPARE(column(window->tableWidget, 1), QStringList { QStringLiteral("Edited in two") });
    // Work brought back from the store counts as unsaved.
    QVERIFY(window->hasUnsavedWork());
}

QTEST_MAIN(TestSeasonWindow)
#include "tst_seasonwindow.moc"
