#pragma once

// Helpers shared by the suites of the translation client: options fit for the fake service, a run to its end, and
// the texts of results and requests.

#include "fakeTranslateServer.h"
#include "testTimeouts.h"
#include "translation/translationClient.h"
#include "translation/translationProtocol.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <initializer_list>

using Mode = FakeTranslateServer::Mode;

Q_DECLARE_METATYPE(QVector<FakeTranslateServer::Mode>)
Q_DECLARE_METATYPE(FakeTranslateServer::Shape)

// No pauses, and time-outs far above any delay of a busy machine; no mirror unless a test gives one. A block of
// every address ends the job at once, unless a test waits it out.
inline TranslationClient::Options fastOptions()
{
    TranslationClient::Options options;
    options.chunkPauseMs = 0;
    options.blockBackoffMs = 10;
    options.blockWaitLimitMs = 0;
    options.transferTimeoutMs = 20000;
    options.mirrorHost.clear();
    return options;
}

// For tests whose fake hangs on purpose: the hang has to end in a time-out the test can wait for.
inline TranslationClient::Options hangingOptions()
{
    TranslationClient::Options options = fastOptions();
    options.transferTimeoutMs = 1000;
    return options;
}

// One text per request, and waits (each answer, and `chunkPauseMs` between requests) long enough that only a
// cancel or an exit can end them before the checks that follow.
inline TranslationClient::Options oneTextLongWaitOptions(int chunkPauseMs)
{
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    options.chunkPauseMs = chunkPauseMs;
    return options;
}

// Runs `client` to its end, as ServiceTranslate::t does for its callers (with `spans`, as a Translate of a film):
// the outcome of finished().
inline TranslationOutcome translateNow(TranslationClient &client, const QStringList &texts, const QString &dest,
    const QVector<SentenceGroups::CueSpan> &spans = QVector<SentenceGroups::CueSpan>())
{
    QSignalSpy finished(&client, &TranslationClient::finished);
    if (!client.start(texts, dest, spans)) {
        TranslationOutcome refused;
        refused.error = QStringLiteral("not started");
        return refused;
    }
    // Far above any delay of a busy machine: the client's own time-outs end every hang first.
    if (finished.isEmpty() && !finished.wait(120000)) {
        TranslationOutcome unfinished;
        unfinished.error = QStringLiteral("never finished");
        return unfinished;
    }
    if (finished.size() != 1) {
        TranslationOutcome twice;
        twice.error = QStringLiteral("finished more than once");
        return twice;
    }
    return finished.first().first().value<TranslationOutcome>();
}

inline QStringList strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

inline QStringList textsOf(const QVector<TranslationResult> &results)
{
    QStringList texts;
    for (const TranslationResult &result : results)
        texts.append(result.text);
    return texts;
}

inline QStringList languagesOf(const QVector<TranslationResult> &results)
{
    QStringList languages;
    for (const TranslationResult &result : results)
        languages.append(result.sourceLanguage);
    return languages;
}

inline QVector<int> requestSizes(const FakeTranslateServer &server)
{
    QVector<int> sizes;
    for (const FakeTranslateServer::Request &request : server.requests)
        sizes.append(request.texts.size());
    return sizes;
}

// "client id:texts" per request, in order.
inline QStringList requestLog(const FakeTranslateServer &server)
{
    QStringList log;
    for (const FakeTranslateServer::Request &request : server.requests)
        log.append(
            request.queryValue(QStringLiteral("client")) + QLatin1Char(':') + QString::number(request.texts.size()));
    return log;
}

inline QStringList numbered(const char *pattern, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(QString::fromUtf8(pattern).arg(i));
    return texts;
}

// What a client without memory, sending every text as listed, makes of `texts`.
inline QVector<TranslationResult> cleanRun(
    const QStringList &texts, const QString &dest, TranslationClient::Options options)
{
    FakeTranslateServer server;
    if (!server.listen())
        return {};
    options.sendRepeatsOnce = false;
    TranslationClient client({ server.baseUrl() }, options);
    return translateNow(client, texts, dest).results;
}
