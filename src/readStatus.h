#pragma once

#include "serviceFile.h"

#include <QString>

// What the window does with a file it was asked to list: list its entries or not, and the status bar's text.
struct ReadStatus {
    bool listable = false;
    QString text;
};

// The status of ServiceFile::parseItems() ending in `code`: `readError` is ServiceFile::readError, `entryCount` the
// number of entries read (ParseOk only), `unreadable` ServiceFile::sourceUnreadable in `encoding`
// (ServiceFile::sourceEncoding), said after the count. Listable only when entries were read.
ReadStatus readStatusOf(ParseResult code, const QString &readError, int entryCount, int unreadable = 0,
    const QByteArray &encoding = QByteArray());
