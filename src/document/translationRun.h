#pragma once

#include "document/fillBatch.h"
#include "document/translateScope.h"
#include "document/translationDocument.h"
#include "translation/translationClient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class ServiceTranslate;
class TranslationMemory;

// One Translate of a document as a job: start() empties the translations and schedules the work; answers go
// into the document in batches as they come; progressChanged() gives the progress line; the outcome becomes the
// rows' flags; finished() comes exactly once, and the run deletes itself once control is back in the event loop.
//
// Its states: created, started (the client runs, answers are batched into the document), ended (the last batch
// is in, the flags set, finished() emitted). cancel() and the end of the client's job both lead to ended; a run
// destroyed before it ends emits nothing.
class TranslationRun : public QObject
{
    Q_OBJECT
public:
    // Where the progress line's figures stand.
    struct Progress {
        int done = 0;
        int total = 0;
        // Texts known before any answer come at once; the pace, and so the time left, is the service's.
        int doneAtFirstAnswer = -1;
        qint64 firstAnswerMs = 0;
        qint64 elapsedMs = 0;
        QString status; // what the client waits for; empty while answers come normally
    };
    // "Translated 1,240 of 5,600 texts · about 2 min left", or the status in place of the estimate. Pure.
    static QString progressLine(const Progress &progress);
    // "1,240 of 5,600 texts · about 2 min left": the progress line without what is translated. Pure.
    static QString textsLine(const Progress &progress);
    // Returns to the system the heap a finished job freed; a run does so once it is destroyed.
    static void giveFreedMemoryBack();

    // `memory` (may be nullptr) must outlive the run.
    TranslationRun(TranslationDocument *document, const QStringList &hosts, const TranslationClient::Options &options,
        TranslationMemory *memory, QObject *parent = nullptr);
    ~TranslationRun() override;

    // Translates the document's sources into `language`; the work starts when the event loop next runs. Once.
    void start(const QString &language);
    // Translates the rows of `scope` only (TranslateScopes), the other rows left as they are.
    void start(const QString &language, const TranslateScope &scope);
    // Ends the run now: finished() is emitted, cancelled, with what came back, before this returns.
    void cancel();
    bool isRunning() const { return m_started && !m_ended; }

    // The translations as they stood when the run started.
    const TranslationDocument::Column &before() const { return m_before; }
    // Whether the run left the translations other than it found them (anything came back).
    bool changedColumn() const { return m_changedColumn; }
    const QString &language() const { return m_language; }
    const QStringList &sources() const { return m_sources; }
    // The rows a success leaves translated, for the message that says so: those the run set, and those it found so.
    int translatedCount() const { return m_scope.alreadyTranslated + m_scope.rows.size(); }

signals:
    void progressChanged(const QString &line, int done, int total);
    // The run's one result; the document holds what came back and its flags by now.
    void finished(const TranslationOutcome &outcome);

private:
    void progressed(int done, int total);
    void statusChanged(const QString &status);
    void partTranslated(const QVector<int> &indices, const QVector<TranslationResult> &results);
    void clientFinished(const TranslationOutcome &outcome);
    void flagOutcome(const TranslationOutcome &outcome);
    void emitProgress();

    TranslationDocument *m_document;
    std::unique_ptr<ServiceTranslate> m_service;
    QStringList m_sources;
    QString m_language;
    TranslationDocument::Column m_before;
    TranslateScope m_scope;
    // The row each text sent goes to, -1 for a neighbour sent only for its sentence; empty when text i is row i.
    QVector<int> m_rowOfText;
    bool m_started = false;
    bool m_ended = false;
    bool m_changedColumn = false;
    FillBatch m_batch;
    QElapsedTimer m_clock;
    Progress m_progress;
};
