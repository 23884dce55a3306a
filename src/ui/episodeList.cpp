#include "ui/episodeList.h"

#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

EpisodeList::EpisodeList(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
    , m_encoding(new QPushButton(QStringLiteral("Choose Encoding..."), this))
{
    setObjectName(QStringLiteral("episodeList"));
    m_list->setObjectName(QStringLiteral("listWidgetEpisodes"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A reason may be long: the line is elided, whole in its tooltip.
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setUniformItemSizes(true);
    m_encoding->setObjectName(QStringLiteral("pushButtonEpisodeEncoding"));
    m_encoding->setEnabled(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_list, 1);
    column->addWidget(m_encoding);
    setMinimumWidth(220);
    setMaximumWidth(340);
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
    const QScopedValueRollback<bool> quiet(m_setting, true);
    m_list->clear();
    for (const QString &line : lines) {
        auto *item = new QListWidgetItem(line, m_list);
        item->setToolTip(line);
    }
    m_list->setCurrentRow(current);
}

void EpisodeList::setLine(int index, const QString &line)
{
    QListWidgetItem *item = m_list->item(index);
    if (item && item->text() != line) {
        item->setText(line);
        item->setToolTip(line);
    }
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
