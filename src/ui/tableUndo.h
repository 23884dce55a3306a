#pragma once

#include "translation/reviewFlags.h"

#include <QStringList>
#include <QTableWidgetItem>
#include <QUndoCommand>

#include <functional>

class QTableWidget;
class QUndoStack;

// The undo history of a table's texts: a person's edit of a cell is one step, a fill of a whole column
// another. Cells made as RecordedCell report their edits; a fill reports itself once it is done.
class TableUndo
{
public:
    // What a column fill changes besides the texts, given back whole by undo and redo.
    struct ColumnState {
        QStringList texts;
        QString language; // the language the column is in; empty for none
        ReviewFlags flags;
    };
    // Reads the column's state as it is now, and puts a state back into it.
    using CaptureColumn = std::function<ColumnState()>;
    using RestoreColumn = std::function<void(const ColumnState &)>;

    TableUndo(QTableWidget *table, QUndoStack *stack);
    TableUndo(const TableUndo &) = delete;
    TableUndo &operator=(const TableUndo &) = delete;

    QUndoStack *stack() const { return m_stack; }
    QTableWidget *table() const { return m_table; }
    // True while a step is being undone or redone: the changes it makes are not new steps.
    bool isApplying() const { return m_applying; }

    // A cell's text was changed by hand from `before` to `after`: one step, already done.
    void cellEdited(int row, int column, const QString &before, const QString &after);
    // A fill of `column` just took it from `before`, in `beforeLanguage` and without flags, to its state now: one
    // step, already done. The state after is read only when the step is first undone, so a fill pays nothing more.
    void columnFilled(const QStringList &before, const QString &beforeLanguage, const CaptureColumn &capture,
        const RestoreColumn &restore);
    // A new listing: no step reaches back into the rows that were there, and there is nothing to save.
    void restart();

private:
    friend class ApplyingGuard;
    QTableWidget *m_table;
    QUndoStack *m_stack;
    bool m_applying = false;
};

// A table cell whose edits become steps of a TableUndo. Fills put new cells in rather than edit these, so a fill
// never passes through here.
class RecordedCell : public QTableWidgetItem
{
public:
    RecordedCell(TableUndo *undo, const QString &text);

    void setData(int role, const QVariant &value) override;
    QTableWidgetItem *clone() const override;

private:
    TableUndo *m_undo;
};
