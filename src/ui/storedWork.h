#pragma once

#include "translation/translationStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;
class QTableWidgetItem;
class SubtitleDocument;

// The window's side of the translation store: opens it at the window's first listing, hands it to the window's
// translation memory, keeps column 1 of the listed file in it a moment after every change (hand edits and fills
// alike) so that a crash loses no work, offers that work back when the file is listed again, and forgets
// everything stored when asked (Ctrl+Shift+Del). Without a store path it does nothing.
class StoredWork : public QObject
{
    Q_OBJECT
public:
    // "A moment after each change": edits in a row are written together, never later than this after the first.
    static constexpr int kWriteDelayMs = 500;

    explicit StoredWork(MainWindow *window);

    // The store at the window's translationStorePath, made at the first call; nullptr without a path.
    TranslationStore *store();
    // Column 1 of the file listed so far goes to the store now if a change of it is waiting.
    void flush();
    // Column 1 changed without a signal per cell (a batch of translations, the end of a Translate): written a
    // moment later. While a Translate runs nothing is written: what the column held before stays kept until the
    // fill is over and has itself been kept.
    void columnChanged();
    // The table now shows `document`, read from `sourcePath`: its work is kept under that file from now on.
    void listed(const QString &sourcePath, const SubtitleDocument &document);
    // Asks whether to restore the work kept for the listed file, if any, naming when it was made and its rows:
    // the newest first, then, if that is discarded, the one before it. Not Now leaves every one kept.
    void offerRestore();
    // This listing's work is saved, or given up: it is no longer offered. Work of other runs not yet answered
    // stays.
    void forgetWork();
    // Asks, then forgets every stored translation and all kept work, in the file and in the window's memory.
    void askToForgetEverything();

    // What the work of a file is kept under besides its path: a hash of every entry as read.
    static QByteArray contentHash(const SubtitleDocument &document);

private:
    void cellChanged(QTableWidgetItem *cell);
    void write();
    void restore(const TranslationStore::Work &work);
    void forgetEverything();

    MainWindow *m_window;
    TranslationStore *m_store = nullptr;
    QString m_sourcePath;
    QByteArray m_contentHash; // empty while no file is listed
    qint64 m_workId = 0; // this listing's own entry in the store, once written or restored
    bool m_damageSaid = false; // damaged work found for this listing has been named
    QTimer m_writeTimer;
};
