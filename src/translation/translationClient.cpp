#include "translation/translationClient.h"

#include "translation/sentenceAnchors.h"
#include "translation/subtitleMarkup.h"
#include "translation/translationMemory.h"
#include "translation/translationPlan.h"
#include "translation/translationProtocol.h"
#include "translation/translationReply.h"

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

// Per host: a retry after a dropped connection, or the second client id after a refusal.
constexpr int kMaxAttemptsPerHost = 2;
// Texts of one chunk that came back empty and are sent again alone.
constexpr int kMaxResendsPerChunk = 3;
// Preparing a film's texts and finishing those known before any request go in steps of this many texts, as many
// steps as fit in Options::sliceMs per turn of the event loop.
constexpr int kSliceTexts = 256;
// Replies to 100 subtitle lines are a few tens of KiB; anything near this is not a translation.
constexpr qint64 kMaxReplyBytes = qint64(8) * 1024 * 1024;

} // namespace

// One chunk of texts as sent together, or one text sent again alone because it came back blank.
struct TranslationClient::Task {
    QVector<int> indices;
    BodyFormat format = BodyFormat::Text;
    bool resend = false;
};

// One job: the bodies as sent, where their translations go, and the task under way. The texts are prepared
// (markup off, lines joined) to plan the job; once planned, their prepared forms and bodies are let go, and a text
// is prepared again when its chunk is sent or its result made, so a long job holds the film once: the caller's.
struct TranslationClient::Job {
    QString dest;
    QStringList texts; // the caller's list, shared
    QVector<SubtitleMarkup::PreparedText> prepared; // per text, while the job is planned
    QStringList bodies; // per text (emptied once planned), then per sentence group
    QVector<BodyFormat> formats; // as bodies
    QVector<SentenceGroups::CueSpan> spans; // per text, or none
    QVector<SentenceGroups::Group> groups; // the sentences over several texts; their bodies follow the texts'
    int rows = 0; // texts, the bodies before the groups'
    // Rows of a sentence whose answer could not be shared out, sent alone: why.
    QHash<int, QString> sentAloneBecause;
    // While the plan is made: the bodies of sentences' rows, and what the memory holds for bodies, by index.
    QVector<bool> inGroup;
    QHash<int, TranslationResult> found;
    // Which rows are known before any request (reported, then cleared), which repeat another, and the chunks.
    TranslationPlan plan;
    QVector<TranslationResult> translated; // per text sent or remembered: as the service gave it
    QVector<TranslationResult> results; // per row, as finished() carries it
    QVector<bool> known; // per row: its result is in results
    int done = 0; // rows with their result, for progress
    int total = 0;
    // Rows that need a translation and have one in the memory: found there as the job began, or kept since.
    int rowsInMemory = 0;
    bool anythingCameBack = false; // a row that needed a translation has one
    std::deque<Task> tasks;
    // The task under way and its attempts; its rows as prepared and their bodies as sent, until it is answered.
    Task task;
    QHash<int, SubtitleMarkup::PreparedText> taskPrepared;
    QStringList batch;
    QString sourceLanguage; // the last answer's, shared by the rows that came back in it
    int attempt = 0;
    bool retriedOnThisHost = false;
    int requestsSent = 0;
    QElapsedTimer waited; // since the request in flight went out, or since the wait before the next began
    int waitMs = 0; // the length of that wait; 0 while a request is in flight
    QString reason; // why the client waits or tries elsewhere; empty when all goes normally
    QString target; // where the next request goes, for the status text
    ClassifiedReply lastAnswer;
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
    , m_block({ options.blockFirstPauseMs, options.blockLongestPauseMs, options.blockWaitLimitMs })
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

bool TranslationClient::start(
    const QStringList &texts, const QString &dest, const QVector<SentenceGroups::CueSpan> &spans)
{
    if (m_job)
        return false;
    m_job = std::make_unique<Job>();
    m_job->dest = dest;
    m_job->texts = texts;
    m_job->spans = spans;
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
    m_block.reset();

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
    do {
        const int end = std::min(int(job.prepared.size()) + kSliceTexts, int(job.texts.size()));
        for (int i = int(job.prepared.size()); i < end; ++i) {
            SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(job.texts.at(i));
            // Planning and finding sentences need the body as sent, its format and its markup, not the copies
            // a result is made from (the body without markup, its lines apart): those are prepared again then.
            prepared.markup.body = QString();
            prepared.lines.lines = QStringList();
            job.bodies.append(prepared.sent);
            job.formats.append(prepared.html ? BodyFormat::Html : BodyFormat::Text);
            job.prepared.append(std::move(prepared));
        }
    } while (job.prepared.size() < job.texts.size() && slice.elapsed() < m_options.sliceMs);
    if (job.prepared.size() < job.texts.size()) {
        QTimer::singleShot(0, this, [this, serial] { prepareSome(serial); });
        return;
    }
    findSentences(serial, 0);
}

void TranslationClient::findSentences(quint64 serial, int from)
{
    if (!stillRunning(serial))
        return;
    // A film whose every line runs on into the next costs seconds to look through: it goes in slices too.
    Job &job = *m_job;
    const int count = int(job.texts.size());
    if (m_options.groupSentences && !job.spans.isEmpty()) {
        QElapsedTimer slice;
        slice.start();
        do {
            int next = from;
            job.groups += SentenceGroups::find(
                job.prepared, job.spans, m_options.groupLimits, from, from + kSliceTexts, &next);
            from = next;
        } while (from < count && slice.elapsed() < m_options.sliceMs);
        if (from < count) {
            QTimer::singleShot(0, this, [this, serial, from] { findSentences(serial, from); });
            return;
        }
    }
    lookUp(serial, 0);
}

void TranslationClient::lookUp(quint64 serial, int from)
{
    if (!stillRunning(serial))
        return;
    Job &job = *m_job;
    if (from == 0) {
        job.rows = int(job.texts.size());
        job.inGroup = sentenceBodies();
    }
    // Each lookup may read the store's file: a film's worth of them goes in slices between turns of the loop,
    // the rows the plan will ask for and nothing else.
    const int count = m_memory ? int(job.bodies.size()) : 0;
    QElapsedTimer slice;
    slice.start();
    while (from < count && slice.elapsed() < m_options.sliceMs) {
        const int end = std::min(from + kSliceTexts, count);
        for (int i = from; i < end; ++i) {
            const QString &body = job.bodies.at(i);
            if (job.inGroup.value(i) || !TranslationProtocol::needsTranslation(body))
                continue;
            const BodyFormat format = job.formats.value(i, BodyFormat::Text);
            if (const TranslationResult *found = m_memory->find(job.dest, body, format == BodyFormat::Html))
                job.found.insert(i, *found);
        }
        from = end;
    }
    if (from < count) {
        QTimer::singleShot(0, this, [this, serial, from] { lookUp(serial, from); });
        return;
    }
    plan(serial);
}

void TranslationClient::plan(quint64 serial)
{
    if (!stillRunning(serial))
        return;
    Job &job = *m_job;
    TranslationPlan::Limits limits;
    limits.maxTextsPerChunk = m_options.maxTextsPerChunk;
    limits.maxCharsPerChunk = m_options.maxCharsPerChunk;
    limits.sendRepeatsOnce = m_options.sendRepeatsOnce;
    const TranslationPlan::RowLookup lookup = [&found = job.found](int row) -> const TranslationResult * {
        const auto it = found.constFind(row);
        return it == found.cend() ? nullptr : &it.value();
    };
    job.plan = TranslationPlan::make(job.bodies, job.formats, limits, lookup, job.inGroup);
    job.found = QHash<int, TranslationResult>();
    job.inGroup = QVector<bool>();
    // What follows from the plan waits for the next turn: together they would hold the loop too long.
    QTimer::singleShot(0, this, [this, serial] { planned(serial); });
}

void TranslationClient::planned(quint64 serial)
{
    if (!stillRunning(serial))
        return;
    Job &job = *m_job;
    const int count = job.rows;
    // A sentence counts as the rows it fills.
    for (int g = 0; g < job.groups.size(); ++g) {
        const int more = job.groups.at(g).count - 1;
        job.plan.rowsToTranslate += more;
        if (job.plan.sources.at(count + g) == TranslationPlan::Source::Remembered)
            job.plan.rowsRemembered += more;
    }
    job.translated = std::move(job.plan.remembered);
    // Planned: each text is prepared again as it is needed, and the sentences keep their bodies.
    job.prepared = QVector<SubtitleMarkup::PreparedText>();
    for (int i = 0; i < count; ++i)
        job.bodies[i] = QString();
    job.results.resize(count);
    job.known.fill(false, count);
    job.total = count;
    job.rowsInMemory = job.plan.rowsRemembered;
    for (const int i : qAsConst(job.plan.knownNow)) {
        // Texts with nothing to translate come back as they were.
        if (job.plan.sources.at(i) == TranslationPlan::Source::Unchanged) {
            job.results[i].text = job.texts.at(i);
            job.known[i] = true;
        }
    }
    for (const TranslationPlan::Chunk &chunk : qAsConst(job.plan.chunks))
        job.tasks.push_back(Task { chunk.rows, chunk.format, false });
    reportKnown(serial, 0);
}

void TranslationClient::reportKnown(quint64 serial, int from)
{
    if (!stillRunning(serial))
        return;
    // Rows known before anything is sent (a film translated before) are finished in slices, as they are prepared.
    Job &job = *m_job;
    const QVector<int> &knownNow = job.plan.knownNow;
    QElapsedTimer slice;
    slice.start();
    int next = from;
    while (next < knownNow.size() && (next == from || slice.elapsed() < m_options.sliceMs)) {
        const int end = std::min(next + kSliceTexts, int(knownNow.size()));
        rowsDone(knownNow.mid(next, end - next));
        if (!stillRunning(serial))
            return;
        next = end;
    }
    if (next < knownNow.size()) {
        QTimer::singleShot(0, this, [this, serial, next] { reportKnown(serial, next); });
        return;
    }
    job.plan.knownNow.clear();
    if (job.tasks.empty() || job.rowsInMemory > 0) {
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
    job.taskPrepared.clear();
    job.batch.clear();
    job.batch.reserve(job.task.indices.size());
    for (const int i : qAsConst(job.task.indices)) {
        if (i >= job.rows) {
            job.batch.append(job.bodies.at(i));
            continue;
        }
        const SubtitleMarkup::PreparedText &prepared
            = *job.taskPrepared.insert(i, SubtitleMarkup::prepareText(job.texts.at(i)));
        job.batch.append(prepared.sent);
    }
    job.attempt = 0;
    job.retriedOnThisHost = false;
    scheduleAttempt(0, QString(), QString());
}

void TranslationClient::scheduleAttempt(int extraWaitMs, const QString &reason, const QString &target)
{
    Job &job = *m_job;
    // Per host: a retry after a dropped connection, or the second client id after a refusal.
    if (job.attempt >= kMaxAttemptsPerHost * m_hosts.size()) {
        noAddressLeft(job.lastAnswer);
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
    m_block.pauseOver();
    // The way is clear again once a request goes out normally; a reason stays until it is answered.
    updateStatus();

    const QNetworkRequest request = TranslationProtocol::buildRequest(m_hosts.at(m_hostIndex), job.dest,
        TranslationProtocol::clientIds().at(m_clientIndex), job.task.format, m_options.transferTimeoutMs);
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
    const ClassifiedReply answer = ClassifiedReply::classify(reply, int(job.batch.size()), m_replyTooLarge);
    job.lastAnswer = answer;
    const QString host = hostName(m_hostIndex);
    if (answer.kind == ClassifiedReply::Ok) {
        m_block.translated(m_hostIndex);
    } else if (answer.kind != ClassifiedReply::Cancelled) {
        const bool lifts = answer.kind == ClassifiedReply::Blocked;
        m_block.refused(m_hostIndex, { host, answer.summary(), answer.isBlock(), lifts, answer.retryAfterMs });
    }

    switch (answer.kind) {
    case ClassifiedReply::Ok:
        taskAnswered(answer);
        return;
    case ClassifiedReply::CountMismatch:
        // Halving sorts out several texts; for one text it is just a bad reply.
        if (job.batch.size() > 1) {
            taskAnswered(answer);
            return;
        }
        moveToNextHost(0, QStringLiteral("%1 sent an answer that could not be read").arg(host));
        return;
    case ClassifiedReply::TooLarge:
    case ClassifiedReply::Cancelled:
        taskAnswered(answer);
        return;
    case ClassifiedReply::Unreachable:
    case ClassifiedReply::TimedOut: {
        const QString reason = answer.kind == ClassifiedReply::TimedOut
            ? QStringLiteral("%1 did not answer in time").arg(host)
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
    case ClassifiedReply::Blocked:
        if (m_block.waitableCount() >= m_hosts.size()) {
            noAddressLeft(answer);
            return;
        }
        moveToNextHost(m_options.blockBackoffMs, QStringLiteral("%1 refused").arg(host));
        return;
    case ClassifiedReply::Rejected:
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
    case ClassifiedReply::BadReply:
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

void TranslationClient::noAddressLeft(const ClassifiedReply &last)
{
    // Every host has had its attempts at the task, or is blocking us. A failure that is no block ends the job as
    // it comes; a block that may lift is waited out, and every host gets its attempts again.
    if (m_block.cause(int(m_hosts.size())).isEmpty()) {
        taskAnswered(last);
        return;
    }
    const int pauseMs = m_block.nextPauseMs();
    if (pauseMs < 0) {
        fail(m_block.endMessage(int(m_hosts.size())));
        return;
    }
    int asked = -1;
    m_block.shortestRetryAfterMs(&asked);
    m_block.newRound();
    // The host that named the shortest pause is the likeliest to answer after it; else the first, as at the start.
    m_hostIndex = qMax(0, asked);
    m_clientIndex = 0;
    Job &job = *m_job;
    job.attempt = 0;
    job.retriedOnThisHost = false;
    scheduleAttempt(pauseMs, QStringLiteral("the service refused every address"),
        QStringLiteral("%1 again").arg(hostName(m_hostIndex)));
}

void TranslationClient::taskAnswered(const ClassifiedReply &answer)
{
    Job &job = *m_job;
    const Task task = job.task;
    if (answer.kind != ClassifiedReply::Ok) {
        if (answer.isTooMuchAtOnce() && task.indices.size() > 1 && !task.resend) {
            // Items were merged or split somewhere, or the request was too large for this endpoint;
            // smaller requests keep the rest usable and end at single texts, which cannot be misaligned.
            const int half = task.indices.size() / 2;
            job.tasks.push_front(Task { task.indices.mid(half), task.format, false });
            job.tasks.push_front(Task { task.indices.mid(0, half), task.format, false });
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

    for (int k = 0; k < task.indices.size(); ++k) {
        TranslationResult &translated = job.translated[task.indices.at(k)];
        translated = answer.results.at(k);
        // Every answer names its source language: one string for the rows that share it, not one per row.
        if (translated.sourceLanguage == job.sourceLanguage)
            translated.sourceLanguage = job.sourceLanguage;
        else
            job.sourceLanguage = translated.sourceLanguage;
    }
    remember();
    const bool html = task.format == BodyFormat::Html;

    // An empty answer to a real text is no translation, nor is markup alone; alone, the text often gets one.
    QVector<int> answered;
    QVector<int> blank;
    for (const int i : task.indices) {
        if (SubtitleMarkup::replyHasWords(job.translated.at(i).text, html))
            answered.append(i);
        else
            blank.append(i);
    }
    if (task.resend) {
        blank.clear();
    } else if (blank.size() > 1 && blank.size() == task.indices.size()) {
        // Nothing translated at all is a service that is not answering, not a few stubborn texts.
        fail(ClassifiedReply::ofKind(ClassifiedReply::BadReply).failureMessage());
        return;
    }
    // A few texts are sent again alone; more would let one odd reply cost a request per text.
    for (int k = qMin(int(blank.size()), kMaxResendsPerChunk) - 1; k >= 0; --k)
        job.tasks.push_front(Task { { blank.at(k) }, task.format, true });
    for (const int i : task.indices) {
        if (SubtitleMarkup::replyHasWords(job.translated.at(i).text, html))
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
    rows.reserve(indices.size());
    for (const int i : indices) {
        if (i >= job.rows) {
            for (int body = i; body >= 0; body = job.plan.nextRepeat.at(body))
                sentenceDone(body, i, &rows);
        } else {
            const bool sent = job.plan.sources.at(i) != TranslationPlan::Source::Unchanged;
            for (int row = i; row >= 0; row = job.plan.nextRepeat.at(row)) {
                if (sent)
                    finishRow(row, i);
                job.known[row] = true;
                rows.append(row);
            }
        }
        // Its rows hold their results now; the memory keeps what the service gave.
        job.translated[i] = TranslationResult();
    }
    QVector<TranslationResult> results;
    results.reserve(rows.size());
    for (const int row : qAsConst(rows))
        results.append(job.results.at(row));
    job.done += rows.size();
    emit partTranslated(rows, results);
}

void TranslationClient::finishRow(int row, int from)
{
    // Where results are made from translated bodies: markup back on.
    Job &job = *m_job;
    const TranslationResult &translated = job.translated.at(from);
    const bool gaveUp = !translated.warning.isEmpty();
    TranslationResult &result = job.results[row];
    result = gaveUp ? translated : SubtitleMarkup::finishText(preparedOf(row), translated, job.dest);
    const auto alone = job.sentAloneBecause.constFind(row);
    if (alone != job.sentAloneBecause.cend())
        result.warning
            = result.warning.isEmpty() ? alone.value() : alone.value() + QStringLiteral("; ") + result.warning;
    job.anythingCameBack = true;
}

QVector<bool> TranslationClient::sentenceBodies()
{
    Job &job = *m_job;
    if (job.groups.isEmpty())
        return {};
    QVector<bool> inGroup(job.rows, false);
    for (const SentenceGroups::Group &group : qAsConst(job.groups)) {
        QStringList parts;
        for (int row = group.first; row <= group.last(); ++row) {
            inGroup[row] = true;
            parts.append(job.prepared.at(row).lines.text);
        }
        job.bodies.append(SentenceAnchors::anchoredBody(parts));
        job.formats.append(BodyFormat::Html);
    }
    return inGroup;
}

void TranslationClient::sentenceDone(int body, int answered, QVector<int> *rows)
{
    Job &job = *m_job;
    const SentenceGroups::Group &group = job.groups.at(body - job.rows);
    const TranslationResult &translated = job.translated.at(answered);
    SentenceAnchors::Split split;
    if (translated.warning.isEmpty())
        split = SentenceAnchors::split(translated.text, group.count);
    else
        split.failure = translated.warning;
    const QString entries = QStringLiteral("entries %1-%2").arg(group.first + 1).arg(group.last() + 1);
    if (split.ok()) {
        const QString note = QStringLiteral("Translated as one sentence with %1").arg(entries);
        for (int k = 0; k < group.count; ++k) {
            const int row = group.first + k;
            const TranslationResult part { split.parts.at(k), translated.sourceLanguage, QString(), QString() };
            job.results[row] = SubtitleMarkup::finishText(preparedOf(row), part, job.dest);
            job.results[row].note = note;
            job.known[row] = true;
            job.anythingCameBack = true;
            rows->append(row);
        }
        return;
    }
    // Never a guess at where the words go: the texts go alone, and a person looks at them.
    const QString reason = QStringLiteral("Translated alone: the sentence with %1 did not come back in its parts (%2)")
                               .arg(entries, split.failure);
    QVector<int> toSend;
    for (int row = group.first; row <= group.last(); ++row) {
        job.sentAloneBecause.insert(row, reason);
        const TranslationResult *kept
            = m_memory ? m_memory->find(job.dest, SubtitleMarkup::prepareText(job.texts.at(row)).sent, false) : nullptr;
        if (!kept) {
            toSend.append(row);
            continue;
        }
        job.translated[row] = *kept;
        ++job.rowsInMemory;
        finishRow(row, row);
        job.known[row] = true;
        rows->append(row);
    }
    if (!toSend.isEmpty())
        job.tasks.push_front(Task { toSend, BodyFormat::Text, false });
}

SubtitleMarkup::PreparedText TranslationClient::preparedOf(int row) const
{
    const Job &job = *m_job;
    const auto prepared = job.taskPrepared.constFind(row);
    return prepared != job.taskPrepared.cend() ? prepared.value() : SubtitleMarkup::prepareText(job.texts.at(row));
}

int TranslationClient::rowsShown(int body) const
{
    const Job &job = *m_job;
    const int sharing = job.plan.rowsSharing.at(body);
    return body < job.rows ? sharing : sharing * job.groups.at(body - job.rows).count;
}

void TranslationClient::fail(const QString &error)
{
    TranslationOutcome outcome;
    outcome.error = error;
    const Job &job = *m_job;
    if (m_memory && job.rowsInMemory > 0) {
        const QLocale numbers(QLocale::English);
        outcome.error += QStringLiteral(" (%1 of %2 texts translated and kept; press Translate again to finish)")
                             .arg(numbers.toString(job.rowsInMemory), numbers.toString(job.plan.rowsToTranslate));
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
        if (m_block.pausing()) {
            setStatus(m_block.countdown(job.waitMs - job.waited.elapsed()));
            return;
        }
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

void TranslationClient::remember()
{
    if (!m_memory)
        return;
    Job &job = *m_job;
    const bool html = job.task.format == BodyFormat::Html;
    const QVector<int> &indices = job.task.indices;
    for (int k = 0; k < indices.size(); ++k) {
        const int i = indices.at(k);
        const TranslationResult &translated = job.translated.at(i);
        if (!SubtitleMarkup::replyHasWords(translated.text, html) || !translated.warning.isEmpty())
            continue;
        m_memory->insert(job.dest, job.batch.at(k), html, translated);
        job.rowsInMemory += rowsShown(i);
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
