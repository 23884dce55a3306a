#include "readStatus.h"

#include <QtTest>

class TestReadStatus : public QObject
{
    Q_OBJECT
private slots:
    void status_data();
    void status();
};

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
    QTest::newRow("a file without entries")
        << int(ParseOk) << QString() << 0 << QVector<int>() << false << "not found any item?";
    QTest::newRow("entries already held")
        << int(AlreadyParsed) << QString() << 0 << QVector<int>() << false << "返回已解析过的items";
    QTest::newRow("no path") << int(EmptyPath) << QString() << 0 << QVector<int>() << false << "文件路径为空?";
    QTest::newRow("extension not offered") << int(UnsupportedExtension) << QString() << 0 << QVector<int>() << false
                                           << "不被支持的文件扩展名,仅支持srt,ass类型的字幕文件";
    QTest::newRow("SubStation Alpha") << int(FormatNotYetSupported) << QString() << 0 << QVector<int>() << false
                                      << "尚未支持的字幕格式";
    QTest::newRow("unknown format") << int(UnrecognisedFormat) << QString() << 0 << QVector<int>() << false
                                    << "未知错误";
    QTest::newRow("read failed, with its cause")
        << int(ReadFailed) << cause << 0 << QVector<int>() << false << QStringLiteral("无法读取字幕文件: ") + cause;
    QTest::newRow("lines kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 5 } << true
        << "Loaded 3 text should be translated. Kept as they were, not translated: line 5.";
    QTest::newRow("several blocks kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 1, 5, 9 } << true
        << "Loaded 3 text should be translated. Kept as they were, not translated: lines 1, 5, 9.";
    QTest::newRow("many blocks kept as they were")
        << int(ParseOk) << QString() << 3 << QVector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } << true
        << QStringLiteral("Loaded 3 text should be translated. Kept as they were, not translated: lines 1, 2, 3, 4, "
                          "5, 6, 7, 8, 9, 10, \u2026 (12 in all).");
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

    const ReadStatus status = readStatusOf(ParseResult(code), readError, entryCount, keptLines);
    QCOMPARE(status.text, text);
    QCOMPARE(status.listable, listable);
}

QTEST_GUILESS_MAIN(TestReadStatus)
#include "tst_readStatus.moc"
