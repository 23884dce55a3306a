#pragma once

#include "serviceFile.h"

#include <QString>
#include <QVector>

// What the window does with a file it was asked to list: list its entries or not, and the status bar's text.
struct ReadStatus {
    bool listable = false;
    QString text;
};

// The status of ServiceFile::parseItems() ending in `code`: `readError` is ServiceFile::readError, `entryCount` the
// number of entries read (ParseOk only), `keptLines` ServiceFile::keptLines, named after the count, `unreadable`
// ServiceFile::sourceUnreadable in `encoding` (ServiceFile::sourceEncoding), said after them, then the lines kept as
// written (ServiceFile::asWrittenCount, the first of them in `asWrittenLines`). Listable only when entries were read.
ReadStatus readStatusOf(ParseResult code, const QString &readError, int entryCount,
    const QVector<int> &keptLines = QVector<int>(), int unreadable = 0, const QByteArray &encoding = QByteArray(),
    int asWrittenCount = 0, const QVector<int> &asWrittenLines = QVector<int>());
