#pragma once

#include <QByteArray>
#include <QString>

// What tells the regular file at `path` from another that replaced it (a save renames a new file into place):
// its device, inode, size and change time, never following a link. Empty when there is no regular file there.
QByteArray fileIdentity(const QString &path);
