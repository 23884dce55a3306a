// The film, its translations and the Translate job without a window: the rules a view asks of the document, the
// progress line, and a run that ends exactly once whatever order start, answers, cancel and destruction come in.

#include "document/fillBatch.h"
#include "document/translateScope.h"
#include "document/translationDocument.h"
#include "document/translationRun.h"
#include "fakeTranslateServer.h"
#include "testTimeouts.h"
#include "translation/translationMemory.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Builds a film with one entry per text, numbered from 1. Each entry starts 2000 units after the
// previous one and lasts 1500, so no two entries overlap. For example, the third text (i = 2)
// becomes entry 3, running from 4000 to 5500. An empty list gives a film with no entries.
SubtitleDocument film(const QStringList &texts)
{
    SubtitleDocument document;
    for (int i = 0; i < texts.size(); ++i) {
        SubtitleItem item;
        item.number = i + 1;
        item.startTime = i * 2000;
        item.endTime = i * 2000 + 1500;
        item.text = texts.at(i);
        document.entries.append(item);
    }
    return document;
}

// Packs texts and a language into a Column. The tests pass an empty language for a column that has
// never been filled into any language.
TranslationDocument::Column column(const QStringList &texts, const QString &language)
{
    TranslationDocument::Column column;
    column.texts = texts;
    column.language = language;
    return column;
}

// Turns UTF-8 literals into a QStringList, so data rows can be written as brace lists and an empty
// literal gives an empty QString.
QStringList texts(std::initializer_list<const char *> utf8)
{
    QStringList list;
    for (const char *text : utf8)
        list.append(QString::fromUtf8(text));
    return list;
}

// What happens to a run, in order.
enum class Step { Start, Answer, Cancel, Destroy };

} // namespace

// Registers Step as a metatype, so that QVector<Step> can be a QtTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Step)

class TestDocument : public QObject
{
    Q_OBJECT
private slots:
    // Each slot ending in _data fills a table of named rows, and QtTest runs the slot of the same
    // name once per row.
    void saveAllowed_data();
    void saveAllowed();
    void readAgainDiffers_data();
    void readAgainDiffers();
    void rowsWithoutTranslation_data();
    void rowsWithoutTranslation();
    void editsClearFlagsAndSignal();
    void listingStartsAfresh();
    void fillBatchIsOneChange();
    void progressLine_data();
    void progressLine();
    void runFinishesAtMostOnce_data();
    void runFinishesAtMostOnce();
    void runThatGetsNothingLeavesTranslations();
    void translateScope_data();
    void translateScope();
    void sentenceEnds_data();
    void sentenceEnds();
    void handEditMarks();
};

void TestDocument::saveAllowed_data()
{
    QTest::addColumn<QString>("columnLanguage"); // empty: never filled
    QTest::addColumn<bool>("blocked"); // a Translate that read the file again ended short
    QTest::addColumn<bool>("filledAgain"); // a fill came after the block
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");

    // Nothing to save on a film just listed, whatever the box says.
    QTest::newRow("just listed") << QString() << false << false << "en" << false;
    // A column filled in en with en asked for: the language check alone decides, and saving is
    // allowed.
    QTest::newRow("translated into the target") << "en" << false << false << "en" << true;
    // English text is never written under another language's name.
    QTest::newRow("translated into another language") << "en" << false << false << "fr" << false;
    // The block set after a fill holds while no fill follows it, even though the column's language
    // matches the target.
    QTest::newRow("re-read film translated in part") << "en" << true << false << "en" << false;
    // A fill after the block lifts it, and saving is allowed again.
    QTest::newRow("re-read film filled again") << "en" << true << true << "en" << true;
}

void TestDocument::saveAllowed()
{
    QFETCH(QString, columnLanguage);
    QFETCH(bool, blocked);
    QFETCH(bool, filledAgain);
    QFETCH(QString, target);
    QFETCH(bool, allowed);

    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film({ QStringLiteral("Hello") }));
    if (!columnLanguage.isEmpty()) {
        // The column arrives with no language and setLanguage names it afterwards, so the language
        // saveAllowed sees comes from setLanguage alone.
        document.setColumn(column({ QStringLiteral("Bonjour") }, QString()));
        document.setLanguage(columnLanguage);
    }
    // The block comes after the fill, as when a Translate that read the file again ended before
    // filling every row.
    if (blocked)
        document.blockSaveUntilFilled();
    // A second setLanguage stands for the fill that lifts the block.
    if (filledAgain)
        document.setLanguage(columnLanguage);
    QCOMPARE(document.saveAllowed(target), allowed);
}

void TestDocument::readAgainDiffers_data()
{
    QTest::addColumn<bool>("listed"); // whether the film was listed before it is read again
    QTest::addColumn<int>("change"); // 0 none, 1 a text, 2 a time, 3 an entry more
    QTest::addColumn<bool>("differs");

    QTest::newRow("same entries") << true << 0 << false;
    QTest::newRow("a text changed on disk") << true << 1 << true;
    QTest::newRow("a timing changed on disk") << true << 2 << true;
    QTest::newRow("an entry added on disk") << true << 3 << true;
    QTest::newRow("nothing listed yet") << false << 0 << true;
}

void TestDocument::readAgainDiffers()
{
    QFETCH(bool, listed);
    QFETCH(int, change);
    QFETCH(bool, differs);

    const SubtitleDocument original = film({ QStringLiteral("One"), QStringLiteral("Two") });
    TranslationDocument document;
    // Unlisted, the document has nothing to compare with, so even entries equal to these must
    // count as differing.
    if (listed)
        document.list(QStringLiteral("/films/a.srt"), original);
    SubtitleDocument again = original;
    // The copy of the listed entries is changed in one way per row: one text, one end time moved
    // by a single unit, or one entry more. The added entry duplicates entry 2, so only the count
    // of entries tells the two films apart.
    if (change == 1)
        again[1].text = QStringLiteral("Two!");
    else if (change == 2)
        again[0].endTime += 1;
    else if (change == 3)
        again.entries.append(again.at(1));
    QCOMPARE(document.differsFrom(again), differs);
}

void TestDocument::rowsWithoutTranslation_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<int>("missing");

    QTest::newRow("all translated") << texts({ "Hi", "Bye" }) << texts({ "Salut", "Adieu" }) << 0;
    QTest::newRow("one empty") << texts({ "Hi", "Bye" }) << texts({ "Salut", "" }) << 1;
    // Whitespace such as " \n" counts as no translation, so the first row lacks one and the count
    // is 1.
    QTest::newRow("blank counts as empty") << texts({ "Hi", "Bye" }) << texts({ " \n", "Adieu" }) << 1;
    // A source with nothing to translate needs no translation.
    QTest::newRow("empty source") << texts({ "", "Bye" }) << texts({ "", "Adieu" }) << 0;
}

void TestDocument::rowsWithoutTranslation()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, translations);
    QFETCH(int, missing);

    TranslationDocument document;
    // The film's texts are the sources, and the column gives one translation per row in the same
    // order.
    document.list(QStringLiteral("/films/a.srt"), film(sources));
    document.setColumn(column(translations, QStringLiteral("fr")));
    QCOMPARE(document.rowsWithoutTranslation(), missing);
}

void TestDocument::editsClearFlagsAndSignal()
{
    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film({ QStringLiteral("One"), QStringLiteral("Two") }));
    ReviewFlags flags;
    flags.flag(0, QStringLiteral("Returned untranslated"));
    flags.flag(1, QStringLiteral("Empty"));
    document.setFlags(flags);
    // The spies are made after setFlags, so only what the edits emit is counted.
    QSignalSpy edited(&document, &TranslationDocument::translationEdited);
    QSignalSpy flagsChanged(&document, &TranslationDocument::flagsChanged);

    document.editTranslation(1, QStringLiteral("Deux"));
    QCOMPARE(edited.count(), 1);
    // The first argument of the first emission is the row that was edited.
    QCOMPARE(edited.at(0).at(0).toInt(), 1);
    QCOMPARE(document.translation(1), QStringLiteral("Deux"));
    // The row a person looked at needs no second look; the other still does.
    QCOMPARE(document.flags().rows(), QVector<int> { 0 });
    QCOMPARE(flagsChanged.count(), 1);

    // The same text again is no change; a row out of range is none either.
    document.editTranslation(1, QStringLiteral("Deux"));
    // Neither call may emit: the first text equals what row 1 already holds, and the film has only
    // rows 0 and 1.
    document.editTranslation(7, QStringLiteral("x"));
    QCOMPARE(edited.count(), 1);

    // editSource changes the text shown as source without touching the entries a save starts from.
    document.editSource(0, QStringLiteral("One!"));
    QCOMPARE(document.sources().at(0), QStringLiteral("One!"));
    // What a save writes starts from the entries as read, not from the edited source.
    QCOMPARE(document.entries().at(0).text, QStringLiteral("One"));
}

void TestDocument::listingStartsAfresh()
{
    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film({ QStringLiteral("One") }));
    document.setColumn(column({ QStringLiteral("Un") }, QString()));
    document.setLanguage(QStringLiteral("fr"));
    ReviewFlags flags;
    flags.flag(0, QStringLiteral("Empty"));
    document.setFlags(flags);
    // Records a written path with its stamp. After a new listing, writtenHere must no longer match
    // the same pair.
    document.markWritten(QStringLiteral("/films/a-fr.srt"), "1:2:3");
    // The spies come after the setup, so only the new listing's emissions count. Flags going from
    // one row to none emit flagsChanged exactly once.
    QSignalSpy flagsChanged(&document, &TranslationDocument::flagsChanged);
    QSignalSpy listed(&document, &TranslationDocument::listed);

    document.list(QStringLiteral("/films/b.srt"), film({ QStringLiteral("A"), QStringLiteral("B") }));
    QCOMPARE(listed.count(), 1);
    // The translations take the new film's size, two rows, each of them empty.
    QCOMPARE(document.translations(), QStringList({ QString(), QString() }));
    QVERIFY(document.language().isEmpty());
    QVERIFY(document.flags().isEmpty());
    QCOMPARE(flagsChanged.count(), 1);
    QVERIFY(!document.writtenHere(QStringLiteral("/films/a-fr.srt"), "1:2:3"));
}

void TestDocument::fillBatchIsOneChange()
{
    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film(texts({ "A", "B", "C", "D" })));
    QSignalSpy filled(&document, &TranslationDocument::rowsFilled);
    // The batch writes into the document given here; nothing reaches the document until the batch
    // delivers.
    FillBatch batch(&document);
    QVector<TranslationResult> results(2);
    results[0].text = QStringLiteral("a");
    results[1].text = QStringLiteral("b");
    // Results pair with rows by position: row 0 gets "a" and row 1 gets "b".
    batch.add({ 0, 1 }, results);
    // The same vector is changed and added again. The expected "a" and "b" below show that the
    // first add keeps the texts as they were when added.
    results[0].text = QStringLiteral("d");
    // A row past the film (an answer for a film listed meanwhile) is skipped, not a crash.
    results[1].text = QStringLiteral("out of range");
    batch.add({ 3, 9 }, results);
    // add itself emits nothing; delivery waits for the event loop.
    QCOMPARE(filled.count(), 0);

    // Answers that come close together reach the document as one change.
    QTRY_COMPARE_WITH_TIMEOUT(filled.count(), 1, kWorkTimeoutMs);
    // Row 2 was never answered and stays empty. The answer for row 9 in a four-row film is
    // dropped.
    QCOMPARE(document.translations(), texts({ "a", "b", "", "d" }));
    // Nothing is left pending after delivery, so a flush has nothing to deliver and returns false.
    QVERIFY(!batch.flush());
}

void TestDocument::progressLine_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    // doneAtFirstAnswer and firstAnswerMs mark where the pace starts counting. The estimate uses
    // only the texts done and the time passed since that point.
    QTest::addColumn<int>("doneAtFirstAnswer");
    QTest::addColumn<int>("firstAnswerMs");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("line");

    // With doneAtFirstAnswer at -1 nothing has been answered, so there is no pace and no estimate.
    // Counts get a thousands separator: 5600 is shown as 5,600.
    QTest::newRow("nothing answered yet") << 0 << 5600 << -1 << 0 << 100 << QString() << "Translated 0 of 5,600 texts";
    // Known texts come at once: the pace counts from the first answer, so the estimate is of the service.
    QTest::newRow("seconds left") << 300 << 500 << 100 << 1000 << 11000 << QString()
                                  << "Translated 300 of 500 texts · about 10 s left";
    // In the row above, 200 texts came in the 10000 ms after the first answer, 50 ms each, so the
    // 200 left take about 10 s. Here 1240 texts in 60000 ms leave 4360 at the same pace, about 211
    // s, which the line shows as 4 min.
    QTest::newRow("minutes left") << 1240 << 5600 << 0 << 0 << 60000 << QString()
                                  << "Translated 1,240 of 5,600 texts · about 4 min left";
    // A status takes the estimate's place after the counts.
    QTest::newRow("a wait says what it waits for")
        << 300 << 500 << 100 << 1000 << 11000 << "waiting 5 s before trying translate.google.com.hk"
        << "Translated 300 of 500 texts · waiting 5 s before trying translate.google.com.hk";
    // With nothing left, the line carries no estimate.
    QTest::newRow("all done") << 500 << 500 << 0 << 0 << 9000 << QString() << "Translated 500 of 500 texts";
}

void TestDocument::progressLine()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, doneAtFirstAnswer);
    QFETCH(int, firstAnswerMs);
    QFETCH(int, elapsedMs);
    QFETCH(QString, status);
    QFETCH(QString, line);

    // progressLine is static, so a Progress filled by hand is enough; no run and no server are
    // needed.
    TranslationRun::Progress progress;
    progress.done = done;
    progress.total = total;
    progress.doneAtFirstAnswer = doneAtFirstAnswer;
    progress.firstAnswerMs = firstAnswerMs;
    progress.elapsedMs = elapsedMs;
    progress.status = status;
    QCOMPARE(TranslationRun::progressLine(progress), line);
}

void TestDocument::runFinishesAtMostOnce_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("finished");
    QTest::addColumn<bool>("cancelled");

    using S = Step;
    QTest::newRow("start, answer") << QVector<Step> { S::Start, S::Answer } << 1 << false;
    QTest::newRow("start, cancel") << QVector<Step> { S::Start, S::Cancel } << 1 << true;
    // A second cancel must not end the run a second time.
    QTest::newRow("start, cancel, cancel") << QVector<Step> { S::Start, S::Cancel, S::Cancel } << 1 << true;
    // Cancelling a run that already ended must neither end it again nor mark it cancelled.
    QTest::newRow("start, answer, cancel") << QVector<Step> { S::Start, S::Answer, S::Cancel } << 1 << false;
    // A run never started cannot end, so a cancel alone emits nothing.
    QTest::newRow("cancel before start") << QVector<Step> { S::Cancel } << 0 << false;
    QTest::newRow("destroyed before start") << QVector<Step> { S::Destroy } << 0 << false;
    // A window closed under a running Translate: no result reaches anyone.
    QTest::newRow("destroyed while running") << QVector<Step> { S::Start, S::Destroy } << 0 << false;
}

void TestDocument::runFinishesAtMostOnce()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(int, finished);
    QFETCH(bool, cancelled);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // Only a step that waits for the answer lets one come.
    if (!steps.contains(Step::Answer))
        server.setDefaultMode(FakeTranslateServer::Mode::Hang);
    // Without an Answer step every request hangs, so the run can end only by cancel or
    // destruction. The options point the client at the fake server, drop the pause between chunks,
    // and allow a transfer long enough that a hung request never ends the run during the test.
    TranslationClient::Options options;
    options.mirrorHost = server.baseUrl();
    options.chunkPauseMs = 0;
    options.transferTimeoutMs = 120000;
    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film({ QStringLiteral("One"), QStringLiteral("Two") }));

    // The QPointer turns null whether the run is deleted here or deletes itself. The document is
    // the run's parent, so a run still alive goes with the document.
    QPointer<TranslationRun> run = new TranslationRun(&document, { server.baseUrl() }, options, nullptr, &document);
    int endings = 0;
    bool endedCancelled = false;
    // Counts every finished emission and keeps the cancelled flag of the last outcome. The lambda
    // captures locals by reference, and they live for the whole slot.
    connect(run.data(), &TranslationRun::finished, this, [&](const TranslationOutcome &outcome) {
        ++endings;
        endedCancelled = outcome.cancelled;
    });
    for (const Step step : steps) {
        switch (step) {
        case Step::Start:
            run->start(QStringLiteral("fr"));
            break;
        case Step::Answer:
            // Waits in the event loop, up to 120 s, for the run to end with the server's answer.
            QTRY_COMPARE_WITH_TIMEOUT(endings, 1, 120000);
            break;
        case Step::Cancel:
            // After an answer the run may already have deleted itself, so cancel goes only to a
            // run still alive.
            if (run)
                run->cancel();
            break;
        case Step::Destroy:
            // Deleting through a null QPointer deletes nothing, so this step still holds after the
            // run is gone.
            delete run;
            break;
        }
    }
    QCOMPARE(endings, finished);
    QCOMPARE(endedCancelled, cancelled);
    if (finished > 0) {
        // An ended run goes by itself once control is back in the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), kWorkTimeoutMs);
    } else {
        // A run that never ended does not delete itself, so it is deleted here. After a Destroy
        // step this is a no-op, and either way it must emit nothing.
        delete run;
    }
    // Checked again once the run is gone, so a finished emitted late, during deletion or
    // self-deletion, would show.
    QCOMPARE(endings, finished);
}

void TestDocument::runThatGetsNothingLeavesTranslations()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    // Every request gets HTTP 503.
    server.setDefaultMode(FakeTranslateServer::Mode::Http503);
    TranslationClient::Options options;
    options.mirrorHost = server.baseUrl();
    options.chunkPauseMs = 0;
    // With no backoff and no wait allowed for a block, the run gives up at once instead of waiting
    // between tries.
    options.blockBackoffMs = 0;
    options.blockWaitLimitMs = 0;
    TranslationDocument document;
    document.list(QStringLiteral("/films/a.srt"), film({ QStringLiteral("One") }));
    // The column stands for text typed by hand before the run; its language is set afterwards.
    document.setColumn(column({ QStringLiteral("Un (by hand)") }, QString()));
    document.setLanguage(QStringLiteral("fr"));

    auto *run = new TranslationRun(&document, { server.baseUrl() }, options, nullptr, &document);
    int endings = 0;
    bool failed = false;
    // Starts true, so the assertion below proves the finished handler set it to false.
    bool changed = true;
    // The raw run pointer is captured by value and used only inside the finished emission, while
    // the run still exists.
    connect(run, &TranslationRun::finished, this, [&, run](const TranslationOutcome &outcome) {
        ++endings;
        failed = !outcome.ok();
        changed = run->changedColumn();
    });
    // Starting in the column's own language still clears the column for the run.
    run->start(QStringLiteral("fr"));
    // The translations start empty while it runs.
    QCOMPARE(document.translation(0), QString());
    // The run ends once the 503 answers leave it nothing, within 120 s.
    QTRY_COMPARE_WITH_TIMEOUT(endings, 1, 120000);
    QVERIFY(failed);
    // Nothing came back: the translations are as they were, and the run changed nothing to undo.
    QCOMPARE(document.translation(0), QStringLiteral("Un (by hand)"));
    QCOMPARE(document.language(), QStringLiteral("fr"));
    QVERIFY(!changed);
}

using Rows = QVector<int>;

void TestDocument::translateScope_data()
{
    // Four rows: "a" was translated by the machine, "B" typed by hand, "" has none, and "-" was emptied by hand.
    QTest::addColumn<QString>("columnLanguage");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Rows>("selected"); // empty: a whole Translate
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<Rows>("sent");
    QTest::addColumn<bool>("replacesColumn");
    QTest::addColumn<int>("handEdits");
    QTest::addColumn<int>("alreadyTranslated");
    QTest::addColumn<QString>("refusal");

    const QString none;
    // A whole Translate in the column's own language: rows 0, 1 and 3 already hold work, counted
    // as alreadyTranslated 3, and only row 2 is sent.
    QTest::newRow("Translate fills only the row that has none")
        << "en"
        << "en" << Rows {} << Rows { 2 } << Rows { 2 } << false << 0 << 3 << none;
    // A column with no language is not treated as another language: the typed rows are kept and
    // only row 2 goes.
    QTest::newRow("Translate before any fill keeps what was typed")
        << ""
        << "fr" << Rows {} << Rows { 2 } << Rows { 2 } << false << 0 << 3 << none;
    // Another language replaces every row. Among them only row 1 counts as a hand edit, and
    // nothing counts as already translated.
    QTest::newRow("Translate into another language replaces every row")
        << "en"
        << "fr" << Rows {} << Rows { 0, 1, 2, 3 } << Rows { 0, 1, 2, 3 } << true << 1 << 0 << none;
    // Selecting a machine row in its own language changes that row alone, which counts as neither
    // a hand edit nor already translated.
    QTest::newRow("selection of a machine row")
        << "en"
        << "en" << Rows { 0 } << Rows { 0 } << Rows { 0 } << false << 0 << 0 << none;
    // Rows come back sorted, with repeats dropped. Row 3, emptied by hand, adds no hand edit, so
    // only row 1 is counted.
    QTest::newRow("selection counts the hand edit, any order, repeats once")
        << "en"
        << "en" << Rows { 3, 1, 0, 1 } << Rows { 0, 1, 3 } << Rows { 0, 1, 3 } << false << 1 << 0 << none;
    // Rows -1 and 9 lie outside the four rows and are dropped.
    QTest::newRow("selection out of range ignored")
        << "en"
        << "en" << Rows { -1, 2, 9 } << Rows { 2 } << Rows { 2 } << false << 0 << 0 << none;
    // A selection in another language is refused: no rows, nothing sent, and a message that names
    // both languages.
    QTest::newRow("selection into another language refused")
        << "en"
        << "fr" << Rows { 0 } << Rows {} << Rows {} << false << 0 << 0
        << "The translations are in en: choose en to translate selected rows again, or press Translate to "
           "translate every row into fr";
}

void TestDocument::translateScope()
{
    QFETCH(QString, columnLanguage);
    QFETCH(QString, target);
    QFETCH(Rows, selected);
    QFETCH(Rows, rows);
    QFETCH(Rows, sent);
    QFETCH(bool, replacesColumn);
    QFETCH(int, handEdits);
    QFETCH(int, alreadyTranslated);
    QFETCH(QString, refusal);

    TranslationDocument document;
    document.list(QStringLiteral("film.srt"), film(texts({ "One.", "Two.", "Three.", "Four." })));
    // The column takes each row's language. The edits below then leave row 1 typed by hand, and
    // row 3 typed and emptied again.
    document.setColumn(column(texts({ "a", "", "", "" }), columnLanguage));
    document.editTranslation(1, QStringLiteral("B"));
    document.editTranslation(3, QStringLiteral("x"));
    document.editTranslation(3, QString());
    // An empty selection stands for a whole Translate.
    const TranslateScope scope = selected.isEmpty() ? TranslateScopes::whole(document, target)
                                                    : TranslateScopes::selection(document, selected, target);
    QCOMPARE(scope.rows, rows);
    QCOMPARE(scope.sent, sent);
    QCOMPARE(scope.replacesColumn, replacesColumn);
    QCOMPARE(scope.handEdits, handEdits);
    QCOMPARE(scope.alreadyTranslated, alreadyTranslated);
    QCOMPARE(scope.refusal, refusal);
}

void TestDocument::sentenceEnds_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<Rows>("selected");
    QTest::addColumn<Rows>("sent");

    QTest::newRow("a sentence in one cue goes alone")
        << texts({ "Hello.", "How are you?", "Fine!" }) << Rows { 1 } << Rows { 1 };
    // Row 0 ends in a comma, so it runs into row 1 and is sent with it.
    QTest::newRow("the cue before runs into it")
        << texts({ "And here we are,", "gentlemen, the gates.", "Next." }) << Rows { 1 } << Rows { 0, 1 };
    QTest::newRow("it runs into the cue after")
        << texts({ "Done.", "We went down to", "the river." }) << Rows { 1 } << Rows { 1, 2 };
    // From row 3 the run reaches two rows each way, rows 1 to 5, although none of them ends a
    // sentence.
    QTest::newRow("at most two cues either side")
        << texts({ "a", "b", "c", "d", "e", "f", "g." }) << Rows { 3 } << Rows { 1, 2, 3, 4, 5 };
    // Row 0 closes its sentence with a closing quote inside a tag, row 1 with an ellipsis and row
    // 2 with a note sign. So neither selected row reaches a neighbour.
    QTest::newRow("closing quotes, tags and notes end it")
        << texts({ "<i>\"Stop.\"</i>", "He ran…", "♪ la la ♪", "Go" }) << Rows { 1, 2 } << Rows { 1, 2 };
    // Going back from row 2, the empty row 1 stops the run. Going forward, row 3 ends with a full
    // stop.
    QTest::newRow("an empty cue stops it") << texts({ "one", "", "two", "three." }) << Rows { 2 } << Rows { 2, 3 };
    // Row 0 runs forward into rows 1 and 2, and row 3 runs back over them. The rows sent are their
    // union, without repeats.
    QTest::newRow("runs close together share the cues between")
        << texts({ "a", "b", "c", "d." }) << Rows { 0, 3 } << Rows { 0, 1, 2, 3 };
    // The full stop ending row 0 closes the sentence like a Latin one, so row 1 goes alone.
    QTest::newRow("Chinese full stop") << texts({ "我们走吧。", "好" }) << Rows { 1 } << Rows { 1 };
}

// The cues sent beside a selection, so that a sentence over several goes whole; only the selected rows change.
void TestDocument::sentenceEnds()
{
    QFETCH(QStringList, sources);
    QFETCH(Rows, selected);
    QFETCH(Rows, sent);

    TranslationDocument document;
    document.list(QStringLiteral("film.srt"), film(sources));
    // No column is set; a selection needs none to work out its neighbours.
    const TranslateScope scope = TranslateScopes::selection(document, selected, QStringLiteral("en"));
    QCOMPARE(scope.sent, sent);
    // The neighbours only travel with the request; the rows that change stay exactly the
    // selection.
    QCOMPARE(scope.rows, selected);
}

// A row edited by hand counts as a person's until a fill replaces it; a whole column brings its own marks.
void TestDocument::handEditMarks()
{
    TranslationDocument document;
    document.list(QStringLiteral("film.srt"), film(texts({ "One", "Two" })));
    // A fill sets rows from the machine, so neither row is hand-edited.
    document.fillRows({ 0, 1 }, { QStringLiteral("un"), QStringLiteral("deux") });
    QVERIFY(!document.isHandEdited(0));
    document.editTranslation(0, QStringLiteral("Un !"));
    QVERIFY(document.isHandEdited(0));
    // The snapshot carries row 0's hand-edit mark together with its texts.
    const TranslationDocument::Column edited = document.column();
    // Filling the row again clears its mark.
    document.fillRows({ 0 }, { QStringLiteral("un") });
    QVERIFY(!document.isHandEdited(0));
    // Restoring the snapshot brings its mark back.
    document.setColumn(edited);
    QVERIFY(document.isHandEdited(0));
    // A mark can also be cleared directly, row by row.
    document.setHandEdited(0, false);
    QVERIFY(!document.isHandEdited(0));
    // Kept work does not say who made its rows: each that holds a text counts as a person's.
    document.setColumn(column(texts({ "un", " " }), QStringLiteral("fr")));
    // Row 1 holds only a space, which counts as no text, so only row 0 is marked.
    document.markFilledRowsHandEdited();
    QVERIFY(document.isHandEdited(0));
    QVERIFY(!document.isHandEdited(1));
    // A new listing clears every mark.
    document.list(QStringLiteral("film.srt"), film(texts({ "One", "Two" })));
    QVERIFY(!document.isHandEdited(0));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
