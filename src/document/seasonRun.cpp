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
    return QStringLiteral("Episode %1 of %2 · ").arg(numbers.toString(episode), numbers.toString(episodes))
        + TranslationRun::textsLine(progress);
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

QVector<TranslateScope> SeasonRun::scopesOf(const Season &season, const QString &language)
{
    QVector<TranslateScope> scopes;
    const QVector<int> order = season.translationOrder();
    scopes.reserve(order.size());
    for (const int index : order)
        scopes.append(TranslateScopes::whole(*season.documentOf(index), language));
    return scopes;
}

void SeasonRun::start(const QString &language)
{
    if (m_started)
        return;
    m_started = true;
    m_language = language;
    m_order = m_season->translationOrder();
    const QVector<TranslateScope> scopes = scopesOf(*m_season, language);
    m_parts.resize(size_t(m_order.size()));
    m_alreadyTranslated = 0;
    for (int k = 0; k < m_order.size(); ++k) {
        TranslationDocument *document = m_season->documentOf(m_order.at(k));
        Part &part = m_parts.at(size_t(k));
        part.scope = scopes.at(k);
        part.first = m_sources.size();
        part.count = part.scope.rows.size();
        m_alreadyTranslated += part.scope.alreadyTranslated;
        if (part.scope.rows.isEmpty())
            continue;
        // One list of the season's texts: the strings are shared with the documents, not copied.
        const QStringList &sources = document->sources();
        if (part.count == sources.size()) {
            m_sources.append(sources);
        } else {
            for (const int row : qAsConst(part.scope.rows))
                m_sources.append(sources.at(row));
        }
        part.before = document->column();
        // The rows it sets start empty: those the service does not answer stay so, and undo gives the column back.
        if (part.scope.replacesColumn) {
            TranslationDocument::Column empty;
            empty.language = part.before.language;
            document->setColumn(empty);
        } else {
            QVector<int> emptied;
            for (const int row : qAsConst(part.scope.rows)) {
                if (!part.before.texts.value(row).isEmpty())
                    emptied.append(row);
            }
            if (!emptied.isEmpty())
                document->fillRows(emptied, QVector<QString>(emptied.size()));
        }
        part.changed = true;
        part.batch = std::make_unique<FillBatch>(document);
    }
    // When each entry is shown tells a sentence run over several entries from two that merely follow; each episode
    // on a timeline of its own, a day after the one before ends, so that no sentence runs from one into the next.
    // One span a text sent: the entries of the rows sent.
    QVector<SentenceGroups::CueSpan> spans;
    spans.reserve(m_sources.size());
    qint64 offsetMs = 0;
    for (int k = 0; k < m_order.size(); ++k) {
        const SubtitleDocument &entries = m_season->documentOf(m_order.at(k))->entries();
        for (const int row : qAsConst(m_parts.at(size_t(k)).scope.rows)) {
            if (row < entries.size())
                spans.append(SentenceGroups::CueSpan {
                    offsetMs + entries.at(row).startTime, offsetMs + entries.at(row).endTime });
        }
        qint64 lastEndMs = 0;
        for (const SubtitleItem &item : entries.entries)
            lastEndMs = std::max(lastEndMs, item.endTime);
        offsetMs += lastEndMs + kEpisodeGapMs;
    }
    m_answered = QBitArray(m_sources.size());
    m_progress = TranslationRun::Progress();
    m_progress.total = m_alreadyTranslated + m_sources.size();
    m_progress.done = m_alreadyTranslated;
    m_clock.start();
    emitProgress();
    m_service->translator.start(m_sources, language, spans);
}

int SeasonRun::translatedCount() const
{
    return m_alreadyTranslated + m_sources.size();
}

void SeasonRun::cancel()
{
    if (isRunning())
        m_service->translator.cancel();
}

int SeasonRun::partOf(int text) const
{
    // Episodes with nothing sent share their first text with the next: the last part starting at or before `text`
    // is the one holding it.
    const auto after = std::upper_bound(
        m_parts.begin(), m_parts.end(), text, [](int value, const Part &part) { return value < part.first; });
    int k = int(after - m_parts.begin()) - 1;
    while (k >= 0 && m_parts.at(size_t(k)).count == 0)
        --k;
    return k >= 0 && text < m_parts.at(size_t(k)).first + m_parts.at(size_t(k)).count ? k : -1;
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
        const Part &part = m_parts.at(size_t(k));
        partRows[k].append(part.scope.rows.at(text - part.first));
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
        m_progress.doneAtFirstAnswer = m_alreadyTranslated + done;
        m_progress.firstAnswerMs = m_clock.elapsed();
    }
    // Rows kept as they were count as done.
    m_progress.done = m_alreadyTranslated + done;
    m_progress.total = m_alreadyTranslated + total;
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
    // Nothing of it was sent: the episode is as it was.
    if (part.count == 0)
        return;
    part.batch->flush();
    const int index = m_order.at(k);
    TranslationDocument *document = m_season->documentOf(index);
    if (outcome.ok()) {
        document->setFlags(flagsOf(part, *document, outcome.results.mid(part.first, part.count)));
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
    document->setFlags(flagsOf(part, *document, partial));
    if (complete)
        m_season->setState(index, Season::State::Translated);
    else
        m_season->setState(index, Season::State::Failed, reason);
}

ReviewFlags SeasonRun::flagsOf(
    const Part &part, const TranslationDocument &document, const QVector<TranslationResult> &results) const
{
    const QStringList sources = m_sources.mid(part.first, part.count);
    const int rows = document.rowCount();
    if (part.count == rows)
        return ReviewFlags::forTranslation(sources, results, m_language, rows, document.durationsMs());
    // Only the rows the run set are judged again; the others keep their flags.
    ReviewFlags flags = part.scope.replacesColumn ? ReviewFlags() : part.before.flags;
    const QVector<qint64> durations = document.durationsMs();
    for (int i = 0; i < part.count; ++i) {
        const int row = part.scope.rows.at(i);
        if (row >= rows)
            continue;
        const TranslationResult *result = i < results.size() ? &results.at(i) : nullptr;
        flags.flag(row, ReviewFlags::reasonFor(sources.at(i), result, m_language, durations.value(row, -1)));
        flags.setNote(row, result ? result->note : QString());
    }
    return flags;
}
