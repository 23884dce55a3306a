#include "ui/storedWork.h"

#include "mainwindow.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>

StoredWork::StoredWork(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &StoredWork::write);
    connect(window->tableWidget, &QTableWidget::itemChanged, this, &StoredWork::cellChanged);
    // The window's own shortcut, so that the window's guard while translating holds it back like the others.
    auto *forget = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Del")), window);
    // Off while a Translate runs, as every action that changes what the window works from.
    window->addJobShortcut(forget);
    connect(forget, &QShortcut::activated, this, &StoredWork::askToForgetEverything);
}

TranslationStore *StoredWork::store()
{
    if (!m_store && !m_window->translationStorePath.isEmpty()) {
        m_store = new TranslationStore(m_window->translationStorePath, TranslationStore::kMaxFileBytes, this);
        // Said once, and the window goes on from memory.
        connect(m_store, &TranslationStore::noticeUnavailable, m_window,
            [window = m_window](const QString &message) { window->setSB(message, 15000); });
        m_window->translationMemory.setStore(m_store);
    }
    return m_store;
}

QByteArray StoredWork::contentHash(const SubtitleDocument &document)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SubtitleItem &item : document) {
        const QByteArray text = item.text.toUtf8();
        // Each field with its length, so that no two documents hash the same text.
        for (const QByteArray &field : { QByteArray::number(item.number), QByteArray::number(item.startTime),
                 QByteArray::number(item.endTime), item.rawIndexLine, item.rawTimingLine, text }) {
            hash.addData(QByteArray::number(field.size()) + ':');
            hash.addData(field);
        }
    }
    return hash.result();
}

void StoredWork::flush()
{
    if (m_writeTimer.isActive())
        write();
}

void StoredWork::listed(const QString &sourcePath, const SubtitleDocument &document)
{
    // The listing's own empty cells are no work.
    m_writeTimer.stop();
    m_workId = 0;
    m_damageSaid = false;
    m_sourcePath.clear();
    m_contentHash.clear();
    if (sourcePath.isEmpty() || !store())
        return;
    m_sourcePath = sourcePath;
    m_contentHash = contentHash(document);
}

void StoredWork::cellChanged(QTableWidgetItem *cell)
{
    // Every cell of a fill passes here: the cheap tests first.
    if (cell->column() == 1)
        columnChanged();
}

void StoredWork::columnChanged()
{
    if (m_contentHash.isEmpty() || m_writeTimer.isActive() || m_window->isTranslating())
        return;
    m_writeTimer.start();
}

void StoredWork::write()
{
    m_writeTimer.stop();
    // A running Translate empties the column and fills it piece by piece: the work before it stays kept (its
    // answers are kept as they come), and the column is written once the job is over.
    if (m_contentHash.isEmpty() || !m_store || m_window->isTranslating())
        return;
    const QTableWidget *table = m_window->tableWidget;
    TranslationStore::Work work;
    // What the texts are in, which the box may no longer show: restored, they are saved under it.
    work.targetLanguage = m_window->columnLanguage();
    work.id = m_workId;
    work.madeMs = QDateTime::currentMSecsSinceEpoch();
    work.texts.reserve(table->rowCount());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *cell = table->item(row, 1);
        work.texts.append(cell ? cell->text() : QString());
        if (!work.texts.constLast().isEmpty())
            ++work.filledRows;
    }
    if (work.filledRows == 0) {
        // Emptied by hand: nothing is left to offer. Work kept by an earlier run stays until it is answered.
        if (m_workId != 0)
            m_store->forgetWork(m_workId);
        m_workId = 0;
        return;
    }
    m_workId = m_store->keepWork(m_sourcePath, m_contentHash, work);
}

void StoredWork::offerRestore()
{
    if (m_contentHash.isEmpty() || !m_store)
        return;
    const TranslationStore::KeptWork kept
        = m_store->keptWork(m_sourcePath, m_contentHash, m_window->tableWidget->rowCount(), m_workId);
    if (kept.damaged > 0 && !m_damageSaid) {
        // Said once, after what the listing said; the damaged work is gone from the store.
        m_damageSaid = true;
        const QString listing = m_window->statusBar()->currentMessage();
        const QString damage = QStringLiteral("Unsaved work kept for %1 was damaged and is dropped.")
                                   .arg(QFileInfo(m_sourcePath).fileName());
        m_window->setSB(listing.isEmpty() ? damage : listing + QLatin1Char(' ') + damage);
    }
    if (!kept.newest || kept.newest->filledRows == 0)
        return;
    const TranslationStore::Work &work = *kept.newest; // copied into the answer's handler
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
    // The answer comes in the window's own event loop; the file listed may have changed by then.
    const QByteArray offeredHash = m_contentHash;
    const QString offeredPath = m_sourcePath;
    connect(box, &QMessageBox::buttonClicked, this,
        [this, restoreButton, discardButton, offeredHash, offeredPath, work](QAbstractButton *button) {
            if (offeredHash != m_contentHash || offeredPath != m_sourcePath)
                return;
            if (button == restoreButton) {
                restore(work);
            } else if (button == discardButton && m_store) {
                // Only the work offered goes; older work not yet answered is offered next.
                m_store->forgetWork(work.id);
                offerRestore();
            }
        });
    box->open();
}

void StoredWork::restore(const TranslationStore::Work &work)
{
    if (work.texts.size() != m_window->tableWidget->rowCount())
        return;
    // The language the work was made in, without the selector's own reaction, which drops the listed entries.
    const int languageIndex = m_window->comboBoxDeSt->findText(work.targetLanguage);
    if (languageIndex > 0) {
        const QSignalBlocker quiet(m_window->comboBoxDeSt);
        m_window->comboBoxDeSt->setCurrentIndex(languageIndex);
        m_window->targetLanguage = work.targetLanguage;
    }
    QVector<TranslationResult> results(work.texts.size());
    for (int row = 0; row < work.texts.size(); ++row)
        results[row].text = work.texts.at(row);
    // One step of the history, like the Translate that made it: undo gives back the empty column.
    // In the language it was kept in: hand edits made before any Translate are saveable no more than they were.
    m_window->fillTranslationsAsOneStep(results, work.targetLanguage);
    // The work goes on in its own entry, which a save drops.
    m_writeTimer.stop();
    m_workId = work.id;
    m_window->setSB(QStringLiteral("Restored %1 rows of unsaved work.").arg(work.filledRows));
}

void StoredWork::forgetWork()
{
    m_writeTimer.stop();
    if (m_workId != 0 && m_store)
        m_store->forgetWork(m_workId);
    m_workId = 0;
}

void StoredWork::askToForgetEverything()
{
    if (m_window->isTranslating())
        return;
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
            forgetEverything();
    });
    box->open();
}

void StoredWork::forgetEverything()
{
    m_writeTimer.stop();
    m_workId = 0;
    m_window->translationMemory.clear();
    QString whatRemains;
    if (TranslationStore *kept = store(); kept && !kept->forgetEverything(&whatRemains)) {
        m_window->setSB(QStringLiteral("Stored translations could not all be forgotten: %1.").arg(whatRemains));
        return;
    }
    m_window->setSB(QStringLiteral("Stored translations forgotten."));
}
