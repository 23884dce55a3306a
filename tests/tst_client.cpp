/*
 * Exercises TranslationClient against one to three FakeTranslateServer instances on loopback. Each
 * fake is scripted with queued answer modes, a default mode, refused client ids, a request-size
 * limit, a quota or fixed replies. Most tests start the client through translateNow, which waits
 * for the single finished() signal. They then compare the outcome's texts, flags, warnings, notes
 * and error with what each fake logged: how texts were cut into requests, which host and client id
 * each went to, and in what order. Options come from fastOptions; tests that must see a block
 * waited out set the pause and wait-limit options themselves. BlockWait::pauseFor is also checked
 * on its own, and ServiceTranslate is driven as the synchronous wrapper.
 */
#include "serviceTranslate.h"
#include "translation/blockWait.h"
#include "translation/sentenceAnchors.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "translationTestSupport.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

class TestClient : public QObject
{
    Q_OBJECT
private slots:
    void chunksKeepOrderAndBlanksComeBack();
    void nothingToTranslateSendsNothing_data();
    void nothingToTranslateSendsNothing();
    void countMismatchIsHalved_data();
    void countMismatchIsHalved();
    void failover_data();
    void failover();
    void refusalsAndLimits_data();
    void refusalsAndLimits();
    void emptyTranslationIsResentOnce_data();
    void emptyTranslationIsResentOnce();
    void manyEmptyTranslations_data();
    void manyEmptyTranslations();
    void compressedReplyIsNotInflated();
    void quotaRunningOutMidJob();
    void blockPauses_data();
    void blockPauses();
    void blockIsWaitedOut_data();
    void blockIsWaitedOut();
    void blockLastingPastTheBoundEndsTheJob();
    void failureNamesTheBlock_data();
    void failureNamesTheBlock();
    void largeFilmIsPreparedInSlices();
    void cancel_data();
    void cancel();
    void oversizedReplyFails();
    void serviceTranslateFallsBackToSecondHost();
    void applicationExitEndsTranslation_data();
    void applicationExitEndsTranslation();
    void repeatsAreSentOnce_data();
    void repeatsAreSentOnce();
    void sentenceOverCuesGoesWhole_data();
    void sentenceOverCuesGoesWhole();
    void sentencesAreRemembered();
    void repeatedSentenceIsSentOnce();
};

// Where cancel() or an application exit is triggered. cancel uses all four points;
// applicationExitEndsTranslation uses only the middle two.
enum class CancelPoint { InProgressSignal, WhileServiceHangs, DuringPause, DuringBlockWait };
Q_DECLARE_METATYPE(CancelPoint)

enum class Refusal {
    // How refusalsAndLimits sets up its three fakes: the first two are the configured hosts, and
    // the third serves as the mirror.
    FirstHostRefusesOneId,
    FirstHostRefusesBothIdsWith404,
    ConfiguredHostsRefuseBothIds,
    EveryHostRefuses,
    FirstHostTakesFewerChars,
    FirstHostTakesNotEvenOneText,
    ConfiguredHostsBlock,
    EveryHostBlocks,
    ConfiguredHostsDropConnections,
};
// Declaring the enums as metatypes lets them serve as QTest data columns.
Q_DECLARE_METATYPE(Refusal)

void TestClient::chunksKeepOrderAndBlanksComeBack()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    QSignalSpy progress(&client, &TranslationClient::progress);

    QStringList texts;
    QStringList expectedSent;
    QStringList expectedResults;
    for (int i = 0; i < 250; ++i) {
        // Every fiftieth text from the eighth on is blank: empty, one space, two spaces, ...
        const bool blank = i % 50 == 7;
        const QString text = blank ? QString(i % 3, QLatin1Char(' ')) : QStringLiteral("line %1").arg(i);
        texts.append(text);
        if (!blank)
            expectedSent.append(text);
        // Blank texts come back exactly as given, spaces and all, with no "[es] " prefix.
        expectedResults.append(blank ? text : QStringLiteral("[es] ") + text);
    }

    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("es"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), expectedResults);
    // Only the 245 non-blank texts are sent. With the default chunk size they go as 100, 100 and
    // 45, and in their original order, as the next check shows.
    QCOMPARE(requestSizes(server), (QVector<int> { 100, 100, 45 }));
    QStringList sent;
    for (const FakeTranslateServer::Request &request : server.requests)
        sent += request.texts;
    QCOMPARE(sent, expectedSent);

    // One report per chunk, counting the five blank texts as done from the start.
    QCOMPARE(progress.count(), 3);
    // The five blanks count as done from the start, so the reports read 5 + 100 = 105, then 205,
    // then 250 of 250.
    QCOMPARE(progress.at(0), (QVariantList { 105, 250 }));
    QCOMPARE(progress.at(1), (QVariantList { 205, 250 }));
    QCOMPARE(progress.at(2), (QVariantList { 250, 250 }));
}

void TestClient::nothingToTranslateSendsNothing_data()
{
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("no texts") << QStringList();
    // "\r\n" counts as blank like spaces do, so a list made only of such texts needs no request at
    // all.
    QTest::newRow("only blank texts") << strings({ "", "  ", "\r\n" });
}

void TestClient::nothingToTranslateSendsNothing()
{
    QFETCH(QStringList, texts);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // The results equal the input: blanks come back untouched, and the job still finishes with
    // ok().
    QCOMPARE(textsOf(outcome.results), texts);
    QCOMPARE(server.requestCount(), 0);
}

// firstAnswers are the fake's answers in turn, and laterAnswers applies once they run out. sizes
// is the text count of each request the fake received.
void TestClient::countMismatchIsHalved_data()
{
    QTest::addColumn<QVector<Mode>>("firstAnswers");
    QTest::addColumn<Mode>("laterAnswers");
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<bool>("ok");

    // The eight texts come back with the wrong count, so the client halves them: 4 and 4, and both
    // halves succeed.
    QTest::newRow("one mismatch") << QVector<Mode> { Mode::WrongCount } << Mode::Ok << QVector<int> { 8, 4, 4 } << true;
    // The first half fails again and is halved to 2 and 2; the second half of 4 goes last.
    QTest::newRow("mismatch again in the first half")
        << QVector<Mode> { Mode::WrongCount, Mode::WrongCount } << Mode::Ok << QVector<int> { 8, 4, 2, 2, 4 } << true;
    // A single text cannot be halved; its bad reply is retried like any other.
    QTest::newRow("mismatch down to a single text")
        << QVector<Mode>(4, Mode::WrongCount) << Mode::Ok << QVector<int> { 8, 4, 2, 1, 1, 1, 2, 4 } << true;
    // Halving reaches one text, which is retried once and is still wrong, so the job ends after
    // five requests, with no results.
    QTest::newRow("never the right count")
        << QVector<Mode>() << Mode::WrongCount << QVector<int> { 8, 4, 2, 1, 1 } << false;
}

void TestClient::countMismatchIsHalved()
{
    QFETCH(QVector<Mode>, firstAnswers);
    QFETCH(Mode, laterAnswers);
    QFETCH(QVector<int>, sizes);
    QFETCH(bool, ok);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    for (const Mode mode : firstAnswers)
        server.enqueue(mode);
    server.setDefaultMode(laterAnswers);
    TranslationClient client({ server.baseUrl() }, fastOptions());

    QStringList texts;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        texts.append(QStringLiteral("text %1").arg(i));
        expected.append(QStringLiteral("[en] text %1").arg(i));
    }
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QCOMPARE(requestSizes(server), sizes);
    QCOMPARE(outcome.ok(), ok);
    // On failure the results list is empty, not partly filled, and the error is the only thing
    // set.
    QCOMPARE(textsOf(outcome.results), ok ? expected : QStringList());
    QCOMPARE(outcome.error.isEmpty(), ok);
}

void TestClient::failover_data()
{
    // With maxTextsPerChunk set to 1 below, "one" and "two" go as two chunks. The request counts
    // then show where the second chunk went after a failure.
    QTest::addColumn<QVector<Mode>>("firstHost"); // answers in turn, then normal answers
    QTest::addColumn<Mode>("secondHost");
    QTest::addColumn<int>("retryAfterSeconds"); // sent by the first host with 429 and 503
    QTest::addColumn<int>("firstHostRequests");
    QTest::addColumn<int>("secondHostRequests");
    QTest::addColumn<QString>("error"); // part of the message; empty when the translation succeeds

    const QString blocked = QStringLiteral("the service blocked requests from this network");
    // Two chunks: once a host fails, the second chunk goes straight to the other one.
    QTest::newRow("429 then the second host")
        << QVector<Mode> { Mode::Http429Html } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("302 to the sorry page")
        << QVector<Mode> { Mode::Redirect302Sorry } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("503") << QVector<Mode> { Mode::Http503 } << Mode::Ok << -1 << 1 << 2 << QString();
    // A refused client id is followed by the next one on the same host, which then keeps it.
    QTest::newRow("403") << QVector<Mode> { Mode::Http403 } << Mode::Ok << -1 << 3 << 0 << QString();
    QTest::newRow("captcha page with status 200")
        << QVector<Mode> { Mode::CaptchaPage200 } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("truncated JSON") << QVector<Mode> { Mode::TruncatedJson } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("null items") << QVector<Mode> { Mode::NullItems } << Mode::Ok << -1 << 1 << 2 << QString();
    // A reply in the older flat form is read like a normal one, so both chunks stay on the first
    // host.
    QTest::newRow("older flat answer accepted")
        << QVector<Mode> { Mode::LegacyFlat } << Mode::Ok << -1 << 2 << 0 << QString();
    // A single hang ends in the transfer time-out and is retried on the same host. The retry and
    // "two" both succeed there, giving three requests.
    QTest::newRow("hang once, same host again")
        << QVector<Mode> { Mode::Hang } << Mode::Ok << -1 << 3 << 0 << QString();
    // After two hangs on "one", the first host is left behind: the second host gets "one" and
    // "two".
    QTest::newRow("hang twice, then the second host")
        << QVector<Mode> { Mode::Hang, Mode::Hang } << Mode::Ok << -1 << 2 << 2 << QString();
    QTest::newRow("closed mid-body twice")
        << QVector<Mode> { Mode::CloseMidBody, Mode::CloseMidBody } << Mode::Ok << -1 << 2 << 2 << QString();
    // One 429 from each host ends the job when no waiting is allowed (blockWaitLimitMs is 0 in
    // fastOptions), and the message names the status heard from every address.
    QTest::newRow("both hosts block") << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << -1 << 1 << 1
                                      << blocked + QStringLiteral(" (HTTP 429 from every address); try again later");
    // The two hosts fail differently, so the message lists each address; only its start is
    // compared, because the port differs from run to run.
    QTest::newRow("both hosts unavailable") << QVector<Mode> { Mode::Http503 } << Mode::Redirect302Sorry << -1 << 1 << 1
                                            << blocked + QStringLiteral(" (HTTP 503 from 127.0.0.1:");
    // Each host is tried with both client ids before the job ends, giving two requests to each.
    QTest::newRow("both hosts reject") << QVector<Mode> { Mode::Http403, Mode::Http403 } << Mode::Http403 << -1 << 2
                                       << 2 << blocked + QStringLiteral(" (HTTP 403 from every address)");
    // Two hangs on each host, each ended by the one-second time-out of hangingOptions, end the job
    // with a time-out message.
    QTest::newRow("both hosts hang") << QVector<Mode>(3, Mode::Hang) << Mode::Hang << -1 << 2 << 2
                                     << QStringLiteral("did not answer in time");
    QTest::newRow("page after a byte-order mark")
        << QVector<Mode> { Mode::CaptchaPageWithBom200 } << Mode::Ok << -1 << 1 << 2 << QString();
    QTest::newRow("both hosts send a page after a byte-order mark")
        << QVector<Mode> { Mode::CaptchaPageWithBom200 } << Mode::CaptchaPageWithBom200 << -1 << 1 << 1 << blocked;
    // With Retry-After, blocks are waited out for as long as a real client waits; the host that asked goes first.
    QTest::newRow("short Retry-After waited for")
        << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << 0 << 3 << 1 << QString();
    // Retry-After of 3600 s is more than the whole wait limit allows, so the job ends at once. The
    // message gives both the asked pause and the limit.
    QTest::newRow("Retry-After past the bound not waited for")
        << QVector<Mode> { Mode::Http429Html } << Mode::Http429Html << 3600 << 1 << 1
        << blocked
            + QStringLiteral(" (HTTP 429 from every address); it asked for a pause of 1 h, longer than Quendral waits "
                             "on its own (30 min in all); try again later");
}

void TestClient::failover()
{
    QFETCH(QVector<Mode>, firstHost);
    QFETCH(Mode, secondHost);
    QFETCH(int, retryAfterSeconds);
    QFETCH(int, firstHostRequests);
    QFETCH(int, secondHostRequests);
    QFETCH(QString, error);

    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    for (const Mode mode : firstHost)
        first.enqueue(mode);
    first.setRetryAfterSeconds(retryAfterSeconds);
    second.setDefaultMode(secondHost);

    // A fake that hangs needs the short transfer time-out of hangingOptions, so the hang ends in a
    // time-out the test can wait for.
    const bool hangs = firstHost.contains(Mode::Hang) || secondHost == Mode::Hang;
    TranslationClient::Options options = hangs ? hangingOptions() : fastOptions();
    options.maxTextsPerChunk = 1;
    // fastOptions allows no waiting at all. The rows that send Retry-After put back the default
    // wait limit, so the client may wait the block out.
    if (retryAfterSeconds >= 0)
        options.blockWaitLimitMs = TranslationClient::Options().blockWaitLimitMs;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    const TranslationOutcome outcome
        = translateNow(client, { QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("ru"));

    QCOMPARE(first.requestCount(), firstHostRequests);
    QCOMPARE(second.requestCount(), secondHostRequests);
    // Redirects are not followed, and a failed chunk goes out again unchanged.
    for (const FakeTranslateServer *server : { &first, &second }) {
        for (const FakeTranslateServer::Request &request : server->requests)
            QCOMPARE(request.path, QStringLiteral("/translate_a/t"));
    }
    // The first request carries "one" alone, and every request asked the same path: a redirect to
    // another page was not followed.
    QCOMPARE(first.requests.at(0).texts, QStringList { QStringLiteral("one") });
    QVERIFY(!outcome.cancelled);
    // Replies of hung or failed requests must all be gone after the job ends. The check polls,
    // since deleted objects may only leave once the event loop turns.
    QTRY_COMPARE_WITH_TIMEOUT(client.findChildren<QNetworkReply *>().size(), 0, kWorkTimeoutMs);
    if (error.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[ru] one"), QStringLiteral("[ru] two") }));
    } else {
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        QCOMPARE(outcome.results.size(), 0);
    }
}

void TestClient::refusalsAndLimits_data()
{
    QTest::addColumn<Refusal>("refusal");
    // Each entry reads "client id:texts", in request order, as built by requestLog.
    QTest::addColumn<QStringList>("firstHost"); // "client id:texts" per request
    QTest::addColumn<QStringList>("secondHost");
    QTest::addColumn<QStringList>("mirror");
    QTest::addColumn<QString>("error"); // part of the message; empty when the translation succeeds

    // dict4 is four texts sent under the client id "dict-chrome-ex", and at4 the same under "at";
    // these two ids are the ones the fakes refuse below.
    const QString dict4 = QStringLiteral("dict-chrome-ex:4");
    const QString at4 = QStringLiteral("at:4");
    const QStringList none;
    QTest::newRow("403 for the first client id: the second, same host")
        << Refusal::FirstHostRefusesOneId << QStringList { dict4, at4 } << none << none << QString();
    QTest::newRow("404 for both client ids: the next host")
        << Refusal::FirstHostRefusesBothIdsWith404 << QStringList { dict4, at4 } << QStringList { dict4 } << none
        << QString();
    QTest::newRow("both configured hosts refuse both ids: the mirror")
        << Refusal::ConfiguredHostsRefuseBothIds << QStringList { dict4, at4 } << QStringList { dict4, at4 }
        << QStringList { dict4 } << QString();
    // Every host answers 403 to both ids, so each is tried with both, six requests in all, before
    // the job fails.
    QTest::newRow("every host refuses: two ids each, then a failure")
        << Refusal::EveryHostRefuses << QStringList { dict4, at4 } << QStringList { dict4, at4 }
        << QStringList { dict4, at4 }
        << QStringLiteral("the service blocked requests from this network (HTTP 403 from every address)");
    // Four texts of six characters, 24 in all, exceed the first host's 20. The 400 halves them to
    // two requests of 12 characters, which fit.
    QTest::newRow("400 for too large a request: halved")
        << Refusal::FirstHostTakesFewerChars
        << QStringList { dict4, QStringLiteral("dict-chrome-ex:2"), QStringLiteral("dict-chrome-ex:2") } << none << none
        << QString();
    // Limit of 3 characters: 4 and then 2 are refused, and a single text of six is refused too.
    // That text goes to the second host, followed by the next single text and the remaining 2.
    QTest::newRow("400 down to a single text: the next host")
        << Refusal::FirstHostTakesNotEvenOneText
        << QStringList { dict4, QStringLiteral("dict-chrome-ex:2"), QStringLiteral("dict-chrome-ex:1") }
        << QStringList { QStringLiteral("dict-chrome-ex:1"), QStringLiteral("dict-chrome-ex:1"),
               QStringLiteral("dict-chrome-ex:2") }
        << none << QString();
    QTest::newRow("both configured hosts block: the mirror")
        << Refusal::ConfiguredHostsBlock << QStringList { dict4 } << QStringList { dict4 } << QStringList { dict4 }
        << QString();
    QTest::newRow("the mirror blocks too: the job stops")
        << Refusal::EveryHostBlocks << QStringList { dict4 } << QStringList { dict4 } << QStringList { dict4 }
        << QStringLiteral("the service blocked requests from this network (HTTP 429 from every address)");
    // A connection closed mid-body is retried once on each configured host with the same id before
    // the mirror is tried.
    QTest::newRow("both configured hosts drop the connection: the mirror")
        << Refusal::ConfiguredHostsDropConnections << QStringList { dict4, dict4 } << QStringList { dict4, dict4 }
        << QStringList { dict4 } << QString();
}

void TestClient::refusalsAndLimits()
{
    QFETCH(Refusal, refusal);
    QFETCH(QStringList, firstHost);
    QFETCH(QStringList, secondHost);
    QFETCH(QStringList, mirror);
    QFETCH(QString, error);

    FakeTranslateServer first;
    FakeTranslateServer second;
    FakeTranslateServer third;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    QVERIFY(third.listen());
    const QString dict = QStringLiteral("dict-chrome-ex");
    const QString at = QStringLiteral("at");
    switch (refusal) {
    case Refusal::FirstHostRefusesOneId:
        first.refuseClient(dict);
        break;
    case Refusal::FirstHostRefusesBothIdsWith404:
        first.refuseClient(dict, 404);
        first.refuseClient(at, 404);
        break;
    case Refusal::EveryHostRefuses:
        third.refuseClient(dict);
        third.refuseClient(at);
        // EveryHostRefuses also refuses both ids on the mirror, then falls into the configured
        // hosts' setup, which both cases share.
        Q_FALLTHROUGH();
    case Refusal::ConfiguredHostsRefuseBothIds:
        for (FakeTranslateServer *server : { &first, &second }) {
            server->refuseClient(dict);
            server->refuseClient(at);
        }
        break;
    case Refusal::FirstHostTakesFewerChars:
        // The limit is a character count of the request's texts, so four texts of six characters
        // do not fit, but two do.
        first.setMaxRequestChars(20); // four texts of six characters
        break;
    case Refusal::FirstHostTakesNotEvenOneText:
        first.setMaxRequestChars(3);
        break;
    case Refusal::EveryHostBlocks:
        third.setDefaultMode(Mode::Http429Html);
        // EveryHostBlocks makes the mirror answer 429 as well, then shares the setup of the two
        // configured hosts.
        Q_FALLTHROUGH();
    case Refusal::ConfiguredHostsBlock:
        first.setDefaultMode(Mode::Http429Html);
        second.setDefaultMode(Mode::Http429Html);
        break;
    case Refusal::ConfiguredHostsDropConnections:
        first.setDefaultMode(Mode::CloseMidBody);
        second.setDefaultMode(Mode::CloseMidBody);
        break;
    }

    TranslationClient::Options options = fastOptions();
    // The third fake is the mirror, tried only once both configured hosts have failed.
    options.mirrorHost = third.baseUrl();
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    const TranslationOutcome outcome = translateNow(client, numbered("text %1", 4), QStringLiteral("en"));

    QCOMPARE(requestLog(first), firstHost);
    QCOMPARE(requestLog(second), secondHost);
    QCOMPARE(requestLog(third), mirror);
    if (error.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(textsOf(outcome.results), numbered("[en] text %1", 4));
    } else {
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        QCOMPARE(outcome.results.size(), 0);
    }
}

void TestClient::emptyTranslationIsResentOnce_data()
{
    // How many times the fake answers "two" with an empty translation; -1 means every time.
    QTest::addColumn<int>("emptyAnswers"); // for "two"; -1 for always
    QTest::addColumn<QString>("result"); // for "two"
    QTest::addColumn<bool>("warned");

    QTest::newRow("empty once, then translated alone") << 1 << QStringLiteral("[en] two") << false;
    QTest::newRow("empty every time: left empty, with a warning") << -1 << QString() << true;
}

void TestClient::emptyTranslationIsResentOnce()
{
    QFETCH(int, emptyAnswers);
    QFETCH(QString, result);
    QFETCH(bool, warned);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // The fake keys on the body "two", not on "<i>two</i>": the markup is taken off before
    // sending.
    server.answerEmptyFor(QStringLiteral("two"), emptyAnswers);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome
        = translateNow(client, strings({ "one", "<i>two</i>", "three" }), QStringLiteral("en"));

    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // All three go together first; only "two" is sent again, alone and without its markup.
    QCOMPARE(requestSizes(server), (QVector<int> { 3, 1 }));
    QCOMPARE(server.requests.at(1).texts, strings({ "two" }));
    // A translation that comes back on resending gets its markup back around it. One that stays
    // empty is left empty, without markup, and carries a warning.
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QStringLiteral("[en] one"),
            warned ? result : QStringLiteral("<i>") + result + QStringLiteral("</i>"), QStringLiteral("[en] three") }));
    // Only the row that stayed empty has a warning; its neighbours, translated the first time,
    // have none.
    QCOMPARE(outcome.results.at(1).warning.isEmpty(), !warned);
    QVERIFY(outcome.results.at(0).warning.isEmpty());
    QVERIFY(outcome.results.at(2).warning.isEmpty());
}

void TestClient::manyEmptyTranslations_data()
{
    QTest::addColumn<int>("empty"); // of five texts, the first ones that always come back empty
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<bool>("ok");

    // Four of five stay empty: only three of them are sent again, one at a time, and all four end
    // with a warning and an empty text.
    QTest::newRow("four empty: three sent again, all four warned") << 4 << QVector<int> { 5, 1, 1, 1 } << true;
    // When every text comes back empty, the whole answer counts as unreadable and is not resent,
    // so there is a single request and the job fails.
    QTest::newRow("all empty: an answer that could not be read") << 5 << QVector<int> { 5 } << false;
}

void TestClient::manyEmptyTranslations()
{
    QFETCH(int, empty);
    QFETCH(QVector<int>, sizes);
    QFETCH(bool, ok);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    const QStringList texts = numbered("t%1", 5);
    for (int i = 0; i < empty; ++i)
        server.answerEmptyFor(texts.at(i));
    TranslationClient client({ server.baseUrl() }, fastOptions());
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));

    QCOMPARE(requestSizes(server), sizes);
    QCOMPARE(outcome.ok(), ok);
    if (!ok) {
        QVERIFY2(outcome.error.contains(QLatin1String("could not be read")), qPrintable(outcome.error));
        return;
    }
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QString(), QString(), QString(), QString(), QStringLiteral("[en] t4") }));
    // Rows below empty carry a warning; the last row, translated, has none.
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(outcome.results.at(i).warning.isEmpty(), i >= empty);
}

void TestClient::compressedReplyIsNotInflated()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    // In this mode the fake sends a compressed body that inflates to a very large size.
    server.setDefaultMode(Mode::GzipBomb);
    TranslationClient client({ server.baseUrl() }, fastOptions());

    rusage before {};
    // Peak memory is read before and after the job, so only the growth this job caused is
    // compared.
    getrusage(RUSAGE_SELF, &before);
    const TranslationOutcome outcome = translateNow(client, { QStringLiteral("one") }, QStringLiteral("en"));
    rusage after {};
    getrusage(RUSAGE_SELF, &after);

    QVERIFY2(outcome.error.contains(QLatin1String("could not be read")), qPrintable(outcome.error));
    // The client asks for the body without compression, and the error shows the reply was rejected
    // unread rather than inflated.
    QCOMPARE(server.requests.first().headers.value("accept-encoding"), QByteArray("identity"));
    // The reply inflates to 256 MiB; the peak may grow by the 8 MiB reply bound and little more.
    const long grewKiB = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grewKiB < 64 * 1024, qPrintable(QString::number(grewKiB)));
}

void TestClient::quotaRunningOutMidJob()
{
    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    // The first host answers two requests and refuses those after them.
    first.setQuota(2);

    TranslationClient::Options options = fastOptions();
    // Nine texts in chunks of two make five chunks, the last holding one text.
    options.maxTextsPerChunk = 2;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    QStringList texts;
    QStringList expected;
    for (int i = 0; i < 9; ++i) {
        texts.append(QStringLiteral("cue %1").arg(i));
        expected.append(QStringLiteral("[zh-TW] cue %1").arg(i));
    }
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("zh-TW"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), expected);
    // The chunk refused by the first host is the second host's first; the rest stay there.
    QCOMPARE(requestSizes(first), (QVector<int> { 2, 2, 2 }));
    QCOMPARE(requestSizes(second), (QVector<int> { 2, 2, 1 }));
    QCOMPARE(second.requests.at(0).texts, first.requests.at(2).texts);
}

void TestClient::blockPauses_data()
{
    // pausesTaken is the count of earlier pauses in the current block, lastedMs the block's length
    // so far, and boundMs the longest total wait; pauseMs -1 means the job ends.
    QTest::addColumn<int>("pausesTaken");
    QTest::addColumn<int>("retryAfterMs");
    QTest::addColumn<int>("lastedMs"); // of the block so far
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("pauseMs"); // -1: the job ends

    // As a real client waits: 30 s, doubling up to 4 min, 30 min at most.
    const int bound = 30 * 60 * 1000;
    QTest::newRow("first pause") << 0 << -1 << 0 << bound << 30000;
    // The pauses double, 30, 60 and 120 s: after two pauses, the third is 120000 ms.
    QTest::newRow("doubles") << 2 << -1 << 210000 << bound << 120000;
    // Six doublings would reach 30 s × 64; the pause stays at the longest, 240000 ms.
    QTest::newRow("no longer than the longest") << 6 << -1 << 450000 << bound << 240000;
    // 1800000 - 1650000 leaves 150000 ms of the bound, shorter than the usual 240000, so the pause
    // is cut to it.
    QTest::newRow("cut to what is left of the bound") << 10 << -1 << 1650000 << bound << 150000;
    QTest::newRow("bound reached") << 11 << -1 << bound << bound << -1;
    // A Retry-After of 20 s replaces the growing pause, which after three pauses would have been
    // 240000 ms.
    QTest::newRow("Retry-After in place of the growing pause") << 3 << 20000 << 100000 << bound << 20000;
    // A Retry-After beyond the longest pause is still honoured whole, as long as it fits in what
    // is left of the bound.
    QTest::newRow("Retry-After longer than the longest pause") << 0 << 600000 << 0 << bound << 600000;
    // Only 300000 ms of the bound are left, less than the 600000 ms asked for: the pause is not
    // shortened, and the job ends instead.
    QTest::newRow("Retry-After past what is left") << 2 << 600000 << 1500000 << bound << -1;
    // A bound of 0 allows no pause at all, even with Retry-After 0.
    QTest::newRow("no waiting allowed") << 0 << 0 << 0 << 0 << -1;
}

void TestClient::blockPauses()
{
    QFETCH(int, pausesTaken);
    QFETCH(int, retryAfterMs);
    QFETCH(int, lastedMs);
    QFETCH(int, boundMs);
    QFETCH(int, pauseMs);

    const TranslationClient::Options defaults;
    // The first and longest pauses come from the default Options; only the bound varies by row.
    const BlockWait::Limits limits { defaults.blockFirstPauseMs, defaults.blockLongestPauseMs, boundMs };
    QCOMPARE(BlockWait::pauseFor(limits, pausesTaken, retryAfterMs, lastedMs), pauseMs);
}

void TestClient::blockIsWaitedOut_data()
{
    QTest::addColumn<QVector<Mode>>("firstHost"); // answers in turn, then normal answers
    QTest::addColumn<QVector<Mode>>("secondHost");
    // Both hosts send the same Retry-After, so the first pause comes either from it or from
    // firstPauseMs.
    QTest::addColumn<int>("retryAfterSeconds"); // sent by both hosts with 429 and 503; -1 for none
    QTest::addColumn<int>("firstPauseMs");
    QTest::addColumn<QString>("countdown"); // in the status while the job waits
    QTest::addColumn<int>("firstHostRequests");

    // Three texts, one a request: the first answered, then every address blocks the second.
    const QString shortPause
        = QStringLiteral("the service refused every address; trying again in 0:01 (waited 0:00 of at most 10:00)");
    // Trace: "text 0" succeeds, "text 1" gets 429 from the first host and the second. After the
    // pause, the first host answers "text 1" and "text 2": four requests to the first, one to the
    // second.
    QTest::newRow("429 everywhere, the first pause")
        << QVector<Mode> { Mode::Ok, Mode::Http429Html } << QVector<Mode> { Mode::Http429Html } << -1 << 50
        << shortPause << 4;
    QTest::newRow("503 and a captcha page") << QVector<Mode> { Mode::Ok, Mode::Http503 }
                                            << QVector<Mode> { Mode::CaptchaPage200 } << -1 << 50 << shortPause << 4;
    // The second round fails too, on both hosts, so there are two pauses and five requests to the
    // first host.
    QTest::newRow("blocked twice, the second round too")
        << QVector<Mode> { Mode::Ok, Mode::Http429Html, Mode::Http429Html }
        << QVector<Mode> { Mode::Http429Html, Mode::Redirect302Sorry } << -1 << 50 << shortPause << 5;
    // Only the pause the service asked for lets this job end before the test gives up on it.
    QTest::newRow("Retry-After in place of a pause of ten minutes")
        << QVector<Mode> { Mode::Ok, Mode::Http429Html } << QVector<Mode> { Mode::Http429Html } << 1 << 10 * 60 * 1000
        << shortPause << 4;
}

void TestClient::blockIsWaitedOut()
{
    QFETCH(QVector<Mode>, firstHost);
    QFETCH(QVector<Mode>, secondHost);
    QFETCH(int, retryAfterSeconds);
    QFETCH(int, firstPauseMs);
    QFETCH(QString, countdown);
    QFETCH(int, firstHostRequests);

    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    for (const Mode mode : firstHost)
        first.enqueue(mode);
    for (const Mode mode : secondHost)
        second.enqueue(mode);
    first.setRetryAfterSeconds(retryAfterSeconds);
    second.setRetryAfterSeconds(retryAfterSeconds);

    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    options.blockFirstPauseMs = firstPauseMs;
    // The longest pause is at least a second, so repeated blocks stay short while the doubling
    // still runs.
    options.blockLongestPauseMs = qMax(firstPauseMs, 1000);
    // Ten minutes lets the job wait out its blocks; the short pauses end it long before.
    options.blockWaitLimitMs = 10 * 60 * 1000;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    // Every status message is recorded, so the countdown shown during the wait can be looked for
    // afterwards.
    QSignalSpy status(&client, &TranslationClient::statusChanged);
    const TranslationOutcome outcome = translateNow(client, numbered("text %1", 3), QStringLiteral("en"));

    // One call, one end: the job went on by itself.
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), numbered("[en] text %1", 3));
    QStringList said;
    for (const QList<QVariant> &signal : qAsConst(status))
        said.append(signal.first().toString());
    QVERIFY2(said.contains(countdown), qPrintable(said.join(QLatin1Char('\n'))));
    // The last status is empty: the countdown is cleared once the job goes on.
    QCOMPARE(said.last(), QString());
    QCOMPARE(first.requestCount(), firstHostRequests);
    // The second host receives only as many requests as it has queued answers, so it is never
    // asked again once the first answers.
    QCOMPARE(second.requestCount(), secondHost.size());
    // Every round starts at the first host, the one the film's next texts go to.
    QCOMPARE(first.requests.last().texts, QStringList { QStringLiteral("text 2") });
}

void TestClient::blockLastingPastTheBoundEndsTheJob()
{
    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    first.enqueue(Mode::Ok);
    first.setDefaultMode(Mode::Http429Html);
    second.setDefaultMode(Mode::Http503);

    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = 1;
    // Pauses of 20 ms doubling up to 80 ms fill the 300 ms limit within a few rounds, so the job
    // ends quickly.
    options.blockFirstPauseMs = 20;
    options.blockLongestPauseMs = 80;
    options.blockWaitLimitMs = 300;
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, options);
    TranslationMemory memory;
    // With a memory set, the translated text is kept, and the message tells the user to press
    // Translate again to finish.
    client.setMemory(&memory);
    const TranslationOutcome outcome = translateNow(client, numbered("text %1", 3), QStringLiteral("en"));

    QVERIFY(!outcome.ok());
    QVERIFY(!outcome.cancelled);
    // The text translated before the block comes back, and the untranslated rows are empty and
    // flagged false.
    QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[en] text 0"), QString(), QString() }));
    QCOMPARE(outcome.translated, (QVector<bool> { true, false, false }));
    // The message names each host's status with its address, then the wait that did not help; only
    // its start and end are compared, as the time waited varies.
    const QString cause = QStringLiteral("the service blocked requests from this network (HTTP 429 from %1; HTTP 503 "
                                         "from %2); still refused after waiting ")
                              .arg(QUrl(first.baseUrl()).authority(), QUrl(second.baseUrl()).authority());
    QVERIFY2(outcome.error.startsWith(cause), qPrintable(outcome.error));
    QVERIFY2(outcome.error.endsWith(QLatin1String(
                 "; try again later (1 of 3 texts translated and kept; press Translate again to finish)")),
        qPrintable(outcome.error));
    // Waited out more than once before the end.
    QVERIFY2(second.requestCount() >= 2, qPrintable(QString::number(second.requestCount())));
    // Each round asks the first host, then the second; the first host's extra request is the "text
    // 0" that succeeded.
    QCOMPARE(first.requestCount(), second.requestCount() + 1);
}

void TestClient::failureNamesTheBlock_data()
{
    // Each fake gives one answer every time: the first host's, the second's, then the mirror's.
    QTest::addColumn<QVector<Mode>>("answers"); // the first host's, the second's, the mirror's, every time
    QTest::addColumn<QString>("error"); // %1, %2, %3: the hosts

    const QString blocked = QStringLiteral("the service blocked requests from this network (%1); try again later");
    // The mirror refuses both client ids: the last answer was a 403, yet the first two addresses blocked.
    QTest::newRow("403 on the last address") << QVector<Mode> { Mode::Http429Html, Mode::Http429Html,
        Mode::Http403 } << blocked.arg(QStringLiteral("HTTP 429 from %1 and %2; HTTP 403 from %3"));
    QTest::newRow("captcha page on every address") << QVector<Mode>(
        3, Mode::CaptchaPage200) << blocked.arg(QStringLiteral("a page instead of translations from every address"));
    QTest::newRow("429 mixed with other failures")
        << QVector<Mode> { Mode::TruncatedJson, Mode::Http429Html, Mode::CloseMidBody }
        << blocked.arg(QStringLiteral("an answer that could not be read from %1; HTTP 429 from %2; no connection "
                                      "(Connection closed) from %3"));
    // Without any block among the failures, the message gives only the last failure, with no
    // address list.
    QTest::newRow("no block: the last failure alone") << QVector<Mode> { Mode::TruncatedJson, Mode::CloseMidBody,
        Mode::TruncatedJson } << QStringLiteral("cannot reach the translation service: Connection closed");
}

void TestClient::failureNamesTheBlock()
{
    QFETCH(QVector<Mode>, answers);
    QFETCH(QString, error);

    FakeTranslateServer servers[3];
    QStringList hosts;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(servers[i].listen());
        servers[i].setDefaultMode(answers.at(i));
        hosts.append(QUrl(servers[i].baseUrl()).authority());
    }
    TranslationClient::Options options = fastOptions();
    // The third fake is the mirror, so each of the three is tried in turn.
    options.mirrorHost = servers[2].baseUrl();
    TranslationClient client({ servers[0].baseUrl(), servers[1].baseUrl() }, options);
    const TranslationOutcome outcome = translateNow(client, numbered("text %1", 2), QStringLiteral("en"));

    // Rows with placeholders get the three hosts' addresses, which change with every run.
    QCOMPARE(
        outcome.error, error.contains(QLatin1String("%1")) ? error.arg(hosts.at(0), hosts.at(1), hosts.at(2)) : error);
    // Every address was asked at least once before the message was built.
    for (const FakeTranslateServer &server : servers)
        QVERIFY(server.requestCount() > 0);
}

void TestClient::largeFilmIsPreparedInSlices()
{
    // Taking the markup off a film's texts, and handing over those known before any request, yields to the event
    // loop between slices: a timer of the window's keeps firing while the job works through them. A slice of no
    // time is one step of texts, so the loop turns whatever the machine's speed, and a small film shows it.
    FakeTranslateServer server;
    QVERIFY(server.listen());
    QStringList texts; // nothing to send: every row is known at once
    // Each text is markup around a single space, so once the markup is off it is blank, and no
    // request is sent.
    for (int i = 0; i < 3000; ++i)
        texts.append(QStringLiteral("<i> </i>"));
    TranslationClient::Options options = fastOptions();
    // A slice of 0 ms holds one step of texts, so the event loop turns between steps even on a
    // fast machine.
    options.sliceMs = 0;
    TranslationClient client({ server.baseUrl() }, options);
    int turns = 0;
    QTimer ticker;
    // A timer of 0 ms fires on each turn of the event loop, so turns counts the turns taken during
    // the job.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, &client, [&turns] { ++turns; });
    int turnsAtFirstPart = -1;
    connect(&client, &TranslationClient::partTranslated, &client, [&] {
        if (turnsAtFirstPart < 0)
            turnsAtFirstPart = turns;
    });
    ticker.start();
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    const int turnsAtEnd = turns;
    ticker.stop();
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(outcome.results.size(), texts.size());
    QCOMPARE(server.requestCount(), 0);
    // Turns before the first part show the loop ran while texts were being prepared. More turns by
    // the end show it ran between parts too.
    QVERIFY2(turnsAtFirstPart > 0 && turnsAtEnd > turnsAtFirstPart,
        qPrintable(
            QStringLiteral("%1 turns before the first rows, %2 at the end").arg(turnsAtFirstPart).arg(turnsAtEnd)));
}

void TestClient::cancel_data()
{
    QTest::addColumn<CancelPoint>("point");

    QTest::newRow("from the progress signal") << CancelPoint::InProgressSignal;
    QTest::newRow("while the service hangs") << CancelPoint::WhileServiceHangs;
    QTest::newRow("during the pause between chunks") << CancelPoint::DuringPause;
    QTest::newRow("while a block is waited out") << CancelPoint::DuringBlockWait;
}

void TestClient::cancel()
{
    QFETCH(CancelPoint, point);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // One text a request. The 20 s chunk pause for DuringPause, and block pauses of 10 minutes
    // within a 30-minute limit, make sure only the cancel can end these waits during the test.
    TranslationClient::Options options = oneTextLongWaitOptions(point == CancelPoint::DuringPause ? 20000 : 0);
    options.blockWaitLimitMs = 30 * 60 * 1000;
    options.blockFirstPauseMs = 10 * 60 * 1000;
    TranslationClient client({ server.baseUrl() }, options);

    switch (point) {
    case CancelPoint::InProgressSignal:
        // cancel() runs inside the progress handler, right after the first chunk's results are
        // taken in.
        connect(&client, &TranslationClient::progress, &client, &TranslationClient::cancel);
        break;
    case CancelPoint::WhileServiceHangs:
        server.setDefaultMode(Mode::Hang);
        // Cancels as soon as the fake has the request, before any answer, so nothing is translated
        // yet.
        connect(&server, &FakeTranslateServer::requestReceived, &client, &TranslationClient::cancel);
        break;
    case CancelPoint::DuringPause:
        // The cancel is queued so that it runs after progress returns, once the client has begun
        // the pause before the next chunk.
        connect(&client, &TranslationClient::progress, &client,
            [target = &client] { QTimer::singleShot(0, target, &TranslationClient::cancel); });
        break;
    case CancelPoint::DuringBlockWait:
        // "one" is answered, then every request gets 429. The status with "trying again in" marks
        // the block wait, and the cancel is queued to land during it.
        server.enqueue(Mode::Ok);
        server.setDefaultMode(Mode::Http429Html);
        connect(&client, &TranslationClient::statusChanged, &client, [target = &client](const QString &status) {
            if (status.contains(QLatin1String("trying again in")))
                QTimer::singleShot(0, target, &TranslationClient::cancel);
        });
        break;
    }

    const TranslationOutcome outcome = translateNow(
        client, { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    QVERIFY(!outcome.ok());
    // What came back before the cancel comes with it, row by row; a hang on the first request brings nothing.
    if (point == CancelPoint::WhileServiceHangs) {
        QCOMPARE(outcome.results.size(), 0);
        QCOMPARE(outcome.translated.size(), 0);
    } else {
        QCOMPARE(textsOf(outcome.results), (QStringList { QStringLiteral("[en] one"), QString(), QString() }));
        QCOMPARE(outcome.translated, (QVector<bool> { true, false, false }));
    }
    // During a block wait the fake saw two requests, "one" and the blocked "two"; at the other
    // points it saw only the first.
    QCOMPARE(server.requestCount(), point == CancelPoint::DuringBlockWait ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(client.findChildren<QNetworkReply *>().size(), 0, kWorkTimeoutMs);

    // A cancelled client is not stuck: the next call runs normally.
    client.disconnect();
    server.disconnect();
    server.setDefaultMode(Mode::Ok);
    const TranslationOutcome again = translateNow(client, { QStringLiteral("four") }, QStringLiteral("en"));
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(textsOf(again.results), QStringList { QStringLiteral("[en] four") });
}

void TestClient::oversizedReplyFails()
{
    FakeTranslateServer first;
    FakeTranslateServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    // Only the first answer is oversized; the second host would answer normally if it were tried.
    first.enqueue(Mode::HugeBody);
    TranslationClient client({ first.baseUrl(), second.baseUrl() }, fastOptions());

    const TranslationOutcome outcome = translateNow(client, { QStringLiteral("one") }, QStringLiteral("en"));
    QVERIFY2(outcome.error.contains(QLatin1String("oversized")), qPrintable(outcome.error));
    QCOMPARE(outcome.results.size(), 0);
    // An oversized reply ends the job with no failover, so the second host receives nothing.
    QCOMPARE(first.requestCount(), 1);
    QCOMPARE(second.requestCount(), 0);
}

void TestClient::serviceTranslateFallsBackToSecondHost()
{
    FakeTranslateServer global;
    FakeTranslateServer regional;
    QVERIFY(global.listen());
    QVERIFY(regional.listen());
    global.setDefaultMode(Mode::Http429Html);

    ServiceTranslate service({ global.baseUrl(), regional.baseUrl() }, fastOptions());
    // No destination is passed, and the results show zh-CN was used. The markup stays around the
    // translated body.
    const TranslationOutcome outcome = service.t({ QStringLiteral("Good morning"), QStringLiteral("<i>Bye</i>") });
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results),
        (QStringList { QStringLiteral("[zh-CN] Good morning"), QStringLiteral("<i>[zh-CN] Bye</i>") }));
    // The global host blocks the single request for both texts, and the regional one receives the
    // same request and answers it.
    QCOMPARE(global.requestCount(), 1);
    QCOMPARE(regional.requestCount(), 1);
}

void TestClient::applicationExitEndsTranslation_data()
{
    QTest::addColumn<CancelPoint>("point");

    QTest::newRow("while the service hangs") << CancelPoint::WhileServiceHangs;
    QTest::newRow("during the pause between chunks") << CancelPoint::DuringPause;
}

void TestClient::applicationExitEndsTranslation()
{
    QFETCH(CancelPoint, point);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // The one nested loop left is the synchronous wrapper's: an exit ends it, and the job with it.
    ServiceTranslate service({ server.baseUrl() }, oneTextLongWaitOptions(20000));
    // The client is ServiceTranslate's own member; the connections below are made on it.
    TranslationClient &client = service.translator;
    if (point == CancelPoint::WhileServiceHangs) {
        server.setDefaultMode(Mode::Hang);
        // exit() is called while the fake hangs, before any answer, so the wrapper's loop ends
        // with nothing translated.
        connect(&server, &FakeTranslateServer::requestReceived, &server, [] { QCoreApplication::exit(0); });
    } else {
        connect(&client, &TranslationClient::progress, &client,
            [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });
    }

    const TranslationOutcome outcome
        = service.t({ QStringLiteral("one"), QStringLiteral("two") }, QStringLiteral("en"));
    QVERIFY(outcome.cancelled);
    // The job has ended, and is not merely abandoned, once the wrapper returns.
    QVERIFY(!client.isRunning());
    if (point == CancelPoint::WhileServiceHangs)
        QCOMPARE(outcome.results.size(), 0);
    else
        QCOMPARE(outcome.translated, (QVector<bool> { true, false }));
    QCOMPARE(server.requestCount(), 1);

    // exit() leaves every later event loop returning at once until the application loop runs again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The queued quit lets exec() start and return at once, undoing the effect of exit() so later
    // tests' event loops run normally.
    QCoreApplication::exec();
}

void TestClient::repeatsAreSentOnce_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("chunkSize");
    // Every request's texts joined in order, repeats and blank texts left out.
    QTest::addColumn<QStringList>("sent"); // all requests' texts, in order

    // A third of the texts repeat one seen before.
    QTest::newRow("film with a third repeated")
        << strings({ "Yes.", "No.", "What?", "Yes.", "Run!", "♪", "No.", "Go.", "♪" }) << 3
        << strings({ "Yes.", "No.", "What?", "Run!", "♪", "Go." });
    // The body is what repeats: each row gets its own markup around the one translation.
    QTest::newRow("same words, other markup") << strings({ "<i>Yes.</i>", "Yes.", "{\\an8}Yes.", "- Yes.\n- No." })
                                              << 100 << strings({ "Yes.", "- Yes.\n- No." });
    // Repeats are recognised across chunks: cues 0 to 5 again in the second half send nothing new.
    QTest::newRow("repeat chunks apart") << (numbered("cue %1", 6) + numbered("cue %1", 6)) << 2
                                         << numbered("cue %1", 6);
    QTest::newRow("blank texts among repeats")
        << strings({ "", "Yes.", " ", "Yes.", "" }) << 100 << strings({ "Yes." });
}

void TestClient::repeatsAreSentOnce()
{
    QFETCH(QStringList, texts);
    QFETCH(int, chunkSize);
    QFETCH(QStringList, sent);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationClient::Options options = fastOptions();
    options.maxTextsPerChunk = chunkSize;
    TranslationClient client({ server.baseUrl() }, options);
    QSignalSpy progress(&client, &TranslationClient::progress);
    const TranslationOutcome outcome = translateNow(client, texts, QStringLiteral("en"));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(sentTexts(server), sent);
    // The rows equal those of a run that sends every text, so sending repeats once changes nothing
    // in the output.
    QCOMPARE(textsOf(outcome.results), textsOf(cleanRun(texts, QStringLiteral("en"), options)));
    // The last progress report counts every row, repeats and blanks included, as done.
    QCOMPARE(progress.last(), (QVariantList { texts.size(), texts.size() }));
}

// The client needs no widgets, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestClient)
namespace
{

// A sentence over the first two entries, then one of its own; each entry two seconds, a tenth apart.
const QStringList &splitSentence()
{
    // Entries 1 and 2 form one sentence split across them, and entry 3 is a sentence of its own.
    static const QStringList film { QStringLiteral("And... here we are, gentlemen,"),
        QStringLiteral("the Gates of Elzebob."), QStringLiteral("Welcome.") };
    return film;
}

// Entry i runs from i × 2100 to i × 2100 + 2000 ms: entry 2, for example, runs from 4200 to 6200.
QVector<SentenceGroups::CueSpan> spansOf(const QStringList &texts)
{
    QVector<SentenceGroups::CueSpan> spans;
    for (int i = 0; i < texts.size(); ++i)
        spans.append(SentenceGroups::CueSpan { i * 2100, i * 2100 + 2000 });
    return spans;
}

// One item per row, empty ones included, so that positions match the rows.
QStringList warningsOf(const QVector<TranslationResult> &results)
{
    QStringList warnings;
    for (const TranslationResult &result : results)
        warnings.append(result.warning);
    return warnings;
}

QStringList notesOf(const QVector<TranslationResult> &results)
{
    QStringList notes;
    for (const TranslationResult &result : results)
        notes.append(result.note);
    return notes;
}

} // namespace

void TestClient::sentenceOverCuesGoesWhole_data()
{
    // When empty, the fake gives its own answer, with the parts in reverse order; otherwise this
    // reply is given for the anchored sentence.
    QTest::addColumn<QString>("reply"); // to the anchored sentence; empty for the fake's own, parts reversed
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("sent"); // the texts of every request, in order
    QTest::addColumn<QString>("why"); // the grouped entries' warning

    // The first two entries sent as one anchored body: the request the grouped sentence becomes.
    const QString anchored = SentenceAnchors::anchoredBody(splitSentence().mid(0, 2));
    // The service returns the parts in reverse order, yet each entry still gets its own part.
    QTest::newRow("the service puts the parts the other way round")
        << QString()
        << QStringList { QStringLiteral("[es] And... here we are, gentlemen,"),
               QStringLiteral("[es] the Gates of Elzebob."), QStringLiteral("[es] Welcome.") }
        << QStringList { QStringLiteral("Welcome."), anchored } << QString();
    // The reply has one anchor where two were sent, so the two entries are sent again alone and
    // both carry the warning.
    QTest::newRow("an anchor is dropped: the entries go alone, flagged")
        << QStringLiteral("<a i=0>Y aquí estamos, señores, las Puertas de Elzebob.</a>")
        << QStringList { QStringLiteral("[es] And... here we are, gentlemen,"),
               QStringLiteral("[es] the Gates of Elzebob."), QStringLiteral("[es] Welcome.") }
        << QStringList { QStringLiteral("Welcome."), anchored, splitSentence().at(0), splitSentence().at(1) }
        << QStringLiteral("Translated alone: the sentence with entries 1-2 did not come back in its parts (a part "
                          "did not come back)");
    // The second anchor comes back inside the first; this too sends the entries alone, with its
    // own reason in the warning.
    QTest::newRow("the anchors nest: the entries go alone, flagged")
        << QStringLiteral("<a i=0>Y aquí estamos, <a i=1>las Puertas</a></a>")
        << QStringList { QStringLiteral("[es] And... here we are, gentlemen,"),
               QStringLiteral("[es] the Gates of Elzebob."), QStringLiteral("[es] Welcome.") }
        << QStringList { QStringLiteral("Welcome."), anchored, splitSentence().at(0), splitSentence().at(1) }
        << QStringLiteral("Translated alone: the sentence with entries 1-2 did not come back in its parts (parts "
                          "came back inside one another)");
}

void TestClient::sentenceOverCuesGoesWhole()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, results);
    QFETCH(QStringList, sent);
    QFETCH(QString, why);

    FakeTranslateServer server;
    QVERIFY(server.listen());
    // In reverse mode the fake gives back the anchored parts the other way round, to show the
    // client matches them by anchor and not by position.
    server.setReverseAnchors(true);
    if (!reply.isEmpty())
        server.answerWith(SentenceAnchors::anchoredBody(splitSentence().mid(0, 2)), reply);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    QSignalSpy progress(&client, &TranslationClient::progress);
    const TranslationOutcome outcome
        = translateNow(client, splitSentence(), QStringLiteral("es"), spansOf(splitSentence()));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(textsOf(outcome.results), results);
    QCOMPARE(sentTexts(server), sent);
    // The second request, the anchored sentence, asks for the html format.
    QCOMPARE(server.requests.at(1).queryValue(QStringLiteral("format")), QStringLiteral("html"));
    QCOMPARE(warningsOf(outcome.results), (QStringList { why, why, QString() }));
    // A note marks the entries translated as one sentence; rows translated alone have no note.
    const QString note = why.isEmpty() ? QStringLiteral("Translated as one sentence with entries 1-2") : QString();
    QCOMPARE(notesOf(outcome.results), (QStringList { note, note, QString() }));
    // Progress counts entries, three of three, whether or not they went as one sentence.
    QCOMPARE(progress.last(), (QVariantList { 3, 3 }));
}

void TestClient::sentencesAreRemembered()
{
    FakeTranslateServer server;
    QVERIFY(server.listen());
    TranslationMemory memory;
    TranslationClient client({ server.baseUrl() }, fastOptions());
    client.setMemory(&memory);
    const QString es = QStringLiteral("es");
    const QVector<SentenceGroups::CueSpan> spans = spansOf(splitSentence());

    // Translated entry by entry first (no spans, as a caller without timings asks), then as a film: the
    // sentence goes with its group although each of its entries is known alone.
    QVERIFY(translateNow(client, splitSentence(), es).ok());
    // Without spans there are no sentence groups, so each entry is sent alone.
    QCOMPARE(sentTexts(server), splitSentence());
    const TranslationOutcome grouped = translateNow(client, splitSentence(), es, spans);
    QVERIFY2(grouped.ok(), qPrintable(grouped.error));
    // With spans the sentence goes as one anchored body even though both of its entries are in
    // memory. "Welcome." comes from memory, so only one request is new.
    QCOMPARE(sentTexts(server).mid(3), QStringList { SentenceAnchors::anchoredBody(splitSentence().mid(0, 2)) });
    QCOMPARE(notesOf(grouped.results).at(1), QStringLiteral("Translated as one sentence with entries 1-2"));

    // Answered before: nothing is sent, and every entry gets its part again.
    const int requests = server.requestCount();
    const TranslationOutcome again = translateNow(client, splitSentence(), es, spans);
    QVERIFY2(again.ok(), qPrintable(again.error));
    // The third run sends nothing: the anchored sentence is in memory too.
    QCOMPARE(server.requestCount(), requests);
    QCOMPARE(textsOf(again.results), textsOf(grouped.results));
    QCOMPARE(notesOf(again.results), notesOf(grouped.results));
}

void TestClient::repeatedSentenceIsSentOnce()
{
    // A sentence said twice in a film goes once, and both of its places get their parts.
    FakeTranslateServer server;
    QVERIFY(server.listen());
    server.setReverseAnchors(true);
    TranslationClient client({ server.baseUrl() }, fastOptions());
    // Five entries: the sentence, "Welcome." and the sentence again, each entry with its own span.
    const QStringList film = splitSentence() + splitSentence().mid(0, 2);
    const TranslationOutcome outcome = translateNow(client, film, QStringLiteral("es"), spansOf(film));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // The sentence goes once, although the film holds it twice.
    QCOMPARE(sentTexts(server),
        (QStringList { QStringLiteral("Welcome."), SentenceAnchors::anchoredBody(splitSentence().mid(0, 2)) }));
    QStringList expected;
    for (const QString &text : film)
        expected.append(QStringLiteral("[es] ") + text);
    QCOMPARE(textsOf(outcome.results), expected);
    // Notes number entries from 1, so the second use of the sentence is entries 4 and 5, at
    // indexes 3 and 4.
    QCOMPARE(notesOf(outcome.results).at(4), QStringLiteral("Translated as one sentence with entries 4-5"));
}

#include "tst_client.moc"
