#include "translation/subtitleMarkup.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "translationTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <malloc.h>

namespace
{

QString keptNote(int inMemory, int total)
{
    return QStringLiteral(" (%1 of %2 texts translated and kept; press Translate again to finish)")
        .arg(inMemory)
        .arg(total);
}

} // namespace

class TestMemory : public QObject
{
    Q_OBJECT
private slots:
    void memoryDropsOldestFirst();
    void memoryCountsWhatItHolds_data();
    void memoryCountsWhatItHolds();
    void failedChunkIsResumed_data();
    void failedChunkIsResumed();
    void stoppedCallHandsOverWhatCameBack_data();
    void stoppedCallHandsOverWhatCameBack();
    void cancelledTranslationResumes();
    void memoryKeepsLanguagesApart();
    void emptyTranslationIsNotKept();
};

void TestMemory::memoryDropsOldestFirst()
{
    const TranslationResult result { QStringLiteral("[en] x"), QStringLiteral("fr"), QString() };
    // The containers cost something whatever they hold: the bound is a byte short of four entries of this size.
    TranslationMemory probe;
    for (const char *text : { "w", "x", "y", "z" })
        probe.insert(QStringLiteral("en"), QString::fromLatin1(text), false, result);
    const qint64 fourEntries = probe.bytes();
    QVERIFY(fourEntries > 0);

    TranslationMemory memory(fourEntries - 1);
    for (const char *text : { "a", "b", "c", "d" })
        memory.insert(QStringLiteral("en"), QString::fromLatin1(text), false, result);
    QCOMPARE(memory.size(), 3);
    QVERIFY(memory.bytes() < fourEntries);
    QVERIFY(!memory.find(QStringLiteral("en"), QStringLiteral("a"), false));
    for (const char *text : { "b", "c", "d" }) {
        const TranslationResult *found = memory.find(QStringLiteral("en"), QString::fromLatin1(text), false);
        QVERIFY(found);
        QCOMPARE(found->text, result.text);
        QCOMPARE(found->sourceLanguage, result.sourceLanguage);
    }
    // The same text into another language, or sent in the other format, is another entry.
    QVERIFY(!memory.find(QStringLiteral("fr"), QStringLiteral("d"), false));
    QVERIFY(!memory.find(QStringLiteral("en"), QStringLiteral("d"), true));

    // Kept again, an entry is replaced, not doubled.
    memory.insert(QStringLiteral("en"), QStringLiteral("d"), false, { QStringLiteral("[en] y"), QString(), QString() });
    QCOMPARE(memory.size(), 3);
    QCOMPARE(memory.find(QStringLiteral("en"), QStringLiteral("d"), false)->text, QStringLiteral("[en] y"));
}

void TestMemory::memoryCountsWhatItHolds_data()
{
    QTest::addColumn<int>("sentLength");
    QTest::addColumn<int>("translationLength");
    QTest::addColumn<QString>("detected");

    // The common case, where the strings are smaller than the containers that hold them.
    QTest::newRow("short subtitle lines") << 30 << 24 << QStringLiteral("fr");
    QTest::newRow("single words, no language") << 4 << 6 << QString();
    QTest::newRow("long two-line entries") << 160 << 190 << QStringLiteral("ja");
}

void TestMemory::memoryCountsWhatItHolds()
{
    // The bound stated for the memory is the heap it takes: filled past its cap, what it says it holds is
    // what malloc gave it, not a fraction of it.
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator, with its red zones, is not the heap the memory counts for");
#endif
    QFETCH(int, sentLength);
    QFETCH(int, translationLength);
    QFETCH(QString, detected);
    constexpr qint64 kCap = 4 * 1024 * 1024;
    const auto heapInUse = [] { return qint64(mallinfo2().uordblks); };

    const qint64 before = heapInUse();
    qint64 held = 0;
    qint64 reported = 0;
    {
        TranslationMemory memory(kCap);
        for (int i = 0; memory.size() == i; ++i) {
            // Each string made afresh, as the client's texts and replies are.
            const QString sent = QString::number(i).leftJustified(sentLength, QLatin1Char('s'));
            TranslationResult result;
            result.text = QString::number(i).leftJustified(translationLength, QLatin1Char('t'));
            result.sourceLanguage = QString(detected.constData(), detected.size());
            memory.insert(QStringLiteral("en"), sent, false, result);
        }
        // Filled: every insert from here on drops an older entry.
        for (int i = 0; i < memory.size(); ++i) {
            const QString sent = QStringLiteral("again %1").arg(i).leftJustified(sentLength, QLatin1Char('s'));
            memory.insert(QStringLiteral("en"), sent, false,
                { QString::number(i).leftJustified(translationLength, QLatin1Char('t')), detected, QString() });
        }
        held = heapInUse() - before;
        reported = memory.bytes();
        QVERIFY2(reported <= kCap, qPrintable(QString::number(reported)));
    }
    // Within a page of malloc's own bookkeeping either way.
    QVERIFY2(held <= reported + 4096,
        qPrintable(QStringLiteral("heap held %1 bytes, memory counted %2").arg(held).arg(reported)));
    QVERIFY2(held >= reported - reported / 10,
        qPrintable(QStringLiteral("heap held %1 bytes, memory counted %2").arg(held).arg(reported)));
}

void TestMemory::failedChunkIsResumed_data()
{
    QTest::addColumn<int>("failingChunk"); // of five, three texts each
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("cause");

    const QString blocked = QStringLiteral(
        "the service blocked requests from this network (HTTP 429 from every address); try again later");
    const QString timedOut = QStringLiteral("the translation service did not answer in time");
    const QString unreadable = QStringLiteral("the translation service sent an answer that could not be read");
    const struct {
        const char *name;
        Mode mode;
        QString cause;
    } failures[] = {
        { "blocked", Mode::Http429Html, blocked },
        { "time-out", Mode::Hang, timedOut },
        { "unreadable reply", Mode::TruncatedJson, unreadable },
    };
    for (const auto &failure : failures) {
        for (const int chunk : { 0, 2, 4 }) {
            const char *where = chunk == 0 ? "first chunk" : chunk == 4 ? "last chunk" : "middle chunk";
            QTest::addRow("%s, %s", where, failure.name) << chunk << failure.mode << failure.cause;
        }
    }
}

void TestMemory::failedChunkIsResumed()
{
    QFETCH(int, failingChunk);
    QFETCH(Mode, mode);
    QFETCH(QString, cause);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient::Options options = mode == Mode::Hang ? hangingOptions() : fastOptions();
    options.maxTextsPerChunk = 3;
    QStringList texts = numbered("cue %1", 15);
    // Markup comes back from each run's own texts, not from the memory.
    texts[4] = QStringLiteral("<i>") + texts.at(4) + QStringLiteral("</i>");
    texts[11] = QStringLiteral("{\\an8}") + texts.at(11);
    TranslationMemory memory;

    server.enqueue(Mode::Ok, failingChunk);
    server.setDefaultMode(mode);
    TranslationClient first({ server.baseUrl() }, options);
    first.setMemory(&memory);
    const TranslationOutcome failed = translateNow(first, texts, QStringLiteral("en"));
    QVERIFY(!failed.ok());
    QVERIFY(!failed.cancelled);
    QCOMPARE(failed.error, failingChunk == 0 ? cause : cause + keptNote(3 * failingChunk, 15));
    QCOMPARE(memory.size(), 3 * failingChunk);
    // The chunks that came back are handed over, markup back on; the rows of the others are marked as missing.
    QVector<bool> cameBack;
    for (int i = 0; i < (failingChunk == 0 ? 0 : texts.size()); ++i)
        cameBack.append(i < 3 * failingChunk);
    QCOMPARE(failed.translated, cameBack);
    QCOMPARE(failed.results.size(), cameBack.size());
    const QVector<TranslationResult> cleanFailed = cleanRun(texts, QStringLiteral("en"), options);
    for (int i = 0; i < cameBack.size(); ++i)
        QCOMPARE(failed.results.at(i).text, cameBack.at(i) ? cleanFailed.at(i).text : QString());

    // The retry, by a new client as the next Translate makes one, sends the failed chunk and those after it.
    server.setDefaultMode(Mode::Ok);
    server.requests.clear();
    TranslationClient second({ server.baseUrl() }, options);
    second.setMemory(&memory);
    QSignalSpy progress(&second, &TranslationClient::progress);
    const TranslationOutcome resumed = translateNow(second, texts, QStringLiteral("en"));
    QVERIFY2(resumed.ok(), qPrintable(resumed.error));
    QCOMPARE(server.requestCount(), 5 - failingChunk);
    QStringList expectedSent;
    for (const QString &text : texts.mid(3 * failingChunk))
        expectedSent.append(SubtitleMarkup::prepareText(text).sent);
    QCOMPARE(sentTexts(server), expectedSent);
    QCOMPARE(progress.first(), (QVariantList { failingChunk == 0 ? 3 : 3 * failingChunk, 15 }));
    QCOMPARE(progress.last(), (QVariantList { 15, 15 }));

    const QVector<TranslationResult> clean = cleanRun(texts, QStringLiteral("en"), options);
    QCOMPARE(textsOf(resumed.results), textsOf(clean));
    QCOMPARE(languagesOf(resumed.results), languagesOf(clean));
}

void TestMemory::stoppedCallHandsOverWhatCameBack_data()
{
    QTest::addColumn<int>("inMemory"); // the first texts, in the memory before the call
    QTest::addColumn<int>("goodChunks"); // answered before the service blocks
    QTest::addColumn<QVector<bool>>("translated");

    // Chunks of two; the last text has nothing to translate and is done as it is.
    QTest::newRow("blocked at once") << 0 << 0 << QVector<bool>();
    QTest::newRow("one chunk back") << 0 << 1 << QVector<bool> { true, true, false, false, false, true };
    // Texts the memory held come back without a request: the caller's table shows them.
    QTest::newRow("two in the memory, blocked at once")
        << 2 << 0 << QVector<bool> { true, true, false, false, false, true };
    QTest::newRow("two in the memory, one chunk back")
        << 2 << 1 << QVector<bool> { true, true, true, true, false, true };
}

void TestMemory::stoppedCallHandsOverWhatCameBack()
{
    QFETCH(int, inMemory);
    QFETCH(int, goodChunks);
    QFETCH(QVector<bool>, translated);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 2;
    const QStringList texts = { QStringLiteral("a"), QStringLiteral("<i>b</i>"), QStringLiteral("c"),
        QStringLiteral("d"), QStringLiteral("e"), QStringLiteral(" ") };
    TranslationMemory memory;
    if (inMemory > 0) {
        TranslationClient earlier({ server.baseUrl() }, options);
        earlier.setMemory(&memory);
        QVERIFY(translateNow(earlier, texts.mid(0, inMemory), QStringLiteral("en")).ok());
    }

    server.enqueue(Mode::Ok, goodChunks);
    server.setDefaultMode(Mode::Http429Html);
    TranslationClient client({ server.baseUrl() }, options);
    client.setMemory(&memory);
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.translated, translated);
    QStringList expected;
    for (int i = 0; i < translated.size(); ++i) {
        const QString text = texts.at(i);
        expected.append(!translated.at(i) ? QString()
                : i == texts.size() - 1   ? text
                : i == 1                  ? QStringLiteral("<i>[en] b</i>")
                                          : QStringLiteral("[en] ") + text);
    }
    QCOMPARE(textsOf(outcome.results), expected);
}

void TestMemory::cancelledTranslationResumes()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    const TranslationClient::Options options = oneTextLongWaitOptions(0);
    const QStringList texts = numbered("line %1", 5);
    TranslationMemory memory;

    TranslationClient first({ server.baseUrl() }, options);
    first.setMemory(&memory);
    // Cancel pressed as the second text comes back.
    connect(&first, &TranslationClient::progress, &first, [target = &first](int done) {
        if (done == 2)
            target->cancel();
    });
    QVERIFY(translateNow(first, texts, QStringLiteral("fr")).cancelled);
    QCOMPARE(server.requestCount(), 2);

    server.requests.clear();
    TranslationClient second({ server.baseUrl() }, options);
    second.setMemory(&memory);
    const TranslationOutcome resumed = translateNow(second, texts, QStringLiteral("fr"));
    QVERIFY2(resumed.ok(), qPrintable(resumed.error));
    QCOMPARE(sentTexts(server), texts.mid(2));
    QCOMPARE(textsOf(resumed.results), textsOf(cleanRun(texts, QStringLiteral("fr"), options)));
}

void TestMemory::memoryKeepsLanguagesApart()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationMemory memory;
    const QStringList texts = strings({ "Hello", "<i>Goodbye</i>" });
    const auto translate = [&](const QStringList &sources, const QString &dest) {
        TranslationClient client({ server.baseUrl() }, fastOptions());
        client.setMemory(&memory);
        server.requests.clear();
        return textsOf(translateNow(client, sources, dest).results);
    };

    QCOMPARE(translate(texts, QStringLiteral("en")), strings({ "[en] Hello", "<i>[en] Goodbye</i>" }));
    QCOMPARE(server.requestCount(), 1);
    // Another language takes nothing from the first.
    QCOMPARE(translate(texts, QStringLiteral("fr")), strings({ "[fr] Hello", "<i>[fr] Goodbye</i>" }));
    QCOMPARE(sentTexts(server), strings({ "Hello", "Goodbye" }));
    QCOMPARE(server.requests.first().queryValue(QStringLiteral("tl")), QStringLiteral("fr"));
    // Back to the first, after a success: nothing is sent at all.
    QCOMPARE(translate(texts, QStringLiteral("en")), strings({ "[en] Hello", "<i>[en] Goodbye</i>" }));
    QCOMPARE(server.requestCount(), 0);
    // An edited text is a new one; the rest still comes from the memory.
    QCOMPARE(translate(strings({ "Hello", "<i>Goodbye!</i>" }), QStringLiteral("en")),
        strings({ "[en] Hello", "<i>[en] Goodbye!</i>" }));
    QCOMPARE(sentTexts(server), strings({ "Goodbye!" }));
}

void TestMemory::emptyTranslationIsNotKept()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationMemory memory;
    const QStringList texts = strings({ "one", "two", "three" });
    // In the chunk's answer and when sent again alone.
    server.answerEmptyFor(QStringLiteral("two"), 2);

    TranslationClient first({ server.baseUrl() }, fastOptions());
    first.setMemory(&memory);
    const TranslationOutcome gaveUp = translateNow(first, texts, QStringLiteral("en"));
    QVERIFY2(gaveUp.ok(), qPrintable(gaveUp.error));
    QCOMPARE(textsOf(gaveUp.results), strings({ "[en] one", "", "[en] three" }));
    QCOMPARE(memory.size(), 2);

    server.requests.clear();
    TranslationClient second({ server.baseUrl() }, fastOptions());
    second.setMemory(&memory);
    const TranslationOutcome again = translateNow(second, texts, QStringLiteral("en"));
    QCOMPARE(sentTexts(server), strings({ "two" }));
    QCOMPARE(textsOf(again.results), strings({ "[en] one", "[en] two", "[en] three" }));
}

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
