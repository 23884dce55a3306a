// Whole sentences to the translator: how many entries of a film go out joined, and how long the lines that
// come back are, through the loopback fake (which answers "[tl] " + text) and the path the window uses.
//
//   bench_line_join <file.srt> [--language CODE] [--rule old|client|both]
//
// old:    the client's wire path with the rule bypassed, as before the client joined lines: every text sent
//         with its lines and returned as it is (the same preparation, requests of 100 texts, the same fake).
// client: the texts as the window sends them, through the client that joins and re-breaks.
// Prints one JSON object per rule: entries, multi-line entries, how many of them reached the fake joined,
// and the distribution of result line lengths (visible characters) against the target's reading limit.
// The fake does not translate, so for zh-CN and zh-TW its Latin answers stay over the limit of 16.

#include "benchSupport.h"
#include "fakeTranslateServer.h"
#include "serviceTranslate.h"
#include "translation/lineJoin.h"
#include "translation/readingLimit.h"
#include "translation/subtitleMarkup.h"
#include "translation/translationPlan.h"
#include "translation/translationProtocol.h"
#include "translation/visibleText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cstring>

namespace
{

struct Measure {
    int entries = 0;
    int multiLineEntries = 0;
    int sentWithLineBreaks = 0; // texts that reached the fake still in lines
    int resultEntriesOverSourceLines = 0; // results with more lines than their source
    QVector<int> lineLengths;
    int singleWordLines = 0;
    int joinedResultLines = 0; // lines of the results of texts sent joined
    int joinedResultLinesOverLimit = 0;
};

int linesOf(const QString &text)
{
    return int(text.count(QLatin1Char('\n'))) + 1;
}

QString normalised(const QString &text)
{
    return QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void report(const char *rule, const QString &language, const Measure &measure)
{
    QVector<int> lengths = measure.lineLengths;
    std::sort(lengths.begin(), lengths.end());
    const auto percentile
        = [&lengths](int p) { return lengths.isEmpty() ? 0 : lengths.at((lengths.size() - 1) * p / 100); };
    const int limit = readingLimitFor(language);
    const int overLimit
        = int(std::count_if(lengths.begin(), lengths.end(), [limit](int length) { return length > limit; }));
    // Buckets of 10 characters; the last one holds everything from 70 on.
    QMap<int, int> buckets;
    for (const int length : lengths)
        ++buckets[std::min(length / 10, 7)];
    QString histogram;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it) {
        if (!histogram.isEmpty())
            histogram += QLatin1String(", ");
        const QString label
            = it.key() == 7 ? QStringLiteral("70+") : QStringLiteral("%1-%2").arg(it.key() * 10).arg(it.key() * 10 + 9);
        histogram += QStringLiteral("\"%1\": %2").arg(label).arg(it.value());
    }
    const int joined = measure.multiLineEntries - measure.sentWithLineBreaks;
    std::printf("{\"rule\": \"%s\", \"language\": \"%s\", \"entries\": %d, \"multi_line_entries\": %d, "
                "\"sent_joined\": %d, \"share_joined_of_multi_line\": %.4f, \"share_joined_of_entries\": %.4f, "
                "\"result_lines\": %d, \"limit\": %d, \"lines_over_limit\": %d, \"share_over_limit\": %.4f, "
                "\"single_word_lines\": %d, \"results_with_more_lines_than_source\": %d, "
                "\"joined_result_lines\": %d, \"joined_result_lines_over_limit\": %d, "
                "\"p50\": %d, \"p90\": %d, \"p99\": %d, \"max\": %d, \"histogram\": {%s}}\n",
        rule, qPrintable(language), measure.entries, measure.multiLineEntries, joined,
        measure.multiLineEntries ? double(joined) / measure.multiLineEntries : 0.0,
        measure.entries ? double(joined) / measure.entries : 0.0, int(lengths.size()), limit, overLimit,
        lengths.isEmpty() ? 0.0 : double(overLimit) / lengths.size(), measure.singleWordLines,
        measure.resultEntriesOverSourceLines, measure.joinedResultLines, measure.joinedResultLinesOverLimit,
        percentile(50), percentile(90), percentile(99), lengths.isEmpty() ? 0 : lengths.last(), qPrintable(histogram));
    std::fflush(stdout);
}

// The texts as the client prepares them, but with their lines as given.
SubtitleMarkup::PreparedText preparedWithoutJoining(const QString &text)
{
    SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(text);
    if (prepared.lines.joined) {
        prepared.lines = LineJoin::Prepared { prepared.markup.body, prepared.lines.sourceLines, false, {} };
        prepared.sent = prepared.html ? SubtitleMarkup::toHtmlBody(prepared.markup.body) : prepared.markup.body;
    }
    return prepared;
}

// Today's client before the rule: the same requests and finishing, lines kept. Nothing fails against the fake.
bool translateWithoutJoining(const FakeTranslateServer &server, const QStringList &texts, const QString &language,
    QVector<TranslationResult> *results)
{
    using namespace SubtitleMarkup;
    using namespace TranslationProtocol;
    QNetworkAccessManager network;
    QVector<PreparedText> prepared;
    QStringList bodies;
    QVector<BodyFormat> formats;
    for (const QString &text : texts) {
        prepared.append(preparedWithoutJoining(text));
        bodies.append(prepared.constLast().sent);
        formats.append(prepared.constLast().html ? BodyFormat::Html : BodyFormat::Text);
    }
    results->resize(texts.size());
    for (int i = 0; i < texts.size(); ++i)
        (*results)[i].text = texts.at(i);
    for (const QVector<int> &chunk : TranslationPlan::planChunks(bodies, 100, 4000, formats)) {
        QStringList batch;
        for (const int i : chunk)
            batch.append(bodies.at(i));
        QNetworkRequest request(
            buildRequestUrl(server.baseUrl(), language, clientIds().first(), formats.at(chunk.first())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = network.post(request, encodeFormBody(batch));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const ReplyParse parse = parseTranslateReply(reply->readAll(), batch.size());
        reply->deleteLater();
        if (!parse.ok)
            return false;
        for (int k = 0; k < chunk.size(); ++k)
            (*results)[chunk.at(k)] = finishText(prepared.at(chunk.at(k)), parse.results.at(k), language);
    }
    return true;
}

int run(const char *rule, const QStringList &texts, const QString &language)
{
    const bool old = std::strcmp(rule, "old") == 0;
    FakeTranslateServer server;
    if (!server.listen())
        return 1;
    TranslationClient::Options options;
    options.chunkPauseMs = 0;

    TranslationOutcome outcome;
    if (old) {
        if (!translateWithoutJoining(server, texts, language, &outcome.results))
            outcome.error = QStringLiteral("the fake sent an unreadable answer");
    } else {
        ServiceTranslate service({ server.baseUrl() }, options);
        outcome = service.t(texts, language);
    }
    if (!outcome.ok() || outcome.results.size() != texts.size()) {
        std::fprintf(stderr, "translation failed: %s\n", qPrintable(outcome.error));
        return 1;
    }

    Measure measure;
    measure.entries = texts.size();
    for (int i = 0; i < texts.size(); ++i) {
        const QString source = normalised(texts.at(i)).trimmed();
        if (source.contains(QLatin1Char('\n')))
            ++measure.multiLineEntries;
        const QString result = outcome.results.at(i).text;
        if (linesOf(result) > linesOf(source))
            ++measure.resultEntriesOverSourceLines;
        const bool joined = !old && SubtitleMarkup::prepareText(texts.at(i)).lines.joined;
        for (const QString &line : result.split(QLatin1Char('\n'))) {
            const int length = LineJoin::visibleLength(line);
            measure.lineLengths.append(length);
            if (joined) {
                ++measure.joinedResultLines;
                measure.joinedResultLinesOverLimit += length > readingLimitFor(language) ? 1 : 0;
            }
            if (!line.trimmed().contains(QLatin1Char(' ')))
                ++measure.singleWordLines;
        }
    }
    for (const FakeTranslateServer::Request &request : qAsConst(server.requests)) {
        for (const QString &q : request.texts) {
            if (q.trimmed().contains(QLatin1Char('\n')) || q.contains(QLatin1String("<br>")))
                ++measure.sentWithLineBreaks;
        }
    }
    report(rule, language, measure);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_line_join <file.srt> [--language CODE] [--rule old|client|both]\n");
        return 2;
    }
    QString language = QStringLiteral("en");
    const char *rule = "both";
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--language") == 0)
            language = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rule") == 0)
            rule = argv[i + 1];
    }
    const QStringList texts = textsOf(QString::fromLocal8Bit(argv[1]));
    int code = 0;
    if (std::strcmp(rule, "old") == 0 || std::strcmp(rule, "both") == 0)
        code |= run("old", texts, language);
    if (std::strcmp(rule, "client") == 0 || std::strcmp(rule, "both") == 0)
        code |= run("client", texts, language);
    finish(code);
}
