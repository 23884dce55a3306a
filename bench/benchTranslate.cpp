// Translation against the loopback fake service, which waits a fixed latency before each answer.
// The ideal wall time is requests x latency + (requests - 1) x the pause the client keeps between
// requests; whatever is above it is the client's and the window's own cost.
//
//   bench_translate client|window <file> [--latency MS] [--pause MS] [--runs N]
//   bench_translate memory [--latency MS] [--pause MS]
//   bench_translate store [--latency MS] [--pause MS]
//   bench_translate kept <file> [--latency MS] [--pause MS]
//   bench_translate peak <file> [--latency MS] [--pause MS]
//   bench_translate sentences [--latency MS] [--pause MS]
//
// client: ServiceTranslate::t with the file's texts, as Translate calls it.
// window: the Translate action of a shown window that lists <file>, until painted and idle.
// memory: a 10,000-entry film with 30 % repeated texts, side by side: every text sent as listed (the client
//   before its memory) against each distinct text once; then a Translate blocked at 60 % of its requests
//   and the retry that follows, against a full run.
// store: 10,000 distinct texts, side by side: a Translate whose answers are kept in memory only against one that
//   also commits each to a store file; the file's size; then the window's Translate of the whole film from a
//   store that holds it all (a new window: nothing in its memory) against a second Translate from memory.
// kept: the unsaved work of a listed <file> (100,000 entries), in a window with a store: 30 single-cell edits of a
//   translated column, each written on its own (bytes the process wrote, the longest the event loop waited); then
//   the window's Translate of <file> with the store and without it, side by side (wall time, longest wait of the
//   loop, bytes written against the bytes the store keeps afterwards).
// peak: the window's Translate of <file> (latency and pause 0 unless given), the process's resident memory before
//   the listing, once listed, at its peak and once the Translate has ended, against the file's size. The fake's
//   record of each request is dropped as it comes: the program's memory is measured, not the fake's.
// sentences: a 1,500-entry film of which about a quarter of the entries hold sentences run over two or three, side
//   by side: every entry sent alone against the sentences sent whole (the fake puts each sentence's parts the
//   other way round); requests, texts sent, and the entries whose own words came back to them.
// Prints one JSON object per run.

#include "benchSupport.h"
#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "serviceTranslate.h"

#include "translation/sentenceGroups.h"
#include "translation/translationMemory.h"
#include "translation/translationStore.h"

#include "document/translationDocument.h"
#include "document/workAutosave.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include <malloc.h>
#include <unistd.h>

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

// The fake listening with the settings' latency, and the client options that reach it with the settings' pause.
bool startFake(FakeTranslateServer *server, const Settings &settings, TranslationClient::Options *options)
{
    if (!server->listen())
        return false;
    server->setLatencyMs(settings.latencyMs);
    options->chunkPauseMs = settings.pauseMs;
    options->mirrorHost = server->baseUrl();
    return true;
}

struct ClientRun {
    int requests = 0;
    double wallMs = 0;
    TranslationOutcome outcome;
};

// ServiceTranslate::t with `texts`, as Translate calls it.
ClientRun timedTranslate(FakeTranslateServer &server, const QStringList &texts,
    const TranslationClient::Options &options, TranslationMemory *memory = nullptr)
{
    ClientRun run;
    const int before = server.requestCount();
    ServiceTranslate service({ server.baseUrl() }, options, memory);
    QElapsedTimer timer;
    timer.start();
    run.outcome = service.t(texts, QStringLiteral("en"));
    run.wallMs = elapsedMs(timer);
    run.requests = server.requestCount() - before;
    return run;
}

int runClient(const QString &file, const Settings &settings)
{
    const QStringList texts = textsOf(file);
    FakeTranslateServer server;
    TranslationClient::Options options;
    if (!startFake(&server, settings, &options))
        return 1;
    for (int run = 0; run < settings.runs; ++run) {
        const ClientRun timed = timedTranslate(server, texts, options);
        if (!timed.outcome.ok() || timed.outcome.results.size() != texts.size()) {
            std::fprintf(stderr, "translation failed: %s\n", qPrintable(timed.outcome.error));
            return 1;
        }
        report("client", texts.size(), timed.requests, timed.wallMs, settings);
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
        // The job runs beside the window: it ends when the window no longer translates and has painted.
        while (window.isTranslating())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

long currentRssKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

int runPeak(const QString &file, const Settings &settings)
{
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    server.setLatencyMs(settings.latencyMs);
    QObject::connect(&server, &FakeTranslateServer::requestReceived, &server,
        [&server](int index) { server.requests[index] = FakeTranslateServer::Request(); });

    MainWindow window;
    window.translateHosts = QStringList { server.baseUrl() };
    window.translateOptions.chunkPauseMs = settings.pauseMs;
    window.translateOptions.mirrorHost = server.baseUrl();
    PaintCounter counter(&window);
    window.show();
    waitPaintedAndIdle(counter);
    const long idleKb = currentRssKb();
    window.openChosenFile(file);
    waitPaintedAndIdle(counter);
    const long listedKb = currentRssKb();
    const long listedPeakKb = peakRssKb();
    const int rows = window.tableWidget->rowCount();

    QElapsedTimer timer;
    timer.start();
    window.on_pushButtonTranslate_clicked();
    while (window.isTranslating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitPaintedAndIdle(counter);
    const double wallMs = elapsedMs(timer);
    const QTableWidgetItem *last = window.tableWidget->item(rows - 1, 1);
    if (!window.canBeSave || !last || last->text().isEmpty()) {
        std::fprintf(
            stderr, "the window did not fill its translations: %s\n", qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }
    const long peakKb = peakRssKb();
    const long afterKb = currentRssKb();
    // What the heap holds against what it has taken from the system: what a Translate freed and kept.
    const struct mallinfo2 heap = mallinfo2();
    const long heapInUseKb = long(heap.uordblks / 1024);
    const long heapFreeKb = long(heap.fordblks / 1024);
    const double fileKb = double(QFileInfo(file).size()) / 1024;
    std::printf("{\"path\": \"peak\", \"texts\": %d, \"requests\": %d, \"wall_ms\": %.2f, \"file_kb\": %.0f, "
                "\"idle_rss_kb\": %ld, \"listed_rss_kb\": %ld, \"listed_peak_rss_kb\": %ld, \"peak_rss_kb\": %ld, "
                "\"after_rss_kb\": %ld, \"heap_in_use_kb\": %ld, \"heap_free_kb\": %ld, \"peak_ratio\": %.2f, "
                "\"peak_over_idle_ratio\": %.2f, "
                "\"listed_ratio\": %.2f, \"after_ratio\": %.2f}\n",
        rows, server.requestCount(), wallMs, fileKb, idleKb, listedKb, listedPeakKb, peakKb, afterKb, heapInUseKb,
        heapFreeKb, peakKb / fileKb, (peakKb - idleKb) / fileKb, listedKb / fileKb, afterKb / fileKb);
    std::fflush(stdout);
    finish(0);
}

bool sameTexts(const QVector<TranslationResult> &a, const QVector<TranslationResult> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const TranslationResult &x, const TranslationResult &y) { return x.text == y.text; });
}

// Entry i repeats an earlier one with a chance of 30 %, as films repeat "Yes.", "No." and their songs' lines.
QStringList filmWithRepeats(int entries, int *repeats)
{
    QRandomGenerator random(7);
    QStringList texts;
    *repeats = 0;
    for (int i = 0; i < entries; ++i) {
        if (i > 0 && random.bounded(100) < 30) {
            texts.append(texts.at(random.bounded(i)));
            ++*repeats;
        } else {
            texts.append(QStringLiteral("Line %1 of the film, as somebody says it.").arg(i));
        }
    }
    return texts;
}

int runMemory(const Settings &settings)
{
    int repeats = 0;
    const QStringList texts = filmWithRepeats(10000, &repeats);
    FakeTranslateServer server;
    TranslationClient::Options options;
    if (!startFake(&server, settings, &options))
        return 1;
    const auto translate = [&server, &texts](const TranslationClient::Options &runOptions, TranslationMemory *memory) {
        return timedTranslate(server, texts, runOptions, memory);
    };

    TranslationClient::Options everyText = options;
    everyText.sendRepeatsOnce = false;
    const ClientRun listed = translate(everyText, nullptr);
    TranslationMemory memory;
    const ClientRun once = translate(options, &memory);
    if (!listed.outcome.ok() || !once.outcome.ok() || !sameTexts(listed.outcome.results, once.outcome.results)) {
        std::fprintf(stderr, "the two runs differ or failed: %s %s\n", qPrintable(listed.outcome.error),
            qPrintable(once.outcome.error));
        return 1;
    }
    report("every text as listed", texts.size(), listed.requests, listed.wallMs, settings);
    report("each distinct text once", texts.size(), once.requests, once.wallMs, settings);

    TranslationMemory afterFailure;
    server.setQuota(once.requests * 6 / 10);
    // The block ends the run at once rather than being waited out.
    TranslationClient::Options blockEnds = options;
    blockEnds.blockWaitLimitMs = 0;
    const ClientRun failed = translate(blockEnds, &afterFailure);
    server.setQuota(-1);
    const ClientRun retry = translate(options, &afterFailure);
    if (failed.outcome.ok() || !retry.outcome.ok() || !sameTexts(retry.outcome.results, once.outcome.results)) {
        std::fprintf(stderr, "the blocked run and its retry went wrong: %s / %s\n", qPrintable(failed.outcome.error),
            qPrintable(retry.outcome.error));
        return 1;
    }
    report("blocked at 60 %", texts.size(), failed.requests, failed.wallMs, settings);
    report("retry after the block", texts.size(), retry.requests, retry.wallMs, settings);

    std::printf("{\"repeated_share\": %.3f, \"requests_once_over_listed\": %.3f, \"wall_once_over_listed\": %.3f, "
                "\"requests_retry_over_full\": %.3f, \"wall_retry_over_full\": %.3f}\n",
        double(repeats) / texts.size(), double(once.requests) / listed.requests, once.wallMs / listed.wallMs,
        double(retry.requests) / once.requests, retry.wallMs / once.wallMs);
    finish(0);
}

// The window's Translate of a listed film, until painted and idle: wall time and requests.
bool timedWindowTranslate(MainWindow &window, PaintCounter &counter, FakeTranslateServer &server, ClientRun *run)
{
    const int before = server.requestCount();
    QElapsedTimer timer;
    timer.start();
    window.on_pushButtonTranslate_clicked();
    // The job runs beside the window: idle is not done.
    while (window.isTranslating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitPaintedAndIdle(counter);
    run->wallMs = elapsedMs(timer);
    run->requests = server.requestCount() - before;
    const int last = window.tableWidget->rowCount() - 1;
    return window.canBeSave && last >= 0 && window.tableWidget->item(last, 1)
        && !window.tableWidget->item(last, 1)->text().isEmpty();
}

int runStore(const Settings &settings)
{
    QStringList texts;
    for (int i = 0; i < 10000; ++i)
        texts.append(QStringLiteral("Line %1 of the film, as somebody says it.").arg(i));
    QTemporaryDir dir;
    FakeTranslateServer server;
    TranslationClient::Options options;
    if (!dir.isValid() || !startFake(&server, settings, &options))
        return 1;
    const QString storePath = dir.filePath(QStringLiteral("translations.sqlite"));

    // Storing the answers as they come.
    TranslationMemory inMemory;
    const ClientRun memoryOnly = timedTranslate(server, texts, options, &inMemory);
    ClientRun withStore;
    {
        TranslationStore store(storePath);
        TranslationMemory stored;
        stored.setStore(&store);
        withStore = timedTranslate(server, texts, options, &stored);
        if (!memoryOnly.outcome.ok() || !withStore.outcome.ok() || store.translationCount() != texts.size()) {
            std::fprintf(stderr, "storing failed: %s %s\n", qPrintable(memoryOnly.outcome.error),
                qPrintable(withStore.outcome.error));
            return 1;
        }
    }
    report("answers kept in memory", texts.size(), memoryOnly.requests, memoryOnly.wallMs, settings);
    report("answers committed to the store", texts.size(), withStore.requests, withStore.wallMs, settings);
    // The last connection closed folds the log into the file.
    const qint64 fileBytes = QFileInfo(storePath).size() + QFileInfo(storePath + QLatin1String("-wal")).size();

    // The whole film from what is kept: a window whose memory holds it, and a new window with only the store.
    const QString film = dir.filePath(QStringLiteral("film.srt"));
    QByteArray subrip;
    for (int i = 0; i < texts.size(); ++i)
        subrip += QByteArray::number(i + 1) + "\n00:00:01,000 --> 00:00:02,000\n" + texts.at(i).toUtf8() + "\n\n";
    QFile out(film);
    if (!out.open(QIODevice::WriteOnly) || out.write(subrip) != subrip.size())
        return 1;
    out.close();
    ClientRun fromMemory;
    ClientRun fromStore;
    for (const bool useStore : { false, true }) {
        MainWindow window;
        window.translateHosts = QStringList { server.baseUrl() };
        window.translateOptions = options;
        window.comboBoxDeSt->setCurrentText(QStringLiteral("en"));
        if (useStore)
            window.translationStorePath = storePath;
        PaintCounter counter(&window);
        window.show();
        waitPaintedAndIdle(counter);
        window.openChosenFile(film);
        waitPaintedAndIdle(counter);
        ClientRun first;
        if (!useStore && !timedWindowTranslate(window, counter, server, &first))
            return 1;
        if (!timedWindowTranslate(window, counter, server, useStore ? &fromStore : &fromMemory)) {
            std::fprintf(stderr, "the window did not fill its translations: %s\n",
                qPrintable(window.statusBar()->currentMessage()));
            return 1;
        }
    }
    std::printf("{\"path\": \"filled from memory\", \"texts\": %d, \"requests\": %d, \"wall_ms\": %.2f}\n",
        int(texts.size()), fromMemory.requests, fromMemory.wallMs);
    std::printf("{\"path\": \"filled from the store\", \"texts\": %d, \"requests\": %d, \"wall_ms\": %.2f}\n",
        int(texts.size()), fromStore.requests, fromStore.wallMs);
    std::printf("{\"store_bytes_per_10000\": %lld, \"wall_store_over_memory\": %.3f, "
                "\"fill_store_over_memory\": %.3f, \"requests_from_store\": %d}\n",
        fileBytes * 10000 / texts.size(), withStore.wallMs / memoryOnly.wallMs, fromStore.wallMs / fromMemory.wallMs,
        fromStore.requests);
    finish(0);
}

// Bytes this process has handed to write() and its kin so far, its threads' included (/proc/self/io "wchar"):
// what SQLite writes to the store, its log and the file's pages alike.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The longest time the event loop went without a turn, from a timer that should fire every kTickMs.
class FreezeMeter : public QObject
{
public:
    static constexpr int kTickMs = 5;
    FreezeMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (now - m_lastNs > m_longestNs) {
                m_longestNs = now - m_lastNs;
                m_longestAtNs = m_lastNs;
            }
            m_lastNs = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    // The longest gap, less the tick itself.
    double longestMs() const { return qMax(0.0, double(m_longestNs) / 1e6 - kTickMs); }
    // When it began, since start().
    double longestAtMs() const { return double(m_longestAtNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestAtNs = 0;
};

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the store keeps: its pages in use, free pages left out.
qint64 storeBytes(const QString &storePath)
{
    sqlite3 *db = nullptr;
    qint64 bytes = -1;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *pages = nullptr;
        if (sqlite3_prepare_v2(db,
                "SELECT (SELECT page_count FROM pragma_page_count()) - (SELECT freelist_count FROM "
                "pragma_freelist_count()), (SELECT page_size FROM pragma_page_size())",
                -1, &pages, nullptr)
                == SQLITE_OK
            && sqlite3_step(pages) == SQLITE_ROW)
            bytes = sqlite3_column_int64(pages, 0) * sqlite3_column_int64(pages, 1);
        sqlite3_finalize(pages);
    }
    sqlite3_close(db);
    return bytes;
}

int runKept(const QString &file, const Settings &settings)
{
    QTemporaryDir dir;
    FakeTranslateServer server;
    TranslationClient::Options options;
    if (!dir.isValid() || !startFake(&server, settings, &options))
        return 1;
    const QString storePath = dir.filePath(QStringLiteral("translations.sqlite"));
    const QStringList texts = textsOf(file);
    const int rows = int(texts.size());

    // 30 edits of a translated column, each on its own a moment after the one before.
    {
        MainWindow window;
        window.translateHosts = QStringList { server.baseUrl() };
        window.translateOptions = options;
        window.translationStorePath = storePath;
        PaintCounter counter(&window);
        window.show();
        waitPaintedAndIdle(counter);
        window.openChosenFile(file);
        waitPaintedAndIdle(counter);
        QVector<TranslationResult> filled(rows);
        for (int row = 0; row < rows; ++row)
            filled[row].text = QLatin1String("[en] ") + texts.at(row);
        window.fillTranslationsAsOneStep(filled, QStringLiteral("en"));
        // Kept whole before the edits begin.
        runLoopFor(3 * WorkAutosave::kWriteDelayMs + 5000);
        FreezeMeter freezes;
        const qint64 before = bytesWritten();
        freezes.start();
        QElapsedTimer clock;
        clock.start();
        for (int edit = 0; edit < 30; ++edit) {
            window.document()->editTranslation(edit * (rows / 30), QStringLiteral("hand edit %1").arg(edit));
            runLoopFor(WorkAutosave::kWriteDelayMs + 100);
        }
        const double editMs = elapsedMs(clock);
        const qint64 written = bytesWritten() - before;
        std::printf("{\"path\": \"30 single-cell edits kept\", \"rows\": %d, \"bytes_written\": %lld, "
                    "\"longest_freeze_ms\": %.2f, \"wall_ms\": %.2f}\n",
            rows, written, freezes.longestMs(), editMs);
        std::fflush(stdout);
        window.document()->setModified(false);
    }

    // The Translate with the store against without, each in a new window, after a warm-up of the fake.
    struct Translated {
        double wallMs = 0;
        double freezeMs = 0;
        double freezeAtMs = 0;
        qint64 written = 0;
        qint64 kept = 0;
        int requests = 0;
    };
    QFile::remove(storePath);
    QFile::remove(storePath + QLatin1String("-wal"));
    QFile::remove(storePath + QLatin1String("-shm"));
    Translated result[2];
    for (const bool useStore : { false, true }) {
        Translated &run = result[useStore ? 1 : 0];
        const qint64 before = bytesWritten();
        {
            MainWindow window;
            window.translateHosts = QStringList { server.baseUrl() };
            window.translateOptions = options;
            window.comboBoxDeSt->setCurrentText(QStringLiteral("en"));
            if (useStore)
                window.translationStorePath = storePath;
            PaintCounter counter(&window);
            window.show();
            waitPaintedAndIdle(counter);
            window.openChosenFile(file);
            waitPaintedAndIdle(counter);
            const int requestsBefore = server.requestCount();
            FreezeMeter freezes;
            freezes.start();
            QElapsedTimer clock;
            clock.start();
            window.on_pushButtonTranslate_clicked();
            while (window.isTranslating())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            waitPaintedAndIdle(counter);
            run.wallMs = elapsedMs(clock);
            // The fill kept as the work of the listing, a moment after the end.
            runLoopFor(3 * WorkAutosave::kWriteDelayMs);
            run.freezeMs = freezes.longestMs();
            run.freezeAtMs = freezes.longestAtMs();
            run.requests = server.requestCount() - requestsBefore;
            if (!window.canBeSave) {
                std::fprintf(stderr, "the window did not fill its translations: %s\n",
                    qPrintable(window.statusBar()->currentMessage()));
                return 1;
            }
            window.document()->setModified(false);
        }
        // The window's store closed: its log is in the file.
        run.written = bytesWritten() - before;
        run.kept = useStore ? storeBytes(storePath) : 0;
        std::printf(
            "{\"path\": \"window Translate, store %s\", \"texts\": %d, \"requests\": %d, "
            "\"wall_ms\": %.2f, \"longest_freeze_ms\": %.2f, \"longest_freeze_at_ms\": %.0f, \"bytes_written\": %lld, "
            "\"store_bytes\": %lld}\n",
            useStore ? "on" : "off", rows, run.requests, run.wallMs, run.freezeMs, run.freezeAtMs, run.written,
            run.kept);
        std::fflush(stdout);
    }
    // What the store wrote: the run with it, less the same run without (the sockets to the fake and the rest).
    const qint64 storeWritten = result[1].written - result[0].written;
    std::printf("{\"wall_store_over_none\": %.3f, \"store_written_bytes\": %lld, \"store_written_over_kept\": %.3f, "
                "\"longest_freeze_ms_store\": %.2f, \"longest_freeze_ms_none\": %.2f}\n",
        result[1].wallMs / result[0].wallMs, storeWritten, double(storeWritten) / qMax<qint64>(1, result[1].kept),
        result[1].freezeMs, result[0].freezeMs);
    finish(0);
}

// About one entry in ten opens a sentence that runs over two entries, one in thirty over three; the rest stand alone.
QStringList filmWithSentences(int entries, QVector<SentenceGroups::CueSpan> *spans, int *sentences)
{
    *sentences = 0;
    QRandomGenerator random(11);
    QStringList texts;
    while (texts.size() < entries) {
        const int i = int(texts.size());
        const int roll = int(random.bounded(100));
        if (roll < 10 && i + 2 <= entries) {
            texts.append(QStringLiteral("When we came to the river at line %1,").arg(i));
            texts.append(QStringLiteral("the boat had gone without us."));
            ++*sentences;
        } else if (roll < 13 && i + 3 <= entries) {
            texts.append(QStringLiteral("And the man who sold it at line %1").arg(i));
            texts.append(QStringLiteral("never told anybody where he"));
            texts.append(QStringLiteral("had hidden the money."));
            ++*sentences;
        } else {
            texts.append(QStringLiteral("Line %1 of the film, as somebody says it.").arg(i));
        }
    }
    for (int i = 0; i < texts.size(); ++i)
        spans->append(SentenceGroups::CueSpan { qint64(i) * 2200, qint64(i) * 2200 + 2000 });
    return texts;
}

int runSentences(const Settings &settings)
{
    QVector<SentenceGroups::CueSpan> spans;
    int sentences = 0;
    const QStringList texts = filmWithSentences(1500, &spans, &sentences);
    FakeTranslateServer server;
    TranslationClient::Options options;
    if (!startFake(&server, settings, &options))
        return 1;
    server.setReverseAnchors(true);
    options.sendRepeatsOnce = false; // every entry counts, as listed
    double wallMs[2] = { 0, 0 };
    int requests[2] = { 0, 0 };
    int sent[2] = { 0, 0 };
    int ownWords[2] = { 0, 0 };
    for (const bool group : { false, true }) {
        options.groupSentences = group;
        TranslationClient client({ server.baseUrl() }, options);
        TranslationOutcome outcome;
        QEventLoop loop;
        QObject::connect(&client, &TranslationClient::finished, &loop, [&outcome, &loop](const TranslationOutcome &o) {
            outcome = o;
            loop.quit();
        });
        const int before = server.requestCount();
        const int textsBefore = int(sentTexts(server).size());
        QElapsedTimer timer;
        timer.start();
        client.start(texts, QStringLiteral("en"), spans);
        loop.exec();
        wallMs[group] = elapsedMs(timer);
        requests[group] = server.requestCount() - before;
        sent[group] = int(sentTexts(server).size()) - textsBefore;
        if (!outcome.ok() || outcome.results.size() != texts.size()) {
            std::fprintf(stderr, "translation failed: %s\n", qPrintable(outcome.error));
            return 1;
        }
        // The fake marks each part where it stands: an entry with its own words reads "[en] " and its source.
        for (int i = 0; i < texts.size(); ++i)
            ownWords[group] += outcome.results.at(i).text == QStringLiteral("[en] ") + texts.at(i) ? 1 : 0;
        std::printf("{\"path\": \"%s\", \"entries\": %d, \"requests\": %d, \"texts_sent\": %d, "
                    "\"entries_with_their_own_words\": %d, \"wall_ms\": %.2f}\n",
            group ? "sentences sent whole" : "every entry alone", int(texts.size()), requests[group], sent[group],
            ownWords[group], wallMs[group]);
    }
    std::printf(
        "{\"sentences_over_entries\": %d, \"texts_grouped_over_alone\": %.3f, \"requests_grouped_over_alone\": %.3f, "
        "\"wall_grouped_over_alone\": %.3f}\n",
        sentences, double(sent[1]) / sent[0], double(requests[1]) / requests[0], wallMs[1] / wallMs[0]);
    std::fflush(stdout);
    finish(0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool memory = argc >= 2
        && (std::strcmp(argv[1], "memory") == 0 || std::strcmp(argv[1], "store") == 0
            || std::strcmp(argv[1], "sentences") == 0);
    if (argc < 3 && !memory) {
        std::fprintf(stderr,
            "usage: bench_translate client|window <file> [--latency MS] [--pause MS] [--runs N]\n"
            "       bench_translate memory|store|sentences [--latency MS] [--pause MS]\n"
            "       bench_translate kept <file> [--latency MS] [--pause MS]\n"
            "       bench_translate peak <file> [--latency MS] [--pause MS]\n");
        return 2;
    }
    Settings settings;
    if (std::strcmp(argv[1], "peak") == 0) {
        settings.latencyMs = 0;
        settings.pauseMs = 0;
    }
    for (int i = memory ? 2 : 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--latency") == 0)
            settings.latencyMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pause") == 0)
            settings.pauseMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            settings.runs = std::atoi(argv[i + 1]);
    }
    if (std::strcmp(argv[1], "sentences") == 0)
        return runSentences(settings);
    if (memory)
        return std::strcmp(argv[1], "store") == 0 ? runStore(settings) : runMemory(settings);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "client") == 0)
        return runClient(file, settings);
    if (std::strcmp(argv[1], "window") == 0)
        return runWindow(file, settings);
    if (std::strcmp(argv[1], "kept") == 0)
        return runKept(file, settings);
    if (std::strcmp(argv[1], "peak") == 0)
        return runPeak(file, settings);
    return 2;
}
