/*
 * Checks TranslationPlan, which sorts rows of bodies with their formats into a source per row,
 * chunks of rows to send and chains of repeated bodies. Each data row is written in a compact
 * string form: a letter per row for formats and sources, and "format row row" per chunk. The
 * helpers below turn the plan's enums and chunks into those same strings so that QCOMPARE failures
 * stay readable. plan() also checks the plan's other fields and counts against the source letters
 * and counts the calls made to a memory lookup. The lower-level splitter planChunks is checked
 * directly on fixed rows and on a large seeded random list.
 */
#include "translation/translationPlan.h"
#include "translationTestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

using Chunks = QVector<QVector<int>>;
// QTest::addColumn and QFETCH only accept types registered with Q_DECLARE_METATYPE, so the nested
// vector needs this line to be used as a column.
Q_DECLARE_METATYPE(Chunks)

// Whether a text shown in several rows goes once for all of them.
enum class Repeats { SentOnce, SentEach };
// Registered for the same reason as Chunks: without it, Repeats could not be a data column.
Q_DECLARE_METATYPE(Repeats)

namespace
{

// Any letter other than 'h' maps to Text, so a mistyped letter in a formats string quietly becomes
// a text row.
BodyFormat formatOf(QChar letter)
{
    return letter == QLatin1Char('h') ? BodyFormat::Html : BodyFormat::Text;
}

// These names are used both as the chunk prefix in chunkNames and as the "text:" and "html:" key
// prefix of the memory in plan(), so the two notations stay in step.
QString formatName(BodyFormat format)
{
    return format == BodyFormat::Html ? QStringLiteral("html") : QStringLiteral("text");
}

// One letter per row: u Unchanged, m Remembered, s Sent, r Repeat, g InGroup.
QString sourceLetters(const QVector<TranslationPlan::Source> &sources)
{
    QString letters;
    for (const TranslationPlan::Source source : sources) {
        // The switch has no default, so a Source value it does not list adds no letter, and the
        // string then comes out shorter than the expected one.
        switch (source) {
        case TranslationPlan::Source::Unchanged:
            letters += QLatin1Char('u');
            break;
        case TranslationPlan::Source::Remembered:
            letters += QLatin1Char('m');
            break;
        case TranslationPlan::Source::Sent:
            letters += QLatin1Char('s');
            break;
        case TranslationPlan::Source::Repeat:
            letters += QLatin1Char('r');
            break;
        case TranslationPlan::Source::InGroup:
            letters += QLatin1Char('g');
            break;
        }
    }
    return letters;
}

// "text 0 2" per chunk: its format, then its rows.
QStringList chunkNames(const QVector<TranslationPlan::Chunk> &chunks)
{
    QStringList names;
    for (const TranslationPlan::Chunk &chunk : chunks) {
        // For example, a text chunk holding rows 0 and 2 becomes "text 0 2".
        QString name = formatName(chunk.format);
        for (const int row : chunk.rows)
            name += QLatin1Char(' ') + QString::number(row);
        names.append(name);
    }
    return names;
}

} // namespace

class TestPlan : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void planChunks_data();
    void planChunks();
    void planChunksKeepsBoundsAndOrder_data();
    void planChunksKeepsBoundsAndOrder();
};

void TestPlan::plan_data()
{
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<QString>("formats"); // a letter per row: t as text, h as HTML
    QTest::addColumn<QStringList>("inMemory"); // "text:body" or "html:body"
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<Repeats>("repeats");
    QTest::addColumn<QString>("sources"); // a letter per row: u unchanged, m remembered, s sent, r repeat
    QTest::addColumn<QStringList>("chunks");
    // For the first row of a repeated body and format, this holds how many rows share that body;
    // every later repeat and every unrepeated row holds 1.
    QTest::addColumn<QVector<int>>("rowsSharing");
    // Each row points to the next row with the same body and format, and the last row of a chain
    // holds -1.
    QTest::addColumn<QVector<int>>("nextRepeat");

    const QStringList none;
    // These two helpers give the expected values when no row repeats: each row shares only with
    // itself and has no next row.
    const auto ones = [](int count) { return QVector<int>(count, 1); };
    const auto ends = [](int count) { return QVector<int>(count, -1); };
    QTest::newRow("plain texts in one chunk")
        << strings({ "a", "b", "c" }) << QStringLiteral("ttt") << none << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("sss") << strings({ "text 0 1 2" }) << ones(3) << ends(3);
    // Empty and whitespace-only bodies are marked u and left out of every chunk, so only rows 1
    // and 4 are sent.
    QTest::newRow("blank texts come back unchanged, unsent")
        << strings({ "", "a", "  ", "\n", "b" }) << QStringLiteral("ttttt") << none << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("usuus") << strings({ "text 1 4" }) << ones(5) << ends(5);
    QTest::newRow("nothing to translate") << strings({ "", " \r\n" }) << QStringLiteral("tt") << none << 100 << 4000
                                          << Repeats::SentOnce << QStringLiteral("uu") << none << ones(2) << ends(2);
    // The key "text:b" matches row 1, so that row is remembered and the chunk skips it.
    QTest::newRow("texts the memory holds are not sent")
        << strings({ "a", "b", "c" }) << QStringLiteral("ttt") << strings({ "text:b" }) << 100 << 4000
        << Repeats::SentOnce << QStringLiteral("sms") << strings({ "text 0 2" }) << ones(3) << ends(3);
    // The key "html:a" matches only the HTML row, so the text row with the same body is still
    // sent.
    QTest::newRow("the memory keeps the formats apart")
        << strings({ "a", "a" }) << QStringLiteral("th") << strings({ "html:a" }) << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("sm") << strings({ "text 0" }) << ones(2) << ends(2);
    // Even with a matching key "text: ", a blank row stays u; plan() then expects zero lookups,
    // because rowsToTranslate is 0.
    QTest::newRow("blank texts are not looked up")
        << strings({ " " }) << QStringLiteral("t") << strings({ "text: " }) << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("u") << none << ones(1) << ends(1);
    // Rows 0, 2 and 3 read "Yes.": row 0 gets rowsSharing 3 and nextRepeat 2, row 2 points to 3,
    // and row 3 ends the chain. Rows 1 and 4 read "No.": row 1 gets 2 and points to 4.
    QTest::newRow("repeats go once, chained to the first row")
        << strings({ "Yes.", "No.", "Yes.", "Yes.", "No." }) << QStringLiteral("ttttt") << none << 100 << 4000
        << Repeats::SentOnce << QStringLiteral("ssrrr") << strings({ "text 0 1" }) << QVector<int> { 3, 2, 1, 1, 1 }
        << QVector<int> { 2, 4, 3, -1, -1 };
    QTest::newRow("the same body in the other format is no repeat")
        << strings({ "Yes.", "Yes." }) << QStringLiteral("th") << none << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("ss") << strings({ "text 0", "html 1" }) << ones(2) << ends(2);
    // Both rows are marked m and lookups must equal rowsToTranslate, which is 2, so the repeat is
    // looked up too rather than copied from the first row.
    QTest::newRow("a repeat of a remembered text is remembered too")
        << strings({ "Yes.", "Yes." }) << QStringLiteral("tt") << strings({ "text:Yes." }) << 100 << 4000
        << Repeats::SentOnce << QStringLiteral("mm") << none << ones(2) << ends(2);
    // Blank rows between the repeats do not break the chain: row 1 links straight to row 3.
    QTest::newRow("blank texts among repeats")
        << strings({ "", "Yes.", " ", "Yes." }) << QStringLiteral("tttt") << none << 100 << 4000 << Repeats::SentOnce
        << QStringLiteral("usur") << strings({ "text 1" }) << QVector<int> { 1, 2, 1, 1 }
        << QVector<int> { -1, 3, -1, -1 };
    // With SentEach, both identical rows are sent and neither is chained, so the plain ones and
    // ends are expected.
    QTest::newRow("repeats sent each, as listed")
        << strings({ "Yes.", "Yes." }) << QStringLiteral("tt") << none << 100 << 4000 << Repeats::SentEach
        << QStringLiteral("ss") << strings({ "text 0 1" }) << ones(2) << ends(2);
    // The second four bodies repeat the first four. With at most 2 texts per chunk, only rows 0 to
    // 3 are sent, in two chunks, and each of them points to its repeat four rows later.
    QTest::newRow("repeats of a film whose rows fill several chunks")
        << (numbered("cue %1", 4) + numbered("cue %1", 4)) << QStringLiteral("tttttttt") << none << 2 << 4000
        << Repeats::SentOnce << QStringLiteral("ssssrrrr") << strings({ "text 0 1", "text 2 3" })
        << QVector<int> { 2, 2, 2, 2, 1, 1, 1, 1 } << QVector<int> { 4, 5, 6, 7, -1, -1, -1, -1 };
    // Text rows 1 and 3 come first and fit in one chunk. HTML rows 0, 2 and 4 exceed the limit of
    // 2, so row 4 starts a third chunk.
    QTest::newRow("chunks of one format, text first, split by count")
        << strings({ "a", "b", "c", "d", "e" }) << QStringLiteral("hthth") << none << 2 << 4000 << Repeats::SentOnce
        << QStringLiteral("sssss") << strings({ "text 1 3", "html 0 2", "html 4" }) << ones(5) << ends(5);
    // With a limit of 6 characters, "aaaa" (4) cannot take "bbbb" because the total would be 8.
    // "bbbb" plus "cc" makes exactly 6, so they share a chunk. "dddddddd" (8) is over the limit on
    // its own but is still sent, alone.
    QTest::newRow("chunks split by characters, a longer text alone")
        << strings({ "aaaa", "bbbb", "cc", "dddddddd" }) << QStringLiteral("tttt") << none << 100 << 6
        << Repeats::SentOnce << QStringLiteral("ssss") << strings({ "text 0", "text 1 2", "text 3" }) << ones(4)
        << ends(4);
}

void TestPlan::plan()
{
    QFETCH(QStringList, bodies);
    QFETCH(QString, formats);
    QFETCH(QStringList, inMemory);
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);
    QFETCH(Repeats, repeats);
    QFETCH(QString, sources);
    QFETCH(QStringList, chunks);
    QFETCH(QVector<int>, rowsSharing);
    QFETCH(QVector<int>, nextRepeat);

    QVector<BodyFormat> bodyFormats;
    for (const QChar letter : formats)
        bodyFormats.append(formatOf(letter));
    // Each key is stored with "[memory] " in front of it as the translated text, so the expected
    // remembered text can be rebuilt from the format and body alone.
    QHash<QString, TranslationResult> memory;
    for (const QString &entry : inMemory)
        memory.insert(entry, { QStringLiteral("[memory] ") + entry, QStringLiteral("fr"), QString() });
    int lookups = 0;
    // Counts every call and returns a pointer into the hash. The hash is declared before the plan
    // is made and is not changed while make runs.
    const auto lookup = [&memory, &lookups](const QString &body, BodyFormat format) -> const TranslationResult * {
        ++lookups;
        const auto found = memory.constFind(formatName(format) + QLatin1Char(':') + body);
        return found == memory.cend() ? nullptr : &found.value();
    };
    TranslationPlan::Limits limits;
    limits.maxTextsPerChunk = maxTexts;
    limits.maxCharsPerChunk = maxChars;
    // SentEach turns this off, and each repeated body is then planned as its own sent row.
    limits.sendRepeatsOnce = repeats == Repeats::SentOnce;

    const TranslationPlan plan = TranslationPlan::make(bodies, bodyFormats, limits, lookup);
    QCOMPARE(sourceLetters(plan.sources), sources);
    QCOMPARE(chunkNames(plan.chunks), chunks);
    QCOMPARE(plan.rowsSharing, rowsSharing);
    QCOMPARE(plan.nextRepeat, nextRepeat);

    // What the letters say, in the plan's other terms.
    QVector<int> knownNow;
    QStringList remembered;
    // Rebuilds what the letters imply: u and m rows are known without sending, and only m rows
    // carry a remembered text.
    for (int row = 0; row < sources.size(); ++row) {
        const bool fromMemory = sources.at(row) == QLatin1Char('m');
        if (fromMemory || sources.at(row) == QLatin1Char('u'))
            knownNow.append(row);
        // For example, an HTML row "a" that is remembered expects "[memory] html:a", which is what
        // the lookup stored under the key "html:a".
        remembered.append(fromMemory
                ? QStringLiteral("[memory] %1:%2").arg(formatName(bodyFormats.at(row)), bodies.at(row))
                : QString());
    }
    QCOMPARE(plan.knownNow, knownNow);
    QCOMPARE(textsOf(plan.remembered), remembered);
    // Every row that is not blank counts here, including remembered rows and repeats.
    QCOMPARE(plan.rowsToTranslate, int(sources.size() - sources.count(QLatin1Char('u'))));
    QCOMPARE(plan.rowsRemembered, int(sources.count(QLatin1Char('m'))));
    // The memory is asked once for each row with anything to translate, and never without one.
    QCOMPARE(lookups, plan.rowsToTranslate);
    // With the three-argument form of make, no lookup is passed, so no row can come from memory.
    QCOMPARE(TranslationPlan::make(bodies, bodyFormats, limits).rowsRemembered, 0);
}

void TestPlan::planChunks_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<Chunks>("expected");

    QTest::newRow("all in one chunk") << strings({ "a", "b", "c" }) << 100 << 4000 << Chunks { { 0, 1, 2 } };
    QTest::newRow("split by text count") << strings({ "a", "b", "c", "d", "e" }) << 2 << 4000
                                         << Chunks { { 0, 1 }, { 2, 3 }, { 4 } };
    // Lengths 4, 4, 2 and 1 with a limit of 6 give the chunks {4}, {4+2} and {1}: adding the 1 to
    // the second chunk would make 7.
    QTest::newRow("split by characters") << strings({ "aaaa", "bbbb", "cc", "d" }) << 100 << 6
                                         << Chunks { { 0 }, { 1, 2 }, { 3 } };
    // 3 + 3 equals the limit of 6, and the pair still shares a chunk, so the limit is inclusive.
    QTest::newRow("exactly at the character limit") << strings({ "aaa", "bbb" }) << 100 << 6 << Chunks { { 0, 1 } };
    // The 10-character text exceeds the limit of 5 and goes alone. Its neighbours cannot join it
    // either, since 1 + 10 is already over.
    QTest::newRow("oversize text alone") << (QStringList {
        QStringLiteral("a"), QString(10, QLatin1Char('x')), QStringLiteral("b") })
                                         << 100 << 5 << Chunks { { 0 }, { 1 }, { 2 } };
    // A tab-only body counts as blank, just like spaces and a line break.
    QTest::newRow("blank texts skipped") << strings({ "", "a", "  ", "\n", "b", "\t" }) << 100 << 4000
                                         << Chunks { { 1, 4 } };
    QTest::newRow("nothing to translate") << strings({ "", " \r\n" }) << 100 << 4000 << Chunks {};
}

void TestPlan::planChunks()
{
    QFETCH(QStringList, texts);
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);
    QFETCH(Chunks, expected);

    QCOMPARE(TranslationPlan::planChunks(texts, maxTexts, maxChars), expected);
}

void TestPlan::planChunksKeepsBoundsAndOrder_data()
{
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");

    QTest::newRow("default limits") << 100 << 4000;
    QTest::newRow("tight limits") << 7 << 50;
    QTest::newRow("one text per chunk") << 1 << 4000;
}

void TestPlan::planChunksKeepsBoundsAndOrder()
{
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);

    // Subtitle-like lengths with blanks and a few far longer texts mixed in.
    QRandomGenerator random(20260915);
    QStringList texts;
    QVector<int> toSend;
    for (int i = 0; i < 3000; ++i) {
        // Kind 0 (1 in 20) gives 0 to 3 spaces, which includes the empty string. Kind 1 gives 50
        // to 5999 characters, often over the character limit. Every other kind gives 1 to 89
        // characters.
        const int kind = random.bounded(20);
        if (kind == 0)
            texts.append(QString(random.bounded(4), QLatin1Char(' ')));
        else
            texts.append(QString(kind == 1 ? random.bounded(50, 6000) : random.bounded(1, 90), QLatin1Char('x')));
        // Only the non-blank rows are expected to be sent, in their original order.
        if (kind != 0)
            toSend.append(i);
    }

    const Chunks chunks = TranslationPlan::planChunks(texts, maxTexts, maxChars);
    QVector<int> flattened;
    for (const QVector<int> &chunk : chunks) {
        QVERIFY(!chunk.isEmpty());
        QVERIFY(chunk.size() <= maxTexts);
        int chars = 0;
        for (const int i : chunk)
            chars += texts.at(i).size();
        // A chunk may exceed maxChars only when it holds a single text. The failure message prints
        // the chunk's character total.
        QVERIFY2(chars <= maxChars || chunk.size() == 1, qPrintable(QString::number(chars)));
        flattened += chunk;
    }
    // Joined in order, the chunks must equal the non-blank indexes exactly: no row lost, repeated,
    // reordered or blank.
    QCOMPARE(flattened, toSend);
}

// Runs the test under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
