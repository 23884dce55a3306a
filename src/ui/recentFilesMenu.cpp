/*
 * Rebuilds the menu from the read callback each time it is about to show. Missing files are passed
 * to forget and reported together through one filesDropped message.
 */
#include "ui/recentFilesMenu.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

RecentFilesMenu::RecentFilesMenu(QWidget *parent)
    : QMenu(QStringLiteral("Open &Recent"), parent)
{
    setObjectName(QStringLiteral("menuOpenRecent"));
    connect(this, &QMenu::aboutToShow, this, &RecentFilesMenu::refresh);
}

void RecentFilesMenu::refresh()
{
    clear();
    QStringList gone;
    int shown = 0;
    for (const QString &path : read ? read() : QStringList()) {
        // Existence is tested before the limit, so missing entries met before the limit is reached
        // are dropped too.
        if (!QFileInfo::exists(path)) {
            gone.append(QFileInfo(path).fileName());
            if (forget)
                forget(path);
            continue;
        }
        if (shown == kMostFiles)
            break;
        // With shown % 10 the keys run 1 to 9, then 0 for the tenth file, and a literal & in a
        // name is doubled so it is not read as a shortcut key.
        ++shown;
        // "&1 film.srt   /home/me/films": the number is the key that chooses it.
        const QString text = QStringLiteral("&%1 %2\t%3")
                                 .arg(shown % 10)
                                 .arg(QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&")),
                                     QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        QAction *action = addAction(text);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { emit fileChosen(path); });
    }
    if (shown == 0)
        addAction(QStringLiteral("No recent files"))->setEnabled(false);
    if (!gone.isEmpty())
        emit filesDropped(
            QStringLiteral("Dropped from Open Recent, no longer there: %1").arg(gone.join(QLatin1String(", "))));
}
