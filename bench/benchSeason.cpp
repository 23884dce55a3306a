// A season in the window against the loopback fake service, which waits a fixed latency before each answer.
//
//   bench_season translate [--episodes N] [--entries N] [--latency MS] [--pause MS] [--rounds N]
//   bench_season memory [--episodes N] [--entries N] [--rounds N]
//
// translate: N episodes (8 by default) of N entries (700), 30 % of whose texts are shared across the season
//   (recaps, names, catchphrases), side by side and in turns: one Translate of the whole season, against the same
//   window translating its episodes one by one (each listed, then translated; the window's memory serves later
//   episodes), and against each episode in a window of its own (nothing kept from one to the next). Requests,
//   texts sent and the time from each Translate pressed to its end, listing left out.
// memory: the peak resident memory of a process whose window lists one episode of N entries (1,000), against one
//   that lists a season of N episodes (26), translates and saves it; each a separate process, in turns.
// Prints one JSON object per measurement, then the medians and ratios.

#include "benchSupport.h"
#include "document/season.h"
#include "fakeTranslateServer.h"
#include "mainwindow.h"

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct Settings {
    int episodes = 8;
    int entries = 700;
    int latencyMs = 50;
    int pauseMs = 100;
    int rounds = 3;
};

QString timeOf(qint64 ms)
{
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Episodes e01.srt ... in `folder`: each entry one of 200 texts the whole season shares with probability 0.3, else
// a text of its own. A fixed seed: every run lists the same season.
QStringList writeSeason(const QString &folder, int episodes, int entries)
{
    QRandomGenerator random(33);
    static const char *const words[] = { "we", "never", "said", "the", "house", "was", "yours", "tonight", "listen",
        "again", "captain", "river", "money", "after", "before", "truth", "lies", "city", "family", "gone" };
    const auto sentence = [&](int length) -> QString {
        QStringList picked;
        for (int w = 0; w < length; ++w)
            picked.append(QString::fromLatin1(words[random.bounded(int(std::size(words)))]));
        QString text = picked.join(QLatin1Char(' '));
        text[0] = text.at(0).toUpper();
        return text + QLatin1Char('.');
    };
    QStringList shared;
    for (int s = 0; s < 200; ++s)
        shared.append(sentence(2 + s % 6) + QStringLiteral(" (%1)").arg(s));
    QStringList paths;
    for (int e = 1; e <= episodes; ++e) {
        QByteArray out;
        for (int i = 0; i < entries; ++i) {
            const QString text = random.bounded(100) < 30
                ? shared.at(random.bounded(shared.size()))
                : sentence(4 + random.bounded(6)) + QStringLiteral(" [%1.%2]").arg(e).arg(i);
            out += QByteArray::number(i + 1) + "\r\n"
                + (timeOf(qint64(i) * 3000) + QStringLiteral(" --> ") + timeOf(qint64(i) * 3000 + 2500)).toUtf8()
                + "\r\n" + text.toUtf8() + "\r\n\r\n";
        }
        const QString path = QStringLiteral("%1/e%2.srt").arg(folder).arg(e, 2, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

void useFake(MainWindow &window, const FakeTranslateServer &server, int pauseMs)
{
    window.translateHosts = QStringList { server.baseUrl() };
    window.translateOptions.chunkPauseMs = pauseMs;
    window.translateOptions.mirrorHost = server.baseUrl();
    // Nothing here waits for a person: work listed over is let go.
    window.askUnsavedWork = [](const QString &, const QString &) { return UnsavedWorkAnswer::Discard; };
    window.askToConfirm = [](const QString &, const QString &) { return true; };
}

// Presses Translate and runs the loop until the job ends; the time it took.
double translateTimed(MainWindow &window)
{
    QElapsedTimer timer;
    timer.start();
    window.on_pushButtonTranslate_clicked();
    while (window.isTranslating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return elapsedMs(timer);
}

struct Measured {
    int requests = 0;
    int texts = 0;
    double wallMs = 0;
};

int sentTexts(const FakeTranslateServer &server, int from)
{
    int texts = 0;
    for (int i = from; i < server.requestCount(); ++i)
        texts += server.requests.at(i).texts.size();
    return texts;
}

Measured translateSeason(FakeTranslateServer &server, const QStringList &paths, const Settings &settings)
{
    MainWindow window;
    useFake(window, server, settings.pauseMs);
    window.show();
    window.openChosenFiles(paths);
    const int before = server.requestCount();
    Measured measured;
    measured.wallMs = translateTimed(window);
    measured.requests = server.requestCount() - before;
    measured.texts = sentTexts(server, before);
    Season *season = window.season();
    if (!season || season->size() != paths.size()
        || !window.statusBar()->currentMessage().startsWith(QLatin1String("Translated"))) {
        std::fprintf(stderr, "the season was not translated: %s\n", qPrintable(window.statusBar()->currentMessage()));
        std::exit(1);
    }
    return measured;
}

// The episodes one by one in one window, or each in a window of its own (nothing kept from the one before).
Measured translateOneByOne(
    FakeTranslateServer &server, const QStringList &paths, const Settings &settings, bool newWindowEach = false)
{
    auto shown = std::make_unique<MainWindow>();
    useFake(*shown, server, settings.pauseMs);
    shown->show();
    const int before = server.requestCount();
    Measured measured;
    for (const QString &path : paths) {
        if (newWindowEach && path != paths.first()) {
            shown = std::make_unique<MainWindow>();
            useFake(*shown, server, settings.pauseMs);
            shown->show();
        }
        MainWindow &window = *shown;
        window.openChosenFile(path);
        measured.wallMs += translateTimed(window);
        if (!window.statusBar()->currentMessage().startsWith(QLatin1String("Translated"))) {
            std::fprintf(
                stderr, "an episode was not translated: %s\n", qPrintable(window.statusBar()->currentMessage()));
            std::exit(1);
        }
    }
    measured.requests = server.requestCount() - before;
    measured.texts = sentTexts(server, before);
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

int runTranslate(const Settings &settings)
{
    QTemporaryDir dir;
    const QStringList paths = writeSeason(dir.path(), settings.episodes, settings.entries);
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    server.setLatencyMs(settings.latencyMs);
    std::vector<double> seasonMs;
    std::vector<double> oneByOneMs;
    std::vector<double> separateMs;
    Measured season;
    Measured oneByOne;
    Measured separate;
    for (int round = 0; round < settings.rounds; ++round) {
        // In turns, so that a machine busier in one half of the run weighs on both.
        season = translateSeason(server, paths, settings);
        oneByOne = translateOneByOne(server, paths, settings);
        separate = translateOneByOne(server, paths, settings, true);
        seasonMs.push_back(season.wallMs);
        oneByOneMs.push_back(oneByOne.wallMs);
        separateMs.push_back(separate.wallMs);
        for (const auto &[what, measured] : { std::pair<const char *, Measured>("season", season),
                 { "one by one", oneByOne }, { "one by one, a new window each", separate } })
            std::printf("{\"path\": \"%s\", \"episodes\": %d, \"entries\": %d, \"requests\": %d, \"texts_sent\": %d, "
                        "\"wall_ms\": %.1f}\n",
                what, settings.episodes, settings.entries, measured.requests, measured.texts, measured.wallMs);
    }
    const double seasonMedian = median(seasonMs);
    const double oneByOneMedian = median(oneByOneMs);
    const double separateMedian = median(separateMs);
    std::printf("{\"season_requests\": %d, \"one_by_one_requests\": %d, \"new_windows_requests\": %d, "
                "\"season_texts\": %d, \"one_by_one_texts\": %d, \"new_windows_texts\": %d, \"season_ms\": %.1f, "
                "\"one_by_one_ms\": %.1f, \"new_windows_ms\": %.1f, \"time_season_over_one_by_one\": %.3f, "
                "\"time_season_over_new_windows\": %.3f}\n",
        season.requests, oneByOne.requests, separate.requests, season.texts, oneByOne.texts, separate.texts,
        seasonMedian, oneByOneMedian, separateMedian, seasonMedian / oneByOneMedian, seasonMedian / separateMedian);
    finish(0);
}

// One process's share of the memory comparison: prints its peak resident memory.
int runMemoryPart(const QString &part, const Settings &settings)
{
    QTemporaryDir dir;
    const QStringList paths
        = writeSeason(dir.path(), part == QLatin1String("one") ? 1 : settings.episodes, settings.entries);
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    MainWindow window;
    useFake(window, server, 0);
    PaintCounter counter(&window);
    window.show();
    waitPaintedAndIdle(counter);
    if (part == QLatin1String("one")) {
        window.openChosenFile(paths.first());
        waitPaintedAndIdle(counter);
    } else {
        window.openChosenFiles(paths);
        waitPaintedAndIdle(counter);
        translateTimed(window);
        waitPaintedAndIdle(counter);
        window.on_pushButtonSaveFile_clicked();
        if (!window.lastOutcome().startsWith(QStringLiteral("已保存 %1 files").arg(paths.size()))) {
            std::fprintf(stderr, "the season was not saved: %s\n", qPrintable(window.lastOutcome()));
            return 1;
        }
        // Every episode shown once, as a person looking through the season would.
        for (int e = 0; e < paths.size(); ++e)
            window.showEpisode(e);
        waitPaintedAndIdle(counter);
    }
    std::printf("%ld\n", peakRssKb());
    finish(0);
}

int runMemory(const char *self, const Settings &settings)
{
    std::vector<double> one;
    std::vector<double> season;
    const QStringList common = { QStringLiteral("--episodes"), QString::number(settings.episodes),
        QStringLiteral("--entries"), QString::number(settings.entries) };
    for (int round = 0; round < settings.rounds; ++round) {
        for (const QString &part : { QStringLiteral("one"), QStringLiteral("season") }) {
            QProcess process;
            process.start(QString::fromLocal8Bit(self), QStringList { QStringLiteral("memory-part"), part } + common);
            if (!process.waitForFinished(600000) || process.exitCode() != 0) {
                std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
                return 1;
            }
            // A save prints the path it writes first: the figure is the last line.
            const double kb = process.readAllStandardOutput().trimmed().split('\n').last().toDouble();
            (part == QLatin1String("one") ? one : season).push_back(kb);
            std::printf("{\"path\": \"%s\", \"episodes\": %d, \"entries\": %d, \"peak_rss_kb\": %.0f}\n",
                qPrintable(part), part == QLatin1String("one") ? 1 : settings.episodes, settings.entries, kb);
        }
    }
    std::printf("{\"one_kb\": %.0f, \"season_kb\": %.0f, \"season_over_one\": %.3f}\n", median(one), median(season),
        median(season) / median(one));
    finish(0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: bench_season translate [--episodes N] [--entries N] [--latency MS] [--pause MS] [--rounds N]\n"
            "       bench_season memory [--episodes N] [--entries N] [--rounds N]\n");
        return 2;
    }
    const QString mode = QString::fromLatin1(argv[1]);
    Settings settings;
    int first = 2;
    QString part;
    if (mode == QLatin1String("memory-part") && argc >= 3) {
        part = QString::fromLatin1(argv[2]);
        first = 3;
    }
    if (mode.startsWith(QLatin1String("memory"))) {
        settings.episodes = 26;
        settings.entries = 1000;
    }
    for (int i = first; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--episodes") == 0)
            settings.episodes = value;
        else if (std::strcmp(argv[i], "--entries") == 0)
            settings.entries = value;
        else if (std::strcmp(argv[i], "--latency") == 0)
            settings.latencyMs = value;
        else if (std::strcmp(argv[i], "--pause") == 0)
            settings.pauseMs = value;
        else if (std::strcmp(argv[i], "--rounds") == 0)
            settings.rounds = value;
    }
    if (mode == QLatin1String("translate"))
        return runTranslate(settings);
    if (mode == QLatin1String("memory"))
        return runMemory(argv[0], settings);
    if (mode == QLatin1String("memory-part"))
        return runMemoryPart(part, settings);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
