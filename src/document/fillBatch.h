#pragma once

#include "translation/translationProtocol.h"

#include <QObject>
#include <QTimer>
#include <QVector>

class TranslationDocument;

// Translations that came back wait here to go into a document together, at most kIntervalMs after the first of
// them: a repaint per chunk of a film's worth of answers would cost more than the answers.
class FillBatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 150;

    explicit FillBatch(TranslationDocument *document, QObject *parent = nullptr);

    // Rows whose translation came back, side by side with their results.
    void add(const QVector<int> &rows, const QVector<TranslationResult> &results);
    // Puts what waits into the document now; false when nothing waited.
    bool flush();

private:
    TranslationDocument *m_document;
    QVector<int> m_rows;
    QVector<QString> m_texts;
    QTimer m_timer;
};
