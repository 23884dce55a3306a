// Breaking translations into lines: today's breaker (LineJoin, with ICU) against the one before it
// (PreviousBreaker), side by side in one run.
//
//   bench_line_break film [--entries N] [--seed S]
//       A generated film of N entries (default 10,000) in English and in Chinese, its mix printed with the
//       results. For each language: the share of multi-line entries that come back exactly as the source when
//       the translation equals the text sent (a subtitler's own break is the best answer), how often the breaker
//       alone (a joined entry over the limit, without the source's lines given back) finds that break, the
//       breaks inside a CJK word (by ICU's dictionary) when long Chinese lines are broken, and the time per
//       10,000 entries of re-breaking (prepare + rebreak of a translation that differs from the source), median
//       of 7 runs.
//   bench_line_break compare [--language CODE] [--lines N] < texts
//       Each line of standard input broken by both, for a look at the choices ("|" marks a break).
//   bench_line_break reply [--lines L] [--kilobytes K] [--breaker both|new|previous]
//       One entry of L source lines (default 3) answered with a K KB translation (default 200): time of one
//       rebreak and the peak resident memory after it (today's first, as peaks only grow). For the peak of
//       one breaker alone run it with --breaker and /usr/bin/time -v.

#include "previousLineBreaker.h"
#include "translation/lineBreaking.h"
#include "translation/lineJoin.h"
#include "translation/readingLimit.h"
#include "translation/visibleText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds a list from UTF-8 literals. The word lists below are function statics, so each list is
// built once, on the first call.
QStringList listOf(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(utf8(text));
    return list;
}

// Entry kinds of the generated film and their share in percent.
struct Kind {
    const char *name;
    // Within one film the shares add up to 100: English 30+25+20+8+7+5+5 and Chinese 30+30+25+15.
    // This lets film's roll of 0 to 99 always land on some kind.
    int percent;
    // Draws from the caller's generator, so an entry's text depends on the seed and on every draw
    // made before it.
    std::function<QString(QRandomGenerator &)> make;
};

// Uniform pick: bounded(n) yields an index from 0 to n-1.
QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(random.bounded(list.size()));
}

// Parts are joined with no separator, so a line break has to be passed as its own part.
QString concatenated(std::initializer_list<QString> parts)
{
    QString text;
    for (const QString &part : parts)
        text += part;
    return text;
}

const QString newline = QStringLiteral("\n");

// In each multi-line kind, the source's "\n" stands for the subtitler's break, which the identity
// and breaker-alone checks compare against.
std::vector<Kind> englishFilm()
{
    static const QStringList shortSentences = listOf({ "Thanks.", "Come on.", "Wait.", "Yes.", "Listen to me.",
        "I know.", "Not now.", "Look at this.", "Okay.", "Get in the car.", "Where is she?", "Who are you?" });
    static const QStringList sentences = listOf({ "I have to talk to the driver.", "We should leave before dark.",
        "Nobody told me about the money.", "She never came back from the lake.", "You said you would call me.",
        "I can't find my keys anywhere.", "He was here a minute ago.", "Tell your brother I said hello.",
        "We need to get out of this town.", "The police are on their way." });
    static const QStringList firstHalves = listOf({ "I drove all the way to the river", "I waited for you outside",
        "She kept the letters in a box", "We found the old house at the end", "He told me the whole story",
        "They moved to the city last year", "I thought about it all night" });
    static const QStringList secondHalves = listOf({ "and Tom wasn't even there.", "but you never showed up.",
        "because she was afraid of him.", "of the road behind the church.", "when we were still kids.",
        "after their father died.", "while you were asleep." });
    static const QStringList named = listOf({ "I'm a friend of Mr. Holloway's\nfrom the club downtown.",
        "We got married at St. Mary's\nlast summer.", "Dr. Collins wants to see you\nin her office right now.",
        "Show me the I.D. card\nyou found in his jacket.", "Mrs. Patterson called again\nabout the rent." });
    static const QStringList dialogue = listOf({ "- Are you coming?\n- Not tonight.", "- Where's Sarah?\n- Upstairs.",
        "- You lied to me.\n- I had no choice." });
    static const QStringList tagged = listOf({ "Are you there?\n[knock on door]", "(laughs)\nYou can't be serious.",
        "MAN: Get down!\nEverybody down!", "[phone ringing]\nDon't answer that." });
    static const QStringList commaLines = listOf({ "If you want to stay here tonight,\nyou have to help with dinner.",
        "When I saw him in the street,\nI knew something was wrong." });
    // The order of this list matters: film subtracts each share in turn, so a kind's place decides
    // which rolls select it.
    return {
        { "one line", 30, [](QRandomGenerator &r) { return pick(r, sentences); } },
        { "two lines at a sentence end", 25,
            [](QRandomGenerator &r) {
                return concatenated({ pick(r, shortSentences), newline, pick(r, sentences) });
            } },
        { "two lines before a conjunction or preposition", 20,
            [](QRandomGenerator &r) {
                return concatenated({ pick(r, firstHalves), newline, pick(r, secondHalves) });
            } },
        { "names and abbreviations", 8, [](QRandomGenerator &r) { return pick(r, named); } },
        { "dialogue", 7, [](QRandomGenerator &r) { return pick(r, dialogue); } },
        { "sound tags and speaker labels", 5, [](QRandomGenerator &r) { return pick(r, tagged); } },
        { "two lines at a comma", 5, [](QRandomGenerator &r) { return pick(r, commaLines); } },
    };
}

std::vector<Kind> chineseFilm()
{
    static const QStringList clauses = listOf({ "我告诉过你", "不要去那里", "我们明天早上八点见面", "然后一起去火车站",
        "他负责这件事", "除了你以外", "没有人知道", "张伟和李娜", "明天会来", "你为什么不早说", "我一直在等你",
        "这个问题很复杂", "我们必须马上离开", "警察已经在路上了" });
    static const QStringList ends = listOf({ "。", "？", "！" });
    static const QStringList dashes = listOf({ "-", "－", "—", "―", "–" });
    return {
        { "one line", 30,
            [](QRandomGenerator &r) {
                return concatenated({ pick(r, clauses), pick(r, ends) });
            } },
        { "two lines at punctuation", 30,
            [](QRandomGenerator &r) {
                // The break comes right after a full-width comma, which gives the punctuation
                // case.
                return concatenated({ pick(r, clauses), utf8("，\n"), pick(r, clauses), pick(r, ends) });
            } },
        { "two lines without punctuation", 25,
            [](QRandomGenerator &r) {
                return concatenated({ pick(r, clauses), newline, pick(r, clauses) });
            } },
        { "dialogue, every kind of dash", 15,
            [](QRandomGenerator &r) {
                // One dash is drawn per entry and opens both of its lines, so each dash character
                // is tried in both positions.
                const QString dash = pick(r, dashes);
                return concatenated(
                    { dash, pick(r, clauses), pick(r, ends), newline, dash, pick(r, clauses), pick(r, ends) });
            } },
    };
}

// Fills the film by walking the roll down the shares. For example, English roll 62 is 30 or more,
// giving 32; that is 25 or more, giving 7; 7 is under 20, so the entry is "two lines before a
// conjunction or preposition". A given seed always gives the same film.
QStringList film(const std::vector<Kind> &kinds, int entries, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList texts;
    for (int i = 0; i < entries; ++i) {
        int roll = random.bounded(100);
        for (const Kind &kind : kinds) {
            if (roll < kind.percent) {
                texts.append(kind.make(random));
                break;
            }
            roll -= kind.percent;
        }
    }
    return texts;
}

QString mixOf(const std::vector<Kind> &kinds)
{
    QStringList parts;
    for (const Kind &kind : kinds)
        parts.append(QStringLiteral("%1 %2%").arg(QString::fromUtf8(kind.name)).arg(kind.percent));
    return parts.join(QStringLiteral(", "));
}

// The expected form of a source text for the identity and breaker-alone checks. Each line is
// trimmed at both ends, and the lines and their breaks are kept.
QString trimmedLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// Breaks of `broken` (the same text as `text` with line breaks put in) that fall between two characters of
// one word by ICU's dictionary.
int breaksInsideWords(const QString &text, const QString &broken)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    // Returns -1 when ICU cannot create the word iterator.
    if (U_FAILURE(status))
        return -1;
    // ICU's read-only aliasing constructor reads Qt's UTF-16 buffer in place; false means the
    // buffer is not NUL-terminated. `text` must therefore stay alive while `words` uses it.
    icu::UnicodeString unicode(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    words->setText(unicode);
    int inside = 0;
    int at = 0; // position in `text`
    // `at` counts only the non-newline characters of `broken`, so at each "\n" it is the offset in
    // `text` where the break falls. For example, a break after the second character is checked at
    // offset 2.
    for (const QChar c : broken) {
        if (c == QLatin1Char('\n')) {
            // A break at offset 0 or at the very end is not between two characters, so it is never
            // counted.
            if (at > 0 && at < text.size() && !words->isBoundary(at))
                ++inside;
            continue;
        }
        ++at;
    }
    return inside;
}

struct Result {
    // Entries of the film that contain at least one "\n"; only these are checked for identity and
    // for the breaker-alone break.
    int multiLine = 0;
    // Multi-line entries whose rebreak of the unchanged text equals the trimmed source.
    int identical = 0;
    int brokenAgain = 0; // joined entries longer than the limit, broken by the breaker alone
    int brokenAsSource = 0;
    // Total line breaks put into the long Chinese lines; this is the "of N" in the CJK-word
    // figure.
    int breaks = 0;
    int breaksInsideWords = 0;
    double millisecondsPer10k = 0;
};

template <typename Prepare, typename Rebreak>
double medianTime(const QStringList &texts, const QString &language, Prepare prepare, Rebreak rebreak)
{
    // A translation that differs from the source: the text sent with a word added at the end, so every
    // joined entry is broken afresh.
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        qint64 sink = 0;
        for (const QString &text : texts) {
            const auto prepared = prepare(text);
            // Appending " again" makes the translation differ from prepared.text.
            sink += rebreak(prepared, prepared.text + QStringLiteral(" again"), language).size();
        }
        runs.push_back(double(clock.nsecsElapsed()) / 1e6 * 10000.0 / double(texts.size()));
        const volatile qint64 kept = sink; // the results are used, so no call is optimised away
        (void)kept;
    }
    std::sort(runs.begin(), runs.end());
    // After sorting seven runs, index 3 is the fourth value, the median.
    return runs[runs.size() / 2];
}

void reportFilm(const char *languageName, const QString &language, const QStringList &texts,
    const QStringList &longLines, const QString &mix)
{
    Result previous;
    Result today;
    // Single-line entries are skipped for the quality figures, but medianTime below still times
    // every entry.
    for (const QString &text : texts) {
        if (!text.contains(QLatin1Char('\n')))
            continue;
        ++previous.multiLine;
        ++today.multiLine;
        const PreviousBreaker::Prepared before = PreviousBreaker::prepare(text, false);
        // The comparison's bool adds 0 or 1.
        previous.identical += PreviousBreaker::rebreak(before, before.text, language) == trimmedLines(text);
        const LineJoin::Prepared now = LineJoin::prepare(text, false);
        today.identical += LineJoin::rebreak(now, now.text, language) == trimmedLines(text);
        // The choice alone, without giving the source's lines back: does it find the subtitler's break?
        const int limit = readingLimitFor(language);
        if (before.joined && PreviousBreaker::visibleLength(before.text) > limit) {
            ++previous.brokenAgain;
            // The previous breaker takes a flag for Chinese instead of a language code; the "zh"
            // prefix also covers "zh-CN".
            previous.brokenAsSource += PreviousBreaker::breakLines(before.text, before.sourceLines, limit,
                                           language.startsWith(QLatin1String("zh")))
                == trimmedLines(text);
        }
        if (now.joined && LineJoin::visibleLength(now.text) > limit) {
            ++today.brokenAgain;
            today.brokenAsSource
                += LineJoin::breakLines(now.text, now.sourceLines, limit, language) == trimmedLines(text);
        }
    }
    // Each long line is broken into at most 2 lines. English is called with an empty list, so its
    // break and inside-word figures stay 0.
    const int limit = readingLimitFor(language);
    for (const QString &line : longLines) {
        const QString before = PreviousBreaker::breakLines(line, 2, limit, language.startsWith(QLatin1String("zh")));
        const QString now = LineJoin::breakLines(line, 2, limit, language);
        previous.breaks += int(before.count(QLatin1Char('\n')));
        today.breaks += int(now.count(QLatin1Char('\n')));
        previous.breaksInsideWords += breaksInsideWords(line, before);
        today.breaksInsideWords += breaksInsideWords(line, now);
    }
    // Timing runs after the quality pass, over the whole film, for each breaker in turn.
    previous.millisecondsPer10k = medianTime(
        texts, language, [](const QString &text) { return PreviousBreaker::prepare(text, false); },
        [](const PreviousBreaker::Prepared &p, const QString &t, const QString &l) {
            return PreviousBreaker::rebreak(p, t, l);
        });
    today.millisecondsPer10k = medianTime(
        texts, language, [](const QString &text) { return LineJoin::prepare(text, false); },
        [](const LineJoin::Prepared &p, const QString &t, const QString &l) { return LineJoin::rebreak(p, t, l); });

    std::printf("%s (%s), %d entries: %s\n", languageName, qPrintable(language), int(texts.size()), qPrintable(mix));
    // max(1, ...) avoids dividing by zero when there are no multi-line or joined entries; the
    // share then prints as 0.0%.
    std::printf("  %-9s identity kept %5.1f%% of %d multi-line | breaker alone finds the source's break %5.1f%% of "
                "%d | breaks inside a CJK word %d of %d | %.1f ms per 10,000 entries\n",
        "previous", 100.0 * previous.identical / std::max(1, previous.multiLine), previous.multiLine,
        100.0 * previous.brokenAsSource / std::max(1, previous.brokenAgain), previous.brokenAgain,
        previous.breaksInsideWords, previous.breaks, previous.millisecondsPer10k);
    std::printf("  %-9s identity kept %5.1f%% of %d multi-line | breaker alone finds the source's break %5.1f%% of "
                "%d | breaks inside a CJK word %d of %d | %.1f ms per 10,000 entries\n",
        "today", 100.0 * today.identical / std::max(1, today.multiLine), today.multiLine,
        100.0 * today.brokenAsSource / std::max(1, today.brokenAgain), today.brokenAgain, today.breaksInsideWords,
        today.breaks, today.millisecondsPer10k);
    // A value above 1 means today's breaker is slower; for example, 30 ms against 20 ms prints
    // 1.50.
    std::printf("  time today / previous: %.2f\n", today.millisecondsPer10k / previous.millisecondsPer10k);
}

// Long Chinese lines (17 to 40 characters, no spaces) as a translation brings them.
QStringList longChineseLines(int count, quint32 seed)
{
    static const QStringList words = listOf({ "我们", "明天", "早上", "八点", "见面", "然后", "一起", "火车站", "负责",
        "除了", "张伟", "李娜", "警察", "已经", "知道", "为什么", "不早说", "一直", "等你", "问题", "复杂", "必须",
        "马上", "离开", "这件事", "以外", "没有人", "，" });
    QRandomGenerator random(seed);
    QStringList lines;
    while (lines.size() < count) {
        QString line;
        // The target is 17 to 40 characters. The inner loop stops only once the length reaches the
        // target, and words are up to 3 characters long, so a line can overshoot the target by up
        // to 2.
        const int target = 17 + random.bounded(24);
        while (line.size() < target) {
            const QString word = pick(random, words);
            // A comma is never added at the start of a line or straight after another comma.
            if (!(word == utf8("，") && (line.isEmpty() || line.endsWith(word))))
                line += word;
        }
        // A trailing comma is dropped so that the full stop follows a word; this can leave the
        // line one character under its target.
        if (line.endsWith(utf8("，")))
            line.chop(1);
        lines.append(line + utf8("。"));
    }
    return lines;
}

long peakKilobytes()
{
    // ru_maxrss is the peak for the whole process, so it never falls between calls; on Linux it is
    // given in kilobytes.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int reply(int lines, int kilobytes, const char *breaker)
{
    static const QStringList words = listOf({ "the", "river", "was", "cold", "and", "we", "walked", "home", "without",
        "a", "word,", "because", "nobody", "knew", "what", "to", "say." });
    QStringList sourceLines;
    // Every source line reads "Line N of the source goes on"; they are joined below into one
    // multi-line entry.
    for (int i = 0; i < lines; ++i)
        sourceLines.append(QStringLiteral("Line %1 of the source goes on").arg(i + 1));
    const QString body = sourceLines.join(QLatin1Char('\n'));
    QString translation;
    QRandomGenerator random(7);
    // The size is counted in QChars. The words are ASCII, so this is also the translation's size
    // in UTF-8 bytes, while the QString itself holds twice as many bytes. The fixed seed gives the
    // same translation on every run.
    while (translation.size() < kilobytes * 1024) {
        translation += pick(random, words);
        translation += QLatin1Char(' ');
    }
    std::printf(
        "%d source lines, a %d KB translation; peak before breaking %ld KB\n", lines, kilobytes, peakKilobytes());
    // The peak is read after each breaker finishes. Because peaks only grow, the second breaker's
    // figure includes the first one's peak.
    const auto run = [&](const char *name, const std::function<QString()> &breakIt) {
        QElapsedTimer clock;
        clock.start();
        const QString result = breakIt();
        const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
        std::printf("  %-9s %9.3f ms, %6d lines out, peak %ld KB\n", name, milliseconds,
            int(result.count(QLatin1Char('\n'))) + 1, peakKilobytes());
        std::fflush(stdout);
    };
    // "previous" skips today's breaker and "new" skips the previous one. Any other value runs
    // both, today's first.
    if (std::strcmp(breaker, "previous") != 0)
        run("today", [&] {
            // The warning is filled in by rebreak but never printed.
            QString warning;
            return LineJoin::rebreak(LineJoin::prepare(body, false), translation, QStringLiteral("en"), &warning);
        });
    if (std::strcmp(breaker, "new") != 0)
        run("previous", [&] {
            return PreviousBreaker::rebreak(PreviousBreaker::prepare(body, false), translation, QStringLiteral("en"));
        });
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Searches from argv[2] for the name followed by a value; the first match wins. A name given
    // last, with no value after it, falls back to the default.
    const auto option = [argc, argv](const char *name, const char *fallback) {
        for (int i = 2; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0)
                return argv[i + 1];
        }
        return const_cast<char *>(fallback);
    };
    if (argc >= 2 && std::strcmp(argv[1], "film") == 0) {
        // atoi returns 0 for text that is not a number, and max then raises it to 1 entry.
        const int entries = std::max(1, std::atoi(option("--entries", "10000")));
        // The same seed drives the English film, the Chinese film and the long lines, each through
        // its own generator.
        const quint32 seed = quint32(std::atoi(option("--seed", "1")));
        const std::vector<Kind> english = englishFilm();
        const std::vector<Kind> chinese = chineseFilm();
        reportFilm("English", QStringLiteral("en"), film(english, entries, seed), {}, mixOf(english));
        // The long Chinese lines are as many as the film has entries.
        reportFilm("Chinese", QStringLiteral("zh-CN"), film(chinese, entries, seed), longChineseLines(entries, seed),
            mixOf(chinese) + QStringLiteral("; plus as many long one-line translations of 17-40 characters"));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) {
        const QString language = QString::fromLocal8Bit(option("--language", "en"));
        const int lines = std::atoi(option("--lines", "2"));
        const int limit = readingLimitFor(language);
        QTextStream in(stdin);
        in.setCodec("UTF-8");
        // readLine returns a null string only at the end of input. Empty lines are not null, so
        // they are still broken and printed.
        for (QString text = in.readLine(); !text.isNull(); text = in.readLine()) {
            const QString before
                = PreviousBreaker::breakLines(text, lines, limit, language.startsWith(QLatin1String("zh")));
            const QString now = LineJoin::breakLines(text, lines, limit, language);
            std::printf("previous: %s\ntoday:    %s\n",
                qPrintable(QString(before).replace(QLatin1Char('\n'), QLatin1Char('|'))),
                qPrintable(QString(now).replace(QLatin1Char('\n'), QLatin1Char('|'))));
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "reply") == 0)
        return reply(
            std::atoi(option("--lines", "3")), std::atoi(option("--kilobytes", "200")), option("--breaker", "both"));
    // A missing or unknown subcommand prints usage and exits with 2.
    std::fprintf(stderr,
        "usage: bench_line_break film [--entries N] [--seed S]\n"
        "       bench_line_break compare [--language CODE] [--lines N] < texts\n"
        "       bench_line_break reply [--lines L] [--kilobytes K] [--breaker both|new|previous]\n");
    return 2;
}
