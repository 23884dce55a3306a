#include "translation/lineJoin.h"
#include "translation/readingLimit.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace
{

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TestLineJoin : public QObject
{
    Q_OBJECT

private slots:
    void sentAndReturned_data();
    void sentAndReturned();
    void breakLines_data();
    void breakLines();
    void visibleLength_data();
    void visibleLength();
    void brokenTextLosesNothing();
};

// A source text body as the client has it (markup taken off), what goes to the translator, and what the
// translator's answer becomes.
void TestLineJoin::sentAndReturned_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("differentMarkup");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("result");

    // One sentence over two lines goes as one; the answer breaks after its comma, both lines within 42.
    QTest::newRow("two-line sentence, en")
        << utf8("Je t'avais dit de ne pas\naller là-bas, c'était dangereux.") << false << "en"
        << "I told you not to go over there, it was far too dangerous."
        << utf8("Je t'avais dit de ne pas aller là-bas, c'était dangereux.")
        << "I told you not to go over there,\nit was far too dangerous.";
    // Into Chinese: 20 characters over the 16 of the limit, broken after the comma nearest the middle.
    QTest::newRow("two-line sentence, zh-CN")
        << "I told you that\nyou should not go there." << false << "zh-CN"
        << utf8("我告诉过你，你不应该去那里的，太危险了。") << "I told you that you should not go there."
        << utf8("我告诉过你，\n你不应该去那里的，太危险了。");
    // A service that breaks the line anyway: its break goes, the reading rule decides.
    QTest::newRow("translation comes back broken")
        << utf8("Je t'avais dit de ne pas\naller là-bas, c'était dangereux.") << false << "en"
        << "I told you not to go\nover there, it was far too dangerous."
        << utf8("Je t'avais dit de ne pas aller là-bas, c'était dangereux.")
        << "I told you not to go over there,\nit was far too dangerous.";
    QTest::newRow("short translation stays one line")
        << "I told you that\nyou should not go." << false << "fr" << utf8("Je te l'avais dit.")
        << "I told you that you should not go." << utf8("Je te l'avais dit.");
    // Only a joined text is broken: one line in, one line out, however long.
    QTest::newRow("long one-line source stays one line")
        << "This single line of the source goes on and on, far beyond the limit." << false << "fr"
        << utf8("Cette unique ligne de la source continue encore et encore, bien au-delà de la limite.")
        << "This single line of the source goes on and on, far beyond the limit."
        << utf8("Cette unique ligne de la source continue encore et encore, bien au-delà de la limite.");
    QTest::newRow("dialogue, hyphen") << "- Stop!\n- Baby. I'm sorry." << false << "fr"
                                      << utf8("- Arrête !\n- Bébé. Je suis désolé.") << "- Stop!\n- Baby. I'm sorry."
                                      << utf8("- Arrête !\n- Bébé. Je suis désolé.");
    QTest::newRow("dialogue, en dash on the second line only")
        << utf8("Where were you last night when\n– Out.") << false << "es"
        << utf8("¿Dónde estabas anoche cuando\n– Fuera.") << utf8("Where were you last night when\n– Out.")
        << utf8("¿Dónde estabas anoche cuando\n– Fuera.");
    QTest::newRow("dialogue, em dash") << utf8("—Who is there?\n—Nobody at all.") << false << "ru"
                                       << utf8("—Кто там?\n—Никого.") << utf8("—Who is there?\n—Nobody at all.")
                                       << utf8("—Кто там?\n—Никого.");
    QTest::newRow("lyrics, notes at the start")
        << utf8("♪ Row, row, row your boat\n♪ gently down the stream") << false << "fr"
        << utf8("♪ Rame, rame\n♪ doucement") << utf8("♪ Row, row, row your boat\n♪ gently down the stream")
        << utf8("♪ Rame, rame\n♪ doucement");
    QTest::newRow("lyrics, hash at the end") << "Row, row, row your boat #\ngently down the stream #" << false << "fr"
                                             << "Rame #\ndoucement #"
                                             << "Row, row, row your boat #\ngently down the stream #"
                                             << "Rame #\ndoucement #";
    // The client saw italics on the first line only and says so: the lines stay apart.
    QTest::newRow("italics on one line only") << "<i>I told you that</i>\nyou should not go there." << true << "fr"
                                              << utf8("<i>Je te l'avais dit</i>\ntu ne devais pas y aller.")
                                              << "<i>I told you that</i>\nyou should not go there."
                                              << utf8("<i>Je te l'avais dit</i>\ntu ne devais pas y aller.");
    QTest::newRow("CJK source joined without a space")
        << utf8("我告诉过你\n不要去那里。") << false << "en"
        << "I told you not to go there." << utf8("我告诉过你不要去那里。") << "I told you not to go there.";
    QTest::newRow("CJK then Latin joined with a space") << utf8("我们去\nParis") << false << "en"
                                                        << "We go to Paris" << utf8("我们去 Paris") << "We go to Paris";
    // The spaces nearest the middle are inside the number.
    QTest::newRow("number near the middle, fr")
        << "We have exactly 1,250,000 euros\nleft on that account." << false << "fr"
        << utf8("Il nous reste exactement 1 250 000 euros sur ce compte-là.")
        << "We have exactly 1,250,000 euros left on that account."
        << utf8("Il nous reste exactement\n1 250 000 euros sur ce compte-là.");
    // Commas inside a number are no clause end.
    QTest::newRow("number near the middle, en")
        << utf8("La population a augmenté de 1 234 567\npersonnes en dix ans.") << false << "en"
        << "The population grew by 1,234,567 people in the last ten years alone."
        << utf8("La population a augmenté de 1 234 567 personnes en dix ans.")
        << "The population grew by 1,234,567\npeople in the last ten years alone.";
    // Nothing fits two lines of 42: the most even break that keeps the address whole.
    QTest::newRow("URL near the middle")
        << "Write to me at www.quendral-example.org/contact/help\nbefore tomorrow morning." << false << "fr"
        << utf8("Écris-moi sur www.quendral-example.org/contact/help avant demain matin.")
        << "Write to me at www.quendral-example.org/contact/help before tomorrow morning."
        << utf8("Écris-moi sur www.quendral-example.org/contact/help\navant demain matin.");
    QTest::newRow("no space at all, Latin script")
        << "Supercalifragilistic\nexpialidocious" << false << "en"
        << "Supercalifragilisticexpialidocious-and-then-some-more-of-it-again"
        << "Supercalifragilistic expialidocious"
        << "Supercalifragilisticexpialidocious-and-then-some-more-of-it-again";
    QTest::newRow("blank text") << "" << false << "en"
                                << ""
                                << ""
                                << "";
    QTest::newRow("whitespace-only lines") << " \n\t" << false << "en"
                                           << " \n\t"
                                           << " \n\t"
                                           << " \n\t";
    QTest::newRow("a blank line between two")
        << "I told you that\n\nyou should not go." << false << "fr" << utf8("Je te l'ai dit\n\ntu ne devais pas.")
        << "I told you that\n\nyou should not go." << utf8("Je te l'ai dit\n\ntu ne devais pas.");
    // Three source lines, three even lines of at most 42: no clause end leaves them within the limit.
    QTest::newRow("three-line source")
        << "Il a dit qu'il reviendrait nous chercher\navant le coucher du soleil ce soir-là\net il ne l'a "
           "jamais fait, pas une fois."
        << false << "en"
        << "He said he would come back for us before the sun goes down tonight and he never did, not once in all "
           "those years."
        << "Il a dit qu'il reviendrait nous chercher avant le coucher du soleil ce soir-là et il ne l'a jamais fait, "
           "pas une fois."
        << "He said he would come back for us\nbefore the sun goes down tonight and he\nnever did, not once in all "
           "those years.";
    // The same answer for a two-line source: never more lines than the source had.
    QTest::newRow("two-line source, answer too long for two lines")
        << "Il a dit qu'il reviendrait avant le soir\net il ne l'a jamais fait, pas une fois." << false << "en"
        << "He said he would come back for us before the sun goes down tonight and he never did, not once in all "
           "those years."
        << "Il a dit qu'il reviendrait avant le soir et il ne l'a jamais fait, pas une fois."
        << "He said he would come back for us before the sun goes down\ntonight and he never did, not once in all "
           "those years.";
    QTest::newRow("CRLF between the lines")
        << "I told you that\r\nyou should not go there." << false << "fr" << utf8("Je te l'avais dit.")
        << "I told you that you should not go there." << utf8("Je te l'avais dit.");
}

void TestLineJoin::sentAndReturned()
{
    QFETCH(QString, body);
    QFETCH(bool, differentMarkup);
    QFETCH(QString, language);
    QFETCH(QString, translation);
    QFETCH(QString, sent);
    QFETCH(QString, result);

    const LineJoin::Prepared prepared = LineJoin::prepare(body, differentMarkup);
    QCOMPARE(prepared.text, sent);
    QCOMPARE(prepared.joined, sent != body);
    QCOMPARE(LineJoin::rebreak(prepared, translation, language), result);
}

// The breaking rule on its own, one line in.
void TestLineJoin::breakLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("cjk");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fits the limit") << "I told you not to go there." << 2 << 42 << false
                                    << "I told you not to go there.";
    QTest::newRow("one line allowed") << "I told you not to go over there, it was far too dangerous." << 1 << 42
                                      << false << "I told you not to go over there, it was far too dangerous.";
    // A comma three characters in would leave a stub: the even break wins.
    QTest::newRow("comma at the very start") << "So, I told you that you should not go there." << 2 << 42 << false
                                             << "So, I told you that you\nshould not go there.";
    // French puts a space before "?": the line breaks after it, never before it.
    QTest::newRow("space before a question mark")
        << utf8("Pourquoi est-ce que tu ne m'as rien dit ? Je t'attendais depuis des heures.") << 2 << 42 << false
        << utf8("Pourquoi est-ce que tu ne m'as rien dit ?\nJe t'attendais depuis des heures.");
    // A break before the dash would read as a second speaker.
    QTest::newRow("no line starts with a dash")
        << "It was completely unbelievable - absolutely extraordinary." << 2 << 42 << false
        << "It was completely unbelievable -\nabsolutely extraordinary.";
    // The tags count for nothing and their inner space is no break: 27 and 24 visible characters.
    QTest::newRow("inline font tag")
        << "She wore a <font color=\"red\">bright red dress</font> to the party last night." << 2 << 42 << false
        << "She wore a <font color=\"red\">bright red dress</font>\nto the party last night.";
    QTest::newRow("CJK without punctuation, between characters at the middle")
        << utf8("我们明天早上八点见面然后一起去那个火车站") << 2 << 16 << true
        << utf8("我们明天早上八点见面\n然后一起去那个火车站");
    // After the full stop and its closing quote, not between them.
    QTest::newRow("CJK full stop inside quotes")
        << utf8("他说：「我明天一定会回来的。」然后他就走了再也没有回来") << 2 << 16 << true
        << utf8("他说：「我明天一定会回来的。」\n然后他就走了再也没有回来");
    // Not inside the name or the number; beside them, as between two CJK characters.
    QTest::newRow("CJK with a Latin word and a number") << utf8("我们后来在Paris的2024年夏天又见过面") << 2 << 16
                                                        << true << utf8("我们后来在Paris的\n2024年夏天又见过面");
    QTest::newRow("CJK with no break point")
        << "ABCDEFGHIJKLMNOPQRSTUVWXYZ" << 2 << 16 << true << "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Untranslated Latin text for a Chinese viewer still breaks at a space.
    QTest::newRow("Latin text for a CJK target")
        << "Mister Smith and the doctor" << 2 << 16 << true << "Mister Smith\nand the doctor";
    // Two lines would do for 42, so not three even if three are allowed.
    QTest::newRow("fewest lines that fit") << "I told you not to go over there, it was far too dangerous." << 4 << 42
                                           << false << "I told you not to go over there,\nit was far too dangerous.";
    QTest::newRow("spaces around the break go")
        << "I told you not to go over there,   it was far too dangerous." << 2 << 42 << false
        << "I told you not to go over there,\nit was far too dangerous.";
}

void TestLineJoin::breakLines()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, limit);
    QFETCH(bool, cjk);
    QFETCH(QString, expected);

    QCOMPARE(LineJoin::breakLines(text, maxLines, limit, cjk), expected);
}

void TestLineJoin::visibleLength_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("expected");

    QTest::newRow("plain") << "abc" << 3;
    QTest::newRow("italics") << "<i>abc</i>" << 3;
    QTest::newRow("font with attributes") << "<font color=\"#ff0000\">abc</font>" << 3;
    QTest::newRow("override block") << "{\\pos(10, 20)}abc" << 3;
    QTest::newRow("less-than in text") << "a < b" << 5;
    QTest::newRow("unclosed tag counts as text") << "a <b" << 4;
    QTest::newRow("character outside the BMP") << utf8("a😀b") << 3;
    QTest::newRow("CJK") << utf8("你好，世界") << 5;
}

void TestLineJoin::visibleLength()
{
    QFETCH(QString, line);
    QFETCH(int, expected);
    QCOMPARE(LineJoin::visibleLength(line), expected);
}

// Texts of words, numbers, addresses, tags, dashes and CJK: broken, nothing is lost or moved, no tag or number
// is cut, no line opens with a dash or a mark that belongs to the line before, and never too many lines.
void TestLineJoin::brokenTextLosesNothing()
{
    QStringList pieces;
    for (const char *piece : { "the", "you", "sorry", "tonight,", "house.", "what?", "10 000", "3,5", "1,234,567",
             "www.example.org/a-b", "<i>never</i>", "<font color=\"red\">red</font>", "{\\pos(10, 20)}", "-", "?", "–",
             "我们", "走吧，", "没关系。", "「好」", "😀", "привет," })
        pieces.append(utf8(piece));
    const QRegularExpression cutTag(QStringLiteral("<[/a-z][^>]*$|\\{\\\\[^}]*$|^[^<{]*[>}]"));
    const QString forbiddenStarts = utf8("-–—?!:;%，。、！？；：」）");
    QRandomGenerator random(20261215);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int words = 1 + random.bounded(25);
        for (int w = 0; w < words; ++w) {
            const QString piece = pieces.at(random.bounded(pieces.size()));
            if (!text.isEmpty() && (random.bounded(3) > 0 || !piece.at(0).isLetter()))
                text += QLatin1Char(' ');
            text += piece;
        }
        const int maxLines = 1 + random.bounded(4);
        const bool cjk = random.bounded(2) == 1;
        const int limit = cjk ? 16 : 42;
        const QString broken = LineJoin::breakLines(text, maxLines, limit, cjk);
        const QString context = QStringLiteral("%1 -> %2").arg(text, broken);

        QCOMPARE(
            QString(broken).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        const QStringList lines = broken.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() <= maxLines, qPrintable(context));
        if (LineJoin::visibleLength(text) <= limit)
            QCOMPARE(broken, text);
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            QVERIFY2(!line.contains(cutTag), qPrintable(context));
            if (i == 0)
                continue;
            QVERIFY2(!line.isEmpty() && !line.at(0).isSpace() && !lines.at(i - 1).endsWith(QLatin1Char(' ')),
                qPrintable(context));
            QVERIFY2(!forbiddenStarts.contains(line.at(0)), qPrintable(context));
            QVERIFY2(!(line.at(0).isDigit() && lines.at(i - 1).back().isDigit()), qPrintable(context));
        }
    }
}

QTEST_GUILESS_MAIN(TestLineJoin)
#include "tst_lineJoin.moc"
