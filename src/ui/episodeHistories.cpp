/*
 * Makes one undo stack and one DocumentHistory per episode of the season, all acting on the same
 * shown document, and ties each stack's clean state to its episode's modified flag.
 */
#include "ui/episodeHistories.h"

#include "document/season.h"
#include "ui/documentHistory.h"

#include <QUndoStack>

EpisodeHistories::EpisodeHistories(Season *season, TranslationDocument *shown, QObject *parent)
    : QObject(parent)
{
    for (int index = 0; index < season->size(); ++index) {
        auto *stack = new QUndoStack(this);
        m_stacks.push_back(stack);
        m_histories.push_back(std::make_unique<DocumentHistory>(shown, stack));
        // The season is the connection's context, so it ends with the season; the index is
        // captured by value, and a document is marked only while season->isListed(index) holds.
        connect(stack, &QUndoStack::cleanChanged, season, [season, index](bool clean) {
            if (TranslationDocument *document = season->isListed(index) ? season->documentOf(index) : nullptr)
                document->setModified(!clean);
        });
    }
}

EpisodeHistories::~EpisodeHistories() = default;

QUndoStack *EpisodeHistories::stack(int index) const
{
    // at() throws std::out_of_range for an index outside the season.
    return m_stacks.at(size_t(index));
}

DocumentHistory *EpisodeHistories::history(int index) const
{
    return m_histories.at(size_t(index)).get();
}
