/*
 * Tests how a subtitle file object reads a source file, chooses a name for its translation and
 * writes that translation out. A test usually sets a path in a temporary folder, writes bytes
 * there, and then calls parseItems. It checks the returned code, the entries held in items, and
 * readError. Saving goes through saveToFile, which prints the output path; captureStdout redirects
 * descriptor 1 around the call so that line can be compared. The save tests plant links, folders
 * and FIFOs at the output name, or set the umask and file modes, then check what the save refused
 * or the mode it produced.
 */
#include "serviceFile.h"
#include "subrip/subripReader.h"
#include "testFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Two SubRip entries with CRLF line ends. The second has a two-line text and runs from 3500 to
// 4250 ms, which the read and round-trip tests expect back.
const QByteArray kTwoEntries = QByteArrayLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n"
                                                 "2\r\n00:00:03,500 --> 00:00:04,250\r\nTwo\r\nlines\r\n\r\n");

// Runs `call` with standard output sent to a file, and returns what it printed.
template <typename Call> QByteArray captureStdout(const QTemporaryDir &dir, Call call)
{
    // Flushes first, so text already in stdio's buffer is not written into the capture file.
    std::fflush(stdout);
    const QString capturePath = dir.filePath(QStringLiteral("stdout.txt"));
    // Keeps a duplicate of the real standard output so it can be put back after the call.
    const int saved = ::dup(STDOUT_FILENO);
    // The capture file lives in the given folder, so saveFailures passes a second folder and the
    // capture does not add an entry to the one it lists.
    FILE *capture = std::fopen(QFile::encodeName(capturePath).constData(), "w");
    ::dup2(::fileno(capture), STDOUT_FILENO);
    // While redirected, anything the call writes to descriptor 1 lands in the capture file.
    call();
    // Flushes again before restoring; otherwise output still in stdio's buffer would later go to
    // the real terminal.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The stream is closed only after the descriptor is restored, and the captured bytes are then
    // read back by path.
    std::fclose(capture);
    return readAll(capturePath);
}

} // namespace

// QtTest runs these slots in the order declared, each _data slot supplying the rows for the slot
// of the same name.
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
    void notUtf8NamesLikelyEncoding_data();
    void notUtf8NamesLikelyEncoding();
    void dispatchUnknownFormat();
    void targetPath_data();
    void targetPath();
    void saveWritesTranslatedFile();
    void saveKeepsHandTypedLines();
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
    // A fresh object lists exactly two extensions, in lower case and without the dot.
    QCOMPARE(sf.supportedExtToLowerWithoutDot, QStringList({ QStringLiteral("srt"), QStringLiteral("ass") }));
    QVERIFY(sf.fileExt.isEmpty());
    QVERIFY(sf.filePath.isEmpty());
    QVERIFY(!sf.items.has_value());
    // Parsing before any path is set reports EmptyPath instead of reading anything.
    QCOMPARE(sf.parseItems(), EmptyPath);
}

void TestServiceFile::extensionTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fileExt"); // after the call, starting from ".srt"

    QTest::newRow("upper-case SRT is read") << "movie.SRT" << int(ParseOk) << ".srt";
    // An .ass file has its extension recorded, but parseItems returns FormatNotYetSupported and
    // holds no entries.
    QTest::newRow("ass is recognised, not read") << "movie.ass" << int(FormatNotYetSupported) << ".ass";
    QTest::newRow("upper-case ASS") << "movie.ASS" << int(FormatNotYetSupported) << ".ass";
    // A refused extension leaves fileExt as it was, which is why the test presets it to .srt.
    QTest::newRow("txt refused, fileExt kept") << "notes.txt" << int(UnsupportedExtension) << ".srt";
    // A dot in a folder name gives the file no extension, so the name is refused.
    QTest::newRow("dot only in a directory name") << "subs.old/movie" << int(UnsupportedExtension) << ".srt";
    // A name ending in a dot has an empty extension, which is refused.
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
    // The same valid SubRip bytes go under every name, so only the extension decides the code.
    QVERIFY(writeFile(path, kTwoEntries));
    ServiceFile sf;
    // Presets fileExt to show whether the call replaces it or leaves it.
    sf.fileExt = QStringLiteral(".srt");
    sf.setFilePath(path);
    QCOMPARE(int(sf.parseItems()), code);
    QCOMPARE(sf.fileExt, fileExt);
    // Entries are expected to be held only when the code is ParseOk.
    QCOMPARE(sf.items.has_value(), code == ParseOk);
}

void TestServiceFile::readsSubrip()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    // The file can be written after setFilePath because only parseItems reads it.
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.fileExt, QStringLiteral(".srt"));
    QVERIFY(sf.items.has_value());
    QCOMPARE(sf.items->size(), 2);
    QCOMPARE(sf.items->at(1).number, 2);
    // Times come back in milliseconds, so 00:00:03,500 becomes 3500, and the CRLF inside the text
    // becomes a single \n.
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
    // fileExt still names the first file's extension because nothing new was read.
    QCOMPARE(sf.fileExt, QStringLiteral(".srt"));
    QCOMPARE(sf.items->size(), 2);

    // Dropping the entries lets the next parseItems look at the new path, whose .ass extension
    // gives FormatNotYetSupported.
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
    // An empty file parses to zero entries.
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 0);

    // Holding an empty document does not block a new read, so rewriting the file and parsing again
    // yields the two entries, unlike the AlreadyParsed case.
    QVERIFY(writeFile(path, kTwoEntries));
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 2);
}

void TestServiceFile::readFailureKeepsItems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("errorMentions");

    // A byte sequence that is not valid UTF-8; the error is expected to mention a byte.
    QTest::newRow("invalid UTF-8") << QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\nbad \xC0\xAF\n")
                                   << QStringLiteral("byte");
    QTest::newRow("subtitle number without its timing line")
        << QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\nx\n\n2\n") << QStringLiteral("line 5");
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
    // The read fails, yet items keeps the empty document set before it instead of being cleared.
    QCOMPARE(sf.parseItems(), ReadFailed);
    QVERIFY2(sf.readError.contains(errorMentions), qPrintable(sf.readError));
    QVERIFY(sf.items.has_value());
    QCOMPARE(sf.items->size(), 0);

    // A path that does not exist also gives ReadFailed and a non-empty error.
    sf.setFilePath(dir.filePath(QStringLiteral("missing.srt")));
    QCOMPARE(sf.parseItems(), ReadFailed);
    QVERIFY(!sf.readError.isEmpty());
}

void TestServiceFile::notUtf8NamesLikelyEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hint"); // the end of the reason; null when no encoding may be named

    // A few entries of everyday sentences, each in the encoding its language's subtitles often come in.
    const auto film = [](const QList<QByteArray> &sentences) {
        // Entries are numbered from 1 and run from 00:00:0i,000 to 00:00:0(i+1),500. The second
        // entry, for example, runs from 00:00:01,000 to 00:00:02,500. Single-digit seconds stay
        // valid for at most nine sentences.
        QByteArray bytes;
        for (int i = 0; i < sentences.size(); ++i)
            bytes += QByteArray::number(i + 1) + "\r\n00:00:0" + QByteArray::number(i) + ",000 --> 00:00:0"
                + QByteArray::number(i + 1) + ",500\r\n" + sentences.at(i) + "\r\n\r\n";
        return bytes;
    };
    // Each row's bytes are in the legacy encoding named by the row, and the expected reason ends
    // with that name and an iconv command to convert it.
    QTest::newRow("GB18030 Chinese") << film({
        "\xCE\xD2\xC3\xC7\xC3\xF7\xCC\xEC\xD4\xE7\xC9\xCF\xB0\xCB\xB5\xE3\xD4\xDA\xBB\xF0\xB3\xB5\xD5\xBE\xBC\xFB\xC3"
        "\xE6\xA1\xA3",
        "\xC4\xE3\xCE\xAA\xCA\xB2\xC3\xB4\xB2\xBB\xB8\xE6\xCB\xDF\xCE\xD2\xD5\xE2\xBC\xFE\xCA\xC2\xC7\xE9\xA3\xBF",
        "\xD5\xE2\xCA\xC7\xCE\xD2\xD5\xE2\xB1\xB2\xD7\xD3\xBC\xFB\xB9\xFD\xD7\xEE\xC3\xC0\xC0\xF6\xB5\xC4\xB5\xD8\xB7"
        "\xBD\xA1\xA3",
        "\xCB\xFB\xD2\xD1\xBE\xAD\xC0\xEB\xBF\xAA\xD5\xE2\xD7\xF9\xB3\xC7\xCA\xD0\xBA\xDC\xB6\xE0\xC4\xEA\xC1\xCB\xA1"
        "\xA3",
    }) << QStringLiteral(", looks like GB18030: convert it first, e.g. iconv -f GB18030 -t UTF-8");
    // Adjacent literals are split where a hex escape would otherwise swallow the letter after it,
    // because a hex escape takes every hex digit that follows.
    QTest::newRow("Big5 Chinese") << film({
        "\xA7\xDA\xAD\xCC\xA9\xFA\xA4\xD1\xA6\xAD\xA4W\xA4K\xC2I\xA6"
        "b\xA4\xF5\xA8\xAE\xAF\xB8\xA8\xA3\xAD\xB1\xA1"
        "C",
        "\xA7"
        "A\xAC\xB0\xA4\xB0\xBB\xF2\xA4\xA3\xA7i\xB6"
        "D\xA7\xDA\xB3o\xA5\xF3\xA8\xC6\xB1\xA1\xA1H",
        "\xB3o\xACO\xA7\xDA\xB3o\xBD\xFA\xA4l\xA8\xA3\xB9L\xB3\xCC\xAC\xFC\xC4R\xAA\xBA\xA6"
        "a\xA4\xE8\xA1"
        "C",
        "\xA5L\xA4w\xB8g\xC2\xF7\xB6}\xB3o\xAEy\xAB\xB0\xA5\xAB\xAB\xDC\xA6h\xA6~\xA4"
        "F\xA1"
        "C",
    }) << QStringLiteral(", looks like BIG5: convert it first, e.g. iconv -f BIG5 -t UTF-8");
    QTest::newRow("Windows-1252 French") << film({
        "O\xF9 \xEAtes-vous all\xE9 hier soir ? J\x92"
        "ai eu peur.",
        "Je ne sais pas ce que \xE7"
        "a veut dire, d\xE9sol\xE9.",
        "C\x92\xE9tait la derni\xE8re fois que je l\x92"
        "ai vue.",
        "\xC7"
        "a fait d\xE9j\xE0 trois ans qu\x92il est parti, mon c\x9Cur.",
    }) << QStringLiteral(", looks like WINDOWS-1252: convert it first, e.g. iconv -f WINDOWS-1252 -t UTF-8");
    QTest::newRow("Windows-1251 Russian") << film({
        "\xC3\xE4\xE5 \xF2\xFB \xE1\xFB\xEB \xE2\xF7\xE5\xF0\xE0 \xE2\xE5\xF7\xE5\xF0\xEE\xEC?",
        "\xDF \xED\xE5 \xE7\xED\xE0\xFE, \xF7\xF2\xEE \xFD\xF2\xEE \xE7\xED\xE0\xF7\xE8\xF2, \xE8\xE7\xE2\xE8\xED\xE8.",
        "\xDD\xF2\xEE \xE1\xFB\xEB \xEF\xEE\xF1\xEB\xE5\xE4\xED\xE8\xE9 \xF0\xE0\xE7, \xEA\xEE\xE3\xE4\xE0 \xFF "
        "\xE5\xB8 "
        "\xE2\xE8\xE4\xE5\xEB.",
        "\xCE\xED \xF3\xE5\xF5\xE0\xEB \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xF3 \xF3\xE6\xE5 \xF2\xF0\xE8 "
        "\xE3\xEE\xE4\xE0 \xED\xE0\xE7\xE0\xE4.",
    }) << QStringLiteral(", looks like WINDOWS-1251: convert it first, e.g. iconv -f WINDOWS-1251 -t UTF-8");

    // Builds UTF-16LE by hand: the FF FE byte order mark, then each code unit with its low byte
    // first.
    QByteArray utf16 = QByteArrayLiteral("\xFF\xFE");
    // The sentence is given as UTF-8 and decoded first, so each QChar is one UTF-16 code unit.
    for (const QChar c : QString::fromUtf8(film({ "O\xC3\xB9 \xC3\xAAtes-vous all\xC3\xA9 hier soir ?" }))) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    // For UTF-16 the expected hint opens with a parenthesis instead of a comma and an encoding
    // name.
    QTest::newRow("UTF-16LE with BOM") << utf16
                                       << QStringLiteral("(the file looks like UTF-16): convert it first, e.g. iconv "
                                                         "-f UTF-16 -t UTF-8");

    // A fixed seed makes the noise the same on every run.
    QRandomGenerator random(17);
    QByteArray noise(300, Qt::Uninitialized);
    // Every byte lies between 0x80 and 0xFF, so no ASCII appears and no encoding is expected to be
    // named.
    for (char &byte : noise)
        byte = char(0x80 + random.bounded(0x80));
    // A null hint switches the test to the generic check on where the bad byte is.
    QTest::newRow("random invalid bytes") << noise << QString();
}

void TestServiceFile::notUtf8NamesLikelyEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hint);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, bytes));
    ServiceFile sf;
    sf.setFilePath(path);
    QCOMPARE(sf.parseItems(), ReadFailed);
    // A failed first read holds no entries at all, unlike readFailureKeepsItems, where an empty
    // document was set beforehand.
    QVERIFY(!sf.items.has_value());
    // Reading must leave the file's bytes as they were.
    QCOMPARE(readAll(path), bytes);
    // QString() is null while a literal hint is not, so isNull tells the two kinds of row apart.
    if (hint.isNull()) {
        QVERIFY2(sf.readError.startsWith(QLatin1String("byte ")), qPrintable(sf.readError));
        QVERIFY2(sf.readError.endsWith(QLatin1String("invalid UTF-8")), qPrintable(sf.readError));
    } else {
        QVERIFY2(sf.readError.endsWith(hint), qPrintable(sf.readError));
    }
    // One line in the status bar of the form's width.
    QVERIFY2(sf.readError.size() <= 120, qPrintable(sf.readError));
}

void TestServiceFile::dispatchUnknownFormat()
{
    ServiceFile sf;
    // An extension that is neither srt nor ass gives UnrecognisedFormat, and the ASS reader
    // reports FormatNotYetSupported even with no path set.
    QCOMPARE(sf.parseSubtitleAndSetItems(QStringLiteral("vtt")), UnrecognisedFormat);
    QCOMPARE(sf.parseAssAndSetItems(), FormatNotYetSupported);
}

void TestServiceFile::targetPath_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("fileExt");
    QTest::addColumn<bool>("bilingual");
    QTest::addColumn<QString>("target");

    // The target is the base name, a hyphen and the language, then -Bilingual when asked for, then
    // fileExt: subs/film.srt becomes subs/film-zh-CN.srt.
    QTest::newRow("plain") << "subs/film.srt"
                           << ".srt" << false << "subs/film-zh-CN.srt";
    QTest::newRow("plain bilingual") << "subs/film.srt"
                                     << ".srt" << true << "subs/film-zh-CN-Bilingual.srt";
    QTest::newRow("dots in the directory") << "subs.srt.d/film.srt"
                                           << ".srt" << false << "subs.srt.d/film-zh-CN.srt";
    QTest::newRow("dots in the directory, bilingual") << "subs.srt.d/film.srt"
                                                      << ".srt" << true << "subs.srt.d/film-zh-CN-Bilingual.srt";
    // The extension written is fileExt, so FILM.SRT becomes FILM-zh-CN.srt with a lower-case
    // extension.
    QTest::newRow("upper-case extension") << "subs/FILM.SRT"
                                          << ".srt" << false << "subs/FILM-zh-CN.srt";
    QTest::newRow("upper-case, bilingual") << "subs/FILM.SRT"
                                           << ".srt" << true << "subs/FILM-zh-CN-Bilingual.srt";
    // A name without an extension keeps its whole name as the base.
    QTest::newRow("no extension in the file name") << "subs.d/film"
                                                   << ".srt" << false << "subs.d/film-zh-CN.srt";
    // Only the final extension is removed, so film.en.srt keeps its .en.
    QTest::newRow("only the last extension goes") << "/a/film.en.srt"
                                                  << ".srt" << false << "/a/film.en-zh-CN.srt";
    // fileExt comes from the earlier read, so a path later set to other.ass still ends in .srt.
    QTest::newRow("source replaced after reading") << "other.ass"
                                                   << ".srt" << false << "other-zh-CN.srt";
    // A name that is only an extension leaves an empty base, giving -zh-CN.srt.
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
    // In every row, the target must differ from the source path so a save cannot overwrite the
    // source.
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

    // A copy of the held entries, so only the texts change while numbers and times stay the
    // source's.
    SubtitleDocument translated = *sf.items;
    translated[0].text = QStringLiteral("你好");
    translated[1].text = QStringLiteral("两\n行");
    bool saved = false;
    // saveToFile is expected to print the target path followed by a newline.
    const QByteArray printed = captureStdout(dir, [&] { saved = sf.saveToFile(translated, QStringLiteral("en")); });
    QVERIFY(saved);
    const QString target = dir.filePath(QStringLiteral("film-en.srt"));
    QCOMPARE(printed, QFile::encodeName(target) + '\n');
    // Every text line ends with CRLF, including the break inside the second text.
    QCOMPARE(readAll(target),
        QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n\r\n"
                   "2\r\n00:00:03,500 --> 00:00:04,250\r\n\xE4\xB8\xA4\r\n\xE8\xA1\x8C\r\n\r\n"));
    // The source file stays byte for byte as it was.
    QCOMPARE(readAll(source), kTwoEntries);

    // Reading the output back with the SubRip reader must give the same times and the two-line
    // text.
    const SubripReadResult back = readSubripFile(target);
    QVERIFY(back.ok());
    QCOMPARE(back.document->size(), 2);
    QCOMPARE(back.document->at(1).startTime, 3500);
    QCOMPARE(back.document->at(1).text, QStringLiteral("两\n行"));
}

// A film typed by hand is listed whole, and its save holds every odd line of the source as it was, and those
// outside every entry untranslated.
void TestServiceFile::saveKeepsHandTypedLines()
{
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath,
        "# https://example.org/film\r\n\r\n67 2\r\n00:03:25,980 --> 00:03:27,000.\r\nHello\r\n"
        "2122 que\r\n00:12:04,000 --> 00:12:04,7800\r\nWorld\r\n\r\n2123\r\nCaption text\r\n\r\n"
        "00:12:06,000 --> 00:12:07,000\r\nAgain\r\n"));
    QCOMPARE(sf.parseItems(), ParseOk);
    QCOMPARE(sf.items->size(), 3);
    QCOMPARE(sf.keptLines, QVector<int>({ 1, 10 }));

    // Bilingual, so each entry's text becomes the source text, a newline, then the translation.
    const SubtitleDocument translated = ServiceFile::documentToSave(
        *sf.items, { QStringLiteral("Bonjour"), QStringLiteral("Monde"), QStringLiteral("Encore") }, true);
    bool saved = false;
    captureStdout(dir, [&] { saved = sf.saveToFile(translated, QStringLiteral("fr"), true); });
    QVERIFY2(saved, qPrintable(sf.saveError));
    // Each kept line and odd index or timing line reappears unchanged where it stood. Every entry
    // gains its translation under the source line, and the file now ends with a blank line.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("film-fr-Bilingual.srt"))),
        QByteArray(
            "# https://example.org/film\r\n\r\n67 2\r\n00:03:25,980 --> 00:03:27,000.\r\nHello\r\nBonjour\r\n\r\n"
            "2122 que\r\n00:12:04,000 --> 00:12:04,7800\r\nWorld\r\nMonde\r\n\r\n2123\r\nCaption text\r\n\r\n"
            "00:12:06,000 --> 00:12:07,000\r\nAgain\r\nEncore\r\n\r\n"));
}

void TestServiceFile::saveFailures_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("planted"); // what stands at the output's name before the save
    QTest::addColumn<QString>("cause"); // saveError: %1 the output's path, %2 the source's folder

    // Without a document the save fails and the message names the output path.
    QTest::newRow("no document") << "film.srt" << false << ""
                                 << "%1: no entries to save";
    // When the source's folder is gone, the error names that folder instead of the file.
    QTest::newRow("missing folder") << "gone/film.srt" << true << ""
                                    << "%2: cannot create a file: No such file or directory";
    // A link planted at a predictable name must not carry the subtitle elsewhere.
    QTest::newRow("symbolic link to a file outside the folder") << "film.srt" << true << "link outside"
                                                                << "%1: is a symbolic link";
    QTest::newRow("dangling symbolic link") << "film.srt" << true << "dangling link"
                                            << "%1: is a symbolic link";
    QTest::newRow("symbolic link to the source") << "film.srt" << true << "link to source"
                                                 << "%1: is a symbolic link";
    // A directory and a FIFO at the name are refused, each with its own message.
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
    // Only a source directly in the temporary folder is written; the gone/ row has no folder to
    // write into.
    if (!sourceName.contains(QLatin1Char('/')))
        QVERIFY(writeFile(sf.filePath, kTwoEntries));
    // fileExt is set by hand since parseItems is never called here.
    sf.fileExt = QStringLiteral(".srt");
    // The output name film-fr.srt sits in the source's folder, where the save is expected to
    // write.
    const QString target = QFileInfo(sf.filePath).path() + QStringLiteral("/film-fr.srt");
    // A file in a second folder that a planted link can point at; it must stay unchanged.
    const QString elsewhere = outside.filePath(QStringLiteral("bashrc"));
    QVERIFY(writeFile(elsewhere, "alias ls='ls --color'\n"));
    const QByteArray name = QFile::encodeName(target);
    // Plants the object named by the row at the output name. The dangling link points at a name in
    // the second folder that does not yet exist, so a save through it would create that file.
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
    // Recorded before the save so any link can be checked unchanged afterwards; for anything other
    // than a link, this is empty.
    const QString linkTarget = QFileInfo(target).symLinkTarget();
    // Hidden and system entries are listed too, so a leftover temporary file would show up.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    // document stays nullopt for the no-document row.
    std::optional<SubtitleDocument> document;
    if (withDocument)
        document = ServiceFile::documentToSave(parseSubrip(kTwoEntries).document.value(), {}, false);
    // Starts true so the check below shows saveToFile really returned false.
    bool saved = true;
    // Captured into the second folder so the capture file does not change the listing of dir.
    const QByteArray printed = captureStdout(outside, [&] { saved = sf.saveToFile(document, QStringLiteral("fr")); });
    QVERIFY(!saved);
    // The placeholders in cause are filled in: %1 with the output path and %2 with the source's
    // folder.
    QCOMPARE(sf.saveError,
        cause.replace(QLatin1String("%1"), target).replace(QLatin1String("%2"), QFileInfo(sf.filePath).path()));
    // The target line is printed even when the write cannot happen.
    QCOMPARE(printed, name + '\n');
    // Whatever stood at the name stays as it was, and nothing else appears or changes.
    QCOMPARE(QFileInfo(target).symLinkTarget(), linkTarget);
    QCOMPARE(readAll(elsewhere), QByteArray("alias ls='ls --color'\n"));
    // The dangling link's target must not have been created by writing through the link.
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
    // A stale file already holds the output name.
    QVERIFY(writeFile(target, QByteArrayLiteral("stale")));

    bool saved = false;
    // The held entries are saved unchanged, so the output is expected to equal the source bytes.
    // Here the bilingual flag only changes the name, and the stale content must be gone.
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("zh-TW"), true); });
    QVERIFY(saved);
    QCOMPARE(sf.saveError, QString());
    QCOMPARE(readAll(target), kTwoEntries);
    saved = false;
    // A second save in another language writes a new file and leaves the first output as it was.
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("en"), true); });
    QVERIFY(saved);
    QCOMPARE(readAll(target), kTwoEntries);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("film-en-Bilingual.srt"))), kTwoEntries);
}

void TestServiceFile::savePermissions_data()
{
    QTest::addColumn<int>("sourceMode");
    QTest::addColumn<QString>("sourceAfterListing"); // "kept", "removed", "renamed" or "link to a public file"
    QTest::addColumn<int>("earlierOutputMode"); // -1: no earlier output
    QTest::addColumn<int>("outputMode");

    const QString kept = QStringLiteral("kept");
    // Under the usual umask 022.
    QTest::newRow("private source, private output") << 0600 << kept << -1 << 0600;
    QTest::newRow("group-readable source") << 0640 << kept << -1 << 0640;
    // 0666 masked by the umask 022 gives 0644.
    QTest::newRow("world-writable source, less the umask") << 0666 << kept << -1 << 0644;
    // Only the permission bits are carried over: 05700 yields 0700.
    QTest::newRow("set-user-ID and sticky bits are not copied") << 05700 << kept << -1 << 0700;
    // In these rows the output mode is the source's mode ANDed with the earlier output's, for
    // example 0644 & 0600 = 0600 and 0600 & 0666 = 0600.
    QTest::newRow("replaced output keeps its narrower bits") << 0644 << kept << 0600 << 0600;
    QTest::newRow("replaced output loses bits the source lacks") << 0600 << kept << 0640 << 0600;
    QTest::newRow("world-writable file at the output name, private source") << 0600 << kept << 0666 << 0600;
    // The expected mode stays 0600 even when the source path is gone, moved, or now a link to a
    // 0666 file, so it cannot come from the source path at save time.
    QTest::newRow("private source removed after listing") << 0600 << QStringLiteral("removed") << -1 << 0600;
    QTest::newRow("private source renamed after listing") << 0600 << QStringLiteral("renamed") << -1 << 0600;
    QTest::newRow("private source swapped for a link to a public file")
        << 0600 << QStringLiteral("link to a public file") << -1 << 0600;
}

void TestServiceFile::savePermissions()
{
    QFETCH(int, sourceMode);
    QFETCH(QString, sourceAfterListing);
    QFETCH(int, earlierOutputMode);
    QFETCH(int, outputMode);

    // Fixes the umask at 022 for the rows' expected modes. The scope guard restores the previous
    // mask even when a failed check returns early.
    const mode_t savedMask = ::umask(022);
    const auto restore = qScopeGuard([savedMask] { ::umask(savedMask); });
    QTemporaryDir dir;
    ServiceFile sf;
    sf.setFilePath(dir.filePath(QStringLiteral("film.srt")));
    QVERIFY(writeFile(sf.filePath, kTwoEntries));
    QCOMPARE(::chmod(QFile::encodeName(sf.filePath).constData(), mode_t(sourceMode)), 0);
    // The source is read with its mode already set; every change made to the source below happens
    // after this read.
    QCOMPARE(sf.parseItems(), ParseOk);
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("film-ru.srt")));
    if (earlierOutputMode >= 0) {
        // An earlier output with its own mode, for the rows that replace one.
        QVERIFY(writeFile(QFile::decodeName(target), "earlier"));
        QCOMPARE(::chmod(target.constData(), mode_t(earlierOutputMode)), 0);
    }
    if (sourceAfterListing == QLatin1String("removed")) {
        QVERIFY(QFile::remove(sf.filePath));
    } else if (sourceAfterListing == QLatin1String("renamed")) {
        QVERIFY(QFile::rename(sf.filePath, dir.filePath(QStringLiteral("film.old.srt"))));
    } else if (sourceAfterListing == QLatin1String("link to a public file")) {
        const QString publicFile = dir.filePath(QStringLiteral("public.txt"));
        QVERIFY(writeFile(publicFile, "public"));
        QCOMPARE(::chmod(QFile::encodeName(publicFile).constData(), 0666), 0);
        QVERIFY(QFile::remove(sf.filePath));
        QVERIFY(QFile::link(publicFile, sf.filePath));
    }

    bool saved = false;
    captureStdout(dir, [&] { saved = sf.saveToFile(sf.items, QStringLiteral("ru")); });
    QVERIFY2(saved, qPrintable(sf.saveError));
    struct stat status;
    QCOMPARE(::stat(target.constData(), &status), 0);
    // Only the low twelve bits are compared: the permissions plus the set-ID and sticky bits, with
    // the file type masked off.
    QCOMPARE(int(status.st_mode & 07777), outputMode);
}

void TestServiceFile::documentToSave_data()
{
    QTest::addColumn<bool>("isBilingual");
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<QStringList>("texts"); // of the document to save

    const QStringList both = { QStringLiteral("你好"), QStringLiteral("两\n行") };
    QTest::newRow("translated") << false << both << both;
    // Bilingual texts are the source text, a newline, then the translation: Hello and 你好 give
    // Hello\n你好.
    QTest::newRow("bilingual") << true << both
                               << QStringList { QStringLiteral("Hello\n你好"), QStringLiteral("Two\nlines\n两\n行") };
    // A missing translation gives an empty text, or in bilingual mode the source followed by a
    // bare newline.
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
    // Translations beyond the entries are ignored, and the document keeps two entries.
    QTest::newRow("more texts than entries") << false << (both + QStringList { QStringLiteral("extra") }) << both;
}

void TestServiceFile::documentToSave()
{
    QFETCH(bool, isBilingual);
    QFETCH(QStringList, translations);
    QFETCH(QStringList, texts);

    SubtitleDocument held = parseSubrip(kTwoEntries).document.value();
    // Sets a flag besides the texts so the comparison below shows it is carried into the saved
    // document.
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
    // The held document must still equal its copy taken before the call.
    QCOMPARE(held, original);
}

// Qt test entry point without a GUI application; the .moc include provides the meta-object code
// for the class defined in this file.
QTEST_GUILESS_MAIN(TestServiceFile)
#include "tst_servicefile.moc"
