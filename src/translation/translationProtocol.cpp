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

bool allStrings(const QJsonArray &items)
{
    for (const QJsonValue &item : items) {
        if (!item.isString())
            return false;
    }
    return true;
}

ReplyParse failure(const QString &error)
{
    ReplyParse parse;
    parse.error = error;
    return parse;
}

// The older shapes of a one-text answer: ["t"], ["t","en"], and a multi-line
// text split at its line ends, ["line 1\n","line 2"].
ReplyParse parseFlatSingle(const QJsonArray &items)
{
    ReplyParse parse;
    TranslationResult result;
    if (items.size() == 2 && looksLikeLanguageCode(items.at(1).toString())) {
        result.text = items.at(0).toString();
        result.sourceLanguage = items.at(1).toString();
    } else {
        for (const QJsonValue &item : items)
            result.text += item.toString();
    }
    parse.ok = true;
    parse.results.append(result);
    return parse;
}

const QRegularExpression &wrappingTagPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<(/?)(i|b|u|font)(?:\\s[^<>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Takes off one tag pair that encloses all of `text`. "<i>a</i> and <i>b</i>"
// starts and ends with italics but is not enclosed, so its first tag must be
// closed exactly at the end.
bool peelOuterTag(QString *text, QString *prefix, QString *suffix)
{
    QRegularExpressionMatchIterator tags = wrappingTagPattern().globalMatch(*text);
    if (!tags.hasNext())
        return false;
    const QRegularExpressionMatch open = tags.next();
    if (open.capturedStart() != 0 || !open.captured(1).isEmpty())
        return false;
    const QString name = open.captured(2).toLower();
    int depth = 1;
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        if (tag.captured(2).toLower() != name)
            continue;
        depth += tag.captured(1).isEmpty() ? 1 : -1;
        if (depth > 0)
            continue;
        if (tag.capturedEnd() != text->size())
            return false;
        prefix->append(open.captured());
        suffix->prepend(tag.captured());
        *text = text->mid(open.capturedEnd(), tag.capturedStart() - open.capturedEnd());
        return true;
    }
    return false;
}

void peelOuterTags(QString *text, QString *prefix, QString *suffix)
{
    while (peelOuterTag(text, prefix, suffix)) { }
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

QUrl buildRequestUrl(const QString &host, const QString &dest)
{
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QLatin1String(kTranslatePath));
    url.setQuery(QStringLiteral("client=%1&sl=auto&tl=%2&format=text&ie=UTF-8&oe=UTF-8")
                     .arg(QLatin1String(kClientId), QString::fromLatin1(QUrl::toPercentEncoding(dest))));
    return url;
}

ReplyParse parseTranslateReply(const QByteArray &body, int expectedCount)
{
    if (expectedCount <= 0)
        return failure(QStringLiteral("no texts were sent"));

    int start = 0;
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

    if (expectedCount == 1 && !items.isEmpty() && allStrings(items))
        return parseFlatSingle(items);

    if (items.size() != expectedCount) {
        ReplyParse parse = failure(QStringLiteral("%1 items for %2 texts").arg(items.size()).arg(expectedCount));
        parse.countMismatch = true;
        return parse;
    }

    ReplyParse parse;
    parse.results.reserve(expectedCount);
    for (const QJsonValue &item : items) {
        const QJsonArray pair = item.toArray();
        if (!item.isArray() || pair.isEmpty() || !pair.at(0).isString())
            return failure(QStringLiteral("unexpected item shape"));
        TranslationResult result;
        result.text = pair.at(0).toString();
        if (pair.size() > 1 && pair.at(1).isString())
            result.sourceLanguage = pair.at(1).toString();
        parse.results.append(result);
    }
    parse.ok = true;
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

QVector<QVector<int>> planChunks(const QStringList &texts, int maxTexts, int maxChars)
{
    maxTexts = qMax(1, maxTexts);
    maxChars = qMax(1, maxChars);
    QVector<QVector<int>> chunks;
    QVector<int> current;
    int chars = 0;
    for (int i = 0; i < texts.size(); ++i) {
        if (!needsTranslation(texts.at(i)))
            continue;
        const int length = texts.at(i).size();
        if (!current.isEmpty() && (current.size() >= maxTexts || chars + length > maxChars)) {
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

Markup stripMarkup(const QString &text)
{
    Markup markup;
    QString rest = text;
    rest.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    while (rest.startsWith(QLatin1String("{\\"))) {
        const int end = rest.indexOf(QLatin1Char('}'));
        if (end < 0)
            break;
        markup.prefix += rest.left(end + 1);
        rest.remove(0, end + 1);
    }
    peelOuterTags(&rest, &markup.prefix, &markup.suffix);

    if (rest.contains(QLatin1Char('\n'))) {
        QStringList lines = rest.split(QLatin1Char('\n'));
        QString linePrefix;
        QString lineSuffix;
        bool alike = true;
        for (int i = 0; i < lines.size() && alike; ++i) {
            QString open;
            QString close;
            peelOuterTags(&lines[i], &open, &close);
            if (i == 0) {
                linePrefix = open;
                lineSuffix = close;
            }
            alike = !open.isEmpty() && open == linePrefix && close == lineSuffix;
        }
        if (alike) {
            markup.linePrefix = linePrefix;
            markup.lineSuffix = lineSuffix;
            rest = lines.join(QLatin1Char('\n'));
        }
    }
    markup.body = rest;
    return markup;
}

QString restoreMarkup(const Markup &markup, const QString &translatedBody)
{
    QString body = translatedBody;
    if (!markup.linePrefix.isEmpty() || !markup.lineSuffix.isEmpty()) {
        QStringList lines = body.split(QLatin1Char('\n'));
        for (QString &line : lines)
            line = markup.linePrefix + line + markup.lineSuffix;
        body = lines.join(QLatin1Char('\n'));
    }
    return markup.prefix + body + markup.suffix;
}

} // namespace TranslationProtocol
