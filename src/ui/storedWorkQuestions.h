#pragma once

#include "translation/translationStore.h"

#include <QObject>

class QWidget;
class WorkAutosave;

// The questions about what the store keeps, as window-modal message boxes answered in the window's own event loop:
// whether to restore kept work (Restore, Discard, Not Now) and whether to forget everything stored (Forget, Cancel).
class StoredWorkQuestions : public QObject
{
    Q_OBJECT
public:
    StoredWorkQuestions(QWidget *window, WorkAutosave *autosave);

    // Offers the newest work kept for the listed film, if any, naming when it was made and how many rows it holds.
    // Discard drops it and offers the one before it; Not Now leaves every one kept. Asked once the film's key is
    // known, after the listing.
    void offerRestore();
    void askToForgetEverything();

signals:
    // Restore was chosen for work offered for the film still listed.
    void restoreChosen(const TranslationStore::Work &work);
    void forgetChosen();

private:
    void ask(const TranslationStore::Work &work);

    QWidget *m_window;
    WorkAutosave *m_autosave;
    bool m_offerWhenKeyed = false;
};
