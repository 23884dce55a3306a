/*
 * Shows one row per episode line, the name over its state, with refused episodes in italics.
 * Picking a row by hand emits episodeChosen, while setEpisodes and setCurrent select rows quietly
 * under the m_setting flag. The button emits encodingRequested for the selected row.
 */
#include "ui/episodeList.h"

#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace
{

// "film.srt · 3 of 700 translated" shown as the name over its state.
QString shownText(const QString &line)
{
    QString text = line;
    // Only the first separator breaks the line: "a · b · c" shows as "a" over "b · c".
    const int separator = text.indexOf(QStringLiteral(" · "));
    if (separator >= 0)
        text.replace(separator, 3, QLatin1Char('\n'));
    return text;
}

void setLineOf(QListWidgetItem *item, const QString &line)
{
    // The tooltip keeps the whole line, and setLine compares against it to skip lines that have
    // not changed.
    item->setText(shownText(line));
    item->setToolTip(line);
    QFont font = item->font();
    // A refused file is there to be seen, not to be shown in the table.
    font.setItalic(line.contains(QStringLiteral(" · refused: ")));
    item->setFont(font);
}

} // namespace

EpisodeList::EpisodeList(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
    , m_encoding(new QPushButton(QStringLiteral("Choose Encoding..."), this))
{
    setObjectName(QStringLiteral("episodeList"));
    m_list->setObjectName(QStringLiteral("listWidgetEpisodes"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The name on one line, the state on the next; a long name or reason is elided, whole in the tooltip.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(2);
    m_encoding->setObjectName(QStringLiteral("pushButtonEpisodeEncoding"));
    m_encoding->setEnabled(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_list, 1);
    column->addWidget(m_encoding);
    setMinimumWidth(220);
    setMaximumWidth(340);
    // A row of -1 comes when the list is emptied or has no selection and is never reported, nor is
    // any change made while m_setting is set.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_setting && row >= 0)
            emit episodeChosen(row);
    });
    connect(m_encoding, &QPushButton::clicked, this, [this] {
        if (m_list->currentRow() >= 0)
            emit encodingRequested(m_list->currentRow());
    });
}

void EpisodeList::setEpisodes(const QStringList &lines, int current)
{
    // The rollback restores the flag on return, so clearing and reselecting during a rebuild emit
    // no episodeChosen.
    const QScopedValueRollback<bool> quiet(m_setting, true);
    m_list->clear();
    for (const QString &line : lines)
        setLineOf(new QListWidgetItem(m_list), line);
    m_list->setCurrentRow(current);
}

void EpisodeList::setLine(int index, const QString &line)
{
    // item() gives null for an index outside the list, so such a line is ignored.
    QListWidgetItem *item = m_list->item(index);
    if (item && item->toolTip() != line)
        setLineOf(item, line);
}

void EpisodeList::setCurrent(int index)
{
    const QScopedValueRollback<bool> quiet(m_setting, true);
    m_list->setCurrentRow(index);
}

void EpisodeList::setEncodingChoosable(bool choosable)
{
    m_encoding->setEnabled(choosable);
}

int EpisodeList::count() const
{
    return m_list->count();
}
