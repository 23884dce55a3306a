#include "ui/tableUndo.h"

#include <QTableWidget>
#include <QUndoStack>

// Marks the changes of an undo or a redo as no new steps.
class ApplyingGuard
{
public:
    explicit ApplyingGuard(TableUndo *undo)
        : m_undo(undo)
    {
        m_undo->m_applying = true;
    }
    ~ApplyingGuard() { m_undo->m_applying = false; }
    ApplyingGuard(const ApplyingGuard &) = delete;
    ApplyingGuard &operator=(const ApplyingGuard &) = delete;

private:
    TableUndo *m_undo;
};

namespace
{

class CellEditCommand : public QUndoCommand
{
public:
    CellEditCommand(TableUndo *undo, int row, int column, const QString &before, const QString &after)
        : m_undo(undo)
        , m_row(row)
        , m_column(column)
        , m_before(before)
        , m_after(after)
    {
        setText(QStringLiteral("Edit"));
    }

    void undo() override { apply(m_before); }
    void redo() override
    {
        // Pushed once the edit is in the cell.
        if (m_done) {
            m_done = false;
            return;
        }
        apply(m_after);
    }

private:
    void apply(const QString &text)
    {
        // Looked up each time: a fill between the edit and now put new cells in.
        QTableWidgetItem *cell = m_undo->table()->item(m_row, m_column);
        if (!cell)
            return;
        ApplyingGuard applying(m_undo);
        cell->setText(text);
    }

    TableUndo *m_undo;
    int m_row;
    int m_column;
    QString m_before;
    QString m_after;
    bool m_done = true;
};

class ColumnFillCommand : public QUndoCommand
{
public:
    ColumnFillCommand(TableUndo *undo, TableUndo::ColumnState before, TableUndo::CaptureColumn capture,
        TableUndo::RestoreColumn restore)
        : m_undo(undo)
        , m_before(std::move(before))
        , m_capture(std::move(capture))
        , m_restore(std::move(restore))
    {
        setText(QStringLiteral("Translate"));
    }

    void undo() override
    {
        // Every later step is undone by now, so the column is as the fill left it.
        if (!m_afterKnown) {
            m_after = m_capture();
            m_afterKnown = true;
        }
        apply(m_before);
    }
    void redo() override
    {
        // Pushed once the fill is in the table.
        if (!m_afterKnown)
            return;
        apply(m_after);
    }

private:
    void apply(const TableUndo::ColumnState &state)
    {
        ApplyingGuard applying(m_undo);
        m_restore(state);
    }

    TableUndo *m_undo;
    TableUndo::ColumnState m_before;
    TableUndo::ColumnState m_after;
    bool m_afterKnown = false;
    TableUndo::CaptureColumn m_capture;
    TableUndo::RestoreColumn m_restore;
};

} // namespace

TableUndo::TableUndo(QTableWidget *table, QUndoStack *stack)
    : m_table(table)
    , m_stack(stack)
{
}

void TableUndo::cellEdited(int row, int column, const QString &before, const QString &after)
{
    m_stack->push(new CellEditCommand(this, row, column, before, after));
}

void TableUndo::columnFilled(const QStringList &before, const QString &beforeLanguage, const CaptureColumn &capture,
    const RestoreColumn &restore)
{
    ColumnState state;
    state.texts = before;
    state.language = beforeLanguage;
    m_stack->push(new ColumnFillCommand(this, std::move(state), capture, restore));
}

void TableUndo::restart()
{
    m_stack->clear();
}

RecordedCell::RecordedCell(TableUndo *undo, const QString &text)
    : QTableWidgetItem(text)
    , m_undo(undo)
{
}

void RecordedCell::setData(int role, const QVariant &value)
{
    if ((role != Qt::EditRole && role != Qt::DisplayRole) || !m_undo || m_undo->isApplying() || !tableWidget()) {
        QTableWidgetItem::setData(role, value);
        return;
    }
    const QString before = text();
    QTableWidgetItem::setData(role, value);
    const QString after = text();
    if (after != before)
        m_undo->cellEdited(row(), column(), before, after);
}

QTableWidgetItem *RecordedCell::clone() const
{
    return new RecordedCell(*this);
}
