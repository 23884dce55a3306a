#pragma once

#include "translation/blockWait.h"
#include "translation/sentenceGroups.h"
#include "translation/translationProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <memory>

struct ClassifiedReply;
class QTimer;
class TranslationMemory;
class QNetworkAccessManager;
class QNetworkReply;

// Client of the free Google Translate web endpoint /translate_a/t, as a job in the caller's event loop:
// start() returns at once; partTranslated() and progress() report answers as they come, statusChanged()
// says what the client is waiting for, and finished() carries the outcome, once per start(). No nested
// event loop runs here: pauses are timers, requests are answered by signals. A caller that needs the
// outcome before going on uses ServiceTranslate::t.
//
// The states of a job: each chunk of texts is a task; a task's request goes to the current host and client
// id; an answer either completes the task (its rows reported, blank translations queued to go again alone),
// splits it into halves, or moves the task on (same host again, next client id, next host), after a timer
// when the service asked for a pause or blocked us. A task out of attempts ends the job with its error, unless
// the service is blocking us: then the job waits and gives every address its attempts again (see BlockWait).
class TranslationClient : public QObject
{
    Q_OBJECT
public:
    // The same endpoint on another front end, used by current public code for this client id.
    static constexpr char kBuiltInMirror[] = "https://clients5.google.com";
    // How long a request may go unanswered before statusChanged() says the client is waiting for it.
    static constexpr int kQuietWaitMs = 3000;

    struct Options {
        int chunkPauseMs = 1000; // between chunks, to stay under the service's rate limits
        int transferTimeoutMs = 15000; // per request
        int blockBackoffMs = 5000; // before moving to the next host after a block
        // When every address refuses (429, 503, a captcha or sorry page), the job pauses and tries them all again:
        // for as long as the service asked, else for a pause that doubles from the first to the longest. It ends
        // only once one block has lasted blockWaitLimitMs; any translation that comes back ends the block. 0 ends
        // the job at the first block.
        int blockFirstPauseMs = 30 * 1000;
        int blockLongestPauseMs = 4 * 60 * 1000;
        int blockWaitLimitMs = 30 * 60 * 1000;
        int maxTextsPerChunk = 100;
        int maxCharsPerChunk = 4000;
        // Tried after the hosts given to the constructor; tests put a loopback address here, or none.
        QString mirrorHost = QString::fromLatin1(kBuiltInMirror);
        // Identical texts of one call go once and fill every row that has them. Off sends each text as
        // listed, as this client once did; the benchmark compares the two.
        bool sendRepeatsOnce = true;
        // The longest a turn of the event loop spends preparing texts or handing over those known before any
        // request; each turn takes one step of them at least. A film of worst-case markup takes seconds, and the
        // window must answer and Cancel act meanwhile.
        int sliceMs = 20;
        // A sentence run over several cues (given their spans to start()) goes as one text; off sends each cue
        // alone.
        bool groupSentences = true;
        SentenceGroups::Limits groupLimits;
    };

    explicit TranslationClient(const QStringList &hosts, QObject *parent = nullptr);
    TranslationClient(const QStringList &hosts, const Options &options, QObject *parent = nullptr);
    ~TranslationClient() override;

    // Starts translating `texts` into `dest`, the source language detected by the service; the work begins
    // when the event loop next runs, so no signal comes from inside this call. False, and nothing started,
    // while a job runs. With a memory, texts it holds are not sent, and every piece that comes back goes into
    // it at once, so a failure or a cancel loses nothing already translated. With `spans` (when each text is
    // on screen), a sentence that runs over several texts goes as one (SentenceGroups), and each text gets back
    // the words of its own part; where those do not come back whole, its texts go alone, flagged.
    bool start(const QStringList &texts, const QString &dest,
        const QVector<SentenceGroups::CueSpan> &spans = QVector<SentenceGroups::CueSpan>());
    bool isRunning() const { return m_job != nullptr; }
    // Not owned; it must outlive every job. nullptr for none.
    void setMemory(TranslationMemory *memory) { m_memory = memory; }
    TranslationMemory *memory() const { return m_memory; }
    // Ends a running job at once: the request in flight is aborted and finished() is emitted, cancelled,
    // with what came back, before this returns. Nothing when no job runs.
    void cancel();

    const QStringList &hosts() const { return m_hosts; } // the configured hosts, then the mirror
    const Options &options() const { return m_options; }

signals:
    // Rows whose result is known, with their results side by side (as finished() will carry them): texts
    // with nothing to translate and those the memory holds as the job begins, then each answered chunk.
    void partTranslated(const QVector<int> &rows, const QVector<TranslationResult> &results);
    // Rows with their result out of the total, as chunks complete.
    void progress(int done, int total);
    // What the client is doing when it is not simply translating, for a person to read: "waiting 5 s before
    // trying translate.google.com.hk", "translate.googleapis.com refused (HTTP 403); trying ..."; empty once
    // answers come normally again.
    void statusChanged(const QString &status);
    // The end of the job started last: success (one result per text), a failure with its message, or a
    // cancel. On a failure or a cancel after anything came back, results holds one result per text (empty
    // where none came back) and translated says which did; otherwise both are empty.
    void finished(const TranslationOutcome &outcome);

private:
    struct Job;
    struct Task;

    void begin(quint64 serial);
    void prepareSome(quint64 serial);
    void lookUp(quint64 serial, int from);
    void plan(quint64 serial);
    void planned(quint64 serial);
    void reportKnown(quint64 serial, int from);
    void nextTask();
    void scheduleAttempt(int extraWaitMs, const QString &reason, const QString &target);
    void sendNow();
    void replyFinished(QNetworkReply *reply);
    void moveToNextHost(int extraWaitMs, const QString &reason);
    void noAddressLeft(const ClassifiedReply &last);
    void taskAnswered(const ClassifiedReply &answer);
    void rowsDone(const QVector<int> &indices);
    void findSentences(quint64 serial, int from);
    QVector<bool> sentenceBodies();
    void sentenceDone(int body, int answered, QVector<int> *rows);
    void finishRow(int row, int from);
    int rowsShown(int body) const;
    void fail(const QString &error);
    void finish(TranslationOutcome outcome);
    void updateStatus();
    void setStatus(const QString &status);
    // Keeps the answers of the task under way in the memory.
    void remember();
    // `row`'s text as prepared to be sent: the task's, or prepared again.
    SubtitleMarkup::PreparedText preparedOf(int row) const;
    QString hostName(int hostIndex) const;
    // False when the job that emitted has ended (or another began) inside a slot connected to it.
    bool stillRunning(quint64 serial) const { return m_job && m_serial == serial; }

    QStringList m_hosts;
    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    TranslationMemory *m_memory = nullptr;
    std::unique_ptr<Job> m_job;
    quint64 m_serial = 0; // one per start()
    bool m_replyTooLarge = false;
    int m_hostIndex = 0; // where the next request goes; moves on when a host fails
    int m_clientIndex = 0; // into TranslationProtocol::clientIds(); moves on when a host refuses one
    BlockWait m_block; // what each host answered since it last translated; the wait when all refuse
    QPointer<QNetworkReply> m_activeReply;
    QTimer *m_wait = nullptr; // before the next request
    QTimer *m_deadline = nullptr; // of the request in flight
    QTimer *m_tick = nullptr; // once a second while waiting, for statusChanged()
    QString m_status;
};
