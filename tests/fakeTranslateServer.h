#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QTcpServer;
class QTcpSocket;

// A stand-in for the translation endpoint on 127.0.0.1, speaking just enough
// HTTP/1.1 (keep-alive, Content-Length bodies) for QNetworkAccessManager.
// It answers "[tl] " + text for every q, and can be scripted to fail the ways
// the real service does. Every request it receives is recorded.
class FakeTranslateServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Ok,
        Http429Html, // "unusual traffic" page
        Redirect302Sorry, // to {baseUrl}/sorry/index, so a followed redirect shows up in the log
        Http503,
        Http403,
        CaptchaPage200,
        WrongCount, // one item short (or one extra for a single q)
        TruncatedJson,
        NullItems,
        LegacyFlat, // flat strings; a multi-line single q comes back split at line ends
        Hang, // reads the request, never answers
        CloseMidBody, // announces the full length, sends half, closes
        HugeBody, // a 200 bigger than any sane reply
    };
    Q_ENUM(Mode)

    struct Request {
        QByteArray method;
        QString path;
        QList<QPair<QString, QString>> query;
        QStringList texts; // the q values, decoded with form rules, in order
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 receivedMs = 0; // since listen()

        QString queryValue(const QString &key) const;
    };

    static constexpr qint64 kHugeBodyBytes = 9 * 1024 * 1024;

    explicit FakeTranslateServer(QObject *parent = nullptr);
    ~FakeTranslateServer() override;

    bool listen();
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Modes consumed one per request, before the default mode applies.
    void enqueue(Mode mode, int times = 1);
    void setDefaultMode(Mode mode);
    // Answers normally for `okRequests` requests, then 429 until called again; -1 turns it off.
    void setQuota(int okRequests);
    // Sent with 429 and 503 answers when not negative.
    void setRetryAfterSeconds(int seconds);
    void setLatencyMs(int milliseconds);

    int requestCount() const { return requests.size(); }
    QVector<Request> requests;

signals:
    void requestReceived(int index);

private:
    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, const Request &request, Mode mode);
    Mode nextMode(const Request &request);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Mode> m_queue;
    Mode m_defaultMode = Mode::Ok;
    int m_quota = -1;
    int m_answeredOk = 0;
    int m_retryAfterSeconds = -1;
    int m_latencyMs = 0;
    QElapsedTimer m_clock;
};
