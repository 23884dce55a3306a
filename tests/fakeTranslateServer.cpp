/*
 * A loopback HTTP/1.1 server that plays a translation endpoint for tests. Accepted connections
 * feed readFrom, which keeps a byte buffer per socket and cuts complete requests from it with
 * takeHttpRequest. Each request goes to handle, which records it in requests, emits
 * requestReceived, and answers 404, a refused-client page or 400 when a check fails. Otherwise it
 * picks a Mode from the queue, the quota or the default, and calls answer at once or after the set
 * latency. answer writes either the JSON built by itemsJson and translate or one scripted failure;
 * queued modes are used up one per request and queued shapes one per successful answer.
 */
#include "fakeTranslateServer.h"

#include <algorithm>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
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

// Only this path is served; any other path gets a 404 page before the refused clients, the checks
// or the mode are looked at.
const char kTranslatePath[] = "/translate_a/t";
// rejectionReason answers 400 with "tl" when the tl query value is not one of these.
const QStringList kTargetLanguages = { QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"),
    QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") };
// Limits checked by rejectionReason: a single q may hold 5000 characters, but several q together
// only 4000. Two texts of 2100 characters (4200 in all) are rejected, while one text of 4200
// passes.
const int kMaxTexts = 100;
const int kMaxCharsSeveral = 4000;
const int kMaxCharsSingle = 5000;

// Turns plus into space before percent-decoding, so that "%2B" survives as a literal plus instead
// of becoming a space.
QString formDecode(QByteArray value)
{
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// Keeps fields in order and keeps duplicates, which is how each q becomes one text. Empty fields
// are skipped, and a field without '=' gets a null value: "q=a&&q=b+c&x" gives (q,a), (q,"b c"),
// (x,null).
QList<QPair<QString, QString>> decodeForm(const QByteArray &form)
{
    QList<QPair<QString, QString>> items;
    const QList<QByteArray> fields = form.split('&');
    for (const QByteArray &field : fields) {
        if (field.isEmpty())
            continue;
        // Splits at the first '=', so a value may itself contain '='.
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

// Any UTF-16 unit at or above 0x80 counts as non-ASCII; the fake reports "en" for ASCII texts and
// "zh-CN" for any other as the detected source.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// title and text are pasted in unescaped, so callers pass plain text only.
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

// The service in format=text reads tags as words: "</i>" comes back as "< / I >".
QString damageTags(const QString &text)
{
    // Only closing tags are rewritten, and only their letters are kept: "</i>" becomes "< / I >"
    // and "</font x>" becomes "< / FONT >". Opening tags pass through as sent.
    static const QRegularExpression closing(QStringLiteral("</\\s*([A-Za-z]+)[^<>]*>"));
    QString damaged = text;
    QRegularExpressionMatchIterator tags = closing.globalMatch(text);
    QVector<QRegularExpressionMatch> found;
    while (tags.hasNext())
        found.append(tags.next());
    // Replaces from the last match back to the first, because each replacement changes the length
    // and would shift the offsets of any later match.
    for (int i = found.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch &tag = found.at(i);
        damaged.replace(
            tag.capturedStart(), tag.capturedLength(), QStringLiteral("< / %1 >").arg(tag.captured(1).toUpper()));
    }
    return damaged;
}

// The service in format=html keeps tags, answers characters as entities and treats a raw
// line break as a space.
QString asServiceHtml(const QString &html)
{
    // Tags are copied as they stand; only the text between and after them goes through addText.
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    QString out;
    int at = 0;
    // addText first undoes the five entities, so that text arriving already escaped is not escaped
    // twice. It then turns line breaks into spaces and escapes & before the other characters, so
    // the entities it adds are left alone. "a\n&amp; b" comes out as "a &amp; b", and a double
    // quote stays raw.
    const auto addText = [&out](QString text) {
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&#39;"), QLatin1String("'"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        text.replace(QLatin1Char('\''), QLatin1String("&#39;"));
        out += text;
    };
    QRegularExpressionMatchIterator tags = tag.globalMatch(html);
    while (tags.hasNext()) {
        const QRegularExpressionMatch match = tags.next();
        addText(html.mid(at, match.capturedStart() - at));
        out += match.captured();
        at = match.capturedEnd();
    }
    addText(html.mid(at));
    return out;
}

// A zlib stream of FakeTranslateServer::kGzipBombInflatedBytes zero bytes in about 256 KiB, written by
// hand: one dynamic Huffman block where "repeat the last 258 bytes" takes two bits.
QByteArray makeDeflateBomb()
{
    // The stream is zlib-wrapped: a two-byte header here and an Adler-32 checksum at the end.
    QByteArray out("\x78\x01", 2);
    // bits holds the pending bits that do not yet fill a byte, and count says how many there are.
    quint32 bits = 0;
    int count = 0;
    // value must fit in length bits; whole bytes are flushed as soon as eight bits are pending.
    const auto put = [&](quint32 value, int length) { // extra bits and header fields: least significant first
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const auto putCode = [&](quint32 code, int length) { // Huffman codes: most significant first
        for (int i = length - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    };
    put(1, 1); // the last block
    put(2, 2); // dynamic Huffman codes
    put(29, 5); // 286 literal/length codes
    put(0, 5); // one distance code
    put(14, 4); // 18 code length codes
    // Code lengths in their fixed order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 gets 1 bit, 2 and 1 get 2.
    const int order[] = { 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2 };
    // Each of the 18 code-length code lengths is written in 3 bits.
    for (const int length : order)
        put(quint32(length), 3);
    // Code length codes: 18 -> 0, 1 -> 10, 2 -> 11.
    putCode(3, 2); // literal 0: 2 bits
    // Code 18 repeats a zero length 11 plus its 7-bit value times: 127 + 11 = 138 and 106 + 11 =
    // 117, together the 255 literals 1 to 255.
    putCode(0, 1); // 255 unused literals: 138 ...
    put(127, 7);
    putCode(0, 1); // ... and 117
    put(106, 7);
    putCode(3, 2); // end of block: 2 bits
    // 17 + 11 = 28 zero lengths, covering codes 257 to 284.
    putCode(0, 1); // lengths 257 to 284 unused
    put(17, 7);
    putCode(2, 2); // length 258 (code 285): 1 bit
    putCode(2, 2); // distance 1: 1 bit
    // Literal/length codes: 285 -> 0, 0 -> 10, 256 -> 11; distance 1 -> 0.
    putCode(2, 2);
    // Each match is code 285 plus distance code 0 with no extra bits, two bits in all. For 256 MiB
    // this gives 268435455 / 258 = 1040447 matches, about 254 KiB of output, and 1 + 1040447 * 258
    // = 268435327 inflated bytes.
    const qint64 matches = (FakeTranslateServer::kGzipBombInflatedBytes - 1) / 258;
    for (qint64 i = 0; i < matches; ++i)
        put(0, 2);
    // End of block ("11").
    putCode(3, 2);
    // Pads with zero bits to a byte boundary before the checksum.
    if (count > 0)
        put(0, 8 - count);
    // For all-zero data the Adler-32 sum A stays 1 and B grows by 1 per byte, so B is the length
    // mod 65521; the four bytes are written most significant first.
    const quint32 length = quint32(1 + matches * 258);
    const quint32 adler = ((length % 65521) << 16) | 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((adler >> shift) & 0xFF));
    return out;
}

const QByteArray &deflateBomb()
{
    // Built on first use only and reused, because it takes over a million put calls.
    static const QByteArray bomb = makeDeflateBomb();
    return bomb;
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

// Every head announces keep-alive and a Content-Length, so that the client can reuse the
// connection. Each line of extraHeaders must end in CRLF; the final CRLF closes the head.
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

// The checks run in a fixed order and the first failure is named: a GET with a bad tl is reported
// as "method". An empty result means the request is accepted.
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

// The first matching pair wins. A missing key gives a null QString, which is empty and matches no
// target language.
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
    // Starting the clock here is what makes receivedMs count from listen().
    m_clock.start();
    // Port 0 lets the system pick a free port, which baseUrl reads back; returns false when
    // binding fails.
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

// Resets the count, so the quota runs from this call. Only Mode::Ok answers raise m_answeredOk,
// whether that mode came from the queue or from the default.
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

void FakeTranslateServer::enqueueShape(Shape shape, int times)
{
    for (int i = 0; i < times; ++i)
        m_shapes.append(shape);
}

void FakeTranslateServer::setDefaultShape(Shape shape)
{
    m_defaultShape = shape;
}

void FakeTranslateServer::setMaxRequestChars(int chars)
{
    m_maxRequestChars = chars;
}

void FakeTranslateServer::refuseClient(const QString &clientId, int status)
{
    m_refusedClients.insert(clientId, status);
}

void FakeTranslateServer::answerEmptyFor(const QString &text, int times)
{
    // Replaces any earlier count set for the same text.
    m_emptyFor.insert(text, times);
}

void FakeTranslateServer::setReverseAnchors(bool reverse)
{
    m_reverseAnchors = reverse;
}

void FakeTranslateServer::answerWith(const QString &text, const QString &translation)
{
    m_answers.insert(text, translation);
}

void FakeTranslateServer::acceptConnections()
{
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Small answers must not sit in Nagle's buffer waiting for a delayed ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The socket is the context object, so this connection goes when the socket is deleted.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        // Drops the socket's buffer, then deletes the socket later because this runs inside one of
        // its signals.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeTranslateServer::readFrom(QTcpSocket *socket)
{
    acknowledgeAtOnce(socket);
    // The buffer outlives each read, so a request that arrives over several readyRead signals is
    // completed later.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    Request request;
    // Handles every complete request in the buffer, pipelined ones included; a partial tail stays
    // for the next read.
    while (takeHttpRequest(&buffer, &request)) {
        request.receivedMs = m_clock.elapsed();
        handle(socket, request);
        // A fresh Request, so that no value is carried over into the next one.
        request = Request();
    }
}

void FakeTranslateServer::handle(QTcpSocket *socket, const Request &request)
{
    // Recorded before any check, so 404s, refusals and 400s also show up in requests and
    // requestCount.
    requests.append(request);
    emit requestReceived(requests.size() - 1);

    if (request.path != QLatin1String(kTranslatePath)) {
        respondHtml(socket, 404, htmlPage("404", "Not Found"));
        return;
    }
    const QString client = request.queryValue(QStringLiteral("client"));
    // Refusal comes before validation and before the quota. The status is sent as given, and the
    // page says "Not Found" only for 404, "Forbidden" otherwise.
    if (m_refusedClients.contains(client)) {
        const int status = m_refusedClients.value(client);
        respondHtml(socket, status, htmlPage("Error", status == 404 ? "Not Found" : "Forbidden"));
        return;
    }
    QString rejection = rejectionReason(request);
    // The extra limit applies only to requests that pass the service's rules, and counts the
    // characters of all q together.
    if (rejection.isEmpty() && m_maxRequestChars >= 0 && request.texts.join(QString()).size() > m_maxRequestChars)
        rejection = QStringLiteral("larger than this endpoint takes");
    if (!rejection.isEmpty()) {
        respondHtml(socket, 400, htmlPage("Error 400 (Bad Request)", rejection.toUtf8().constData()));
        return;
    }
    // The mode is chosen when the request arrives, not when the latency runs out, so queued modes
    // follow arrival order.
    const Mode mode = nextMode(request);
    if (m_latencyMs <= 0) {
        answer(socket, request, mode);
        return;
    }
    // The request is captured by copy. With the socket as context, the answer is dropped if the
    // socket is deleted first.
    QTimer::singleShot(m_latencyMs, socket, [this, socket, request, mode] { answer(socket, request, mode); });
}

FakeTranslateServer::Mode FakeTranslateServer::nextMode(const Request &)
{
    // Queued modes come before the quota and do not check it.
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    // Once m_answeredOk reaches the quota, every later request gets 429; a quota of 0 refuses them
    // all.
    if (m_quota >= 0 && m_answeredOk >= m_quota)
        return Mode::Http429Html;
    return m_defaultMode;
}

QString FakeTranslateServer::translate(const Request &request, const QString &text)
{
    // Checked before answerWith and before the format. A count left at 0 no longer applies, and -1
    // is never decremented.
    auto empty = m_emptyFor.find(text);
    if (empty != m_emptyFor.end() && empty.value() != 0) {
        if (empty.value() > 0)
            --empty.value();
        return QString();
    }
    const auto known = m_answers.constFind(text);
    // A fixed translation is returned as it is, with no mark and no html handling.
    if (known != m_answers.constEnd())
        return known.value();
    const QString target = request.queryValue(QStringLiteral("tl"));
    // Text outside anchors is dropped. The lazy match ends each anchor at its first "</a>": "<a
    // i=0>Hi</a> <a i=1>you</a>" with tl=fr gives "<a i=0>[fr] Hi</a> <a i=1>[fr] you</a>".
    if (request.queryValue(QStringLiteral("format")) == QLatin1String("html")) {
        // The service keeps an anchor with the words it wraps: each part is translated where it stands.
        static const QRegularExpression anchor(QStringLiteral("(<a i=[0-9]+>)(.*?)(</a>)"));
        const QString html = asServiceHtml(text);
        if (!html.contains(anchor))
            return QStringLiteral("[%1] %2").arg(target, html);
        QStringList parts;
        QRegularExpressionMatchIterator found = anchor.globalMatch(html);
        while (found.hasNext()) {
            const QRegularExpressionMatch part = found.next();
            parts.append(part.captured(1) + QStringLiteral("[%1] ").arg(target) + part.captured(2) + part.captured(3));
        }
        if (m_reverseAnchors)
            std::reverse(parts.begin(), parts.end());
        return parts.join(QLatin1Char(' '));
    }
    // Any format other than html, including none, damages the closing tags.
    return QStringLiteral("[%1] %2").arg(target, damageTags(text));
}

QByteArray FakeTranslateServer::itemsJson(const Request &request)
{
    const bool detectSource = request.queryValue(QStringLiteral("sl")) == QLatin1String("auto");
    // One shape per answer, however many texts the request holds.
    const Shape shape = m_shapes.isEmpty() ? m_defaultShape : m_shapes.takeFirst();
    const bool single = request.texts.size() == 1;
    QJsonArray items;
    for (int i = 0; i < request.texts.size(); ++i) {
        const QString text = request.texts.at(i);
        const QString translated = translate(request, text);
        const QString language = isAscii(text) ? QStringLiteral("en") : QStringLiteral("zh-CN");
        switch (shape) {
        case Shape::Pairs:
            if (detectSource)
                items.append(QJsonArray { translated, language });
            else
                items.append(translated);
            break;
        case Shape::BareStrings:
            items.append(translated);
            break;
        case Shape::Mixed:
            if (i % 2 == 0)
                items.append(QJsonArray { translated, language });
            else
                items.append(translated);
            break;
        case Shape::SplitSlots: {
            // After the "[tl] " mark, and after every line break, as the service splits a multi-line text.
            QJsonArray pieces;
            // The piece ends after the first space, which follows the "[tl] " mark; with no space,
            // indexOf gives -1 and the first piece is empty.
            const int mark = translated.indexOf(QLatin1Char(' ')) + 1;
            pieces.append(translated.left(mark));
            const QStringList lines = translated.mid(mark).split(QLatin1Char('\n'));
            for (int line = 0; line < lines.size(); ++line)
                pieces.append(line + 1 < lines.size() ? lines.at(line) + QLatin1Char('\n') : lines.at(line));
            // A single text returns the bare piece array at once, with no language and no outer
            // list.
            if (single)
                return toGoogleJson(pieces);
            pieces.append(language);
            items.append(pieces);
            break;
        }
        case Shape::Nested2021:
            items.append(
                QJsonArray { QJsonArray { QJsonArray { QJsonArray { translated } }, QJsonValue(), language } });
            break;
        }
    }
    return toGoogleJson(items);
}

void FakeTranslateServer::answer(QTcpSocket *socket, const Request &request, Mode mode)
{
    // These items skip translate(), so the failure modes that send them ignore answerWith,
    // answerEmptyFor, the html format and the shape.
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
    // Sent only with the 429 and 503 answers.
    const QByteArray retryAfter
        = m_retryAfterSeconds < 0 ? QByteArray() : "Retry-After: " + QByteArray::number(m_retryAfterSeconds) + "\r\n";

    switch (mode) {
    case Mode::Ok:
        // Only this mode counts toward the quota.
        ++m_answeredOk;
        respondJson(socket, itemsJson(request));
        break;
    case Mode::Http429Html:
        respondHtml(socket, 429,
            htmlPage("Sorry...", "Our systems have detected unusual traffic from your computer network."), retryAfter);
        break;
    case Mode::Redirect302Sorry: {
        // The continue value carries the path without its query.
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
        // One item short; a single text has no shorter answer but an empty one (more pieces would be joined).
        items.removeLast();
        respondJson(socket, toGoogleJson(items));
        break;
    case Mode::TruncatedJson: {
        const QByteArray json = toGoogleJson(items);
        // The first half of the bytes, cut in the middle of the JSON.
        respondJson(socket, json.left(json.size() / 2));
        break;
    }
    case Mode::NullItems:
        // Index 0 exists because rejectionReason refuses a request without q.
        items.replace(0, QJsonValue());
        respondJson(socket, toGoogleJson(items));
        break;
    case Mode::LegacyFlat: {
        QJsonArray flat;
        // "[fr] a\nb" gives ["[fr] a\n","b"]; a one-line text gets "en" added: ["[fr] hi","en"].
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
    // The request stays recorded and the connection open, with nothing written.
    case Mode::Hang:
        break;
    case Mode::CloseMidBody: {
        const QByteArray json = toGoogleJson(items);
        // The head announces the full length, but only half the body follows before the close.
        socket->write(responseHead(200, "application/json; charset=utf-8", json.size(), QByteArray()));
        socket->write(json.left(json.size() / 2));
        socket->disconnectFromHost();
        break;
    }
    case Mode::GzipBomb:
        // Sent compressed whatever the client asked for, as a hostile server would.
        socket->write(
            responseHead(200, "application/json; charset=utf-8", deflateBomb().size(), "Content-Encoding: deflate\r\n")
            + deflateBomb());
        break;
    case Mode::CaptchaPageWithBom200:
        respondHtml(
            socket, 200, "\xEF\xBB\xBF" + htmlPage("Sorry...", "To continue, please type the characters below."));
        break;
    case Mode::HugeBody: {
        // Valid JSON, an empty array padded with spaces, that is only too large.
        QByteArray json(kHugeBodyBytes, ' ');
        json[0] = '[';
        json[json.size() - 1] = ']';
        respondJson(socket, json);
        break;
    }
    }
}

// Header names are trimmed and lower-cased; the trailing '\r' of each line goes with trimmed(). A
// missing or non-numeric Content-Length counts as 0.
bool takeHttpRequest(QByteArray *buffer, FakeTranslateServer::Request *request)
{
    const int headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
    QHash<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = headers.value("content-length", "0").toInt();
    // Nothing is taken off the buffer until the whole body has arrived.
    if (length < 0 || buffer->size() - headEnd - 4 < length)
        return false;

    // "POST /translate_a/t?client=x HTTP/1.1" gives the method "POST" and the target
    // "/translate_a/t?client=x".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request->method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const int question = target.indexOf('?');
    request->path = QString::fromLatin1(question < 0 ? target : target.left(question));
    request->query = question >= 0 ? decodeForm(target.mid(question + 1)) : QList<QPair<QString, QString>>();
    request->headers = headers;
    request->body = buffer->mid(headEnd + 4, length);
    // Removes exactly this request, leaving any following bytes for the next call.
    buffer->remove(0, headEnd + 4 + length);
    request->texts.clear();
    // The body is read as a form whatever its Content-Type; only q fields are kept, in order.
    for (const auto &field : decodeForm(request->body)) {
        if (field.first == QLatin1String("q"))
            request->texts.append(field.second);
    }
    return true;
}
