#include "ui/statusItems.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace
{

// A reason longer than this many lines at the window's width is cut; it stays whole in the tooltip and in what is
// selected and copied.
constexpr int kMaxLines = 3;

} // namespace

// A wrapping label exactly as high as its text at the width it has, up to kMaxLines: the status bar sizes itself by
// its items' smallest heights, and a plain wrapping label's is one line.
class MessageLine : public QLabel
{
public:
    explicit MessageLine(QWidget *parent)
        : QLabel(parent)
    {
    }

    void setMessage(const QString &text)
    {
        setText(text);
        setToolTip(text);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        const int most = fontMetrics().lineSpacing() * kMaxLines + contentsMargins().top() + contentsMargins().bottom();
        const int wanted = qMin(most, heightForWidth(qMax(width(), 1)));
        if (wanted != minimumHeight() || wanted != maximumHeight())
            setFixedHeight(wanted);
    }
};

StatusItems::StatusItems(QStatusBar *bar)
    : QObject(bar)
    , m_bar(bar)
    , m_line(new MessageLine(bar))
{
    m_line->setObjectName(QStringLiteral("labelStatusMessage"));
    m_line->setWordWrap(true);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setContentsMargins(4, 0, 4, 0);
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long text wraps rather than widening the window.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_line->setSizePolicy(policy);
    // The bar draws its own messages only left of its first permanent widget: this line, from the bar's left edge,
    // leaves it no room, so that no message is ever drawn over another. Added first, it stays left of the others.
    m_bar->addPermanentWidget(m_line, 1);
    // Messages the bar gets from elsewhere (a status tip) show on the line too; once one goes, the outcome is back.
    connect(m_bar, &QStatusBar::messageChanged, this,
        [this](const QString &message) { display(message.isEmpty() ? m_outcome : message); });
}

void StatusItems::showMessage(const QString &text, int timeoutMs, bool staysAfter)
{
    m_outcome = staysAfter ? text : QString();
    m_bar->showMessage(text, timeoutMs);
    // The bar says nothing when the text is the one it shows already.
    display(text);
}

void StatusItems::display(const QString &text)
{
    m_line->setMessage(text);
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
