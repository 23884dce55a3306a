#include "document/fillBatch.h"

#include "document/translationDocument.h"

#include <utility>

FillBatch::FillBatch(TranslationDocument *document, QObject *parent)
    : QObject(parent)
    , m_document(document)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FillBatch::flush);
}

void FillBatch::add(const QVector<int> &rows, const QVector<TranslationResult> &results)
{
    for (int k = 0; k < rows.size() && k < results.size(); ++k) {
        m_rows.append(rows.at(k));
        m_texts.append(results.at(k).text);
    }
    if (!m_timer.isActive())
        m_timer.start();
}

bool FillBatch::flush()
{
    m_timer.stop();
    if (m_rows.isEmpty())
        return false;
    const QVector<int> rows = std::exchange(m_rows, {});
    const QVector<QString> texts = std::exchange(m_texts, {});
    m_document->fillRows(rows, texts);
    return true;
}
