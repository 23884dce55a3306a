/*
 * Checks three rules that decide whether a translated subtitle entry needs review: reviewReason,
 * readingSpeedReason and sourceReadingSpeedReason. Each returns a readable reason, or an empty
 * string when the entry reads as fine, so every data row pairs its inputs with the exact text
 * expected. reason_data goes through each reason, then through near-misses that must not raise
 * one. The two speed tables trace characters per second against a limit that depends on the
 * language, counting only visible text.
 */
#include "translation/readingLimit.h"
#include "translation/reviewFlag.h"

#include <QtTest>

class TestReview : public QObject
{
    Q_OBJECT
private slots:
    void reason_data();
    void reason();
    void readingSpeed_data();
    void readingSpeed();
    void sourceReadingSpeed_data();
    void sourceReadingSpeed();
};

void TestReview::reason_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("detected");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("reason");

    // none is a null QString, used both for an absent client warning and for an expected empty
    // reason.
    const QString none;
    const QString sixteenHan = QStringLiteral("我们今天晚上一起去看那部新的电影");
    // Sixteen Han characters sit exactly at the Chinese line limit. This check guards the rows
    // below, which add one character to reach 17.
    QCOMPARE(sixteenHan.size(), 16);

    // Each reason.
    QTest::newRow("empty translation") << "Good morning."
                                       << ""
                                       << "en"
                                       << "fr" << none << "Empty translation";
    // Whitespace alone, or markup alone as in the next row, leaves nothing visible, so both count
    // as an empty translation.
    QTest::newRow("whitespace-only translation") << "Good morning."
                                                 << " \n "
                                                 << "en"
                                                 << "fr" << none << "Empty translation";
    QTest::newRow("markup-only translation") << "Good morning."
                                             << "{\\an8}<i> </i>"
                                             << "en"
                                             << "fr" << none << "Empty translation";
    // An unchanged text is flagged when the detected language differs from the target. The message
    // names the detected language code.
    QTest::newRow("returned unchanged from another language") << "Where are you going?"
                                                              << "Where are you going?"
                                                              << "en"
                                                              << "fr" << none << "Not translated from en";
    QTest::newRow("Chinese returned unchanged into en") << "你要去哪里"
                                                        << "你要去哪里"
                                                        << "zh-CN"
                                                        << "en" << none << "Not translated from zh-CN";
    // A single lower-case word returned as it was is still flagged, while the single capitalised
    // word further down passes.
    QTest::newRow("single lower-case word returned unchanged") << "yes"
                                                               << "yes"
                                                               << "en"
                                                               << "es" << none << "Not translated from en";
    // A non-empty client warning is returned as the reason itself.
    QTest::newRow("client warning") << "<i>Run!</i>"
                                    << "<i>¡Corre!"
                                    << "en"
                                    << "es"
                                    << "markup not put back whole"
                                    << "markup not put back whole";
    // The warning wins over the empty translation: the translation is empty, yet the expected
    // reason is the warning text.
    QTest::newRow("client warning on a text that came back empty twice") << "Run!"
                                                                         << ""
                                                                         << "en"
                                                                         << "es"
                                                                         << "came back empty twice"
                                                                         << "came back empty twice";
    // Twenty repeats of "Oh, " make one long line against a 3-character source. The far-longer
    // reason is expected, not the line-length one, so it takes precedence.
    QTest::newRow("translation far longer than the source") << "Oh!" << QStringLiteral("Oh, ").repeated(20) << "en"
                                                            << "fr" << none << "Translation far longer than the source";
    QTest::newRow("translation far longer, on one line") << "Stop." << QStringLiteral("Arrête ").repeated(10) << "en"
                                                         << "fr" << none << "Translation far longer than the source";
    // 54 characters against a 3-character source, that is 4 × 3 + 42, is not yet far longer. Only
    // the line-length reason is given: 54 against 42.
    QTest::newRow("four times the source and a line is not far longer")
        << "Oh!" << QStringLiteral("x").repeated(4 * 3 + 42) << "en"
        << "fr" << none << "A line of 54 characters; 42 read comfortably";
    QTest::newRow("three lines from two") << "One,\ntwo."
                                          << "Uno,\ndos,\ntres."
                                          << "en"
                                          << "es" << none << "3 lines where the source has 2";
    // Three lines from one is flagged. Two lines from one passes further down, where the source is
    // short.
    QTest::newRow("three lines from one") << "One, two, three."
                                          << "Un,\ndeux,\ntrois."
                                          << "en"
                                          << "fr" << none << "3 lines where the source has 1";
    // English allows 42 characters a line, and this line has 43.
    QTest::newRow("line of 43 for en") << "Bonjour."
                                       << "Good morning to every one of you out there!"
                                       << "fr"
                                       << "en" << none << "A line of 43 characters; 42 read comfortably";
    // Each line is measured on its own. The first line is short, but the second has 50 characters,
    // over the Russian limit of 42.
    QTest::newRow("second line over 42 for ru") << "Hi.\nBye."
                                                << "Привет.\nДо свидания, увидимся завтра утром у старой школы."
                                                << "en"
                                                << "ru" << none << "A line of 50 characters; 42 read comfortably";
    // Chinese allows 16 a line, so sixteen Han characters plus one give 17.
    QTest::newRow("Chinese line of 17") << "Are you OK?" << sixteenHan + QStringLiteral("吗") << "en"
                                        << "zh-CN" << none << "A line of 17 characters; 16 read comfortably";
    // zh-TW is held to the same 16-character limit as zh-CN.
    QTest::newRow("zh-TW shares the Chinese limit")
        << "Are you OK?" << sixteenHan + QStringLiteral("嗎") << "en"
        << "zh-TW" << none << "A line of 17 characters; 16 read comfortably";

    // Near-misses that read as fine.
    QTest::newRow("already in the target language") << "Where are you going?"
                                                    << "Where are you going?"
                                                    << "en"
                                                    << "en" << none << none;
    // An identical text also passes when the languages differ only by region, as zh-CN and zh-TW
    // do. It passes too when no source language was detected (next row) or when source and target
    // are the same (the row above).
    QTest::newRow("target language with a region") << "你要去哪里"
                                                   << "你要去哪里"
                                                   << "zh-CN"
                                                   << "zh-TW" << none << none;
    QTest::newRow("unknown source language") << "Where are you going?"
                                             << "Where are you going?"
                                             << ""
                                             << "fr" << none << none;
    // Texts with nothing to translate, such as a number or music notes, pass when returned
    // unchanged, and so does a single capitalised word.
    QTest::newRow("number unchanged") << "1984"
                                      << "1984"
                                      << "en"
                                      << "fr" << none << none;
    QTest::newRow("music note unchanged") << "♪ ♪"
                                          << "♪ ♪"
                                          << "en"
                                          << "fr" << none << none;
    QTest::newRow("single capitalised word unchanged") << "Sarah!"
                                                       << "Sarah!"
                                                       << "en"
                                                       << "fr" << none << none;
    // One added line is tolerated here: "Come here, quickly." becomes two lines and no reason is
    // given.
    QTest::newRow("one line more where the source was short") << "Come here, quickly."
                                                              << "Viens ici,\nvite."
                                                              << "en"
                                                              << "fr" << none << none;
    // Exactly 16 Han characters is at the limit and passes.
    QTest::newRow("Chinese line just at the limit") << "Are you OK?" << sixteenHan << "en"
                                                    << "zh-CN" << none << none;
    // This string holds 16 characters but 17 UTF-16 units, since U+20BB7 is a surrogate pair. It
    // passes only if characters are counted by code point rather than by QString::size().
    QTest::newRow("characters outside the BMP count once")
        << "Are you OK?" << QString(16, QChar(0x4E00)).replace(0, 1, QString::fromUcs4(U"\U00020BB7")) << "en"
        << "zh-CN" << none << none;
    // The Spanish line has 55 characters, over 42, yet it passes because the source line is itself
    // that long.
    QTest::newRow("long line where the source had one too")
        << "Where were you going on that cold winter night, my friend?"
        << "¿Adónde ibas aquella fría noche de invierno, amigo mío?"
        << "en"
        << "es" << none << none;
    // Without the italic tags and the {\an8} override the line has 42 characters, exactly the
    // English limit.
    QTest::newRow("markup takes no room") << "<i>Hi.</i>"
                                          << "<i>Good morning to every one of you out there</i>{\\an8}"
                                          << "fr"
                                          << "en" << none << none;
    // A source that is only markup, returned as it was, passes: with nothing visible, nothing is
    // left untranslated.
    QTest::newRow("markup-only source returned as it was") << "{\\an8}<i></i>"
                                                           << "{\\an8}<i></i>"
                                                           << "en"
                                                           << "fr" << none << none;
    // An empty translation of a blank source is not flagged, so the empty-translation reason needs
    // visible text in the source.
    QTest::newRow("blank source") << " "
                                  << ""
                                  << "en"
                                  << "fr" << none << none;
    QTest::newRow("plain translation") << "Where are you going?"
                                       << "¿Adónde vas?"
                                       << "en"
                                       << "es" << none << none;
}

void TestReview::reason()
{
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QFETCH(QString, detected);
    QFETCH(QString, target);
    QFETCH(QString, warning);
    QFETCH(QString, reason);

    // The arguments go in this order: source, translation, detected language, target language,
    // client warning.
    QCOMPARE(reviewReason(source, translation, detected, target, warning), reason);
}

void TestReview::readingSpeed_data()
{
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("reason");

    // forty has 39 characters, so forty plus '!' gives the 40 used in every Latin and Cyrillic row
    // below.
    const QString forty = QStringLiteral("Forty characters in a line for English.");
    QCOMPARE(forty.size() + 1, 40);
    const QString eighteenHan = QStringLiteral("我们今天晚上一起去看那部新的电影好吗");
    QCOMPARE(eighteenHan.size(), 18);

    // English reads at 20 a second: 40 characters need 2 s.
    QTest::newRow("en at the limit") << forty + QLatin1Char('!') << "en" << qint64(2000) << "";
    // 40 characters in 1.999 s is 20.01 a second. It is shown rounded as 20.0 yet is over 20, so
    // the limit is checked on the unrounded rate.
    QTest::newRow("en just over the limit")
        << forty + QLatin1Char('!') << "en" << qint64(1999) << "20.0 characters a second; 20 read comfortably";
    QTest::newRow("en well over") << forty + QLatin1Char('!') << "en" << qint64(1000)
                                  << "40.0 characters a second; 20 read comfortably";
    // Spanish, French and Russian at 17: the same 40 characters need 2.36 s.
    QTest::newRow("es under the limit") << forty + QLatin1Char('!') << "es" << qint64(2400) << "";
    // 40 / 2.3 s = 17.39, shown as 17.4 against 17. In the row above, 2.4 s gives 16.7 and passes.
    QTest::newRow("es over the limit") << forty + QLatin1Char('!') << "es" << qint64(2300)
                                       << "17.4 characters a second; 17 read comfortably";
    // Russian shares the limit of 17: 40 in 2 s is 20.0.
    QTest::newRow("ru over the limit") << forty + QLatin1Char('!') << "ru" << qint64(2000)
                                       << "20.0 characters a second; 17 read comfortably";
    // Chinese at 9: 18 characters need 2 s.
    QTest::newRow("zh-CN at the limit") << eighteenHan << "zh-CN" << qint64(2000) << "";
    // 18 / 2 s = 9.0 equals the Chinese limit and passes. At 1.8 s the rate becomes 10.0.
    QTest::newRow("zh-TW over the limit")
        << eighteenHan << "zh-TW" << qint64(1800) << "10.0 characters a second; 9 read comfortably";
    // Counted as a viewer sees it: markup and line breaks are not read.
    QTest::newRow("markup and line breaks not counted")
        << QStringLiteral("<i>Forty characters in a line</i>\n{\\an8}for English.!") << "en" << qint64(2000) << "";
    // No time on screen: nothing can be read.
    QTest::newRow("zero duration") << "Hi"
                                   << "en" << qint64(0)
                                   << "2 characters in an entry shown for no time; 20 a second read comfortably";
    // With no time on screen, text that is only whitespace has nothing to read and gives no
    // reason. "Hi" above gets the no-time message instead of a rate.
    QTest::newRow("zero duration, nothing to read") << "  "
                                                    << "en" << qint64(0) << "";
}

void TestReview::readingSpeed()
{
    QFETCH(QString, translation);
    QFETCH(QString, target);
    QFETCH(qint64, durationMs);
    QFETCH(QString, reason);

    // The language passed is the target, so the limit is that of the language the translation is
    // in.
    QCOMPARE(readingSpeedReason(translation, target, durationMs), reason);
}

void TestReview::sourceReadingSpeed_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sourceLanguage"); // as the service detected it
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("reason");

    // Without the line break the two lines have 26 characters each, 52 in all. At 2.6 s that is
    // exactly 20 a second and passes for English; at 2 s it is 26.0.
    const QString fiftyTwo = QStringLiteral("Twenty-six characters here\nand twenty-six more of it.");
    const QString eighteenHan = QStringLiteral("我们今天晚上一起去看那部新的电影好吗");
    // Held to the limit of its own language, whatever it is translated into.
    QTest::newRow("en source in time") << fiftyTwo << "en" << qint64(2600) << "";
    QTest::newRow("en source at 26 a second")
        << fiftyTwo << "en" << qint64(2000)
        << "The source already reads too fast: 26.0 characters a second; 20 read comfortably";
    // The same 2.6 s is held to the French limit of 17: 52 / 2.6 = 20.0.
    QTest::newRow("fr source held to 17")
        << fiftyTwo << "fr" << qint64(2600)
        << "The source already reads too fast: 20.0 characters a second; 17 read comfortably";
    QTest::newRow("zh-CN source held to 9")
        << eighteenHan << "zh-CN" << qint64(1800)
        << "The source already reads too fast: 10.0 characters a second; 9 read comfortably";
    // Only the 26 visible characters count: 26 in 1.3 s is 20.0, at the English limit.
    QTest::newRow("markup not counted") << QStringLiteral("<i>Twenty-six characters here</i>") << "en" << qint64(1300)
                                        << "";
    // The no-time message carries the same source prefix as the other source reasons.
    QTest::newRow("shown for no time") << QStringLiteral("Hi") << "en" << qint64(0)
                                       << "The source already reads too fast: 2 characters in an entry shown for no "
                                          "time; 20 a second read comfortably";
    // Without a language detected there is no limit to hold it to.
    QTest::newRow("language not known") << fiftyTwo << "" << qint64(1000) << "";
}

void TestReview::sourceReadingSpeed()
{
    QFETCH(QString, source);
    QFETCH(QString, sourceLanguage);
    QFETCH(qint64, durationMs);
    QFETCH(QString, reason);

    // Here the language is the one detected for the source, not the target, and an empty one turns
    // the check off.
    QCOMPARE(sourceReadingSpeedReason(source, sourceLanguage, durationMs), reason);
}

QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
