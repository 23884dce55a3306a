#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>

// A block waited out: every address of the service refused (429, 503, a captcha or sorry page), so the job
// pauses and tries them all again, for as long as the service asked, else for a pause that doubles from the first
// to the longest, until one block has lasted its bound. An answer that translates ends the block. This holds what
// each address answered since it last translated, decides whether and how long to wait, and says it; the client
// runs the timers.
class BlockWait
{
public:
    // As TranslationClient::Options gives them.
    struct Limits {
        int firstPauseMs = 0;
        int longestPauseMs = 0;
        int boundMs = 0; // the longest one block is waited out; 0 ends the job at the first
    };

    // An address's last failed answer, as a failure message names it.
    struct Refusal {
        QString address; // "translate.googleapis.com"
        QString answer; // "HTTP 429", "no answer in time"
        bool block = false; // the service refused us: 429, 503, a sorry page or captcha, 403
        bool waitable = false; // a block that lifts in time: 429, 503, a sorry page or captcha
        int retryAfterMs = -1; // the pause the service asked for, or -1
    };

    explicit BlockWait(const Limits &limits)
        : m_limits(limits)
    {
    }

    // The pause before every address is tried again, the `pausesTaken`-th of a block that has lasted `lastedMs`:
    // `retryAfterMs` when the service asked for one (-1 when not), else the growing pause, cut to what is left of
    // the bound. -1 when nothing is left, or the pause asked for runs past the bound. Pure.
    static int pauseFor(const Limits &limits, int pausesTaken, int retryAfterMs, qint64 lastedMs);

    // Forgets everything: a new job.
    void reset();
    void refused(int address, const Refusal &refusal);
    // `address` translated: it is no longer refusing, and the block, if any, is over.
    void translated(int address);
    // Every address gets its tries again after a pause; what they answered before it is forgotten.
    void newRound();

    // How many addresses answered with a block that lifts in time since they last translated.
    int waitableCount() const;
    // The shortest pause an address asked for, and which address, or -1 for both.
    int shortestRetryAfterMs(int *address) const;
    // The pause before the next round, counted from the start of the block (which the first call starts), or -1
    // when the block has lasted its bound, or when the refusals hold nothing worth waiting for.
    int nextPauseMs();
    void pauseOver() { m_pausing = false; }
    bool pausing() const { return m_pausing; }
    qint64 lastedMs() const { return m_since.isValid() ? m_since.elapsed() : 0; }
    const Limits &limits() const { return m_limits; }

    // "the service blocked requests from this network (HTTP 429 from every address)", naming what each address
    // answered; empty when no address blocked. `addresses`: how many the client has.
    QString cause(int addresses) const;
    // Why the job ends at this block: the cause, how long it was waited out, and what to do.
    QString endMessage(int addresses) const;
    // The countdown while pausing, `leftMs` before the next round.
    QString countdown(qint64 leftMs) const;

    // "1:40", "12:05", "1:02:00".
    static QString clock(qint64 ms);
    // "45 s", "2 min 30 s", "30 min", "1 h 5 min".
    static QString span(qint64 ms);

private:
    Limits m_limits;
    QVector<Refusal> m_refusals; // per address; an empty address when it has not refused
    QElapsedTimer m_since; // since the block began; invalid outside one
    int m_pausesTaken = 0;
    bool m_pausing = false;
    int m_askedMs = -1; // a pause the service asked for that the bound has no room for, or -1
};
