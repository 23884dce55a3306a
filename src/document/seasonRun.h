#pragma once

#include "document/translateScope.h"
#include "document/translationDocument.h"
#include "document/translationRun.h"
#include "translation/translationClient.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class FillBatch;
class Season;
class ServiceTranslate;
class TranslationMemory;

// One Translate of every listed episode of a season as one job: of each episode, what a Translate of it alone would
// send (TranslateScopes::whole: the rows without a translation, or every row when its translations are in another
// language), the episodes' texts to the client as one list (the shown episode first), so that a text several
// episodes share is sent once and the memory holds every answer as it comes; the answers are routed back to each
// episode's rows in batches, the flags of the rows set and the states at the end. Every other row stays as it is,
// and an episode with nothing to send is not touched. Its states are those of TranslationRun: created, started, ended;
// finished() comes exactly once and the run deletes itself once control is back in the event loop. The season must not
// change while the run lives.
class SeasonRun : public QObject
{
    Q_OBJECT
public:
    // "Episode 3 of 8 · 1,240 of 5,600 texts · about 2 min left", or the status in place of the estimate. Pure.
    static QString progressLine(int episode, int episodes, const TranslationRun::Progress &progress);

    // `memory` (may be nullptr) must outlive the run.
    SeasonRun(Season *season, const QStringList &hosts, const TranslationClient::Options &options,
        TranslationMemory *memory, QObject *parent = nullptr);
    ~SeasonRun() override;

    // What a Translate of each listed episode into `language` sends, in the order sent (that of episodes()). Pure.
    static QVector<TranslateScope> scopesOf(const Season &season, const QString &language);

    // Translates every listed episode into `language`; the work starts when the event loop next runs. Once.
    void start(const QString &language);
    // Ends the run now: finished() is emitted, cancelled, with what came back, before this returns.
    void cancel();
    bool isRunning() const { return m_started && !m_ended; }

    const QString &language() const { return m_language; }
    // The episodes translated, in the order sent, with the translations each held when the run started and whether
    // the run changed them (it sent anything of it and something came back).
    const QVector<int> &episodes() const { return m_order; }
    const TranslationDocument::Column &before(int k) const { return m_parts.at(size_t(k)).before; }
    bool changedColumn(int k) const { return m_parts.at(size_t(k)).changed; }
    int textCount() const { return m_sources.size(); }
    // The rows a success leaves translated: those the run set, and those it found so.
    int translatedCount() const;

signals:
    void progressChanged(const QString &line, int done, int total);
    void finished(const TranslationOutcome &outcome);

private:
    struct Part {
        int first = 0; // its first text in the list sent
        int count = 0; // its texts sent, one a row of scope.rows
        int done = 0;
        TranslateScope scope;
        TranslationDocument::Column before;
        bool changed = false;
        std::unique_ptr<FillBatch> batch;
    };

    void partTranslated(const QVector<int> &rows, const QVector<TranslationResult> &results);
    void progressed(int done, int total);
    void statusChanged(const QString &status);
    void clientFinished(const TranslationOutcome &outcome);
    void endPart(int k, const TranslationOutcome &outcome);
    ReviewFlags flagsOf(
        const Part &part, const TranslationDocument &document, const QVector<TranslationResult> &results) const;
    int partOf(int text) const;
    void emitProgress();

    Season *m_season;
    std::unique_ptr<ServiceTranslate> m_service;
    QVector<int> m_order;
    std::vector<Part> m_parts;
    QStringList m_sources;
    QString m_language;
    QBitArray m_answered;
    bool m_started = false;
    bool m_ended = false;
    QElapsedTimer m_clock;
    TranslationRun::Progress m_progress;
    int m_alreadyTranslated = 0; // rows kept as they were, counted as done
};
