#include "translation/sentenceAnchors.h"

#include "translation/lineJoin.h"
#include "translation/subtitleMarkup.h"

#include <QRegularExpression>
#include <QVector>

namespace SentenceAnchors
{

namespace
{

Split failed(const char *why)
{
    Split split;
    split.failure = QString::fromLatin1(why);
    return split;
}

} // namespace

QString anchoredBody(const QStringList &parts)
{
    QString body;
    for (int k = 0; k < parts.size(); ++k) {
        const QString part = parts.at(k).trimmed();
        if (k > 0) {
            const QString previous = parts.at(k - 1).trimmed();
            if (LineJoin::joinLines({ previous, part }).size() > previous.size() + part.size())
                body += QLatin1Char(' ');
        }
        // Parts hold no markup, so this only escapes & < > (and a stray line break, as <br>).
        body += QStringLiteral("<a i=%1>").arg(k) + SubtitleMarkup::toHtmlBody(part) + QLatin1String("</a>");
    }
    return body;
}

Split split(const QString &reply, int count)
{
    static const QRegularExpression tagPattern(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression opening(
        QStringLiteral("^<a\\s+i\\s*=\\s*[\"']?([0-9]{1,4})[\"']?\\s*>$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closing(QStringLiteral("^</a\\s*>$"), QRegularExpression::CaseInsensitiveOption);

    QVector<QString> parts(count);
    QVector<bool> seen(count, false);
    QString beforeFirst; // words ahead of every anchor: they go with the first one
    int open = -1;
    int lastClosed = -1;
    const auto addWords = [&](const QString &words) {
        if (open >= 0)
            parts[open] += words;
        else if (lastClosed >= 0)
            parts[lastClosed] += words;
        else
            beforeFirst += words;
    };
    int at = 0;
    QRegularExpressionMatchIterator tags = tagPattern.globalMatch(reply);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        addWords(reply.mid(at, tag.capturedStart() - at));
        at = tag.capturedEnd();
        const QString raw = tag.captured();
        const QRegularExpressionMatch anchor = opening.match(raw);
        if (anchor.hasMatch()) {
            const int index = anchor.captured(1).toInt();
            if (open >= 0)
                return failed("parts came back inside one another");
            if (index >= count)
                return failed("a part came back that was not sent");
            if (seen.at(index))
                return failed("a part came back twice");
            seen[index] = true;
            open = index;
            parts[index] = beforeFirst;
            beforeFirst.clear();
            continue;
        }
        if (closing.match(raw).hasMatch()) {
            if (open < 0)
                return failed("the parts came back out of balance");
            lastClosed = open;
            open = -1;
            continue;
        }
        return failed("other markup came back");
    }
    addWords(reply.mid(at));
    if (open >= 0)
        return failed("the parts came back out of balance");
    if (seen.contains(false))
        return failed("a part did not come back");
    Split split;
    for (const QString &html : qAsConst(parts)) {
        bool dropped = false;
        const QString words = SubtitleMarkup::decodeEntities(html, &dropped).simplified();
        if (!SubtitleMarkup::hasWords(words))
            return failed("a part came back empty");
        split.parts.append(words);
    }
    return split;
}

} // namespace SentenceAnchors
