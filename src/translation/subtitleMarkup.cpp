#include "translation/subtitleMarkup.h"

#include <QHash>
#include <QRegularExpression>
#include <QVector>

namespace SubtitleMarkup
{

namespace
{

// A subtitle tag (<i>, </font ...>) or an ASS override block ({\an8}) found in a text.
struct Token {
    enum Kind { Opening, Closing, Block };

    int start = 0;
    int end = 0; // past its last character
    Kind kind = Block;
    char16_t name = 0; // for a tag, its name's first letter in lower case: i, b, u, s or f(ont)
};

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

char16_t lower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
}

// Whether a tag, or with `blocks` an ASS block, starts at `at`: <i>, <b>, <u>, <s> and <font>, opening or closing,
// in any case, with attributes after a space; {\...} holding no brace. A tag is read at most up to the next angle
// bracket and a block up to the next brace, so a scan that tries every position of a text stays linear.
bool tokenAt(QStringView text, int at, bool blocks, Token *token)
{
    const int n = int(text.size());
    if (text.at(at) == QLatin1Char('{')) {
        if (!blocks || at + 1 >= n || text.at(at + 1) != QLatin1Char('\\'))
            return false;
        for (int i = at + 2; i < n; ++i) {
            if (text.at(i) == QLatin1Char('{'))
                return false;
            if (text.at(i) == QLatin1Char('}')) {
                *token = Token { at, i + 1, Token::Block, 0 };
                return true;
            }
        }
        return false;
    }
    if (text.at(at) != QLatin1Char('<'))
        return false;
    int i = at + 1;
    const bool closing = i < n && text.at(i) == QLatin1Char('/');
    if (closing)
        ++i;
    if (i >= n)
        return false;
    const char16_t name = lower(text.at(i));
    if (name == 'i' || name == 'b' || name == 'u' || name == 's') {
        ++i;
    } else if (name == 'f' && i + 3 < n && lower(text.at(i + 1)) == 'o' && lower(text.at(i + 2)) == 'n'
        && lower(text.at(i + 3)) == 't') {
        i += 4;
    } else {
        return false;
    }
    if (i < n && isAsciiSpace(text.at(i))) {
        while (i < n && text.at(i) != QLatin1Char('<') && text.at(i) != QLatin1Char('>'))
            ++i;
    }
    if (i >= n || text.at(i) != QLatin1Char('>'))
        return false;
    *token = Token { at, i + 1, closing ? Token::Closing : Token::Opening, name };
    return true;
}

// The tags (and with `blocks` the ASS blocks) of `text` in order, none overlapping: one pass.
QVector<Token> tokensOf(QStringView text, bool blocks)
{
    QVector<Token> tokens;
    const int n = int(text.size());
    for (int at = 0; at < n;) {
        Token token;
        if (tokenAt(text, at, blocks, &token)) {
            tokens.append(token);
            at = token.end;
        } else {
            ++at;
        }
    }
    return tokens;
}

int blockCount(QStringView text)
{
    int count = 0;
    for (const Token &token : tokensOf(text, true))
        count += token.kind == Token::Block ? 1 : 0;
    return count;
}

// Takes off the tag pairs that enclose all of `text`, outermost first. "<i>a</i> and <i>b</i>" starts and ends
// with italics but is not enclosed, so a first tag must be closed exactly at the end. Each opening tag is paired
// once, in one pass, with the first later tag of its name that brings their count back to zero.
void peelOuterTags(QString *text, QString *prefix, QString *suffix)
{
    const QVector<Token> tags = tokensOf(*text, false);
    QVector<int> closer(tags.size(), -1);
    QHash<char16_t, QVector<int>> open;
    for (int k = 0; k < tags.size(); ++k) {
        QVector<int> &stack = open[tags.at(k).name];
        if (tags.at(k).kind == Token::Opening)
            stack.append(k);
        else if (!stack.isEmpty())
            closer[stack.takeLast()] = k;
    }
    // The text left is [start, end); the tags inside it are [first, last).
    int start = 0;
    int end = text->size();
    int first = 0;
    int last = tags.size();
    while (first < last) {
        const Token &opening = tags.at(first);
        const int close = closer.at(first);
        if (opening.start != start || opening.kind != Token::Opening || close < 0 || close >= last
            || tags.at(close).end != end)
            break;
        start = opening.end;
        end = tags.at(close).start;
        ++first;
        last = close;
    }
    if (start == 0)
        return;
    prefix->append(text->left(start));
    suffix->prepend(text->mid(end));
    *text = text->mid(start, end - start);
}

void peelLeadingBlocks(QString *text, QString *prefix)
{
    int start = 0;
    while (text->midRef(start).startsWith(QLatin1String("{\\"))) {
        const int end = text->indexOf(QLatin1Char('}'), start);
        if (end < 0)
            break;
        start = end + 1;
    }
    prefix->append(text->left(start));
    text->remove(0, start);
}

// Markup at the start of a line (ASS blocks, opening tags) and at its end (ASS blocks,
// closing tags): a line of a text whose tags open on one line and close on another.
void peelLineEdges(QString *line, QString *prefix, QString *suffix)
{
    const QVector<Token> tokens = tokensOf(*line, true);
    int start = 0;
    int first = 0;
    while (first < tokens.size() && tokens.at(first).start == start && tokens.at(first).kind != Token::Closing)
        start = tokens.at(first++).end;
    int end = line->size();
    int last = tokens.size();
    while (last > first && tokens.at(last - 1).end == end && tokens.at(last - 1).kind != Token::Opening)
        end = tokens.at(--last).start;
    prefix->append(line->left(start));
    suffix->prepend(line->mid(end));
    *line = line->mid(start, end - start);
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
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            while (result.endsWith(QLatin1Char(' ')) || result.endsWith(QLatin1Char('\t')))
                result.chop(1);
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && result.endsWith(QLatin1Char('\n'))) {
            continue;
        }
        result += c;
    }
    return result;
}

// `text` without its tags and ASS blocks.
QString withoutMarkup(const QString &text)
{
    QString words;
    int at = 0;
    for (const Token &token : tokensOf(text, true)) {
        words += text.midRef(at, token.start - at);
        at = token.end;
    }
    words += text.midRef(at);
    return words;
}

// A control character (a line feed and a tab excepted), a byte-order mark or a noncharacter: nothing a viewer
// sees, and a carriage return would change the file's lines.
bool cannotBeShown(uint code)
{
    if (code == '\t' || code == '\n')
        return false;
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xFEFF || (code >= 0xFDD0 && code <= 0xFDEF)
        || (code & 0xFFFE) == 0xFFFE;
}

} // namespace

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
    // Most texts are their own body (no markup): the body then shares the text's characters, so that a film's
    // texts as sent are not a second copy of the film.
    markup.body = lines.size() == 1 ? lines.first() : lines.join(QLatin1Char('\n'));
    if (!any && markup.body == text)
        markup.body = text;
    if (any) {
        markup.linePrefixes = prefixes;
        markup.lineSuffixes = suffixes;
    }
    return markup;
}

QString restoreMarkup(const Markup &markup, const QString &translatedBody, QString *warning)
{
    // Most texts carry no markup: the translation itself, not a copy, so the row shares it with the memory.
    if (markup.prefix.isEmpty() && markup.suffix.isEmpty() && markup.linePrefixes.isEmpty())
        return translatedBody;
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
    Token token;
    for (int at = 0; at < body.size(); ++at) {
        if (tokenAt(body, at, true, &token))
            return true;
    }
    return false;
}

bool hasWords(QStringView text)
{
    Token token;
    for (int at = 0; at < int(text.size()); ++at) {
        if (tokenAt(text, at, true, &token))
            at = token.end - 1;
        else if (!text.at(at).isSpace())
            return true;
    }
    return false;
}

bool replyHasWords(const QString &reply, bool html)
{
    if (!html)
        return hasWords(reply);
    QString decoded;
    fromHtmlBody(reply, &decoded);
    return hasWords(decoded);
}

PreparedText prepareText(const QString &text)
{
    PreparedText prepared;
    prepared.markup = stripMarkup(text);
    prepared.html = hasInlineMarkup(prepared.markup.body);
    // A joined body has no line breaks, so in HTML it needs no <br> either.
    prepared.lines = LineJoin::prepare(prepared.markup.body, linesCarryDifferentMarkup(prepared.markup, prepared.html));
    // Markup alone is nothing to translate: the text comes back as it is.
    if (hasWords(prepared.lines.text))
        prepared.sent = prepared.html ? toHtmlBody(prepared.lines.text) : prepared.lines.text;
    return prepared;
}

TranslationResult finishText(const PreparedText &prepared, const TranslationResult &translated, const QString &dest)
{
    TranslationResult result = translated;
    QString body = translated.text;
    bool droppedCharacters = false;
    if (prepared.html && !fromHtmlBody(translated.text, &body, &droppedCharacters))
        result.warning = QStringLiteral("markup dropped: it did not come back whole");
    else if (droppedCharacters)
        result.warning = QStringLiteral("characters dropped: the translation held control or invisible ones");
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
    for (const Token &token : tokensOf(body, true)) {
        html += htmlEscape(body.mid(at, token.start - at));
        const QString raw = body.mid(token.start, token.end - token.start);
        if (token.kind == Token::Block)
            html += keepOpen() + htmlEscape(raw) + QLatin1String("</span>");
        else
            html += raw;
        at = token.end;
    }
    html += htmlEscape(body.mid(at));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

bool fromHtmlBody(const QString &html, QString *text, bool *droppedCharacters)
{
    static const QRegularExpression tagPattern(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression lineBreak(
        QStringLiteral("^<br\\s*/?>$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spanClose(
        QStringLiteral("^</span\\s*>$"), QRegularExpression::CaseInsensitiveOption);

    QString withMarkup;
    QString wordsOnly;
    QVector<char16_t> open; // names of the subtitle tags not yet closed
    bool wellFormed = true;
    bool inKeep = false;
    bool dropped = false;
    int at = 0;
    const auto addText = [&](const QString &raw) {
        const QString decoded = decodeEntities(raw, &dropped);
        // Markup written as text (&lt;i&gt;) would be live once decoded, and is not the source's.
        if (decoded.size() != raw.size()
            && (!tokensOf(decoded, false).isEmpty() || blockCount(decoded) != blockCount(raw)))
            wellFormed = false;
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
        Token subtitleTag;
        if (inKeep || !tokenAt(raw, 0, false, &subtitleTag) || subtitleTag.end != raw.size()) {
            wellFormed = false;
            continue;
        }
        if (subtitleTag.kind == Token::Opening) {
            open.append(subtitleTag.name);
        } else if (open.isEmpty() || open.takeLast() != subtitleTag.name) {
            wellFormed = false;
        }
        withMarkup += raw;
    }
    addText(html.mid(at));
    wellFormed = wellFormed && open.isEmpty() && !inKeep;
    if (!wellFormed)
        wordsOnly = withoutMarkup(wordsOnly);
    *text = withoutSpacesAroundLineBreaks(wellFormed ? withMarkup : wordsOnly);
    if (droppedCharacters)
        *droppedCharacters = dropped;
    return wellFormed;
}

QString decodeEntities(const QString &text, bool *droppedCharacters)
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
        if (!valid) {
            decoded += match.captured();
        } else if (cannotBeShown(code)) {
            if (droppedCharacters)
                *droppedCharacters = true;
        } else {
            decoded += QString::fromUcs4(&code, 1);
        }
    }
    decoded += text.midRef(at);
    return decoded;
}

} // namespace SubtitleMarkup
