#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QPushButton;
class QStatusBar;

// What the status bar holds besides its messages: the last outcome, readable and selectable until the next
// action; the count of rows to review; Open Folder after a save. Each is made the first time it shows.
class StatusItems : public QObject
{
    Q_OBJECT
public:
    explicit StatusItems(QStatusBar *bar);

    // Shows `text` as the outcome, in the message's place once the message times out.
    void showOutcome(const QString &text);
    void hideOutcome();
    // "n to review (F8)"; hidden for none.
    void setReviewCount(int count);
    // Open Folder for `folder`; hidden for an empty one.
    void setSavedFolder(const QString &folder);

signals:
    void openFolderClicked();

private:
    QStatusBar *m_bar;
    QLabel *m_outcome = nullptr;
    QLabel *m_reviewCount = nullptr;
    QPushButton *m_openFolder = nullptr;
};
