#include "ui/documentTable.h"

#include "document/translationDocument.h"
#include "ui/cellEditor.h"
#include "ui/documentHistory.h"

#include <QHeaderView>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

namespace
{

// Changing cells one by one in a laid-out table whose sections resize to their contents re-measures up to a
// thousand rows per change. Interactive sections during a bulk fill keep it linear; the table's modes come back
// afterwards: column 0 takes the free width, column 1 is sized by fitColumns().
class BulkFill
{
public:
    explicit BulkFill(QTableWidget *table)
        : m_header(table->horizontalHeader())
    {
        m_header->setSectionResizeMode(QHeaderView::Interactive);
    }
    ~BulkFill()
    {
        if (m_header->count() > 0)
            m_header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    BulkFill(const BulkFill &) = delete;
    BulkFill &operator=(const BulkFill &) = delete;

private:
    QHeaderView *m_header;
};

// A cell that holds nothing of its own: its text is the document's, asked for as it is drawn, and a person's edit of
// it goes to the document as a step of its history. A film of a million rows is two million cells, so a cell is
// an item and its owner, with no stored values; fills and edits change the document and repaint. A film may flag
// thousands of rows: rather than a tint and a tooltip stored in each, the few cells of column 1 drawn or hovered
// ask for their row's flag.
class DocumentCell : public QTableWidgetItem
{
public:
    explicit DocumentCell(DocumentTable *owner)
        : QTableWidgetItem(QTableWidgetItem::UserType)
        , m_owner(owner)
    {
    }

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_owner->cellText(row(), column());
        case Qt::ToolTipRole:
        case Qt::BackgroundRole:
            if (column() == 1) {
                const int row = this->row();
                // The tint asks only whether the row is flagged: a reason's text is made for its tooltip.
                if (role == Qt::BackgroundRole)
                    return m_owner->isFlagged(row) ? QVariant(m_owner->reviewTint()) : QVariant();
                const QString reason = m_owner->reasonOf(row);
                // A note (translated with its neighbours) is said, never tinted.
                const QString note = m_owner->noteOf(row);
                if (!reason.isEmpty())
                    return QVariant(note.isEmpty() ? reason : reason + QLatin1Char('\n') + note);
                if (!note.isEmpty())
                    return note;
            }
            break;
        default:
            break;
        }
        return QTableWidgetItem::data(role);
    }

    void setData(int role, const QVariant &value) override
    {
        if (role != Qt::EditRole && role != Qt::DisplayRole) {
            QTableWidgetItem::setData(role, value);
            return;
        }
        // The text is the document's: only a person's edit of a listed cell changes it, through the history.
        if (m_owner->isWriting() || !tableWidget())
            return;
        const int row = this->row();
        const int column = this->column();
        const QString before = m_owner->cellText(row, column);
        const QString after = value.toString();
        if (after != before)
            m_owner->personEdited(row, column, before, after);
    }

    QTableWidgetItem *clone() const override { return new DocumentCell(*this); }

private:
    DocumentTable *m_owner;
};

// Covers the viewport it is drawn on, within a layout's margins. Placed by hand: a layout would measure the
// wrapped text three more times before the window is first shown.
class ViewportHint : public QLabel
{
public:
    ViewportHint(const QString &text, QWidget *viewport)
        : QLabel(text, viewport)
    {
        viewport->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }

private:
    void place()
    {
        const QStyle *style = parentWidget()->style();
        const QMargins margins(style->pixelMetric(QStyle::PM_LayoutLeftMargin),
            style->pixelMetric(QStyle::PM_LayoutTopMargin), style->pixelMetric(QStyle::PM_LayoutRightMargin),
            style->pixelMetric(QStyle::PM_LayoutBottomMargin));
        setGeometry(parentWidget()->rect().marginsRemoved(margins));
    }
};

} // namespace

DocumentTable::DocumentTable(QTableWidget *table, TranslationDocument *document, DocumentHistory *history)
    : QObject(table)
    , m_table(table)
    , m_document(document)
    , m_history(history)
{
    // Until a film is listed, the empty table says how to list one.
    m_emptyHint = new ViewportHint(
        QStringLiteral("Open a subtitle file with Find (Ctrl+O), or drop one here."), m_table->viewport());
    m_emptyHint->setObjectName(QStringLiteral("labelEmptyTableHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setEnabled(false);
    m_emptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyHint->setVisible(m_table->rowCount() == 0);
    m_layoutTimer.setSingleShot(true);
    connect(&m_layoutTimer, &QTimer::timeout, this, [this] {
        if (m_columnsNeedFit)
            fitColumns();
        fitVisibleRows();
    });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentTable::scheduleLayoutFit);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, &DocumentTable::scheduleLayoutFit);

    connect(document, &TranslationDocument::listed, this, &DocumentTable::listAll);
    connect(document, &TranslationDocument::rowsFilled, this, &DocumentTable::fillRows);
    connect(document, &TranslationDocument::columnReplaced, this, &DocumentTable::replaceColumn);
    connect(document, &TranslationDocument::sourceEdited, this, [this](int row) { updateCell(row, 0); });
    connect(document, &TranslationDocument::translationEdited, this, [this](int row) { updateCell(row, 1); });
    // The cells ask for their flags as they are drawn.
    connect(document, &TranslationDocument::flagsChanged, m_table->viewport(), qOverload<>(&QWidget::update));
}

int DocumentTable::translationColumnWidth(int contentWidth, int tableWidth)
{
    return qMax(0, qMin(contentWidth, tableWidth / 2));
}

void DocumentTable::listAll()
{
    const QScopedValueRollback<bool> writing(m_writing, true);
    // Rows fit two-line subtitles. Measuring that loads the CJK fallback font, which the window needs only once
    // it shows texts, so the first listing pays for it rather than start-up.
    if (!m_rowHeightFitted) {
        m_table->verticalHeader()->setDefaultSectionSize(CellEditorDelegate::twoLineRowHeight(m_table->font()));
        m_rowHeightFitted = true;
    }
    const QStringList &sources = m_document->sources();
    const int rows = sources.size();
    m_emptyHint->setVisible(rows == 0);
    m_table->setColumnCount(2);
    {
        // Leaving the fill restores the table's modes: column 1 fits its contents, column 0 takes the rest.
        BulkFill bulk(m_table);
        m_table->setRowCount(rows);
        m_table->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
        // The rows are in; a signal per cell would only tell the view what one repaint shows.
        const QSignalBlocker blocker(m_table->model());
        for (int row = 0; row < rows; ++row) {
            m_table->setItem(row, 0, new DocumentCell(this));
            m_table->setItem(row, 1, new DocumentCell(this));
        }
    }
    cellsChanged(0, rows - 1, 0, 1);
    // Rows fitted to earlier texts start again from the default height. Column 1 is measured once translations
    // come, not for a listing's empty cells: measuring reads up to a thousand rows.
    m_table->verticalHeader()->reset();
    // Another film starts at its first row, with no row current or selected, as the first one did: F8 goes to its
    // first flag, and the first key that moves picks its first row.
    m_table->reset();
    m_table->scrollToTop();
    scheduleLayoutFit();
}

void DocumentTable::fillRows(const QVector<int> &rows)
{
    // The cells read the document: one repaint shows the whole batch.
    if (!rows.isEmpty()) {
        const auto [lowest, highest] = std::minmax_element(rows.cbegin(), rows.cend());
        cellsChanged(qMax(0, *lowest), qMin(*highest, m_table->rowCount() - 1), 1, 1);
    }
    if (m_fitAtNextFill) {
        m_fitAtNextFill = false;
        fitColumns();
    }
    scheduleLayoutFit();
}

void DocumentTable::replaceColumn()
{
    cellsChanged(0, m_table->rowCount() - 1, 1, 1);
    scheduleLayoutFit();
}

void DocumentTable::cellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    QAbstractItemModel *model = m_table->model();
    if (firstRow > lastRow || firstColumn >= model->columnCount())
        return;
    // A range, so the view repaints once rather than measuring each cell.
    emit model->dataChanged(model->index(firstRow, firstColumn), model->index(lastRow, lastColumn));
}

QString DocumentTable::cellText(int row, int column) const
{
    if (row < 0)
        return QString();
    return column == 0 ? m_document->sources().value(row) : m_document->translation(row);
}

void DocumentTable::fitColumnAtNextFill()
{
    m_fitAtNextFill = true;
}

void DocumentTable::updateCell(int row, int column)
{
    if (row >= 0 && row < m_table->rowCount())
        cellsChanged(row, row, column, column);
}

QVector<int> DocumentTable::selectedRows() const
{
    QVector<int> rows;
    for (const QTableWidgetSelectionRange &range : m_table->selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DocumentTable::personEdited(int row, int column, const QString &before, const QString &after)
{
    m_history->edit(row, column, before, after);
}

QString DocumentTable::reasonOf(int row) const
{
    return m_document->flags().reasonOf(row);
}

bool DocumentTable::isFlagged(int row) const
{
    return m_document->flags().isFlagged(row);
}

QString DocumentTable::noteOf(int row) const
{
    return m_document->flags().noteOf(row);
}

QBrush DocumentTable::reviewTint() const
{
    // A warning colour, amber, mixed into the cell's own base: light in a light theme, dark in a dark one, so the
    // text keeps its contrast in both. A theme whose selection is itself amber or orange gets rose instead, so a
    // flagged row never looks selected.
    const QPalette &palette = m_table->palette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    QColor warning(0xff, 0xb0, 0x00);
    const int hueDistance = qAbs(highlight.hslHue() - warning.hslHue());
    if (highlight.hslSaturation() > 60 && qMin(hueDistance, 360 - hueDistance) < 40)
        warning = QColor(0xf0, 0x40, 0x80);
    const double share = 0.35;
    return QColor::fromRgbF(base.redF() + (warning.redF() - base.redF()) * share,
        base.greenF() + (warning.greenF() - base.greenF()) * share,
        base.blueF() + (warning.blueF() - base.blueF()) * share);
}

void DocumentTable::goToRow(int row)
{
    m_table->setCurrentCell(row, 1);
    m_table->scrollToItem(m_table->item(row, 1));
    m_table->setFocus(Qt::ShortcutFocusReason);
}

void DocumentTable::scheduleLayoutFit()
{
    m_layoutTimer.start(0);
}

void DocumentTable::resized()
{
    // Measuring column 1 reads up to a thousand rows: once the resizing settles, not at every step of it.
    m_columnsNeedFit = true;
    scheduleLayoutFit();
}

void DocumentTable::fitWhenLaidOut()
{
    m_columnsNeedFit = true;
    scheduleLayoutFit();
}

void DocumentTable::fitColumns()
{
    m_columnsNeedFit = false;
    if (m_table->columnCount() != 2)
        return;
    QHeaderView *header = m_table->horizontalHeader();
    if (header->sectionResizeMode(0) != QHeaderView::Stretch)
        return; // a bulk fill is under way
    const int content
        = qMax(static_cast<const QAbstractItemView *>(m_table)->sizeHintForColumn(1), header->sectionSizeHint(1));
    header->resizeSection(1, translationColumnWidth(content, m_table->viewport()->width()));
}

void DocumentTable::fitVisibleRows()
{
    const int rows = m_table->rowCount();
    int row = m_table->rowAt(0);
    if (rows == 0 || m_table->columnCount() == 0 || row < 0)
        return;
    // Only the rows in view are measured: laying out every text of a film would cost more than listing it.
    QHeaderView *header = m_table->verticalHeader();
    const int lowest = header->defaultSectionSize();
    const int highest = CellEditorDelegate::rowHeightForLines(m_table->font(), kMaxRowLines);
    const int bottom = m_table->viewport()->height();
    for (; row < rows && m_table->rowViewportPosition(row) < bottom; ++row) {
        const int wanted
            = qBound(lowest, static_cast<const QAbstractItemView *>(m_table)->sizeHintForRow(row), highest);
        if (header->sectionSize(row) != wanted)
            header->resizeSection(row, wanted);
    }
}
