#include "translation/lineBreaking.h"
#include "translation/lineJoin.h"
#include "translation/readingLimit.h"
#include "translation/subtitleMarkup.h"
#include "translation/translationProtocol.h"
#include "translation/visibleText.h"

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
    void identityKeepsTheSourceLines_data();
    void identityKeepsTheSourceLines();
    void longTranslationKeptAsSent_data();
    void longTranslationKeptAsSent();
    void longTranslationFlaggedThroughTheProtocol();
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
    // Dialogue dashes of every kind, also in Chinese: the question mark stays on its speaker's line.
    QTest::newRow("dialogue, full-width dash, zh")
        << utf8("－你去哪儿？\n－回家。") << false << "en"
        << "- Where are you going?\n- Home." << utf8("－你去哪儿？\n－回家。") << "- Where are you going?\n- Home.";
    QTest::newRow("dialogue, horizontal bar, zh")
        << utf8("―你去哪儿？\n―回家。") << false << "en"
        << "- Where are you going?\n- Home." << utf8("―你去哪儿？\n―回家。") << "- Where are you going?\n- Home.";
    QTest::newRow("dialogue, en dash into zh-CN")
        << utf8("– Where are you going?\n– Home.") << false << "zh-CN" << utf8("–你去哪儿？\n–回家。")
        << utf8("– Where are you going?\n– Home.") << utf8("–你去哪儿？\n–回家。");
    QTest::newRow("dialogue, em dash, zh")
        << utf8("—你好吗？\n—很好。") << false << "en"
        << "- How are you?\n- Fine." << utf8("—你好吗？\n—很好。") << "- How are you?\n- Fine.";
    // A sound tag or a speaker label is not part of the sentence beside it.
    QTest::newRow("sound tag on the second line")
        << "Are you there?\n[knock on door]" << false << "fr" << utf8("Tu es là ?\n[on frappe à la porte]")
        << "Are you there?\n[knock on door]" << utf8("Tu es là ?\n[on frappe à la porte]");
    QTest::newRow("sound tag opening the first line")
        << "(laughs)\nYou can't be serious." << false << "es" << utf8("(se ríe)\nNo puedes hablar en serio.")
        << "(laughs)\nYou can't be serious." << utf8("(se ríe)\nNo puedes hablar en serio.");
    QTest::newRow("full-width sound tag, zh")
        << utf8("（敲门声）\n你在吗") << false << "en"
        << "(knocking)\nAre you there?" << utf8("（敲门声）\n你在吗") << "(knocking)\nAre you there?";
    QTest::newRow("speaker label") << "MAN: Get down!\nEverybody down now!" << false << "es"
                                   << utf8("HOMBRE: ¡Al suelo!\n¡Todos al suelo!")
                                   << "MAN: Get down!\nEverybody down now!"
                                   << utf8("HOMBRE: ¡Al suelo!\n¡Todos al suelo!");
    QTest::newRow("speaker label, ru") << utf8("МУЖЧИНА: Стой!\nНи с места!") << false << "en"
                                       << "MAN: Stop!\nDon't move!" << utf8("МУЖЧИНА: Стой!\nНи с места!")
                                       << "MAN: Stop!\nDon't move!";
    // A colon inside the sentence is no label.
    QTest::newRow("colon inside a sentence")
        << "There is one rule: you never\ngo there alone." << false << "fr"
        << utf8("Il y a une règle : tu n'y vas jamais seul.") << "There is one rule: you never go there alone."
        << utf8("Il y a une règle : tu n'y vas jamais seul.");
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
    // The line break was the only pause between the two phrases: a space keeps it.
    QTest::newRow("CJK source joined with a space where no punctuation ends the line")
        << utf8("我告诉过你\n不要去那里。") << false << "en"
        << "I told you not to go there." << utf8("我告诉过你 不要去那里。") << "I told you not to go there.";
    QTest::newRow("CJK source joined without a space after punctuation")
        << utf8("我告诉过你，\n不要去那里。") << false << "en"
        << "I told you not to go there." << utf8("我告诉过你，不要去那里。") << "I told you not to go there.";
    QTest::newRow("CJK then Latin joined with a space") << utf8("我们去\nParis") << false << "en"
                                                        << "We go to Paris" << utf8("我们去 Paris") << "We go to Paris";
    // The spaces nearest the middle are inside the number; the break goes before the preposition.
    QTest::newRow("number near the middle, fr")
        << "We have exactly 1,250,000 euros\nleft on that account." << false << "fr"
        << utf8("Il nous reste exactement 1 250 000 euros sur ce compte-là.")
        << "We have exactly 1,250,000 euros left on that account."
        << utf8("Il nous reste exactement 1 250 000 euros\nsur ce compte-là.");
    // Commas inside a number are no clause end.
    QTest::newRow("number near the middle, en")
        << utf8("La population a augmenté de 1 234 567\npersonnes en dix ans.") << false << "en"
        << "The population grew by 1,234,567 people in the last ten years alone."
        << utf8("La population a augmenté de 1 234 567 personnes en dix ans.")
        << "The population grew by 1,234,567 people\nin the last ten years alone.";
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
    // Three source lines, three lines of at most 42: no clause end leaves them within the limit, and a line
    // ending in "and" reads better than "he" cut from its verb.
    QTest::newRow("three-line source")
        << "Il a dit qu'il reviendrait nous chercher\navant le coucher du soleil ce soir-là\net il ne l'a "
           "jamais fait, pas une fois."
        << false << "en"
        << "He said he would come back for us before the sun goes down tonight and he never did, not once in all "
           "those years."
        << "Il a dit qu'il reviendrait nous chercher avant le coucher du soleil ce soir-là et il ne l'a jamais fait, "
           "pas une fois."
        << "He said he would come back for us\nbefore the sun goes down tonight and\nhe never did, not once in all "
           "those years.";
    // The same answer for a two-line source: never more lines than the source had.
    QTest::newRow("two-line source, answer too long for two lines")
        << "Il a dit qu'il reviendrait avant le soir\net il ne l'a jamais fait, pas une fois." << false << "en"
        << "He said he would come back for us before the sun goes down tonight and he never did, not once in all "
           "those years."
        << "Il a dit qu'il reviendrait avant le soir et il ne l'a jamais fait, pas une fois."
        << "He said he would come back for us before the sun goes down\ntonight and he never did, not once in all "
           "those years.";
    // Right-to-left lines typed in visual order carry their full stop at the start: joined, the stop would sit
    // in the middle of the sentence. Such lines go as they are.
    QTest::newRow("Hebrew, full stop typed first on the last line")
        << utf8("אני לא יודע מה\n.קרה שם אתמול") << false << "en"
        << "I don't know what\nhappened there yesterday." << utf8("אני לא יודע מה\n.קרה שם אתמול")
        << "I don't know what\nhappened there yesterday.";
    QTest::newRow("Hebrew, a stop typed first on each line")
        << utf8(".שלום\n?מה שלומך") << false << "fr" << utf8("Bonjour.\nComment vas-tu ?") << utf8(".שלום\n?מה שלומך")
        << utf8("Bonjour.\nComment vas-tu ?");
    QTest::newRow("Arabic, full stop typed first")
        << utf8("لا أعرف ماذا\n.حدث هناك") << false << "en"
        << "I don't know what\nhappened there." << utf8("لا أعرف ماذا\n.حدث هناك")
        << "I don't know what\nhappened there.";
    QTest::newRow("Arabic, question mark typed first, in italics")
        << utf8("<i>؟مرحبا\nكيف حالك</i>") << false << "en"
        << "<i>Hello?\nHow are you</i>" << utf8("<i>؟مرحبا\nكيف حالك</i>") << "<i>Hello?\nHow are you</i>";
    // In logical order the stop is at the end, where joining leaves it.
    QTest::newRow("Hebrew, logical order")
        << utf8("אני לא יודע מה\nקרה שם אתמול.") << false << "en"
        << "I don't know what happened there." << utf8("אני לא יודע מה קרה שם אתמול.")
        << "I don't know what happened there.";
    QTest::newRow("left-to-right line opening with a dot")
        << "We build it with\n.NET and nothing else." << false << "fr" << utf8("On le fait avec .NET, rien d'autre.")
        << "We build it with .NET and nothing else." << utf8("On le fait avec .NET, rien d'autre.");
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
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fits the limit") << "I told you not to go there." << 2 << 42 << "en"
                                    << "I told you not to go there.";
    QTest::newRow("one line allowed") << "I told you not to go over there, it was far too dangerous." << 1 << 42 << "en"
                                      << "I told you not to go over there, it was far too dangerous.";
    // A comma three characters in would leave a stub: the break before the conjunction wins.
    QTest::newRow("comma at the very start") << "So, I told you that you should not go there." << 2 << 42 << "en"
                                             << "So, I told you\nthat you should not go there.";
    // French puts a space before "?": the line breaks after it, never before it.
    QTest::newRow("space before a question mark")
        << utf8("Pourquoi est-ce que tu ne m'as rien dit ? Je t'attendais depuis des heures.") << 2 << 42 << "en"
        << utf8("Pourquoi est-ce que tu ne m'as rien dit ?\nJe t'attendais depuis des heures.");
    // A break before the dash would read as a second speaker.
    QTest::newRow("no line starts with a dash")
        << "It was completely unbelievable - absolutely extraordinary." << 2 << 42 << "en"
        << "It was completely unbelievable -\nabsolutely extraordinary.";
    // The tags count for nothing and their inner space is no break: 27 and 24 visible characters.
    QTest::newRow("inline font tag")
        << "She wore a <font color=\"red\">bright red dress</font> to the party last night." << 2 << 42 << "en"
        << "She wore a <font color=\"red\">bright red dress</font>\nto the party last night.";
    QTest::newRow("CJK without punctuation, between characters at the middle")
        << utf8("我们明天早上八点见面然后一起去那个火车站") << 2 << 16 << "zh-CN"
        << utf8("我们明天早上八点见面\n然后一起去那个火车站");
    // After the full stop and its closing quote, not between them.
    QTest::newRow("CJK full stop inside quotes")
        << utf8("他说：「我明天一定会回来的。」然后他就走了再也没有回来") << 2 << 16 << "zh-CN"
        << utf8("他说：「我明天一定会回来的。」\n然后他就走了再也没有回来");
    // Not inside the name or the number; beside them, as between two CJK characters.
    QTest::newRow("CJK with a Latin word and a number") << utf8("我们后来在Paris的2024年夏天又见过面") << 2 << 16
                                                        << "zh-CN" << utf8("我们后来在Paris的\n2024年夏天又见过面");
    QTest::newRow("CJK with no break point") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ" << 2 << 16 << "zh-CN"
                                             << "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Untranslated Latin text for a Chinese viewer still breaks at a space.
    QTest::newRow("Latin text for a CJK target") << "Mister Smith and the doctor" << 2 << 16 << "zh-CN"
                                                 << "Mister Smith\nand the doctor";
    // A sentence end first, however uneven the lines.
    QTest::newRow("sentence end before a long line, en")
        << "Thanks. I have to talk to the driver right now." << 2 << 42 << "en"
        << "Thanks.\nI have to talk to the driver right now.";
    QTest::newRow("sentence end beats a comma, en")
        << "Yes, I know. But I have to talk to the driver first." << 2 << 42 << "en"
        << "Yes, I know.\nBut I have to talk to the driver first.";
    // Never between an article or a possessive and its noun; before a conjunction or preposition instead.
    QTest::newRow("article kept with its noun, en")
        << "I drove all the way to the river and Tom wasn't even there." << 2 << 42 << "en"
        << "I drove all the way to the river\nand Tom wasn't even there.";
    QTest::newRow("possessive kept with its noun, en")
        << "Last night I finally met my neighbour from upstairs." << 2 << 42 << "en"
        << "Last night I finally met my neighbour\nfrom upstairs.";
    QTest::newRow("before a preposition, en")
        << "I want you to give this letter to the doctor tomorrow." << 2 << 42 << "en"
        << "I want you to give this letter\nto the doctor tomorrow.";
    QTest::newRow("first and last name kept together, en")
        << "Yesterday I had lunch with Tom Holloway and his wife Mary." << 2 << 42 << "en"
        << "Yesterday I had lunch\nwith Tom Holloway and his wife Mary.";
    // Abbreviations and initials end no sentence.
    QTest::newRow("title before a name, en")
        << "I'm a friend of Mr. Holloway's from the club downtown." << 2 << 42 << "en"
        << "I'm a friend of Mr. Holloway's\nfrom the club downtown.";
    QTest::newRow("saint before a name, en") << "We got married at St. Mary's church last summer." << 2 << 42 << "en"
                                             << "We got married\nat St. Mary's church last summer.";
    QTest::newRow("initials, en") << "Show me the I.D. card you found in his jacket." << 2 << 42 << "en"
                                  << "Show me the I.D. card you found\nin his jacket.";
    // Chinese: between words by ICU's dictionary, after a sentence end first, at a space that stands for a pause.
    QTest::newRow("no break inside a word, zh-CN") << utf8("我们必须负责除了这件事以外的所有工作") << 2 << 16 << "zh-CN"
                                                   << utf8("我们必须负责\n除了这件事以外的所有工作");
    QTest::newRow("no break inside a time, zh-CN") << utf8("他说他明天早上八点会在火车站等我们") << 2 << 16 << "zh-CN"
                                                   << utf8("他说他明天早上八点会\n在火车站等我们");
    QTest::newRow("sentence end, zh-CN") << utf8("谢谢。我现在必须马上跟那个司机谈一谈") << 2 << 16 << "zh-CN"
                                         << utf8("谢谢。\n我现在必须马上跟那个司机谈一谈");
    QTest::newRow("space as a pause, zh-CN") << utf8("我们明天早上八点见面 然后一起去火车站") << 2 << 16 << "zh-CN"
                                             << utf8("我们明天早上八点见面\n然后一起去火车站");
    QTest::newRow("possessive kept with its noun, es")
        << utf8("Le dije a mi hermano que no fuera allí esta noche.") << 2 << 42 << "es"
        << utf8("Le dije a mi hermano\nque no fuera allí esta noche.");
    QTest::newRow("title before a name, es") << utf8("Es amigo del Sr. García y trabaja en el hospital.") << 2 << 42
                                             << "es" << utf8("Es amigo del Sr. García\ny trabaja en el hospital.");
    QTest::newRow("sentence end, fr") << "Merci. Je dois parler au chauffeur tout de suite." << 2 << 42 << "fr"
                                      << "Merci.\nJe dois parler au chauffeur tout de suite.";
    QTest::newRow("title before a name, fr") << utf8("C'est un ami de M. Dupont qui travaille à l'hôpital.") << 2 << 42
                                             << "fr" << utf8("C'est un ami de M. Dupont\nqui travaille à l'hôpital.");
    QTest::newRow("preposition kept with its noun, ru")
        << utf8("Мы нашли старый дом в самом конце этой длинной дороги.") << 2 << 42 << "ru"
        << utf8("Мы нашли старый дом\nв самом конце этой длинной дороги.");
    // Nothing fits two lines of 42; however long the lines, none ends with an article or a determiner.
    QTest::newRow("no line ends with an article when nothing fits, en")
        << "They told us they were only visiting for the night. Then they'd drive on down to the coast." << 2 << 42
        << "en"
        << "They told us they were only visiting for\nthe night. Then they'd drive on down to the coast.";
    QTest::newRow("no line ends with a determiner when nothing fits, en")
        << "The idea is to run voltages through those letters, and see which of the bulbs light up." << 2 << 42 << "en"
        << "The idea is to run voltages through those letters,\nand see which of the bulbs light up.";
    QTest::newRow("no line ends with an article when nothing fits, fr")
        << utf8("Il a passé toute la soirée à chercher dans la maison ses lunettes et ses clés de voiture.") << 2 << 42
        << "fr" << utf8("Il a passé toute la soirée à chercher dans\nla maison ses lunettes et ses clés de voiture.");
    QTest::newRow("no line ends with a possessive when nothing fits, fr")
        << utf8("On m'a dit que vous étiez venus hier avec vos enfants et vos parents pour voir la maison.") << 2 << 42
        << "fr" << utf8("On m'a dit que vous étiez venus hier avec\nvos enfants et vos parents pour voir la maison.");
    // Joined to its verb, "le" is the verb's object, not an article: the most even break is after it.
    QTest::newRow("a pronoun after its verb and a hyphen may end a line, fr")
        << "Prends ce vieux livre et garde-le aussi longtemps que tu en as besoin." << 2 << 42 << "fr"
        << "Prends ce vieux livre et garde-le\naussi longtemps que tu en as besoin.";
    // Two lines would do for 42, so not three even if three are allowed.
    QTest::newRow("fewest lines that fit")
        << "I told you not to go over there, it was far too dangerous." << 4 << 42 << "en"
        << "I told you not to go over there,\nit was far too dangerous.";
    QTest::newRow("spaces around the break go")
        << "I told you not to go over there,   it was far too dangerous." << 2 << 42 << "en"
        << "I told you not to go over there,\nit was far too dangerous.";
}

void TestLineJoin::breakLines()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, limit);
    QFETCH(QString, language);
    QFETCH(QString, expected);

    QCOMPARE(LineJoin::breakLines(text, maxLines, limit, language), expected);
}

// A translation equal to the text sent (a name, a line already in the target language, a loopback service) gets
// the subtitler's own lines back wherever they fit the reading limit.
void TestLineJoin::identityKeepsTheSourceLines_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("result");

    for (const char *text :
        { "Thanks.\nI have to talk to the driver.", "I drove all the way to the river\nand Tom wasn't even there.",
            "Thanks.\nI'm fine.", "I'm a friend of Mr. Holloway's\nfrom the club downtown.",
            "I want you to give this letter\nto the doctor tomorrow.\nDo you understand?" }) {
        const QString body = utf8(text);
        QTest::newRow(qPrintable(QStringLiteral("en: ") + QString(body).replace(QLatin1Char('\n'), QLatin1Char('|'))))
            << body << "en" << body;
    }
    QTest::newRow("zh-CN, no punctuation at the break")
        << utf8("我们明天早上八点见面\n然后一起去火车站") << "zh-CN" << utf8("我们明天早上八点见面\n然后一起去火车站");
    QTest::newRow("zh-CN, after a comma")
        << utf8("我告诉过你，\n不要去那里。") << "zh-CN" << utf8("我告诉过你，\n不要去那里。");
    QTest::newRow("zh-TW") << utf8("我們明天早上八點見面\n然後一起去火車站") << "zh-TW"
                           << utf8("我們明天早上八點見面\n然後一起去火車站");
    QTest::newRow("es") << utf8("Le dije a mi hermano\nque no fuera allí esta noche.") << "es"
                        << utf8("Le dije a mi hermano\nque no fuera allí esta noche.");
    QTest::newRow("fr") << "Merci.\nJe dois parler au chauffeur tout de suite."
                        << "fr"
                        << "Merci.\nJe dois parler au chauffeur tout de suite.";
    QTest::newRow("ru") << utf8("Мы нашли старый дом\nв самом конце этой длинной дороги.") << "ru"
                        << utf8("Мы нашли старый дом\nв самом конце этой длинной дороги.");
    QTest::newRow("spaces at the breaks go") << "  Thanks. \n I have to go.  "
                                             << "en"
                                             << "Thanks.\nI have to go.";
    // A source line over the limit is no model: the text is broken afresh.
    QTest::newRow("a source line over the limit, en") << "We finally found the old house at the end of the\nroad."
                                                      << "en"
                                                      << "We finally found the old house\nat the end of the road.";
    // Nothing keeps both lines within the limit: the subtitler's break, rather than one after an article or a
    // determiner.
    QTest::newRow("no break fits, the source's break rather than after an article, en")
        << "They told us they were only visiting for the night.\nThen they'd drive on down to the coast."
        << "en"
        << "They told us they were only visiting for the night.\nThen they'd drive on down to the coast.";
    QTest::newRow("no break fits, the source's break rather than after a determiner, en")
        << "So what we do now is run voltages through those letters,\nand watch which of them light up."
        << "en"
        << "So what we do now is run voltages through those letters,\nand watch which of them light up.";
    QTest::newRow("a source line over the limit, zh-CN") << utf8("我们明天早上八点在火车站见面然后一起\n走") << "zh-CN"
                                                         << utf8("我们明天早上八点\n在火车站见面然后一起 走");
}

void TestLineJoin::identityKeepsTheSourceLines()
{
    QFETCH(QString, body);
    QFETCH(QString, language);
    QFETCH(QString, result);

    const LineJoin::Prepared prepared = LineJoin::prepare(body, false);
    QVERIFY(prepared.joined);
    QCOMPARE(LineJoin::rebreak(prepared, prepared.text, language), result);
}

namespace
{

// Words up to `size` UTF-16 units, with a comma now and then: text that the breaker can break anywhere.
QString wordsOfSize(int size)
{
    static const QStringList words { QStringLiteral("the"), QStringLiteral("river"), QStringLiteral("was"),
        QStringLiteral("cold,"), QStringLiteral("and"), QStringLiteral("we"), QStringLiteral("walked"),
        QStringLiteral("home.") };
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += words.at(i % words.size());
    }
    text.truncate(size);
    return text.trimmed();
}

QString sourceOfLines(int lines)
{
    QStringList source;
    for (int i = 0; i < lines; ++i)
        source.append(QStringLiteral("line %1 of the source").arg(i + 1));
    return source.join(QLatin1Char('\n'));
}

} // namespace

// A server may answer a short entry with megabytes: past a length no screen shows, the translation stays as it
// came and the row says why, at a cost linear in its length (the breaker before took minutes and gigabytes).
void TestLineJoin::longTranslationKeptAsSent_data()
{
    QTest::addColumn<int>("sourceLines");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<bool>("broken");

    QTest::newRow("three source lines, a 200 KB answer") << 3 << wordsOfSize(200 * 1024) << false;
    QTest::newRow("5,000 source lines, a 60 KB answer") << 5000 << wordsOfSize(60 * 1024) << false;
    QTest::newRow("an 800 KB answer in lines of its own")
        << 3 << wordsOfSize(800 * 1024).replace(QStringLiteral(". "), QStringLiteral(".\n")) << false;
    QTest::newRow("an answer of unclosed tags") << 3 << QStringLiteral("<a").repeated(20 * 1024) << false;
    QTest::newRow("one character over the bound") << 3 << wordsOfSize(LineJoin::kMostCharactersBroken + 1) << false;
    QTest::newRow("at the bound, broken") << 3 << wordsOfSize(LineJoin::kMostCharactersBroken) << true;
    QTest::newRow("at the bound with markup, broken")
        << 3 << QStringLiteral("<i>") + wordsOfSize(LineJoin::kMostCharactersBroken) + QStringLiteral("</i>") << true;
    QTest::newRow("many source lines, at most the lines weighed")
        << 5000 << wordsOfSize(LineJoin::kMostCharactersBroken) << true;
}

void TestLineJoin::longTranslationKeptAsSent()
{
    QFETCH(int, sourceLines);
    QFETCH(QString, translation);
    QFETCH(bool, broken);

    const LineJoin::Prepared prepared = LineJoin::prepare(sourceOfLines(sourceLines), false);
    QVERIFY(prepared.joined);
    QString warning;
    const QString result = LineJoin::rebreak(prepared, translation, QStringLiteral("en"), &warning);
    if (!broken) {
        QCOMPARE(result, translation);
        QCOMPARE(warning, QStringLiteral("lines not broken: the translation is too long"));
        return;
    }
    QCOMPARE(warning, QString());
    QCOMPARE(QString(result).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
        QString(translation).remove(QLatin1Char(' ')));
    const int lines = int(result.count(QLatin1Char('\n'))) + 1;
    QVERIFY2(lines > 1 && lines <= std::min(sourceLines, LineJoin::kMostLinesWeighed), qPrintable(result.left(200)));
}

// The client's finishing step carries the warning to the row, and keeps an earlier one.
void TestLineJoin::longTranslationFlaggedThroughTheProtocol()
{
    const SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(sourceOfLines(3));
    TranslationResult answer;
    answer.text = wordsOfSize(200 * 1024);
    const TranslationResult finished = SubtitleMarkup::finishText(prepared, answer, QStringLiteral("fr"));
    QCOMPARE(finished.text, answer.text);
    QCOMPARE(finished.warning, QStringLiteral("lines not broken: the translation is too long"));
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
    QTest::newRow("unclosed tags all through") << QStringLiteral("<a").repeated(5000) << 10000;
    QTest::newRow("unclosed block, then a tag") << "{\\a <i>b</i>" << 5;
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
        const QString broken
            = LineJoin::breakLines(text, maxLines, limit, cjk ? QStringLiteral("zh-CN") : QStringLiteral("en"));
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
