#include "ui/statusItems.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

StatusItems::StatusItems(QStatusBar *bar)
    : QObject(bar)
    , m_bar(bar)
{
}

void StatusItems::showOutcome(const QString &text)
{
    if (!m_outcome) {
        m_outcome = new QLabel(m_bar);
        m_outcome->setObjectName(QStringLiteral("labelOutcome"));
        m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_outcome->setContextMenuPolicy(Qt::DefaultContextMenu);
        // A long text (an iconv command, a path) is cut at the bar's edge rather than widening the window; it
        // stays whole in the tooltip and in what is selected and copied.
        m_outcome->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_bar->addWidget(m_outcome, 1);
    }
    m_outcome->setText(text);
    m_outcome->setToolTip(text);
    m_outcome->show();
}

void StatusItems::hideOutcome()
{
    if (m_outcome)
        m_outcome->hide();
}

void StatusItems::setReviewCount(int count)
{
    if (count == 0) {
        if (m_reviewCount)
            m_reviewCount->hide();
        return;
    }
    if (!m_reviewCount) {
        m_reviewCount = new QLabel(m_bar);
        m_reviewCount->setObjectName(QStringLiteral("labelReviewCount"));
        m_reviewCount->setToolTip(QStringLiteral("F8: next row to review, Shift+F8: previous"));
        m_bar->addPermanentWidget(m_reviewCount);
    }
    m_reviewCount->setText(QStringLiteral("%1 to review (F8)").arg(count));
    m_reviewCount->show();
}

void StatusItems::setSavedFolder(const QString &folder)
{
    if (folder.isEmpty()) {
        if (m_openFolder)
            m_openFolder->hide();
        return;
    }
    if (!m_openFolder) {
        m_openFolder = new QPushButton(QStringLiteral("Open Folder"), m_bar);
        m_openFolder->setObjectName(QStringLiteral("pushButtonOpenFolder"));
        m_openFolder->setFlat(true);
        m_openFolder->setCursor(Qt::PointingHandCursor);
        connect(m_openFolder, &QPushButton::clicked, this, &StatusItems::openFolderClicked);
        m_bar->addPermanentWidget(m_openFolder);
    }
    m_openFolder->setToolTip(QDir::toNativeSeparators(folder));
    m_openFolder->show();
}
