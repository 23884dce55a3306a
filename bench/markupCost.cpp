// What taking markup off a text and putting it back costs on the worst lines a file may hold: long runs of tags
// and ASS blocks at a line's edges or around the whole text, and a reply of spaces before a line break. Every
// text is prepared as the client prepares it and finished with its own body as the reply.
//
//   bench_markup [--chars N] [--entries N]
//
// For each shape: milliseconds of CPU per text (the best of three) of N/2 and of N characters (default 10,000, the
// reader's cap on one text) and their ratio, about 2 when the cost grows with the length and about 4 when it grows with
// its square; then the time for --entries texts (default 60) of N characters of the first shape, as Translate prepares
// them all before its first request.

#include "translation/subtitleMarkup.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace
{

struct Shape {
    const char *name;
    std::function<QString(int chars)> make;
};

// `unit` repeated after as many x as it takes to fill half of `chars`.
QString wordsThen(const QString &unit, int chars)
{
    QString text(chars / 2, QLatin1Char('x'));
    text += unit.repeated((chars - chars / 2) / unit.size());
    return text;
}

QVector<Shape> shapes()
{
    return {
        { "x then {\\a} repeated", [](int n) { return wordsThen(QStringLiteral("{\\a}"), n); } },
        { "x then </i> repeated", [](int n) { return wordsThen(QStringLiteral("</i>"), n); } },
        { "x then {\\} repeated", [](int n) { return wordsThen(QStringLiteral("{\\}"), n); } },
        { "<i> repeated then x",
            [](int n) {
                QString text = QStringLiteral("<i>").repeated(n / 6);
                text += QString(n - text.size(), QLatin1Char('x'));
                return text;
            } },
        { "nested <b> around x",
            [](int n) {
                QString text = QStringLiteral("<b>").repeated(n / 8);
                text += QString(n - n / 8 * 7, QLatin1Char('x'));
                text += QStringLiteral("</b>").repeated(n / 8);
                return text;
            } },
        { "inline tag, spaces, line break",
            [](int n) {
                QString text = QStringLiteral("a <i>b</i>");
                text += QString(n - 12, QLatin1Char(' '));
                text += QStringLiteral("c\n");
                return text;
            } },
    };
}

// CPU time of this process: the machine may be shared, and waiting for a core is not the program's cost.
double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Prepares and finishes one text; returns the milliseconds of CPU it took.
double costOf(const QString &text)
{
    const double start = cpuMs();
    const SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(text);
    TranslationResult reply;
    reply.text = prepared.sent;
    const TranslationResult finished = SubtitleMarkup::finishText(prepared, reply, QStringLiteral("en"));
    const double ms = cpuMs() - start;
    if (finished.text.isNull())
        std::printf("(no text)\n");
    return ms;
}

// The fastest of a few runs, the first one not counted: it builds the patterns.
double bestCostOf(const QString &text)
{
    costOf(text);
    double best = costOf(text);
    for (int run = 0; run < 2; ++run)
        best = std::min(best, costOf(text));
    return best;
}

int intArgument(const QStringList &arguments, const QString &name, int fallback)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int chars = intArgument(arguments, QStringLiteral("--chars"), 10000);
    const int entries = intArgument(arguments, QStringLiteral("--entries"), 60);

    std::printf("| shape | ms per text of %d | ms per text of %d | ratio |\n|---|---:|---:|---:|\n", chars / 2, chars);
    for (const Shape &shape : shapes()) {
        const double half = bestCostOf(shape.make(chars / 2));
        const double whole = bestCostOf(shape.make(chars));
        std::printf("| %s | %.2f | %.2f | %.1f |\n", shape.name, half, whole, half > 0 ? whole / half : 0.0);
        std::fflush(stdout);
    }

    const QString text = shapes().constFirst().make(chars);
    const double start = cpuMs();
    for (int i = 0; i < entries; ++i)
        costOf(text);
    std::printf("\n%d texts of %d characters (%s): %.0f ms of CPU\n", entries, chars, shapes().constFirst().name,
        cpuMs() - start);
    return 0;
}
