#include "fakeTranslateServer.h"
#include "serviceTranslate.h"
#include "translation/subtitleMarkup.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "translation/translationProtocol.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>

using Mode = FakeTranslateServer::Mode;
using Chunks = QVector<QVector<int>>;

Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(QVector<FakeTranslateServer::Mode>)
Q_DECLARE_METATYPE(FakeTranslateServer::Shape)

// What became of an HTML reply once decoded.
enum class Decoded {
    Whole, // markup and words as they came
    MarkupDropped, // the words alone, with a warning
    CharactersDropped, // the markup kept, characters no viewer can show left out, with a warning
};
Q_DECLARE_METATYPE(Decoded)

namespace
{

// No pauses, and time-outs far above any delay of a busy machine; no mirror unless a test gives one.
TranslationClient::Options fastOptions()
{
    TranslationClient::Options options;
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 10;
    options.transferTimeoutMs = 20000;
    options.mirrorHost.clear();
    return options;
}

// For tests whose fake hangs on purpose: the hang has to end in a time-out the test can wait for.
TranslationClient::Options hangingOptions()
{
    TranslationClient::Options options = fastOptions();
    options.transferTimeoutMs = 1000;
    return options;
}

// One text per request, and waits (each answer, and `chunkPauseMs` between requests) long enough that only a
// cancel or an exit can end them before the checks that follow.
TranslationClient::Options oneTextLongWaitOptions(int chunkPauseMs)
{
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    options.chunkPauseMs = chunkPauseMs;
    return options;
}

// Runs `client` to its end, as ServiceTranslate::t does for its callers: the outcome of finished().
TranslationOutcome translateNow(TranslationClient &client, const QStringList &texts, const QString &dest)
{
    QSignalSpy finished(&client, &TranslationClient::finished);
    if (!client.start(texts, dest)) {
        TranslationOutcome refused;
        refused.error = QStringLiteral("not started");
        return refused;
    }
    // Far above any delay of a busy machine: the client's own time-outs end every hang first.
    if (finished.isEmpty() && !finished.wait(120000)) {
        TranslationOutcome unfinished;
        unfinished.error = QStringLiteral("never finished");
        return unfinished;
    }
    if (finished.size() != 1) {
        TranslationOutcome twice;
        twice.error = QStringLiteral("finished more than once");
        return twice;
    }
    return finished.first().first().value<TranslationOutcome>();
}

QStringList strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

QStringList textsOf(const QVector<TranslationResult> &results)
{
    QStringList texts;
    for (const TranslationResult &result : results)
        texts.append(result.text);
    return texts;
}

QStringList languagesOf(const QVector<TranslationResult> &results)
{
    QStringList languages;
    for (const TranslationResult &result : results)
        languages.append(result.sourceLanguage);
    return languages;
}

QVector<int> requestSizes(const FakeTranslateServer &server)
{
    QVector<int> sizes;
    for (const FakeTranslateServer::Request &request : server.requests)
        sizes.append(request.texts.size());
    return sizes;
}

// "client id:texts" per request, in order.
QStringList requestLog(const FakeTranslateServer &server)
{
    QStringList log;
    for (const FakeTranslateServer::Request &request : server.requests)
        log.append(
            request.queryValue(QStringLiteral("client")) + QLatin1Char(':') + QString::number(request.texts.size()));
    return log;
}

QStringList numbered(const char *pattern, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(QString::fromUtf8(pattern).arg(i));
    return texts;
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT
private slots:
    void requestUrlAndBody();
    void parseReply_data();
    void parseReply();
    void planChunks_data();
    void planChunks();
    void planChunksKeepsBoundsAndOrder_data();
    void planChunksKeepsBoundsAndOrder();

    void roundTripThroughService_data();
    void roundTripThroughService();
    void requestAsTheServiceSeesIt();
    void markupKeptOutOfTheRequest_data();
    void markupKeptOutOfTheRequest();
    void chunksKeepOrderAndBlanksComeBack();
    void nothingToTranslateSendsNothing_data();
    void nothingToTranslateSendsNothing();
    void countMismatchIsHalved_data();
    void countMismatchIsHalved();
    void failover_data();
    void failover();
    void refusalsAndLimits_data();
    void refusalsAndLimits();
    void replyShapesThroughService_data();
    void replyShapesThroughService();
    void emptyTranslationIsResentOnce_data();
    void emptyTranslationIsResentOnce();
    void manyEmptyTranslations_data();
    void manyEmptyTranslations();
    void inlineMarkup_data();
    void inlineMarkup();
    void sentencesJoinedAndLinesRebroken_data();
    void sentencesJoinedAndLinesRebroken();
    void htmlComesBack_data();
    void htmlComesBack();
    void markupOnlyReplyIsNoTranslation_data();
    void markupOnlyReplyIsNoTranslation();
    void longRunsOfMarkup_data();
    void longRunsOfMarkup();
    void compressedReplyIsNotInflated();
    void quotaRunningOutMidJob();
    void cancel_data();
    void cancel();
    void largeFilmIsPreparedInSlices();
    void oversizedReplyFails();
    void serviceTranslateFallsBackToSecondHost();
    void applicationExitEndsTranslation_data();
    void applicationExitEndsTranslation();

    void memoryDropsOldestFirst();
    void failedChunkIsResumed_data();
    void failedChunkIsResumed();
    void stoppedCallHandsOverWhatCameBack_data();
    void stoppedCallHandsOverWhatCameBack();
    void cancelledTranslationResumes();
    void repeatsAreSentOnce_data();
    void repeatsAreSentOnce();
    void memoryKeepsLanguagesApart();
    void memoryCountsWhatItHolds_data();
    void memoryCountsWhatItHolds();
    void emptyTranslationIsNotKept();
};

void TestTranslation::requestUrlAndBody()
{
    QCOMPARE(TranslationProtocol::buildRequestUrl(
                 QStringLiteral("https://translate.example/"), QStringLiteral("zh-TW"), QStringLiteral("at"), false)
                 .toString(QUrl::FullyEncoded),
        QStringLiteral("https://translate.example/translate_a/t"
                       "?client=at&sl=auto&tl=zh-TW&format=text&ie=UTF-8&oe=UTF-8"));
    QCOMPARE(TranslationProtocol::buildRequestUrl(QStringLiteral("https://clients5.google.com"), QStringLiteral("fr"),
                 QStringLiteral("dict-chrome-ex"), true)
                 .toString(QUrl::FullyEncoded),
        QStringLiteral("https://clients5.google.com/translate_a/t"
                       "?client=dict-chrome-ex&sl=auto&tl=fr&format=html&ie=UTF-8&oe=UTF-8"));
    // Form decoding turns '+' into a space, so nothing but unreserved characters may go out raw.
    QCOMPARE(TranslationProtocol::encodeFormBody({ QStringLiteral("a+b c"), QStringLiteral("x&y=%#\n") }),
        QByteArray("q=a%2Bb%20c&q=x%26y%3D%25%23%0A"));
}

void TestTranslation::parseReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("looksBlocked");
    QTest::addColumn<bool>("countMismatch");

    const QStringList none;
    QTest::newRow("pairs for three texts")
        << QByteArray(R"([["uno","en"],["dos","en"],["trois","fr"]])") << 3 << true
        << strings({ "uno", "dos", "trois" }) << strings({ "en", "en", "fr" }) << false << false;
    QTest::newRow("pair for one text") << QByteArray(R"([["Hola Mundo","en"]])") << 1 << true
                                       << strings({ "Hola Mundo" }) << strings({ "en" }) << false << false;
    QTest::newRow("escaped angle brackets and line break")
        << QByteArray(R"([["\u003ci\u003ea\u003c/i\u003e\nb","en"]])") << 1 << true << strings({ "<i>a</i>\nb" })
        << strings({ "en" }) << false << false;
    QTest::newRow("items without a language") << QByteArray(R"([["a"],["b",null]])") << 2 << true
                                              << strings({ "a", "b" }) << strings({ "", "" }) << false << false;
    QTest::newRow("leading whitespace") << QByteArray(" \r\n\t[[\"a\",\"en\"]]") << 1 << true << strings({ "a" })
                                        << strings({ "en" }) << false << false;
    QTest::newRow("flat single with a language")
        << QByteArray(R"(["hola","es"])") << 1 << true << strings({ "hola" }) << strings({ "es" }) << false << false;
    QTest::newRow("flat single alone") << QByteArray(R"(["hola mundo"])") << 1 << true << strings({ "hola mundo" })
                                       << strings({ "" }) << false << false;
    QTest::newRow("flat single split at a line end")
        << QByteArray(R"(["verso uno\n","verso dos"])") << 1 << true << strings({ "verso uno\nverso dos" })
        << strings({ "" }) << false << false;
    QTest::newRow("html page") << QByteArray("<html><title>Sorry...</title></html>") << 1 << false << none << none
                               << true << false;
    QTest::newRow("html after whitespace")
        << QByteArray("\n  <!DOCTYPE html><html></html>") << 2 << false << none << none << true << false;
    QTest::newRow("empty body") << QByteArray() << 1 << false << none << none << true << false;
    QTest::newRow("object") << QByteArray(R"({"sentences":[{"trans":"a"}]})") << 1 << false << none << none << false
                            << false;
    QTest::newRow("empty list for one text") << QByteArray("[]") << 1 << false << none << none << false << true;
    QTest::newRow("fewer items than texts")
        << QByteArray(R"([["a","en"]])") << 2 << false << none << none << false << true;
    QTest::newRow("more items than texts")
        << QByteArray(R"([["a","en"],["b","en"],["c","en"]])") << 2 << false << none << none << false << true;
    QTest::newRow("two pairs for one text, joined") << QByteArray(R"([["a ","en"],["b","en"]])") << 1 << true
                                                    << strings({ "a b" }) << strings({ "en" }) << false << false;
    QTest::newRow("pair and bare string for one text, joined") << QByteArray(R"([["a
","en"],"b"])") << 1 << true << strings({ "a\nb" }) << strings({ "en" })
                                                               << false << false;
    QTest::newRow("bare strings for several texts")
        << QByteArray(R"(["a","b","c"])") << 3 << true << strings({ "a", "b", "c" }) << strings({ "", "", "" }) << false
        << false;
    QTest::newRow("bare strings and pairs mixed")
        << QByteArray(R"([["a","en"],"b",["c","fr"]])") << 3 << true << strings({ "a", "b", "c" })
        << strings({ "en", "", "fr" }) << false << false;
    QTest::newRow("second element not a language") << QByteArray(R"([["hola ","mundo","en"]])") << 1 << true
                                                   << strings({ "hola mundo" }) << strings({ "en" }) << false << false;
    QTest::newRow("second element not a language, no language at all")
        << QByteArray(R"([["hola ","mundo"],["b","en"]])") << 2 << true << strings({ "hola mundo", "b" })
        << strings({ "", "en" }) << false << false;
    QTest::newRow("nested shape of 2021 among several")
        << QByteArray(R"([[[[["a"]],null,"en"]],["b","en"]])") << 2 << true << strings({ "a", "b" })
        << strings({ "en", "en" }) << false << false;
    // Replies recorded from the service, verbatim.
    QTest::newRow("recorded 2021 nested") << QByteArray(R"([[[[["Hola Mundo"]],null,"en"]]])") << 1 << true
                                          << strings({ "Hola Mundo" }) << strings({ "en" }) << false << false;
    QTest::newRow("recorded 2022 tag pair")
        << QByteArray(R"([["<tag>something that have been translated</tag>","zh-CN"]])") << 1 << true
        << strings({ "<tag>something that have been translated</tag>" }) << strings({ "zh-CN" }) << false << false;
    QTest::newRow("recorded 2022 Japanese")
        << QByteArray("[[\"\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B"
                      "\xE4\xB8\x8B\xE3\x81\x95\xE3\x81\x84\",\"zh-CN\"]]")
        << 1 << true << strings({ "お知らせ下さい" }) << strings({ "zh-CN" }) << false << false;
    QTest::newRow("recorded 2026 pair") << QByteArray(R"([["Hola Mundo","en"]])") << 1 << true
                                        << strings({ "Hola Mundo" }) << strings({ "en" }) << false << false;
    QTest::newRow("recorded 2026 flat") << QByteArray(R"(["hola mundo"])") << 1 << true << strings({ "hola mundo" })
                                        << strings({ "" }) << false << false;
    QTest::newRow("recorded 2026 verses") << QByteArray(R"(["verso uno
","verso dos"])") << 1 << true << strings({ "verso uno\nverso dos" })
                                          << strings({ "" }) << false << false;
    QTest::newRow("recorded 2026 slots") << QByteArray(R"(["hola ","mundo"])") << 1 << true << strings({ "hola mundo" })
                                         << strings({ "" }) << false << false;
    QTest::newRow("recorded 429 captcha page")
        << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><form action=\"index\">")
        << 1 << false << none << none << true << false;
    QTest::newRow("recorded 302 moved") << QByteArray(
        "<HTML><HEAD><TITLE>302 Moved</TITLE></HEAD><BODY><A "
        "HREF=\"http://ipv4.google.com/sorry/IndexRedirect?continue=x\">here</A></BODY></HTML>")
                                        << 2 << false << none << none << true << false;
    QTest::newRow("page after a byte-order mark") << QByteArray("\xEF\xBB\xBF<html><title>Sorry...</title></html>") << 1
                                                  << false << none << none << true << false;
    QTest::newRow("list after a byte-order mark") << QByteArray("\xEF\xBB\xBF[[\"a\",\"en\"]]") << 1 << true
                                                  << strings({ "a" }) << strings({ "en" }) << false << false;
    QTest::newRow("empty translation is still an answer")
        << QByteArray(R"([["","en"],["b","en"]])") << 2 << true << strings({ "", "b" }) << strings({ "en", "en" })
        << false << false;
    QTest::newRow("null item") << QByteArray(R"([["a","en"],null])") << 2 << false << none << none << false << false;
    QTest::newRow("null for one text") << QByteArray("[null]") << 1 << false << none << none << false << false;
    QTest::newRow("number in place of text")
        << QByteArray(R"([[1,"en"],["b","en"]])") << 2 << false << none << none << false << false;
    QTest::newRow("empty item list inside")
        << QByteArray(R"([[],["b","en"]])") << 2 << false << none << none << false << false;
    QTest::newRow("nested list without a string")
        << QByteArray(R"([[[[null]],"en"]])") << 1 << false << none << none << false << false;
    QTest::newRow("truncated") << QByteArray(R"([["a","en"],["b)") << 2 << false << none << none << false << false;
    QTest::newRow("garbage after the list")
        << QByteArray(R"([["a","en"]] x)") << 1 << false << none << none << false << false;
    QTest::newRow("bare string") << QByteArray(R"("a")") << 1 << false << none << none << false << false;
}

void TestTranslation::parseReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expectedCount);
    QFETCH(bool, ok);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, languages);
    QFETCH(bool, looksBlocked);
    QFETCH(bool, countMismatch);

    const TranslationProtocol::ReplyParse parse = TranslationProtocol::parseTranslateReply(body, expectedCount);
    QCOMPARE(parse.ok, ok);
    QCOMPARE(textsOf(parse.results), texts);
    QCOMPARE(languagesOf(parse.results), languages);
    QCOMPARE(parse.looksBlocked, looksBlocked);
    QCOMPARE(parse.countMismatch, countMismatch);
    QCOMPARE(parse.error.isEmpty(), ok);
}

void TestTranslation::planChunks_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<Chunks>("expected");

    QTest::newRow("all in one chunk") << strings({ "a", "b", "c" }) << 100 << 4000 << Chunks { { 0, 1, 2 } };
    QTest::newRow("split by text count") << strings({ "a", "b", "c", "d", "e" }) << 2 << 4000
                                         << Chunks { { 0, 1 }, { 2, 3 }, { 4 } };
    QTest::newRow("split by characters") << strings({ "aaaa", "bbbb", "cc", "d" }) << 100 << 6
                                         << Chunks { { 0 }, { 1, 2 }, { 3 } };
    QTest::newRow("exactly at the character limit") << strings({ "aaa", "bbb" }) << 100 << 6 << Chunks { { 0, 1 } };
    QTest::newRow("oversize text alone") << (QStringList {
        QStringLiteral("a"), QString(10, QLatin1Char('x')), QStringLiteral("b") })
                                         << 100 << 5 << Chunks { { 0 }, { 1 }, { 2 } };
    QTest::newRow("blank texts skipped") << strings({ "", "a", "  ", "\n", "b", "\t" }) << 100 << 4000
                                         << Chunks { { 1, 4 } };
    QTest::newRow("nothing to translate") << strings({ "", " \r\n" }) << 100 << 4000 << Chunks {};
}

void TestTranslation::planChunks()
{
    QFETCH(QStringList, texts);
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);
    QFETCH(Chunks, expected);

    QCOMPARE(TranslationProtocol::planChunks(texts, maxTexts, maxChars), expected);
}

void TestTranslation::planChunksKeepsBoundsAndOrder_data()
{
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");

    QTest::newRow("default limits") << 100 << 4000;
    QTest::newRow("tight limits") << 7 << 50;
    QTest::newRow("one text per chunk") << 1 << 4000;
}

void TestTranslation::planChunksKeepsBoundsAndOrder()
{
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);

    // Subtitle-like lengths with blanks and a few far longer texts mixed in.
    QRandomGenerator random(20260915);
    QStringList texts;
    QVector<int> toSend;
    for (int i = 0; i < 3000; ++i) {
        const int kind = random.bounded(20);
        if (kind == 0)
            texts.append(QString(random.bounded(4), QLatin1Char(' ')));
        else
            texts.append(QString(kind == 1 ? random.bounded(50, 6000) : random.bounded(1, 90), QLatin1Char('x')));
        if (kind != 0)
            toSend.append(i);
    }

    const Chunks chunks = TranslationProtocol::planChunks(texts, maxTexts, maxChars);
    QVector<int> flattened;
    for (const QVector<int> &chunk : chunks) {
        QVERIFY(!chunk.isEmpty());
        QVERIFY(chunk.size() <= maxTexts);
        int chars = 0;
        for (const int i : chunk)
            chars += texts.at(i).size();
        QVERIFY2(chars <= maxChars || chunk.size() == 1, qPrintable(QString::number(chars)));
        flattened += chunk;
    }
    QCOMPARE(flattened, toSend);
}

void TestTranslation::roundTripThroughService_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");

    const QString en = QStringLiteral("en");
    const QString zh = QStringLiteral("zh-CN");
    QTest::newRow("plus sign") << QStringLiteral("a+b") << en;
    QTest::newRow("ampersand and equals") << QStringLiteral("x&y=z") << en;
    QTest::newRow("percent") << QStringLiteral("100%") << en;
    QTest::newRow("percent escape lookalike") << QStringLiteral("%41%2B") << en;
    QTest::newRow("hash") << QStringLiteral("#1") << en;
    QTest::newRow("line break between speakers") << QStringLiteral("- line1\n- line2") << en;
    QTest::newRow("angle brackets") << QStringLiteral("a < b > c") << en;
    QTest::newRow("quotes and backslash") << QStringLiteral("\"q\" \\n") << en;
    QTest::newRow("surrounding spaces") << QStringLiteral("  spaced ") << en;
    QTest::newRow("CJK") << QStringLiteral("你好，世界") << zh;
    QTest::newRow("emoji") << QStringLiteral("🎬 take 2") << zh;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם") << zh;
}

void TestTranslation::roundTripThroughService()
{
    QFETCH(QString, text);
    QFETCH(QString, language);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());

    const TranslationOutcome outcome = translateNow(client, { text }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests.at(0).texts, QStringList { text });
    QCOMPARE(textsOf(outcome.results), QStringList { QStringLiteral("[en] ") + text });
    QCOMPARE(languagesOf(outcome.results), QStringList { language });
}

void TestTranslation::requestAsTheServiceSeesIt()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());

    const TranslationOutcome outcome
        = translateNow(client, { QStringLiteral("Hello"), QStringLiteral("World") }, QStringLiteral("fr"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(server.requestCount(), 1);
    const FakeTranslateServer::Request &request = server.requests.at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/translate_a/t"));
    QCOMPARE(request.queryValue(QStringLiteral("client")), QStringLiteral("dict-chrome-ex"));
    QCOMPARE(request.queryValue(QStringLiteral("sl")), QStringLiteral("auto"));
    QCOMPARE(request.queryValue(QStringLiteral("tl")), QStringLiteral("fr"));
    QCOMPARE(request.queryValue(QStringLiteral("format")), QStringLiteral("text"));
    for (const auto &item : request.query) {
        // Annotation and token parameters change the reply into something else.
        const QStringList forbidden { QStringLiteral("anno"), QStringLiteral("tk"), QStringLiteral("dj") };
        QVERIFY2(!forbidden.contains(item.first), qPrintable(item.first));
    }
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded;charset=UTF-8"));
    QVERIFY(request.headers.value("user-agent").startsWith("Mozilla/5.0 ("));
    QCOMPARE(request.texts, (QStringList { QStringLiteral("Hello"), QStringLiteral("World") }));
    QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[fr] Hello"), QStringLiteral("[fr] World") }));
}

void TestTranslation::markupKeptOutOfTheRequest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent"); // null when nothing should be sent
    QTest::addColumn<QString>("translated");

    QTest::newRow("plain") << QStringLiteral("Hello") << QStringLiteral("Hello") << QStringLiteral("[en] Hello");
    QTest::newRow("italic") << QStringLiteral("<i>Hello</i>") << QStringLiteral("Hello")
                            << QStringLiteral("<i>[en] Hello</i>");
    QTest::newRow("upper-case bold") << QStringLiteral("<B>Hello</B>") << QStringLiteral("Hello")
                                     << QStringLiteral("<B>[en] Hello</B>");
    QTest::newRow("ASS position") << QStringLiteral("{\\an8}Hello") << QStringLiteral("Hello")
                                  << QStringLiteral("{\\an8}[en] Hello");
    QTest::newRow("ASS position then italic")
        << QStringLiteral("{\\an8}<i>Hi</i>") << QStringLiteral("Hi") << QStringLiteral("{\\an8}<i>[en] Hi</i>");
    QTest::newRow("font with attributes") << QStringLiteral("<font color=\"#fff\">Hi</font>") << QStringLiteral("Hi")
                                          << QStringLiteral("<font color=\"#fff\">[en] Hi</font>");
    QTest::newRow("nested bold italic") << QStringLiteral("<b><i>Hi</i></b>") << QStringLiteral("Hi")
                                        << QStringLiteral("<b><i>[en] Hi</i></b>");
    QTest::newRow("italic on every line") << QStringLiteral("<i>one</i>\n<i>two</i>") << QStringLiteral("one two")
                                          << QStringLiteral("<i>[en] one two</i>");
    QTest::newRow("italic around two lines")
        << QStringLiteral("<i>one\ntwo</i>") << QStringLiteral("one two") << QStringLiteral("<i>[en] one two</i>");
    QTest::newRow("CRLF line break") << QStringLiteral("one\r\ntwo") << QStringLiteral("one two")
                                     << QStringLiteral("[en] one two");
    QTest::newRow("CRLF between speakers")
        << QStringLiteral("- one\r\n- two") << QStringLiteral("- one\n- two") << QStringLiteral("[en] - one\n- two");
    QTest::newRow("italic on the first line only")
        << QStringLiteral("<i>one</i>\ntwo") << QStringLiteral("one\ntwo") << QStringLiteral("<i>[en] one</i>\ntwo");
    QTest::newRow("italic on the last line only")
        << QStringLiteral("one\n<i>two</i>") << QStringLiteral("one\ntwo") << QStringLiteral("[en] one\n<i>two</i>");
    QTest::newRow("different tags on each line")
        << QStringLiteral("<i>one</i>\n<b>two</b>") << QStringLiteral("one\ntwo")
        << QStringLiteral("<i>[en] one</i>\n<b>two</b>");
    QTest::newRow("ASS block on the second line")
        << QStringLiteral("one\n{\\an8}two") << QStringLiteral("one\ntwo") << QStringLiteral("[en] one\n{\\an8}two");
    QTest::newRow("ASS block at a line end")
        << QStringLiteral("one{\\i0}\ntwo") << QStringLiteral("one\ntwo") << QStringLiteral("[en] one{\\i0}\ntwo");
    QTest::newRow("italic opened on one line, closed on the next")
        << QStringLiteral("<i>one\ntwo</i>\nthree") << QStringLiteral("one\ntwo\nthree")
        << QStringLiteral("<i>[en] one\ntwo</i>\nthree");
    QTest::newRow("three lines, italic across the last two")
        << QStringLiteral("one\n<i>two\nthree</i>") << QStringLiteral("one\ntwo\nthree")
        << QStringLiteral("[en] one\n<i>two\nthree</i>");
    QTest::newRow("strike-through") << QStringLiteral("<s>x</s>") << QStringLiteral("x")
                                    << QStringLiteral("<s>[en] x</s>");
    QTest::newRow("only markup") << QStringLiteral("{\\an8}<i> </i>") << QString() << QStringLiteral("{\\an8}<i> </i>");
    QTest::newRow("only markup, inside the line")
        << QStringLiteral("<i></i> <b></b>") << QString() << QStringLiteral("<i></i> <b></b>");
}

void TestTranslation::markupKeptOutOfTheRequest()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QString, translated);

    // Untranslated, the markup goes back exactly where it was.
    const SubtitleMarkup::Markup markup = SubtitleMarkup::stripMarkup(text);
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(SubtitleMarkup::restoreMarkup(markup, markup.body), normalised);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, { text }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    if (sent.isNull())
        QCOMPARE(server.requestCount(), 0);
    else
        QCOMPARE(requestSizes(server), QVector<int> { 1 });
    if (!sent.isNull())
        QCOMPARE(server.requests.at(0).texts, QStringList { sent });
    QCOMPARE(textsOf(outcome.results), QStringList { translated });
}

void TestTranslation::chunksKeepOrderAndBlanksComeBack()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    QSignalSpy progress(&client, &TranslationClient::progress);

    QStringList texts;
    QStringList expectedSent;
    QStringList expectedResults;
    for (int i = 0; i < 250; ++i) {
        // Every fiftieth text from the eighth on is blank: empty, one space, two spaces, ...
        const bool blank = i % 50 == 7;
        const QString text = blank ? QString(i % 3, QLatin1Char(' ')) : QStringLiteral("line %1").arg(i);
        texts.append(text);
        if (!blank)
            expectedSent.append(text);
        expectedResults.append(blank ? text : QStringLiteral("[es] ") + text);
    }

    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("es"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), expectedResults);
    QCOMPARE(requestSizes(server), (QVector<int> { 100, 100, 45 }));
    QStringList sent;
    for (const FakeTranslateServer::Request &request : server.requests)
        sent += request.texts;
    QCOMPARE(sent, expectedSent);

    // One report per chunk, counting the five blank texts as done from the start.
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.at(0), (QVariantList { 105, 250 }));
    QCOMPARE(progress.at(1), (QVariantList { 205, 250 }));
    QCOMPARE(progress.at(2), (QVariantList { 250, 250 }));
}

void TestTranslation::nothingToTranslateSendsNothing_data()
{
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("no texts") << QStringList();
    QTest::newRow("only blank texts") << strings({ "", "  ", "\r\n" });
}

void TestTranslation::nothingToTranslateSendsNothing()
{
    QFETCH(QStringList, texts);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), texts);
    QCOMPARE(server.requestCount(), 0);
}

void TestTranslation::countMismatchIsHalved_data()
{
    QTest::addColumn<QVector<Mode>>("firstAnswers");
    QTest::addColumn<Mode>("laterAnswers");
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("one mismatch") << QVector<Mode> { Mode::WrongCount } << Mode::Ok << QVector<int> { 8, 4, 4 } << true;
    QTest::newRow("mismatch again in the first half")
        << QVector<Mode> { Mode::WrongCount, Mode::WrongCount } << Mode::Ok << QVector<int> { 8, 4, 2, 2, 4 } << true;
    // A single text cannot be halved; its bad reply is retried like any other.
    QTest::newRow("mismatch down to a single text")
        << QVector<Mode>(4, Mode::WrongCount) << Mode::Ok << QVector<int> { 8, 4, 2, 1, 1, 1, 2, 4 } << true;
    QTest::newRow("never the right count")
        << QVector<Mode>() << Mode::WrongCount << QVector<int> { 8, 4, 2, 1, 1 } << false;
}

void TestTranslation::countMismatchIsHalved()
{
    QFETCH(QVector<Mode>, firstAnswers);
    QFETCH(Mode, laterAnswers);
    QFETCH(QVector<int>, sizes);
    QFETCH(bool, ok);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    for (const Mode mode : firstAnswers)
        server.enqueue(mode);
    server.setDefaultMode(laterAnswers);
    TranslationClient client({ server.baseUrl() }, fastOptions());

    QStringList texts;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        texts.append(QStringLiteral("text %1").arg(i));
        expected.append(QStringLiteral("[en] text %1").arg(i));
    }
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QCOMPARE(requestSizes(server), sizes);
    QCOMPARE(outcome.ok(), ok);
    QCOMPARE(textsOf(outcome.results), ok ? expected : QStringList());
    QCOMPARE(outcome.error.isEmpty(), ok);
}

void TestTranslation::failover_data()
{
    QTest::addColumn<QVector<Mode>>("firstHost"); // answers in turn, then normal answers
    QTest::addColumn<Mode>("secondHost");
    QTest::addColumn<int>("retryAfterSeconds"); // sent by the first host with 429 and 503
    QTest::addColumn<int>("firstHostRequests");
    QTest::addColumn<int>("secondHostRequests");
    QTest::addColumn<QString>("error"); // part of the message; empty when the translation succeeds

    const QString refusing = QStringLiteral("refusing requests");
    // Two chunks: once a host fails, the second chunk goes straight to the other one.
    QTest::newRow("429 then the second host")
        << QVector<Mode> { Mode::Http429Html } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("302 to the sorry page")
        << QVector<Mode> { Mode::Redirect302Sorry } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("503") << QVector<Mode> { Mode::Http503 } << Mode::Ok << -1 << 1 << 2 << QString();
    // A refused client id is followed by the next one on the same host, which then keeps it.
    QTest::newRow("403") << QVector<Mode> { Mode::Http403 } << Mode::Ok << -1 << 3 << 0 << QString();
    QTest::newRow("captcha page with status 200")
        << QVector<Mode> { Mode::CaptchaPage200 } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("truncated JSON") << QVector<Mode> { Mode::TruncatedJson } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("null items") << QVector<Mode> { Mode::NullItems } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("older flat answer accepted")
        << QVector<Mode> { Mode::LegacyFlat } << Mode::Ok << -1 << 2 << 0 << QString();
    QTest::newRow("hang once, same host again")
        << QVector<Mode> { Mode::Hang } << Mode::Ok << -1 << 3 << 0 << QString();
    QTest::newRow("hang twice, then the second host")
        << QVector<Mode> { Mode::Hang, Mode::Hang } << Mode::Ok << -1 << 2 << 2 << QString();
    QTest::newRow("closed mid-body twice")
        << QVector<Mode> { Mode::CloseMidBody, Mode::CloseMidBody } << Mode::Ok << -1 << 2 << 2 << QString();
    QTest::newRow("both hosts block") << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << -1 << 1 << 1
                                      << refusing;
    QTest::newRow("both hosts unavailable")
        << QVector<Mode> { Mode::Http503 } << Mode::Redirect302Sorry << -1 << 1 << 1 << refusing;
    QTest::newRow("both hosts reject") << QVector<Mode> { Mode::Http403, Mode::Http403 } << Mode::Http403 << -1 << 2
                                       << 2 << QStringLiteral("rejected the request (HTTP 403)");
    QTest::newRow("both hosts hang") << QVector<Mode>(3, Mode::Hang) << Mode::Hang << -1 << 2 << 2
                                     << QStringLiteral("did not answer in time");
    QTest::newRow("page after a byte-order mark")
        << QVector<Mode> { Mode::CaptchaPageWithBom200 } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("both hosts send a page after a byte-order mark")
        << QVector<Mode> { Mode::CaptchaPageWithBom200 } << Mode::CaptchaPageWithBom200 << -1 << 1 << 1 << refusing;
    QTest::newRow("short Retry-After waited for")
        << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << 0 << 3 << 1 << QString();
    QTest::newRow("long Retry-After not waited for")
        << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << 3600 << 1 << 1 << refusing;
}

void TestTranslation::failover()
{
    QFETCH(QVector<Mode>, firstHost);
    QFETCH(Mode, secondHost);
    QFETCH(int, retryAfterSeconds);
    QFETCH(int, firstHostRequests);
    QFETCH(int, secondHostRequests);
    QFETCH(QString, error);

    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    for (const Mode mode : firstHost)
        first.enqueue(mode);
    first.setRetryAfterSeconds(retryAfterSeconds);
    second.setDefaultMode(secondHost);

    const bool hangs = firstHost.contains(Mode::Hang) || secondHost == Mode::Hang;
    TranslationClient::Options options = hangs ? hangingOptions() : fastOptions();
    options.maxTextsPerChunk = 1;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    const TranslationOutcome outcome
        = translateNow(client, { QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("ru"));

    QCOMPARE(first.requestCount(), firstHostRequests);
    QCOMPARE(second.requestCount(), secondHostRequests);
    // Redirects are not followed, and a failed chunk goes out again unchanged.
    for (const FakeTranslateServer *server : { &first, &second }) {
        for (const FakeTranslateServer::Request &request : server->requests)
            QCOMPARE(request.path, QStringLiteral("/translate_a/t"));
    }
    QCOMPARE(first.requests.at(0).texts, QStringList { QStringLiteral("one") });
    QVERIFY(!outcome.cancelled);
    QTRY_COMPARE(client.findChildren<QNetworkReply *>().size(), 0);
    if (error.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[ru] one"), QStringLiteral("[ru] two") }));
    } else {
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        QCOMPARE(outcome.results.size(), 0);
    }
}

void TestTranslation::quotaRunningOutMidJob()
{
    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    first.setQuota(2);

    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 2;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    QStringList texts;
    QStringList expected;
    for (int i = 0; i < 9; ++i) {
        texts.append(QStringLiteral("cue %1").arg(i));
        expected.append(QStringLiteral("[zh-TW] cue %1").arg(i));
    }
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("zh-TW"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), expected);
    // The chunk refused by the first host is the second host's first; the rest stay there.
    QCOMPARE(requestSizes(first), (QVector<int> { 2, 2, 2 }));
    QCOMPARE(requestSizes(second), (QVector<int> { 2, 2, 1 }));
    QCOMPARE(second.requests.at(0).texts, first.requests.at(2).texts);
}

enum class CancelPoint { InProgressSignal, WhileServiceHangs, DuringPause };
Q_DECLARE_METATYPE(CancelPoint)

void TestTranslation::largeFilmIsPreparedInSlices()
{
    // Taking the markup off a film's texts, and handing over those known before any request, yields to the event
    // loop between slices: a timer of the window's keeps firing while the job works through them.
    FakeTranslateServer server;
    QVERIFY(server.listen());
    QStringList texts; // nothing to send: every row is known at once
    for (int i = 0; i < 300000; ++i)
        texts.append(QStringLiteral("<i> </i>"));
    TranslationClient client({ server.baseUrl() }, fastOptions());
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, &client, [&turns] { ++turns; });
    int turnsAtFirstPart = -1;
    connect(&client, &TranslationClient::partTranslated, &client, [&] {
        if (turnsAtFirstPart < 0)
            turnsAtFirstPart = turns;
    });
    ticker.start();
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    const int turnsAtEnd = turns;
    ticker.stop();
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(outcome.results.size(), texts.size());
    QCOMPARE(server.requestCount(), 0);
    QVERIFY2(turnsAtFirstPart > 0 && turnsAtEnd > turnsAtFirstPart,
        qPrintable(
            QStringLiteral("%1 turns before the first rows, %2 at the end").arg(turnsAtFirstPart).arg(turnsAtEnd)));
}

void TestTranslation::cancel_data()
{
    QTest::addColumn<CancelPoint>("point");

    QTest::newRow("from the progress signal") << CancelPoint::InProgressSignal;
    QTest::newRow("while the service hangs") << CancelPoint::WhileServiceHangs;
    QTest::newRow("during the pause between chunks") << CancelPoint::DuringPause;
}

void TestTranslation::cancel()
{
    QFETCH(CancelPoint, point);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client(
        { server.baseUrl() }, oneTextLongWaitOptions(point == CancelPoint::DuringPause ? 20000 : 0));

    switch (point) {
    case CancelPoint::InProgressSignal:
        connect(&client, &TranslationClient::progress, &client, &TranslationClient::cancel);
        break;
    case CancelPoint::WhileServiceHangs:
        server.setDefaultMode(Mode::Hang);
        connect(&server, &FakeTranslateServer::requestReceived, &client, &TranslationClient::cancel);
        break;
    case CancelPoint::DuringPause:
        connect(&client, &TranslationClient::progress, &client,
            [target = &client] { QTimer::singleShot(0, target, &TranslationClient::cancel); });
        break;
    }

    const TranslationOutcome outcome = translateNow(
        client, { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    QVERIFY(!outcome.ok());
    // What came back before the cancel comes with it, row by row; a hang on the first request brings nothing.
    if (point == CancelPoint::WhileServiceHangs) {
        QCOMPARE(outcome.results.size(), 0);
        QCOMPARE(outcome.translated.size(), 0);
    } else {
        QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[en] one"), QString(), QString() }));
        QCOMPARE(outcome.translated, (QVector<bool> { true, false, false }));
    }
    QCOMPARE(server.requestCount(), 1);
    QTRY_COMPARE(client.findChildren<QNetworkReply *>().size(), 0);

    // A cancelled client is not stuck: the next call runs normally.
    client.disconnect();
    server.disconnect();
    server.setDefaultMode(Mode::Ok);
    const TranslationOutcome again = translateNow(client, { QStringLiteral("four") }, QStringLiteral("en"));
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(textsOf(again.results), QStringList { QStringLiteral("[en] four") });
}

void TestTranslation::oversizedReplyFails()
{
    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    first.enqueue(Mode::HugeBody);
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, fastOptions());

    const TranslationOutcome outcome = translateNow(client, { QStringLiteral("one") }, QStringLiteral("en"));
    QVERIFY2(outcome.error.contains(QLatin1String("oversized")), qPrintable(outcome.error));
    QCOMPARE(outcome.results.size(), 0);
    QCOMPARE(first.requestCount(), 1);
    QCOMPARE(second.requestCount(), 0);
}

void TestTranslation::serviceTranslateFallsBackToSecondHost()
{
    FakeTranslateServer global;
    FakeTranslateServer regional;
    QVERIFY(global.listen());
    QVERIFY(regional.listen());
    global.setDefaultMode(Mode::Http429Html);

    ServiceTranslate service({ global.baseUrl(), regional.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = service.t({ QStringLiteral("Good morning"), QStringLiteral("<i>Bye</i>") });
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QStringLiteral("[zh-CN] Good morning"), QStringLiteral("<i>[zh-CN] Bye</i>") }));
    QCOMPARE(global.requestCount(), 1);
    QCOMPARE(regional.requestCount(), 1);
}

void TestTranslation::applicationExitEndsTranslation_data()
{
    QTest::addColumn<CancelPoint>("point");

    QTest::newRow("while the service hangs") << CancelPoint::WhileServiceHangs;
    QTest::newRow("during the pause between chunks") << CancelPoint::DuringPause;
}

void TestTranslation::applicationExitEndsTranslation()
{
    QFETCH(CancelPoint, point);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // The one nested loop left is the synchronous wrapper's: an exit ends it, and the job with it.
    ServiceTranslate service({ server.baseUrl() }, oneTextLongWaitOptions(20000));
    TranslationClient &client = service.translator;
    if (point == CancelPoint::WhileServiceHangs) {
        server.setDefaultMode(Mode::Hang);
        connect(&server, &FakeTranslateServer::requestReceived, &server, [] { QCoreApplication::exit(0); });
    } else {
        connect(&client, &TranslationClient::progress, &client,
            [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });
    }

    const TranslationOutcome outcome
        = service.t({ QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    QVERIFY(!client.isRunning());
    if (point == CancelPoint::WhileServiceHangs)
        QCOMPARE(outcome.results.size(), 0);
    else
        QCOMPARE(outcome.translated, (QVector<bool> { true, false }));
    QCOMPARE(server.requestCount(), 1);

    // exit() leaves every later event loop returning at once until the application loop runs again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

enum class Refusal {
    FirstHostRefusesOneId,
    FirstHostRefusesBothIdsWith404,
    ConfiguredHostsRefuseBothIds,
    EveryHostRefuses,
    FirstHostTakesFewerChars,
    FirstHostTakesNotEvenOneText,
    ConfiguredHostsBlock,
    EveryHostBlocks,
    ConfiguredHostsDropConnections,
};
Q_DECLARE_METATYPE(Refusal)

void TestTranslation::refusalsAndLimits_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QStringList>("firstHost"); // "client id:texts" per request
    QTest::addColumn<QStringList>("secondHost");
    QTest::addColumn<QStringList>("mirror");
    QTest::addColumn<QString>("error"); // part of the message; empty when the translation succeeds

    const QString dict4 = QStringLiteral("dict-chrome-ex:4");
    const QString at4 = QStringLiteral("at:4");
    const QStringList none;
    QTest::newRow("403 for the first client id: the second, same host")
        << Refusal::FirstHostRefusesOneId << QStringList { dict4, at4 } << none << none << QString();
    QTest::newRow("404 for both client ids: the next host")
        << Refusal::FirstHostRefusesBothIdsWith404 << QStringList { dict4, at4 } << QStringList { dict4 } << none
        << QString();
    QTest::newRow("both configured hosts refuse both ids: the mirror")
        << Refusal::ConfiguredHostsRefuseBothIds << QStringList { dict4, at4 } << QStringList { dict4, at4 }
        << QStringList { dict4 } << QString();
    QTest::newRow("every host refuses: two ids each, then a failure")
        << Refusal::EveryHostRefuses << QStringList { dict4, at4 } << QStringList { dict4, at4 }
        << QStringList { dict4, at4 } << QStringLiteral("rejected the request (HTTP 403)");
    QTest::newRow("400 for too large a request: halved")
        << Refusal::FirstHostTakesFewerChars
        << QStringList { dict4, QStringLiteral("dict-chrome-ex:2"), QStringLiteral("dict-chrome-ex:2") } << none << none
        << QString();
    QTest::newRow("400 down to a single text: the next host")
        << Refusal::FirstHostTakesNotEvenOneText
        << QStringList { dict4, QStringLiteral("dict-chrome-ex:2"), QStringLiteral("dict-chrome-ex:1") }
        << QStringList { QStringLiteral("dict-chrome-ex:1"), QStringLiteral("dict-chrome-ex:1"),
               QStringLiteral("dict-chrome-ex:2") }
        << none << QString();
    QTest::newRow("both configured hosts block: the mirror")
        << Refusal::ConfiguredHostsBlock << QStringList { dict4 } << QStringList { dict4 } << QStringList { dict4 }
        << QString();
    QTest::newRow("the mirror blocks too: the job stops")
        << Refusal::EveryHostBlocks << QStringList { dict4 } << QStringList { dict4 } << QStringList { dict4 }
        << QStringLiteral("refusing requests");
    QTest::newRow("both configured hosts drop the connection: the mirror")
        << Refusal::ConfiguredHostsDropConnections << QStringList { dict4, dict4 } << QStringList { dict4, dict4 }
        << QStringList { dict4 } << QString();
}

void TestTranslation::refusalsAndLimits()
{
    QFETCH(Refusal, refusal);
    QFETCH(QStringList, firstHost);
    QFETCH(QStringList, secondHost);
    QFETCH(QStringList, mirror);
    QFETCH(QString, error);

    FakeTranslateServer first;
    FakeTranslateServer second;
    FakeTranslateServer third;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    QVERIFY(third.listen());
    const QString dict = QStringLiteral("dict-chrome-ex");
    const QString at = QStringLiteral("at");
    switch (refusal) {
    case Refusal::FirstHostRefusesOneId:
        first.refuseClient(dict);
        break;
    case Refusal::FirstHostRefusesBothIdsWith404:
        first.refuseClient(dict, 404);
        first.refuseClient(at, 404);
        break;
    case Refusal::EveryHostRefuses:
        third.refuseClient(dict);
        third.refuseClient(at);
        Q_FALLTHROUGH();
    case Refusal::ConfiguredHostsRefuseBothIds:
        for (FakeTranslateServer *server : { &first, &second }) {
            server->refuseClient(dict);
            server->refuseClient(at);
        }
        break;
    case Refusal::FirstHostTakesFewerChars:
        first.setMaxRequestChars(20); // four texts of six characters
        break;
    case Refusal::FirstHostTakesNotEvenOneText:
        first.setMaxRequestChars(3);
        break;
    case Refusal::EveryHostBlocks:
        third.setDefaultMode(Mode::Http429Html);
        Q_FALLTHROUGH();
    case Refusal::ConfiguredHostsBlock:
        first.setDefaultMode(Mode::Http429Html);
        second.setDefaultMode(Mode::Http429Html);
        break;
    case Refusal::ConfiguredHostsDropConnections:
        first.setDefaultMode(Mode::CloseMidBody);
        second.setDefaultMode(Mode::CloseMidBody);
        break;
    }

    TranslationClient::Options options = fastOptions();
    options.mirrorHost = third.baseUrl();
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    const TranslationOutcome outcome = translateNow(client, numbered("text %1", 4), QStringLiteral("en"));

    QCOMPARE(requestLog(first), firstHost);
    QCOMPARE(requestLog(second), secondHost);
    QCOMPARE(requestLog(third), mirror);
    if (error.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(textsOf(outcome.results), numbered("[en] text %1", 4));
    } else {
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        QCOMPARE(outcome.results.size(), 0);
    }
}

void TestTranslation::replyShapesThroughService_data()
{
    QTest::addColumn<FakeTranslateServer::Shape>("shape");
    QTest::addColumn<QStringList>("texts");

    using Shape = FakeTranslateServer::Shape;
    // Lines of separate speakers and verses reach the service with their breaks.
    const QStringList several = strings({ "one", "- two\n- lines", "three", "four" });
    const QStringList single = strings({ "♪ verse one\n♪ verse two" });
    for (const Shape shape : { Shape::Pairs, Shape::BareStrings, Shape::Mixed, Shape::SplitSlots, Shape::Nested2021 }) {
        const char *name = QMetaEnum::fromType<Shape>().valueToKey(int(shape));
        QTest::addRow("%s, several texts", name) << shape << several;
        QTest::addRow("%s, one multi-line text", name) << shape << single;
    }
}

void TestTranslation::replyShapesThroughService()
{
    QFETCH(FakeTranslateServer::Shape, shape);
    QFETCH(QStringList, texts);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    server.setDefaultShape(shape);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("fr"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(server.requestCount(), 1);
    QStringList expected;
    for (const QString &text : texts)
        expected.append(QStringLiteral("[fr] ") + text);
    QCOMPARE(textsOf(outcome.results), expected);
}

void TestTranslation::emptyTranslationIsResentOnce_data()
{
    QTest::addColumn<int>("emptyAnswers"); // for "two"; -1 for always
    QTest::addColumn<QString>("result"); // for "two"
    QTest::addColumn<bool>("warned");

    QTest::newRow("empty once, then translated alone") << 1 << QStringLiteral("[en] two") << false;
    QTest::newRow("empty every time: left empty, with a warning") << -1 << QString() << true;
}

void TestTranslation::emptyTranslationIsResentOnce()
{
    QFETCH(int, emptyAnswers);
    QFETCH(QString, result);
    QFETCH(bool, warned);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    server.answerEmptyFor(QStringLiteral("two"), emptyAnswers);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome
        = translateNow(client, strings({ "one", "<i>two</i>", "three" }), QStringLiteral("en"));

    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(requestSizes(server), (QVector<int> { 3, 1 }));
    QCOMPARE(server.requests.at(1).texts, strings({ "two" }));
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QStringLiteral("[en] one"),
            warned ? result : QStringLiteral("<i>") + result + QStringLiteral("</i>"), QStringLiteral("[en] three") }));
    QCOMPARE(outcome.results.at(1).warning.isEmpty(), !warned);
    QVERIFY(outcome.results.at(0).warning.isEmpty());
    QVERIFY(outcome.results.at(2).warning.isEmpty());
}

void TestTranslation::manyEmptyTranslations_data()
{
    QTest::addColumn<int>("empty"); // of five texts, the first ones that always come back empty
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("four empty: three sent again, all four warned") << 4 << QVector<int> { 5, 1, 1, 1 } << true;
    QTest::newRow("all empty: an answer that could not be read") << 5 << QVector<int> { 5 } << false;
}

void TestTranslation::manyEmptyTranslations()
{
    QFETCH(int, empty);
    QFETCH(QVector<int>, sizes);
    QFETCH(bool, ok);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    const QStringList texts = numbered("t%1", 5);
    for (int i = 0; i < empty; ++i)
        server.answerEmptyFor(texts.at(i));
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));

    QCOMPARE(requestSizes(server), sizes);
    QCOMPARE(outcome.ok(), ok);
    if (!ok) {
        QVERIFY2(outcome.error.contains(QLatin1String("could not be read")), qPrintable(outcome.error));
        return;
    }
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QString(), QString(), QString(), QString(), QStringLiteral("[en] t4") }));
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(outcome.results.at(i).warning.isEmpty(), i >= empty);
}

void TestTranslation::inlineMarkup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("translated");

    const QString html = QStringLiteral("html");
    const QString text = QStringLiteral("text");
    QTest::newRow("italic word") << QStringLiteral("Hello <i>world</i>") << html << QStringLiteral("Hello <i>world</i>")
                                 << QStringLiteral("[en] Hello <i>world</i>");
    QTest::newRow("coloured word first") << QStringLiteral("<font color=\"#ff0\">a</font> b") << html
                                         << QStringLiteral("<font color=\"#ff0\">a</font> b")
                                         << QStringLiteral("[en] <font color=\"#ff0\">a</font> b");
    QTest::newRow("two italic runs") << QStringLiteral("<i>a</i> and <i>b</i>") << html
                                     << QStringLiteral("<i>a</i> and <i>b</i>")
                                     << QStringLiteral("[en] <i>a</i> and <i>b</i>");
    QTest::newRow("ASS blocks inside a line")
        << QStringLiteral("a {\\i1}b{\\i0} c") << html
        << QStringLiteral("a <span translate=\"no\">{\\i1}</span>b<span translate=\"no\">{\\i0}</span> c")
        << QStringLiteral("[en] a {\\i1}b{\\i0} c");
    QTest::newRow("ASS blocks around the text")
        << QStringLiteral("{\\i1}x{\\i0}") << text << QStringLiteral("x") << QStringLiteral("{\\i1}[en] x{\\i0}");
    QTest::newRow("apostrophe and ampersand come back as entities")
        << QStringLiteral("It's <i>Tom & Jerry</i>") << html << QStringLiteral("It's <i>Tom &amp; Jerry</i>")
        << QStringLiteral("[en] It's <i>Tom & Jerry</i>");
    QTest::newRow("angle brackets in the words")
        << QStringLiteral("<b>x</b> a < b") << html << QStringLiteral("<b>x</b> a &lt; b")
        << QStringLiteral("[en] <b>x</b> a < b");
    QTest::newRow("line break between speakers as <br>")
        << QStringLiteral("- Hello <i>you</i>\n- and me") << html << QStringLiteral("- Hello <i>you</i><br>- and me")
        << QStringLiteral("[en] - Hello <i>you</i>\n- and me");
    QTest::newRow("joined lines need no <br>")
        << QStringLiteral("Hello <i>you</i>\nand me") << html << QStringLiteral("Hello <i>you</i> and me")
        << QStringLiteral("[en] Hello <i>you</i> and me");
    QTest::newRow("italic across lines with inline words")
        << QStringLiteral("<i>one <b>two</b>\nthree</i>") << html << QStringLiteral("one <b>two</b> three")
        << QStringLiteral("<i>[en] one <b>two</b> three</i>");
    QTest::newRow("CRLF with inline markup")
        << QStringLiteral("- a <i>b</i>\r\n- c") << html << QStringLiteral("- a <i>b</i><br>- c")
        << QStringLiteral("[en] - a <i>b</i>\n- c");
    QTest::newRow("italic line beside a line with inline markup")
        << QStringLiteral("<i>one</i>\ntwo <b>x</b>") << html << QStringLiteral("<i>one</i><br>two <b>x</b>")
        << QStringLiteral("[en] <i>one</i>\ntwo <b>x</b>");
    QTest::newRow("no markup stays text") << QStringLiteral("a < b & it's") << text << QStringLiteral("a < b & it's")
                                          << QStringLiteral("[en] a < b & it's");
}

void TestTranslation::inlineMarkup()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, sent);
    QFETCH(QString, translated);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    // A plain text beside it goes in a request of its own format.
    const TranslationOutcome outcome = translateNow(client, { text, QStringLiteral("plain") }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(requestSizes(server), format == QLatin1String("text") ? QVector<int> { 2 } : (QVector<int> { 1, 1 }));
    const FakeTranslateServer::Request &request
        = server.requests.at(format == QLatin1String("text") ? 0 : server.requestCount() - 1);
    QCOMPARE(request.queryValue(QStringLiteral("format")), format);
    QCOMPARE(request.texts.first(), sent);
    QCOMPARE(server.requests.first().queryValue(QStringLiteral("format")), QStringLiteral("text"));
    QCOMPARE(textsOf(outcome.results), (QStringList { translated, QStringLiteral("[en] plain") }));
    QCOMPARE(outcome.results.first().warning, QString());
}

void TestTranslation::sentencesJoinedAndLinesRebroken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("answer"); // what the fake sends back for `sent`
    QTest::addColumn<QString>("result");

    const QString en = QStringLiteral("en");
    const QString zh = QStringLiteral("zh-CN");
    const QString sentence = QStringLiteral("I told you that\nyou should not go there.");
    const QString joined = QStringLiteral("I told you that you should not go there.");
    const QString longFrench
        = QStringLiteral("Je te l'ai déjà dit hier soir, tu ne devrais vraiment pas aller là-bas.");
    QTest::newRow("two-line sentence, en")
        << sentence << en << joined << longFrench
        << QStringLiteral("Je te l'ai déjà dit hier soir,\ntu ne devrais vraiment pas aller là-bas.");
    QTest::newRow("two-line sentence, zh-CN")
        << sentence << zh << joined << QStringLiteral("我昨天晚上已经告诉过你，你真的不应该去那里。")
        << QStringLiteral("我昨天晚上已经告诉过你，\n你真的不应该去那里。");
    QTest::newRow("short translation stays one line")
        << sentence << en << joined << QStringLiteral("Je te l'avais dit, n'y va pas.")
        << QStringLiteral("Je te l'avais dit, n'y va pas.");
    const QString longLine
        = QStringLiteral("Nobody in this town has ever seen a winter as long and as cold as this one.");
    QTest::newRow("long one-line source stays one line")
        << longLine << en << longLine
        << QStringLiteral("Personne dans cette ville n'a jamais vu un hiver aussi long et aussi froid.")
        << QStringLiteral("Personne dans cette ville n'a jamais vu un hiver aussi long et aussi froid.");
    QTest::newRow("dialogue lines keep their lines")
        << QStringLiteral("- Where are you going at this hour?\n- Out.") << en
        << QStringLiteral("- Where are you going at this hour?\n- Out.")
        << QStringLiteral("- Où vas-tu à cette heure-ci de la nuit, dis-moi ?\n- Dehors.")
        << QStringLiteral("- Où vas-tu à cette heure-ci de la nuit, dis-moi ?\n- Dehors.");
    QTest::newRow("lyrics keep their lines")
        << QStringLiteral("♪ Hold me closer\ntiny dancer ♪") << en << QStringLiteral("♪ Hold me closer\ntiny dancer ♪")
        << QStringLiteral("♪ Serre-moi plus fort\npetite danseuse ♪")
        << QStringLiteral("♪ Serre-moi plus fort\npetite danseuse ♪");
    QTest::newRow("italics on one line only keep the lines")
        << QStringLiteral("<i>I told you that</i>\nyou should not go there.") << en
        << QStringLiteral("I told you that\nyou should not go there.")
        << QStringLiteral("Je te l'avais dit\nque tu ne devais pas y aller.")
        << QStringLiteral("<i>Je te l'avais dit</i>\nque tu ne devais pas y aller.");
    QTest::newRow("italics around the whole text wrap the new lines")
        << QStringLiteral("<i>I told you that\nyou should not go there.</i>") << en << joined << longFrench
        << QStringLiteral("<i>Je te l'ai déjà dit hier soir,\ntu ne devrais vraiment pas aller là-bas.</i>");
    QTest::newRow("italics on every line stay on every line")
        << QStringLiteral("<i>I told you that</i>\n<i>you should not go there.</i>") << en << joined << longFrench
        << QStringLiteral("<i>Je te l'ai déjà dit hier soir,</i>\n<i>tu ne devrais vraiment pas aller là-bas.</i>");
    QTest::newRow("{\\an8} with a joined sentence")
        << QStringLiteral("{\\an8}I told you that\nyou should not go there.") << en << joined << longFrench
        << QStringLiteral("{\\an8}Je te l'ai déjà dit hier soir,\ntu ne devrais vraiment pas aller là-bas.");
    QTest::newRow("inline markup joined, never cut inside a tag")
        << QStringLiteral("I <i>told</i> you that\nyou should not go there.") << en
        << QStringLiteral("I <i>told</i> you that you should not go there.")
        << QStringLiteral("Je te l'ai <font color=\"#ffff00\">déjà</font> dit tant de fois, tu ne devrais pas y aller.")
        << QStringLiteral(
               "Je te l'ai <font color=\"#ffff00\">déjà</font> dit tant de fois,\ntu ne devrais pas y aller.");
    QTest::newRow("CJK source joined with a space for its line break")
        << QStringLiteral("我告诉过你\n不要去那里。") << en << QStringLiteral("我告诉过你 不要去那里。")
        << QStringLiteral("I told you not to go there.") << QStringLiteral("I told you not to go there.");
    QTest::newRow("an unchanged answer keeps the source's lines")
        << QStringLiteral("Thanks.\nI have to talk to the driver.") << en
        << QStringLiteral("Thanks. I have to talk to the driver.")
        << QStringLiteral("Thanks. I have to talk to the driver.")
        << QStringLiteral("Thanks.\nI have to talk to the driver.");
    QTest::newRow("sound tag keeps its line")
        << QStringLiteral("Are you there?\n[knock on door]") << en << QStringLiteral("Are you there?\n[knock on door]")
        << QStringLiteral("Tu es là ?\n[on frappe à la porte]") << QStringLiteral("Tu es là ?\n[on frappe à la porte]");
    QTest::newRow("Chinese dialogue with full-width dashes keeps its lines")
        << QStringLiteral("－你去哪儿？\n－回家。") << en << QStringLiteral("－你去哪儿？\n－回家。")
        << QStringLiteral("- Where are you going?\n- Home.") << QStringLiteral("- Where are you going?\n- Home.");
    QTest::newRow("article kept with its noun")
        << sentence << en << joined << QStringLiteral("I drove all the way to the river and Tom wasn't even there.")
        << QStringLiteral("I drove all the way to the river\nand Tom wasn't even there.");
    QTest::newRow("number near the middle")
        << sentence << en << joined << QStringLiteral("The house was sold for 1,250,000.50 dollars to a man from Ohio.")
        << QStringLiteral("The house was sold for 1,250,000.50\ndollars to a man from Ohio.");
    QTest::newRow("URL near the middle") << sentence << en << joined
                                         << QStringLiteral(
                                                "Send it to www.example.com/reports/2024 before the end of the week.")
                                         << QStringLiteral(
                                                "Send it to www.example.com/reports/2024\nbefore the end of the week.");
    QTest::newRow("no space at all in Latin script")
        << sentence << en << joined
        << QStringLiteral("Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft")
        << QStringLiteral("Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft");
    QTest::newRow("three lines into at most three")
        << QStringLiteral("When the war was over\nwe all went back home\nto our families.") << en
        << QStringLiteral("When the war was over we all went back home to our families.")
        << QStringLiteral("Quand la guerre fut finie, nous sommes tous rentrés chez nous auprès de nos familles, "
                          "heureux et fatigués.")
        << QStringLiteral("Quand la guerre fut finie,\nnous sommes tous rentrés chez nous auprès\nde nos familles, "
                          "heureux et fatigués.");
}

void TestTranslation::sentencesJoinedAndLinesRebroken()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, sent);
    QFETCH(QString, answer);
    QFETCH(QString, result);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    const bool html = SubtitleMarkup::hasInlineMarkup(SubtitleMarkup::stripMarkup(text).body);
    server.answerWith(html ? SubtitleMarkup::toHtmlBody(sent) : sent, answer);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, { text }, language);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(requestSizes(server), QVector<int> { 1 });
    QCOMPARE(server.requests.at(0).texts, QStringList { html ? SubtitleMarkup::toHtmlBody(sent) : sent });
    QCOMPARE(textsOf(outcome.results), QStringList { result });
    QCOMPARE(outcome.results.first().warning, QString());
}

void TestTranslation::htmlComesBack_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Decoded>("decoded");

    QTest::newRow("tags kept") << QStringLiteral("a <i>b</i> c") << QStringLiteral("a <i>b</i> c") << Decoded::Whole;
    QTest::newRow("line break forms") << QStringLiteral("a<br>b <BR/> c<br />d") << QStringLiteral("a\nb\nc\nd")
                                      << Decoded::Whole;
    QTest::newRow("named and numeric entities")
        << QStringLiteral("&amp;&lt;&gt;&quot;&#39;&apos;&#233;&#x4E2D;&unknown;&#0;")
        << QStringLiteral("&<>\"''\u00E9\u4E2D&unknown;&#0;") << Decoded::Whole;
    // Written as entities, a tag or a block is not the source's markup; decoded, it would be live.
    QTest::newRow("tag written as entities: words alone")
        << QStringLiteral("a &lt;i&gt;b") << QStringLiteral("a b") << Decoded::MarkupDropped;
    QTest::newRow("closing tag written as entities beside real tags")
        << QStringLiteral("<i>a</i> b&lt;/i&gt;") << QStringLiteral("a b") << Decoded::MarkupDropped;
    QTest::newRow("ASS block written as an entity")
        << QStringLiteral("&#123;\\an8}x") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("less-than signs that make no subtitle tag stay text")
        << QStringLiteral("a &lt;3 b &lt;p&gt;") << QStringLiteral("a <3 b <p>") << Decoded::Whole;
    QTest::newRow("kept ASS block") << QStringLiteral("<span translate=\"no\">{\\an8}</span>x")
                                    << QStringLiteral("{\\an8}x") << Decoded::Whole;
    QTest::newRow("kept ASS block holding an entity") << QStringLiteral("<span translate=\"no\">{\\fnA&amp;B}</span>x")
                                                      << QStringLiteral("{\\fnA&B}x") << Decoded::Whole;
    QTest::newRow("control characters from entities left out")
        << QStringLiteral("a&#1;b&#x7F;c&#13;d&#x85;e&#27;f") << QStringLiteral("abcdef") << Decoded::CharactersDropped;
    QTest::newRow("byte-order mark from an entity left out")
        << QStringLiteral("&#xFEFF;<i>Hola</i>") << QStringLiteral("<i>Hola</i>") << Decoded::CharactersDropped;
    QTest::newRow("noncharacter from an entity left out")
        << QStringLiteral("a&#xFFFF;b") << QStringLiteral("ab") << Decoded::CharactersDropped;
    QTest::newRow("tab and line feed from entities kept")
        << QStringLiteral("a&#9;b&#10;c") << QStringLiteral("a\tb\nc") << Decoded::Whole;
    QTest::newRow("damaged closing tag dropped with the rest")
        << QStringLiteral("Hello <i>world< / I >") << QStringLiteral("Hello world") << Decoded::MarkupDropped;
    QTest::newRow("unclosed tag") << QStringLiteral("a <i>b") << QStringLiteral("a b") << Decoded::MarkupDropped;
    QTest::newRow("crossed tags") << QStringLiteral("<i><b>x</i></b>") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("stray closing tag") << QStringLiteral("x</b>") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("annotation tags of another client")
        << QStringLiteral("<a i=0>x</a>") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("kept block never closed")
        << QStringLiteral("<span translate=\"no\">{\\i1}x") << QStringLiteral("x") << Decoded::MarkupDropped;
}

void TestTranslation::htmlComesBack()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(Decoded, decoded);

    QString words;
    bool droppedCharacters = false;
    QCOMPARE(SubtitleMarkup::fromHtmlBody(html, &words, &droppedCharacters), decoded != Decoded::MarkupDropped);
    QCOMPARE(words, text);
    QCOMPARE(droppedCharacters, decoded == Decoded::CharactersDropped);

    // Through the whole preparation: a damaged reply gives the words alone, and says so.
    SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(QStringLiteral("a <i>b</i>"));
    QVERIFY(prepared.html);
    TranslationResult reply;
    reply.text = html;
    const TranslationResult finished = SubtitleMarkup::finishText(prepared, reply, QStringLiteral("en"));
    QCOMPARE(finished.text, text);
    QCOMPARE(finished.warning.isEmpty(), decoded == Decoded::Whole);
}

void TestTranslation::markupOnlyReplyIsNoTranslation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reply"); // to `text`, every time it is sent

    // Markup in the text sends it as HTML; the reply is then read as HTML.
    const QString html = QStringLiteral("Hello <i>you</i>");
    QTest::newRow("empty italics") << html << QStringLiteral("<i></i>");
    QTest::newRow("italics around a space") << html << QStringLiteral("<i> </i>");
    QTest::newRow("line break") << html << QStringLiteral("<br>");
    QTest::newRow("no-break space") << html << QStringLiteral("&nbsp;");
    QTest::newRow("kept ASS block alone") << html << QStringLiteral("<span translate=\"no\">{\\an8}</span>");
    QTest::newRow("byte-order mark") << html << QStringLiteral("&#xFEFF;");
    QTest::newRow("as text: ASS block alone") << QStringLiteral("Hello you") << QStringLiteral("{\\an8}");
}

void TestTranslation::markupOnlyReplyIsNoTranslation()
{
    QFETCH(QString, text);
    QFETCH(QString, reply);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    const QString sent = SubtitleMarkup::prepareText(text).sent;
    server.answerWith(sent, reply);
    TranslationMemory memory;
    TranslationClient client({ server.baseUrl() }, fastOptions());
    client.setMemory(&memory);
    const QString other = text + QStringLiteral(" again");
    const TranslationOutcome outcome = translateNow(client, { text, other }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));

    // Sent again alone, as an empty answer is; then left empty, flagged, and not kept for the next Translate.
    QCOMPARE(requestSizes(server), (QVector<int> { 2, 1 }));
    QCOMPARE(server.requests.at(1).texts, QStringList { sent });
    QCOMPARE(outcome.results.at(0).text, QString());
    QVERIFY(!outcome.results.at(0).warning.isEmpty());
    QCOMPARE(outcome.results.at(1).warning, QString());
    QCOMPARE(memory.size(), 1);
}

void TestTranslation::longRunsOfMarkup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("before"); // all the markup taken off before the body
    QTest::addColumn<QString>("after");

    // At the reader's cap of 10,000 characters a text, and far past it: taking the markup off is one pass, so
    // none of these keeps Translate from starting (each took seconds to hours when every tag meant a new scan).
    const auto run = [](const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); };
    const QString words(5000, QLatin1Char('x'));
    QTest::newRow("words, then ASS blocks") << words + run("{\\a}", 1250) << words << QString() << run("{\\a}", 1250);
    QTest::newRow("words, then closing tags") << words + run("</i>", 1250) << words << QString() << run("</i>", 1250);
    QTest::newRow("words, then empty ASS blocks")
        << words + run("{\\}", 1666) << words << QString() << run("{\\}", 1666);
    QTest::newRow("opening tags, then words") << run("<i>", 1666) + words << words << run("<i>", 1666) << QString();
    QTest::newRow("nested tags around words")
        << run("<b>", 1250) + words + run("</b>", 1250) << words << run("<b>", 1250) << run("</b>", 1250);
    QTest::newRow("ASS blocks before nested tags")
        << run("{\\an8}", 500) + run("<i>", 1000) + words + run("</i>", 1000) << words
        << run("{\\an8}", 500) + run("<i>", 1000) << run("</i>", 1000);
    const QString manyWords(500000, QLatin1Char('x'));
    QTest::newRow("far past the cap: words, then ASS blocks")
        << manyWords + run("{\\a}", 125000) << manyWords << QString() << run("{\\a}", 125000);
}

void TestTranslation::longRunsOfMarkup()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const SubtitleMarkup::Markup markup = SubtitleMarkup::stripMarkup(text);
    QCOMPARE(markup.body, body);
    QCOMPARE(markup.prefix + markup.linePrefixes.join(QString()), before);
    QCOMPARE(markup.lineSuffixes.join(QString()) + markup.suffix, after);
    QCOMPARE(SubtitleMarkup::restoreMarkup(markup, markup.body), text);

    const SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(text);
    QCOMPARE(prepared.sent, body);
    TranslationResult reply;
    reply.text = prepared.sent;
    QCOMPARE(SubtitleMarkup::finishText(prepared, reply, QStringLiteral("en")).text, text);
}

void TestTranslation::compressedReplyIsNotInflated()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    server.setDefaultMode(Mode::GzipBomb);
    TranslationClient client({ server.baseUrl() }, fastOptions());

    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const TranslationOutcome outcome = translateNow(client, { QStringLiteral("one") }, QStringLiteral("en"));
    rusage after {};
    getrusage(RUSAGE_SELF, &after);

    QVERIFY2(outcome.error.contains(QLatin1String("could not be read")), qPrintable(outcome.error));
    QCOMPARE(server.requests.first().headers.value("accept-encoding"), QByteArray("identity"));
    // The reply inflates to 256 MiB; the peak may grow by the 8 MiB reply bound and little more.
    const long grewKiB = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grewKiB < 64 * 1024, qPrintable(QString::number(grewKiB)));
}

namespace
{

// What a client without memory, sending every text as listed, makes of `texts`.
QVector<TranslationResult> cleanRun(const QStringList &texts, const QString &dest, TranslationClient::Options options)
{
    FakeTranslateServer server;
    if (!server.listen())
        return {};
    options.sendRepeatsOnce = false;
    TranslationClient client({ server.baseUrl() }, options);
    return translateNow(client, texts, dest).results;
}

QString keptNote(int kept, int total)
{
    return QStringLiteral(" (%1 of %2 texts translated and kept; press Translate again to finish)")
        .arg(kept)
        .arg(total);
}

} // namespace

void TestTranslation::memoryDropsOldestFirst()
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
        const TranslationResult *kept = memory.find(QStringLiteral("en"), QString::fromLatin1(text), false);
        QVERIFY(kept);
        QCOMPARE(kept->text, result.text);
        QCOMPARE(kept->sourceLanguage, result.sourceLanguage);
    }
    // The same text into another language, or sent in the other format, is another entry.
    QVERIFY(!memory.find(QStringLiteral("fr"), QStringLiteral("d"), false));
    QVERIFY(!memory.find(QStringLiteral("en"), QStringLiteral("d"), true));

    // Kept again, an entry is replaced, not doubled.
    memory.insert(QStringLiteral("en"), QStringLiteral("d"), false, { QStringLiteral("[en] y"), QString(), QString() });
    QCOMPARE(memory.size(), 3);
    QCOMPARE(memory.find(QStringLiteral("en"), QStringLiteral("d"), false)->text, QStringLiteral("[en] y"));
}

void TestTranslation::memoryCountsWhatItHolds_data()
{
    QTest::addColumn<int>("sentLength");
    QTest::addColumn<int>("translationLength");
    QTest::addColumn<QString>("detected");

    // The common case, where the strings are smaller than the containers that hold them.
    QTest::newRow("short subtitle lines") << 30 << 24 << QStringLiteral("fr");
    QTest::newRow("single words, no language") << 4 << 6 << QString();
    QTest::newRow("long two-line entries") << 160 << 190 << QStringLiteral("ja");
}

void TestTranslation::memoryCountsWhatItHolds()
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

void TestTranslation::failedChunkIsResumed_data()
{
    QTest::addColumn<int>("failingChunk"); // of five, three texts each
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("cause");

    const QString blocked
        = QStringLiteral("the service is refusing requests from this network for now; try again later");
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

void TestTranslation::failedChunkIsResumed()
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

void TestTranslation::stoppedCallHandsOverWhatCameBack_data()
{
    QTest::addColumn<int>("kept"); // the first texts, in the memory before the call
    QTest::addColumn<int>("goodChunks"); // answered before the service blocks
    QTest::addColumn<QVector<bool>>("translated");

    // Chunks of two; the last text has nothing to translate and is done as it is.
    QTest::newRow("blocked at once") << 0 << 0 << QVector<bool>();
    QTest::newRow("one chunk back") << 0 << 1 << QVector<bool> { true, true, false, false, false, true };
    // Texts the memory held come back without a request: the caller's table shows them.
    QTest::newRow("two kept, blocked at once") << 2 << 0 << QVector<bool> { true, true, false, false, false, true };
    QTest::newRow("two kept, one chunk back") << 2 << 1 << QVector<bool> { true, true, true, true, false, true };
}

void TestTranslation::stoppedCallHandsOverWhatCameBack()
{
    QFETCH(int, kept);
    QFETCH(int, goodChunks);
    QFETCH(QVector<bool>, translated);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 2;
    const QStringList texts = { QStringLiteral("a"), QStringLiteral("<i>b</i>"), QStringLiteral("c"),
        QStringLiteral("d"), QStringLiteral("e"), QStringLiteral(" ") };
    TranslationMemory memory;
    if (kept > 0) {
        TranslationClient earlier({ server.baseUrl() }, options);
        earlier.setMemory(&memory);
        QVERIFY(translateNow(earlier, texts.mid(0, kept), QStringLiteral("en")).ok());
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

void TestTranslation::cancelledTranslationResumes()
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

void TestTranslation::repeatsAreSentOnce_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<QStringList>("sent"); // all requests' texts, in order

    // A third of the texts repeat one seen before.
    QTest::newRow("film with a third repeated")
        << strings({ "Yes.", "No.", "What?", "Yes.", "Run!", "♪", "No.", "Go.", "♪" }) << 3
        << strings({ "Yes.", "No.", "What?", "Run!", "♪", "Go." });
    // The body is what repeats: each row gets its own markup around the one translation.
    QTest::newRow("same words, other markup") << strings({ "<i>Yes.</i>", "Yes.", "{\\an8}Yes.", "- Yes.\n- No." })
                                              << 100 << strings({ "Yes.", "- Yes.\n- No." });
    QTest::newRow("repeat chunks apart") << (numbered("cue %1", 6) + numbered("cue %1", 6)) << 2
                                         << numbered("cue %1", 6);
    QTest::newRow("blank texts among repeats")
        << strings({ "", "Yes.", " ", "Yes.", "" }) << 100 << strings({ "Yes." });
}

void TestTranslation::repeatsAreSentOnce()
{
    QFETCH(QStringList, texts);
    QFETCH(int, chunkSize);
    QFETCH(QStringList, sent);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = chunkSize;
    TranslationClient client({ server.baseUrl() }, options);
    QSignalSpy progress(&client, &TranslationClient::progress);
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(sentTexts(server), sent);
    QCOMPARE(textsOf(outcome.results), textsOf(cleanRun(texts, QStringLiteral("en"), options)));
    QCOMPARE(progress.last(), (QVariantList { texts.size(), texts.size() }));
}

void TestTranslation::memoryKeepsLanguagesApart()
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

void TestTranslation::emptyTranslationIsNotKept()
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

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
