#pragma once

#include <QObject>
#include <QString>

class MessageLine;
class QLabel;
class QPushButton;
class QStatusBar;

// What the status bar shows: one message line, the count of rows to review, Open Folder after a save. The line
// holds the latest message, or once it times out the outcome of the last action (a failure, a refusal, a save),
// until the next action; it wraps, so a long reason is read whole, and it is selectable. The bar never draws a
// message of its own beside it. The count and Open Folder are made the first time they show.
class StatusItems : public QObject
{
    Q_OBJECT
public:
    explicit StatusItems(QStatusBar *bar);

    // Shows `text` for `timeoutMs`; with `staysAfter` it stays as the outcome until the next message.
    void showMessage(const QString &text, int timeoutMs, bool staysAfter);
    // The outcome shown once the message times out; empty for none.
    QString outcome() const { return m_outcome; }
    // "n to review (F8)"; hidden for none.
    void setReviewCount(int count);
    // Open Folder for `folder`; hidden for an empty one.
    void setSavedFolder(const QString &folder);

signals:
    void openFolderClicked();

private:
    void display(const QString &text);

    QStatusBar *m_bar;
    MessageLine *m_line;
    QString m_outcome;
    QLabel *m_reviewCount = nullptr;
    QPushButton *m_openFolder = nullptr;
};
