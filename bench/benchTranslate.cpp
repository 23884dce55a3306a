// Translation against the loopback fake service, which waits a fixed latency before each answer.
// The ideal wall time is requests x latency + (requests - 1) x the pause the client keeps between
// requests; whatever is above it is the client's and the window's own cost.
//
//   bench_translate client|window <file> [--latency MS] [--pause MS] [--runs N]
//
// client: ServiceTranslate::t with the file's texts, as Translate calls it.
// window: the Translate action of a shown window that lists <file>, until painted and idle.
// Prints one JSON object per run.

#include "benchSupport.h"
#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "serviceTranslate.h"

#include <QApplication>
#include <QStatusBar>

#include <cstring>

namespace
{

struct Settings {
    int latencyMs = 50;
    int pauseMs = 100;
    int runs = 1;
};

void report(const char *path, int texts, int requests, double wallMs, const Settings &settings)
{
    const double idealMs = double(requests) * settings.latencyMs + double(qMax(requests - 1, 0)) * settings.pauseMs;
    std::printf("{\"path\": \"%s\", \"texts\": %d, \"requests\": %d, \"latency_ms\": %d, \"pause_ms\": %d, "
                "\"wall_ms\": %.2f, \"ideal_ms\": %.2f, \"overhead\": %.4f}\n",
        path, texts, requests, settings.latencyMs, settings.pauseMs, wallMs, idealMs, wallMs / idealMs - 1);
    std::fflush(stdout);
}

int runClient(const QString &file, const Settings &settings)
{
    const QStringList texts = textsOf(file);
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    server.setLatencyMs(settings.latencyMs);
    TranslationClient::Options options;
    options.chunkPauseMs = settings.pauseMs;
    options.mirrorHost = server.baseUrl();
    for (int run = 0; run < settings.runs; ++run) {
        const int before = server.requestCount();
        ServiceTranslate service({ server.baseUrl() }, options);
        QElapsedTimer timer;
        timer.start();
        const TranslationOutcome outcome = service.t(texts, QStringLiteral("en"));
        const double wallMs = elapsedMs(timer);
        if (!outcome.ok() || outcome.results.size() != texts.size()) {
            std::fprintf(stderr, "translation failed: %s\n", qPrintable(outcome.error));
            return 1;
        }
        report("client", texts.size(), server.requestCount() - before, wallMs, settings);
    }
    finish(0);
}

int runWindow(const QString &file, const Settings &settings)
{
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    server.setLatencyMs(settings.latencyMs);

    MainWindow window;
    window.translateHosts = QStringList { server.baseUrl() };
    window.translateOptions.chunkPauseMs = settings.pauseMs;
    window.translateOptions.mirrorHost = server.baseUrl();
    PaintCounter counter(&window);
    window.show();
    waitPaintedAndIdle(counter);
    window.openChosenFile(file);
    waitPaintedAndIdle(counter);
    const int rows = window.tableWidget->rowCount();

    for (int run = 0; run < settings.runs; ++run) {
        const int before = server.requestCount();
        QElapsedTimer timer;
        timer.start();
        window.on_pushButtonTranslate_clicked();
        waitPaintedAndIdle(counter);
        const double wallMs = elapsedMs(timer);
        const QTableWidgetItem *last = window.tableWidget->item(rows - 1, 1);
        if (!window.canBeSave || !last || last->text().isEmpty()
            || last->text() == window.tableWidget->item(rows - 1, 0)->text()) {
            std::fprintf(stderr, "the window did not fill its translations: %s / %s\n",
                qPrintable(window.statusBar()->currentMessage()), last ? qPrintable(last->text()) : "no cell");
            return 1;
        }
        report("window", rows, server.requestCount() - before, wallMs, settings);
    }
    finish(0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_translate client|window <file> [--latency MS] [--pause MS] [--runs N]\n");
        return 2;
    }
    Settings settings;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--latency") == 0)
            settings.latencyMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pause") == 0)
            settings.pauseMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            settings.runs = std::atoi(argv[i + 1]);
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "client") == 0)
        return runClient(file, settings);
    if (std::strcmp(argv[1], "window") == 0)
        return runWindow(file, settings);
    return 2;
}
