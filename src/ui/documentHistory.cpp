/*
 * Turns document changes into steps on a QUndoStack. An edit becomes an EditCommand, which swaps
 * the text between before and after; for column 1 it also restores the hand-edited mark it read
 * when it was built. A fill becomes a FillCommand, pushed after the document already holds the
 * fill; it keeps the column as it was before the fill. The column after the fill is read on the
 * first undo and put back by each later redo. Every command reaches the document through the
 * DocumentHistory that built it.
 */
#include "ui/documentHistory.h"

#include <QUndoStack>

namespace
{

void editText(TranslationDocument *document, int row, int column, const QString &text)
{
    // Only column 0 writes the source; any other column number writes the translation.
    if (column == 0)
        document->editSource(row, text);
    else
        document->editTranslation(row, text);
}

class EditCommand : public QUndoCommand
{
public:
    // The hand-edited mark is read here, before push runs redo, so it is the row's mark from
    // before this edit; rows of column 0 keep false.
    EditCommand(DocumentHistory *history, int row, int column, const QString &before, const QString &after)
        : m_history(history)
        , m_row(row)
        , m_column(column)
        , m_before(before)
        , m_after(after)
        , m_wasHandEdited(column == 1 && history->document()->isHandEdited(row))
    {
        setText(QStringLiteral("Edit"));
    }

    void undo() override
    {
        apply(m_before);
        // A machine translation edited and then given back is the machine's again.
        if (m_column == 1)
            m_history->document()->setHandEdited(m_row, m_wasHandEdited);
    }
    void redo() override { apply(m_after); }

private:
    void apply(const QString &text) { editText(m_history->document(), m_row, m_column, text); }

    DocumentHistory *m_history;
    int m_row;
    int m_column;
    QString m_before;
    QString m_after;
    bool m_wasHandEdited;
};

class FillCommand : public QUndoCommand
{
public:
    FillCommand(DocumentHistory *history, TranslationDocument::Column before)
        : m_history(history)
        , m_before(std::move(before))
    {
        setText(QStringLiteral("Translate"));
    }

    void undo() override
    {
        // Every later step is undone by now, so the translations are as the fill left them.
        if (!m_afterKnown) {
            m_after = m_history->document()->column();
            m_afterKnown = true;
        }
        apply(m_before);
    }
    void redo() override
    {
        // Pushed once the fill is in the document.
        if (!m_afterKnown)
            return;
        apply(m_after);
    }

private:
    void apply(const TranslationDocument::Column &column)
    {
        // A listener that is not set is skipped.
        m_history->document()->setColumn(column);
        if (m_history->columnRestored)
            m_history->columnRestored();
    }

    DocumentHistory *m_history;
    TranslationDocument::Column m_before;
    TranslationDocument::Column m_after;
    bool m_afterKnown = false;
};

} // namespace

DocumentHistory::DocumentHistory(TranslationDocument *document, QUndoStack *stack)
    : m_document(document)
    , m_stack(stack)
{
}

void DocumentHistory::edit(int row, int column, const QString &before, const QString &after)
{
    // push runs redo at once, and that is how the edit first reaches the document.
    m_stack->push(new EditCommand(this, row, column, before, after));
}

void DocumentHistory::filled(const TranslationDocument::Column &before)
{
    // push runs redo at once, which returns at once because the state after the fill is not yet
    // known.
    m_stack->push(new FillCommand(this, before));
}

void DocumentHistory::restart()
{
    // Deletes every step, so none can write into rows of the earlier listing.
    m_stack->clear();
}
