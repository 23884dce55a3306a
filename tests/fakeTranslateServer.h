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
// It answers "[tl] " + text for every q, in any reply shape the real service has
// used, treats format=text and format=html as the service does, and can be
// scripted to fail the ways the service does. Every request it receives is recorded.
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
        WrongCount, // one item short: an empty list for a single q
        TruncatedJson,
        NullItems,
        LegacyFlat, // flat strings; a multi-line single q comes back split at line ends
        Hang, // reads the request, never answers
        CloseMidBody, // announces the full length, sends half, closes
        HugeBody, // a 200 bigger than any sane reply
        GzipBomb, // a 200 of about 256 KiB, gzip-encoded whatever was asked, inflating to 256 MiB
        CaptchaPageWithBom200, // the captcha page after a UTF-8 byte-order mark
    };
    Q_ENUM(Mode)

    // How a successful answer lists its items (section 1 of the service note).
    enum class Shape {
        Pairs, // [["T","en"],...]
        BareStrings, // ["T",...]
        Mixed, // pairs and bare strings in turn, a pair first
        SplitSlots, // one q: ["[fr] ","rest\n","more"]; several: ["[fr] ","rest","en"] per item
        Nested2021, // [[[["T"]],null,"en"]] per item
    };
    Q_ENUM(Shape)

    struct Request {
        QByteArray method;
        QString path;
        QList<QPair<QString, QString>> query;
        QStringList texts; // the q values, decoded with form rules, in order
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        qint64 receivedMs = 0; // since listen()

        QString queryValue(const QString &key) const;
    };

    static constexpr qint64 kHugeBodyBytes = 9 * 1024 * 1024;
    static constexpr qint64 kGzipBombInflatedBytes = qint64(256) * 1024 * 1024;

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
    // Shapes consumed one per successful answer, before the default shape applies.
    void enqueueShape(Shape shape, int times = 1);
    void setDefaultShape(Shape shape);
    // Requests whose q add up to more than `chars` get 400, as an endpoint with a smaller limit would; -1 for none.
    void setMaxRequestChars(int chars);
    // Requests with this client id get `status` (403 or 404) and an HTML page.
    void refuseClient(const QString &clientId, int status = 403);
    // The next `times` translations of `text` (as sent) come back empty; -1 for always.
    void answerEmptyFor(const QString &text, int times = -1);
    // In format=html, a text of anchored parts (<a i=N>...</a>) comes back with "[tl] " in each part; with this,
    // the parts come back in the reverse order, as a language that puts the words of a sentence the other way.
    void setReverseAnchors(bool reverse);
    // `text` (as sent) comes back as `translation`, without the "[tl] " mark.
    void answerWith(const QString &text, const QString &translation);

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
    QString translate(const Request &request, const QString &text);
    QByteArray itemsJson(const Request &request);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Mode> m_queue;
    Mode m_defaultMode = Mode::Ok;
    int m_quota = -1;
    int m_answeredOk = 0;
    int m_retryAfterSeconds = -1;
    int m_latencyMs = 0;
    QList<Shape> m_shapes;
    Shape m_defaultShape = Shape::Pairs;
    int m_maxRequestChars = -1;
    QHash<QString, int> m_refusedClients; // client id -> status
    QHash<QString, int> m_emptyFor; // text -> answers left, -1 for always
    QHash<QString, QString> m_answers; // text -> its translation
    bool m_reverseAnchors = false;
    QElapsedTimer m_clock;
};

// Splits what a client sent into HTTP/1.1 requests: a head, then a Content-Length body.
// Takes the first complete request off `buffer` into `request` (method, path, query,
// headers, body, and the q values of a form body); false while it is incomplete.
bool takeHttpRequest(QByteArray *buffer, FakeTranslateServer::Request *request);

// The texts of every request `server` received, in order.
inline QStringList sentTexts(const FakeTranslateServer &server)
{
    QStringList sent;
    for (const FakeTranslateServer::Request &request : server.requests)
        sent += request.texts;
    return sent;
}
