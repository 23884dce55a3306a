#pragma once

#include "translation/translationProtocol.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

class QEventLoop;
class TranslationMemory;
class QNetworkAccessManager;
class QNetworkReply;

// Client of the free Google Translate web endpoint /translate_a/t.
// translate() is synchronous for its caller but runs a local event loop, so the
// GUI keeps painting; cancel() (from a slot run by that loop) stops it at once.
class TranslationClient : public QObject
{
    Q_OBJECT
public:
    // The same endpoint on another front end, used by current public code for this client id.
    static constexpr char kBuiltInMirror[] = "https://clients5.google.com";

    struct Options {
        int chunkPauseMs = 1000; // between chunks, to stay under the service's rate limits
        int transferTimeoutMs = 15000; // per request
        int blockBackoffMs = 5000; // before moving to the next host after a block
        int maxTextsPerChunk = 100;
        int maxCharsPerChunk = 4000;
        // Tried after the hosts given to the constructor; tests put a loopback address here, or none.
        QString mirrorHost = QString::fromLatin1(kBuiltInMirror);
        // Identical texts of one call go once and fill every row that has them. Off sends each text as
        // listed, as this client once did; the benchmark compares the two.
        bool sendRepeatsOnce = true;
    };

    explicit TranslationClient(const QStringList &hosts, QObject *parent = nullptr);
    TranslationClient(const QStringList &hosts, const Options &options, QObject *parent = nullptr);
    ~TranslationClient() override;

    // Translates `texts` into `dest` with the source language detected by the service. With a memory,
    // texts it holds are not sent, and every piece that comes back goes into it at once, so a failure
    // or a cancel loses nothing already translated.
    TranslationOutcome translate(const QStringList &texts, const QString &dest);
    // Not owned; it must outlive every translate() call. nullptr for none.
    void setMemory(TranslationMemory *memory) { m_memory = memory; }
    TranslationMemory *memory() const { return m_memory; }
    void cancel();

    const QStringList &hosts() const { return m_hosts; } // the configured hosts, then the mirror
    const Options &options() const { return m_options; }

signals:
    // Emitted as chunks complete: texts done out of the total.
    void progress(int done, int total);

private:
    struct Exchange;
    struct Job;

    TranslationOutcome run(const QStringList &texts, const QString &dest);
    QString translateChunk(const QVector<int> &indices, bool html, Job *job);
    QString resendBlankTranslations(const QVector<int> &indices, bool html, Job *job);
    void remember(const QVector<int> &indices, bool html, Job *job);
    Exchange sendWithFailover(const QStringList &texts, const QString &dest, bool html);
    Exchange exchange(const QStringList &texts, const QString &dest, bool html);
    Exchange classify(QNetworkReply *reply, int expectedCount) const;
    int blockedHostWorthRetrying() const;
    bool pause(int milliseconds);

    QStringList m_hosts;
    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    TranslationMemory *m_memory = nullptr;
    bool m_cancelled = false;
    bool m_busy = false;
    bool m_replyTooLarge = false;
    int m_hostIndex = 0; // where the next request goes; moves on when a host fails
    int m_clientIndex = 0; // into TranslationProtocol::clientIds(); moves on when a host refuses one
    int m_requestsSent = 0; // in the running translate()
    QHash<int, int> m_blockedHosts; // host index -> Retry-After in ms, or -1
    QPointer<QNetworkReply> m_activeReply;
    QPointer<QEventLoop> m_activeLoop;
};
