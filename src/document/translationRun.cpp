#include "document/translationRun.h"

#include "serviceTranslate.h"

#include <QLocale>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{

const QString &notTranslatedYet()
{
    static const QString reason = QStringLiteral("Not translated yet");
    return reason;
}

} // namespace

QString TranslationRun::progressLine(const Progress &progress)
{
    return QStringLiteral("Translated ") + textsLine(progress);
}

QString TranslationRun::textsLine(const Progress &progress)
{
    const QLocale numbers(QLocale::English);
    QString text
        = QStringLiteral("%1 of %2 texts").arg(numbers.toString(progress.done), numbers.toString(progress.total));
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

TranslationRun::TranslationRun(TranslationDocument *document, const QStringList &hosts,
    const TranslationClient::Options &options, TranslationMemory *memory, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_service(std::make_unique<ServiceTranslate>(hosts, options, memory))
    , m_batch(document)
{
    const TranslationClient *client = &m_service->translator;
    connect(client, &TranslationClient::partTranslated, this, &TranslationRun::partTranslated);
    connect(client, &TranslationClient::progress, this, &TranslationRun::progressed);
    connect(client, &TranslationClient::statusChanged, this, &TranslationRun::statusChanged);
    connect(client, &TranslationClient::finished, this, &TranslationRun::clientFinished);
}

TranslationRun::~TranslationRun()
{
    // A run destroyed while it runs reports nothing more.
    m_service->translator.disconnect(this);
    m_service.reset();
    giveFreedMemoryBack();
}

void TranslationRun::giveFreedMemoryBack()
{
#if defined(__GLIBC__)
    // A Translate allocates and frees per chunk for its whole length; glibc keeps what was freed in its arenas
    // unless asked, and the window would hold a film's worth of pages it no longer uses.
    malloc_trim(0);
#endif
}

void TranslationRun::start(const QString &language)
{
    TranslateScope every;
    every.replacesColumn = true;
    for (int row = 0; row < m_document->rowCount(); ++row)
        every.rows.append(row);
    every.sent = every.rows;
    start(language, every);
}

void TranslationRun::start(const QString &language, const TranslateScope &scope)
{
    if (m_started)
        return;
    m_started = true;
    m_language = language;
    m_scope = scope;
    m_before = m_document->column();
    const QStringList &sources = m_document->sources();
    const bool textIsRow = scope.sent.size() == sources.size() && scope.rows.size() == sources.size();
    m_rowOfText.clear();
    if (textIsRow) {
        m_sources = sources;
    } else {
        m_sources.clear();
        m_rowOfText.reserve(scope.sent.size());
        for (const int row : scope.sent) {
            m_sources.append(sources.at(row));
            m_rowOfText.append(std::binary_search(scope.rows.cbegin(), scope.rows.cend(), row) ? row : -1);
        }
    }
    // The translations start empty: rows the service does not answer stay so, and undo gives the column back.
    if (scope.replacesColumn) {
        TranslationDocument::Column empty;
        empty.language = m_before.language;
        m_document->setColumn(empty);
    } else {
        QVector<int> emptied;
        for (const int row : scope.rows) {
            if (!m_before.texts.value(row).isEmpty())
                emptied.append(row);
        }
        if (!emptied.isEmpty())
            m_document->fillRows(emptied, QVector<QString>(emptied.size()));
    }
    m_changedColumn = true;
    m_progress = Progress();
    m_progress.total = scope.alreadyTranslated + scope.rows.size();
    m_progress.done = scope.alreadyTranslated;
    m_clock.start();
    emitProgress();
    // When each entry is shown tells a sentence run over several entries from two that merely follow.
    // One span a text sent, as the texts are: the entries of the rows sent.
    const SubtitleDocument &entries = m_document->entries();
    QVector<SentenceGroups::CueSpan> spans;
    spans.reserve(m_sources.size());
    for (int i = 0; i < m_sources.size(); ++i) {
        const int row = textIsRow ? i : scope.sent.at(i);
        if (row < entries.size())
            spans.append(SentenceGroups::CueSpan { entries.at(row).startTime, entries.at(row).endTime });
    }
    m_service->translator.start(m_sources, language, spans);
}

void TranslationRun::partTranslated(const QVector<int> &indices, const QVector<TranslationResult> &results)
{
    if (m_rowOfText.isEmpty()) {
        m_batch.add(indices, results);
        return;
    }
    QVector<int> rows;
    QVector<TranslationResult> kept;
    for (int k = 0; k < indices.size() && k < results.size(); ++k) {
        const int row = m_rowOfText.value(indices.at(k), -1);
        if (row >= 0) {
            rows.append(row);
            kept.append(results.at(k));
        }
    }
    if (!rows.isEmpty())
        m_batch.add(rows, kept);
}

void TranslationRun::cancel()
{
    if (isRunning())
        m_service->translator.cancel();
}

void TranslationRun::progressed(int done, int total)
{
    // Rows kept as they were count as done; texts sent beside the rows for their sentences count in proportion.
    const int rows = m_scope.rows.size();
    const int rowsDone = total == rows ? done : int(qint64(done) * rows / qMax(1, total));
    m_progress.done = m_scope.alreadyTranslated + rowsDone;
    m_progress.total = m_scope.alreadyTranslated + rows;
    if (m_progress.doneAtFirstAnswer < 0) {
        m_progress.doneAtFirstAnswer = m_progress.done;
        m_progress.firstAnswerMs = m_clock.elapsed();
    }
    emitProgress();
}

void TranslationRun::statusChanged(const QString &status)
{
    m_progress.status = status;
    emitProgress();
}

void TranslationRun::emitProgress()
{
    m_progress.elapsedMs = m_clock.elapsed();
    emit progressChanged(progressLine(m_progress), m_progress.done, m_progress.total);
}

void TranslationRun::clientFinished(const TranslationOutcome &outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    m_batch.flush();
    flagOutcome(outcome);
    // The client may still be on the stack that emitted this: it goes once control is back in the event loop.
    deleteLater();
    emit finished(outcome);
}

void TranslationRun::flagOutcome(const TranslationOutcome &outcome)
{
    const int rows = m_document->rowCount();
    if (!outcome.ok() && outcome.translated.isEmpty()) {
        // Nothing came back: the translations are as they were, and there is nothing to undo.
        m_document->setColumn(m_before);
        m_changedColumn = false;
        return;
    }
    // What came back is in; the rest is flagged so that F8 finds it.
    QVector<TranslationResult> results = outcome.results;
    for (int i = 0; i < results.size() && i < outcome.translated.size(); ++i) {
        if (!outcome.translated.at(i))
            results[i].warning = notTranslatedYet();
    }
    if (m_rowOfText.isEmpty() && m_scope.alreadyTranslated == 0) {
        m_document->setFlags(
            ReviewFlags::forTranslation(m_sources, results, m_language, rows, m_document->durationsMs()));
        return;
    }
    // Only the rows the run set are judged again; the others keep their flags.
    ReviewFlags flags = m_scope.replacesColumn ? ReviewFlags() : m_before.flags;
    const QVector<qint64> durations = m_document->durationsMs();
    for (int i = 0; i < m_sources.size(); ++i) {
        const int row = m_rowOfText.isEmpty() ? i : m_rowOfText.at(i);
        if (row < 0 || row >= rows)
            continue;
        const TranslationResult *result = i < results.size() ? &results.at(i) : nullptr;
        flags.flag(row, ReviewFlags::reasonFor(m_sources.at(i), result, m_language, durations.value(row, -1)));
        flags.setNote(row, result ? result->note : QString());
    }
    m_document->setFlags(flags);
}
