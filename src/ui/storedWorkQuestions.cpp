#include "ui/storedWorkQuestions.h"

#include "document/workAutosave.h"

#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

StoredWorkQuestions::StoredWorkQuestions(QWidget *window, WorkAutosave *autosave)
    : QObject(window)
    , m_window(window)
    , m_autosave(autosave)
{
    connect(autosave, &WorkAutosave::keyed, this, [this] {
        if (std::exchange(m_offerWhenKeyed, false))
            offerRestore();
    });
}

void StoredWorkQuestions::offerRestore()
{
    m_offerWhenKeyed = !m_autosave->isKeyed();
    if (m_offerWhenKeyed)
        return;
    if (const std::optional<TranslationStore::Work> work = m_autosave->offer())
        ask(*work);
}

void StoredWorkQuestions::ask(const TranslationStore::Work &work)
{
    const QString made
        = QLocale().toString(QDateTime::fromMSecsSinceEpoch(work.madeMs).toLocalTime(), QLocale::ShortFormat);
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quendral"),
        QStringLiteral("This file has unsaved translations from %1 (%2 rows). Restore them?")
            .arg(made)
            .arg(work.filledRows),
        QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("messageBoxRestoreWork"));
    QPushButton *restoreButton = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    QPushButton *discardButton = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(restoreButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(
        box, &QMessageBox::buttonClicked, this, [this, restoreButton, discardButton, work](QAbstractButton *button) {
            // The answer comes in the window's own event loop; the film listed may have changed by then.
            if (!m_autosave->isOffered(work))
                return;
            if (button == restoreButton) {
                TranslationStore::Work restored = work;
                // Gone since it was offered: the next one is.
                if (!m_autosave->readTexts(&restored)) {
                    m_autosave->discard(work);
                    offerRestore();
                    return;
                }
                emit restoreChosen(restored);
            } else if (button == discardButton) {
                // Only the work offered goes; older work not yet answered is offered next.
                m_autosave->discard(work);
                offerRestore();
            }
        });
    box->open();
}

void StoredWorkQuestions::askToForgetEverything()
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quendral"),
        QStringLiteral("Forget every stored translation, and the unsaved work kept for restoring? "
                       "Saved subtitle files are not touched."),
        QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("messageBoxForgetStored"));
    QPushButton *forgetButton = box->addButton(QStringLiteral("Forget"), QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, forgetButton](QAbstractButton *button) {
        if (button == forgetButton)
            emit forgetChosen();
    });
    box->open();
}
