#include "translation/translationClient.h"

#include "translation/subtitleMarkup.h"
#include "translation/translationMemory.h"
#include "translation/translationProtocol.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <deque>

namespace
{

// The endpoint is meant for browsers; a browser's User-Agent draws fewer refusals.
const char kUserAgent[]
    = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36";
// Per host: a retry after a dropped connection, or the second client id after a refusal.
constexpr int kMaxAttemptsPerHost = 2;
// Texts of one chunk that came back empty and are sent again alone.
constexpr int kMaxResendsPerChunk = 3;
// Preparing a film's texts and finishing those known before any request yields to the event loop this often: a
// whole film of worst-case markup takes seconds, and the window must answer and Cancel act meanwhile.
constexpr qint64 kSliceMs = 20;
constexpr int kSliceTexts = 256;
// Replies to 100 subtitle lines are a few tens of KiB; anything near this is not a translation.
constexpr qint64 kMaxReplyBytes = qint64(8) * 1024 * 1024;
// Blocks usually last minutes to hours; only a short announced wait is worth sitting through.
constexpr int kMaxRetryAfterMs = 30000;

int retryAfterMs(const QNetworkReply *reply)
{
    bool isNumber = false;
    const int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
    return isNumber && seconds >= 0 && seconds <= kMaxRetryAfterMs / 1000 ? seconds * 1000 : -1;
}

} // namespace

struct TranslationClient::Exchange {
    enum Kind { Ok, CountMismatch, Blocked, Rejected, Unreachable, TimedOut, BadReply, TooLarge, Cancelled };

    Kind kind = Unreachable;
    QVector<TranslationResult> results;
    int httpStatus = 0;
    int retryAfterMs = -1;
    QString networkError;

    // 400, 413 and 414: too large or malformed for this endpoint; a smaller request may pass.
    bool isTooMuchAtOnce() const
    {
        return kind == CountMismatch
            || (kind == Rejected && (httpStatus == 400 || httpStatus == 413 || httpStatus == 414));
    }
    // 403 and 404: this client id or path is refused here.
    bool isClientRefused() const { return kind == Rejected && (httpStatus == 403 || httpStatus == 404); }

    QString failureMessage() const
    {
        switch (kind) {
        case Blocked:
            return QStringLiteral("the service is refusing requests from this network for now; try again later");
        case Rejected:
            return QStringLiteral("the service rejected the request (HTTP %1)").arg(httpStatus);
        case Unreachable:
            return networkError.isEmpty()
                ? QStringLiteral("cannot reach the translation service")
                : QStringLiteral("cannot reach the translation service: %1").arg(networkError);
        case TimedOut:
            return QStringLiteral("the translation service did not answer in time");
        case CountMismatch:
        case BadReply:
            return QStringLiteral("the translation service sent an answer that could not be read");
        case TooLarge:
            return QStringLiteral("the translation service sent an oversized answer");
        case Cancelled:
            return QStringLiteral("cancelled");
        case Ok:
            break;
        }
        return QString();
    }
};

// One chunk of texts as sent together, or one text sent again alone because it came back blank.
struct TranslationClient::Task {
    QVector<int> indices;
    bool html = false;
    bool resend = false;
};

// One job: the bodies as sent, where their translations go, and the task under way.
struct TranslationClient::Job {
    QString dest;
    QStringList texts;
    QVector<SubtitleMarkup::PreparedText> prepared;
    QStringList bodies;
    QVector<int> formats; // per text: 1 when its body goes as HTML
    QVector<int> knownNow; // rows whose result is known before anything is sent, not yet reported
    QVector<TranslationResult> translated; // as the service gave them, one per text sent
    QVector<int> rows; // per text sent: the rows that take its translation, its repeats included
    QVector<int> nextRepeat; // per row: the next row showing the same text's translation, or -1
    QVector<TranslationResult> results; // per row, as finished() carries it
    QVector<bool> known; // per row: its result is in results
    int done = 0; // rows with their result, for progress
    int total = 0;
    int kept = 0; // rows that need a translation and have one in the memory
    int rowsToTranslate = 0;
    bool anythingCameBack = false; // a row that needed a translation has one
    std::deque<Task> tasks;
    // The task under way and its attempts.
    Task task;
    QStringList batch;
    int attempt = 0;
    bool retriedOnThisHost = false;
    int requestsSent = 0;
    QElapsedTimer waited; // since the request in flight went out, or since the wait before the next began
    int waitMs = 0; // the length of that wait; 0 while a request is in flight
    QString reason; // why the client waits or tries elsewhere; empty when all goes normally
    QString target; // where the next request goes, for the status text
    Exchange lastAnswer;
};

TranslationClient::TranslationClient(const QStringList &hosts, QObject *parent)
    : TranslationClient(hosts, Options(), parent)
{
}

TranslationClient::TranslationClient(const QStringList &hosts, const Options &options, QObject *parent)
    : QObject(parent)
    , m_hosts(hosts)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
    , m_wait(new QTimer(this))
    , m_deadline(new QTimer(this))
    , m_tick(new QTimer(this))
{
    // Users behind a proxy have nothing else to tell us where it is.
    static const bool proxyConfigured = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(proxyConfigured)
    // Only after the configured hosts have failed: it is the same service behind another name.
    if (!m_options.mirrorHost.isEmpty() && !m_hosts.isEmpty() && !m_hosts.contains(m_options.mirrorHost))
        m_hosts.append(m_options.mirrorHost);

    // For QSignalSpy and queued connections.
    qRegisterMetaType<TranslationOutcome>();
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, &TranslationClient::sendNow);
    // The transfer time-out restarts with every byte received, so a server that trickles its answer would
    // hold us for ever; the whole exchange gets a deadline as well.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_activeReply)
            m_activeReply->abort();
    });
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &TranslationClient::updateStatus);
}

TranslationClient::~TranslationClient()
{
    if (m_activeReply) {
        m_activeReply->disconnect(this);
        m_activeReply->abort();
    }
}

bool TranslationClient::start(const QStringList &texts, const QString &dest)
{
    if (m_job)
        return false;
    m_job = std::make_unique<Job>();
    m_job->dest = dest;
    m_job->texts = texts;
    const quint64 serial = ++m_serial;
    QTimer::singleShot(0, this, [this, serial] { begin(serial); });
    return true;
}

void TranslationClient::cancel()
{
    if (!m_job)
        return;
    if (m_activeReply) {
        m_activeReply->disconnect(this);
        m_activeReply->abort();
        m_activeReply->deleteLater();
        m_activeReply = nullptr;
    }
    TranslationOutcome outcome;
    outcome.cancelled = true;
    outcome.error = QStringLiteral("cancelled");
    finish(outcome);
}

void TranslationClient::begin(quint64 serial)
{
    if (!stillRunning(serial))
        return;
    Job &job = *m_job;
    const QStringList &texts = job.texts;
    if (texts.isEmpty()) {
        finish(TranslationOutcome());
        return;
    }
    if (m_hosts.isEmpty()) {
        fail(QStringLiteral("no translation service is configured"));
        return;
    }
    m_blockedHosts.clear();

    job.prepared.reserve(texts.size());
    job.bodies.reserve(texts.size());
    job.formats.reserve(texts.size());
    prepareSome(serial);
}

void TranslationClient::prepareSome(quint64 serial)
{
    if (!stillRunning(serial))
        return;
    // Where bodies are made from texts: markup off, inline markup as HTML. A turn of the event loop takes a
    // slice of the film, so that the window answers and Cancel acts while a large one is prepared.
    Job &job = *m_job;
    QElapsedTimer slice;
    slice.start();
    while (job.prepared.size() < job.texts.size() && slice.elapsed() < kSliceMs) {
        const int end = std::min(int(job.prepared.size()) + kSliceTexts, int(job.texts.size()));
        for (int i = int(job.prepared.size()); i < end; ++i) {
            job.prepared.append(SubtitleMarkup::prepareText(job.texts.at(i)));
            job.bodies.append(job.prepared.constLast().sent);
            job.formats.append(job.prepared.constLast().html ? 1 : 0);
        }
    }
    if (job.prepared.size() < job.texts.size()) {
        QTimer::singleShot(0, this, [this, serial] { prepareSome(serial); });
        return;
    }
    plan(serial);
}

void TranslationClient::plan(quint64 serial)
{
    Job &job = *m_job;
    const QStringList &texts = job.texts;
    const QString &dest = job.dest;
    const QVector<int> &formats = job.formats;
    job.translated.resize(texts.size());
    job.results.resize(texts.size());
    job.known.fill(false, texts.size());
    job.rows.fill(1, texts.size());
    job.nextRepeat.fill(-1, texts.size());
    job.total = texts.size();

    // What is still to be sent: each body once, none the memory holds. A cleared body is not sent.
    QStringList pending = job.bodies;
    QHash<QString, int> firstWithBody[2]; // per format
    QVector<int> lastRepeat(texts.size()); // per text sent: the last row chained to it so far
    for (int i = 0; i < texts.size(); ++i) {
        lastRepeat[i] = i;
        if (!TranslationProtocol::needsTranslation(job.bodies.at(i))) {
            // Texts with nothing to translate come back as they were.
            job.results[i].text = texts.at(i);
            job.known[i] = true;
            job.knownNow.append(i);
            continue;
        }
        ++job.rowsToTranslate;
        const bool html = formats.at(i) != 0;
        if (const TranslationResult *kept = m_memory ? m_memory->find(dest, job.bodies.at(i), html) : nullptr) {
            job.translated[i] = *kept;
            ++job.kept;
            pending[i].clear();
            job.knownNow.append(i);
            continue;
        }
        if (!m_options.sendRepeatsOnce)
            continue;
        const auto first = firstWithBody[html].constFind(job.bodies.at(i));
        if (first == firstWithBody[html].cend()) {
            firstWithBody[html].insert(job.bodies.at(i), i);
            continue;
        }
        // Row i shows the translation of the first text with its body.
        const int origin = first.value();
        ++job.rows[origin];
        job.nextRepeat[lastRepeat.at(origin)] = i;
        lastRepeat[origin] = i;
        pending[i].clear();
    }
    const QVector<QVector<int>> chunks
        = TranslationProtocol::planChunks(pending, m_options.maxTextsPerChunk, m_options.maxCharsPerChunk, formats);
    for (const QVector<int> &chunk : chunks)
        job.tasks.push_back(Task { chunk, formats.at(chunk.constFirst()) != 0, false });
    reportKnown(serial, 0);
}

void TranslationClient::reportKnown(quint64 serial, int from)
{
    if (!stillRunning(serial))
        return;
    // Rows known before anything is sent (a film translated before) are finished in slices, as they are prepared.
    Job &job = *m_job;
    QElapsedTimer slice;
    slice.start();
    int next = from;
    while (next < job.knownNow.size() && slice.elapsed() < kSliceMs) {
        const int end = std::min(next + kSliceTexts, int(job.knownNow.size()));
        rowsDone(job.knownNow.mid(next, end - next));
        if (!stillRunning(serial))
            return;
        next = end;
    }
    if (next < job.knownNow.size()) {
        QTimer::singleShot(0, this, [this, serial, next] { reportKnown(serial, next); });
        return;
    }
    job.knownNow.clear();
    if (job.tasks.empty() || job.kept > 0) {
        emit progress(job.done, job.total);
        if (!stillRunning(serial))
            return;
    }
    nextTask();
}

void TranslationClient::nextTask()
{
    Job &job = *m_job;
    if (job.tasks.empty()) {
        TranslationOutcome outcome;
        outcome.results = std::move(job.results);
        finish(outcome);
        return;
    }
    job.task = job.tasks.front();
    job.tasks.pop_front();
    job.batch.clear();
    job.batch.reserve(job.task.indices.size());
    for (const int i : qAsConst(job.task.indices))
        job.batch.append(job.bodies.at(i));
    job.attempt = 0;
    job.retriedOnThisHost = false;
    scheduleAttempt(0, QString(), QString());
}

void TranslationClient::scheduleAttempt(int extraWaitMs, const QString &reason, const QString &target)
{
    Job &job = *m_job;
    // Per host: a retry after a dropped connection, or the second client id after a refusal.
    if (job.attempt >= kMaxAttemptsPerHost * m_hosts.size()) {
        taskAnswered(job.lastAnswer);
        return;
    }
    job.reason = reason;
    job.target = target;
    // Spacing every request, retries included, is what keeps the service from blocking us.
    const int waitMs = qMax(0, extraWaitMs) + (job.requestsSent > 0 ? qMax(0, m_options.chunkPauseMs) : 0);
    if (waitMs <= 0) {
        sendNow();
        return;
    }
    job.waitMs = waitMs;
    job.waited.start();
    updateStatus();
    m_wait->start(waitMs);
    m_tick->start();
}

void TranslationClient::sendNow()
{
    Job &job = *m_job;
    ++job.attempt;
    ++job.requestsSent;
    job.waitMs = 0;
    job.waited.start();
    m_tick->stop();
    // The way is clear again once a request goes out normally; a reason stays until it is answered.
    updateStatus();

    QNetworkRequest request(TranslationProtocol::buildRequestUrl(
        m_hosts.at(m_hostIndex), job.dest, TranslationProtocol::clientIds().at(m_clientIndex), job.task.html));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    // This endpoint redirects only to its captcha page, never to a translation.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_options.transferTimeoutMs);
    // Qt inflates a whole socket read before the size check below sees it: a small compressed
    // reply could fill the memory. Asked this way, Qt also leaves any compressed body as it is.
    request.setRawHeader("Accept-Encoding", "identity");

    m_replyTooLarge = false;
    QNetworkReply *reply = m_network->post(request, TranslationProtocol::encodeFormBody(job.batch));
    // downloadProgress comes at most every 100 ms, time enough for a fast link to bring in far more
    // than the bound: every chunk is checked, and Qt stops reading once the bound is passed.
    reply->setReadBufferSize(kMaxReplyBytes + 1);
    const auto checkSize = [this, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (reply->bytesAvailable() > kMaxReplyBytes || announced > kMaxReplyBytes) {
            m_replyTooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    connect(reply, &QNetworkReply::readyRead, reply, checkSize);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    m_activeReply = reply;
    m_deadline->start(2 * m_options.transferTimeoutMs);
    // A request that stays unanswered is what a person waits on: said after a moment.
    m_tick->start();
}

void TranslationClient::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_activeReply || !m_job)
        return;
    m_activeReply = nullptr;
    m_deadline->stop();
    m_tick->stop();
    Job &job = *m_job;
    const Exchange answer = classify(reply, job.batch.size());
    job.lastAnswer = answer;
    const QString host = hostName(m_hostIndex);

    switch (answer.kind) {
    case Exchange::Ok:
        m_blockedHosts.remove(m_hostIndex);
        taskAnswered(answer);
        return;
    case Exchange::CountMismatch:
        // Halving sorts out several texts; for one text it is just a bad reply.
        if (job.batch.size() > 1) {
            taskAnswered(answer);
            return;
        }
        moveToNextHost(0, QStringLiteral("%1 sent an answer that could not be read").arg(host));
        return;
    case Exchange::TooLarge:
    case Exchange::Cancelled:
        taskAnswered(answer);
        return;
    case Exchange::Unreachable:
    case Exchange::TimedOut: {
        const QString reason = answer.kind == Exchange::TimedOut ? QStringLiteral("%1 did not answer in time").arg(host)
                                                                 : QStringLiteral("cannot reach %1").arg(host);
        // A dropped connection is often a one-off; the same host gets one more try.
        if (!job.retriedOnThisHost) {
            job.retriedOnThisHost = true;
            scheduleAttempt(0, reason, QStringLiteral("again"));
            return;
        }
        moveToNextHost(0, reason);
        return;
    }
    case Exchange::Blocked:
        m_blockedHosts.insert(m_hostIndex, answer.retryAfterMs);
        if (m_blockedHosts.size() >= m_hosts.size()) {
            const int retry = blockedHostWorthRetrying();
            if (retry < 0) {
                taskAnswered(answer);
                return;
            }
            m_hostIndex = retry;
            m_clientIndex = 0;
            job.retriedOnThisHost = false;
            scheduleAttempt(m_blockedHosts.value(retry),
                QStringLiteral("every server is refusing requests; %1 asked for a pause").arg(hostName(retry)),
                hostName(retry));
            return;
        }
        moveToNextHost(m_options.blockBackoffMs, QStringLiteral("%1 refused").arg(host));
        return;
    case Exchange::Rejected:
        if (answer.isTooMuchAtOnce() && job.batch.size() > 1) {
            taskAnswered(answer);
            return;
        }
        if (answer.isClientRefused() && m_clientIndex + 1 < TranslationProtocol::clientIds().size()) {
            // Client ids are refused one by one; the host may still answer the next.
            const QString refused = TranslationProtocol::clientIds().at(m_clientIndex);
            ++m_clientIndex;
            scheduleAttempt(0,
                QStringLiteral("%1 refused client %2 (HTTP %3)").arg(host, refused).arg(answer.httpStatus),
                QStringLiteral("client %1").arg(TranslationProtocol::clientIds().at(m_clientIndex)));
            return;
        }
        moveToNextHost(0, QStringLiteral("%1 refused (HTTP %2)").arg(host).arg(answer.httpStatus));
        return;
    case Exchange::BadReply:
        moveToNextHost(0, QStringLiteral("%1 sent an answer that could not be read").arg(host));
        return;
    }
}

void TranslationClient::moveToNextHost(int extraWaitMs, const QString &reason)
{
    m_hostIndex = (m_hostIndex + 1) % m_hosts.size();
    m_clientIndex = 0;
    m_job->retriedOnThisHost = false;
    scheduleAttempt(extraWaitMs, reason, hostName(m_hostIndex));
}

void TranslationClient::taskAnswered(const Exchange &answer)
{
    Job &job = *m_job;
    const Task task = job.task;
    if (answer.kind != Exchange::Ok) {
        if (answer.isTooMuchAtOnce() && task.indices.size() > 1 && !task.resend) {
            // Items were merged or split somewhere, or the request was too large for this endpoint;
            // smaller requests keep the rest usable and end at single texts, which cannot be misaligned.
            const int half = task.indices.size() / 2;
            job.tasks.push_front(Task { task.indices.mid(half), task.html, false });
            job.tasks.push_front(Task { task.indices.mid(0, half), task.html, false });
            setStatus(QStringLiteral("%1 could not take %2 texts at once; sending them in smaller parts")
                          .arg(hostName(m_hostIndex))
                          .arg(task.indices.size()));
            nextTask();
            return;
        }
        fail(answer.failureMessage());
        return;
    }
    setStatus(QString());

    for (int k = 0; k < task.indices.size(); ++k)
        job.translated[task.indices.at(k)] = answer.results.at(k);
    remember(task.indices, task.html);

    // An empty answer to a real text is no translation, nor is markup alone; alone, the text often gets one.
    QVector<int> answered;
    QVector<int> blank;
    for (const int i : task.indices) {
        if (SubtitleMarkup::replyHasWords(job.translated.at(i).text, task.html))
            answered.append(i);
        else
            blank.append(i);
    }
    if (task.resend) {
        blank.clear();
    } else if (blank.size() > 1 && blank.size() == task.indices.size()) {
        // Nothing translated at all is a service that is not answering, not a few stubborn texts.
        Exchange unreadable;
        unreadable.kind = Exchange::BadReply;
        fail(unreadable.failureMessage());
        return;
    }
    // A few texts are sent again alone; more would let one odd reply cost a request per text.
    for (int k = qMin(int(blank.size()), kMaxResendsPerChunk) - 1; k >= 0; --k)
        job.tasks.push_front(Task { { blank.at(k) }, task.html, true });
    for (const int i : task.indices) {
        if (SubtitleMarkup::replyHasWords(job.translated.at(i).text, task.html))
            continue;
        if (!task.resend && blank.indexOf(i) < kMaxResendsPerChunk)
            continue;
        // One stubborn text must not fail a film: it stays empty, marked for the user. Not kept,
        // so that the next Translate asks again.
        job.translated[i].text.clear();
        job.translated[i].warning = QStringLiteral("no translation came back for this text");
        answered.append(i);
    }
    const quint64 serial = m_serial;
    rowsDone(answered);
    if (!stillRunning(serial))
        return;
    emit progress(m_job->done, m_job->total);
    if (!stillRunning(serial))
        return;
    nextTask();
}

void TranslationClient::rowsDone(const QVector<int> &indices)
{
    Job &job = *m_job;
    QVector<int> rows;
    QVector<TranslationResult> results;
    rows.reserve(indices.size());
    results.reserve(indices.size());
    for (const int i : indices) {
        const bool sent = TranslationProtocol::needsTranslation(job.bodies.at(i));
        for (int row = i; row >= 0; row = job.nextRepeat.at(row)) {
            if (sent) {
                // Where results are made from translated bodies: markup back on.
                const TranslationResult &translated = job.translated.at(i);
                const bool gaveUp = !translated.warning.isEmpty();
                job.results[row]
                    = gaveUp ? translated : SubtitleMarkup::finishText(job.prepared.at(row), translated, job.dest);
                job.anythingCameBack = true;
            }
            job.known[row] = true;
            rows.append(row);
            results.append(job.results.at(row));
        }
    }
    job.done += rows.size();
    emit partTranslated(rows, results);
}

void TranslationClient::fail(const QString &error)
{
    TranslationOutcome outcome;
    outcome.error = error;
    const Job &job = *m_job;
    if (m_memory && job.kept > 0) {
        const QLocale numbers(QLocale::English);
        outcome.error += QStringLiteral(" (%1 of %2 texts translated and kept; press Translate again to finish)")
                             .arg(numbers.toString(job.kept), numbers.toString(job.rowsToTranslate));
    }
    finish(outcome);
}

void TranslationClient::finish(TranslationOutcome outcome)
{
    m_wait->stop();
    m_deadline->stop();
    m_tick->stop();
    std::unique_ptr<Job> job = std::move(m_job);
    if (!outcome.ok() && job && job->anythingCameBack) {
        outcome.results = std::move(job->results);
        outcome.translated = std::move(job->known);
    }
    job.reset();
    m_status.clear();
    emit finished(outcome);
}

void TranslationClient::updateStatus()
{
    if (!m_job)
        return;
    const Job &job = *m_job;
    const int seconds = int(job.waited.elapsed() / 1000);
    if (job.waitMs > 0) {
        if (job.reason.isEmpty())
            return;
        const int left = qMax(1, int((job.waitMs - job.waited.elapsed() + 999) / 1000));
        setStatus(QStringLiteral("%1; waiting %2 s before trying %3").arg(job.reason).arg(left).arg(job.target));
        return;
    }
    // Why the request went where it did stays said while it is waited for.
    const QString why = job.reason.isEmpty() ? QString() : QStringLiteral("%1; trying %2").arg(job.reason, job.target);
    if (m_activeReply && job.waited.elapsed() >= kQuietWaitMs) {
        const QString waiting
            = QStringLiteral("waiting for %1 to answer (%2 s)").arg(hostName(m_hostIndex)).arg(seconds);
        setStatus(why.isEmpty() ? waiting : why + QStringLiteral("; ") + waiting);
        return;
    }
    if (!why.isEmpty())
        setStatus(why);
}

void TranslationClient::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void TranslationClient::remember(const QVector<int> &indices, bool html)
{
    if (!m_memory)
        return;
    Job &job = *m_job;
    for (const int i : indices) {
        const TranslationResult &translated = job.translated.at(i);
        if (!SubtitleMarkup::replyHasWords(translated.text, html) || !translated.warning.isEmpty())
            continue;
        m_memory->insert(job.dest, job.bodies.at(i), html, translated);
        job.kept += job.rows.at(i);
    }
    // On disk before the next request goes out: a kill from here on loses nothing answered.
    m_memory->commit();
}

QString TranslationClient::hostName(int hostIndex) const
{
    const QUrl url(m_hosts.value(hostIndex));
    if (url.host().isEmpty())
        return m_hosts.value(hostIndex);
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

TranslationClient::Exchange TranslationClient::classify(QNetworkReply *reply, int expectedCount) const
{
    Exchange answer;
    if (m_replyTooLarge) {
        answer.kind = Exchange::TooLarge;
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.httpStatus = status.toInt();
    // A transfer timeout aborts the reply, so it surfaces as a cancellation we did not ask for.
    const bool timedOut
        = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    if (!status.isValid() || (answer.httpStatus == 200 && reply->error() != QNetworkReply::NoError)) {
        answer.kind = timedOut ? Exchange::TimedOut : Exchange::Unreachable;
        if (!timedOut)
            answer.networkError = reply->errorString();
        return answer;
    }

    const int code = answer.httpStatus;
    if (code == 429 || code == 503 || (code >= 300 && code < 400)) {
        answer.kind = Exchange::Blocked;
        answer.retryAfterMs = retryAfterMs(reply);
        return answer;
    }
    if (code >= 400 && code < 500) {
        answer.kind = Exchange::Rejected;
        return answer;
    }
    if (code >= 500) {
        answer.kind = Exchange::Unreachable;
        answer.networkError = QStringLiteral("HTTP %1").arg(code);
        return answer;
    }
    if (code != 200) {
        answer.kind = Exchange::BadReply;
        return answer;
    }

    const TranslationProtocol::ReplyParse parse
        = TranslationProtocol::parseTranslateReply(reply->readAll(), expectedCount);
    if (parse.ok) {
        answer.kind = Exchange::Ok;
        answer.results = parse.results;
    } else if (parse.looksBlocked) {
        answer.kind = Exchange::Blocked;
    } else if (parse.countMismatch) {
        answer.kind = Exchange::CountMismatch;
    } else {
        answer.kind = Exchange::BadReply;
    }
    return answer;
}

int TranslationClient::blockedHostWorthRetrying() const
{
    int best = -1;
    for (auto it = m_blockedHosts.cbegin(); it != m_blockedHosts.cend(); ++it) {
        if (it.value() >= 0 && (best < 0 || it.value() < m_blockedHosts.value(best)))
            best = it.key();
    }
    return best;
}
