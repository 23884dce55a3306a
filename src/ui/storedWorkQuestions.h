#pragma once

#include "translation/translationStore.h"

#include <QObject>

class QWidget;

// The questions about what the store keeps, as window-modal message boxes answered in the window's own event loop:
// whether to restore kept work (Restore, Discard, Not Now) and whether to forget everything stored (Forget, Cancel).
class StoredWorkQuestions : public QObject
{
    Q_OBJECT
public:
    explicit StoredWorkQuestions(QWidget *window);

    // Offers `work` back, naming when it was made and how many rows it holds.
    void offerRestore(const TranslationStore::Work &work);
    void askToForgetEverything();

signals:
    void restoreChosen(const TranslationStore::Work &work);
    void discardChosen(const TranslationStore::Work &work);
    void forgetChosen();

private:
    QWidget *m_window;
};
