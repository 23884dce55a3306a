/*
 * Checks how sentences that spread over neighbouring cues are grouped, and how a translated reply
 * is divided back among those cues. The group rows prepare each cue's text and give every cue a
 * fixed two-second span with a chosen gap after it. The groups found are written as first-last row
 * ranges and compared with an expected string. A slicing test asks the same finder for groups
 * piece by piece and stitches the pieces together. The anchor tests build a tagged body from parts
 * and split replies back, expecting either the parts in index order or one named failure.
 */
#include "translation/sentenceAnchors.h"
#include "translation/sentenceGroups.h"
#include "translation/subtitleMarkup.h"

#include <QtTest>

// Sentences that run over several cues: which cues go together, and how an answer is shared out again.
class TestSentences : public QObject
{
    Q_OBJECT
private slots:
    // Each _data slot fills the table for the slot of the same name, and QtTest runs that slot
    // once per row.
    void groups_data();
    void groups();
    void slicesFindTheSameGroups();
    void anchoredBody_data();
    void anchoredBody();
    void split_data();
    void split();
};

namespace
{

// "0-1,3-5": the groups found, as rows first-last.
QString describe(const QVector<SentenceGroups::Group> &groups)
{
    QStringList parts;
    for (const SentenceGroups::Group &group : groups)
        parts.append(QStringLiteral("%1-%2").arg(group.first).arg(group.last()));
    // An empty list joins to an empty string, which is how a row with no group writes its
    // expectation.
    return parts.join(QLatin1Char(','));
}

} // namespace

void TestSentences::groups_data()
{
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<int>("gapMs"); // between one cue's end and the next one's start
    QTest::addColumn<QString>("expected");

    // Adds one row from UTF-8 literals so the non-Latin cues can be written as they read. The gap
    // defaults to 200 ms, which every row except the two gap rows uses.
    const auto row
        = [](const char *name, std::initializer_list<const char *> cues, const char *expected, int gapMs = 200) {
              QStringList texts;
              for (const char *cue : cues)
                  texts.append(QString::fromUtf8(cue));
              QTest::newRow(name) << texts << gapMs << QString::fromUtf8(expected);
          };
    // Runs on.
    row("comma, then lower case", { "And... here we are, gentlemen,", "the Gates of Elzebob." }, "0-1");
    row("no punctuation, then lower case", { "I told you that", "we would be late." }, "0-1");
    // An upper-case start after a comma still runs on, so the case of the next cue alone does not
    // end a sentence.
    row("comma, then upper case", { "If you go,", "I will follow." }, "0-1");
    row("ellipsis, then lower case", { "I think...", "...we should go." }, "0-1");
    row("a cue's two lines joined, then the next", { "I told you\nthat", "we would be late." }, "0-1");
    row("the same italics on both", { "<i>I told you that</i>", "<i>we would be late.</i>" }, "0-1");
    row("Chinese comma", { "如果你去，", "我就跟着。" }, "0-1");
    // Each sentence closes its own group: row 1 ends with a full stop, so rows 1 and 2 stay apart
    // and two groups come back.
    row("two sentences, two groups", { "If you go,", "I follow.", "When you stop,", "I stop." }, "0-1,2-3");
    // With 2000 ms cues, a 2500 ms gap still joins the pair, while the 3500 ms row below splits
    // it.
    row("gap of two and a half seconds", { "I told you that", "we would be late." }, "0-1", 2500);
    // Ends.
    row("full stop", { "We are here.", "and then the rest" }, "");
    row("question mark", { "Are you there?", "and then?" }, "");
    // Without punctuation, an upper-case start on the next cue ends the sentence, unlike after a
    // comma.
    row("no punctuation, then upper case", { "Look at that", "Where is he?" }, "");
    row("ellipsis, then upper case", { "I think...", "We should go." }, "");
    // The full stop still counts as an end when a closing quote follows it.
    row("closing quote after a full stop", { "He said \"go.\"", "and so we went." }, "");
    row("Chinese without punctuation", { "你好", "我很好" }, "");
    // Speakers, tags, verses.
    row("dialogue dash on the next", { "I told you that", "- we would be late." }, "");
    // The dash in the first cue makes it dialogue, which blocks joining even though its last line
    // ends with a comma.
    row("dialogue within a cue", { "- Where?\n- Over there,", "by the door." }, "");
    row("speaker label", { "I told you that", "JOHN: we would be late." }, "");
    row("sound tag opens the next", { "I told you that", "[knock] and you came." }, "");
    row("sound tag closes the first", { "I told you that (laughs)", "and you came." }, "");
    row("song", { "♪ I walked along", "the river ♪" }, "");
    // Gaps, markup, bounds.
    row("gap of three and a half seconds", { "I told you that", "we would be late." }, "", 3500);
    row("italics on one only", { "<i>I told you that</i>", "we would be late." }, "");
    row("moved to the top on one only", { "{\\an8}I told you that", "we would be late." }, "");
    row("markup inside a line", { "I told <b>you</b> that", "we would be late." }, "");
    // The blank row 1 breaks the run, so rows 0 and 2 are not joined across it.
    row("a blank cue between", { "I told you that", "", "we would be late." }, "");
    // Four cues that would all run on give only 0-2, and the fourth is left ungrouped.
    row("three cues at most", { "one,", "two,", "three,", "four." }, "0-2");
    // The pair's joined text is over 200 characters, so no group forms even though the first cue
    // ends without punctuation and the second starts in lower case.
    row("200 characters at most",
        { "This is a very long subtitle line that goes on and on and on, well past what anyone reads at once, "
          "and it still",
            "continues here with yet more words that make the pair far longer than two hundred characters in "
            "all." },
        "");
}

void TestSentences::groups()
{
    QFETCH(QStringList, cues);
    QFETCH(int, gapMs);
    QFETCH(QString, expected);

    QVector<SubtitleMarkup::PreparedText> prepared;
    QVector<SentenceGroups::CueSpan> spans;
    // Cues start at 10 s and last 2 s, and each next one starts 2000 + gapMs later. With the
    // default 200 ms, the first two span 10000-12000 and 12200-14200.
    qint64 at = 10000;
    for (const QString &cue : qAsConst(cues)) {
        prepared.append(SubtitleMarkup::prepareText(cue));
        spans.append(SentenceGroups::CueSpan { at, at + 2000 });
        at += 2000 + gapMs;
    }
    // Limits() is default-constructed, so every row checks the default limits.
    QCOMPARE(describe(SentenceGroups::find(prepared, spans, SentenceGroups::Limits())), expected);
}

// A film gone through in slices of any length finds the groups found at once, a group across a slice's end
// included.
void TestSentences::slicesFindTheSameGroups()
{
    // Rows 0-2 form one sentence, row 3 stands alone, rows 4-5 form another and row 6 stands
    // alone.
    const QStringList film { QStringLiteral("one,"), QStringLiteral("two,"), QStringLiteral("three."),
        QStringLiteral("Alone."), QStringLiteral("If you go,"), QStringLiteral("I follow."), QStringLiteral("End.") };
    QVector<SubtitleMarkup::PreparedText> prepared;
    QVector<SentenceGroups::CueSpan> spans;
    for (int i = 0; i < film.size(); ++i) {
        prepared.append(SubtitleMarkup::prepareText(film.at(i)));
        // Cues start every 2000 ms and last 1800 ms, leaving a 200 ms gap between neighbours.
        spans.append(SentenceGroups::CueSpan { i * 2000, i * 2000 + 1800 });
    }
    const QVector<SentenceGroups::Group> whole = SentenceGroups::find(prepared, spans, SentenceGroups::Limits());
    QCOMPARE(describe(whole), QStringLiteral("0-2,4-5"));
    // Slices of one to four rows; with every size, the 0-2 group crosses at least one slice end.
    for (int slice = 1; slice <= 4; ++slice) {
        QVector<SentenceGroups::Group> stitched;
        for (int from = 0; from < film.size();) {
            int next = from;
            // Each call covers rows from to from + slice and writes into next the row where the
            // following call starts. Because the stitched result must equal the whole, a group
            // crossing the slice's end has to be found once, whole, and not again.
            stitched += SentenceGroups::find(prepared, spans, SentenceGroups::Limits(), from, from + slice, &next);
            // Requiring progress keeps the loop from spinning forever if next were left at from.
            QVERIFY(next > from);
            from = next;
        }
        QCOMPARE(describe(stitched), describe(whole));
    }
}

void TestSentences::anchoredBody_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("expected");

    // Each part is HTML-escaped inside an anchor carrying its index, and the Latin parts are
    // joined by a single space.
    QTest::newRow("escaped, a space between") << QStringList { QStringLiteral("Tom & Jerry,"),
        QStringLiteral("<3 forever.") } << QStringLiteral("<a i=0>Tom &amp; Jerry,</a> <a i=1>&lt;3 forever.</a>");
    // CJK parts are joined with nothing between them.
    QTest::newRow("no space between CJK parts") << QStringList { QStringLiteral("如果你去，"),
        QStringLiteral("我就跟着。") } << QStringLiteral("<a i=0>如果你去，</a><a i=1>我就跟着。</a>");
}

void TestSentences::anchoredBody()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, expected);
    QCOMPARE(SentenceAnchors::anchoredBody(parts), expected);
    // What the service gives back untouched shares out into the parts sent.
    const SentenceAnchors::Split back = SentenceAnchors::split(expected, int(parts.size()));
    // QVERIFY2 prints the failure text when the split refuses the reply.
    QVERIFY2(back.ok(), qPrintable(back.failure));
    // The round trip must give back the unescaped parts, for example "Tom & Jerry," from "Tom
    // &amp; Jerry,".
    QCOMPARE(back.parts, parts);
}

void TestSentences::split_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("parts"); // where the words land, when shared out
    QTest::addColumn<QString>("failure");

    // Rows that must succeed carry a null failure, and rows that must fail expect an empty parts
    // list.
    const auto ok = [](const char *name, const char *reply, int count, std::initializer_list<const char *> parts) {
        QStringList landed;
        for (const char *part : parts)
            landed.append(QString::fromUtf8(part));
        QTest::newRow(name) << QString::fromUtf8(reply) << count << landed << QString();
    };
    const auto fails = [](const char *name, const char *reply, int count, const char *failure) {
        QTest::newRow(name) << QString::fromUtf8(reply) << count << QStringList() << QString::fromUtf8(failure);
    };
    ok("kept in order", "<a i=0>Y aquí estamos, señores,</a> <a i=1>las Puertas de Elzebob.</a>", 2,
        { "Y aquí estamos, señores,", "las Puertas de Elzebob." });
    // Parts are returned in order of their index, not in the order they stand in the reply.
    ok("reordered", "<a i=1>Elzebob no mon ni</a> <a i=0>koko ni imasu</a>", 2,
        { "koko ni imasu", "Elzebob no mon ni" });
    ok("three reordered, no spaces", "<a i=2>c c</a><a i=0>a a</a><a i=1>b b</a>", 3, { "a a", "b b", "c c" });
    // Entities are decoded and runs of white space, including the non-breaking space, become
    // single spaces. The newline between the anchors leaves no trace in either part.
    ok("entities decoded, white space collapsed", "<a i=0>l&#39;homme  est</a>\n<a i=1>là &amp;&nbsp;ici</a>", 2,
        { "l'homme est", "là & ici" });
    ok("attribute quoted, tag in capitals", "<A I=\"0\">uno</A> <a i='1'>dos</a>", 2, { "uno", "dos" });
    // Text outside anchors attaches to the anchor before it: ", mes amis" goes to part 0 and the
    // final full stop to part 1.
    ok("words between anchors go with the one before", "<a i=0>Bonjour</a>, mes amis <a i=1>le monde</a>.", 2,
        { "Bonjour, mes amis", "le monde." });
    // Text before the first anchor joins the first anchor in the reply, which here is part 1.
    ok("words before every anchor go with the first", "¿<a i=1>Dónde</a> <a i=0>está?</a>", 2, { "está?", "¿Dónde" });
    // A failure leaves parts empty and gives a single short sentence as the cause.
    fails("one dropped", "<a i=0>todo en una parte</a>", 2, "a part did not come back");
    fails("all dropped", "todo sin partes", 2, "a part did not come back");
    // Index 1 appears twice, which counts as a duplicate even though index 0 is also present.
    fails("duplicated", "<a i=1>SimpleTranslate</a><a i=0>FilipePS</a><a i=1>masu</a>", 2, "a part came back twice");
    fails("nested", "<a i=0>para o</a> <a i=1>37º ... <a i=2>e</a></a>", 3, "parts came back inside one another");
    // An anchor left open and one closed twice both report the parts as out of balance.
    fails("left open", "<a i=0>uno</a> <a i=1>dos", 2, "the parts came back out of balance");
    fails("closed twice", "<a i=0>uno</a></a> <a i=1>dos</a>", 2, "the parts came back out of balance");
    // A part holding only white space counts as empty.
    fails("one empty", "<a i=0>uno dos</a> <a i=1> </a>", 2, "a part came back empty");
    // With a count of 2, the indices sent are 0 and 1, so index 2 was never sent.
    fails("an anchor not sent", "<a i=0>uno</a> <a i=2>dos</a>", 2, "a part came back that was not sent");
    // Any tag other than the anchor makes the reply fail, even when every part came back.
    fails("other markup", "<a i=0>uno</a> <b>y</b> <a i=1>dos</a>", 2, "other markup came back");
}

void TestSentences::split()
{
    QFETCH(QString, reply);
    QFETCH(int, count);
    QFETCH(QStringList, parts);
    QFETCH(QString, failure);

    const SentenceAnchors::Split split = SentenceAnchors::split(reply, count);
    // The failure is compared first, so a wrong refusal shows its reason before any difference in
    // the parts.
    QCOMPARE(split.failure, failure);
    QCOMPARE(split.parts, parts);
}

// Runs the tests without creating a GUI application; the .moc include supplies the meta-object
// code for the class declared in this file.
QTEST_GUILESS_MAIN(TestSentences)
#include "tst_sentences.moc"
