/*
 * Checks TranslationProtocol directly and then end to end. Request URLs and form bodies are
 * compared as exact strings. parseTranslateReply is fed many reply bodies, including recorded
 * ones, each with the number of texts sent, and every row is classed by one Read value that fixes
 * which of ok, looksBlocked and countMismatch must hold. The later checks start a
 * FakeTranslateServer on a local port, translate through a TranslationClient with fastOptions via
 * translateNow, and compare both what the server recorded and the results that came back. The
 * expected results assume the fake server returns each text with the target language in brackets
 * in front.
 */
#include "translation/translationProtocol.h"
#include "translationTestSupport.h"

#include <QtTest>

// What a reply body is read as.
enum class Read {
    Translations, // one per text sent
    LooksBlocked, // a page or nothing: the service refusing us
    CountMismatch, // a list, but not one item per text
    Unreadable, // anything else
};
// Needed so that Read can be a QTest data column.
Q_DECLARE_METATYPE(Read)

class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestUrlAndBody();
    void parseReply_data();
    void parseReply();
    void roundTripThroughService_data();
    void roundTripThroughService();
    void requestAsTheServiceSeesIt();
    void replyShapesThroughService_data();
    void replyShapesThroughService();
};

void TestProtocol::requestUrlAndBody()
{
    // The base URL here ends in '/' and the one below does not, yet both give a single slash
    // before translate_a/t. The source language is always sent as auto.
    QCOMPARE(TranslationProtocol::buildRequestUrl(QStringLiteral("https://translate.example/"), QStringLiteral("zh-TW"),
                 QStringLiteral("at"), BodyFormat::Text)
                 .toString(QUrl::FullyEncoded),
        QStringLiteral("https://translate.example/translate_a/t"
                       "?client=at&sl=auto&tl=zh-TW&format=text&ie=UTF-8&oe=UTF-8"));
    QCOMPARE(TranslationProtocol::buildRequestUrl(QStringLiteral("https://clients5.google.com"), QStringLiteral("fr"),
                 QStringLiteral("dict-chrome-ex"), BodyFormat::Html)
                 .toString(QUrl::FullyEncoded),
        QStringLiteral("https://clients5.google.com/translate_a/t"
                       "?client=dict-chrome-ex&sl=auto&tl=fr&format=html&ie=UTF-8&oe=UTF-8"));
    // Form decoding turns '+' into a space, so nothing but unreserved characters may go out raw.
    QCOMPARE(TranslationProtocol::encodeFormBody({ QStringLiteral("a+b c"), QStringLiteral("x&y=%#\n") }),
        QByteArray("q=a%2Bb%20c&q=x%26y%3D%25%23%0A"));
}

void TestProtocol::parseReply_data()
{
    QTest::addColumn<QByteArray>("body");
    // The number of texts sent in the request. Whether the items in the reply match it decides
    // between Translations and CountMismatch.
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<Read>("read");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("languages");

    const QStringList none;
    // The usual layout: a list of [text, language] pairs, one pair per text sent.
    QTest::newRow("pairs for three texts")
        << QByteArray(R"([["uno","en"],["dos","en"],["trois","fr"]])") << 3 << Read::Translations
        << strings({ "uno", "dos", "trois" }) << strings({ "en", "en", "fr" });
    QTest::newRow("pair for one text") << QByteArray(R"([["Hola Mundo","en"]])") << 1 << Read::Translations
                                       << strings({ "Hola Mundo" }) << strings({ "en" });
    QTest::newRow("escaped angle brackets and line break")
        << QByteArray(R"([["\u003ci\u003ea\u003c/i\u003e\nb","en"]])") << 1 << Read::Translations
        << strings({ "<i>a</i>\nb" }) << strings({ "en" });
    // An item with no second element, or with null there, gives an empty language rather than
    // failing.
    QTest::newRow("items without a language") << QByteArray(R"([["a"],["b",null]])") << 2 << Read::Translations
                                              << strings({ "a", "b" }) << strings({ "", "" });
    QTest::newRow("leading whitespace") << QByteArray(" \r\n\t[[\"a\",\"en\"]]") << 1 << Read::Translations
                                        << strings({ "a" }) << strings({ "en" });
    // When one text was sent, a flat list of strings counts as one answer. Here "es" is taken as
    // the language.
    QTest::newRow("flat single with a language")
        << QByteArray(R"(["hola","es"])") << 1 << Read::Translations << strings({ "hola" }) << strings({ "es" });
    QTest::newRow("flat single alone") << QByteArray(R"(["hola mundo"])") << 1 << Read::Translations
                                       << strings({ "hola mundo" }) << strings({ "" });
    // The pieces are joined with nothing in between, so the line break inside the first piece is
    // the only separator.
    QTest::newRow("flat single split at a line end")
        << QByteArray(R"(["verso uno\n","verso dos"])") << 1 << Read::Translations
        << strings({ "verso uno\nverso dos" }) << strings({ "" });
    // Any HTML page is read as blocked, whether one or two texts were expected.
    QTest::newRow("html page") << QByteArray("<html><title>Sorry...</title></html>") << 1 << Read::LooksBlocked << none
                               << none;
    QTest::newRow("html after whitespace")
        << QByteArray("\n  <!DOCTYPE html><html></html>") << 2 << Read::LooksBlocked << none << none;
    QTest::newRow("empty body") << QByteArray() << 1 << Read::LooksBlocked << none << none;
    QTest::newRow("object") << QByteArray(R"({"sentences":[{"trans":"a"}]})") << 1 << Read::Unreadable << none << none;
    // An empty list is a well-formed reply but has no item for the one text sent, so it is a
    // mismatch, not Unreadable.
    QTest::newRow("empty list for one text") << QByteArray("[]") << 1 << Read::CountMismatch << none << none;
    QTest::newRow("fewer items than texts")
        << QByteArray(R"([["a","en"]])") << 2 << Read::CountMismatch << none << none;
    QTest::newRow("more items than texts")
        << QByteArray(R"([["a","en"],["b","en"],["c","en"]])") << 2 << Read::CountMismatch << none << none;
    // With one text expected, two pairs are joined into one answer: "a " plus "b" gives "a b".
    QTest::newRow("two pairs for one text, joined") << QByteArray(R"([["a ","en"],["b","en"]])") << 1
                                                    << Read::Translations << strings({ "a b" }) << strings({ "en" });
    // The raw string literal spans a real line break, so the first piece ends in a newline and the
    // joined text is "a\nb".
    QTest::newRow("pair and bare string for one text, joined") << QByteArray(R"([["a
","en"],"b"])") << 1 << Read::Translations << strings({ "a\nb" })
                                                               << strings({ "en" });
    // With more than one text expected, each bare string is a separate answer with an empty
    // language.
    QTest::newRow("bare strings for several texts") << QByteArray(R"(["a","b","c"])") << 3 << Read::Translations
                                                    << strings({ "a", "b", "c" }) << strings({ "", "", "" });
    QTest::newRow("bare strings and pairs mixed")
        << QByteArray(R"([["a","en"],"b",["c","fr"]])") << 3 << Read::Translations << strings({ "a", "b", "c" })
        << strings({ "en", "", "fr" });
    // "mundo" is not taken as a language, so it is joined to the text, and the later "en" becomes
    // the language.
    QTest::newRow("second element not a language")
        << QByteArray(R"([["hola ","mundo","en"]])") << 1 << Read::Translations << strings({ "hola mundo" })
        << strings({ "en" });
    QTest::newRow("second element not a language, no language at all")
        << QByteArray(R"([["hola ","mundo"],["b","en"]])") << 2 << Read::Translations << strings({ "hola mundo", "b" })
        << strings({ "", "en" });
    // The first item nests its text several lists deep and carries its language after a null. It
    // is still read next to a plain pair in the same reply.
    QTest::newRow("nested shape of 2021 among several")
        << QByteArray(R"([[[[["a"]],null,"en"]],["b","en"]])") << 2 << Read::Translations << strings({ "a", "b" })
        << strings({ "en", "en" });
    // Replies recorded from the service, verbatim.
    QTest::newRow("recorded 2021 nested") << QByteArray(R"([[[[["Hola Mundo"]],null,"en"]]])") << 1
                                          << Read::Translations << strings({ "Hola Mundo" }) << strings({ "en" });
    QTest::newRow("recorded 2022 tag pair")
        << QByteArray(R"([["<tag>something that have been translated</tag>","zh-CN"]])") << 1 << Read::Translations
        << strings({ "<tag>something that have been translated</tag>" }) << strings({ "zh-CN" });
    QTest::newRow("recorded 2022 Japanese")
        << QByteArray("[[\"\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B"
                      "\xE4\xB8\x8B\xE3\x81\x95\xE3\x81\x84\",\"zh-CN\"]]")
        << 1 << Read::Translations << strings({ "お知らせ下さい" }) << strings({ "zh-CN" });
    QTest::newRow("recorded 2026 pair") << QByteArray(R"([["Hola Mundo","en"]])") << 1 << Read::Translations
                                        << strings({ "Hola Mundo" }) << strings({ "en" });
    QTest::newRow("recorded 2026 flat") << QByteArray(R"(["hola mundo"])") << 1 << Read::Translations
                                        << strings({ "hola mundo" }) << strings({ "" });
    QTest::newRow("recorded 2026 verses") << QByteArray(R"(["verso uno
","verso dos"])") << 1 << Read::Translations
                                          << strings({ "verso uno\nverso dos" }) << strings({ "" });
    QTest::newRow("recorded 2026 slots") << QByteArray(R"(["hola ","mundo"])") << 1 << Read::Translations
                                         << strings({ "hola mundo" }) << strings({ "" });
    // A page that opens with a doctype declaration is still recognised as blocked.
    QTest::newRow("recorded 429 captcha page")
        << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><form action=\"index\">")
        << 1 << Read::LooksBlocked << none << none;
    QTest::newRow("recorded 302 moved") << QByteArray(
        "<HTML><HEAD><TITLE>302 Moved</TITLE></HEAD><BODY><A "
        "HREF=\"http://ipv4.google.com/sorry/IndexRedirect?continue=x\">here</A></BODY></HTML>")
                                        << 2 << Read::LooksBlocked << none << none;
    // A byte-order mark in front of the body is skipped both before a page and, in the next row,
    // before a list.
    QTest::newRow("page after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF<html><title>Sorry...</title></html>") << 1 << Read::LooksBlocked << none << none;
    QTest::newRow("list after a byte-order mark") << QByteArray("\xEF\xBB\xBF[[\"a\",\"en\"]]") << 1
                                                  << Read::Translations << strings({ "a" }) << strings({ "en" });
    // An empty string is a valid translation: it counts as an answer, unlike a null or a missing
    // item.
    QTest::newRow("empty translation is still an answer")
        << QByteArray(R"([["","en"],["b","en"]])") << 2 << Read::Translations << strings({ "", "b" })
        << strings({ "en", "en" });
    // The item count matches, but a null item still makes the whole reply Unreadable rather than a
    // mismatch.
    QTest::newRow("null item") << QByteArray(R"([["a","en"],null])") << 2 << Read::Unreadable << none << none;
    QTest::newRow("null for one text") << QByteArray("[null]") << 1 << Read::Unreadable << none << none;
    // A number where the text should be is rejected instead of being turned into a string.
    QTest::newRow("number in place of text")
        << QByteArray(R"([[1,"en"],["b","en"]])") << 2 << Read::Unreadable << none << none;
    QTest::newRow("empty item list inside")
        << QByteArray(R"([[],["b","en"]])") << 2 << Read::Unreadable << none << none;
    QTest::newRow("nested list without a string")
        << QByteArray(R"([[[[null]],"en"]])") << 1 << Read::Unreadable << none << none;
    // A reply cut off partway through is Unreadable; none of the items read before the break are
    // kept.
    QTest::newRow("truncated") << QByteArray(R"([["a","en"],["b)") << 2 << Read::Unreadable << none << none;
    // Text after a complete, valid list rejects the whole body.
    QTest::newRow("garbage after the list") << QByteArray(R"([["a","en"]] x)") << 1 << Read::Unreadable << none << none;
    // A lone JSON string at the top level is not a list, so it is Unreadable even though one text
    // was expected.
    QTest::newRow("bare string") << QByteArray(R"("a")") << 1 << Read::Unreadable << none << none;
}

void TestProtocol::parseReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expectedCount);
    QFETCH(Read, read);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, languages);

    const TranslationProtocol::ReplyParse parse = TranslationProtocol::parseTranslateReply(body, expectedCount);
    // Exactly one of ok, looksBlocked and countMismatch is expected per row. The texts and
    // languages columns are empty for failures, so no partial results may be returned.
    QCOMPARE(parse.ok, read == Read::Translations);
    QCOMPARE(textsOf(parse.results), texts);
    QCOMPARE(languagesOf(parse.results), languages);
    QCOMPARE(parse.looksBlocked, read == Read::LooksBlocked);
    QCOMPARE(parse.countMismatch, read == Read::CountMismatch);
    // The error text is empty exactly when the reply was read as translations.
    QCOMPARE(parse.error.isEmpty(), read == Read::Translations);
}

void TestProtocol::roundTripThroughService_data()
{
    // Each text contains something that form encoding or JSON escaping could change on its way
    // through. The language column is the language the fake server is expected to report for that
    // text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");

    const QString en = QStringLiteral("en");
    const QString zh = QStringLiteral("zh-CN");
    QTest::newRow("plus sign") << QStringLiteral("a+b") << en;
    QTest::newRow("ampersand and equals") << QStringLiteral("x&y=z") << en;
    QTest::newRow("percent") << QStringLiteral("100%") << en;
    // The text must reach the server as literal percent signs, not be decoded into other
    // characters on the way.
    QTest::newRow("percent escape lookalike") << QStringLiteral("%41%2B") << en;
    QTest::newRow("hash") << QStringLiteral("#1") << en;
    QTest::newRow("line break between speakers") << QStringLiteral("- line1\n- line2") << en;
    QTest::newRow("angle brackets") << QStringLiteral("a < b > c") << en;
    QTest::newRow("quotes and backslash") << QStringLiteral("\"q\" \\n") << en;
    // The leading and trailing spaces must survive both the request and the reply.
    QTest::newRow("surrounding spaces") << QStringLiteral("  spaced ") << en;
    QTest::newRow("CJK") << QStringLiteral("你好，世界") << zh;
    QTest::newRow("emoji") << QStringLiteral("🎬 take 2") << zh;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם") << zh;
}

void TestProtocol::roundTripThroughService()
{
    QFETCH(QString, text);
    QFETCH(QString, language);

    // The server listens on a local port and records every request it receives.
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());

    const TranslationOutcome outcome = translateNow(client, { text }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(server.requestCount(), 1);
    // The server's decoded form fields must equal the original text, which proves encodeFormBody
    // and the server's decoding agree.
    QCOMPARE(server.requests.at(0).texts, QStringList { text });
    // The target is "en", so the reply is expected to carry the "[en] " prefix in front of the
    // unchanged text.
    QCOMPARE(textsOf(outcome.results), QStringList { QStringLiteral("[en] ") + text });
    QCOMPARE(languagesOf(outcome.results), QStringList { language });
}

void TestProtocol::requestAsTheServiceSeesIt()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());

    // Two texts are expected to go out in one request, as two q fields.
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
    // Plain texts are requested with format=text, matching the BodyFormat::Text case of
    // buildRequestUrl.
    QCOMPARE(request.queryValue(QStringLiteral("format")), QStringLiteral("text"));
    for (const auto &item : request.query) {
        // Annotation and token parameters change the reply into something else.
        const QStringList forbidden { QStringLiteral("anno"), QStringLiteral("tk"), QStringLiteral("dj") };
        QVERIFY2(!forbidden.contains(item.first), qPrintable(item.first));
    }
    // The form body is declared as UTF-8, matching the ie and oe query values.
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded;charset=UTF-8"));
    // Only the browser-style prefix of the user agent is checked, not the rest of it.
    QVERIFY(request.headers.value("user-agent").startsWith("Mozilla/5.0 ("));
    // The server must receive the texts in the order they were passed to translateNow.
    QCOMPARE(request.texts, (QStringList { QStringLiteral("Hello"), QStringLiteral("World") }));
    QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[fr] Hello"), QStringLiteral("[fr] World") }));
}

void TestProtocol::replyShapesThroughService_data()
{
    QTest::addColumn<FakeTranslateServer::Shape>("shape");
    QTest::addColumn<QStringList>("texts");

    using Shape = FakeTranslateServer::Shape;
    // Lines of separate speakers and verses reach the service with their breaks.
    const QStringList several = strings({ "one", "- two\n- lines", "three", "four" });
    const QStringList single = strings({ "♪ verse one\n♪ verse two" });
    // Each of the five reply layouts is paired with both text sets, giving ten rows.
    for (const Shape shape : { Shape::Pairs, Shape::BareStrings, Shape::Mixed, Shape::SplitSlots, Shape::Nested2021 }) {
        // QMetaEnum::fromType works only if Shape is registered as a Q_ENUM, and its key gives
        // each row a readable name.
        const char *name = QMetaEnum::fromType<Shape>().valueToKey(int(shape));
        QTest::addRow("%s, several texts", name) << shape << several;
        QTest::addRow("%s, one multi-line text", name) << shape << single;
    }
}

void TestProtocol::replyShapesThroughService()
{
    QFETCH(FakeTranslateServer::Shape, shape);
    QFETCH(QStringList, texts);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // Every reply from this server now uses the chosen layout, so the client must read each layout
    // back into the same texts.
    server.setDefaultShape(shape);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("fr"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(server.requestCount(), 1);
    QStringList expected;
    for (const QString &text : texts)
        expected.append(QStringLiteral("[fr] ") + text);
    // For the single multi-line text, whatever pieces the layout splits it into must come back as
    // one answer with its line break kept.
    QCOMPARE(textsOf(outcome.results), expected);
}

// Runs the tests under a QCoreApplication, which also gives the fake server and the client an
// event loop without a GUI.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
