#pragma once

#include "subrip/subripReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

// Counts the paint events of every widget in one top-level window.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            ++paints;
        return false;
    }

private:
    QWidget *m_window;
};

// Runs the event loop until the window has painted since the call and a whole pass
// of the loop (ended by a zero timer, which runs after posted events such as
// UpdateRequest) painted nothing more. False when nothing painted within `timeoutMs`.
inline bool waitPaintedAndIdle(PaintCounter &counter, int timeoutMs = 300000)
{
    QElapsedTimer clock;
    clock.start();
    int seen = counter.paints;
    bool painted = false;
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    while (clock.elapsed() < timeoutMs) {
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        if (counter.paints != seen) {
            seen = counter.paints;
            painted = true;
            continue;
        }
        if (painted)
            return true;
        // Nothing to paint yet (an expose from the X server is on its way): sleep in the loop, not spin.
        wake.start(20);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wake.stop();
    }
    return false;
}

inline long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline QStringList textsOf(const QString &path)
{
    const SubripReadResult read = readSubripFile(path);
    if (!read.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(read.error));
        std::exit(1);
    }
    QStringList texts;
    texts.reserve(read.document->size());
    for (const SubtitleItem &item : *read.document)
        texts.append(item.text);
    return texts;
}

// Tearing down 200,000 cells is not part of any measurement, and would only make a full run longer.
[[noreturn]] inline void finish(int code = 0)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
