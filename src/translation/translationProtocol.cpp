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

QUrl buildRequestUrl(const QString &host, const QString &dest, const QString &clientId, bool html)
{
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QLatin1String(kTranslatePath));
    url.setQuery(QStringLiteral("client=%1&sl=auto&tl=%2&format=%3&ie=UTF-8&oe=UTF-8")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(clientId)),
                         QString::fromLatin1(QUrl::toPercentEncoding(dest)),
                         html ? QStringLiteral("html") : QStringLiteral("text")));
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
        ReplyParse parse = failure(start == body.size() ? QStringLiteral("empty reply")
                                                        : QStringLiteral("a web page instead of translations"));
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

bool needsTranslation(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

QVector<QVector<int>> planChunks(const QStringList &texts, int maxTexts, int maxChars, const QVector<int> &groups)
{
    maxTexts = qMax(1, maxTexts);
    maxChars = qMax(1, maxChars);
    QVector<int> order;
    for (int i = 0; i < texts.size(); ++i) {
        if (needsTranslation(texts.at(i)))
            order.append(i);
    }
    const auto groupOf = [&groups](int i) { return i < groups.size() ? groups.at(i) : 0; };
    std::stable_sort(order.begin(), order.end(), [&groupOf](int a, int b) { return groupOf(a) < groupOf(b); });

    QVector<QVector<int>> chunks;
    QVector<int> current;
    int chars = 0;
    for (const int i : qAsConst(order)) {
        const int length = texts.at(i).size();
        if (!current.isEmpty()
            && (current.size() >= maxTexts || chars + length > maxChars
                || groupOf(current.constFirst()) != groupOf(i))) {
            chunks.append(current);
            current.clear();
            chars = 0;
        }
        current.append(i);
        chars += length;
    }
    if (!current.isEmpty())
        chunks.append(current);
    return chunks;
}

} // namespace TranslationProtocol
