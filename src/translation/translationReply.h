#pragma once

#include "translation/translationProtocol.h"

#include <QString>
#include <QVector>

class QNetworkReply;

// A finished request to the service, read for what the client does next: its translations, or why there are
// none and whether another host, client id or a smaller request may do better.
struct ClassifiedReply {
    enum Kind { Ok, CountMismatch, Blocked, Rejected, Unreachable, TimedOut, BadReply, TooLarge, Cancelled };

    Kind kind = Unreachable;
    QVector<TranslationResult> results; // one per text sent when Ok
    int httpStatus = 0;
    int retryAfterMs = -1; // the pause the service asked for when Blocked (at most a day), or -1
    QString networkError;
    // What came in place of translations with a 200 that is Blocked or a BadReply; where a redirect led.
    QString bodyError;

    // Reads `reply`, finished, to a request of `expectedCount` texts. `tooLarge` when the client stopped it for
    // its size.
    static ClassifiedReply classify(QNetworkReply *reply, int expectedCount, bool tooLarge);
    static ClassifiedReply ofKind(Kind kind);

    // 400, 413 and 414: too large or malformed for this endpoint; a smaller request may pass.
    bool isTooMuchAtOnce() const;
    // 403 and 404: this client id or path is refused here.
    bool isClientRefused() const;
    // The service refused us: Blocked (429, 503, a redirect to its sorry page, a page in place of translations), or
    // 403. Unlike a 403, a Blocked answer lifts in time.
    bool isBlock() const;
    // What this answer was, short, to name it beside other addresses' answers: "HTTP 429", "no answer in time".
    QString summary() const;
    // Why a job ends on this reply, for the status bar; empty when Ok.
    QString failureMessage() const;
};
