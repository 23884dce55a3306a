#pragma once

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

// One Translate of every listed episode of a season as one job: the episodes' texts go to the client as one list
// (the shown episode first), so that a text several episodes share is sent once and the memory holds every answer
// as it comes; the answers are routed back to each episode's document in batches, the flags and states set at the
// end. Its states are those of TranslationRun: created, started, ended; finished() comes exactly once and the run
// deletes itself once control is back in the event loop. The season must not change while the run lives.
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

    // Translates every listed episode into `language`; the work starts when the event loop next runs. Once.
    void start(const QString &language);
    // Ends the run now: finished() is emitted, cancelled, with what came back, before this returns.
    void cancel();
    bool isRunning() const { return m_started && !m_ended; }

    const QString &language() const { return m_language; }
    // The episodes translated, in the order sent, with the translations each held when the run started and whether
    // the run changed them (anything came back for it).
    const QVector<int> &episodes() const { return m_order; }
    const TranslationDocument::Column &before(int k) const { return m_parts.at(size_t(k)).before; }
    bool changedColumn(int k) const { return m_parts.at(size_t(k)).changed; }
    int textCount() const { return m_sources.size(); }

signals:
    void progressChanged(const QString &line, int done, int total);
    void finished(const TranslationOutcome &outcome);

private:
    struct Part {
        int first = 0; // its first text in the list sent
        int count = 0;
        int done = 0;
        TranslationDocument::Column before;
        bool changed = false;
        std::unique_ptr<FillBatch> batch;
    };

    void partTranslated(const QVector<int> &rows, const QVector<TranslationResult> &results);
    void progressed(int done, int total);
    void statusChanged(const QString &status);
    void clientFinished(const TranslationOutcome &outcome);
    void endPart(int k, const TranslationOutcome &outcome);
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
};
