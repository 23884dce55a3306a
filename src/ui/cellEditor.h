#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QFont;

// Edits a table cell in a frameless multi-line editor that covers the cell: Enter or Return commits and
// closes, Shift+Enter starts a new line, Escape cancels. Line breaks reach the model as "\n".
class CellEditorDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CellEditorDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // The editor covers the cell, and grows down over the rows below while its text has more lines than the
    // cell shows, so that every line is seen while edited.
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // At most kDisplayCharacters of a text, then an ellipsis: laying out a text of many thousands of characters
    // on every repaint would stall the window. The cell's data, which is translated, edited and saved, stays whole.
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    static constexpr int kDisplayCharacters = 500;

    // A row height, in pixels, that shows two lines of text in `font`, Chinese included, and fits the editor
    // without scrolling.
    static int twoLineRowHeight(const QFont &font);
    // The same for `lines` lines.
    static int rowHeightForLines(const QFont &font, int lines);

    // A cell whose text does not show whole (elided at the cell's height, or past kDisplayCharacters) has the
    // whole text as its tooltip, after the cell's own tooltip if it has one.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Writes the text of an editor still open in `view` (whose delegate is a CellEditorDelegate) to the model
    // and closes it; false when none was open. A shortcut leaves the focus in the editor, so an action that
    // reads the table calls this first.
    static bool commitOpenEditor(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A text in Hebrew or Arabic (its first strong letter right to left) is drawn from the right.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // A view opens one editor at a time; this is the latest.
    mutable QPointer<QPlainTextEdit> m_openEditor;
};
