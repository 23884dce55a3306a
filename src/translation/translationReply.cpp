#include "translation/translationReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace
{

// Blocks usually last minutes to hours; only a short announced wait is worth sitting through.
constexpr int kMaxRetryAfterMs = 30000;

int announcedRetryAfterMs(const QNetworkReply *reply)
{
    bool isNumber = false;
    const int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
    return isNumber && seconds >= 0 && seconds <= kMaxRetryAfterMs / 1000 ? seconds * 1000 : -1;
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
    if (tooLarge)
        return ofKind(TooLarge);
    ClassifiedReply answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.httpStatus = status.toInt();
    // A transfer timeout aborts the reply, so it surfaces as a cancellation we did not ask for.
    const bool timedOut
        = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    if (!status.isValid() || (answer.httpStatus == 200 && reply->error() != QNetworkReply::NoError)) {
        answer.kind = timedOut ? TimedOut : Unreachable;
        if (!timedOut)
            answer.networkError = reply->errorString();
        return answer;
    }

    const int code = answer.httpStatus;
    if (code == 429 || code == 503 || (code >= 300 && code < 400)) {
        answer.kind = Blocked;
        answer.retryAfterMs = announcedRetryAfterMs(reply);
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
    if (code != 200) {
        answer.kind = BadReply;
        return answer;
    }

    const TranslationProtocol::ReplyParse parse
        = TranslationProtocol::parseTranslateReply(reply->readAll(), expectedCount);
    if (parse.ok) {
        answer.kind = Ok;
        answer.results = parse.results;
    } else if (parse.looksBlocked) {
        answer.kind = Blocked;
    } else if (parse.countMismatch) {
        answer.kind = CountMismatch;
    } else {
        answer.kind = BadReply;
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

QString ClassifiedReply::failureMessage() const
{
    switch (kind) {
    case Blocked:
        return QStringLiteral("the service is refusing requests from this network for now; try again later");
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
