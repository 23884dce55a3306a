#pragma once

#include <QString>

class QWidget;

// The help page shipped beside the executable (build tree) or under share/ (installed).
QString findHelpPage();
// Opens `url` in the desktop's browser; a page that is missing, or no browser, is said in a message box, and false.
bool openHelpPage(QWidget *parent, const QString &url);
