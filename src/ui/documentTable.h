#pragma once

#include <QBrush>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class DocumentHistory;
class QLabel;
class QTableWidget;
class TranslationDocument;

// The one writer of the table's cells: the document's texts go in as it changes (a listing, a batch of
// translations, a whole column, one edited row), a person's edits of a cell go to the document through the
// history, the review flags show as a tint with the reason as tooltip, and the columns and rows are fitted to
// their texts. Nothing is read back out of the cells.
class DocumentTable : public QObject
{
    Q_OBJECT
public:
    // Rows are as high as their text up to this many lines; longer texts are elided, whole in the tooltip.
    static constexpr int kMaxRowLines = 4;

    DocumentTable(QTableWidget *table, TranslationDocument *document, DocumentHistory *history);

    QTableWidget *table() const { return m_table; }
    // Where a person's edits go from now on: the history of the episode shown.
    void setHistory(DocumentHistory *history) { m_history = history; }
    // Column 1's width for contents `contentWidth` wide in a table `tableWidth` wide: what the contents need,
    // never more than half the table.
    static int translationColumnWidth(int contentWidth, int tableWidth);

    // Layout: column 1 fits its contents within half the table; rows fit their text up to kMaxRowLines, measured
    // once the event loop runs (a resize, a scroll, a fill).
    void fitColumns();
    void scheduleLayoutFit();
    // The table was resized: column 1 is measured again once the resizing settles.
    void resized();
    // Column 1 and the rows in view fitted as at a Translate's end, once the table's pending layout (its scroll bar
    // among it) is done: after a fill that was no Translate's, a restore.
    void fitWhenLaidOut();
    // Column 1 takes its width from the next batch of translations (the first answers of a Translate), not from
    // the cells it held before.
    void fitColumnAtNextFill();
    // The rows with a selected cell, ascending.
    QVector<int> selectedRows() const;
    // Selects the translation of `row` and shows it.
    void goToRow(int row);

    // A person changed a cell's text: it becomes a step of the history. Called by the cells.
    void personEdited(int row, int column, const QString &before, const QString &after);
    bool isWriting() const { return m_writing; }
    // What the cell at `row`, `column` shows: the document's source or translation.
    QString cellText(int row, int column) const;
    // Why `row` is flagged, and the tint of a flagged row; asked by the cells as they are drawn.
    QString reasonOf(int row) const;
    bool isFlagged(int row) const;
    // How `row` was translated, when worth saying: its tooltip, with no tint.
    QString noteOf(int row) const;
    QBrush reviewTint() const;

private:
    void listAll();
    void fillRows(const QVector<int> &rows);
    void replaceColumn();
    void updateCell(int row, int column);
    // The cells of that range show other texts now (they read the document).
    void cellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn);
    void fitVisibleRows();

    QTableWidget *m_table;
    TranslationDocument *m_document;
    DocumentHistory *m_history;
    QTimer m_layoutTimer;
    QLabel *m_emptyHint;
    bool m_writing = false;
    bool m_rowHeightFitted = false;
    bool m_columnsNeedFit = false; // the table was resized since column 1 was last fitted
    bool m_fitAtNextFill = true;
};
