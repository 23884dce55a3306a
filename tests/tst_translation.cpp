#include "fakeTranslateServer.h"
#include "serviceTranslate.h"
#include "translation/translationClient.h"
#include "translation/translationProtocol.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Mode = FakeTranslateServer::Mode;
using Chunks = QVector<QVector<int>>;

Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(QVector<FakeTranslateServer::Mode>)

namespace
{

// Quick enough for tests; a hang still has to outlast a loopback round trip by far.
TranslationClient::Options fastOptions()
{
    TranslationClient::Options options;
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 10;
    options.transferTimeoutMs = 300;
    return options;
}

// One text per request, and waits (each answer, and `chunkPauseMs` between requests) long enough that only a
// cancel or an exit can end them before the checks that follow.
TranslationClient::Options oneTextLongWaitOptions(int chunkPauseMs)
{
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    options.transferTimeoutMs = 20000;
    options.chunkPauseMs = chunkPauseMs;
    return options;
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
    void quotaRunningOutMidJob();
    void cancel_data();
    void cancel();
    void oversizedReplyFails();
    void serviceTranslateFallsBackToSecondHost();
    void applicationExitEndsTranslation_data();
    void applicationExitEndsTranslation();
};

void TestTranslation::requestUrlAndBody()
{
    QCOMPARE(TranslationProtocol::buildRequestUrl(QStringLiteral("https://translate.example/"), QStringLiteral("zh-TW"))
                 .toString(QUrl::FullyEncoded),
        QStringLiteral("https://translate.example/translate_a/t"
                       "?client=dict-chrome-ex&sl=auto&tl=zh-TW&format=text&ie=UTF-8&oe=UTF-8"));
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
    QTest::newRow("two pairs for one text")
        << QByteArray(R"([["a","en"],["b","en"]])") << 1 << false << none << none << false << true;
    QTest::newRow("null item") << QByteArray(R"([["a","en"],null])") << 2 << false << none << none << false << false;
    QTest::newRow("null for one text") << QByteArray("[null]") << 1 << false << none << none << false << false;
    QTest::newRow("number in place of text")
        << QByteArray(R"([[1,"en"],["b","en"]])") << 2 << false << none << none << false << false;
    QTest::newRow("flat strings for several texts")
        << QByteArray(R"(["a","b"])") << 2 << false << none << none << false << false;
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
    QTest::newRow("line break") << QStringLiteral("line1\nline2") << en;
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

    const TranslationOutcome outcome = client.translate({ text }, QStringLiteral("en"));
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
        = client.translate({ QStringLiteral("Hello"), QStringLiteral("World") }, QStringLiteral("fr"));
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
    QTest::newRow("italic on every line") << QStringLiteral("<i>one</i>\n<i>two</i>") << QStringLiteral("one\ntwo")
                                          << QStringLiteral("<i>[en] one</i>\n<i>two</i>");
    QTest::newRow("italic around two lines")
        << QStringLiteral("<i>one\ntwo</i>") << QStringLiteral("one\ntwo") << QStringLiteral("<i>[en] one\ntwo</i>");
    QTest::newRow("CRLF line break") << QStringLiteral("one\r\ntwo") << QStringLiteral("one\ntwo")
                                     << QStringLiteral("[en] one\ntwo");
    QTest::newRow("inner markup untouched")
        << QStringLiteral("say <i>hi</i> now") << QStringLiteral("say <i>hi</i> now")
        << QStringLiteral("[en] say <i>hi</i> now");
    QTest::newRow("two italic runs") << QStringLiteral("<i>a</i> and <i>b</i>")
                                     << QStringLiteral("<i>a</i> and <i>b</i>")
                                     << QStringLiteral("[en] <i>a</i> and <i>b</i>");
    QTest::newRow("italic on one line only") << QStringLiteral("<i>one</i>\ntwo") << QStringLiteral("<i>one</i>\ntwo")
                                             << QStringLiteral("[en] <i>one</i>\ntwo");
    QTest::newRow("different tags on each line")
        << QStringLiteral("<i>one</i>\n<b>two</b>") << QStringLiteral("<i>one</i>\n<b>two</b>")
        << QStringLiteral("[en] <i>one</i>\n<b>two</b>");
    QTest::newRow("other tags left alone")
        << QStringLiteral("<s>x</s>") << QStringLiteral("<s>x</s>") << QStringLiteral("[en] <s>x</s>");
    QTest::newRow("only markup") << QStringLiteral("{\\an8}<i> </i>") << QString() << QStringLiteral("{\\an8}<i> </i>");
}

void TestTranslation::markupKeptOutOfTheRequest()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QString, translated);

    // Untranslated, the markup goes back exactly where it was.
    const TranslationProtocol::Markup markup = TranslationProtocol::stripMarkup(text);
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(TranslationProtocol::restoreMarkup(markup, markup.body), normalised);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = client.translate({ text }, QStringLiteral("en"));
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
        const QString text = i % 50 == 7 ? QString(i % 3, QLatin1Char(' ')) : QStringLiteral("line %1").arg(i);
        texts.append(text);
        if (TranslationProtocol::needsTranslation(text))
            expectedSent.append(text);
        expectedResults.append(TranslationProtocol::needsTranslation(text) ? QStringLiteral("[es] ") + text : text);
    }

    const TranslationOutcome outcome = client.translate(texts, QStringLiteral("es"));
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
    const TranslationOutcome outcome = client.translate(texts, QStringLiteral("en"));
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
        << QVector<Mode>() << Mode::WrongCount << QVector<int> { 8, 4, 2, 1, 1, 1 } << false;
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
    const TranslationOutcome outcome = client.translate(texts, QStringLiteral("en"));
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
    QTest::newRow("403") << QVector<Mode> { Mode::Http403 } << Mode::Ok << -1 << 1 << 2 << QString();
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
                                       << 1 << QStringLiteral("rejected the request (HTTP 403)");
    QTest::newRow("both hosts hang") << QVector<Mode>(3, Mode::Hang) << Mode::Hang << -1 << 2 << 1
                                     << QStringLiteral("did not answer in time");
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

    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    const TranslationOutcome outcome
        = client.translate({ QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("ru"));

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
    const TranslationOutcome outcome = client.translate(texts, QStringLiteral("zh-TW"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), expected);
    // The chunk refused by the first host is the second host's first; the rest stay there.
    QCOMPARE(requestSizes(first), (QVector<int> { 2, 2, 2 }));
    QCOMPARE(requestSizes(second), (QVector<int> { 2, 2, 1 }));
    QCOMPARE(second.requests.at(0).texts, first.requests.at(2).texts);
}

enum class CancelPoint { InProgressSignal, WhileServiceHangs, DuringPause };
Q_DECLARE_METATYPE(CancelPoint)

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

    const TranslationOutcome outcome = client.translate(
        { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.results.size(), 0);
    QCOMPARE(server.requestCount(), 1);
    QTRY_COMPARE(client.findChildren<QNetworkReply *>().size(), 0);

    // A cancelled client is not stuck: the next call runs normally.
    client.disconnect();
    server.disconnect();
    server.setDefaultMode(Mode::Ok);
    const TranslationOutcome again = client.translate({ QStringLiteral("four") }, QStringLiteral("en"));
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

    const TranslationOutcome outcome = client.translate({ QStringLiteral("one") }, QStringLiteral("en"));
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
    TranslationClient client({ server.baseUrl() }, oneTextLongWaitOptions(20000));
    if (point == CancelPoint::WhileServiceHangs) {
        server.setDefaultMode(Mode::Hang);
        connect(&server, &FakeTranslateServer::requestReceived, &server, [] { QCoreApplication::exit(0); });
    } else {
        connect(&client, &TranslationClient::progress, &client,
            [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });
    }

    const TranslationOutcome outcome
        = client.translate({ QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.results.size(), 0);
    QCOMPARE(server.requestCount(), 1);

    // exit() leaves every later event loop returning at once until the application loop runs again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
