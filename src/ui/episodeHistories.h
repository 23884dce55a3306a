#pragma once

#include <QObject>

#include <memory>
#include <vector>

class DocumentHistory;
class QUndoStack;
class Season;
class TranslationDocument;

// The undo history of each episode of a season. Every step acts on the shown document, which holds the episode
// whose history is in use; an episode's steps wait while another is shown. Each history's clean state is its
// episode's "modified", wherever the episode's content is.
class EpisodeHistories : public QObject
{
    Q_OBJECT
public:
    EpisodeHistories(Season *season, TranslationDocument *shown, QObject *parent = nullptr);
    ~EpisodeHistories() override;

    QUndoStack *stack(int index) const;
    DocumentHistory *history(int index) const;
    int size() const { return int(m_stacks.size()); }

private:
    std::vector<QUndoStack *> m_stacks;
    std::vector<std::unique_ptr<DocumentHistory>> m_histories;
};
