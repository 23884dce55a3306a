#include "translation/translationClient.h"

#include "translation/subtitleMarkup.h"
#include "translation/translationMemory.h"
#include "translation/translationProtocol.h"

#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace
{

// The endpoint is meant for browsers; a browser's User-Agent draws fewer refusals.
const char kUserAgent[]
    = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36";
// Per host: a retry after a dropped connection, or the second client id after a refusal.
constexpr int kMaxAttemptsPerHost = 2;
// Texts of one chunk that came back empty and are sent again alone.
constexpr int kMaxResendsPerChunk = 3;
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

// One translate() call: the bodies as sent and where their translations go.
struct TranslationClient::Job {
    QString dest;
    QStringList bodies;
    QVector<TranslationResult> translated; // as the service gave them, one per text sent
    QVector<int> rows; // per text sent: the rows that take its translation, its repeats included
    int done = 0; // rows with their result, for progress
    int total = 0;
    int kept = 0; // rows that need a translation and have one in the memory
    int arrived = 0; // answers taken from the service in this call
};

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

TranslationClient::TranslationClient(const QStringList &hosts, QObject *parent)
    : TranslationClient(hosts, Options(), parent)
{
}

TranslationClient::TranslationClient(const QStringList &hosts, const Options &options, QObject *parent)
    : QObject(parent)
    , m_hosts(hosts)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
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
}

TranslationClient::~TranslationClient() = default;

TranslationOutcome TranslationClient::translate(const QStringList &texts, const QString &dest)
{
    TranslationOutcome outcome;
    if (m_busy) {
        outcome.error = QStringLiteral("a translation is already running");
        return outcome;
    }
    if (texts.isEmpty())
        return outcome;
    if (m_hosts.isEmpty()) {
        outcome.error = QStringLiteral("no translation service is configured");
        return outcome;
    }
    m_busy = true;
    m_cancelled = false;
    m_requestsSent = 0;
    m_blockedHosts.clear();
    outcome = run(texts, dest);
    m_busy = false;
    return outcome;
}

void TranslationClient::cancel()
{
    m_cancelled = true;
    if (m_activeReply)
        m_activeReply->abort();
    if (m_activeLoop)
        m_activeLoop->quit();
}

TranslationOutcome TranslationClient::run(const QStringList &texts, const QString &dest)
{
    // Where bodies are made from texts: markup off, inline markup as HTML.
    QVector<SubtitleMarkup::PreparedText> prepared;
    QStringList bodies;
    QVector<int> formats;
    prepared.reserve(texts.size());
    for (const QString &text : texts) {
        prepared.append(SubtitleMarkup::prepareText(text));
        bodies.append(prepared.constLast().sent);
        formats.append(prepared.constLast().html ? 1 : 0);
    }

    Job job;
    job.dest = dest;
    job.bodies = bodies;
    job.translated.resize(texts.size());
    job.rows.fill(1, texts.size());
    job.total = texts.size();
    // Row i shows the translation of text origin[i]: its own, or that of the first text with its body.
    QVector<int> origin(texts.size());
    // What is still to be sent: each body once, none the memory holds. A cleared body is not sent.
    QStringList pending = bodies;
    QHash<QString, int> firstWithBody[2]; // per format
    int rowsToTranslate = 0;
    for (int i = 0; i < texts.size(); ++i) {
        origin[i] = i;
        if (!TranslationProtocol::needsTranslation(bodies.at(i)))
            continue;
        ++rowsToTranslate;
        const bool html = formats.at(i) != 0;
        if (const TranslationResult *kept = m_memory ? m_memory->find(dest, bodies.at(i), html) : nullptr) {
            job.translated[i] = *kept;
            ++job.kept;
            pending[i].clear();
            continue;
        }
        if (!m_options.sendRepeatsOnce)
            continue;
        const auto first = firstWithBody[html].constFind(bodies.at(i));
        if (first == firstWithBody[html].cend()) {
            firstWithBody[html].insert(bodies.at(i), i);
            continue;
        }
        origin[i] = first.value();
        ++job.rows[first.value()];
        pending[i].clear();
    }
    const QVector<QVector<int>> chunks
        = TranslationProtocol::planChunks(pending, m_options.maxTextsPerChunk, m_options.maxCharsPerChunk, formats);

    // Texts left out of every chunk are done: from the memory, repeats of a text sent, or nothing to translate.
    job.done = job.total;
    for (const QVector<int> &chunk : chunks) {
        for (const int i : chunk)
            job.done -= job.rows.at(i);
    }
    if (chunks.isEmpty() || job.kept > 0)
        emit progress(job.done, job.total);

    // Texts with nothing to translate come back as they were; the others once their translation is at hand,
    // markup back on. `translated`, when given, says which rows have theirs.
    const auto assemble = [&](QVector<bool> *translated) {
        QVector<TranslationResult> results(texts.size());
        if (translated)
            translated->fill(true, texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            if (!TranslationProtocol::needsTranslation(bodies.at(i))) {
                results[i].text = texts.at(i);
                continue;
            }
            const TranslationResult &done = job.translated.at(origin.at(i));
            const bool gaveUp = !done.warning.isEmpty();
            if (translated && done.text.isEmpty() && !gaveUp) {
                (*translated)[i] = false;
                continue;
            }
            results[i] = gaveUp ? done : SubtitleMarkup::finishText(prepared.at(i), done, dest);
        }
        return results;
    };

    TranslationOutcome outcome;
    for (const QVector<int> &chunk : chunks) {
        const QString error = translateChunk(chunk, formats.at(chunk.constFirst()) != 0, &job);
        // What came back before a cancel or a failure is shown, whatever stopped the rest.
        if ((m_cancelled || !error.isEmpty()) && job.arrived > 0)
            outcome.results = assemble(&outcome.translated);
        if (m_cancelled) {
            outcome.cancelled = true;
            return outcome;
        }
        if (!error.isEmpty()) {
            outcome.error = error;
            if (m_memory && job.kept > 0) {
                const QLocale numbers(QLocale::English);
                outcome.error
                    += QStringLiteral(" (%1 of %2 texts translated and kept; press Translate again to finish)")
                           .arg(numbers.toString(job.kept), numbers.toString(rowsToTranslate));
            }
            return outcome;
        }
    }
    outcome.results = assemble(nullptr);
    return outcome;
}

QString TranslationClient::translateChunk(const QVector<int> &indices, bool html, Job *job)
{
    QStringList batch;
    batch.reserve(indices.size());
    for (const int i : indices)
        batch.append(job->bodies.at(i));

    const Exchange answer = sendWithFailover(batch, job->dest, html);
    if (answer.kind == Exchange::Ok) {
        ++job->arrived;
        for (int k = 0; k < indices.size(); ++k)
            job->translated[indices.at(k)] = answer.results.at(k);
        remember(indices, html, job);
        const QString error = resendBlankTranslations(indices, html, job);
        if (!error.isEmpty() || m_cancelled)
            return error;
        for (const int i : indices)
            job->done += job->rows.at(i);
        emit progress(job->done, job->total);
        return QString();
    }
    if (answer.isTooMuchAtOnce() && indices.size() > 1) {
        // Items were merged or split somewhere, or the request was too large for this endpoint;
        // smaller requests keep the rest usable and end at single texts, which cannot be misaligned.
        const int half = indices.size() / 2;
        const QString error = translateChunk(indices.mid(0, half), html, job);
        if (!error.isEmpty() || m_cancelled)
            return error;
        return translateChunk(indices.mid(half), html, job);
    }
    return answer.failureMessage();
}

QString TranslationClient::resendBlankTranslations(const QVector<int> &indices, bool html, Job *job)
{
    // An empty answer to a real text is no translation, nor is markup alone; alone, the text often gets one.
    QVector<int> blank;
    for (const int i : indices) {
        if (!SubtitleMarkup::replyHasWords(job->translated.at(i).text, html))
            blank.append(i);
    }
    if (blank.size() > 1 && blank.size() == indices.size()) {
        // Nothing translated at all is a service that is not answering, not a few stubborn texts.
        Exchange unreadable;
        unreadable.kind = Exchange::BadReply;
        return unreadable.failureMessage();
    }
    for (int k = 0; k < blank.size(); ++k) {
        const int i = blank.at(k);
        // A few texts are sent again alone; more would let one odd reply cost a request per text.
        if (k < kMaxResendsPerChunk) {
            const Exchange again = sendWithFailover({ job->bodies.at(i) }, job->dest, html);
            if (again.kind != Exchange::Ok)
                return again.failureMessage();
            job->translated[i] = again.results.constFirst();
            remember({ i }, html, job);
        }
        if (!SubtitleMarkup::replyHasWords(job->translated.at(i).text, html)) {
            // One stubborn text must not fail a film: it stays empty, marked for the user. Not kept,
            // so that the next Translate asks again.
            job->translated[i].text.clear();
            job->translated[i].warning = QStringLiteral("no translation came back for this text");
        }
    }
    return QString();
}

void TranslationClient::remember(const QVector<int> &indices, bool html, Job *job)
{
    if (!m_memory)
        return;
    for (const int i : indices) {
        const TranslationResult &translated = job->translated.at(i);
        if (!SubtitleMarkup::replyHasWords(translated.text, html) || !translated.warning.isEmpty())
            continue;
        m_memory->insert(job->dest, job->bodies.at(i), html, translated);
        job->kept += job->rows.at(i);
    }
    // On disk before the next request leaves: a kill from here on loses none of this answer.
    m_memory->commit();
}

TranslationClient::Exchange TranslationClient::sendWithFailover(
    const QStringList &texts, const QString &dest, bool html)
{
    Exchange answer;
    answer.kind = Exchange::Cancelled;
    bool retriedOnThisHost = false;
    const int clientIds = TranslationProtocol::clientIds().size();
    for (int attempt = 0; attempt < kMaxAttemptsPerHost * m_hosts.size(); ++attempt) {
        // Spacing every request, retries included, is what keeps the service from blocking us.
        if (m_requestsSent > 0 && !pause(m_options.chunkPauseMs))
            break;
        answer = exchange(texts, dest, html);

        switch (answer.kind) {
        case Exchange::Ok:
            m_blockedHosts.remove(m_hostIndex);
            return answer;
        case Exchange::CountMismatch:
            // Halving sorts out several texts; for one text it is just a bad reply.
            if (texts.size() > 1)
                return answer;
            break;
        case Exchange::TooLarge:
        case Exchange::Cancelled:
            return answer;
        case Exchange::Unreachable:
        case Exchange::TimedOut:
            // A dropped connection is often a one-off; the same host gets one more try.
            if (!retriedOnThisHost) {
                retriedOnThisHost = true;
                continue;
            }
            break;
        case Exchange::Blocked:
            m_blockedHosts.insert(m_hostIndex, answer.retryAfterMs);
            if (m_blockedHosts.size() >= m_hosts.size()) {
                const int host = blockedHostWorthRetrying();
                if (host < 0 || !pause(m_blockedHosts.value(host)))
                    return answer;
                m_hostIndex = host;
                m_clientIndex = 0;
                retriedOnThisHost = false;
                continue;
            }
            if (!pause(m_options.blockBackoffMs))
                return answer;
            break;
        case Exchange::Rejected:
            if (answer.isTooMuchAtOnce() && texts.size() > 1)
                return answer;
            if (answer.isClientRefused() && m_clientIndex + 1 < clientIds) {
                // Client ids are refused one by one; the host may still answer the next.
                ++m_clientIndex;
                continue;
            }
            break;
        case Exchange::BadReply:
            break;
        }
        m_hostIndex = (m_hostIndex + 1) % m_hosts.size();
        m_clientIndex = 0;
        retriedOnThisHost = false;
    }
    return answer;
}

TranslationClient::Exchange TranslationClient::exchange(const QStringList &texts, const QString &dest, bool html)
{
    QNetworkRequest request(TranslationProtocol::buildRequestUrl(
        m_hosts.at(m_hostIndex), dest, TranslationProtocol::clientIds().at(m_clientIndex), html));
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
    ++m_requestsSent;
    QNetworkReply *reply = m_network->post(request, TranslationProtocol::encodeFormBody(texts));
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

    // The transfer time-out restarts with every byte received, so a server that trickles its
    // answer would hold us for ever; the whole exchange gets a deadline as well.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(2 * m_options.transferTimeoutMs);

    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    m_activeReply = reply;
    m_activeLoop = &loop;
    if (!reply->isFinished() && !m_cancelled)
        loop.exec();
    m_activeLoop = nullptr;
    m_activeReply = nullptr;
    if (!reply->isFinished()) {
        // Ended from outside, e.g. by QCoreApplication::exit(): the caller is going away.
        m_cancelled = true;
        reply->abort();
    }

    Exchange answer;
    if (m_cancelled)
        answer.kind = Exchange::Cancelled;
    else
        answer = classify(reply, texts.size());
    reply->deleteLater();
    return answer;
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

bool TranslationClient::pause(int milliseconds)
{
    if (m_cancelled)
        return false;
    if (milliseconds <= 0)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    m_activeLoop = &loop;
    loop.exec();
    m_activeLoop = nullptr;
    // Still running means the loop was ended early: by cancel() or from outside.
    if (timer.isActive())
        m_cancelled = true;
    return !m_cancelled;
}
