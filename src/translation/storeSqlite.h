#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

// The translation store's way with SQLite: statements run once, and Qt values bound to and read from columns.
namespace StoreSqlite
{

// One statement run once; finalized however the caller leaves.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int prepared() const { return m_code; }
    sqlite3_stmt *get() const { return m_statement; }
    int step() { return m_code == SQLITE_OK ? sqlite3_step(m_statement) : m_code; }

private:
    sqlite3_stmt *m_statement = nullptr;
    int m_code;
};

// A null QString binds as an empty text, never NULL.
void bindText(sqlite3_stmt *statement, int index, const QString &text);
void bindBlob(sqlite3_stmt *statement, int index, const QByteArray &bytes);
// A column as SQLite holds it; a NULL reads as a null QString or an empty QByteArray.
QString columnText(sqlite3_stmt *statement, int column);
QByteArray columnBlob(sqlite3_stmt *statement, int column);
// Milliseconds since the epoch, UTC, as the store's times are kept.
qint64 now();

} // namespace StoreSqlite
