#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "windowTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace
{

constexpr int kRows = 60;
const QVector<int> kBadRows = { 1, 30, 58 };

// Sixty short lines; three of them come back from the fake ("[zh-CN] " + text) longer than a Chinese line may be.
QStringList film()
{
    QStringList texts;
    for (int row = 0; row < kRows; ++row)
        texts.append(kBadRows.contains(row) ? QStringLiteral("Are you OK now?") : QStringLiteral("Hi"));
    return texts;
}

QStringList toolTips(const QTableWidget *table)
{
    QStringList tips;
    for (int row = 0; row < table->rowCount(); ++row)
        tips.append(table->item(row, 1)->toolTip());
    return tips;
}

QStringList expectedToolTips(const QHash<int, QString> &reasons)
{
    QStringList tips;
    for (int row = 0; row < kRows; ++row)
        tips.append(reasons.value(row));
    return tips;
}

} // namespace

class TestReviewWindow : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void flagsAfterTranslation();
    void keysGoAroundTheFlags();
    void editClearsFlag();
    void newTranslationOrListingRecomputes();
    void reasonsFromResults();
    void readingSpeedFromEntryTimes();
    void sourceTooFastIsNotTheTranslations();
    void keysIgnoredWhileTranslating();
    void sentenceOverEntriesIsSaidNotFlagged();

private:
    void translate(const QString &language = QStringLiteral("zh-CN"));
    QLabel *countLabel() const { return window->findChild<QLabel *>(QStringLiteral("labelReviewCount")); }
    void press(Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QList<int> rowsVisitedBy(int presses, Qt::KeyboardModifiers modifiers);
    void settleAfterTranslation();
    QPlainTextEdit *startTyping(const QString &text);
    void editCell(int row, const QString &text);
};

void TestReviewWindow::init()
{
    // Three seconds an entry: every reply reads in time, so only the lengths below are flagged.
    setUp(film(), 3000);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestReviewWindow::cleanup()
{
    tearDown();
}

void TestReviewWindow::translate(const QString &language)
{
    if (window->tableWidget->rowCount() == 0)
        window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(language);
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("Translated %1 strings...").arg(kRows));
    settleAfterTranslation();
}

// The window stays active through a Translate; this makes sure of it before keys are sent.
void TestReviewWindow::settleAfterTranslation()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestReviewWindow::press(Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_F8, modifiers);
}

// The current row after each of `presses` presses of F8 (with `modifiers`); each must show its row.
QList<int> TestReviewWindow::rowsVisitedBy(int presses, Qt::KeyboardModifiers modifiers)
{
    QList<int> rows;
    for (int i = 0; i < presses; ++i) {
        press(modifiers);
        const QTableWidget *table = window->tableWidget;
        rows.append(table->currentRow());
        if (table->currentColumn() != 1)
            rows.append(-100);
        const QRect cell = table->visualItemRect(table->currentItem());
        if (!table->viewport()->rect().contains(cell.center()))
            rows.append(-200);
        if (QApplication::focusWidget() != table)
            rows.append(-300);
    }
    return rows;
}

// Types ASCII `text` into the current cell, as a user does: the first key opens the editor. The open editor.
QPlainTextEdit *TestReviewWindow::startTyping(const QString &text)
{
    QTest::keyClick(window->tableWidget, text.at(0).toLatin1());
    auto *editor = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    if (editor)
        QTest::keyClicks(editor, text.mid(1));
    return editor;
}

// Types `text` into row's column-1 cell, as a user does, and keeps it with Enter.
void TestReviewWindow::editCell(int row, const QString &text)
{
    window->tableWidget->setCurrentCell(row, 1);
    window->tableWidget->setFocus();
    QPlainTextEdit *editor = startTyping(text);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(window->tableWidget->item(row, 1)->text(), text);
}

void TestReviewWindow::flagsAfterTranslation()
{
    window->openChosenFile(filmPath);
    QVERIFY(!countLabel() || countLabel()->isHidden());

    translate();
    QCOMPARE(window->rowsToReview(), kBadRows);
    QVERIFY(countLabel());
    QVERIFY(countLabel()->isVisible());
    QCOMPARE(countLabel()->text(), QStringLiteral("3 to review (F8)"));
    const QString reason = QStringLiteral("A line of 23 characters; 16 read comfortably");
    QCOMPARE(toolTips(window->tableWidget), expectedToolTips({ { 1, reason }, { 30, reason }, { 58, reason } }));

    // Tinted with a warning colour over the theme's base, never the selection's: light on a light base, dark on
    // a dark one, so the text reads on either; the tint follows a change of theme. Unflagged cells keep the
    // table's background.
    const QTableWidget *table = window->tableWidget;
    QCOMPARE(table->item(0, 1)->background().style(), Qt::NoBrush);
    const auto farFrom = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 60;
    };
    const QColor light = table->item(30, 1)->background().color();
    QVERIFY2(farFrom(light, table->palette().color(QPalette::Highlight)), qPrintable(light.name()));
    QVERIFY2(farFrom(light, table->palette().color(QPalette::Base)), qPrintable(light.name()));
    QVERIFY2(light.lightness() > 128, qPrintable(light.name()));
    QPalette dark = window->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    // A selection of the warning's own hue: the tint still differs from it.
    dark.setColor(QPalette::Highlight, QColor(0xff, 0xa0, 0x00));
    window->setPalette(dark);
    for (const int row : kBadRows) {
        QTRY_VERIFY_WITH_TIMEOUT(table->item(row, 1)->background().color().lightness() < 128, kWorkTimeoutMs);
        const QColor tint = table->item(row, 1)->background().color();
        QVERIFY2(farFrom(tint, QColor(0xff, 0xa0, 0x00)), qPrintable(tint.name()));
        QVERIFY2(farFrom(tint, QColor(0x20, 0x20, 0x20)), qPrintable(tint.name()));
    }
    QCOMPARE(table->item(0, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(window->rowsToReview(), kBadRows);
}

void TestReviewWindow::keysGoAroundTheFlags()
{
    translate();
    QCOMPARE(window->tableWidget->currentRow(), -1);
    QCOMPARE(rowsVisitedBy(4, Qt::NoModifier), QList<int>({ 1, 30, 58, 1 }));
    QCOMPARE(rowsVisitedBy(4, Qt::ShiftModifier), QList<int>({ 58, 30, 1, 58 }));

    // From an unflagged row, the nearest flag on either side.
    window->tableWidget->setCurrentCell(40, 0);
    QCOMPARE(rowsVisitedBy(1, Qt::ShiftModifier), QList<int>({ 30 }));
    window->tableWidget->setCurrentCell(40, 0);
    QCOMPARE(rowsVisitedBy(1, Qt::NoModifier), QList<int>({ 58 }));
    QCOMPARE(statusText(*window), QStringLiteral("Translated %1 strings...").arg(kRows));
}

void TestReviewWindow::editClearsFlag()
{
    translate();
    editCell(30, QStringLiteral("Ni hao ma"));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 1, 58 }));
    QCOMPARE(window->tableWidget->item(30, 1)->toolTip(), QString());
    QCOMPARE(window->tableWidget->item(30, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(countLabel()->text(), QStringLiteral("2 to review (F8)"));
    // F8 now passes over the row put right.
    window->tableWidget->setCurrentCell(29, 1);
    QCOMPARE(rowsVisitedBy(2, Qt::NoModifier), QList<int>({ 58, 1 }));

    // An unflagged cell edited changes no count; an edit open when F8 is pressed is kept first.
    editCell(2, QStringLiteral("Hei"));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 1, 58 }));
    window->tableWidget->setCurrentCell(58, 1);
    window->tableWidget->setFocus();
    QVERIFY(startTyping(QStringLiteral("Hao")));
    QCOMPARE(rowsVisitedBy(1, Qt::NoModifier), QList<int>({ 1 }));
    QCOMPARE(window->tableWidget->item(58, 1)->text(), QStringLiteral("Hao"));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 1 }));
    QCOMPARE(countLabel()->text(), QStringLiteral("1 to review (F8)"));

    editCell(1, QStringLiteral("Ni hao"));
    QVERIFY(window->rowsToReview().isEmpty());
    QVERIFY(countLabel()->isHidden());
    window->tableWidget->setCurrentCell(7, 0);
    press();
    QCOMPARE(window->tableWidget->currentRow(), 7);
}

void TestReviewWindow::newTranslationOrListingRecomputes()
{
    translate();
    editCell(1, QStringLiteral("Ni hao"));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 30, 58 }));

    // Translating again keeps the edit; translating its row again, on purpose, overwrites it, and its flag comes back.
    translateAndWait(*window);
    QCOMPARE(window->tableWidget->item(1, 1)->text(), QStringLiteral("Ni hao"));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 30, 58 }));
    window->tableWidget->setCurrentCell(1, 1);
    translateEveryRowAgainIn({ 1 });
    QCOMPARE(window->rowsToReview(), kBadRows);
    QCOMPARE(countLabel()->text(), QStringLiteral("3 to review (F8)"));

    // A new listing clears every flag.
    unsavedWorkAnswers = { UnsavedWorkAnswer::Discard };
    window->openChosenFile(filmPath);
    QCOMPARE(statusText(*window), QStringLiteral("Loaded %1 text should be translated.").arg(kRows));
    QVERIFY(window->rowsToReview().isEmpty());
    QVERIFY(countLabel()->isHidden());
    QCOMPARE(toolTips(window->tableWidget), expectedToolTips({}));
    window->tableWidget->setCurrentCell(7, 0);
    press();
    QCOMPARE(window->tableWidget->currentRow(), 7);

    // Into English the same replies fit the line: nothing to review.
    translate();
    QCOMPARE(countLabel()->text(), QStringLiteral("3 to review (F8)"));
    translate(QStringLiteral("en"));
    QVERIFY(window->rowsToReview().isEmpty());
    QVERIFY(countLabel()->isHidden());
    QCOMPARE(toolTips(window->tableWidget), expectedToolTips({}));
}

void TestReviewWindow::reasonsFromResults()
{
    // What the fake cannot say: the detected language and the client's warning reach the rule.
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("zh-CN"));
    QVector<TranslationResult> results(kRows, TranslationResult { QStringLiteral("好"), QStringLiteral("en"), {} });
    results[0].text.clear();
    results[1].text = QStringLiteral("Are you OK now?");
    results[2].warning = QStringLiteral("markup not put back whole");
    const QStringList sources = column(window->tableWidget, 0);
    window->fillTranslations(results);
    window->showReviewFlags(sources, results);
    QCOMPARE(toolTips(window->tableWidget),
        expectedToolTips({ { 0, QStringLiteral("Empty translation") }, { 1, QStringLiteral("Not translated from en") },
            { 2, QStringLiteral("markup not put back whole") } }));
    QCOMPARE(countLabel()->text(), QStringLiteral("3 to review (F8)"));

    // Flags shown again on the same cells: those no longer flagged lose tint and tooltip.
    results[2].warning.clear();
    results[40].warning = QStringLiteral("came back empty twice");
    window->showReviewFlags(sources, results);
    QCOMPARE(window->rowsToReview(), QVector<int>({ 0, 1, 40 }));
    QCOMPARE(window->tableWidget->item(2, 1)->toolTip(), QString());
    QCOMPARE(window->tableWidget->item(2, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(window->tableWidget->item(40, 1)->toolTip(), QStringLiteral("came back empty twice"));

    // Fewer results than rows: the rows left empty are flagged too.
    window->fillTranslations(results.mid(0, kRows - 1));
    window->showReviewFlags(sources, results.mid(0, kRows - 1));
    QCOMPARE(window->rowsToReview(), QVector<int>({ 0, 1, 40, kRows - 1 }));
}

void TestReviewWindow::readingSpeedFromEntryTimes()
{
    // Each entry is on screen for 3 s; Chinese reads at 9 characters a second, so 27 characters fit and 28 do not.
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("zh-CN"));
    QVector<TranslationResult> results(kRows, TranslationResult { QStringLiteral("好"), QStringLiteral("en"), {} });
    const QString fourteen(14, QChar(0x597D));
    results[5].text = fourteen + QLatin1Char('\n') + fourteen;
    results[6].text = fourteen + QLatin1Char('\n') + fourteen.mid(1);
    // Sources long enough that neither translation counts as far longer than its source.
    QStringList sources = column(window->tableWidget, 0);
    sources[5] = sources[6] = QStringLiteral("A line of the source");
    window->fillTranslations(results);
    window->showReviewFlags(sources, results);
    QCOMPARE(toolTips(window->tableWidget),
        expectedToolTips({ { 5, QStringLiteral("9.3 characters a second; 9 read comfortably") } }));
}

void TestReviewWindow::sourceTooFastIsNotTheTranslations()
{
    // Each entry is on screen for 2 s; English reads at 20 characters a second, French at 17.
    const QString fast = QStringLiteral("Twenty-six characters here\nand twenty-six more of it.");
    const QString inTime = QStringLiteral("Thirty-eight characters in English ok");
    QCOMPARE(fast.size() - 1, 52);
    QCOMPARE(inTime.size(), 37);
    QVERIFY(writeFile(filmPath, subrip({ fast, inTime, QStringLiteral("Hi") }, 2000)));
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    translateAndWait(*window);
    // The first source is already too fast for its own viewers; the second reads in time, its translation does not.
    QCOMPARE(column(window->tableWidget, 1).at(1), QStringLiteral("[fr] ") + inTime);
    QCOMPARE(window->rowsToReview(), QVector<int>({ 0, 1 }));
    QCOMPARE(window->tableWidget->item(0, 1)->toolTip(),
        QStringLiteral("The source already reads too fast: 26.0 characters a second; 20 read comfortably"));
    QCOMPARE(
        window->tableWidget->item(1, 1)->toolTip(), QStringLiteral("21.0 characters a second; 17 read comfortably"));
}

void TestReviewWindow::keysIgnoredWhileTranslating()
{
    translate();
    // Kept translations would answer the next Translate without a request, and every row has one: into another
    // language, so that a Translate sends them all.
    window->translationMemory = TranslationMemory();
    window->comboBoxDeSt->setCurrentText(QStringLiteral("zh-TW"));
    window->tableWidget->setCurrentCell(5, 0);
    fake->setLatencyMs(300);
    QList<int> rowsDuring;
    connect(fake, &FakeTranslateServer::requestReceived, window, [&] {
        press();
        rowsDuring.append(window->tableWidget->currentRow());
        window->goToPreviousRowToReview();
        rowsDuring.append(window->tableWidget->currentRow());
    });
    translateAndWait(*window);
    QCOMPARE(rowsDuring, QList<int>({ 5, 5 }));
    settleAfterTranslation();
    QCOMPARE(window->rowsToReview(), kBadRows);
    QCOMPARE(rowsVisitedBy(1, Qt::NoModifier), QList<int>({ 30 }));
}

void TestReviewWindow::sentenceOverEntriesIsSaidNotFlagged()
{
    // Entries 2 and 3 hold one sentence, three seconds each: it goes whole, each entry gets its own part back
    // (the service puts them the other way round), and their tooltips say so without a tint.
    QVERIFY(writeFile(filmPath,
        "1\r\n00:00:01,000 --> 00:00:04,000\r\nGood morning.\r\n\r\n"
        "2\r\n00:00:04,100 --> 00:00:07,000\r\nAnd... here we are, gentlemen,\r\n\r\n"
        "3\r\n00:00:07,100 --> 00:00:10,000\r\nthe Gates of Elzebob.\r\n\r\n"));
    window->translateOptions.groupSentences = true;
    fake->setReverseAnchors(true);
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("es"));
    translateAndWait(*window);
    QCOMPARE(column(window->tableWidget, 1),
        (QStringList { QStringLiteral("[es] Good morning."), QStringLiteral("[es] And... here we are, gentlemen,"),
            QStringLiteral("[es] the Gates of Elzebob.") }));
    const QString note = QStringLiteral("Translated as one sentence with entries 2-3");
    QCOMPARE(toolTips(window->tableWidget), (QStringList { QString(), note, note }));
    QCOMPARE(window->rowsToReview(), QVector<int>());
    QVERIFY(!window->tableWidget->item(1, 1)->data(Qt::BackgroundRole).isValid());
}

QTEST_MAIN(TestReviewWindow)
#include "tst_reviewwindow.moc"
