#include "document/seasonRun.h"

#include "document/fillBatch.h"
#include "document/season.h"
#include "serviceTranslate.h"

#include <QLocale>

#include <algorithm>

namespace
{

// Far beyond the longest pause a sentence runs on over.
constexpr qint64 kEpisodeGapMs = qint64(24) * 60 * 60 * 1000;

const QString &notTranslatedYet()
{
    static const QString reason = QStringLiteral("Not translated yet");
    return reason;
}

} // namespace

QString SeasonRun::progressLine(int episode, int episodes, const TranslationRun::Progress &progress)
{
    const QLocale numbers(QLocale::English);
    QString text = QStringLiteral("Episode %1 of %2 · %3 of %4 texts")
                       .arg(numbers.toString(episode), numbers.toString(episodes), numbers.toString(progress.done),
                           numbers.toString(progress.total));
    const int answered = progress.done - progress.doneAtFirstAnswer;
    if (!progress.status.isEmpty()) {
        text += QStringLiteral(" · ") + progress.status;
    } else if (progress.doneAtFirstAnswer >= 0 && answered > 0 && progress.done < progress.total) {
        const qint64 spentMs = progress.elapsedMs - progress.firstAnswerMs;
        const qint64 leftSeconds = (spentMs * (progress.total - progress.done) / answered + 999) / 1000;
        text += leftSeconds < 60 ? QStringLiteral(" · about %1 s left").arg(leftSeconds)
                                 : QStringLiteral(" · about %1 min left").arg((leftSeconds + 59) / 60);
    }
    return text;
}

SeasonRun::SeasonRun(Season *season, const QStringList &hosts, const TranslationClient::Options &options,
    TranslationMemory *memory, QObject *parent)
    : QObject(parent)
    , m_season(season)
    , m_service(std::make_unique<ServiceTranslate>(hosts, options, memory))
{
    const TranslationClient *client = &m_service->translator;
    connect(client, &TranslationClient::partTranslated, this, &SeasonRun::partTranslated);
    connect(client, &TranslationClient::progress, this, &SeasonRun::progressed);
    connect(client, &TranslationClient::statusChanged, this, &SeasonRun::statusChanged);
    connect(client, &TranslationClient::finished, this, &SeasonRun::clientFinished);
}

SeasonRun::~SeasonRun()
{
    m_service->translator.disconnect(this);
    m_service.reset();
    TranslationRun::giveFreedMemoryBack();
}

void SeasonRun::start(const QString &language)
{
    if (m_started)
        return;
    m_started = true;
    m_language = language;
    m_order = m_season->translationOrder();
    m_parts.resize(size_t(m_order.size()));
    for (int k = 0; k < m_order.size(); ++k) {
        TranslationDocument *document = m_season->documentOf(m_order.at(k));
        Part &part = m_parts.at(size_t(k));
        part.first = m_sources.size();
        part.count = document->rowCount();
        // One list of the season's texts: the strings are shared with the documents, not copied.
        m_sources.append(document->sources());
        part.before = document->column();
        TranslationDocument::Column empty;
        empty.language = part.before.language;
        document->setColumn(empty);
        part.changed = true;
        part.batch = std::make_unique<FillBatch>(document);
    }
    // When each entry is shown tells a sentence run over several entries from two that merely follow; each episode
    // on a timeline of its own, a day after the one before ends, so that no sentence runs from one into the next.
    QVector<SentenceGroups::CueSpan> spans;
    spans.reserve(m_sources.size());
    qint64 offsetMs = 0;
    for (const int index : qAsConst(m_order)) {
        qint64 lastEndMs = 0;
        for (const SubtitleItem &item : m_season->documentOf(index)->entries().entries) {
            spans.append(SentenceGroups::CueSpan { offsetMs + item.startTime, offsetMs + item.endTime });
            lastEndMs = std::max(lastEndMs, item.endTime);
        }
        offsetMs += lastEndMs + kEpisodeGapMs;
    }
    m_answered = QBitArray(m_sources.size());
    m_progress = TranslationRun::Progress();
    m_progress.total = m_sources.size();
    m_clock.start();
    emitProgress();
    m_service->translator.start(m_sources, language, spans);
}

void SeasonRun::cancel()
{
    if (isRunning())
        m_service->translator.cancel();
}

int SeasonRun::partOf(int text) const
{
    const auto after = std::upper_bound(
        m_parts.begin(), m_parts.end(), text, [](int value, const Part &part) { return value < part.first; });
    return int(after - m_parts.begin()) - 1;
}

void SeasonRun::partTranslated(const QVector<int> &rows, const QVector<TranslationResult> &results)
{
    // The client's rows are texts of the whole list: each goes to its episode, as a row of its own.
    QVector<QVector<int>> partRows(int(m_parts.size()));
    QVector<QVector<TranslationResult>> partResults(int(m_parts.size()));
    for (int i = 0; i < rows.size() && i < results.size(); ++i) {
        const int text = rows.at(i);
        const int k = partOf(text);
        if (k < 0 || text >= m_sources.size())
            continue;
        partRows[k].append(text - m_parts.at(size_t(k)).first);
        partResults[k].append(results.at(i));
        if (!m_answered.testBit(text)) {
            m_answered.setBit(text);
            ++m_parts.at(size_t(k)).done;
        }
    }
    for (int k = 0; k < partRows.size(); ++k) {
        if (!partRows.at(k).isEmpty())
            m_parts.at(size_t(k)).batch->add(partRows.at(k), partResults.at(k));
    }
}

void SeasonRun::progressed(int done, int total)
{
    if (m_progress.doneAtFirstAnswer < 0) {
        m_progress.doneAtFirstAnswer = done;
        m_progress.firstAnswerMs = m_clock.elapsed();
    }
    m_progress.done = done;
    m_progress.total = total;
    emitProgress();
}

void SeasonRun::statusChanged(const QString &status)
{
    m_progress.status = status;
    emitProgress();
}

void SeasonRun::emitProgress()
{
    m_progress.elapsedMs = m_clock.elapsed();
    // The episode being translated: the first one with texts still to come.
    int episode = 1;
    for (const Part &part : m_parts) {
        if (part.done < part.count)
            break;
        ++episode;
    }
    const int episodes = int(m_parts.size());
    emit progressChanged(progressLine(std::min(episode, std::max(episodes, 1)), episodes, m_progress), m_progress.done,
        m_progress.total);
}

void SeasonRun::clientFinished(const TranslationOutcome &outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    for (int k = 0; k < int(m_parts.size()); ++k)
        endPart(k, outcome);
    deleteLater();
    emit finished(outcome);
}

void SeasonRun::endPart(int k, const TranslationOutcome &outcome)
{
    Part &part = m_parts.at(size_t(k));
    part.batch->flush();
    const int index = m_order.at(k);
    TranslationDocument *document = m_season->documentOf(index);
    const QStringList sources = m_sources.mid(part.first, part.count);
    const int rows = document->rowCount();
    if (outcome.ok()) {
        document->setFlags(ReviewFlags::forTranslation(
            sources, outcome.results.mid(part.first, part.count), m_language, rows, document->durationsMs()));
        m_season->setState(index, Season::State::Translated);
        return;
    }
    const QString reason = outcome.cancelled ? QStringLiteral("cancelled") : outcome.error;
    if (part.done == 0) {
        // Nothing came back for this episode: its translations are as they were, and there is nothing to undo.
        document->setColumn(part.before);
        part.changed = false;
        m_season->setState(index, Season::State::Failed, reason);
        return;
    }
    QVector<TranslationResult> partial = outcome.results.mid(part.first, part.count);
    bool complete = true;
    for (int i = 0; i < partial.size(); ++i) {
        const int text = part.first + i;
        if (text < outcome.translated.size() && !outcome.translated.at(text)) {
            partial[i].warning = notTranslatedYet();
            complete = false;
        }
    }
    document->setFlags(ReviewFlags::forTranslation(sources, partial, m_language, rows, document->durationsMs()));
    if (complete)
        m_season->setState(index, Season::State::Translated);
    else
        m_season->setState(index, Season::State::Failed, reason);
}
