#include "serviceFile.h"
#include "subrip/subripReader.h"
#include "testFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QByteArray kTwoEntries = QByteArrayLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n"
                                                 "2\r\n00:00:03,500 --> 00:00:04,250\r\nTwo\r\nlines\r\n\r\n");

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
    void savePermissions_data();
    void savePermissions();
    void documentToSave_data();
    void documentToSave();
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
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, kTwoEntries));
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
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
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
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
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
    const QString path = dir.filePath(QStringLiteral("empty.srt"));
    QVERIFY(writeFile(path, QByteArray()));
    ServiceFile sf;
    sf.setFilePath(path);
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 0);

    QVERIFY(writeFile(path, kTwoEntries));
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
    sf.setFilePath(dir.filePath(QStringLiteral("bad.srt")));
    QVERIFY(writeFile(sf.filePath, bytes));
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
    const QString source = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(source, kTwoEntries));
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
    QTest::addColumn<QString>("planted"); // what stands at the output's name before the save
    QTest::addColumn<QString>("cause"); // saveError: %1 the output's path, %2 the source's folder

    QTest::newRow("no document") << "film.srt" << false << ""
                                 << "%1: no entries to save";
    QTest::newRow("missing folder") << "gone/film.srt" << true << ""
                                    << "%2: cannot create a file: No such file or directory";
    // A link planted at a predictable name must not carry the subtitle elsewhere.
    QTest::newRow("symbolic link to a file outside the folder") << "film.srt" << true << "link outside"
                                                                << "%1: is a symbolic link";
    QTest::newRow("dangling symbolic link") << "film.srt" << true << "dangling link"
                                            << "%1: is a symbolic link";
    QTest::newRow("symbolic link to the source") << "film.srt" << true << "link to source"
                                                 << "%1: is a symbolic link";
    QTest::newRow("directory") << "film.srt" << true << "directory"
                               << "%1: is a directory";
    QTest::newRow("FIFO") << "film.srt" << true << "fifo"
                          << "%1: not a regular file";
}

void TestServiceFile::saveFailures()
{
    QFETCH(QString, sourceName);
    QFETCH(bool, withDocument);
    QFETCH(QString, planted);
    QFETCH(QString, cause);

    QTemporaryDir dir;
    QTemporaryDir outside;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(sourceName));
    if (!sourceName.contains(QLatin1Char('/')))
        QVERIFY(writeFile(sf.filePath, kTwoEntries));
    sf.fileExt = QStringLiteral(".srt");
    const QString target = QFileInfo(sf.filePath).path() + QStringLiteral("/film-fr.srt");
    const QString elsewhere = outside.filePath(QStringLiteral("bashrc"));
    QVERIFY(writeFile(elsewhere, "alias ls='ls --color'\n"));
    const QByteArray name = QFile::encodeName(target);
    if (planted == QLatin1String("link outside"))
        QVERIFY(QFile::link(elsewhere, target));
    else if (planted == QLatin1String("dangling link"))
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("created")), target));
    else if (planted == QLatin1String("link to source"))
        QVERIFY(QFile::link(sf.filePath, target));
    else if (planted == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(target));
    else if (planted == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    const QString linkTarget = QFileInfo(target).symLinkTarget();
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    std::optional<SubtitleDocument> document;
    if (withDocument)
        document = ServiceFile::documentToSave(parseSubrip(kTwoEntries).document.value(), {}, false);
    bool saved = true;
    const QByteArray printed = captureStdout(outside, [&] { saved = sf.saveToFile(document, QStringLiteral("fr")); });
    QVERIFY(!saved);
    QCOMPARE(sf.saveError,
        cause.replace(QLatin1String("%1"), target).replace(QLatin1String("%2"), QFileInfo(sf.filePath).path()));
    // The target line is printed even when the write cannot happen.
    QCOMPARE(printed, name + '\n');
    // Whatever stood at the name stays as it was, and nothing else appears or changes.
    QCOMPARE(QFileInfo(target).symLinkTarget(), linkTarget);
    QCOMPARE(readAll(elsewhere), QByteArray("alias ls='ls --color'\n"));
    QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("created"))));
    if (!sourceName.contains(QLatin1Char('/')))
        QCOMPARE(readAll(sf.filePath), kTwoEntries);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
}

void TestServiceFile::saveReplacesEarlierFile()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);
    const QString target = dir.filePath(QStringLiteral("film-zh-TW-Bilingual.srt"));
    QVERIFY(writeFile(target, QByteArrayLiteral("stale")));

    bool saved = false;
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("zh-TW"), true); });
    QVERIFY(saved);
    QCOMPARE(sf.saveError, QString());
    QCOMPARE(readAll(target), kTwoEntries);
    saved = false;
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("en"), true); });
    QVERIFY(saved);
    QCOMPARE(readAll(target), kTwoEntries);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("film-en-Bilingual.srt"))), kTwoEntries);
}

void TestServiceFile::savePermissions_data()
{
    QTest::addColumn<int>("sourceMode");
    QTest::addColumn<int>("earlierOutputMode"); // -1: no earlier output
    QTest::addColumn<int>("outputMode");

    // Under the usual umask 022.
    QTest::newRow("private source, private output") << 0600 << -1 << 0600;
    QTest::newRow("group-readable source") << 0640 << -1 << 0640;
    QTest::newRow("world-writable source, less the umask") << 0666 << -1 << 0644;
    QTest::newRow("replaced output keeps its own bits") << 0600 << 0640 << 0640;
}

void TestServiceFile::savePermissions()
{
    QFETCH(int, sourceMode);
    QFETCH(int, earlierOutputMode);
    QFETCH(int, outputMode);

    const mode_t savedMask = ::umask(022);
    const auto restore = qScopeGuard([savedMask] { ::umask(savedMask); });
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
    QCOMPARE(::chmod(QFile::encodeName(sf.filePath).constData(), mode_t(sourceMode)), 0);
    QCOMPARE(sf.parseItems(), ParseOk);
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("film-ru.srt")));
    if (earlierOutputMode >= 0) {
        QVERIFY(writeFile(QFile::decodeName(target), "earlier"));
        QCOMPARE(::chmod(target.constData(), mode_t(earlierOutputMode)), 0);
    }

    bool saved = false;
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("ru")); });
    QVERIFY2(saved, qPrintable(sf.saveError));
    struct stat status;
    QCOMPARE(::stat(target.constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), outputMode);
}

void TestServiceFile::documentToSave_data()
{
    QTest::addColumn<bool>("isBilingual");
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<QStringList>("texts"); // of the document to save

    const QStringList both = { QStringLiteral("你好"), QStringLiteral("两\n行") };
    QTest::newRow("translated") << false << both << both;
    QTest::newRow("bilingual") << true << both
                               << QStringList { QStringLiteral("Hello\n你好"), QStringLiteral("Two\nlines\n两\n行") };
    QTest::newRow("fewer texts than entries, translated")
        << false << QStringList { QStringLiteral("你好") } << QStringList { QStringLiteral("你好"), QString() };
    QTest::newRow("fewer texts than entries, bilingual")
        << true << QStringList { QStringLiteral("你好") }
        << QStringList { QStringLiteral("Hello\n你好"), QStringLiteral("Two\nlines\n") };
    QTest::newRow("an empty translation") << false << QStringList { QString(), QStringLiteral("两\n行") }
                                          << QStringList { QString(), QStringLiteral("两\n行") };
    QTest::newRow("an empty translation, bilingual")
        << true << QStringList { QString(), QStringLiteral("两\n行") }
        << QStringList { QStringLiteral("Hello\n"), QStringLiteral("Two\nlines\n两\n行") };
    QTest::newRow("more texts than entries") << false << (both + QStringList { QStringLiteral("extra") }) << both;
}

void TestServiceFile::documentToSave()
{
    QFETCH(bool, isBilingual);
    QFETCH(QStringList, translations);
    QFETCH(QStringList, texts);

    SubtitleDocument held = parseSubrip(kTwoEntries).document.value();
    held.hasByteOrderMark = true;
    const SubtitleDocument original = held;
    const SubtitleDocument saved = ServiceFile::documentToSave(held, translations, isBilingual);

    QStringList savedTexts;
    for (const SubtitleItem &item : saved)
        savedTexts.append(item.text);
    QCOMPARE(savedTexts, texts);
    // Everything but the texts is the held document's; the held document itself is untouched.
    SubtitleDocument untranslated = saved;
    for (int i = 0; i < untranslated.size(); ++i)
        untranslated[i].text = held.at(i).text;
    QCOMPARE(untranslated, held);
    QCOMPARE(held, original);
}

QTEST_GUILESS_MAIN(TestServiceFile)
#include "tst_servicefile.moc"
