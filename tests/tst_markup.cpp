/*
 * Tests how subtitle markup, both HTML-like tags and ASS `{\...}` blocks, is kept out of what goes
 * to a translation service and put back on what returns. `SubtitleMarkup::stripMarkup` splits a
 * text into a prefix, per-line prefixes and suffixes, a suffix and a body, and `restoreMarkup`
 * joins them again. `prepareText` and `finishText` wrap that for one request: they choose between
 * plain text and HTML and rebuild the reply. `TranslationClient` drives them against a
 * `FakeTranslateServer` that, judging by the expected rows, answers each text with the target
 * language in brackets before it. Each test slot runs once per row of its `_data` slot.
 */
#include "translation/subtitleMarkup.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "translationTestSupport.h"

#include <QtTest>

// What became of an HTML reply once decoded.
enum class Decoded {
    Whole, // markup and words as they came
    MarkupDropped, // the words alone, with a warning
    CharactersDropped, // the markup kept, characters no viewer can show left out, with a warning
};
// Registering `Decoded` with the meta-type system is what lets `htmlComesBack_data` use it as a
// column type and `QFETCH` read it back.
Q_DECLARE_METATYPE(Decoded)

class TestMarkup : public QObject
{
    Q_OBJECT
private slots:
    // Each test slot runs once for every row that its `_data` partner adds.
    void markupKeptOutOfTheRequest_data();
    void markupKeptOutOfTheRequest();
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
};

// These rows hold markup that wraps the whole text or whole lines, so only words are sent. Lines
// of one sentence that share their markup are joined with a space. Lines with different markup, or
// dialogue dashes, keep their breaks. For example, `<i>one</i>\n<i>two</i>` is sent as `one two`
// and comes back once wrapped, as `<i>[en] one two</i>`.
void TestMarkup::markupKeptOutOfTheRequest_data()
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
    // A lone CRLF between the words of one sentence becomes a single space, just as LF does.
    QTest::newRow("CRLF line break") << QStringLiteral("one\r\ntwo") << QStringLiteral("one two")
                                     << QStringLiteral("[en] one two");
    // Between speakers, CRLF is sent as LF and the line break survives into the answer.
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
    // The italic opens on line one and closes on line two, so it is kept as line markup and the
    // three lines are sent with their breaks.
    QTest::newRow("italic opened on one line, closed on the next")
        << QStringLiteral("<i>one\ntwo</i>\nthree") << QStringLiteral("one\ntwo\nthree")
        << QStringLiteral("<i>[en] one\ntwo</i>\nthree");
    QTest::newRow("three lines, italic across the last two")
        << QStringLiteral("one\n<i>two\nthree</i>") << QStringLiteral("one\ntwo\nthree")
        << QStringLiteral("[en] one\n<i>two\nthree</i>");
    QTest::newRow("strike-through") << QStringLiteral("<s>x</s>") << QStringLiteral("x")
                                    << QStringLiteral("<s>[en] x</s>");
    // When nothing but markup and spaces is left, nothing is sent and the text comes back exactly
    // as given.
    QTest::newRow("only markup") << QStringLiteral("{\\an8}<i> </i>") << QString() << QStringLiteral("{\\an8}<i> </i>");
    QTest::newRow("only markup, inside the line")
        << QStringLiteral("<i></i> <b></b>") << QString() << QStringLiteral("<i></i> <b></b>");
}

// Checks three things: the markup round trip without translating, the exact text the server
// received, and the final result.
void TestMarkup::markupKeptOutOfTheRequest()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QString, translated);

    // Untranslated, the markup goes back exactly where it was.
    const SubtitleMarkup::Markup markup = SubtitleMarkup::stripMarkup(text);
    // `restoreMarkup` gives LF where the source had CRLF, so the expected text is normalised the
    // same way before comparing.
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(SubtitleMarkup::restoreMarkup(markup, markup.body), normalised);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, { text }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // A null `sent` marks the markup-only rows, for which the client must make no request at all.
    if (sent.isNull())
        QCOMPARE(server.requestCount(), 0);
    else
        QCOMPARE(requestSizes(server), QVector<int> { 1 });
    // This is checked apart from the count because `requests.at(0)` exists only when a request was
    // made.
    if (!sent.isNull())
        QCOMPARE(server.requests.at(0).texts, QStringList { sent });
    QCOMPARE(textsOf(outcome.results), QStringList { translated });
}

// Markup inside a line cannot be lifted off, so such texts go out as HTML. ASS blocks are wrapped
// in `<span translate="no">`, `&` and `<` become entities, and a kept line break becomes `<br>`.
// Where only outer markup is left, the `format` column is `text`.
void TestMarkup::inlineMarkup_data()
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
    // Both blocks sit at the ends of the text, so they are stripped whole and the lone word goes
    // out as plain text.
    QTest::newRow("ASS blocks around the text")
        << QStringLiteral("{\\i1}x{\\i0}") << text << QStringLiteral("x") << QStringLiteral("{\\i1}[en] x{\\i0}");
    // The `&` is sent as `&amp;` while the apostrophe is sent as it is, and both read back as
    // plain characters.
    QTest::newRow("apostrophe and ampersand come back as entities")
        << QStringLiteral("It's <i>Tom & Jerry</i>") << html << QStringLiteral("It's <i>Tom &amp; Jerry</i>")
        << QStringLiteral("[en] It's <i>Tom & Jerry</i>");
    QTest::newRow("angle brackets in the words")
        << QStringLiteral("<b>x</b> a < b") << html << QStringLiteral("<b>x</b> a &lt; b")
        << QStringLiteral("[en] <b>x</b> a < b");
    QTest::newRow("line break between speakers as <br>")
        << QStringLiteral("- Hello <i>you</i>\n- and me") << html << QStringLiteral("- Hello <i>you</i><br>- and me")
        << QStringLiteral("[en] - Hello <i>you</i>\n- and me");
    // The two lines are one sentence, so they are joined with a space and no `<br>` is needed.
    QTest::newRow("joined lines need no <br>")
        << QStringLiteral("Hello <i>you</i>\nand me") << html << QStringLiteral("Hello <i>you</i> and me")
        << QStringLiteral("[en] Hello <i>you</i> and me");
    // The outer `<i>` is stripped around the whole text, but the inner `<b>` is still inline, so
    // the joined body goes out as HTML.
    QTest::newRow("italic across lines with inline words")
        << QStringLiteral("<i>one <b>two</b>\nthree</i>") << html << QStringLiteral("one <b>two</b> three")
        << QStringLiteral("<i>[en] one <b>two</b> three</i>");
    QTest::newRow("CRLF with inline markup")
        << QStringLiteral("- a <i>b</i>\r\n- c") << html << QStringLiteral("- a <i>b</i><br>- c")
        << QStringLiteral("[en] - a <i>b</i>\n- c");
    QTest::newRow("italic line beside a line with inline markup")
        << QStringLiteral("<i>one</i>\ntwo <b>x</b>") << html << QStringLiteral("<i>one</i><br>two <b>x</b>")
        << QStringLiteral("[en] <i>one</i>\ntwo <b>x</b>");
    // Without any tags, `<`, `&` and `'` are plain words and stay unescaped in a text request.
    QTest::newRow("no markup stays text") << QStringLiteral("a < b & it's") << text << QStringLiteral("a < b & it's")
                                          << QStringLiteral("[en] a < b & it's");
}

// Pairs each row's text with a markup-free one to show how texts are grouped by format. A `text`
// row shares one request of two, and an `html` row gives two requests of one each.
void TestMarkup::inlineMarkup()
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
    // The row's text is in the only request when both share one, and otherwise in the last, since
    // the plain text's request comes first.
    const FakeTranslateServer::Request &request
        = server.requests.at(format == QLatin1String("text") ? 0 : server.requestCount() - 1);
    QCOMPARE(request.queryValue(QStringLiteral("format")), format);
    QCOMPARE(request.texts.first(), sent);
    QCOMPARE(server.requests.first().queryValue(QStringLiteral("format")), QStringLiteral("text"));
    QCOMPARE(textsOf(outcome.results), (QStringList { translated, QStringLiteral("[en] plain") }));
    // An empty warning means the HTML reply decoded whole, with nothing dropped.
    QCOMPARE(outcome.results.first().warning, QString());
}

// Lines of one sentence are joined before sending, and a long answer is broken again near its
// middle at a word boundary. The break avoids splitting a number, a URL or an article from its
// noun, and it falls after the full-width comma in Chinese. A short answer, a one-line source or a
// word with no spaces stays on one line. Dialogue, lyrics, sound tags and lines with their own
// markup keep their breaks.
void TestMarkup::sentencesJoinedAndLinesRebroken_data()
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
    // The answer is broken after `soir,`, so the comma closes the first line.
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
    // The source was a single line, so the answer is not broken however long it is.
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
    // A CJK line break is still joined with a space, as between Latin words.
    QTest::newRow("CJK source joined with a space for its line break")
        << QStringLiteral("我告诉过你\n不要去那里。") << en << QStringLiteral("我告诉过你 不要去那里。")
        << QStringLiteral("I told you not to go there.") << QStringLiteral("I told you not to go there.");
    // The answer equals what was sent, so the source, with its line breaks, is kept.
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
    // Three source lines allow up to three lines in the answer, and this answer takes all three.
    QTest::newRow("three lines into at most three")
        << QStringLiteral("When the war was over\nwe all went back home\nto our families.") << en
        << QStringLiteral("When the war was over we all went back home to our families.")
        << QStringLiteral("Quand la guerre fut finie, nous sommes tous rentrés chez nous auprès de nos familles, "
                          "heureux et fatigués.")
        << QStringLiteral("Quand la guerre fut finie,\nnous sommes tous rentrés chez nous auprès\nde nos familles, "
                          "heureux et fatigués.");
}

// Uses `answerWith` to pin the fake's reply for this row's `sent` text. It then checks the single
// request and the rebuilt lines.
void TestMarkup::sentencesJoinedAndLinesRebroken()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, sent);
    QFETCH(QString, answer);
    QFETCH(QString, result);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // Whether the stripped body still has inline markup decides whether it is sent as HTML. In
    // that case the fake is keyed on the HTML form of `sent`, which is what actually arrives.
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

// Rows for `fromHtmlBody`, the decoder of HTML replies. Known entities decode, while unknown ones
// and `&#0;` stay literal. A tag or ASS block that appears only through entities, or any broken
// nesting, drops all markup. Control characters, the byte-order mark and noncharacters from
// entities are dropped, except tab and line feed.
void TestMarkup::htmlComesBack_data()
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
    // Neither `<3` nor `<p>` makes a subtitle tag, so these decoded less-than signs stay as text
    // and nothing is dropped.
    QTest::newRow("less-than signs that make no subtitle tag stay text")
        << QStringLiteral("a &lt;3 b &lt;p&gt;") << QStringLiteral("a <3 b <p>") << Decoded::Whole;
    QTest::newRow("kept ASS block") << QStringLiteral("<span translate=\"no\">{\\an8}</span>x")
                                    << QStringLiteral("{\\an8}x") << Decoded::Whole;
    QTest::newRow("kept ASS block holding an entity") << QStringLiteral("<span translate=\"no\">{\\fnA&amp;B}</span>x")
                                                      << QStringLiteral("{\\fnA&B}x") << Decoded::Whole;
    // Among these, `&#13;` is left out too, unlike the `&#10;` line feed kept in a later row.
    QTest::newRow("control characters from entities left out")
        << QStringLiteral("a&#1;b&#x7F;c&#13;d&#x85;e&#27;f") << QStringLiteral("abcdef") << Decoded::CharactersDropped;
    QTest::newRow("byte-order mark from an entity left out")
        << QStringLiteral("&#xFEFF;<i>Hola</i>") << QStringLiteral("<i>Hola</i>") << Decoded::CharactersDropped;
    QTest::newRow("noncharacter from an entity left out")
        << QStringLiteral("a&#xFFFF;b") << QStringLiteral("ab") << Decoded::CharactersDropped;
    QTest::newRow("tab and line feed from entities kept")
        << QStringLiteral("a&#9;b&#10;c") << QStringLiteral("a\tb\nc") << Decoded::Whole;
    // When one tag is unreadable, the well-formed `<i>` before it is dropped along with it.
    QTest::newRow("damaged closing tag dropped with the rest")
        << QStringLiteral("Hello <i>world< / I >") << QStringLiteral("Hello world") << Decoded::MarkupDropped;
    QTest::newRow("unclosed tag") << QStringLiteral("a <i>b") << QStringLiteral("a b") << Decoded::MarkupDropped;
    QTest::newRow("crossed tags") << QStringLiteral("<i><b>x</i></b>") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("stray closing tag") << QStringLiteral("x</b>") << QStringLiteral("x") << Decoded::MarkupDropped;
    QTest::newRow("annotation tags of another client")
        << QStringLiteral("<a i=0>x</a>") << QStringLiteral("x") << Decoded::MarkupDropped;
    // A kept span with no closing tag counts as broken markup, and its block is dropped along with
    // the span.
    QTest::newRow("kept block never closed")
        << QStringLiteral("<span translate=\"no\">{\\i1}x") << QStringLiteral("x") << Decoded::MarkupDropped;
}

// Decodes each row directly and then again through `finishText`, for a text that was sent as HTML.
void TestMarkup::htmlComesBack()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(Decoded, decoded);

    QString words;
    bool droppedCharacters = false;
    // `fromHtmlBody` returns false only when it fell back to the words alone, while dropped
    // characters are reported through the out-flag.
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
    // Both kinds of loss, dropped markup or dropped characters, set a warning on the result.
    QCOMPARE(finished.warning.isEmpty(), decoded == Decoded::Whole);
}

// Replies with no words in them, only tags, spaces, line breaks, a no-break space, a kept ASS
// block or a byte-order mark. Each counts as no translation at all.
void TestMarkup::markupOnlyReplyIsNoTranslation_data()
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
    // With no inline markup the text goes out as plain text, and a reply made of only an ASS block
    // is still empty of words.
    QTest::newRow("as text: ASS block alone") << QStringLiteral("Hello you") << QStringLiteral("{\\an8}");
}

// Sends the text beside a second one in a single request, with the fake pinned to the markup-only
// reply for the first.
void TestMarkup::markupOnlyReplyIsNoTranslation()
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
    // The appended word makes this text differ from the pinned one, so it gets the fake's ordinary
    // answer.
    const QString other = text + QStringLiteral(" again");
    const TranslationOutcome outcome = translateNow(client, { text, other }, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));

    // Sent again alone, as an empty answer is; then left empty, flagged, and not kept for the next Translate.
    QCOMPARE(requestSizes(server), (QVector<int> { 2, 1 }));
    QCOMPARE(server.requests.at(1).texts, QStringList { sent });
    QCOMPARE(outcome.results.at(0).text, QString());
    QVERIFY(!outcome.results.at(0).warning.isEmpty());
    QCOMPARE(outcome.results.at(1).warning, QString());
    // Only the second text's translation is stored, so the memory holds one entry.
    QCOMPARE(memory.size(), 1);
}

// Rows of long runs of markup around plain words. The `before` and `after` columns are compared
// with the joined prefixes and the joined suffixes.
void TestMarkup::longRunsOfMarkup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("before"); // all the markup taken off before the body
    QTest::addColumn<QString>("after");

    // At the reader's cap of 10,000 characters a text, and far past it: taking the markup off is one pass, so
    // none of these keeps Translate from starting (each took seconds to hours when every tag meant a new scan).
    const auto run = [](const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); };
    // 5,000 letters plus 1,250 four-character `{\a}` blocks makes 10,000 characters, which reaches
    // the cap exactly.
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
    // 500,000 letters plus 125,000 blocks of four characters makes 1,000,000 characters, a hundred
    // times the cap.
    const QString manyWords(500000, QLatin1Char('x'));
    QTest::newRow("far past the cap: words, then ASS blocks")
        << manyWords + run("{\\a}", 125000) << manyWords << QString() << run("{\\a}", 125000);
}

// Checks that long markup runs split into a body plus outer markup, that they restore exactly and
// that they survive a full prepare-and-finish pass.
void TestMarkup::longRunsOfMarkup()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const SubtitleMarkup::Markup markup = SubtitleMarkup::stripMarkup(text);
    QCOMPARE(markup.body, body);
    // Leading markup may land in the whole-text prefix or in the per-line prefixes, so the two are
    // joined before comparing.
    QCOMPARE(markup.prefix + markup.linePrefixes.join(QString()), before);
    QCOMPARE(markup.lineSuffixes.join(QString()) + markup.suffix, after);
    QCOMPARE(SubtitleMarkup::restoreMarkup(markup, markup.body), text);

    // All the markup sits outside the words, so only the bare body is sent.
    const SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(text);
    QCOMPARE(prepared.sent, body);
    TranslationResult reply;
    // Echoing the sent body back stands for a reply, so `finishText` must rebuild the source text
    // unchanged.
    reply.text = prepared.sent;
    QCOMPARE(SubtitleMarkup::finishText(prepared, reply, QStringLiteral("en")).text, text);
}

// The tests need an event loop for the fake server and the client, but no widgets, so a GUI-less
// main is used.
QTEST_GUILESS_MAIN(TestMarkup)
#include "tst_markup.moc"
