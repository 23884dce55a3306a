// Window timings, each in its own process so that one measurement cannot warm up another.
//
//   bench_window --startup quendral|empty|label
//       Shows the window (or an empty QMainWindow of the same size, or one holding a single label)
//       and exits at the first idle after it painted; the caller times the whole process.
//   bench_window --list quendral <file> [<second file>]
//       Lists <file> into the shown window until painted and idle, fills column 1 with a
//       translation of every text the way Translate does, records the peak RSS, then lists
//       <second file> into the same, shown table. In between, fills column 1 again, alternately
//       without and with the review flags that Translate shows after the fill (into en), and reports
//       the medians and their ratio for two sets of replies: realistic (about 3 % flagged) and many
//       (about a quarter flagged). Also fills column 1 as a Translate does, as one undo step, against the fill alone.
//   bench_window --fill quendral <file>
//       Lists <file>, then fills column 1 in alternate rounds as Translate used to (all at the end) and as it
//       does now (answers of 100 rows arriving back to back, batched by the window), each followed by the
//       review flags; reports both medians, their ratio, and the cost of one 100-row batch filled and painted.
//   bench_window --list reference <file>
//       The same file read by the same reader, shown by a QTableView over a minimal model.
//   bench_window --list bare <file>
//       The same texts and translations put into a plain two-column QTableWidget; peak RSS.
//
// Prints one JSON object of milliseconds and kilobytes on standard output.

#include "benchSupport.h"
#include "mainwindow.h"
#include "ui/appIcon.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kWidth = 1076;
constexpr int kHeight = 614;

QString translationOf(const QString &text)
{
    return QStringLiteral("[tl] ") + text;
}

class TextModel : public QAbstractTableModel
{
public:
    void setTexts(QStringList texts)
    {
        beginResetModel();
        m_texts = std::move(texts);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_texts.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || index.column() != 0)
            return QVariant();
        return m_texts.at(index.row());
    }

private:
    QStringList m_texts;
};

// Shows `window` and waits until it has painted and gone idle.
void showAndSettle(QWidget &window, PaintCounter &counter)
{
    window.show();
    if (!waitPaintedAndIdle(counter)) {
        std::fprintf(stderr, "the window never painted\n");
        finish(1);
    }
}

double timeUntilIdle(PaintCounter &counter, const std::function<void()> &action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    if (!waitPaintedAndIdle(counter)) {
        std::fprintf(stderr, "nothing painted after the action\n");
        finish(1);
    }
    return elapsedMs(timer);
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int startup(const char *which)
{
    const bool quendral = std::strcmp(which, "quendral") == 0;
    if (quendral)
        setApplicationIdentity();
    QMainWindow *window = quendral ? new MainWindow : new QMainWindow;
    // The first text drawn loads the font configuration, which no empty window pays for.
    if (std::strcmp(which, "label") == 0)
        window->setCentralWidget(new QLabel(QStringLiteral("Quendral")));
    window->resize(kWidth, kHeight);
    PaintCounter counter(window);
    showAndSettle(*window, counter);
    finish(0);
}

int listQuendral(const QString &path, const QString &secondPath)
{
    setApplicationIdentity();
    MainWindow window;
    PaintCounter counter(&window);
    showAndSettle(window, counter);

    const double listMs = timeUntilIdle(counter, [&] { window.openChosenFile(path); });
    const int rows = window.tableWidget->rowCount();
    if (!window.sf.items || rows != window.sf.items->size() || rows == 0) {
        std::fprintf(stderr, "%s was not listed\n", qPrintable(path));
        finish(1);
    }

    QStringList sources;
    QVector<TranslationResult> results(rows);
    for (int i = 0; i < rows; ++i) {
        sources.append(window.sf.items->at(i).text);
        results[i].text = translationOf(sources.at(i));
    }
    const double fillMs = timeUntilIdle(counter, [&] { window.fillTranslations(results); });
    const QTableWidgetItem *last = window.tableWidget->item(rows - 1, 1);
    if (!last || last->text() != results.constLast().text) {
        std::fprintf(stderr, "column 1 was not filled\n");
        finish(1);
    }

    // Two sets of replies into en. Realistic: each as long as its source, one in 50 empty and one in 100 with
    // a client warning, about 3 % flagged. Many: the "[tl] " prefix pushes about a fifth of the lines over 42
    // characters, one in 20 empty and one in 50 with a warning.
    window.targetLanguage = QStringLiteral("en");
    QVector<TranslationResult> realistic(rows);
    for (int i = 0; i < rows; ++i)
        realistic[i].text = sources.at(i).toUpper();
    for (int i = 0; i < rows; i += 50)
        realistic[i].text.clear();
    for (int i = 7; i < rows; i += 100)
        realistic[i].warning = QStringLiteral("markup not put back whole");
    for (int i = 0; i < rows; i += 20)
        results[i].text.clear();
    for (int i = 7; i < rows; i += 50)
        results[i].warning = QStringLiteral("markup not put back whole");
    // Alternating rounds, so that neither side profits from a warmer process.
    const auto fill = [&](const QVector<TranslationResult> &replies) { window.fillTranslations(replies); };
    const auto fillAndFlag = [&](const QVector<TranslationResult> &replies) {
        window.fillTranslations(replies);
        window.showReviewFlags(sources, replies);
    };
    QVector<double> refillMs, flaggedFillMs, realisticRefillMs, realisticFlaggedFillMs, realisticStepFillMs;
    int flagged = 0;
    int realisticFlagged = 0;
    for (int round = 0; round < 5; ++round) {
        realisticRefillMs.append(timeUntilIdle(counter, [&] { fill(realistic); }));
        realisticFlaggedFillMs.append(timeUntilIdle(counter, [&] { fillAndFlag(realistic); }));
        realisticFlagged = window.rowsToReview().size();
        realisticStepFillMs.append(
            timeUntilIdle(counter, [&] { window.fillTranslationsAsOneStep(realistic, QStringLiteral("fr")); }));
        // Each step keeps the column it replaced; the peak memory below is that of one Translate.
        window.undoStack()->clear();
        refillMs.append(timeUntilIdle(counter, [&] { fill(results); }));
        flaggedFillMs.append(timeUntilIdle(counter, [&] { fillAndFlag(results); }));
        flagged = window.rowsToReview().size();
    }
    if (flagged < rows / 20 || realisticFlagged < rows / 50) {
        std::fprintf(stderr, "only %d and %d rows were flagged\n", realisticFlagged, flagged);
        finish(1);
    }
    results.clear();
    realistic.clear();
    sources.clear();
    const long rssKb = peakRssKb();

    double relistMs = -1;
    if (!secondPath.isEmpty()) {
        relistMs = timeUntilIdle(counter, [&] { window.openChosenFile(secondPath); });
        if (window.sf.filePath != secondPath || window.tableWidget->rowCount() != window.sf.items->size()) {
            std::fprintf(stderr, "%s was not listed\n", qPrintable(secondPath));
            finish(1);
        }
    }
    const double refill = median(refillMs);
    const double flaggedFill = median(flaggedFillMs);
    const double realisticRefill = median(realisticRefillMs);
    const double realisticFlaggedFill = median(realisticFlaggedFillMs);
    const double realisticStepFill = median(realisticStepFillMs);
    std::printf("{\"rows\": %d, \"list_ms\": %.2f, \"fill_ms\": %.2f, \"relist_ms\": %.2f, \"rss_kb\": %ld, "
                "\"refill_ms\": %.2f, \"flagged_fill_ms\": %.2f, \"flagged_rows\": %d, \"flag_ratio\": %.3f, "
                "\"realistic_refill_ms\": %.2f, \"realistic_flagged_fill_ms\": %.2f, "
                "\"realistic_flagged_rows\": %d, \"realistic_flag_ratio\": %.3f, \"step_fill_ms\": %.2f, "
                "\"step_ratio\": %.3f}\n",
        rows, listMs, fillMs, relistMs, rssKb, refill, flaggedFill, flagged, flaggedFill / refill, realisticRefill,
        realisticFlaggedFill, realisticFlagged, realisticFlaggedFill / realisticRefill, realisticStepFill,
        realisticStepFill / realisticRefill);
    finish(0);
}

// Column 1 filled with 100-row answers as a running Translate receives them, back to back with the event loop
// running in between (the window batches them), against the whole fill at the end as Translate did before;
// both end with the review flags. Rounds alternate and start from an empty column 1.
int fillQuendral(const QString &path)
{
    setApplicationIdentity();
    MainWindow window;
    PaintCounter counter(&window);
    showAndSettle(window, counter);
    timeUntilIdle(counter, [&] { window.openChosenFile(path); });
    const int rows = window.tableWidget->rowCount();
    if (rows == 0) {
        std::fprintf(stderr, "%s was not listed\n", qPrintable(path));
        finish(1);
    }
    window.targetLanguage = QStringLiteral("en");
    QStringList sources;
    QVector<TranslationResult> results(rows);
    for (int i = 0; i < rows; ++i) {
        sources.append(window.sf.items->at(i).text);
        results[i].text = sources.at(i).toUpper();
    }
    constexpr int kChunk = 100;
    QVector<QVector<int>> chunkRows;
    QVector<QVector<TranslationResult>> chunkResults;
    for (int first = 0; first < rows; first += kChunk) {
        QVector<int> part;
        for (int i = first; i < qMin(rows, first + kChunk); ++i)
            part.append(i);
        chunkRows.append(part);
        chunkResults.append(results.mid(first, part.size()));
    }
    const QVector<TranslationResult> empty(rows);
    const auto check = [&] {
        if (window.tableWidget->item(rows - 1, 1)->text() != results.constLast().text) {
            std::fprintf(stderr, "column 1 was not filled\n");
            finish(1);
        }
    };

    QVector<double> atEndMs, byChunksMs, oneBatchMs;
    for (int round = 0; round < 5; ++round) {
        timeUntilIdle(counter, [&] { window.fillTranslations(empty); });
        atEndMs.append(timeUntilIdle(counter, [&] {
            window.fillTranslations(results);
            window.showReviewFlags(sources, results);
        }));
        check();
        timeUntilIdle(counter, [&] { window.fillTranslations(empty); });
        byChunksMs.append(timeUntilIdle(counter, [&] {
            for (int k = 0; k < chunkRows.size(); ++k) {
                window.translationPartArrived(chunkRows.at(k), chunkResults.at(k));
                QCoreApplication::processEvents();
            }
            window.flushTranslationFill();
            window.showReviewFlags(sources, results);
        }));
        check();
    }
    // One answer of 100 rows in a batch of its own, painted: what each chunk costs when answers come a second
    // or more apart, as they do from the real service.
    timeUntilIdle(counter, [&] { window.fillTranslations(empty); });
    for (int k = 0; k < qMin(50, int(chunkRows.size())); ++k) {
        oneBatchMs.append(timeUntilIdle(counter, [&] {
            window.translationPartArrived(chunkRows.at(k), chunkResults.at(k));
            window.flushTranslationFill();
        }));
    }
    const double atEnd = median(atEndMs);
    const double byChunks = median(byChunksMs);
    std::printf("{\"rows\": %d, \"fill_at_end_ms\": %.2f, \"fill_by_chunks_ms\": %.2f, \"chunk_ratio\": %.3f, "
                "\"one_batch_ms\": %.2f}\n",
        rows, atEnd, byChunks, byChunks / atEnd, median(oneBatchMs));
    finish(0);
}

int listReference(const QString &path)
{
    QMainWindow window;
    window.resize(kWidth, kHeight);
    auto *view = new QTableView;
    auto *model = new TextModel;
    view->setModel(model);
    window.setCentralWidget(view);
    PaintCounter counter(&window);
    showAndSettle(window, counter);

    const double listMs = timeUntilIdle(counter, [&] { model->setTexts(textsOf(path)); });
    std::printf("{\"rows\": %d, \"list_ms\": %.2f, \"rss_kb\": %ld}\n", model->rowCount(), listMs, peakRssKb());
    finish(0);
}

int listBare(const QString &path)
{
    QMainWindow window;
    window.resize(kWidth, kHeight);
    auto *table = new QTableWidget;
    window.setCentralWidget(table);
    PaintCounter counter(&window);
    showAndSettle(window, counter);

    const double listMs = timeUntilIdle(counter, [&] {
        const QStringList texts = textsOf(path);
        table->setColumnCount(2);
        table->setRowCount(texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            table->setItem(i, 0, new QTableWidgetItem(texts.at(i)));
            table->setItem(i, 1, new QTableWidgetItem(translationOf(texts.at(i))));
        }
    });
    std::printf("{\"rows\": %d, \"list_ms\": %.2f, \"rss_kb\": %ld}\n", table->rowCount(), listMs, peakRssKb());
    finish(0);
}

int usage()
{
    std::fprintf(stderr,
        "usage: bench_window --startup quendral|empty|label\n"
        "       bench_window --list quendral <file> [<second file>]\n"
        "       bench_window --list reference|bare <file>\n"
        "       bench_window --fill quendral <file>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // As main.cpp sets them, for every window measured here.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--startup") == 0)
        return startup(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--fill") == 0 && std::strcmp(argv[2], "quendral") == 0)
        return fillQuendral(QString::fromLocal8Bit(argv[3]));
    if (argc < 4 || std::strcmp(argv[1], "--list") != 0)
        return usage();
    const QString path = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[2], "quendral") == 0)
        return listQuendral(path, argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());
    if (std::strcmp(argv[2], "reference") == 0)
        return listReference(path);
    if (std::strcmp(argv[2], "bare") == 0)
        return listBare(path);
    return usage();
}
