#include "translation/translationProtocol.h"

#include <QHash>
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

const QRegularExpression &subtitleTagPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<(/?)(i|b|u|s|font)(?:\\s[^<>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A subtitle tag or an ASS override block.
const QRegularExpression &markupTokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<(/?)(i|b|u|s|font)(?:\\s[^<>]*)?>|\\{\\\\[^{}]*\\}"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Takes off one tag pair that encloses all of `text`. "<i>a</i> and <i>b</i>"
// starts and ends with italics but is not enclosed, so its first tag must be
// closed exactly at the end.
bool peelOuterTag(QString *text, QString *prefix, QString *suffix)
{
    QRegularExpressionMatchIterator tags = subtitleTagPattern().globalMatch(*text);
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

void peelLeadingBlocks(QString *text, QString *prefix)
{
    while (text->startsWith(QLatin1String("{\\"))) {
        const int end = text->indexOf(QLatin1Char('}'));
        if (end < 0)
            return;
        prefix->append(text->left(end + 1));
        text->remove(0, end + 1);
    }
}

// Markup at the start of a line (ASS blocks, opening tags) and at its end (ASS blocks,
// closing tags): a line of a text whose tags open on one line and close on another.
void peelLineEdges(QString *line, QString *prefix, QString *suffix)
{
    for (;;) {
        const QRegularExpressionMatch token = markupTokenPattern().match(
            *line, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
        if (!token.hasMatch() || !token.captured(1).isEmpty())
            break;
        prefix->append(token.captured());
        line->remove(0, token.capturedLength());
    }
    for (;;) {
        QRegularExpressionMatchIterator tokens = markupTokenPattern().globalMatch(*line);
        QRegularExpressionMatch last;
        while (tokens.hasNext())
            last = tokens.next();
        if (!last.hasMatch() || last.capturedEnd() != line->size()
            || (!last.captured(2).isEmpty() && last.captured(1).isEmpty()))
            break;
        suffix->prepend(last.captured());
        line->chop(last.capturedLength());
    }
}

QString htmlEscape(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

const QString &keepOpen()
{
    static const QString tag = QStringLiteral("<span translate=\"no\">");
    return tag;
}

bool allSame(const QStringList &items)
{
    return items.isEmpty() || items.count(items.constFirst()) == items.size();
}

// One line in italics and the next not: such lines are told apart on purpose and keep their breaks. A body
// with inline markup kept its line edges, so they are looked at here.
bool linesCarryDifferentMarkup(const Markup &markup, bool html)
{
    QStringList prefixes = markup.linePrefixes;
    QStringList suffixes = markup.lineSuffixes;
    if (html) {
        for (const QString &line : markup.body.split(QLatin1Char('\n'))) {
            const Markup edges = stripMarkup(line);
            prefixes.append(edges.prefix + edges.linePrefixes.join(QString()));
            suffixes.append(edges.lineSuffixes.join(QString()) + edges.suffix);
        }
    }
    return !allSame(prefixes) || !allSame(suffixes);
}

QString withoutSpacesAroundLineBreaks(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("[ \\t]*\\n[ \\t]*"));
    QString result = text;
    result.replace(pattern, QStringLiteral("\n"));
    return result;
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

Markup stripMarkup(const QString &text)
{
    Markup markup;
    QString rest = text;
    rest.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    peelLeadingBlocks(&rest, &markup.prefix);
    peelOuterTags(&rest, &markup.prefix, &markup.suffix);

    QStringList lines = rest.split(QLatin1Char('\n'));
    QStringList prefixes;
    QStringList suffixes;
    bool any = false;
    for (QString &line : lines) {
        QString open;
        QString close;
        QString inner = line;
        peelLineEdges(&inner, &open, &close);
        // Outer tags of a line are taken whole first, so "<i>a</i> b" is not cut into "<i>" and "a</i> b".
        QString whole = line;
        QString wholeOpen;
        QString wholeClose;
        peelLeadingBlocks(&whole, &wholeOpen);
        peelOuterTags(&whole, &wholeOpen, &wholeClose);
        if (!hasInlineMarkup(whole)) {
            QString moreOpen;
            QString moreClose;
            peelLineEdges(&whole, &moreOpen, &moreClose);
            open = wholeOpen + moreOpen;
            close = moreClose + wholeClose;
            inner = whole;
        }
        if (hasInlineMarkup(inner)) {
            // Markup inside a line: the line stays whole and goes out as HTML.
            markup.body = rest;
            markup.linePrefixes.clear();
            markup.lineSuffixes.clear();
            return markup;
        }
        any = any || !open.isEmpty() || !close.isEmpty();
        prefixes.append(open);
        suffixes.append(close);
        line = inner;
    }
    markup.body = lines.join(QLatin1Char('\n'));
    if (any) {
        markup.linePrefixes = prefixes;
        markup.lineSuffixes = suffixes;
    }
    return markup;
}

QString restoreMarkup(const Markup &markup, const QString &translatedBody, QString *warning)
{
    QString body = translatedBody;
    if (!markup.linePrefixes.isEmpty()) {
        QStringList lines = body.split(QLatin1Char('\n'));
        if (lines.size() == markup.linePrefixes.size()) {
            for (int i = 0; i < lines.size(); ++i)
                lines[i] = markup.linePrefixes.at(i) + lines.at(i) + markup.lineSuffixes.at(i);
            body = lines.join(QLatin1Char('\n'));
        } else if (allSame(markup.linePrefixes) && allSame(markup.lineSuffixes)) {
            for (QString &line : lines)
                line = markup.linePrefixes.constFirst() + line + markup.lineSuffixes.constFirst();
            body = lines.join(QLatin1Char('\n'));
        } else {
            // The lines no longer match the source's: all the line markup, still well-formed, around the whole.
            body = markup.linePrefixes.join(QString()) + body + markup.lineSuffixes.join(QString());
            if (warning)
                *warning = QStringLiteral("line markup moved: the translation has other line breaks");
        }
    }
    return markup.prefix + body + markup.suffix;
}

bool hasInlineMarkup(const QString &body)
{
    return markupTokenPattern().match(body).hasMatch();
}

PreparedText prepareText(const QString &text)
{
    PreparedText prepared;
    prepared.markup = stripMarkup(text);
    prepared.html = hasInlineMarkup(prepared.markup.body);
    // A joined body has no line breaks, so in HTML it needs no <br> either.
    prepared.lines = LineJoin::prepare(prepared.markup.body, linesCarryDifferentMarkup(prepared.markup, prepared.html));
    prepared.sent = prepared.html ? toHtmlBody(prepared.lines.text) : prepared.lines.text;
    return prepared;
}

TranslationResult finishText(const PreparedText &prepared, const TranslationResult &translated, const QString &dest)
{
    TranslationResult result = translated;
    QString body = translated.text;
    if (prepared.html && !fromHtmlBody(translated.text, &body))
        result.warning = QStringLiteral("markup dropped: it did not come back whole");
    body = LineJoin::rebreak(prepared.lines, body, dest, result.warning.isEmpty() ? &result.warning : nullptr);
    QString moved;
    result.text = restoreMarkup(prepared.markup, body, &moved);
    if (result.warning.isEmpty())
        result.warning = moved;
    return result;
}

QString toHtmlBody(const QString &body)
{
    QString html;
    int at = 0;
    QRegularExpressionMatchIterator tokens = markupTokenPattern().globalMatch(body);
    while (tokens.hasNext()) {
        const QRegularExpressionMatch token = tokens.next();
        html += htmlEscape(body.mid(at, token.capturedStart() - at));
        if (token.captured(2).isEmpty())
            html += keepOpen() + htmlEscape(token.captured()) + QLatin1String("</span>");
        else
            html += token.captured();
        at = token.capturedEnd();
    }
    html += htmlEscape(body.mid(at));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

bool fromHtmlBody(const QString &html, QString *text)
{
    static const QRegularExpression tagPattern(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression lineBreak(
        QStringLiteral("^<br\\s*/?>$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spanClose(
        QStringLiteral("^</span\\s*>$"), QRegularExpression::CaseInsensitiveOption);

    QString withMarkup;
    QString wordsOnly;
    QStringList open; // subtitle tags not yet closed
    bool wellFormed = true;
    bool inKeep = false;
    int at = 0;
    const auto addText = [&](const QString &raw) {
        const QString decoded = decodeEntities(raw);
        withMarkup += decoded;
        wordsOnly += decoded;
    };
    QRegularExpressionMatchIterator tags = tagPattern.globalMatch(html);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        addText(html.mid(at, tag.capturedStart() - at));
        at = tag.capturedEnd();
        const QString raw = tag.captured();
        if (lineBreak.match(raw).hasMatch()) {
            withMarkup += QLatin1Char('\n');
            wordsOnly += QLatin1Char('\n');
            continue;
        }
        if (raw == keepOpen() && !inKeep) {
            inKeep = true;
            continue;
        }
        if (inKeep && spanClose.match(raw).hasMatch()) {
            inKeep = false;
            continue;
        }
        const QRegularExpressionMatch subtitleTag = subtitleTagPattern().match(
            raw, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
        if (inKeep || !subtitleTag.hasMatch() || subtitleTag.capturedLength() != raw.size()) {
            wellFormed = false;
            continue;
        }
        const QString name = subtitleTag.captured(2).toLower();
        if (subtitleTag.captured(1).isEmpty()) {
            open.append(name);
        } else if (open.isEmpty() || open.takeLast() != name) {
            wellFormed = false;
        }
        withMarkup += raw;
    }
    addText(html.mid(at));
    wellFormed = wellFormed && open.isEmpty() && !inKeep;
    if (!wellFormed) {
        static const QRegularExpression assBlock(QStringLiteral("\\{\\\\[^{}]*\\}"));
        wordsOnly.remove(assBlock);
    }
    *text = withoutSpacesAroundLineBreaks(wellFormed ? withMarkup : wordsOnly);
    return wellFormed;
}

QString decodeEntities(const QString &text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    static const QHash<QString, uint> named { { QStringLiteral("amp"), '&' }, { QStringLiteral("lt"), '<' },
        { QStringLiteral("gt"), '>' }, { QStringLiteral("quot"), '"' }, { QStringLiteral("apos"), '\'' },
        { QStringLiteral("nbsp"), ' ' } };
    QString decoded;
    int at = 0;
    QRegularExpressionMatchIterator matches = entity.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        decoded += text.midRef(at, match.capturedStart() - at);
        at = match.capturedEnd();
        const QString name = match.captured(1);
        uint code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.midRef(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.midRef(1).toUInt();
        else
            code = named.value(name);
        const bool valid = code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid)
            decoded += QString::fromUcs4(&code, 1);
        else
            decoded += match.captured();
    }
    decoded += text.midRef(at);
    return decoded;
}

} // namespace TranslationProtocol
