#include "fakeTranslateServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace
{

const char kTranslatePath[] = "/translate_a/t";
const QStringList kTargetLanguages = { QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"),
    QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") };
const int kMaxTexts = 100;
const int kMaxCharsSeveral = 4000;
const int kMaxCharsSingle = 5000;

QString formDecode(QByteArray value)
{
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

QList<QPair<QString, QString>> decodeForm(const QByteArray &form)
{
    QList<QPair<QString, QString>> items;
    const QList<QByteArray> fields = form.split('&');
    for (const QByteArray &field : fields) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
        if (equals < 0)
            items.append({ formDecode(field), QString() });
        else
            items.append({ formDecode(field.left(equals)), formDecode(field.mid(equals + 1)) });
    }
    return items;
}

// QNetworkAccessManager writes a POST's headers and body separately with Nagle on,
// so the body waits for our ACK of the headers; Linux delays that ACK by 40 ms
// unless asked not to, which would make every request look 40 ms slow.
void acknowledgeAtOnce(QTcpSocket *socket)
{
#ifdef Q_OS_LINUX
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
#else
    Q_UNUSED(socket)
#endif
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QByteArray htmlPage(const char *title, const char *text)
{
    return QByteArray("<html><head><title>") + title + "</title></head><body><p>" + text + "</p></body></html>";
}

// Google escapes < and > inside its JSON strings; only strings can hold them here.
QByteArray toGoogleJson(const QJsonArray &items)
{
    QByteArray json = QJsonDocument(items).toJson(QJsonDocument::Compact);
    json.replace('<', "\\u003c");
    json.replace('>', "\\u003e");
    return json;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

QByteArray responseHead(int status, const QByteArray &contentType, qint64 length, const QByteArray &extraHeaders)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n" + extraHeaders
        + "\r\n";
}

void respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
    const QByteArray &extraHeaders = QByteArray())
{
    socket->write(responseHead(status, contentType, body.size(), extraHeaders) + body);
}

void respondJson(QTcpSocket *socket, const QByteArray &json)
{
    respond(socket, 200, "application/json; charset=utf-8", json);
}

void respondHtml(QTcpSocket *socket, int status, const QByteArray &page, const QByteArray &extraHeaders = QByteArray())
{
    respond(socket, status, "text/html; charset=UTF-8", page, extraHeaders);
}

QString rejectionReason(const FakeTranslateServer::Request &request)
{
    if (request.method != "POST")
        return QStringLiteral("method");
    if (!kTargetLanguages.contains(request.queryValue(QStringLiteral("tl"))))
        return QStringLiteral("tl");
    if (request.queryValue(QStringLiteral("client")).isEmpty() || request.queryValue(QStringLiteral("sl")).isEmpty())
        return QStringLiteral("query");
    if (request.texts.isEmpty())
        return QStringLiteral("no q");
    if (request.texts.size() > kMaxTexts)
        return QStringLiteral("too many q");
    int chars = 0;
    for (const QString &text : request.texts)
        chars += text.size();
    if (chars > (request.texts.size() == 1 ? kMaxCharsSingle : kMaxCharsSeveral))
        return QStringLiteral("too long");
    return QString();
}

} // namespace

QString FakeTranslateServer::Request::queryValue(const QString &key) const
{
    for (const auto &item : query) {
        if (item.first == key)
            return item.second;
    }
    return QString();
}

FakeTranslateServer::FakeTranslateServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeTranslateServer::acceptConnections);
}

FakeTranslateServer::~FakeTranslateServer() = default;

bool FakeTranslateServer::listen()
{
    m_clock.start();
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString FakeTranslateServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

void FakeTranslateServer::enqueue(Mode mode, int times)
{
    for (int i = 0; i < times; ++i)
        m_queue.append(mode);
}

void FakeTranslateServer::setDefaultMode(Mode mode)
{
    m_defaultMode = mode;
}

void FakeTranslateServer::setQuota(int okRequests)
{
    m_quota = okRequests;
    m_answeredOk = 0;
}

void FakeTranslateServer::setRetryAfterSeconds(int seconds)
{
    m_retryAfterSeconds = seconds;
}

void FakeTranslateServer::setLatencyMs(int milliseconds)
{
    m_latencyMs = milliseconds;
}

void FakeTranslateServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Small answers must not sit in Nagle's buffer waiting for a delayed ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeTranslateServer::readFrom(QTcpSocket *socket)
{
    acknowledgeAtOnce(socket);
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const int question = target.indexOf('?');
        request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
        if (question >= 0)
            request.query = decodeForm(target.mid(question + 1));
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(
                    lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        for (const auto &field : decodeForm(body)) {
            if (field.first == QLatin1String("q"))
                request.texts.append(field.second);
        }
        request.receivedMs = m_clock.elapsed();
        handle(socket, request);
    }
}

void FakeTranslateServer::handle(QTcpSocket *socket, const Request &request)
{
    requests.append(request);
    emit requestReceived(requests.size() - 1);

    if (request.path != QLatin1String(kTranslatePath)) {
        respondHtml(socket, 404, htmlPage("404", "Not Found"));
        return;
    }
    const QString rejection = rejectionReason(request);
    if (!rejection.isEmpty()) {
        respondHtml(socket, 400, htmlPage("Error 400 (Bad Request)", rejection.toUtf8().constData()));
        return;
    }
    const Mode mode = nextMode(request);
    if (m_latencyMs <= 0) {
        answer(socket, request, mode);
        return;
    }
    QTimer::singleShot(m_latencyMs, socket, [this, socket, request, mode] { answer(socket, request, mode); });
}

FakeTranslateServer::Mode FakeTranslateServer::nextMode(const Request &)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_quota >= 0 && m_answeredOk >= m_quota)
        return Mode::Http429Html;
    return m_defaultMode;
}

void FakeTranslateServer::answer(QTcpSocket *socket, const Request &request, Mode mode)
{
    const QString target = request.queryValue(QStringLiteral("tl"));
    const bool detectSource = request.queryValue(QStringLiteral("sl")) == QLatin1String("auto");
    QJsonArray items;
    for (const QString &text : request.texts) {
        const QString translated = QStringLiteral("[%1] %2").arg(target, text);
        if (detectSource)
            items.append(QJsonArray { translated, isAscii(text) ? QStringLiteral("en") : QStringLiteral("zh-CN") });
        else
            items.append(translated);
    }
    const QByteArray retryAfter
        = m_retryAfterSeconds < 0 ? QByteArray() : "Retry-After: " + QByteArray::number(m_retryAfterSeconds) + "\r\n";

    switch (mode) {
    case Mode::Ok:
        ++m_answeredOk;
        respondJson(socket, toGoogleJson(items));
        break;
    case Mode::Http429Html:
        respondHtml(socket, 429,
            htmlPage("Sorry...", "Our systems have detected unusual traffic from your computer network."), retryAfter);
        break;
    case Mode::Redirect302Sorry: {
        const QString original = baseUrl() + request.path;
        const QByteArray location = baseUrl().toLatin1() + "/sorry/index?continue=" + QUrl::toPercentEncoding(original);
        respondHtml(socket, 302, htmlPage("302 Moved", "The document has moved."), "Location: " + location + "\r\n");
        break;
    }
    case Mode::Http503:
        respondHtml(socket, 503, htmlPage("Error 503", "Service Unavailable"), retryAfter);
        break;
    case Mode::Http403:
        respondHtml(socket, 403, htmlPage("Error 403 (Forbidden)", "Your client does not have permission."));
        break;
    case Mode::CaptchaPage200:
        respondHtml(socket, 200, htmlPage("Sorry...", "To continue, please type the characters below."));
        break;
    case Mode::WrongCount:
        if (items.size() > 1)
            items.removeLast();
        else
            items.append(items.first());
        respondJson(socket, toGoogleJson(items));
        break;
    case Mode::TruncatedJson: {
        const QByteArray json = toGoogleJson(items);
        respondJson(socket, json.left(json.size() / 2));
        break;
    }
    case Mode::NullItems:
        items.replace(0, QJsonValue());
        respondJson(socket, toGoogleJson(items));
        break;
    case Mode::LegacyFlat: {
        QJsonArray flat;
        if (request.texts.size() == 1) {
            const QString translated = QStringLiteral("[%1] %2").arg(target, request.texts.first());
            const QStringList lines = translated.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i)
                flat.append(i + 1 < lines.size() ? lines.at(i) + QLatin1Char('\n') : lines.at(i));
            if (lines.size() == 1)
                flat.append(QStringLiteral("en"));
        } else {
            for (const QString &text : request.texts)
                flat.append(QStringLiteral("[%1] %2").arg(target, text));
        }
        respondJson(socket, toGoogleJson(flat));
        break;
    }
    case Mode::Hang:
        break;
    case Mode::CloseMidBody: {
        const QByteArray json = toGoogleJson(items);
        socket->write(responseHead(200, "application/json; charset=utf-8", json.size(), QByteArray()));
        socket->write(json.left(json.size() / 2));
        socket->disconnectFromHost();
        break;
    }
    case Mode::HugeBody: {
        QByteArray json(kHugeBodyBytes, ' ');
        json[0] = '[';
        json[json.size() - 1] = ']';
        respondJson(socket, json);
        break;
    }
    }
}
