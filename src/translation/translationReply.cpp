/*
 * Sorts a finished reply into one ClassifiedReply kind, checking in a fixed order: the client's
 * size stop, then a missing or broken transfer, then the status code, and only for a clean 200 the
 * body through parseTranslateReply(). Blocked answers also carry the pause Retry-After asks for.
 * The predicates and both texts read only kind, httpStatus and the stored strings, so a caller
 * classifies once and then asks what to try next or what to show.
 */
#include "translation/translationReply.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <algorithm>

namespace
{

// Longer than any block waited out; a longer pause asked for is taken as this.
constexpr qint64 kLongestRetryAfterMs = qint64(24) * 3600 * 1000;

// Retry-After in seconds, or as an HTTP date.
int announcedRetryAfterMs(const QNetworkReply *reply)
{
    const QByteArray value = reply->rawHeader("Retry-After").trimmed();
    // A missing header also reads as empty, so both give -1.
    if (value.isEmpty())
        return -1;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    qint64 ms = -1;
    if (isNumber) {
        // Clamped in seconds before multiplying, so a huge number cannot overflow: "120" gives
        // 120000, "999999999" gives 86400000, "-5" gives -1.
        ms = seconds >= 0 ? std::min(seconds, kLongestRetryAfterMs / 1000) * 1000 : -1;
    } else {
        // An unreadable value leaves ms at -1; a date already past gives 0.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
        if (when.isValid())
            ms = qMax<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
    }
    // The date form needs the cap too; a day in ms, 86400000, fits an int.
    return int(std::min(ms, kLongestRetryAfterMs));
}

} // namespace

ClassifiedReply ClassifiedReply::ofKind(Kind kind)
{
    ClassifiedReply answer;
    answer.kind = kind;
    return answer;
}

ClassifiedReply ClassifiedReply::classify(QNetworkReply *reply, int expectedCount, bool tooLarge)
{
    // Checked first, so httpStatus stays 0 and the body is never read.
    if (tooLarge)
        return ofKind(TooLarge);
    ClassifiedReply answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.httpStatus = status.toInt();
    // A transfer timeout aborts the reply, so it surfaces as a cancellation we did not ask for.
    const bool timedOut
        = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    // No status means no HTTP answer came at all; a 200 with an error means the body broke off.
    // Other codes with an error, such as a 404, go on to the status checks.
    if (!status.isValid() || (answer.httpStatus == 200 && reply->error() != QNetworkReply::NoError)) {
        answer.kind = timedOut ? TimedOut : Unreachable;
        if (!timedOut)
            answer.networkError = reply->errorString();
        return answer;
    }

    const int code = answer.httpStatus;
    // Redirects are not followed, so any 3xx counts as the service turning us away.
    if (code == 429 || code == 503 || (code >= 300 && code < 400)) {
        answer.kind = Blocked;
        answer.retryAfterMs = announcedRetryAfterMs(reply);
        // Not followed: where it leads is only named.
        if (code < 400 && reply->rawHeader("Location").contains("/sorry/"))
            answer.bodyError = QStringLiteral("to its sorry page");
        return answer;
    }
    if (code >= 400 && code < 500) {
        answer.kind = Rejected;
        return answer;
    }
    if (code >= 500) {
        answer.kind = Unreachable;
        answer.networkError = QStringLiteral("HTTP %1").arg(code);
        return answer;
    }
    // Only codes below 300 other than 200 get here, e.g. 204.
    if (code != 200) {
        answer.kind = BadReply;
        return answer;
    }

    // The body is read only for a 200 without error.
    const TranslationProtocol::ReplyParse parse
        = TranslationProtocol::parseTranslateReply(reply->readAll(), expectedCount);
    if (parse.ok) {
        answer.kind = Ok;
        answer.results = parse.results;
    } else if (parse.looksBlocked) {
        answer.kind = Blocked;
        answer.bodyError = parse.error;
    } else if (parse.countMismatch) {
        answer.kind = CountMismatch;
    } else {
        answer.kind = BadReply;
        answer.bodyError = parse.error;
    }
    return answer;
}

bool ClassifiedReply::isTooMuchAtOnce() const
{
    return kind == CountMismatch || (kind == Rejected && (httpStatus == 400 || httpStatus == 413 || httpStatus == 414));
}

bool ClassifiedReply::isClientRefused() const
{
    return kind == Rejected && (httpStatus == 403 || httpStatus == 404);
}

bool ClassifiedReply::isBlock() const
{
    // A 403 is both a block and, through isClientRefused(), a refused client id.
    return kind == Blocked || (kind == Rejected && httpStatus == 403);
}

QString ClassifiedReply::summary() const
{
    switch (kind) {
    case Blocked:
        // A Blocked 200 means a page came back where translations should be.
        if (httpStatus == 200)
            return bodyError.isEmpty() ? QStringLiteral("a page instead of translations") : bodyError;
        return bodyError.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus)
                                   : QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(bodyError);
    case Rejected:
        return QStringLiteral("HTTP %1").arg(httpStatus);
    case Unreachable:
        // An Unreachable with a status is a 5xx; without one, the transfer itself failed.
        if (httpStatus >= 500)
            return QStringLiteral("HTTP %1").arg(httpStatus);
        return networkError.isEmpty() ? QStringLiteral("no connection")
                                      : QStringLiteral("no connection (%1)").arg(networkError);
    case TimedOut:
        return QStringLiteral("no answer in time");
    case CountMismatch:
    case BadReply:
        return QStringLiteral("an answer that could not be read");
    case TooLarge:
        return QStringLiteral("an oversized answer");
    case Cancelled:
        return QStringLiteral("cancelled");
    case Ok:
        break;
    }
    // Only Ok gets here, giving the empty text callers take as no failure.
    return QString();
}

QString ClassifiedReply::failureMessage() const
{
    switch (kind) {
    case Blocked:
        return QStringLiteral("the service blocked requests from this network; try again later");
    case Rejected:
        return QStringLiteral("the service rejected the request (HTTP %1)").arg(httpStatus);
    case Unreachable:
        return networkError.isEmpty() ? QStringLiteral("cannot reach the translation service")
                                      : QStringLiteral("cannot reach the translation service: %1").arg(networkError);
    case TimedOut:
        return QStringLiteral("the translation service did not answer in time");
    case CountMismatch:
    case BadReply:
        return QStringLiteral("the translation service sent an answer that could not be read");
    case TooLarge:
        return QStringLiteral("the translation service sent an oversized answer");
    case Cancelled:
        return QStringLiteral("cancelled");
    case Ok:
        break;
    }
    return QString();
}
