#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The line above the buttons while a Translate runs: what it has done and waits for, a bar, and Cancel.
class TranslationPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TranslationPanel(QWidget *parent = nullptr);

    void setProgress(const QString &line, int done, int total);
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void cancelClicked();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
};
