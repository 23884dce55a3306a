#include "serviceFile.h"
#include "subrip/subripReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace
{

const QByteArray kTwoEntries = QByteArrayLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n"
                                                 "2\r\n00:00:03,500 --> 00:00:04,250\r\nTwo\r\nlines\r\n\r\n");

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `call` with standard output sent to a file, and returns what it printed.
template <typename Call> QByteArray captureStdout(const QTemporaryDir &dir, Call call)
{
    std::fflush(stdout);
    const QString capturePath = dir.filePath(QStringLiteral("stdout.txt"));
    const int saved = ::dup(STDOUT_FILENO);
    FILE *capture = std::fopen(QFile::encodeName(capturePath).constData(), "w");
    ::dup2(::fileno(capture), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(capture);
    return readAll(capturePath);
}

} // namespace

class TestServiceFile : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void extensionTest_data();
    void extensionTest();
    void readsSubrip();
    void heldEntriesAreNotReadAgain();
    void emptyDocumentIsReadAgain();
    void readFailureKeepsItems_data();
    void readFailureKeepsItems();
    void dispatchUnknownFormat();
    void targetPath_data();
    void targetPath();
    void saveWritesTranslatedFile();
    void saveFailures_data();
    void saveFailures();
    void saveReplacesEarlierFile();
};

void TestServiceFile::initialState()
{
    ServiceFile sf;
    QCOMPARE(sf.supportedExtToLowerWithoutDot, QStringList({ QStringLiteral("srt"), QStringLiteral("ass") }));
    QVERIFY(sf.fileExt.isEmpty());
    QVERIFY(sf.filePath.isEmpty());
    QVERIFY(!sf.items.has_value());
    QCOMPARE(sf.parseItems(), EmptyPath);
}

void TestServiceFile::extensionTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fileExt"); // after the call, starting from ".srt"

    QTest::newRow("upper-case SRT is read") << "movie.SRT" << int(ParseOk) << ".srt";
    QTest::newRow("ass is recognised, not read") << "movie.ass" << int(FormatNotYetSupported) << ".ass";
    QTest::newRow("upper-case ASS") << "movie.ASS" << int(FormatNotYetSupported) << ".ass";
    QTest::newRow("txt refused, fileExt kept") << "notes.txt" << int(UnsupportedExtension) << ".srt";
    QTest::newRow("dot only in a directory name") << "subs.old/movie" << int(UnsupportedExtension) << ".srt";
    QTest::newRow("trailing dot gives an empty extension") << "movie." << int(UnsupportedExtension) << ".srt";
    QTest::newRow("srt in a directory name only") << "x.srt/movie" << int(UnsupportedExtension) << ".srt";
}

void TestServiceFile::extensionTest()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, fileExt);

    QTemporaryDir dir;
    const QString path = writeFile(dir, name, kTwoEntries);
    ServiceFile sf;
    sf.fileExt = QStringLiteral(".srt");
    sf.setFilePath(path);
    QCOMPARE(int(sf.parseItems()), code);
    QCOMPARE(sf.fileExt, fileExt);
    QCOMPARE(sf.items.has_value(), code == ParseOk);
}

void TestServiceFile::readsSubrip()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(writeFile(dir, QStringLiteral("film.srt"), kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.fileExt, QStringLiteral(".srt"));
    QVERIFY(sf.items.has_value());
    QCOMPARE(sf.items->size(), 2);
    QCOMPARE(sf.items->at(1).number, 2);
    QCOMPARE(sf.items->at(1).startTime, 3500);
    QCOMPARE(sf.items->at(1).endTime, 4250);
    QCOMPARE(sf.items->at(1).text, QStringLiteral("Two\nlines"));
}

void TestServiceFile::heldEntriesAreNotReadAgain()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(writeFile(dir, QStringLiteral("film.srt"), kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);

    // Neither a new path nor a changed file is read while entries are held.
    sf.setFilePath(dir.filePath(QStringLiteral("other.ass")));
    QCOMPARE(sf.parseItems(), AlreadyParsed);
    QCOMPARE(sf.fileExt, QStringLiteral(".srt"));
    QCOMPARE(sf.items->size(), 2);

    sf.setItems(std::nullopt);
    QCOMPARE(sf.parseItems(), FormatNotYetSupported);
    QVERIFY(!sf.items.has_value());
}

void TestServiceFile::emptyDocumentIsReadAgain()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("empty.srt"), QByteArray());
    ServiceFile sf;
    sf.setFilePath(path);
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 0);

    writeFile(dir, QStringLiteral("empty.srt"), kTwoEntries);
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 2);
}

void TestServiceFile::readFailureKeepsItems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("errorMentions");

    QTest::newRow("invalid UTF-8") << QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\nbad \xC0\xAF\n")
                                   << QStringLiteral("byte");
    QTest::newRow("junk before the first entry")
        << QByteArrayLiteral("WEBVTT\n\n1\n00:00:01,000 --> 00:00:02,000\nx\n") << QStringLiteral("line 1");
}

void TestServiceFile::readFailureKeepsItems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, errorMentions);

    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(writeFile(dir, QStringLiteral("bad.srt"), bytes));
    sf.setItems(SubtitleDocument()); // an empty document counts as nothing held, so the file is read
    QCOMPARE(sf.parseItems(), ReadFailed);
    QVERIFY2(sf.readError.contains(errorMentions), qPrintable(sf.readError));
    QVERIFY(sf.items.has_value());
    QCOMPARE(sf.items->size(), 0);

    sf.setFilePath(dir.filePath(QStringLiteral("missing.srt")));
    QCOMPARE(sf.parseItems(), ReadFailed);
    QVERIFY(!sf.readError.isEmpty());
}

void TestServiceFile::dispatchUnknownFormat()
{
    ServiceFile sf;
    QCOMPARE(sf.parseSubtitleAndSetItems(QStringLiteral("vtt")), UnrecognisedFormat);
    QCOMPARE(sf.parseAssAndSetItems(), FormatNotYetSupported);
}

void TestServiceFile::targetPath_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("fileExt");
    QTest::addColumn<bool>("bilingual");
    QTest::addColumn<QString>("target");

    QTest::newRow("plain") << "subs/film.srt"
                           << ".srt" << false << "subs/film-zh-CN.srt";
    QTest::newRow("plain bilingual") << "subs/film.srt"
                                     << ".srt" << true << "subs/film-zh-CN-Bilingual.srt";
    QTest::newRow("dots in the directory") << "subs.srt.d/film.srt"
                                           << ".srt" << false << "subs.srt.d/film-zh-CN.srt";
    QTest::newRow("dots in the directory, bilingual") << "subs.srt.d/film.srt"
                                                      << ".srt" << true << "subs.srt.d/film-zh-CN-Bilingual.srt";
    QTest::newRow("upper-case extension") << "subs/FILM.SRT"
                                          << ".srt" << false << "subs/FILM-zh-CN.srt";
    QTest::newRow("upper-case, bilingual") << "subs/FILM.SRT"
                                           << ".srt" << true << "subs/FILM-zh-CN-Bilingual.srt";
    QTest::newRow("no extension in the file name") << "subs.d/film"
                                                   << ".srt" << false << "subs.d/film-zh-CN.srt";
    QTest::newRow("only the last extension goes") << "/a/film.en.srt"
                                                  << ".srt" << false << "/a/film.en-zh-CN.srt";
    QTest::newRow("source replaced after reading") << "other.ass"
                                                   << ".srt" << false << "other-zh-CN.srt";
    QTest::newRow("hidden file") << "/a/.srt"
                                 << ".srt" << false << "/a/-zh-CN.srt";
}

void TestServiceFile::targetPath()
{
    QFETCH(QString, filePath);
    QFETCH(QString, fileExt);
    QFETCH(bool, bilingual);
    QFETCH(QString, target);

    const QString actual = ServiceFile::targetPathFor(filePath, fileExt, QStringLiteral("zh-CN"), bilingual);
    QCOMPARE(actual, target);
    QVERIFY(actual != filePath);
}

void TestServiceFile::saveWritesTranslatedFile()
{
    QTemporaryDir dir;
    ServiceFile sf;
    const QString source = writeFile(dir, QStringLiteral("film.srt"), kTwoEntries);
    sf.setFilePath(source);
    QCOMPARE(sf.parseItems(), ParseOk);

    SubtitleDocument translated = *sf.items;
    translated[0].text = QStringLiteral("你好");
    translated[1].text = QStringLiteral("两\n行");
    bool saved = false;
    const QByteArray printed = captureStdout(dir, [&] { saved = sf.saveToFile(translated, QStringLiteral("en")); });
    QVERIFY(saved);
    const QString target = dir.filePath(QStringLiteral("film-en.srt"));
    QCOMPARE(printed, QFile::encodeName(target) + '\n');
    QCOMPARE(readAll(target),
        QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n\r\n"
                   "2\r\n00:00:03,500 --> 00:00:04,250\r\n\xE4\xB8\xA4\r\n\xE8\xA1\x8C\r\n\r\n"));
    QCOMPARE(readAll(source), kTwoEntries);

    const SubripReadResult back = readSubripFile(target);
    QVERIFY(back.ok());
    QCOMPARE(back.document->size(), 2);
    QCOMPARE(back.document->at(1).startTime, 3500);
    QCOMPARE(back.document->at(1).text, QStringLiteral("两\n行"));
}

void TestServiceFile::saveFailures_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<bool>("withDocument");

    QTest::newRow("no document") << "film.srt" << false;
    QTest::newRow("missing directory") << "gone/film.srt" << true;
}

void TestServiceFile::saveFailures()
{
    QFETCH(QString, sourceName);
    QFETCH(bool, withDocument);

    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(sourceName));
    sf.fileExt = QStringLiteral(".srt");
    std::optional<SubtitleDocument> document;
    if (withDocument)
        document = SubtitleDocument();
    bool saved = true;
    const QByteArray printed = captureStdout(dir, [&] { saved = sf.saveToFile(document, QStringLiteral("fr")); });
    QVERIFY(!saved);
    // The target line is printed even when the write cannot happen.
    QVERIFY2(printed.endsWith("-fr.srt\n"), printed.constData());
}

void TestServiceFile::saveReplacesEarlierFile()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(writeFile(dir, QStringLiteral("film.srt"), kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);
    const QString target = dir.filePath(QStringLiteral("film-zh-TW-Bilingual.srt"));
    writeFile(dir, QStringLiteral("film-zh-TW-Bilingual.srt"), QByteArrayLiteral("stale"));

    captureStdout(dir, [&] { QVERIFY(sf.saveToFile(sf.items, QStringLiteral("zh-TW"), true)); });
    QCOMPARE(readAll(target), kTwoEntries);
    captureStdout(dir, [&] { QVERIFY(sf.saveToFile(sf.items, QStringLiteral("en"), true)); });
    QVERIFY(QFileInfo::exists(target));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("film-en-Bilingual.srt"))));
}

QTEST_GUILESS_MAIN(TestServiceFile)
#include "tst_servicefile.moc"
