#pragma once

#include "document/translationDocument.h"

#include <QString>

#include <functional>

class QUndoStack;

// The undo history of a document: a person's edit of a text is one step, a Translate's fill of the translations
// (or a restore) another. Each step acts on the document, whose views follow it.
class DocumentHistory
{
public:
    DocumentHistory(TranslationDocument *document, QUndoStack *stack);
    DocumentHistory(const DocumentHistory &) = delete;
    DocumentHistory &operator=(const DocumentHistory &) = delete;

    QUndoStack *stack() const { return m_stack; }
    TranslationDocument *document() const { return m_document; }
    // A person changed the text of `row` in `column` (0 the source, 1 the translation) from `before` to `after`:
    // the document takes it, and it is one step.
    void edit(int row, int column, const QString &before, const QString &after);
    // A fill just took the translations from `before` to what the document holds now: one step, already done. The
    // state after is read only when the step is first undone, so a fill pays nothing more.
    void filled(const TranslationDocument::Column &before);
    // Called after an undo or a redo put a whole column back, for what follows from its language.
    std::function<void()> columnRestored;

    // A new listing: no step reaches back into the rows that were there, and there is nothing to save.
    void restart();

private:
    TranslationDocument *m_document;
    QUndoStack *m_stack;
};
