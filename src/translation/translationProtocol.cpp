#include "translation/translationProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

namespace TranslationProtocol
{

namespace
{

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool looksLikeLanguageCode(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}(?:-[A-Za-z]{2,4})?$"));
    return pattern.match(text).hasMatch();
}

ReplyParse failure(const QString &error)
{
    ReplyParse parse;
    parse.error = error;
    return parse;
}

// The first string met depth first is the text, the first language code after it the
// language: the nested single-text shape of 2021, [[[["Hola Mundo"]],null,"en"]].
void readNested(const QJsonArray &items, TranslationResult *result, bool *haveText)
{
    for (const QJsonValue &item : items) {
        if (item.isArray()) {
            readNested(item.toArray(), result, haveText);
        } else if (item.isString()) {
            if (!*haveText) {
                result->text = item.toString();
                *haveText = true;
            } else if (result->sourceLanguage.isEmpty() && looksLikeLanguageCode(item.toString())) {
                result->sourceLanguage = item.toString();
            }
        }
    }
}

// One item of a reply: a bare string, [text, language], a text split into slots with
// the language last, or the nested shape. False for anything else.
bool readItem(const QJsonValue &item, TranslationResult *result)
{
    if (item.isString()) {
        result->text = item.toString();
        return true;
    }
    const QJsonArray parts = item.toArray();
    if (!item.isArray() || parts.isEmpty())
        return false;
    if (parts.at(0).isArray()) {
        bool haveText = false;
        readNested(parts.at(0).toArray(), result, &haveText);
        for (int i = 1; i < parts.size() && result->sourceLanguage.isEmpty(); ++i) {
            if (looksLikeLanguageCode(parts.at(i).toString()))
                result->sourceLanguage = parts.at(i).toString();
        }
        return haveText;
    }
    if (!parts.at(0).isString())
        return false;
    QStringList strings;
    for (const QJsonValue &part : parts) {
        if (part.isString())
            strings.append(part.toString());
    }
    // [1] is a language only when it looks like one: ["hola ","mundo","en"] is two slots and a language.
    if (strings.size() > 1 && looksLikeLanguageCode(strings.constLast()))
        result->sourceLanguage = strings.takeLast();
    result->text = strings.join(QString());
    return true;
}

} // namespace

QByteArray encodeFormBody(const QStringList &texts)
{
    QByteArray body;
    for (const QString &text : texts) {
        if (!body.isEmpty())
            body += '&';
        body += "q=";
        body += QUrl::toPercentEncoding(text);
    }
    return body;
}

QUrl buildRequestUrl(const QString &host, const QString &dest, const QString &clientId, BodyFormat format)
{
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QLatin1String(kTranslatePath));
    url.setQuery(QStringLiteral("client=%1&sl=auto&tl=%2&format=%3&ie=UTF-8&oe=UTF-8")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(clientId)),
                         QString::fromLatin1(QUrl::toPercentEncoding(dest)),
                         format == BodyFormat::Html ? QStringLiteral("html") : QStringLiteral("text")));
    return url;
}

ReplyParse parseTranslateReply(const QByteArray &body, int expectedCount)
{
    if (expectedCount <= 0)
        return failure(QStringLiteral("no texts were sent"));

    // Some front ends put a byte-order mark before their pages; it hides nothing else.
    int start = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < body.size() && isAsciiSpace(body.at(start)))
        ++start;
    if (start == body.size() || body.at(start) == '<') {
        // An empty answer is what a spent quota looks like; a page is a captcha or a refusal.
        ReplyParse parse = failure(
            start == body.size() ? QStringLiteral("empty reply") : QStringLiteral("a page instead of translations"));
        parse.looksBlocked = true;
        return parse;
    }
    if (body.at(start) != '[')
        return failure(QStringLiteral("reply is not a list"));

    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(body.mid(start), &jsonError);
    if (jsonError.error != QJsonParseError::NoError || !document.isArray())
        return failure(QStringLiteral("unreadable reply"));
    const QJsonArray items = document.array();

    if (items.isEmpty() || (items.size() != expectedCount && expectedCount > 1)) {
        ReplyParse parse = failure(QStringLiteral("%1 items for %2 texts").arg(items.size()).arg(expectedCount));
        parse.countMismatch = true;
        return parse;
    }

    QVector<TranslationResult> results;
    QJsonArray pieces = items;
    if (expectedCount == 1 && pieces.size() > 1 && pieces.last().isString()
        && looksLikeLanguageCode(pieces.last().toString())) {
        // The flat pair of 2021 and earlier, ["t","en"].
        pieces.removeLast();
    }
    for (const QJsonValue &item : qAsConst(pieces)) {
        TranslationResult result;
        if (!readItem(item, &result))
            return failure(QStringLiteral("unexpected item shape"));
        results.append(result);
    }
    if (pieces.size() < items.size())
        results.last().sourceLanguage = items.last().toString();
    if (expectedCount == 1 && results.size() > 1) {
        // One text may come back in slots, line breaks inside them: the pieces in order are the text.
        TranslationResult joined;
        for (const TranslationResult &piece : qAsConst(results)) {
            joined.text += piece.text;
            if (joined.sourceLanguage.isEmpty())
                joined.sourceLanguage = piece.sourceLanguage;
        }
        results = { joined };
    }
    ReplyParse parse;
    parse.ok = true;
    parse.results = results;
    return parse;
}

QNetworkRequest buildRequest(
    const QString &host, const QString &dest, const QString &clientId, BodyFormat format, int transferTimeoutMs)
{
    QNetworkRequest request(buildRequestUrl(host, dest, clientId, format));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    // The endpoint is meant for browsers; a browser's User-Agent draws fewer refusals.
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/128.0.0.0 Safari/537.36"));
    // This endpoint redirects only to its captcha page, never to a translation.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    // Qt inflates a whole socket read before the client's size check sees it: a small compressed reply could
    // fill the memory. Asked this way, Qt also leaves any compressed body as it is.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

bool needsTranslation(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

} // namespace TranslationProtocol
