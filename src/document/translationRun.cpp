#include "document/translationRun.h"

#include "serviceTranslate.h"

#include <QLocale>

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
    const QLocale numbers(QLocale::English);
    QString text = QStringLiteral("Translated %1 of %2 texts")
                       .arg(numbers.toString(progress.done), numbers.toString(progress.total));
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
    connect(client, &TranslationClient::partTranslated, &m_batch, &FillBatch::add);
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
    if (m_started)
        return;
    m_started = true;
    m_language = language;
    m_sources = m_document->sources();
    m_before = m_document->column();
    // The translations start empty: rows the service does not answer stay so, and undo gives the column back.
    TranslationDocument::Column empty;
    empty.language = m_before.language;
    m_document->setColumn(empty);
    m_changedColumn = true;
    m_progress = Progress();
    m_progress.total = m_sources.size();
    m_clock.start();
    emitProgress();
    // When each entry is shown tells a sentence run over several entries from two that merely follow.
    QVector<SentenceGroups::CueSpan> spans;
    spans.reserve(m_document->entries().size());
    for (const SubtitleItem &item : m_document->entries().entries)
        spans.append(SentenceGroups::CueSpan { item.startTime, item.endTime });
    m_service->translator.start(m_sources, language, spans);
}

void TranslationRun::cancel()
{
    if (isRunning())
        m_service->translator.cancel();
}

void TranslationRun::progressed(int done, int total)
{
    if (m_progress.doneAtFirstAnswer < 0) {
        m_progress.doneAtFirstAnswer = done;
        m_progress.firstAnswerMs = m_clock.elapsed();
    }
    m_progress.done = done;
    m_progress.total = total;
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
    if (outcome.ok()) {
        m_document->setFlags(
            ReviewFlags::forTranslation(m_sources, outcome.results, m_language, rows, m_document->durationsMs()));
        return;
    }
    if (outcome.translated.isEmpty()) {
        // Nothing came back: the translations are as they were, and there is nothing to undo.
        m_document->setColumn(m_before);
        m_changedColumn = false;
        return;
    }
    // What came back is in; the rest is flagged so that F8 finds it.
    QVector<TranslationResult> partial = outcome.results;
    for (int i = 0; i < partial.size() && i < outcome.translated.size(); ++i) {
        if (!outcome.translated.at(i))
            partial[i].warning = notTranslatedYet();
    }
    m_document->setFlags(ReviewFlags::forTranslation(m_sources, partial, m_language, rows, m_document->durationsMs()));
}
