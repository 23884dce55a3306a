#include "translation/blockWait.h"

#include <QStringList>

#include <algorithm>

int BlockWait::pauseFor(const Limits &limits, int pausesTaken, int retryAfterMs, qint64 lastedMs)
{
    const qint64 left = qint64(limits.boundMs) - qMax<qint64>(0, lastedMs);
    if (limits.boundMs <= 0 || left <= 0)
        return -1;
    if (retryAfterMs >= 0)
        return retryAfterMs <= left ? retryAfterMs : -1;
    const qint64 longest = qMax(0, limits.longestPauseMs);
    qint64 pause = std::min<qint64>(qMax(0, limits.firstPauseMs), longest);
    for (int i = 0; i < pausesTaken && pause < longest; ++i)
        pause = std::min(pause * 2, longest);
    return int(std::min(pause, left));
}

void BlockWait::reset()
{
    m_refusals.clear();
    m_since.invalidate();
    m_pausesTaken = 0;
    m_pausing = false;
    m_askedMs = -1;
}

void BlockWait::refused(int address, const Refusal &refusal)
{
    if (address < 0)
        return;
    if (address >= m_refusals.size())
        m_refusals.resize(address + 1);
    m_refusals[address] = refusal;
}

void BlockWait::translated(int address)
{
    if (address >= 0 && address < m_refusals.size())
        m_refusals[address] = Refusal();
    m_since.invalidate();
    m_pausesTaken = 0;
    m_pausing = false;
}

void BlockWait::newRound()
{
    m_refusals.clear();
}

int BlockWait::waitableCount() const
{
    return int(
        std::count_if(m_refusals.cbegin(), m_refusals.cend(), [](const Refusal &refusal) { return refusal.waitable; }));
}

int BlockWait::shortestRetryAfterMs(int *address) const
{
    int shortest = -1;
    int at = -1;
    for (int i = 0; i < m_refusals.size(); ++i) {
        const int asked = m_refusals.at(i).retryAfterMs;
        if (m_refusals.at(i).waitable && asked >= 0 && (shortest < 0 || asked < shortest)) {
            shortest = asked;
            at = i;
        }
    }
    if (address)
        *address = at;
    return shortest;
}

int BlockWait::nextPauseMs()
{
    m_askedMs = -1;
    if (waitableCount() == 0)
        return -1;
    if (!m_since.isValid())
        m_since.start();
    const int asked = shortestRetryAfterMs(nullptr);
    const int pause = pauseFor(m_limits, m_pausesTaken, asked, m_since.elapsed());
    if (pause < 0) {
        m_askedMs = asked;
        return -1;
    }
    ++m_pausesTaken;
    m_pausing = true;
    return pause;
}

QString BlockWait::cause(int addresses) const
{
    // What each address answered, those that answered alike together, in the order the addresses are tried.
    QVector<QPair<QString, QStringList>> answers;
    bool blocked = false;
    int refusing = 0;
    for (const Refusal &refusal : m_refusals) {
        if (refusal.address.isEmpty())
            continue;
        ++refusing;
        blocked = blocked || refusal.block;
        auto same = std::find_if(answers.begin(), answers.end(),
            [&refusal](const QPair<QString, QStringList> &answer) { return answer.first == refusal.answer; });
        if (same == answers.end())
            same = answers.insert(answers.end(), qMakePair(refusal.answer, QStringList()));
        if (!same->second.contains(refusal.address))
            same->second.append(refusal.address);
    }
    if (!blocked)
        return QString();
    QStringList parts;
    if (answers.size() == 1 && refusing >= addresses) {
        parts.append(QStringLiteral("%1 from every address").arg(answers.constFirst().first));
    } else {
        for (const auto &answer : qAsConst(answers))
            parts.append(QStringLiteral("%1 from %2").arg(answer.first, answer.second.join(QStringLiteral(" and "))));
    }
    return QStringLiteral("the service blocked requests from this network (%1)").arg(parts.join(QStringLiteral("; ")));
}

QString BlockWait::endMessage(int addresses) const
{
    QString message = cause(addresses);
    if (m_askedMs >= 0 && m_limits.boundMs > 0) {
        message += QStringLiteral("; it asked for a pause of %1, longer than Quendral waits on its own (%2 in all)")
                       .arg(span(m_askedMs), span(m_limits.boundMs));
    } else if (m_askedMs >= 0) {
        message += QStringLiteral("; it asked for a pause of %1").arg(span(m_askedMs));
    } else if (m_pausesTaken > 0) {
        message += QStringLiteral("; still refused after waiting %1").arg(span(lastedMs()));
    }
    return message + QStringLiteral("; try again later");
}

QString BlockWait::countdown(qint64 leftMs) const
{
    return QStringLiteral("the service refused every address; trying again in %1 (waited %2 of at most %3)")
        .arg(clock(leftMs + 999), clock(lastedMs()), clock(m_limits.boundMs));
}

QString BlockWait::clock(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString BlockWait::span(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600) {
        return seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                                 : QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    }
    const qint64 minutes = seconds / 60 % 60;
    return minutes == 0 ? QStringLiteral("%1 h").arg(seconds / 3600)
                        : QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(minutes);
}
