/*
 * Checks ReviewFlags, a set of table rows marked for review, each with a reason and possibly a
 * note. Rows are flagged and cleared one at a time, walked with next and previous, which wrap
 * around, or built at once by ReviewFlags::forTranslation. forTranslation applies reviewReason and
 * the two reading-speed rules to each translated row. The helper flagged gives each row the reason
 * "row N" so a test can tell which row's reason it read back. The helper texts builds lists of
 * accented texts.
 */
#include "translation/reviewFlags.h"

#include <QtTest>

// Registering ReviewFlags as a metatype lets reasonOf_data put whole flag sets into a test column.
Q_DECLARE_METATYPE(ReviewFlags)

namespace
{

using Rows = QVector<int>;

// Flags `rows`, in the order given, each with the reason "row N".
ReviewFlags flagged(const Rows &rows)
{
    ReviewFlags flags;
    // A repeated row is flagged again with the same "row N", so duplicates still end with that
    // row's own reason.
    for (const int row : rows)
        flags.flag(row, QStringLiteral("row %1").arg(row));
    return flags;
}

// UTF-8 literals as texts.
QStringList texts(std::initializer_list<const char *> utf8)
{
    QStringList list;
    for (const char *text : utf8)
        list.append(QString::fromUtf8(text));
    return list;
}

} // namespace

class TestReviewFlags : public QObject
{
    Q_OBJECT
private slots:
    void flagAndClear_data();
    void flagAndClear();
    void reasonOf_data();
    void reasonOf();
    void nextAndPrevious_data();
    void nextAndPrevious();
    void forTranslation_data();
    void forTranslation();
    void notesFlagNothing();
    void readingSpeedBesideOtherReasons();
};

void TestReviewFlags::flagAndClear_data()
{
    QTest::addColumn<Rows>("flaggedRows"); // flagged in this order
    QTest::addColumn<Rows>("clearedRows"); // then cleared in this order
    QTest::addColumn<Rows>("rows"); // what is left, ascending
    QTest::addColumn<int>("clearedCount"); // how many clear() calls found a flag

    QTest::newRow("nothing") << Rows {} << Rows {} << Rows {} << 0;
    QTest::newRow("ascending") << Rows { 1, 30, 58 } << Rows {} << Rows { 1, 30, 58 } << 0;
    QTest::newRow("out of order comes out ascending") << Rows { 58, 1, 30 } << Rows {} << Rows { 1, 30, 58 } << 0;
    QTest::newRow("a row flagged twice is one flag") << Rows { 5, 5, 2 } << Rows {} << Rows { 2, 5 } << 0;
    // A negative row is dropped, not stored, leaving only row 3.
    QTest::newRow("negative row ignored") << Rows { -1, 3 } << Rows {} << Rows { 3 } << 0;
    QTest::newRow("clear the middle") << Rows { 1, 30, 58 } << Rows { 30 } << Rows { 1, 58 } << 1;
    QTest::newRow("clear the first and the last") << Rows { 1, 30, 58 } << Rows { 58, 1 } << Rows { 30 } << 2;
    QTest::newRow("clear every row") << Rows { 1, 30 } << Rows { 1, 30 } << Rows {} << 2;
    // clear() returns false for a row that is not flagged, including a second clear of the same
    // row. clearedCount therefore counts only real removals.
    QTest::newRow("clear a row not flagged") << Rows { 1, 30 } << Rows { 2, 0, 31 } << Rows { 1, 30 } << 0;
    QTest::newRow("clear a row twice") << Rows { 1, 30 } << Rows { 30, 30 } << Rows { 1 } << 1;
    QTest::newRow("clear on no flags") << Rows {} << Rows { 0 } << Rows {} << 0;
}

void TestReviewFlags::flagAndClear()
{
    QFETCH(Rows, flaggedRows);
    QFETCH(Rows, clearedRows);
    QFETCH(Rows, rows);
    QFETCH(int, clearedCount);

    ReviewFlags flags = flagged(flaggedRows);
    int cleared = 0;
    for (const int row : clearedRows)
        cleared += int(flags.clear(row));
    QCOMPARE(flags.rows(), rows);
    QCOMPARE(flags.count(), rows.size());
    QCOMPARE(flags.isEmpty(), rows.isEmpty());
    QCOMPARE(cleared, clearedCount);
    // Every row left must still carry the reason it was flagged with, so clearing one row leaves
    // the other rows' reasons intact.
    for (const int row : rows)
        QCOMPARE(flags.reasonOf(row), QStringLiteral("row %1").arg(row));
}

void TestReviewFlags::reasonOf_data()
{
    QTest::addColumn<ReviewFlags>("flags");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("reason");

    // Flagging a row already flagged replaces its reason. Flagging it with an empty reason clears
    // it instead.
    ReviewFlags replaced = flagged({ 4, 9 });
    replaced.flag(4, QStringLiteral("Empty translation"));
    ReviewFlags clearedByEmptyReason = flagged({ 4, 9 });
    clearedByEmptyReason.flag(4, QString());

    QTest::newRow("flagged row") << flagged({ 4, 9 }) << 9 << "row 9";
    QTest::newRow("row between flags") << flagged({ 4, 9 }) << 5 << "";
    QTest::newRow("row before every flag") << flagged({ 4, 9 }) << 0 << "";
    QTest::newRow("row after every flag") << flagged({ 4, 9 }) << 10 << "";
    // Any row not flagged, -1 included, reads back as an empty reason.
    QTest::newRow("no current row") << flagged({ 4, 9 }) << -1 << "";
    QTest::newRow("no flags") << ReviewFlags() << 0 << "";
    QTest::newRow("a later reason replaces the earlier") << replaced << 4 << "Empty translation";
    QTest::newRow("an empty reason clears the row") << clearedByEmptyReason << 4 << "";
}

void TestReviewFlags::reasonOf()
{
    QFETCH(ReviewFlags, flags);
    QFETCH(int, row);
    QFETCH(QString, reason);

    QCOMPARE(flags.reasonOf(row), reason);
}

void TestReviewFlags::nextAndPrevious_data()
{
    QTest::addColumn<Rows>("flaggedRows");
    QTest::addColumn<int>("current"); // -1: no current row
    QTest::addColumn<int>("next"); // -1: none
    QTest::addColumn<int>("previous");

    const Rows three { 1, 30, 58 };
    QTest::newRow("no flags") << Rows {} << 5 << -1 << -1;
    // With no current row (-1), next gives the first flag and previous gives the last.
    QTest::newRow("no current row: the first and the last") << three << -1 << 1 << 58;
    QTest::newRow("before the first flag") << three << 0 << 1 << 58;
    QTest::newRow("on the first flag") << three << 1 << 30 << 58;
    // From row 40, which is not flagged, the search goes to the nearest flag on either side: 58
    // and 30.
    QTest::newRow("between flags: the nearest on either side") << three << 40 << 58 << 30;
    QTest::newRow("on a middle flag") << three << 30 << 58 << 1;
    // Both directions wrap: from 58 next gives 1, and from 1 previous gives 58.
    QTest::newRow("on the last flag wraps forward") << three << 58 << 1 << 30;
    QTest::newRow("after the last flag wraps forward") << three << 70 << 1 << 58;
    // A single flag is its own next and previous when the current row is on it. With no flags both
    // return -1.
    QTest::newRow("one flag, on it: itself both ways") << Rows { 7 } << 7 << 7 << 7;
    QTest::newRow("one flag, elsewhere") << Rows { 7 } << 3 << 7 << 7;
    // From 7, next gives 8, and previous wraps past the start to 8 as well.
    QTest::newRow("neighbouring flags") << Rows { 7, 8 } << 7 << 8 << 8;
}

void TestReviewFlags::nextAndPrevious()
{
    QFETCH(Rows, flaggedRows);
    QFETCH(int, current);
    QFETCH(int, next);
    QFETCH(int, previous);

    const ReviewFlags flags = flagged(flaggedRows);
    QCOMPARE(flags.next(current), next);
    QCOMPARE(flags.previous(current), previous);
}

void TestReviewFlags::forTranslation_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<QStringList>("warnings"); // one per translation
    QTest::addColumn<int>("tableRows");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("reasons");

    const QStringList sources { QStringLiteral("Good morning."), QStringLiteral("Where are you going?"),
        QStringLiteral("Run!") };
    QTest::newRow("every row fine") << sources << texts({ "Bonjour.", "Où vas-tu ?", "Cours !" })
                                    << texts({ "", "", "" }) << 3 << Rows {} << texts({});
    QTest::newRow("each reason in its row")
        << sources << texts({ "", "Where are you going?", "Cours !" }) << texts({ "", "", "markup not put back whole" })
        << 3 << Rows { 0, 1, 2 }
        << texts({ "Empty translation", "Not translated from en", "markup not put back whole" });
    // Three sources and two results: the third row has no result and is flagged as an empty
    // translation.
    QTest::newRow("a row without a result is an empty translation")
        << sources << texts({ "Bonjour.", "Où vas-tu ?" }) << texts({ "", "" }) << 3 << Rows { 2 }
        << texts({ "Empty translation" });
    // tableRows limits the rows checked: row 2 is empty too but lies outside a two-row table.
    QTest::newRow("only the rows the table has") << sources << texts({ "Bonjour.", "", "" }) << texts({ "", "", "" })
                                                 << 2 << Rows { 1 } << texts({ "Empty translation" });
    // Only sources that were sent are checked: with one source and a three-row table, only row 0
    // can be flagged.
    QTest::newRow("only the rows that were sent") << QStringList(sources.mid(0, 1)) << texts({ "" }) << texts({ "" })
                                                  << 3 << Rows { 0 } << texts({ "Empty translation" });
}

// The rule of each row (reviewReason) applied to a whole translation, into French from English.
void TestReviewFlags::forTranslation()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, translations);
    QFETCH(QStringList, warnings);
    QFETCH(int, tableRows);
    QFETCH(Rows, rows);
    QFETCH(QStringList, reasons);

    QVector<TranslationResult> results;
    for (int i = 0; i < translations.size(); ++i)
        results.append({ translations.at(i), QStringLiteral("en"), warnings.at(i) });
    const ReviewFlags flags = ReviewFlags::forTranslation(sources, results, QStringLiteral("fr"), tableRows);
    QCOMPARE(flags.rows(), rows);
    QStringList shown;
    for (const int row : flags.rows())
        shown.append(flags.reasonOf(row));
    QCOMPARE(shown, reasons);
}

// A note says how a row was translated; it is kept beside a flag, never in place of one.
void TestReviewFlags::notesFlagNothing()
{
    const QStringList sources { QStringLiteral("And here we are,"), QStringLiteral("the Gates."),
        QStringLiteral("Run!") };
    QVector<TranslationResult> results { { QStringLiteral("Y aquí estamos,"), QStringLiteral("en"), QString() },
        { QString(), QStringLiteral("en"), QString() },
        { QStringLiteral("Cours !"), QStringLiteral("en"), QString() } };
    // Rows 0 and 1 share one note. Row 1 has an empty translation, so only it is flagged, yet both
    // keep the note, and row 2 has none.
    results[0].note = results[1].note = QStringLiteral("Translated as one sentence with entries 1-2");
    const ReviewFlags flags = ReviewFlags::forTranslation(sources, results, QStringLiteral("fr"), 3);
    QCOMPARE(flags.rows(), Rows { 1 });
    QCOMPARE(flags.reasonOf(0), QString());
    QCOMPARE(flags.noteOf(0), results.at(0).note);
    QCOMPARE(flags.reasonOf(1), QStringLiteral("Empty translation"));
    QCOMPARE(flags.noteOf(1), results.at(1).note);
    QCOMPARE(flags.noteOf(2), QString());
    QVERIFY(!flags.isEmpty());
}

// Rows that read too fast keep their figures, not their reasons' texts: the reason read back is the one the rule
// gives, and a reason flagged over it, or a clear, leaves nothing of it behind.
void TestReviewFlags::readingSpeedBesideOtherReasons()
{
    const QStringList sources { QStringLiteral("Run!"), QStringLiteral("Good morning."), QStringLiteral("Stop."),
        QStringLiteral("Wait.") };
    const QString fast = QStringLiteral("Bonjour à tous, mes amis.");
    QVector<TranslationResult> results { { fast, QStringLiteral("en"), QString() },
        { QString(), QStringLiteral("en"), QString() }, { fast, QStringLiteral("en"), QString() },
        { QStringLiteral("Attends."), QStringLiteral("en"), QString() } };
    // Durations are in milliseconds, one per row, and row 2 is shown for no time.
    const QVector<qint64> durations { 1000, 1000, 0, 1000 };
    // Row 0: fast has 25 characters in 1 s, which is 25.0 a second against the French limit of 17.
    // Row 2: the English source "Stop." has 5 characters in 0 s, and that source reason is the one
    // given for the row.
    ReviewFlags flags = ReviewFlags::forTranslation(sources, results, QStringLiteral("fr"), 4, durations);
    QCOMPARE(flags.rows(), (Rows { 0, 1, 2 }));
    QCOMPARE(flags.reasonOf(0), readingSpeedReason(fast, QStringLiteral("fr"), 1000));
    QCOMPARE(flags.reasonOf(0), QStringLiteral("25.0 characters a second; 17 read comfortably"));
    QCOMPARE(flags.reasonOf(1), QStringLiteral("Empty translation"));
    // Its source, in English, is already too fast for no time at all.
    QCOMPARE(flags.reasonOf(2),
        QStringLiteral(
            "The source already reads too fast: 5 characters in an entry shown for no time; 20 a second read "
            "comfortably"));
    QVERIFY(flags.isFlagged(2));
    // "Attends." is 8 characters in 1 s and its source is within the English limit, so row 3 stays
    // unflagged.
    QVERIFY(!flags.isFlagged(3));

    // A reason flagged over a speed reason replaces it. After clear() and a new flag, only the new
    // reason is read back.
    flags.flag(0, QStringLiteral("Edited"));
    QCOMPARE(flags.reasonOf(0), QStringLiteral("Edited"));
    QVERIFY(flags.clear(2));
    QVERIFY(!flags.isFlagged(2));
    QCOMPARE(flags.reasonOf(2), QString());
    flags.flag(2, QStringLiteral("Again"));
    QCOMPARE(flags.reasonOf(2), QStringLiteral("Again"));
}

QTEST_GUILESS_MAIN(TestReviewFlags)
#include "tst_reviewFlags.moc"
