/*
 * Looks for the shipped help page next to the executable, then in the installed share folder, and
 * opens URLs with the desktop's handler, showing a warning box when that fails.
 */
#include "ui/helpPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

QString findHelpPage()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + QLatin1String("/help/index.html"),
        appDir + QLatin1String("/../share/quendral/help/index.html"),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    // When neither file exists, the build-tree path is returned anyway, so callers always get a
    // path.
    return QDir::cleanPath(candidates[0]);
}

bool openHelpPage(QWidget *parent, const QString &url)
{
    const QUrl page(url);
    // Only a local file is checked for existence; a remote URL's failure shows only through
    // openUrl's result.
    const bool missingPage = page.isLocalFile() && !QFileInfo(page.toLocalFile()).isFile();
    if (missingPage || !QDesktopServices::openUrl(page)) {
        QMessageBox::warning(parent, QStringLiteral("Open Url"), QStringLiteral("Could not open url"));
        return false;
    }
    return true;
}
