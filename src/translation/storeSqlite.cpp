#include "translation/storeSqlite.h"

#include <QDateTime>

namespace StoreSqlite
{

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    // A null QString would bind NULL; every text column is NOT NULL.
    static const ushort empty = 0;
    const void *data = text.isNull() ? static_cast<const void *>(&empty) : static_cast<const void *>(text.utf16());
    sqlite3_bind_text16(statement, index, data, int(text.size() * 2), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt *statement, int index, const QByteArray &bytes)
{
    sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const void *data = sqlite3_column_text16(statement, column);
    const int bytes = sqlite3_column_bytes16(statement, column);
    return data ? QString(static_cast<const QChar *>(data), bytes / 2) : QString();
}

QByteArray columnBlob(sqlite3_stmt *statement, int column)
{
    const void *data = sqlite3_column_blob(statement, column);
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(statement, column));
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace StoreSqlite
