// Nothing a person did is lost: the undo history, the questions before unsaved work would go, partial
// translations, and saves that say where they wrote and never replace what this window did not write.

#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "ui/unsavedWorkPrompt.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QUndoStack>
#include <QtTest>

namespace
{

// The four ways a person can leave the window or replace its listing. act() carries out each one,
// and the closing ways (Escape, CloseButton) expect a different discard label from the replacing
// ways.
enum class Way { Escape, CloseButton, OpenAnother, DropAnother };

// How the person was asked to go on, in the window's own words.
const QString kCloseWithoutSaving = QStringLiteral("Close Without Saving");
// This label ends the question when another file would replace the listing. kCloseWithoutSaving
// ends it when the window would close.
const QString kOpenWithoutSaving = QStringLiteral("Open Without Saving");

// saveSaysWhere registers this object as the QDesktopServices handler for file URLs. The URL that
// the open-folder button asks for is then recorded rather than opened by the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to open(), in the order it arrived.
    QList<QUrl> urls;
public slots:
    // Its name must match the "open" string given to setUrlHandler, because QDesktopServices calls
    // the handler by that name.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// QTest::addColumn and QFETCH can carry only registered metatypes, so both enums need this before
// they can appear in the data tables below.
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(UnsavedWorkAnswer)

class TestUnsavedWork : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    // Runs before every test function and before every data row of a data-driven test, so each row
    // starts with a fresh fixture.
    void init();
    // Runs after every test function and every data row, pairing each setUp with its tearDown.
    void cleanup();

    // Crosses the four ways with the four answers, giving sixteen rows.
    void closeOrReplaceWithUnsavedWork_data();
    void closeOrReplaceWithUnsavedWork();
    // Crosses four states that have nothing to lose with the four ways, giving sixteen rows.
    void nothingAskedWhenNothingIsLost_data();
    void nothingAskedWhenNothingIsLost();
    void answerSaveThatCannotSaveKeepsWindow();
    void questionBoxesDefaultToKeepingWork();

    void undoAndRedo_data();
    void undoAndRedo();
    void undoKeys_data();
    void undoKeys();
    void undoKeysInOpenEditorStayThere();
    void questionIsNotAskedTwiceAtOnce();
    void newListingStartsNewHistory();
    void titleShowsFileAndMarker();

    void languageAwayAndBack_data();
    void languageAwayAndBack();

    void partialTranslationIsShown();
    void savingWithRowsMissing_data();
    void savingWithRowsMissing();

    void existingOutputIsReplacedOnlyWhenAgreed_data();
    void existingOutputIsReplacedOnlyWhenAgreed();
    void saveSaysWhere();
    void failureStaysReadable();

private:
    // Lists the film, translates it into en and edits row 1 by hand: work that is not saved.
    void translateAndEdit();
    // Closes the window or lists `other` the given way.
    void act(Way way, const QString &other);
    // A one-entry file that init writes for every test. It is the file opened or dropped to
    // replace the listing.
    QString otherPath() const { return dir->filePath(QStringLiteral("other.srt")); }
    // Looked up by object name on every call. It returns null when the window has no such label,
    // which failureStaysReadable checks before using it.
    QLabel *outcomeLabel() const { return window->findChild<QLabel *>(QStringLiteral("labelStatusMessage")); }
};

void TestUnsavedWork::init()
{
    // Row 1 holds two lines and row 2 holds non-Latin text. Translated into en they come back as
    // "[en] Two lines" and "[en] 你好", as undoKeys and undoKeysInOpenEditorStayThere expect.
    setUp({ QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("你好") });
    // If other.srt cannot be written, the QVERIFY makes init fail, so no test runs without a file
    // to replace the listing with.
    QVERIFY(writeFile(otherPath(), subrip({ QStringLiteral("Other") })));
}

void TestUnsavedWork::cleanup()
{
    tearDown();
}

void TestUnsavedWork::translateAndEdit()
{
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // All three rows must have come back before the hand edit, so the edit lands on a fully
    // translated column.
    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
    // undoKeys takes this edit back with one Undo and the Translate with a second, so the two are
    // separate steps in the history.
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Edited"));
    QVERIFY(window->hasUnsavedWork());
}

void TestUnsavedWork::act(Way way, const QString &other)
{
    switch (way) {
    case Way::Escape:
        // Escape sent to the window itself. Together with CloseButton it counts as closing in
        // closeOrReplaceWithUnsavedWork.
        QTest::keyClick(window, Qt::Key_Escape);
        break;
    case Way::CloseButton:
        // What the title bar's button and a desktop logging out send.
        window->close();
        break;
    case Way::OpenAnother:
        // The same entry point used to list a file directly. It replaces the current listing with
        // `other`.
        window->openChosenFile(other);
        break;
    case Way::DropAnother: {
        // The drop carries one local file URL. The enter event must be accepted first, which
        // proves the window takes file drops at all.
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(other) });
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
        // The question comes once the drop has returned, as the dragging program must not wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty() || window->sf.filePath == other, kWorkTimeoutMs);
        break;
    }
    }
}

void TestUnsavedWork::closeOrReplaceWithUnsavedWork_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<UnsavedWorkAnswer>("answer");

    // Each pair couples a row-name fragment with its value. Row names come out as, for example,
    // "drop another, cancel".
    const QPair<const char *, Way> ways[] = { { "Escape", Way::Escape }, { "close button", Way::CloseButton },
        { "open another", Way::OpenAnother }, { "drop another", Way::DropAnother } };
    const QPair<const char *, UnsavedWorkAnswer> answers[]
        = { { "save", UnsavedWorkAnswer::Save }, { "save bilingual", UnsavedWorkAnswer::SaveBilingual },
              { "discard", UnsavedWorkAnswer::Discard }, { "cancel", UnsavedWorkAnswer::Cancel } };
    for (const auto &way : ways) {
        for (const auto &answer : answers)
            QTest::addRow("%s, %s", way.first, answer.first) << way.second << answer.second;
    }
}

void TestUnsavedWork::closeOrReplaceWithUnsavedWork()
{
    QFETCH(Way, way);
    QFETCH(UnsavedWorkAnswer, answer);

    translateAndEdit();
    // A snapshot of the translations, so that a Cancel can be shown to leave column 1 exactly as
    // it was.
    const QStringList translations = column(window->tableWidget, 1);
    // One queued answer for the one question the window is expected to ask.
    unsavedWorkAnswers = { answer };
    act(way, otherPath());

    // Escape and the close button close the window. Opening or dropping keeps the window and
    // replaces its listing.
    const bool closing = way == Way::Escape || way == Way::CloseButton;
    // A one-element list proves both the wording and that the question was asked exactly once.
    QCOMPARE(asked,
        QStringList { QStringLiteral("The translations and edits of film.srt are not saved. [%1]")
                          .arg(closing ? kCloseWithoutSaving : kOpenWithoutSaving) });

    // Exactly the file asked for is written, with the edit; nothing else.
    QStringList expectedFiles = { QStringLiteral("film.srt"), QStringLiteral("other.srt") };
    if (answer == UnsavedWorkAnswer::Save)
        expectedFiles.append(QStringLiteral("film-en.srt"));
    if (answer == UnsavedWorkAnswer::SaveBilingual)
        expectedFiles.append(QStringLiteral("film-en-Bilingual.srt"));
    // Sorted so that the order of the appends above does not matter to the comparison.
    expectedFiles.sort();
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), expectedFiles);
    if (answer == UnsavedWorkAnswer::Save)
        QVERIFY(readAll(dir->filePath(QStringLiteral("film-en.srt"))).contains("\r\nEdited\r\n"));
    if (answer == UnsavedWorkAnswer::SaveBilingual)
        QVERIFY(readAll(dir->filePath(QStringLiteral("film-en-Bilingual.srt"))).contains("\r\nlines\r\nEdited\r\n"));

    // Every answer except Cancel lets the close or replacement go ahead, including the two Save
    // answers.
    const bool goesOn = answer != UnsavedWorkAnswer::Cancel;
    if (closing) {
        // For the closing ways, the window is hidden exactly when the answer went on.
        QCOMPARE(window->isVisible(), !goesOn);
    } else {
        QVERIFY(window->isVisible());
        // For the replacing ways the window stays open. The listing switches to other.srt only
        // when the answer went on.
        QCOMPARE(window->sf.filePath, goesOn ? otherPath() : filmPath);
    }
    if (!goesOn) {
        // Cancel leaves everything as it was, still not saved.
        QCOMPARE(column(window->tableWidget, 1), translations);
        QVERIFY(window->hasUnsavedWork());
        // Besides the data, the title's modified marker stays set after a Cancel.
        QVERIFY(window->isWindowModified());
    }
    if (goesOn && !closing) {
        // After a replacement, the new listing holds other.srt's one entry and carries no unsaved
        // work, even when the old work was discarded.
        QCOMPARE(column(window->tableWidget, 0), QStringList { QStringLiteral("Other") });
        QVERIFY(!window->hasUnsavedWork());
    }
}

void TestUnsavedWork::nothingAskedWhenNothingIsLost_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<Way>("way");

    // Four states in which work was done but nothing remains to lose, each tried with all four
    // ways.
    for (const char *state : { "listed only", "translated and saved", "saved bilingual, then an edit undone",
             "an edit undone before any save" }) {
        QTest::addRow("%s, Escape", state) << QString::fromLatin1(state) << Way::Escape;
        QTest::addRow("%s, close button", state) << QString::fromLatin1(state) << Way::CloseButton;
        QTest::addRow("%s, open another", state) << QString::fromLatin1(state) << Way::OpenAnother;
        QTest::addRow("%s, drop another", state) << QString::fromLatin1(state) << Way::DropAnother;
    }
}

void TestUnsavedWork::nothingAskedWhenNothingIsLost()
{
    QFETCH(QString, state);
    QFETCH(Way, way);

    window->openChosenFile(filmPath);
    if (state != QLatin1String("listed only")) {
        // Typed before any Translate, so the only change to lose is this edit, which both branches
        // then undo.
        window->tableWidget->item(0, 1)->setText(QStringLiteral("typed before any Translate"));
        if (state == QLatin1String("an edit undone before any save")) {
            // Undoing the only edit returns to the state as listed, so nothing remains to lose.
            window->undo();
        } else {
            window->undo();
            window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
            // The Translate comes after the undo, so the saved translation holds no hand edit.
            translateAndWait(*window);
            if (state == QLatin1String("translated and saved")) {
                window->on_pushButtonSaveFile_clicked();
            } else {
                // A bilingual save counts as saving. The edit made after it and then undone
                // returns the window to that saved point.
                window->on_pushButtonSaveFile2_clicked();
                window->tableWidget->item(2, 1)->setText(QStringLiteral("Edited"));
                window->undo();
            }
        }
    }
    // Preconditions: the window itself must agree nothing is lost, and its title must show no
    // modified marker, before acting.
    QVERIFY(!window->hasUnsavedWork());
    QVERIFY(!window->isWindowModified());

    act(way, otherPath());
    // No question at all. The close or replacement then goes ahead at once.
    QCOMPARE(asked, QStringList());
    if (way == Way::Escape || way == Way::CloseButton)
        QVERIFY(!window->isVisible());
    else
        QCOMPARE(window->sf.filePath, otherPath());
}

void TestUnsavedWork::answerSaveThatCannotSaveKeepsWindow()
{
    translateAndEdit();
    // Column 1 is English: under French nothing can be saved, so closing would lose it.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    unsavedWorkAnswers = { UnsavedWorkAnswer::Save };
    window->close();
    // Asked once. Because the save failed, the close does not go ahead, and the window stays open
    // with its work still unsaved.
    QCOMPARE(asked.size(), 1);
    QVERIFY(window->isVisible());
    // The same status that languageAwayAndBack expects when nothing can be saved under the
    // selected language.
    QCOMPARE(statusText(*window), QStringLiteral("没有翻译任何条目,不需要保存..."));
    QVERIFY(window->hasUnsavedWork());
}

void TestUnsavedWork::questionBoxesDefaultToKeepingWork()
{
    const std::unique_ptr<QMessageBox> question(
        UnsavedWorkPrompt::createQuestion(window, QStringLiteral("Not saved."), kCloseWithoutSaving));
    QStringList buttons;
    for (QAbstractButton *button : question->buttons())
        buttons.append(button->text());
    // Sorted so that the check does not depend on the order in which buttons() reports the
    // buttons.
    buttons.sort();
    QCOMPARE(buttons,
        (QStringList {
            QStringLiteral("Cancel"), kCloseWithoutSaving, QStringLiteral("Save"), QStringLiteral("Save Bilingual") }));
    // Cancel as default means a stray Enter keeps the work rather than saving or discarding it.
    QCOMPARE(question->defaultButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(question->escapeButton()->text(), QStringLiteral("Cancel"));
    // A stray Escape answers Cancel, and so does a box closed without an answer.
    question->show();
    // The box must be shown and exposed so that the key event reaches it.
    QVERIFY(QTest::qWaitForWindowExposed(question.get()));
    QTest::keyClick(question.get(), Qt::Key_Escape);
    QCOMPARE(UnsavedWorkPrompt::answerOf(*question), UnsavedWorkAnswer::Cancel);
    const std::unique_ptr<QMessageBox> unanswered(
        UnsavedWorkPrompt::createQuestion(window, QStringLiteral("Not saved."), kCloseWithoutSaving));
    // A box that was never shown or answered also reads as Cancel.
    QCOMPARE(UnsavedWorkPrompt::answerOf(*unanswered), UnsavedWorkAnswer::Cancel);
    const QMap<QString, UnsavedWorkAnswer> byButton = { { QStringLiteral("Save"), UnsavedWorkAnswer::Save },
        { QStringLiteral("Save Bilingual"), UnsavedWorkAnswer::SaveBilingual },
        { kCloseWithoutSaving, UnsavedWorkAnswer::Discard } };
    // Every other button is clicked on its own fresh box, and answerOf must map each button to its
    // answer. QMap iterates in key order.
    for (auto it = byButton.cbegin(); it != byButton.cend(); ++it) {
        const std::unique_ptr<QMessageBox> box(
            UnsavedWorkPrompt::createQuestion(window, QStringLiteral("Not saved."), kCloseWithoutSaving));
        // Only the button whose text matches is clicked. The box is never shown, so no event loop
        // is needed.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == it.key())
                button->click();
        }
        QCOMPARE(UnsavedWorkPrompt::answerOf(*box), it.value());
    }

    const std::unique_ptr<QMessageBox> confirmation(
        UnsavedWorkPrompt::createConfirmation(window, QStringLiteral("Replace?"), QStringLiteral("Replace")));
    // For a replace confirmation, both Enter and Escape mean No.
    QCOMPARE(confirmation->defaultButton()->text(), QStringLiteral("No"));
    QCOMPARE(confirmation->escapeButton()->text(), QStringLiteral("No"));

    // Before a save with entries missing, Enter keeps their source text and Escape saves nothing.
    const std::unique_ptr<QMessageBox> partialSave(
        UnsavedWorkPrompt::createPartialSaveQuestion(window, QStringLiteral("2 of 4 entries...")));
    // Unlike the other boxes, Enter here does go ahead, keeping source text in the missing
    // entries. Escape saves nothing.
    QCOMPARE(partialSave->defaultButton()->text(), QStringLiteral("Source Text"));
    QCOMPARE(partialSave->escapeButton()->text(), QStringLiteral("Cancel"));
}

void TestUnsavedWork::undoAndRedo_data()
{
    QTest::addColumn<QString>("change");

    // Four kinds of change, each of which must be one undoable step that restores both columns and
    // the review flags.
    QTest::newRow("edit of a translation") << "edit column 1";
    QTest::newRow("edit of a source text") << "edit column 0";
    QTest::newRow("Translate over hand edits") << "translate";
    QTest::newRow("Translate blocked part-way") << "partial";
}

void TestUnsavedWork::undoAndRedo()
{
    QFETCH(QString, change);

    const QStringList film
        = { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four") };
    QVERIFY(writeFile(filmPath, subrip(film)));
    // Two texts per request, so the four rows go out in two chunks. With a quota of 1, only the
    // first chunk comes back in the partial row.
    window->translateOptions.maxTextsPerChunk = 2;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // Two hand edits in English, in rows 0 and 3. The question in the Translate rows counts these
    // two rows.
    window->tableWidget->item(0, 1)->setText(QStringLiteral("by hand"));
    window->tableWidget->item(3, 1)->setText(QStringLiteral("also by hand"));
    // Another language, so that a Translate has everything to send.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    const QStringList sourcesBefore = column(window->tableWidget, 0);
    const QStringList before = column(window->tableWidget, 1);
    const QVector<int> flagsBefore = window->rowsToReview();
    // The history length before the change. The change must add exactly one step, checked right
    // after it.
    const int steps = window->undoStack()->count();

    if (change == QLatin1String("edit column 1")) {
        window->tableWidget->item(2, 1)->setText(QStringLiteral("changed"));
    } else if (change == QLatin1String("edit column 0")) {
        window->tableWidget->item(2, 0)->setText(QStringLiteral("changed"));
    } else {
        if (change == QLatin1String("partial"))
            fake->setQuota(1);
        // The edits by hand are in English: asked first.
        confirmAnswers = { true };
        translateAndWait(*window);
        QCOMPARE(asked,
            QStringList { QStringLiteral("2 rows hold translations into en made by hand. Translating every row into fr "
                                         "replaces them (Undo brings them back). Translate? [Translate]") });
    }
    QCOMPARE(window->undoStack()->count(), steps + 1);
    const QStringList sourcesAfter = column(window->tableWidget, 0);
    const QStringList after = column(window->tableWidget, 1);
    const QVector<int> flagsAfter = window->rowsToReview();
    // The change must really alter a column. Otherwise the undo and redo comparisons below would
    // pass trivially.
    QVERIFY(sourcesAfter != sourcesBefore || after != before);
    if (change == QLatin1String("partial")) {
        // Rows 0 and 1 come back in French. Rows 2 and 3 are left empty, including row 3's hand
        // edit, which the Translate cleared.
        QCOMPARE(after, (QStringList { QStringLiteral("[fr] One"), QStringLiteral("[fr] Two"), QString(), QString() }));
        // The two rows still missing are flagged for review.
        QCOMPARE(flagsAfter, (QVector<int> { 2, 3 }));
    }

    // One undo must bring back both columns exactly, including the hand edits that the Translate
    // replaced.
    window->undo();
    QCOMPARE(column(window->tableWidget, 0), sourcesBefore);
    QCOMPARE(column(window->tableWidget, 1), before);
    window->redo();
    QCOMPARE(column(window->tableWidget, 0), sourcesAfter);
    QCOMPARE(column(window->tableWidget, 1), after);
    // Redo restores the review flags along with the texts.
    QCOMPARE(window->rowsToReview(), flagsAfter);
    // Twice over: a step undone and redone is the same step.
    window->undo();
    QCOMPARE(column(window->tableWidget, 1), before);
    window->redo();
    QCOMPARE(column(window->tableWidget, 1), after);
    // Still one step after two rounds, so redo re-applies the step rather than pushing a new one.
    QCOMPARE(window->undoStack()->count(), steps + 1);
}

void TestUnsavedWork::undoKeys_data()
{
    QTest::addColumn<QString>("undoKeys");
    QTest::addColumn<QString>("redoKeys");

    // Two redo bindings, each tested with Ctrl+Z as undo.
    QTest::newRow("Ctrl+Z, Ctrl+Shift+Z") << "Ctrl+Z"
                                          << "Ctrl+Shift+Z";
    QTest::newRow("Ctrl+Z, Ctrl+Y") << "Ctrl+Z"
                                    << "Ctrl+Y";
}

void TestUnsavedWork::undoKeys()
{
    QFETCH(QString, undoKeys);
    QFETCH(QString, redoKeys);

    // Finds the shortcut bound to exactly these keys among the window's children and fires it
    // directly, so focus and shortcut context do not matter. It returns false when no shortcut has
    // the binding, which fails the QVERIFY.
    const auto press = [this](const QString &keys) {
        for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(keys)) {
                emit shortcut->activated();
                return true;
            }
        }
        return false;
    };
    translateAndEdit();
    // The first undo takes back the hand edit and leaves row 1's machine translation.
    QVERIFY(press(undoKeys));
    QCOMPARE(window->tableWidget->item(1, 1)->text(), QStringLiteral("[en] Two lines"));
    QVERIFY(press(undoKeys));
    // The second undo takes back the whole Translate, emptying all three translations, and the
    // window then has nothing to save.
    QCOMPARE(column(window->tableWidget, 1), QStringList({ QString(), QString(), QString() }));
    QVERIFY(!window->canBeSave);
    // Redo in the same order: first the Translate, which makes saving possible again, then the
    // hand edit.
    QVERIFY(press(redoKeys));
    QVERIFY(window->canBeSave);
    QVERIFY(press(redoKeys));
    QCOMPARE(window->tableWidget->item(1, 1)->text(), QStringLiteral("Edited"));
}

void TestUnsavedWork::undoKeysInOpenEditorStayThere()
{
    translateAndEdit();
    // The window must be active for the typed keys to reach the open editor.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableWidget *table = window->tableWidget;
    table->setCurrentCell(2, 1);
    table->editItem(table->item(2, 1));
    // The delegate's editor for the cell is expected to be a QPlainTextEdit child of the table.
    auto *editor = table->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    // Ctrl+Z takes back the typing in the editor; the table's history is not touched.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z takes back all five typed characters, leaving row 2's translation as it was
    // before editing.
    QCOMPARE(editor->toPlainText(), QStringLiteral("[en] 你好"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Edited"));
    // Return closes the editor with unchanged text. The next Ctrl+Z undoing row 1's edit shows
    // that this commit added no step of its own.
    QTest::keyClick(editor, Qt::Key_Return);
    // Closed, the next Ctrl+Z is the table's.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("[en] Two lines"));
}

void TestUnsavedWork::questionIsNotAskedTwiceAtOnce()
{
    translateAndEdit();
    // A logout arriving while the question is open.
    window->askUnsavedWork = [this](const QString &text, const QString &) {
        asked.append(text);
        window->close();
        return UnsavedWorkAnswer::Cancel;
    };
    // The Cancel from the single question keeps the window visible.
    window->close();
    QCOMPARE(asked.size(), 1);
    QVERIFY(window->isVisible());
}

void TestUnsavedWork::newListingStartsNewHistory()
{
    translateAndEdit();
    unsavedWorkAnswers = { UnsavedWorkAnswer::Discard };
    window->openChosenFile(otherPath());
    // The discarded listing's steps are gone, so the history starts empty for other.srt.
    QCOMPARE(window->undoStack()->count(), 0);
    // Undo with an empty history changes nothing. film.srt's translation cannot reappear in the
    // new listing.
    window->undo();
    QCOMPARE(column(window->tableWidget, 0), QStringList { QStringLiteral("Other") });
    QCOMPARE(column(window->tableWidget, 1), QStringList { QString() });
}

void TestUnsavedWork::titleShowsFileAndMarker()
{
    // With no file listed, the title carries no file name.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quendral"));
    translateAndEdit();
    // "[*]" is Qt's placeholder, shown as a marker only while the window is modified.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quendral - film.srt[*]"));
    QVERIFY(window->isWindowModified());
    window->on_pushButtonSaveFile_clicked();
    QVERIFY(!window->isWindowModified());
    // The saved point is tracked in the history: undoing past it marks the window modified, and
    // redoing back to it clears the mark.
    window->undo();
    QVERIFY(window->isWindowModified());
    window->redo();
    QVERIFY(!window->isWindowModified());
}

void TestUnsavedWork::languageAwayAndBack_data()
{
    // From the row names: index 0 is "Select Target Language", 1 is zh-CN, 3 en, 4 es, 5 ru, and 6
    // fr.
    QTest::addColumn<int>("translatedAt"); // the selector's index when translating
    QTest::addColumn<int>("awayTo");
    QTest::addColumn<bool>("awayTranslateBlocked"); // a Translate into the other language, blocked at once
    QTest::addColumn<int>("backTo");
    QTest::addColumn<QString>("savedAs"); // the language in the file name

    QTest::newRow("en, fr, en") << 3 << 6 << false << 3 << "en";
    QTest::newRow("en, fr blocked, en") << 3 << 6 << true << 3 << "en";
    // Translating into zh-CN and coming back to index 0 still saves as zh-CN. The next row shows
    // the reverse, so index 0 and zh-CN count as the same language.
    QTest::newRow("zh-CN, es, Select Target Language") << 1 << 4 << false << 0 << "zh-CN";
    QTest::newRow("Select Target Language, ru, zh-CN") << 0 << 5 << false << 1 << "zh-CN";
}

void TestUnsavedWork::languageAwayAndBack()
{
    QFETCH(int, translatedAt);
    QFETCH(int, awayTo);
    QFETCH(bool, awayTranslateBlocked);
    QFETCH(int, backTo);
    QFETCH(QString, savedAs);

    window->openChosenFile(filmPath);
    // Picks a different index first so that setting translatedAt is a real change and the
    // selector's change handling runs.
    window->comboBoxDeSt->setCurrentIndex(translatedAt == 0 ? 1 : 0);
    window->comboBoxDeSt->setCurrentIndex(translatedAt);
    translateAndWait(*window);
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Edited"));
    const QStringList edited = column(window->tableWidget, 1);

    window->comboBoxDeSt->setCurrentIndex(awayTo);
    // A Translate into the away language that the service blocks at once must leave column 1
    // untouched.
    if (awayTranslateBlocked) {
        fake->setDefaultMode(FakeTranslateServer::Mode::Http429Html);
        translateAndWait(*window);
        fake->setDefaultMode(FakeTranslateServer::Mode::Ok);
    }
    // Away, nothing is saveable.
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(statusText(*window), QStringLiteral("没有翻译任何条目,不需要保存..."));
    // Neither the refused save nor the blocked Translate touched the edited translations.
    QCOMPARE(column(window->tableWidget, 1), edited);

    window->comboBoxDeSt->setCurrentIndex(backTo);
    // Coming back to the language of the translations makes them saveable again.
    QVERIFY(window->canBeSave);
    window->on_pushButtonSaveFile_clicked();
    const QString output = dir->filePath(QStringLiteral("film-%1.srt").arg(savedAs));
    QCOMPARE(statusText(*window), savedMessage(output));
    QStringList saved = edited;
    saved[1] = QStringLiteral("Edited");
    // The file holds exactly the edited column in SubRip form.
    QCOMPARE(readAll(output), subrip(saved));
}

void TestUnsavedWork::partialTranslationIsShown()
{
    QStringList film;
    // Ten entries at two per chunk make five chunks. A quota of 3 lets three chunks, six texts,
    // come back before the block.
    for (int i = 1; i <= 10; ++i)
        film.append(QStringLiteral("Line %1").arg(i));
    QVERIFY(writeFile(filmPath, subrip(film)));
    window->translateOptions.maxTextsPerChunk = 2;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // Blocked at 60 %: three chunks of two come back.
    fake->setQuota(3);
    translateAndWait(*window);
    QCOMPARE(statusText(*window),
        QStringLiteral("翻译失败: the service blocked requests from this network (HTTP 429 from every address); try "
                       "again later (6 of "
                       "10 texts translated and kept; press Translate again to finish)"));

    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        expected.append(i <= 6 ? QStringLiteral("[en] Line %1").arg(i) : QString());
    QCOMPARE(column(window->tableWidget, 1), expected);
    // The missing rows, counted from 0, are the ones flagged for review.
    QCOMPARE(window->rowsToReview(), (QVector<int> { 6, 7, 8, 9 }));
    QCOMPARE(window->tableWidget->item(6, 1)->toolTip(), QStringLiteral("Not translated yet"));
    // F8 reaches the first row still missing.
    window->tableWidget->setCurrentCell(0, 1);
    // Starting from row 0, the first row still missing is row 6.
    window->goToNextRowToReview();
    QCOMPARE(window->tableWidget->currentRow(), 6);
    QVERIFY(window->hasUnsavedWork());
}

void TestUnsavedWork::savingWithRowsMissing_data()
{
    QTest::addColumn<bool>("isBilingual");
    // An int, because the bilingual rows use 1 for yes and 0 for no.
    QTest::addColumn<int>("answer"); // PartialSaveAnswer for a translated save; a bilingual one asks yes or no
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("expected"); // empty: nothing saved

    const QString translated = QStringLiteral("2 of 4 entries have no translation. In film-en.srt they can hold their "
                                              "source text, or an empty line that players show as nothing. [Source "
                                              "Text|Empty Lines]");
    const QString bilingual = QStringLiteral("2 of 4 entries have no translation. In film-en-Bilingual.srt they will "
                                             "hold their source text only. Save anyway? [Save]");
    // Quota 1 at two texts per chunk translates entries 1 and 2. Every saved case begins with
    // these.
    const QByteArray head = "1\r\n00:00:00,000 --> 00:00:00,900\r\n[en] One\r\n\r\n"
                            "2\r\n00:00:01,000 --> 00:00:01,900\r\n[en] Two\r\n\r\n";
    // Never an entry without a text line: some players read one as the end of the file.
    QTest::newRow("translated, the source text") << false << int(PartialSaveAnswer::SourceText) << translated
                                                 << head
            + "3\r\n00:00:02,000 --> 00:00:02,900\r\nThree\r\n\r\n"
              "4\r\n00:00:03,000 --> 00:00:03,900\r\nFour\r\n\r\n";
    // Each missing entry gets "<i></i>", a text line that shows nothing, so no entry is left
    // without a text line.
    QTest::newRow("translated, empty cues") << false << int(PartialSaveAnswer::EmptyCue) << translated
                                            << head
            + "3\r\n00:00:02,000 --> 00:00:02,900\r\n<i></i>\r\n\r\n"
              "4\r\n00:00:03,000 --> 00:00:03,900\r\n<i></i>\r\n\r\n";
    QTest::newRow("translated, cancelled") << false << int(PartialSaveAnswer::Cancel) << translated << QByteArray();
    // In the bilingual file, translated entries hold source then translation, and missing ones
    // hold their source only.
    QTest::newRow("bilingual, yes") << true << 1 << bilingual
                                    << QByteArray("1\r\n00:00:00,000 --> 00:00:00,900\r\nOne\r\n[en] One\r\n\r\n"
                                                  "2\r\n00:00:01,000 --> 00:00:01,900\r\nTwo\r\n[en] Two\r\n\r\n"
                                                  "3\r\n00:00:02,000 --> 00:00:02,900\r\nThree\r\n\r\n"
                                                  "4\r\n00:00:03,000 --> 00:00:03,900\r\nFour\r\n\r\n");
    QTest::newRow("bilingual, no") << true << 0 << bilingual << QByteArray();
}

void TestUnsavedWork::savingWithRowsMissing()
{
    QFETCH(bool, isBilingual);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QByteArray, expected);

    const QStringList film
        = { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four") };
    QVERIFY(writeFile(filmPath, subrip(film)));
    window->translateOptions.maxTextsPerChunk = 2;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // One chunk of two comes back out of four rows, so 2 of 4 entries stay missing, as both
    // questions say.
    fake->setQuota(1);
    translateAndWait(*window);

    // A bilingual save asks yes or no. A translated save asks which of two fillings to use, or
    // Cancel.
    if (isBilingual) {
        confirmAnswers = { answer == 1 };
        window->on_pushButtonSaveFile2_clicked();
    } else {
        partialSaveAnswers = { PartialSaveAnswer(answer) };
        window->on_pushButtonSaveFile_clicked();
    }
    QCOMPARE(asked, QStringList { question });

    const QString output
        = dir->filePath(isBilingual ? QStringLiteral("film-en-Bilingual.srt") : QStringLiteral("film-en.srt"));
    // Nothing saved: no file at the output name, a status giving the count of missing entries, and
    // the work still unsaved. The return skips the read-back.
    if (expected.isEmpty()) {
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(statusText(*window), QStringLiteral("Not saved: 2 entries have no translation"));
        QVERIFY(window->hasUnsavedWork());
        return;
    }
    QCOMPARE(readAll(output), expected);
    QCOMPARE(statusText(*window), savedMessage(output));
    // Read back, every entry is there with a text line of its own.
    ServiceFile reader;
    reader.setFilePath(output);
    QCOMPARE(reader.parseItems(), ParseOk);
    QCOMPARE(reader.items->size(), 4);
    for (const SubtitleItem &item : reader.items->entries)
        QVERIFY2(!item.text.trimmed().isEmpty(), qPrintable(QString::number(item.number)));
}

void TestUnsavedWork::existingOutputIsReplacedOnlyWhenAgreed_data()
{
    QTest::addColumn<QString>("history"); // how a file came to be at the output's name
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("agreed");

    // Each row gives how a file came to sit at film-en.srt, whether a save must ask, and the
    // answer given.
    QTest::newRow("hand-made, no") << "hand-made" << true << false;
    QTest::newRow("hand-made, yes") << "hand-made" << true << true;
    QTest::newRow("written by this window") << "written" << false << false;
    QTest::newRow("written by this window, then replaced by hand, no") << "written, replaced" << true << false;
    QTest::newRow("written before the file was listed again, no") << "written, listed again" << true << false;
}

void TestUnsavedWork::existingOutputIsReplacedOnlyWhenAgreed()
{
    QFETCH(QString, history);
    QFETCH(bool, asks);
    QFETCH(bool, agreed);

    const QString output = dir->filePath(QStringLiteral("film-en.srt"));
    const QByteArray handMade = "1\r\n00:00:00,000 --> 00:00:00,900\r\nMy own careful work\r\n\r\n";
    if (history == QLatin1String("hand-made"))
        QVERIFY(writeFile(output, handMade));
    translateAndEdit();
    if (history.startsWith(QLatin1String("written"))) {
        // The first save finds no file at the name, so it writes without asking.
        window->on_pushButtonSaveFile_clicked();
        QCOMPARE(statusText(*window), savedMessage(output));
        if (history == QLatin1String("written, replaced")) {
            // The file at the name is no longer the one this window wrote, so the next save must
            // ask.
            QVERIFY(QFile::remove(output));
            QVERIFY(writeFile(output, handMade));
        } else if (history == QLatin1String("written, listed again")) {
            QVERIFY(writeFile(output, handMade));
            // Listed and translated again, the window must treat the earlier write as not its own
            // and ask before replacing it.
            window->openChosenFile(filmPath);
            translateAndWait(*window);
        }
        // An edit after the first save, so the next save has something new to write and its
        // content differs.
        window->tableWidget->item(0, 1)->setText(QStringLiteral("Newer"));
    }
    const QByteArray existing = readAll(output);

    // When no question is expected, this queued answer goes unused.
    confirmAnswers = { agreed };
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(asked,
        asks ? QStringList { QStringLiteral("film-en.srt already exists in %1. Replace it? [Replace]")
                                 .arg(QDir::toNativeSeparators(dir->path())) }
             : QStringList());
    if (asks && !agreed) {
        // Byte for byte as it was.
        QCOMPARE(readAll(output), existing);
        QCOMPARE(statusText(*window), QStringLiteral("Not saved: %1 already exists").arg(output));
        QVERIFY(window->hasUnsavedWork());
    } else {
        QCOMPARE(statusText(*window), savedMessage(output));
        // A save that went ahead actually changed the bytes and left nothing unsaved.
        QVERIFY(readAll(output) != existing);
        QVERIFY(!window->hasUnsavedWork());
    }
}

void TestUnsavedWork::saveSaysWhere()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    // Unregisters the handler even when a failed check returns early. Declared after the recorder,
    // it runs before the recorder is destroyed.
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

    translateAndEdit();
    // The open-folder button appears only once something has been saved.
    QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("pushButtonOpenFolder")));
    window->on_pushButtonSaveFile2_clicked();
    const QString output = dir->filePath(QStringLiteral("film-en-Bilingual.srt"));
    QCOMPARE(statusText(*window), QStringLiteral("已保存... ") + output);
    // The same outcome text is kept apart from the status bar's message.
    QCOMPARE(window->lastOutcome(), QStringLiteral("已保存... ") + output);

    auto *openFolder = window->findChild<QPushButton *>(QStringLiteral("pushButtonOpenFolder"));
    QVERIFY(openFolder);
    QVERIFY(openFolder->isVisible());
    // The button points at the folder, not at the file.
    QCOMPARE(openFolder->toolTip(), dir->path());
    openFolder->click();
    // Exactly one URL, the saved file's folder, was asked to open.
    QCOMPARE(recorder.urls, QList<QUrl> { QUrl::fromLocalFile(dir->path()) });
}

void TestUnsavedWork::failureStaysReadable()
{
    translateAndEdit();
    // A directory at the output name makes writing the file fail.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("film-en.srt")));
    window->on_pushButtonSaveFile_clicked();
    const QString failure
        = QStringLiteral("保存失败... %1: is a directory").arg(dir->filePath(QStringLiteral("film-en.srt")));
    QCOMPARE(statusText(*window), failure);

    // Once the message times out, the same text stays, selectable and whole in its tooltip.
    QLabel *label = outcomeLabel();
    QVERIFY(label);
    // Clearing the message as its timeout would, the label must show the same failure.
    window->statusBar()->clearMessage();
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), kWorkTimeoutMs);
    QCOMPARE(label->text(), failure);
    QCOMPARE(label->toolTip(), failure);
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Selecting the whole text must give the whole failure back.
    label->setSelection(0, label->text().size());
    QCOMPARE(label->selectedText(), failure);
    // A long text never widens the window.
    const int width = window->width();
    // Twenty copies make the text far wider than the window, and processEvents lets the layout
    // react before the width is compared.
    label->setText(failure.repeated(20));
    QCoreApplication::processEvents();
    QCOMPARE(window->width(), width);

    // Until the next action.
    translateAndWait(*window);
    QCOMPARE(window->lastOutcome(), QString());
    window->statusBar()->clearMessage();
    QCOMPARE(label->text(), QString());
}

QTEST_MAIN(TestUnsavedWork)
#include "tst_unsavedwork.moc"
