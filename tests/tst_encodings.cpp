/*
 * Checks that guessing a file's encoding, refusing it, previewing it, counting its unreadable
 * characters and reading it in a chosen encoding all agree, on SubRip films built in memory in
 * many encodings. film() turns UTF-8 texts into SubRip bytes through QTextCodec. Each test feeds
 * those bytes to guessEncodings, conversionHint, parseSubrip, readSubripFile, readSubripFileIn,
 * previewTexts or unreadableCharacters and compares what comes back. ServiceFile is driven through
 * setFilePath, sourceEncoding and parseItems to show that a chosen encoding is used on the next
 * parse, and dropped when the path or the bytes change.
 */
#include "serviceFile.h"
#include "subrip/encodingCandidates.h"
#include "subrip/encodingHint.h"
#include "subrip/encodingPreview.h"
#include "subrip/subripReader.h"
#include "testFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace
{

// A film of one-line entries, the texts given in UTF-8, written in `encoding` with CRLF line ends.
QByteArray film(const QByteArray &encoding, const QList<QByteArray> &texts, bool byteOrderMark = false)
{
    // Joined once at the end: appending a builder reserves the exact size each time, which copies the whole
    // text at every entry where realloc cannot grow in place (AddressSanitizer's never does).
    QStringList entries;
    // Holds one string per entry, joined only at the end.
    entries.reserve(texts.size());
    // Entry i is numbered i + 1 and timed from second 2i to half past second 2i + 1, with seconds
    // padded to two digits. For example, i = 3 gives "4" and "00:00:06,000 --> 00:00:07,500".
    // Lines end in CRLF, and a blank line closes each entry.
    for (int i = 0; i < texts.size(); ++i)
        entries.append(QStringLiteral("%1\r\n00:00:%2,000 --> 00:00:%3,500\r\n")
                           .arg(i + 1)
                           .arg(2 * i, 2, 10, QLatin1Char('0'))
                           .arg(2 * i + 1, 2, 10, QLatin1Char('0'))
            + QString::fromUtf8(texts.at(i)) + QStringLiteral("\r\n\r\n"));
    QString text = entries.join(QString());
    // The mark goes in as a character, so the codec writes it in its own width and byte order.
    if (byteOrderMark)
        text.prepend(QChar(QChar::ByteOrderMark));
    // A name QTextCodec does not know leaves codec null, and Q_ASSERT catches that only in debug
    // builds.
    QTextCodec *codec = QTextCodec::codecForName(encoding);
    Q_ASSERT(codec);
    // Only the mark asked for: the Unicode codecs would add their own.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // The whole text is encoded in one call, so a film's bytes are exactly what the codec gives
    // for it.
    return codec->fromUnicode(text.constData(), text.size(), &state);
}

const QList<QByteArray> kEnglish = { "I don\u2019t know what you\u2019re talking about.", "It\u2019s not my fault.",
    "We\u2019ll see tomorrow.", "You\u2019re late again, aren\u2019t you?" };
const QList<QByteArray> kFrench = { "O\u00f9 \u00eates-vous all\u00e9 hier soir ? J\u2019ai eu peur.",
    "Je ne sais pas ce que \u00e7a veut dire, d\u00e9sol\u00e9.", "C\u2019\u00e9tait la derni\u00e8re fois.",
    "\u00c7a fait d\u00e9j\u00e0 trois ans qu\u2019il est parti." };
const QList<QByteArray> kSpanish = { "\u00bfD\u00f3nde estabas anoche?", "\u00a1No s\u00e9 qu\u00e9 significa eso!",
    "Ma\u00f1ana vamos a la monta\u00f1a.", "Lo siento, coraz\u00f3n." };
const QList<QByteArray> kHebrew
    = { "\u05d0\u05e0\u05d9 \u05dc\u05d0 \u05d9\u05d5\u05d3\u05e2 \u05e2\u05dc \u05de\u05d4 "
        "\u05d0\u05ea\u05d4 \u05de\u05d3\u05d1\u05e8.",
          "\u05d6\u05d4 \u05dc\u05d0 \u05d1\u05d0\u05e9\u05de\u05ea\u05d9.",
          "\u05e0\u05ea\u05e8\u05d0\u05d4 \u05de\u05d7\u05e8 \u05d1\u05d1\u05d5\u05e7\u05e8.",
          "\u05d0\u05ea\u05d4 \u05e9\u05d5\u05d1 \u05de\u05d0\u05d7\u05e8, \u05e0\u05db\u05d5\u05df?" };
const QList<QByteArray> kRussian = {
    "\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?",
    "\u042f \u043d\u0435 \u0437\u043d\u0430\u044e, \u0447\u0442\u043e \u044d\u0442\u043e "
    "\u0437\u043d\u0430\u0447\u0438\u0442.",
    "\u042d\u0442\u043e \u0431\u044b\u043b \u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0439 \u0440\u0430\u0437."
};
const QList<QByteArray> kSimplified = { "\u6211\u4eec\u660e\u5929\u65e9\u4e0a\u516b\u70b9\u5728\u706b\u8f66\u7ad9\u89c1"
                                        "\u9762\u3002",
    "\u4f60\u4e3a\u4ec0\u4e48\u4e0d\u544a\u8bc9\u6211\u8fd9\u4ef6\u4e8b\u60c5\uff1f",
    "\u8fd9\u662f\u6211\u8fd9\u8f88\u5b50\u89c1\u8fc7\u6700\u7f8e\u4e3d\u7684\u5730\u65b9\u3002",
    "\u4ed6\u5df2\u7ecf\u79bb\u5f00\u8fd9\u5ea7\u57ce\u5e02\u5f88\u591a\u5e74\u4e86\u3002" };
const QList<QByteArray> kTraditional
    = { "\u6211\u5011\u660e\u5929\u65e9\u4e0a\u516b\u9ede\u5728\u706b\u8eca\u7ad9\u898b"
        "\u9762\u3002",
          "\u4f60\u70ba\u4ec0\u9ebc\u4e0d\u544a\u8a34\u6211\u9019\u4ef6\u4e8b\u60c5\uff1f",
          "\u9019\u662f\u6211\u9019\u8f29\u5b50\u898b\u904e\u6700\u7f8e\u9e97\u7684\u5730\u65b9\u3002",
          "\u4ed6\u5df2\u7d93\u96e2\u958b\u9019\u5ea7\u57ce\u5e02\u5f88\u591a\u5e74\u4e86\u3002" };
const QList<QByteArray> kJapanese
    = { "\u660e\u65e5\u306e\u671d\u3001\u99c5\u3067\u4f1a\u3044\u307e\u3057\u3087\u3046\u3002",
          "\u3069\u3046\u3057\u3066\u8a00\u3063\u3066\u304f\u308c\u306a\u304b\u3063\u305f\u306e\uff1f",
          "\u30b3\u30fc\u30d2\u30fc\u3092\u98f2\u307f\u307e\u305b\u3093\u304b\uff1f" };
const QList<QByteArray> kKorean = { "\ub0b4\uc77c \uc544\uce68\uc5d0 \uc5ed\uc5d0\uc11c \ub9cc\ub098\uc694.",
    "\uc65c \ub098\ud55c\ud14c \ub9d0 \uc548 \ud588\uc5b4?",
    "\uc815\ub9d0 \uc544\ub984\ub2e4\uc6b4 \uacf3\uc774\uc57c." };
const QList<QByteArray> kPolish = { "Nie wiem, co to znaczy. Przepraszam, \u017ce si\u0119 sp\u00f3\u017ani\u0142em.",
    "\u0179le si\u0119 czuj\u0119, musz\u0119 i\u015b\u0107 do \u0142\u00f3\u017cka.",
    "Gdzie by\u0142e\u015b wczoraj wieczorem?" };
const QList<QByteArray> kGreek = {
    "\u03a0\u03bf\u03cd \u03ae\u03c3\u03bf\u03c5\u03bd \u03c7\u03b8\u03b5\u03c2 \u03c4\u03bf "
    "\u03b2\u03c1\u03ac\u03b4\u03c5;",
    "\u0394\u03b5\u03bd \u03be\u03ad\u03c1\u03c9 \u03c4\u03b9 \u03c3\u03b7\u03bc\u03b1\u03af\u03bd\u03b5\u03b9 "
    "\u03b1\u03c5\u03c4\u03cc.",
    "\u0389\u03c4\u03b1\u03bd \u03b7 \u03c4\u03b5\u03bb\u03b5\u03c5\u03c4\u03b1\u03af\u03b1 \u03c6\u03bf\u03c1\u03ac."
};
// Cantonese: 哋 嘅 嘢 咗 啲 㗎 喺 are in Big5-HKSCS only; Big5 (Windows-950) reads them as private-use code points.
const QList<QByteArray> kCantonese = { "\u4f62\u54cb\u5605\u5622\u5497\u5514\u898b\u5497\u3002",
    "\u4f60\u98df\u5497\u98ef\u672a\u5440\uff1f", "\u5572\u4eba\u5514\u55ba\u5ea6\u35ce\u3002",
    "\u5187\u554f\u984c\uff0c\u6211\u54cb\u807d\u65e5\u898b\u3002" };

// Concatenates the given number of copies of texts, in order. For example, repeated(kRussian, 50)
// gives 150 entries, and a count of 0 gives an empty list.
QList<QByteArray> repeated(const QList<QByteArray> &texts, int times)
{
    QList<QByteArray> all;
    for (int i = 0; i < times; ++i)
        all += texts;
    return all;
}

} // namespace

class TestEncodings : public QObject
{
    Q_OBJECT
private slots:
    void firstCandidate_data();
    void firstCandidate();
    void everyUsualEncodingIsOffered();
    void notSubtitlesGetNoCandidates_data();
    void notSubtitlesGetNoCandidates();
    void guessSeesABoundedSample();
    void lateBytesBeyondAsciiAreSeen();
    void refusalNamesTheFirstCandidate_data();
    void refusalNamesTheFirstCandidate();
    void chosenEncodingIsReadAgain();
    void newPathForgetsTheEncoding();
    void previewOfUnreadableStart();
    void earlyRefusalSaysWhatTheWholeWould_data();
    void earlyRefusalSaysWhatTheWholeWould();
    void unknownEncodingIsAFailure();
    void brokenUtf8IsOfferedAsUtf8First_data();
    void brokenUtf8IsOfferedAsUtf8First();
    void unreadableCharactersAreCounted_data();
    void unreadableCharactersAreCounted();
    void unreadableCharactersAreCountedWhereverTheyFall();
    void chosenEncodingLastsWhileTheBytesDo_data();
    void chosenEncodingLastsWhileTheBytesDo();
};

void TestEncodings::firstCandidate_data()
{
    // Each row gives a film's bytes, the candidate expected first, and the text the preview must
    // begin with.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("first"); // the candidate a person should see on top
    QTest::addColumn<QString>("firstText"); // the preview's first text in it

    // The detector names MAC-CENTRALEUROPE here; iconv with it would turn every ’ into í.
    QTest::newRow("English Windows-1252, only curly apostrophes")
        << film("WINDOWS-1252", kEnglish) << QByteArray("WINDOWS-1252") << QString::fromUtf8(kEnglish.first());
    QTest::newRow("French Windows-1252") << film("WINDOWS-1252", kFrench) << QByteArray("WINDOWS-1252")
                                         << QString::fromUtf8(kFrench.first());
    QTest::newRow("Spanish Windows-1252")
        << film("WINDOWS-1252", kSpanish) << QByteArray("WINDOWS-1252") << QString::fromUtf8(kSpanish.first());
    // The detector names ISO-8859-10 (Nordic) here, which reads ñ as ņ.
    const QList<QByteArray> manana = { "Ma\u00f1ana." };
    // A single word leaves only one byte beyond ASCII to decide from.
    QTest::newRow("Spanish Windows-1252, one word")
        << film("WINDOWS-1252", manana) << QByteArray("WINDOWS-1252") << QString::fromUtf8(manana.first());
    const QList<QByteArray> englishPunctuated = { "\u201cWait\u2026\u201d \u2013 she said.",
        "The caf\u00e9 is closed \u2014 again.", "He\u2019s \u201cfine\u201d, they say." };
    QTest::newRow("English Windows-1252, quotes, dashes, an ellipsis") << film("WINDOWS-1252",
        englishPunctuated) << QByteArray("WINDOWS-1252") << QString::fromUtf8(englishPunctuated.first());
    const QList<QByteArray> frenchQuoted = { "\u00ab Mon c\u0153ur, o\u00f9 es-tu ? \u00bb",
        "\u00c9coute-moi bien, No\u00ebl.", "\u00c0 demain, ma s\u0153ur." };
    QTest::newRow("French Windows-1252, guillemets and \u0153")
        << film("WINDOWS-1252", frenchQuoted) << QByteArray("WINDOWS-1252") << QString::fromUtf8(frenchQuoted.first());
    const QList<QByteArray> german = { "Gr\u00fc\u00dfe aus M\u00fcnchen!", "Das ist sch\u00f6n, \u00fcbrigens.",
        "\u00c4rger gibt\u2019s nicht." };
    QTest::newRow("German Windows-1252") << film("WINDOWS-1252", german) << QByteArray("WINDOWS-1252")
                                         << QString::fromUtf8(german.first());
    const QList<QByteArray> chineseName = { "\u7ea6\u7ff0\u00b7\u53f2\u5bc6\u65af\u6765\u4e86\uff01",
        "\u201c\u4f60\u597d\u201d\uff0c\u4ed6\u8bf4\u3002" };
    QTest::newRow("Chinese GB18030, a name's middle dot and quotes")
        << film("GB18030", chineseName) << QByteArray("GB18030") << QString::fromUtf8(chineseName.first());
    // The detector names ISO-8859-7 (Greek) here.
    QTest::newRow("Hebrew Windows-1255") << film("WINDOWS-1255", kHebrew) << QByteArray("WINDOWS-1255")
                                         << QString::fromUtf8(kHebrew.first());
    // Forty copies of the same four lines: length must not change the first candidate.
    QTest::newRow("long Hebrew Windows-1255") << film("WINDOWS-1255", repeated(kHebrew, 40))
                                              << QByteArray("WINDOWS-1255") << QString::fromUtf8(kHebrew.first());
    // Ten lines: too little for the detector to name anything.
    QTest::newRow("ten-line Russian Windows-1251")
        << film("WINDOWS-1251", kRussian) << QByteArray("WINDOWS-1251") << QString::fromUtf8(kRussian.first());
    // Too little for the detector, which names ISO-8859-7 (Greek) for the first two and KOI8-R for the third.
    const QList<QByteArray> exclamations = { "\u042d\u0439!", "\u041d\u0443?", "\u0414\u0410!" };
    QTest::newRow("Russian Windows-1251, three exclamations")
        << film("WINDOWS-1251", exclamations) << QByteArray("WINDOWS-1251") << QString::fromUtf8(exclamations.first());
    const QList<QByteArray> capitals = { "\u041a\u041e\u041d\u0415\u0426" };
    // Capitals alone, in one entry.
    QTest::newRow("Russian Windows-1251, one word in capitals")
        << film("WINDOWS-1251", capitals) << QByteArray("WINDOWS-1251") << QString::fromUtf8(capitals.first());
    const QList<QByteArray> shalom = { "\u05e9\u05dc\u05d5\u05dd" };
    QTest::newRow("Hebrew Windows-1255, one word")
        << film("WINDOWS-1255", shalom) << QByteArray("WINDOWS-1255") << QString::fromUtf8(shalom.first());
    QTest::newRow("long Russian Windows-1251") << film("WINDOWS-1251", repeated(kRussian, 50))
                                               << QByteArray("WINDOWS-1251") << QString::fromUtf8(kRussian.first());
    // Twenty copies of the Russian texts in KOI8-R, where Windows-1251 must not come first.
    QTest::newRow("Russian KOI8-R") << film("KOI8-R", repeated(kRussian, 20)) << QByteArray("KOI8-R")
                                    << QString::fromUtf8(kRussian.first());
    QTest::newRow("Polish Windows-1250") << film("WINDOWS-1250", repeated(kPolish, 10)) << QByteArray("WINDOWS-1250")
                                         << QString::fromUtf8(kPolish.first());
    QTest::newRow("Greek Windows-1253") << film("WINDOWS-1253", repeated(kGreek, 10)) << QByteArray("WINDOWS-1253")
                                        << QString::fromUtf8(kGreek.first());
    QTest::newRow("Chinese GB18030") << film("GB18030", kSimplified) << QByteArray("GB18030")
                                     << QString::fromUtf8(kSimplified.first());
    QTest::newRow("Chinese Big5") << film("BIG5", kTraditional) << QByteArray("BIG5")
                                  << QString::fromUtf8(kTraditional.first());
    // Here the first candidate must be BIG5-HKSCS rather than BIG5, or the characters named above
    // would read as private-use code points.
    QTest::newRow("Cantonese Big5-HKSCS")
        << film("BIG5-HKSCS", kCantonese) << QByteArray("BIG5-HKSCS") << QString::fromUtf8(kCantonese.first());
    QTest::newRow("long Cantonese Big5-HKSCS") << film("BIG5-HKSCS", repeated(kCantonese, 200))
                                               << QByteArray("BIG5-HKSCS") << QString::fromUtf8(kCantonese.first());
    QTest::newRow("Japanese Shift_JIS") << film("SHIFT_JIS", repeated(kJapanese, 5)) << QByteArray("SHIFT_JIS")
                                        << QString::fromUtf8(kJapanese.first());
    QTest::newRow("Korean EUC-KR") << film("EUC-KR", repeated(kKorean, 5)) << QByteArray("EUC-KR")
                                   << QString::fromUtf8(kKorean.first());
    // Without a byte-order mark the NUL bytes of its ASCII tell the byte order.
    QTest::newRow("Russian UTF-16LE without BOM")
        << film("UTF-16LE", kRussian) << QByteArray("UTF-16LE") << QString::fromUtf8(kRussian.first());
    QTest::newRow("Chinese UTF-16BE without BOM")
        << film("UTF-16BE", kSimplified) << QByteArray("UTF-16BE") << QString::fromUtf8(kSimplified.first());
    // With plain ASCII in UTF-16LE every other byte is NUL, which is all there is to go by.
    QTest::newRow("English UTF-16LE without BOM, plain ASCII")
        << film("UTF-16LE", { "Hello.", "Good night." }) << QByteArray("UTF-16LE") << QStringLiteral("Hello.");
    QTest::newRow("French UTF-32BE without BOM")
        << film("UTF-32BE", kFrench) << QByteArray("UTF-32BE") << QString::fromUtf8(kFrench.first());
    // The reader called every file with a wide byte-order mark UTF-16.
    QTest::newRow("UTF-32LE with BOM") << film("UTF-32LE", kFrench, true) << QByteArray("UTF-32")
                                       << QString::fromUtf8(kFrench.first());
    // With a byte-order mark, either byte order gives the name without an order, UTF-32 here and
    // UTF-16 below, since the mark itself carries the order.
    QTest::newRow("UTF-32BE with BOM") << film("UTF-32BE", kRussian, true) << QByteArray("UTF-32")
                                       << QString::fromUtf8(kRussian.first());
    QTest::newRow("UTF-16BE with BOM") << film("UTF-16BE", kSimplified, true) << QByteArray("UTF-16")
                                       << QString::fromUtf8(kSimplified.first());
}

void TestEncodings::firstCandidate()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, first);
    QFETCH(QString, firstText);

    // The guess works on a pointer and a length.
    const EncodingGuess guess = guessEncodings(bytes.constData(), bytes.size());
    QVERIFY(!guess.isEmpty());
    QCOMPARE(guess.candidates.first(), first);
    // The preview is made from the file's start as held in the guess, not from the whole byte
    // array.
    const QStringList preview = previewTexts(guess.fileStart, guess.candidates.first());
    QVERIFY(!preview.isEmpty());
    // The first preview text is the first entry's text, so entry numbers and timing lines stay out
    // of the preview.
    QCOMPARE(preview.first(), firstText);
    // Converting the whole file from the first candidate must give SubRip that starts with entry
    // number 1. For the rows with a byte-order mark, this shows no mark is left in front.
    QCOMPARE(QString::fromUtf8(utf8From(bytes, first)).left(1), QStringLiteral("1"));
}

void TestEncodings::everyUsualEncodingIsOffered()
{
    // Any film will do: the encodings below must be offered whatever the guess puts first.
    const QByteArray bytes = film("WINDOWS-1251", kRussian);
    const EncodingGuess guess = guessEncodings(bytes.constData(), bytes.size());
    for (const char *name :
        { "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
            "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258", "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-15",
            "KOI8-R", "GB18030", "BIG5", "SHIFT_JIS", "EUC-KR", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" }) {
        // QVERIFY2 names the encoding that failed.
        QVERIFY2(guess.candidates.contains(name), name);
        QVERIFY2(QTextCodec::codecForName(name), name); // and each one decodes here
    }
    // The guessed encoding is not listed a second time among the usual ones.
    QCOMPARE(guess.candidates.count("WINDOWS-1251"), 1);
}

void TestEncodings::notSubtitlesGetNoCandidates_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A fixed seed gives the same bytes on every run.
    QRandomGenerator random(17);
    QByteArray noise(300, Qt::Uninitialized);
    // Each of the 300 bytes lies between 0x80 and 0xFF, so none is ASCII and no timing line can
    // appear.
    for (char &byte : noise)
        byte = char(0x80 + random.bounded(0x80));
    QTest::newRow("random bytes beyond ASCII") << noise;
    QByteArray anyBytes(70000, Qt::Uninitialized);
    // bounded(0xFF) returns 0 to 254, so each byte lies between 1 and 255. There is no NUL, which
    // the next row tests on its own.
    for (char &byte : anyBytes)
        byte = char(1 + random.bounded(0xFF));
    QTest::newRow("random bytes, larger than the sample") << anyBytes;
    // The reader refuses a NUL in any encoding: offering one would only refuse the file again.
    QTest::newRow("a stray NUL in a UTF-8 film")
        << QByteArray(film("UTF-8", kRussian) + QByteArray("\0", 1) + film("UTF-8", kRussian));
    // One Russian line in Windows-1251, with no entry number and no timing line.
    QTest::newRow("no timing line")
        << QTextCodec::codecForName("WINDOWS-1251")->fromUnicode(QString::fromUtf8(kRussian.first()));
}

void TestEncodings::notSubtitlesGetNoCandidates()
{
    QFETCH(QByteArray, bytes);
    // No candidates and no hint: a file that is not subtitles gets no advice to convert.
    QVERIFY(guessEncodings(bytes.constData(), bytes.size()).isEmpty());
    QCOMPARE(conversionHint(bytes.constData(), bytes.size()), QString());
}

void TestEncodings::guessSeesABoundedSample()
{
    // A Russian film whose lines beyond ASCII fill the sample, followed by many times more bytes of Chinese: the
    // guess is decided on the film alone, as it would be for megabytes of anything after it.
    QByteArray bytes = film("WINDOWS-1251", repeated(kRussian, 1000));
    // The Russian part alone is over twice the sample size.
    QVERIFY(bytes.size() > 2 * kEncodingSampleBytes);
    const QByteArray chinese = film("GB18030", repeated(kSimplified, 10));
    // Chinese is appended until the whole is at least 40 samples long.
    while (bytes.size() < 40 * kEncodingSampleBytes)
        bytes += chinese;
    // The hint begins with a comma so that it can follow a reader's message, and it names the
    // encoding in an iconv command.
    QCOMPARE(conversionHint(bytes.constData(), bytes.size()),
        QStringLiteral(", looks like WINDOWS-1251: convert it first, e.g. iconv -f WINDOWS-1251 -t UTF-8"));
    const EncodingGuess guess = guessEncodings(bytes.constData(), bytes.size());
    QCOMPARE(guess.candidates.first(), QByteArray("WINDOWS-1251"));
}

void TestEncodings::lateBytesBeyondAsciiAreSeen()
{
    // A long English film whose only ’ comes well past the first lines.
    QList<QByteArray> texts = repeated({ "Plain text without anything else." }, 3000);
    // The single line with an apostrophe comes after 3000 lines of plain ASCII.
    texts.append(kEnglish.first());
    const QByteArray bytes = film("WINDOWS-1252", texts);
    // In Windows-1252 the apostrophe is the byte 0x92, and here it lies past the first sample. So
    // the guess must look beyond the sample for bytes beyond ASCII.
    QVERIFY(bytes.indexOf('\x92') > kEncodingSampleBytes);
    const EncodingGuess guess = guessEncodings(bytes.constData(), bytes.size());
    QVERIFY(!guess.isEmpty());
    QCOMPARE(guess.candidates.first(), QByteArray("WINDOWS-1252"));
}

void TestEncodings::refusalNamesTheFirstCandidate_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    QTest::newRow("English Windows-1252") << film("WINDOWS-1252", kEnglish)
                                          << "byte 39 (line 3): invalid UTF-8, looks like WINDOWS-1252: convert it "
                                             "first, e.g. iconv -f WINDOWS-1252 -t UTF-8";
    QTest::newRow("Hebrew Windows-1255") << film("WINDOWS-1255", kHebrew)
                                         << "byte 34 (line 3): invalid UTF-8, looks like WINDOWS-1255: convert it "
                                            "first, e.g. iconv -f WINDOWS-1255 -t UTF-8";
    QTest::newRow("Hebrew Windows-1255, one word")
        << film("WINDOWS-1255", { "\u05e9\u05dc\u05d5\u05dd" })
        << "byte 34 (line 3): invalid UTF-8, looks like WINDOWS-1255: convert it first, e.g. iconv -f WINDOWS-1255 "
           "-t UTF-8";
    QTest::newRow("Russian Windows-1251, three exclamations")
        << film("WINDOWS-1251", { "\u042d\u0439!", "\u041d\u0443?", "\u0414\u0410!" })
        << "byte 34 (line 3): invalid UTF-8, looks like WINDOWS-1251: convert it first, e.g. iconv -f WINDOWS-1251 "
           "-t UTF-8";
    QTest::newRow("Russian Windows-1251, one word in capitals")
        << film("WINDOWS-1251", { "\u041a\u041e\u041d\u0415\u0426" })
        << "byte 34 (line 3): invalid UTF-8, looks like WINDOWS-1251: convert it first, e.g. iconv -f WINDOWS-1251 "
           "-t UTF-8";
    // In UTF-16LE the entry number's digit is byte 0 and its NUL is byte 1.
    QTest::newRow("UTF-16LE without BOM")
        << film("UTF-16LE", kRussian)
        << "byte 1 (line 1): NUL character, looks like UTF-16LE: convert it first, e.g. iconv -f UTF-16LE -t UTF-8";
    // Byte 60 is dropped. The text's characters take 3 bytes each from byte 34, so byte 60 was the
    // last byte of the character starting at byte 58, which is left broken and is the one named.
    QTest::newRow("UTF-8 with a character cut")
        << QByteArray(film("UTF-8", kSimplified).left(60) + film("UTF-8", kSimplified).mid(61))
        << "byte 58 (line 3): invalid UTF-8, looks like UTF-8 with broken bytes: drop them first, e.g. iconv -c -f "
           "UTF-8 -t UTF-8";
    // With a UTF-32 mark the refusal falls at byte 0, and the advice names UTF-32 without a byte
    // order.
    QTest::newRow("UTF-32LE with BOM") << film("UTF-32LE", kFrench, true)
                                       << "byte 0 (line 1): invalid UTF-8 (the file looks like UTF-32): convert it "
                                          "first, e.g. iconv -f UTF-32 -t UTF-8";
    QTest::newRow("UTF-32BE with BOM") << film("UTF-32BE", kFrench, true)
                                       << "byte 0 (line 1): invalid UTF-8 (the file looks like UTF-32): convert it "
                                          "first, e.g. iconv -f UTF-32 -t UTF-8";
}

void TestEncodings::refusalNamesTheFirstCandidate()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    // parseSubrip works on bytes already in memory, and the guess comes back together with the
    // refusal.
    const SubripReadResult read = parseSubrip(bytes);
    QVERIFY(!read.ok());
    QCOMPARE(read.error, reason);
    QVERIFY(!read.encodingGuess.isEmpty());
    // In every row here, the message names the guess's first candidate.
    QVERIFY(reason.contains(QString::fromLatin1(read.encodingGuess.candidates.first())));
}

void TestEncodings::chosenEncodingIsReadAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    const QByteArray bytes = film("WINDOWS-1251", kRussian);
    QVERIFY(writeFile(path, bytes));
    ServiceFile sf;
    sf.setFilePath(path);
    // With no encoding chosen the bytes are refused, and the guess stays on the ServiceFile for a
    // person to choose from.
    QCOMPARE(sf.parseItems(), ReadFailed);
    QCOMPARE(sf.readEncodingGuess.candidates.first(), QByteArray("WINDOWS-1251"));

    // Choosing the first candidate makes the next parse decode with it.
    sf.sourceEncoding = "WINDOWS-1251";
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), kRussian.size());
    QCOMPARE(sf.items->at(1).text, QString::fromUtf8(kRussian.at(1)));
    // A change of language drops the entries; reading them again decodes the same way.
    sf.setItems(std::nullopt);
    // Setting the same path again keeps the chosen encoding, so the entries come back decoded the
    // same way.
    sf.setFilePath(path);
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->at(2).text, QString::fromUtf8(kRussian.at(2)));
    QCOMPARE(readAll(path), bytes); // the source is never changed

    // The save writes film-en.srt beside the source, named from the language given.
    QVERIFY(sf.saveToFile(sf.items, QStringLiteral("en")));
    const QByteArray saved = readAll(dir.filePath(QStringLiteral("film-en.srt")));
    // The saved bytes hold the first text in UTF-8, so the output is UTF-8 although the source was
    // read in Windows-1251.
    QVERIFY2(saved.contains(kRussian.at(0)), saved.constData());
}

void TestEncodings::newPathForgetsTheEncoding()
{
    QTemporaryDir dir;
    const QString russian = dir.filePath(QStringLiteral("russian.srt"));
    const QString french = dir.filePath(QStringLiteral("french.srt"));
    QVERIFY(writeFile(russian, film("WINDOWS-1251", kRussian)));
    QVERIFY(writeFile(french, film("WINDOWS-1252", kFrench)));
    ServiceFile sf;
    sf.setFilePath(russian);
    sf.sourceEncoding = "WINDOWS-1251";
    QCOMPARE(sf.parseItems(), ParseOk);

    sf.setItems(std::nullopt);
    sf.setFilePath(french);
    // A new path clears the chosen encoding before any parse happens.
    QVERIFY(sf.sourceEncoding.isEmpty());
    // The French film is then guessed on its own, never read in the Russian choice.
    QCOMPARE(sf.parseItems(), ReadFailed);
    QCOMPARE(sf.readEncodingGuess.candidates.first(), QByteArray("WINDOWS-1252"));
}

void TestEncodings::previewOfUnreadableStart()
{
    // Not SubRip in any encoding: the preview shows the decoded lines, for the person to judge.
    const QByteArray bytes
        = QTextCodec::codecForName("WINDOWS-1251")
              ->fromUnicode(QStringLiteral("#\n") + QString::fromUtf8(kRussian.first()) + QStringLiteral("\n"));
    // The "#" line is not SubRip, yet the preview still gives it and the Russian line, with no
    // empty text for the trailing newline.
    QCOMPARE(
        previewTexts(bytes, "WINDOWS-1251"), QStringList({ QStringLiteral("#"), QString::fromUtf8(kRussian.first()) }));
    // An encoding QTextCodec does not know gives an empty preview.
    QCOMPARE(previewTexts(bytes, "NO-SUCH-ENCODING"), QStringList());
}

void TestEncodings::earlyRefusalSaysWhatTheWholeWould_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The same UTF-8 tail, over 1 MiB long, follows each start. So a reader that stops within the
    // first megabyte must still say what parsing everything would.
    const QByteArray tail = film("UTF-8", repeated(kFrench, 8000));
    QVERIFY(tail.size() > 1024 * 1024);
    // 0x92 cannot start a UTF-8 character.
    QTest::newRow("a bad byte first") << QByteArray("\x92" + tail);
    QTest::newRow("Windows-1251 film, then more") << QByteArray(film("WINDOWS-1251", kRussian) + tail);
    // QByteArrayLiteral keeps the NUL inside the entry, where a plain string literal would end the
    // bytes.
    QTest::newRow("NUL in the first entry")
        << QByteArray(QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\nA\0B\n\n") + tail);
    // \xFE\xFF is the big-endian UTF-16 byte-order mark.
    QTest::newRow("UTF-16 byte-order mark") << QByteArray("\xFE\xFF" + tail);
    // Cut in the middle of a character at the end of the first megabyte: the rest completes it.
    QByteArray cut = QByteArray(1024 * 1024 - 1, 'a') + "\xE2\x80\x99\n\xFF";
    // The run of 'a' ends one byte short of 1 MiB, so the three-byte character starts on the
    // megabyte's last byte and ends past it. The invalid \xFF comes after it.
    QTest::newRow("character across the first megabyte") << cut;
}

void TestEncodings::earlyRefusalSaysWhatTheWholeWould()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, bytes));
    // parseSubrip sees every byte, while readSubripFile reads the file from disk.
    const SubripReadResult whole = parseSubrip(bytes);
    const SubripReadResult read = readSubripFile(path);
    QVERIFY(!whole.ok());
    // Both the message and the candidates must match.
    QCOMPARE(read.error, whole.error);
    QCOMPARE(read.encodingGuess.candidates, whole.encodingGuess.candidates);
}

void TestEncodings::unknownEncodingIsAFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, film("WINDOWS-1251", kRussian)));
    // readSubripFileIn reads in the named encoding; an unknown name makes the read fail.
    const SubripReadResult read = readSubripFileIn(path, "NO-SUCH-ENCODING");
    QVERIFY(!read.ok());
    // The message ends with the unknown name.
    QVERIFY2(read.error.endsWith(QLatin1String("unknown encoding NO-SUCH-ENCODING")), qPrintable(read.error));
}

void TestEncodings::brokenUtf8IsOfferedAsUtf8First_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("broken"); // bytes that are no UTF-8
    QTest::addColumn<QString>("firstText"); // the preview's first text

    const QList<QByteArray> texts = repeated(kSimplified, 100);
    // 400 entries of UTF-8 Chinese to cut from.
    const QByteArray whole = film("UTF-8", texts);
    // Cut from a longer file: the last two bytes of a UTF-8 byte-order mark are left.
    QTest::newRow("starts mid-character")
        << QByteArray("\xBB\xBF" + whole) << 2 << QString::fromUtf8(kSimplified.first());
    // The first two bytes of a character past the 11,000th byte, the third one lost.
    const int cut = whole.indexOf("\xE3\x80\x82", 11000) + 2;
    // indexOf finds a three-byte character at or after byte 11000. Skipping byte cut drops its
    // third byte and leaves its first two broken, so 2 bytes are broken.
    QTest::newRow("a character cut in a long film")
        << QByteArray(whole.left(cut) + whole.mid(cut + 1)) << 2 << QString::fromUtf8(kSimplified.first());
    // The Windows-1252 film follows the UTF-8 one, and its apostrophe is the one byte that is not
    // UTF-8.
    QTest::newRow("a Windows-1252 apostrophe in a Russian film")
        << QByteArray(film("UTF-8", repeated(kRussian, 5)) + film("WINDOWS-1252", { "It\u2019s" })) << 1
        << QString::fromUtf8(kRussian.first());
}

void TestEncodings::brokenUtf8IsOfferedAsUtf8First()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, broken);
    QFETCH(QString, firstText);

    const SubripReadResult refused = parseSubrip(bytes);
    QVERIFY(!refused.ok());
    const EncodingGuess &guess = refused.encodingGuess;
    QVERIFY(!guess.isEmpty());
    // Bytes that are mostly UTF-8 put UTF-8 first, and the advice is iconv -c, which drops what
    // cannot be read.
    QCOMPARE(guess.candidates.first(), QByteArray("UTF-8"));
    QVERIFY2(refused.error.endsWith(QLatin1String("iconv -c -f UTF-8 -t UTF-8")), qPrintable(refused.error));
    // The preview of the file's start in UTF-8 still holds the first text.
    QVERIFY(previewTexts(guess.fileStart, "UTF-8").contains(firstText));
    // Every broken byte shows in the preview's count, as the file is read.
    QCOMPARE(unreadableCharacters(bytes, "UTF-8"), broken);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, bytes));
    // Reading in UTF-8, as chosen, succeeds despite the broken bytes.
    const SubripReadResult read = readSubripFileIn(path, "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.unreadableCharacters, broken);
    // Every entry survives: one per timing line, counted by its arrow.
    QCOMPARE(read.document->size(), bytes.count("-->"));
}

void TestEncodings::unreadableCharactersAreCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<int>("unreadable");

    // The Cantonese film in Big5-HKSCS bytes.
    const QByteArray cantonese = film("BIG5-HKSCS", kCantonese);
    // Ten characters of Big5-HKSCS alone: private-use code points in Big5, no text.
    QTest::newRow("Big5-HKSCS read as Big5") << cantonese << QByteArray("BIG5") << 10;
    // Read in its own encoding, no character is unreadable.
    QTest::newRow("Big5-HKSCS read as Big5-HKSCS") << cantonese << QByteArray("BIG5-HKSCS") << 0;
    // A plain Windows-1251 film read in Windows-1251 counts none either.
    QTest::newRow("Windows-1251 read as Windows-1251")
        << film("WINDOWS-1251", kRussian) << QByteArray("WINDOWS-1251") << 0;
    // Bytes that Windows-1252 leaves undefined come out as C1 controls.
    QTest::newRow("undefined bytes in Windows-1252")
        << QByteArray(film("WINDOWS-1252", kFrench) + "1\r\n00:01:00,000 --> 00:01:01,000\r\n\x81\x8D\r\n")
        << QByteArray("WINDOWS-1252") << 2;
}

void TestEncodings::unreadableCharactersAreCounted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(int, unreadable);

    // The count from bytes, the count from a file read in the encoding, and the preview must all
    // agree.
    QCOMPARE(unreadableCharacters(bytes, encoding), unreadable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, bytes));
    const SubripReadResult read = readSubripFileIn(path, encoding);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.unreadableCharacters, unreadable);
    // The preview shows each of them as U+FFFD.
    const QString preview = previewTexts(bytes, encoding).join(QLatin1Char('\n'));
    QCOMPARE(int(preview.count(QChar(QChar::ReplacementCharacter))), unreadable);
}

// A whole film is scanned in blocks of units: a character counts alike at the start, inside or across the end of one.
void TestEncodings::unreadableCharactersAreCountedWhereverTheyFall()
{
    // A tab and an emoji (a surrogate pair) are text; a supplementary private-use character (a pair too), a C1
    // control and U+FFFD are not.
    const QString mixed = QStringLiteral("\t") + QString::fromUcs4(U"\U0001F600\U000F0000\u0085") + QChar(0xFFFD);
    // Each offset shifts the run by one unit. For any block shorter than 100 units, some offset
    // puts a block's end before, inside and after each character, including between the halves of
    // each pair.
    for (int offset = 0; offset < 100; ++offset) {
        // The 40 characters after the run keep text beyond it at every offset.
        const QString text = QString(offset, QLatin1Char('x')) + mixed + QString(40, QChar(0x0416));
        // QVERIFY2 reports the offset that failed.
        QVERIFY2(unreadableCharacters(text.toUtf8(), "UTF-8") == 3, qPrintable(QString::number(offset)));
    }
}

void TestEncodings::chosenEncodingLastsWhileTheBytesDo_data()
{
    QTest::addColumn<QByteArray>("after"); // the file's bytes when it is read again
    QTest::addColumn<int>("parsed");
    QTest::addColumn<QByteArray>("encoding"); // the choice left
    QTest::addColumn<QString>("secondText"); // read again, when it is

    // The bytes the file starts with in every row.
    const QByteArray russian = film("WINDOWS-1251", kRussian);
    // The status bar's hint followed: the bytes are UTF-8 now, and read in Windows-1251 would be mojibake.
    QTest::newRow("converted to UTF-8") << film("UTF-8", kRussian) << int(ParseOk) << QByteArray()
                                        << QString::fromUtf8(kRussian.at(1));
    // Unchanged bytes keep the choice, and the entries read as before.
    QTest::newRow("the same bytes written again")
        << russian << int(ParseOk) << QByteArray("WINDOWS-1251") << QString::fromUtf8(kRussian.at(1));
    // Another film in another encoding: asked about afresh, never read in the earlier choice.
    QTest::newRow("replaced by a Windows-1255 film")
        << film("WINDOWS-1255", kHebrew) << int(ReadFailed) << QByteArray() << QString();
}

void TestEncodings::chosenEncodingLastsWhileTheBytesDo()
{
    QFETCH(QByteArray, after);
    QFETCH(int, parsed);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, secondText);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    // The film starts in Windows-1251, and is read in it once that encoding is chosen.
    QVERIFY(writeFile(path, film("WINDOWS-1251", kRussian)));
    ServiceFile sf;
    sf.setFilePath(path);
    QCOMPARE(sf.parseItems(), ReadFailed);
    sf.sourceEncoding = "WINDOWS-1251";
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->at(1).text, QString::fromUtf8(kRussian.at(1)));

    // The file is overwritten under the same path and no setFilePath follows, so only the bytes
    // themselves tell the reader that something changed.
    QVERIFY(writeFile(path, after));
    // A change of language drops the entries; a Translate reads them again.
    sf.setItems(std::nullopt);
    // The parse of the new bytes decides whether the choice is kept or dropped, and the next line
    // checks what is left.
    QCOMPARE(int(sf.parseItems()), parsed);
    QCOMPARE(sf.sourceEncoding, encoding);
    // On success the second text is compared. On refusal the new bytes are guessed afresh, with
    // Windows-1255 first.
    if (parsed == ParseOk)
        QCOMPARE(sf.items->at(1).text, secondText);
    else
        QCOMPARE(sf.readEncodingGuess.candidates.first(), QByteArray("WINDOWS-1255"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
