#pragma once

#include <QAbstractItemView>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;

// The line above the buttons while a Translate runs: what it has done and waits for, a bar, and Cancel. While it
// shows, everything that would change the table or start another job is off; the table stays to be read.
class TranslationPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TranslationPanel(QWidget *parent = nullptr);

    // What is off while a job runs: `controls`, the shortcuts added, and editing in `table`.
    void setJobControls(const QList<QWidget *> &controls, QAbstractItemView *table);
    void addJobShortcut(QShortcut *shortcut) { m_shortcuts.append(shortcut); }
    void addJobAction(QAction *action) { m_actions.append(action); }
    // While a job runs, `keys` (off then) answers with `message` rather than nothing; so does typing into a
    // cell of the table, which waits for the job's end.
    void refuseWhileRunning(const QKeySequence &keys, const QString &message);
    // Shows or hides the panel with the controls off or on. The focus leaves a control as it is disabled: it goes
    // to Cancel, and comes back once the job ends.
    void setRunning(bool running);
    void setProgress(const QString &line, int done, int total);

signals:
    void cancelClicked();
    // Something the person did waits for the job's end; `message` says so.
    void refused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QList<QWidget *> m_controls;
    QList<QShortcut *> m_shortcuts;
    QList<QAction *> m_actions;
    QAbstractItemView *m_table = nullptr;
    QAbstractItemView::EditTriggers m_editTriggers;
    QPointer<QWidget> m_focusBefore;
    bool m_running = false;
};
