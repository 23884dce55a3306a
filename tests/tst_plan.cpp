#include "translation/translationPlan.h"
#include "translationTestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

using Chunks = QVector<QVector<int>>;
Q_DECLARE_METATYPE(Chunks)

class TestPlan : public QObject
{
    Q_OBJECT
private slots:
    void planChunks_data();
    void planChunks();
    void planChunksKeepsBoundsAndOrder_data();
    void planChunksKeepsBoundsAndOrder();
};

void TestPlan::planChunks_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<Chunks>("expected");

    QTest::newRow("all in one chunk") << strings({ "a", "b", "c" }) << 100 << 4000 << Chunks { { 0, 1, 2 } };
    QTest::newRow("split by text count") << strings({ "a", "b", "c", "d", "e" }) << 2 << 4000
                                         << Chunks { { 0, 1 }, { 2, 3 }, { 4 } };
    QTest::newRow("split by characters") << strings({ "aaaa", "bbbb", "cc", "d" }) << 100 << 6
                                         << Chunks { { 0 }, { 1, 2 }, { 3 } };
    QTest::newRow("exactly at the character limit") << strings({ "aaa", "bbb" }) << 100 << 6 << Chunks { { 0, 1 } };
    QTest::newRow("oversize text alone") << (QStringList {
        QStringLiteral("a"), QString(10, QLatin1Char('x')), QStringLiteral("b") })
                                         << 100 << 5 << Chunks { { 0 }, { 1 }, { 2 } };
    QTest::newRow("blank texts skipped") << strings({ "", "a", "  ", "\n", "b", "\t" }) << 100 << 4000
                                         << Chunks { { 1, 4 } };
    QTest::newRow("nothing to translate") << strings({ "", " \r\n" }) << 100 << 4000 << Chunks {};
}

void TestPlan::planChunks()
{
    QFETCH(QStringList, texts);
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);
    QFETCH(Chunks, expected);

    QCOMPARE(TranslationPlan::planChunks(texts, maxTexts, maxChars), expected);
}

void TestPlan::planChunksKeepsBoundsAndOrder_data()
{
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxChars");

    QTest::newRow("default limits") << 100 << 4000;
    QTest::newRow("tight limits") << 7 << 50;
    QTest::newRow("one text per chunk") << 1 << 4000;
}

void TestPlan::planChunksKeepsBoundsAndOrder()
{
    QFETCH(int, maxTexts);
    QFETCH(int, maxChars);

    // Subtitle-like lengths with blanks and a few far longer texts mixed in.
    QRandomGenerator random(20260915);
    QStringList texts;
    QVector<int> toSend;
    for (int i = 0; i < 3000; ++i) {
        const int kind = random.bounded(20);
        if (kind == 0)
            texts.append(QString(random.bounded(4), QLatin1Char(' ')));
        else
            texts.append(QString(kind == 1 ? random.bounded(50, 6000) : random.bounded(1, 90), QLatin1Char('x')));
        if (kind != 0)
            toSend.append(i);
    }

    const Chunks chunks = TranslationPlan::planChunks(texts, maxTexts, maxChars);
    QVector<int> flattened;
    for (const QVector<int> &chunk : chunks) {
        QVERIFY(!chunk.isEmpty());
        QVERIFY(chunk.size() <= maxTexts);
        int chars = 0;
        for (const int i : chunk)
            chars += texts.at(i).size();
        QVERIFY2(chars <= maxChars || chunk.size() == 1, qPrintable(QString::number(chars)));
        flattened += chunk;
    }
    QCOMPARE(flattened, toSend);
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
