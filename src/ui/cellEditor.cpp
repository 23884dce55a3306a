#include "ui/cellEditor.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QtMath>

namespace
{

// Room between the cell's edge and its text, shared by the editor and the row height.
constexpr int textMargin = 3;

// The height of the cell an editor was opened on.
const char *const cellHeightProperty = "cellHeight";

// The editor as high as its lines (wrapped at its width), never lower than its cell nor below the view's bottom.
void fitEditorHeight(QPlainTextEdit *editor, int cellHeight)
{
    const int lines = qMax(1, int(editor->document()->documentLayout()->documentSize().height()));
    // A row's height counts its grid line, which the cell leaves out.
    int wanted = qMax(cellHeight, CellEditorDelegate::rowHeightForLines(editor->font(), lines) - 1);
    if (const QWidget *view = editor->parentWidget())
        wanted = qMax(cellHeight, qMin(wanted, view->height() - editor->y()));
    if (wanted != editor->height())
        editor->resize(editor->width(), wanted);
}

} // namespace

CellEditorDelegate::CellEditorDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *CellEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->document()->setDocumentMargin(textMargin);
    // Each line runs the way its script reads, as the cell draws it.
    QTextOption paragraphs = editor->document()->defaultTextOption();
    paragraphs.setTextDirection(Qt::LayoutDirectionAuto);
    editor->document()->setDefaultTextOption(paragraphs);
    // A line added or wrapped while typing: the editor grows with it.
    connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, editor,
        [editor] { fitEditorHeight(editor, editor->property(cellHeightProperty).toInt()); });
    m_openEditor = editor;
    return editor;
}

void CellEditorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *textEdit = qobject_cast<QPlainTextEdit *>(editor);
    if (!textEdit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    textEdit->setPlainText(index.data(Qt::EditRole).toString());
    // Like the default line editor: typing replaces the whole text, arrow keys keep it.
    textEdit->selectAll();
}

void CellEditorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *textEdit = qobject_cast<QPlainTextEdit *>(editor);
    if (!textEdit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // toPlainText() would turn no-break spaces into plain ones, which French typography needs kept. Shift+Enter
    // inserts a line separator, and each paragraph ends in a paragraph separator.
    QString text = textEdit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    model->setData(index, text, Qt::EditRole);
}

void CellEditorDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setProperty(cellHeightProperty, option.rect.height());
    editor->setGeometry(option.rect);
    if (auto *textEdit = qobject_cast<QPlainTextEdit *>(editor))
        fitEditorHeight(textEdit, option.rect.height());
}

void CellEditorDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.isRightToLeft())
        option->direction = Qt::RightToLeft;
}

QString CellEditorDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    QString text = QStyledItemDelegate::displayText(value, locale);
    if (text.size() <= kDisplayCharacters)
        return text;
    int cut = kDisplayCharacters;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text + QChar(0x2026);
}

int CellEditorDelegate::twoLineRowHeight(const QFont &font)
{
    return rowHeightForLines(font, 2);
}

int CellEditorDelegate::rowHeightForLines(const QFont &font, int lines)
{
    // Measured as the editor lays text out, leading included, on letters of the target languages: a fallback
    // font (a CJK one above all) can make a line taller than the font's own metrics say.
    QTextLayout layout(QStringLiteral("Ág文字Жy"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    const int lineHeight = qCeil(line.height());
    // Both text margins, the grid line inside the row's section, and the pixel QPlainTextEdit keeps free below
    // its last line.
    return lines * lineHeight + 2 * textMargin + 2;
}

bool CellEditorDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // The size the text needs at the cell's width, wrapped as it is drawn.
        const bool cut = text.size() > kDisplayCharacters || sizeHint(option, index).height() > option.rect.height();
        if (cut) {
            const QString own = index.data(Qt::ToolTipRole).toString();
            QToolTip::showText(
                event->globalPos(), own.isEmpty() ? text : own + QLatin1String("\n\n") + text, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool CellEditorDelegate::commitOpenEditor(QAbstractItemView *view)
{
    auto *delegate = view ? qobject_cast<CellEditorDelegate *>(view->itemDelegate()) : nullptr;
    // The view hides an editor as it closes it and deletes it later.
    if (!delegate || !delegate->m_openEditor || delegate->m_openEditor->isHidden())
        return false;
    QPlainTextEdit *editor = delegate->m_openEditor;
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool CellEditorDelegate::eventFilter(QObject *watched, QEvent *event)
{
    auto *textEdit = qobject_cast<QPlainTextEdit *>(watched);
    if (!textEdit || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(watched, event);

    // Qt leaves these keys to a text editor, which would put them into the text; here they end the edit as
    // they do in the table's other editors. Shift+Enter still reaches the editor, which starts a new line.
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    QAbstractItemDelegate::EndEditHint hint;
    switch (keyEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (keyEvent->modifiers() & Qt::ShiftModifier)
            return false;
        hint = QAbstractItemDelegate::NoHint;
        break;
    case Qt::Key_Tab:
        hint = QAbstractItemDelegate::EditNextItem;
        break;
    case Qt::Key_Backtab:
        hint = QAbstractItemDelegate::EditPreviousItem;
        break;
    default:
        // Escape and focus loss keep Qt's usual handling.
        return QStyledItemDelegate::eventFilter(watched, event);
    }
    emit commitData(textEdit);
    emit closeEditor(textEdit, hint);
    return true;
}
