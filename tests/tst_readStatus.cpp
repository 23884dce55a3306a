/*
 * Checks readStatusOf, which turns the outcome of reading a subtitle file into the status-bar text
 * and a flag saying whether its entries are listed. Both tests are data-driven: each _data
 * function fills a QtTest table one row at a time, and its partner fetches the columns by name and
 * compares the ReadStatus it gets back. The second test uses the longer argument list to add the
 * count and first lines of entries not in the usual form.
 */
#include "readStatus.h"

#include <QtTest>

class TestReadStatus : public QObject
{
    Q_OBJECT
private slots:
    void status_data();
    void status();
    void linesKeptAsWritten_data();
    void linesKeptAsWritten();
};

// status() fetches these columns by name, so each name and type here must match its QFETCH line
// exactly. The code column is a plain int so that a value outside the enum can be tried.
void TestReadStatus::status_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("readError");
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<QVector<int>>("keptLines");
    QTest::addColumn<bool>("listable");
    QTest::addColumn<QString>("text");

    const QString cause = QStringLiteral("film.srt: line 3: malformed timing line \"00:01 -> 00:02\"");
    QTest::newRow("entries read") << int(ParseOk) << QString() << 3 << QVector<int>() << true
                                  << "Loaded 3 text should be translated.";
    QTest::newRow("one entry read") << int(ParseOk) << QString() << 1 << QVector<int>() << true
                                    << "Loaded 1 text should be translated.";
    // A successful read that found no entries is not listable and gets its own message instead of
    // a count of zero.
    QTest::newRow("a file without entries")
        << int(ParseOk) << QString() << 0 << QVector<int>() << false << "not found any item?";
    // Only ParseOk with at least one entry is listable. Every other code in this table,
    // AlreadyParsed included, expects listable to be false.
    QTest::newRow("entries already held")
        << int(AlreadyParsed) << QString() << 0 << QVector<int>() << false << "返回已解析过的items";
    QTest::newRow("no path") << int(EmptyPath) << QString() << 0 << QVector<int>() << false << "文件路径为空?";
    QTest::newRow("extension not offered") << int(UnsupportedExtension) << QString() << 0 << QVector<int>() << false
                                           << "不被支持的文件扩展名,仅支持srt,ass类型的字幕文件";
    QTest::newRow("SubStation Alpha") << int(FormatNotYetSupported) << QString() << 0 << QVector<int>() << false
                                      << "尚未支持的字幕格式";
    QTest::newRow("unknown format") << int(UnrecognisedFormat) << QString() << 0 << QVector<int>() << false
                                    << "未知错误";
    // The read error is appended to a fixed prefix, so the expected text is built from the same
    // cause string.
    QTest::newRow("read failed, with its cause")
        << int(ReadFailed) << cause << 0 << QVector<int>() << false << QStringLiteral("无法读取字幕文件: ") + cause;
    QTest::newRow("lines kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 5 } << true
        << "Loaded 3 text should be translated. Kept as they were, not translated: line 5.";
    QTest::newRow("several blocks kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 1, 5, 9 } << true
        << "Loaded 3 text should be translated. Kept as they were, not translated: lines 1, 5, 9.";
    // With twelve kept lines only the first ten are named, then an ellipsis and the total: 1 to
    // 10, then … (12 in all).
    QTest::newRow("many blocks kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } << true
        << QStringLiteral("Loaded 3 text should be translated. Kept as they were, not translated: lines 1, 2, 3, 4, "
                          "5, 6, 7, 8, 9, 10, \u2026 (12 in all).");
    // A code that matches no enumerator falls back to the same text as UnrecognisedFormat.
    QTest::newRow("a code no read gives") << 12345 << QString() << 0 << QVector<int>() << false << "未知错误";
}

// What the status bar says after a file was read, and whether its entries are listed.
void TestReadStatus::status()
{
    QFETCH(int, code);
    QFETCH(QString, readError);
    QFETCH(int, entryCount);
    QFETCH(QVector<int>, keptLines);
    QFETCH(bool, listable);
    QFETCH(QString, text);

    // Casting the int column back to ParseResult lets the 12345 row pass a value outside the named
    // enumerators.
    const ReadStatus status = readStatusOf(ParseResult(code), readError, entryCount, keptLines);
    QCOMPARE(status.text, text);
    QCOMPARE(status.listable, listable);
}

void TestReadStatus::linesKeptAsWritten_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<int>>("firstLines");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << 0 << QVector<int>() << "Loaded 3 text should be translated.";
    // The wording follows count: "1 line … is" here, "3 lines … are" in the next row.
    QTest::newRow("one") << 1 << QVector<int> { 6 }
                         << "Loaded 3 text should be translated. 1 line not in the usual form is kept as written: "
                            "line 6.";
    QTest::newRow("all of them listed")
        << 3 << QVector<int> { 2, 6, 10 }
        << "Loaded 3 text should be translated. 3 lines not in the usual form are kept as written: lines 2, 6, 10.";
    // count and firstLines differ here: 40 lines are counted but only five first lines are given.
    // The list ends in an ellipsis with no total after it, unlike the twelve-line case in
    // status_data.
    QTest::newRow("more than are listed")
        << 40 << QVector<int> { 2, 6, 10, 14, 18 }
        << QStringLiteral("Loaded 3 text should be translated. 40 lines not in the usual form are kept as written: "
                          "lines 2, 6, 10, 14, 18, \u2026.");
}

// Typos the reader let pass are counted after the listing, named by their first few lines.
void TestReadStatus::linesKeptAsWritten()
{
    QFETCH(int, count);
    QFETCH(QVector<int>, firstLines);
    QFETCH(QString, text);
    // Arguments five and six are passed as 0 and an empty QByteArray, and the first part of the
    // message is that of three entries read.
    QCOMPARE(readStatusOf(ParseOk, QString(), 3, {}, 0, QByteArray(), count, firstLines).text, text);
}

QTEST_GUILESS_MAIN(TestReadStatus)
#include "tst_readStatus.moc"
