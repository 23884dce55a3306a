/*
 * Tests a SubRip reader and writer with Qt Test. parseSubrip turns bytes into a document of
 * numbered, timed texts that also records the file's style, its preamble and any raw lines;
 * writeSubrip turns a document back into bytes, and readSubripFile and writeSubripFile wrap both
 * around the file system. Many slots come in pairs: a _data slot adds named rows, and the slot of
 * the same name fetches each row and checks it, often by reading, writing and reading again. The
 * save tests go through OutputFile and watch its hidden temporary files in a temporary directory.
 * main also starts two child processes, which the tests launch by rerunning this executable with a
 * flag.
 */
#include "io/outputFile.h"
#include "io/subripFile.h"
#include "subrip/subripLine.h"
#include "subrip/subripReader.h"
#include "subrip/subripWriter.h"
#include "testFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Numbers = QVector<qint64>;

namespace
{

// One entry, 32 bytes, so that offsets in the failure table are easy to count.
const QByteArray kHead = QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\n");

// Parses `bytes` for tests that expect success. On failure it only logs a warning and returns an
// empty document, so the test fails at a later comparison, usually a size or a text, rather than
// here.
SubtitleDocument parsedOrFail(const QByteArray &bytes)
{
    const SubripReadResult result = parseSubrip(bytes);
    if (!result.ok())
        qWarning("unexpected failure: %s", qPrintable(result.error));
    // value_or gives an empty SubtitleDocument when the parse produced none, so callers can use
    // the result without checking it.
    return result.document.value_or(SubtitleDocument());
}

// Collects each entry's text in document order so that a whole document can be checked with one
// QCOMPARE against a QStringList.
QStringList textsOf(const SubtitleDocument &document)
{
    QStringList texts;
    for (const SubtitleItem &item : document)
        texts.append(item.text);
    return texts;
}

// "entries N" when `path` reads, "error <cause>" when it is refused, or anything else when the reading
// process died: read in a fresh process of this program whose address space may grow by `budget` bytes at
// most. A fresh process, since this one's allocator keeps freed memory that a read could reuse unseen.
QByteArray readWithinBudget(const QString &path, qint64 budget)
{
    QProcess child;
    // Reruns this same executable with the flag that main checks before it builds a
    // QCoreApplication, passing the path and the budget as decimal text.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--read-within-budget"), path, QString::number(budget) });
    // Waits up to 300000 ms, which is five minutes. A timeout, a crash or a nonzero exit code all
    // give "died: " and the last 300 bytes of the child's standard error, so no expected prefix
    // ("entries" or "error") can match by accident.
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return "died: " + child.readAllStandardError().right(300);
    return child.readAllStandardOutput();
}

// The child's side of readWithinBudget.
int readWithinBudgetChild(const char *path, const char *budget)
{
    // The first field of /proc/self/statm is the process's total virtual size in pages, which is
    // what RLIMIT_AS is measured against.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 2;
    // Converts pages to bytes. For example, 50000 pages of 4096 bytes is 204800000 bytes of
    // address space already in use before the read.
    const qint64 addressSpace = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
    // The cap is the current size plus the budget, so only the growth during the read is limited.
    // The loader and Qt, which are already mapped, do not count against the budget.
    const rlim_t most = rlim_t(addressSpace + QByteArray(budget).toLongLong());
    // Soft and hard limits are set to the same value, so the process cannot raise its own soft
    // limit afterwards.
    const rlimit limit { most, most };
    // Exit codes 2, 3 and 4 tell the parent which setup step failed. readWithinBudget reports any
    // of them as "died".
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    // The read runs only after the limit is in place. An allocation the limit refuses must then
    // show up as a refusal in result.error, which memoryStaysBounded checks, rather than end the
    // process.
    const SubripReadResult result = readSubripFile(QFile::decodeName(path));
    const QByteArray report = result.ok() ? QByteArray("entries ") + QByteArray::number(result.document->size())
                                          : QByteArray("error ") + result.error.toUtf8();
    // The report is written as raw bytes with no line break. The exit code is 0 only if every byte
    // went out, so a short report is never taken as a result.
    return std::fwrite(report.constData(), 1, size_t(report.size()), stdout) == size_t(report.size()) ? 0 : 4;
}

// The child's side of a save that is killed: writes part of `path` and waits, never committing.
int saveAndHangChild(const char *path)
{
    // Opens the output with mode 0600 and writes the 32-byte head plus 11 bytes of text, leaving
    // an entry half written. commit is never called, so the target file must keep its earlier
    // contents.
    OutputFile file(QFile::decodeName(path));
    if (!file.open(0600) || !file.write(kHead.constData(), kHead.size()) || !file.write("half a text", 11))
        return 2;
    // The parent reads standard output until it sees "writing". It kills this process only after
    // both writes have returned.
    std::fputs("writing\n", stdout);
    // Standard output to a pipe is fully buffered. Without the flush the line would stay in this
    // process's buffer and the parent would wait until its timeout.
    std::fflush(stdout);
    // pause returns only when a signal is caught. The loop keeps the process alive, holding its
    // open output, until the parent kills it.
    for (;;)
        ::pause();
}

// Whether the file system of `folder` gives files without a name (O_TMPFILE).
bool hasUnnamedFiles(const QString &folder)
{
#ifdef O_TMPFILE
    // With O_TMPFILE the path names a directory, and the file created in it has no directory
    // entry. Success shows that this file system supports such files.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Kernels or file systems without O_TMPFILE fail this call, and the tests then expect one
    // named temporary file instead.
    if (fd < 0)
        return false;
    ::close(fd);
    // The descriptor has been closed, and an unnamed file with no other links goes away with it,
    // so the probe leaves nothing in `folder`.
    return true;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

// The hidden temporary files in `folder`.
QStringList temporaryFilesIn(const QString &folder)
{
    // QDir::Hidden is required because the pattern starts with a dot. QDir::System also lists
    // entries that are not plain files or directories, so nothing with a matching name is missed.
    return QDir(folder).entryList({ QStringLiteral(".quendral-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A typical entry of a film: its number, its times and a line of some forty characters. Written in
// place, since a sanitized build pays dearly for every allocation.
QByteArray typicalEntries(int count)
{
    // The text line is followed by a blank line. sizeof counts the closing NUL as well, which is
    // why the append below subtracts one.
    static const char text[] = "I never thought I would see this place again.\n\n";
    QByteArray bytes;
    // Reserves enough for each entry's two head lines at their maximum length plus the text and
    // blank line. The loop's appends then stay within one allocation.
    bytes.reserve(count * (2 * kSubripHeadLineMax + int(sizeof text)));
    // formatSubripIndex and formatSubripTiming write into this buffer and return the length used.
    // The buffer is therefore sized to kSubripHeadLineMax, their largest output.
    char line[kSubripHeadLineMax];
    for (int i = 0; i < count; ++i) {
        // Numbers start at 1, so the last entry's number equals count, which readsMillionEntries
        // checks.
        bytes.append(line, formatSubripIndex(i + 1, line)).append('\n');
        // Entry i runs from i*2000 to i*2000+1500 ms. For example, entry index 3 gets 6000 to
        // 7500, that is 00:00:06,000 --> 00:00:07,500. qint64 keeps the product from overflowing
        // an int for large counts.
        bytes.append(line, formatSubripTiming(qint64(i) * 2000, qint64(i) * 2000 + 1500, line)).append('\n');
        // Appends only the text and its two line breaks, leaving out the closing NUL.
        bytes.append(text, int(sizeof text) - 1);
    }
    return bytes;
}

} // namespace

// QtTest runs each private slot as a test function in declaration order. For a slot with a
// matching _data slot, it runs once per row that the _data slot adds.
class TestSubrip : public QObject
{
    Q_OBJECT

private slots:
    // Reading: entry boundaries, file style, raw lines, encoding refusals, lenient forms, blocks
    // without a timing line, typed arrows, and how several problems are reported.
    void readsEntries_data();
    void readsEntries();
    void keepsFileStyle_data();
    void keepsFileStyle();
    void keepsRawLines();
    void rejectsBrokenInput_data();
    void rejectsBrokenInput();
    void readsLenientFormsAndWritesThemBack_data();
    void readsLenientFormsAndWritesThemBack();
    void keepsEntryWithoutTimingLine_data();
    void keepsEntryWithoutTimingLine();
    void opensFilmWithArrowsTypedOtherwise();
    void neverSwallowsAnEntry_data();
    void neverSwallowsAnEntry();
    void refusalNamesEveryProblem_data();
    void refusalNamesEveryProblem();

    // Writing from a document: untouched round trips, formatting entries that have no raw lines,
    // and cleaning replacement texts so that they read back as the same entries.
    void writesUntouchedDocumentBack_data();
    void writesUntouchedDocumentBack();
    void formatsLinesItDoesNotHave();
    void replacementTextReadsBack_data();
    void replacementTextReadsBack();

    // Files and resources: atomic replacement through OutputFile, temporary files, refusal of
    // special or oversized files, entry and text limits, a million-entry film, and address-space
    // limits.
    void writeFileReplacesAndReadsBack();
    void writeFileInPiecesMatchesWholeWrite();
    void writeFileFailsWithoutDirectory();
    void writeFileFailureKeepsEarlierFile();
    void writeFileShowsNoTemporaryName();
    void killedSaveLeavesNoCopy();
    void saveRemovesStaleTemporaryFiles();
    void readFileRefuses_data();
    void readFileRefuses();
    void limits_data();
    void limits();
    void readsMillionEntries();
    void memoryStaysBounded_data();
    void memoryStaysBounded();
};

// Each row is a whole file plus what parsing must give: the entry numbers, a flat start/end list
// and the texts, all in file order.
void TestSubrip::readsEntries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Numbers>("numbers");
    // Two values per entry. For example {1000, 2000, 3000, 4000} means 00:00:01 to 00:00:02, then
    // 00:00:03 to 00:00:04.
    QTest::addColumn<Numbers>("times"); // start, end of each entry
    QTest::addColumn<QStringList>("texts");

    // The base file: no final blank line, LF endings. The rows below rewrite its line breaks or
    // its surroundings, and every one must still give the same two entries.
    const QByteArray twoEntries("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n");
    const Numbers twoNumbers { 1, 2 };
    const Numbers twoTimes { 1000, 2000, 3000, 4000 };
    const QStringList twoTexts { QStringLiteral("One"), QStringLiteral("Two") };

    QTest::newRow("LF") << twoEntries << twoNumbers << twoTimes << twoTexts;
    // A UTF-8 byte order mark at the start is not part of the first index line.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" + twoEntries) << twoNumbers << twoTimes << twoTexts;
    // Every line-ending style below must split lines the same way. replace works on a copy, so
    // twoEntries stays as it is.
    QTest::newRow("CRLF") << QByteArray(twoEntries).replace("\n", "\r\n") << twoNumbers << twoTimes << twoTexts;
    // Bare CR line breaks, as older Mac tools wrote them.
    QTest::newRow("CR only") << QByteArray(twoEntries).replace("\n", "\r") << twoNumbers << twoTimes << twoTexts;
    // CR CR LF must count as a single line break. Read as two, it would add blank lines that end
    // entries or change texts.
    QTest::newRow("CR CR LF") << QByteArray(twoEntries).replace("\n", "\r\r\n") << twoNumbers << twoTimes << twoTexts;
    // Every style mixed within one file, including "\r\r\n" followed by "\n", which gives exactly
    // one blank line between the entries.
    QTest::newRow("mixed line endings") << QByteArray(
        "1\r\n00:00:01,000 --> 00:00:02,000\nOne\r\r\n\n2\r00:00:03,000 --> 00:00:04,000\r\nTwo\n")
                                        << twoNumbers << twoTimes << twoTexts;
    // The last text ends at end of file with no line break.
    QTest::newRow("no final line break") << twoEntries.left(twoEntries.size() - 1) << twoNumbers << twoTimes
                                         << twoTexts;
    // "2" right after the text "One", followed by a timing line, starts a new entry even without a
    // blank line.
    QTest::newRow("no blank line between entries")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n") << twoNumbers
        << twoTimes << twoTexts;
    // Blank lines before, between and after entries add nothing to any text.
    QTest::newRow("several blank lines") << QByteArray("\n\n\n1\n00:00:01,000 --> 00:00:02,000\nOne\n\n\n\n2\n"
                                                       "00:00:03,000 --> 00:00:04,000\nTwo\n\n\n\n")
                                         << twoNumbers << twoTimes << twoTexts;
    // Lines of only spaces and tabs separate entries as blank lines do.
    QTest::newRow("whitespace-only separator line")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n \t \n2\n00:00:03,000 --> 00:00:04,000\nTwo\n  \n")
        << twoNumbers << twoTimes << twoTexts;
    // A byte order mark later in the file, in front of an index, is skipped there as well.
    QTest::newRow("byte order mark glued to a later index")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n\xEF\xBB\xBF"
                      "2\n00:00:03,000 --> 00:00:04,000\nTwo\n")
        << twoNumbers << twoTimes << twoTexts;

    // Text is kept verbatim, blank lines inside included.
    QTest::newRow("blank line inside text")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nA\n\nB\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n")
        << twoNumbers << twoTimes << QStringList { QStringLiteral("A\n\nB"), QStringLiteral("Two") };
    // The empty first line is kept as a leading "\n" in the text, and CRLF inside the text becomes
    // "\n".
    QTest::newRow("empty first text line")
        << QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\n\r\nX\r\n\r\n") << Numbers { 1 } << Numbers { 1000, 2000 }
        << QStringList { QStringLiteral("\nX") };
    // A timing line directly followed by a blank line gives an empty text, a null QString, not a
    // missing entry.
    QTest::newRow("empty text") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> "
                                              "00:00:04,000\nTwo\n")
                                << twoNumbers << twoTimes << QStringList { QString(), QStringLiteral("Two") };
    // A file that ends right after the timing line still gives an entry, with empty text.
    QTest::newRow("empty text at end of file") << QByteArray("1\n00:00:01,000 --> 00:00:02,000") << Numbers { 1 }
                                               << Numbers { 1000, 2000 } << QStringList { QString() };
    // A line of digits after a text line is text and not the next index, because no timing line
    // follows it.
    QTest::newRow("digit-only text lines")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n1984\n\n2\n00:00:03,000 --> 00:00:04,000\n2015\n")
        << twoNumbers << twoTimes << QStringList { QStringLiteral("1984"), QStringLiteral("2015") };
    // Leading spaces, tags, entities, tabs and brace codes pass through unchanged.
    QTest::newRow("spaces, tags and entities verbatim")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n  <i>a</i> &amp;\t\n{\\an8}b\n") << Numbers { 1 }
        << Numbers { 1000, 2000 } << QStringList { QStringLiteral("  <i>a</i> &amp;\t\n{\\an8}b") };
    // An arrow in a line that does not start with a time is plain text.
    QTest::newRow("arrow in prose") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\ngo --> there\n") << Numbers { 1 }
                                    << Numbers { 1000, 2000 } << QStringList { QStringLiteral("go --> there") };
    // A line that only opens with a number is text, arrow or not: no timing line, no entry of its own.
    QTest::newRow("clock time and an arrow in a text")
        << QByteArray(
               "1\n00:00:01,000 --> 00:00:02,000\nAt\n12:30 --> lunch\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n")
        << twoNumbers << twoTimes << QStringList { QStringLiteral("At\n12:30 --> lunch"), QStringLiteral("Two") };
    // Digits and arrows do not make a timing line. The text keeps both of its lines.
    QTest::newRow("countdown in a text") << QByteArray(
        "1\n00:00:01,000 --> 00:00:02,000\n3 --> 2 --> 1\nGo!\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n")
                                         << twoNumbers << twoTimes
                                         << QStringList { QStringLiteral("3 --> 2 --> 1\nGo!"), QStringLiteral("Two") };
    // A whole time before the arrow with words after it: the line stays in the text of entry 1 and
    // does not start an entry.
    QTest::newRow("whole time, then words, in a text")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n10:00:00 --> later\n") << Numbers { 1 }
        << Numbers { 1000, 2000 } << QStringList { QStringLiteral("One\n10:00:00 --> later") };
    // U+2028, U+0085, U+FEFF and U+FFFD are not line breaks and are not stripped inside a text.
    QTest::newRow("line separators and U+FEFF kept in text")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\xEF\xBB\xBF"
                      "a\xE2\x80\xA8"
                      "b\xC2\x85\xEF\xBF\xBD\n")
        << Numbers { 1 } << Numbers { 1000, 2000 }
        << QStringList { QString(QChar(0xFEFF)) + QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b")
               + QChar(0x85) + QChar(0xFFFD) };

    // Numbers as written, in file order.
    QTest::newRow("index with leading zeros") << QByteArray("007\n00:00:01,000 --> 00:00:02,000\nX\n") << Numbers { 7 }
                                              << Numbers { 1000, 2000 } << QStringList { QStringLiteral("X") };
    // Numbers are kept as written, even repeated or decreasing, and times may go backwards. The
    // last entry starts and ends at the same time.
    QTest::newRow("duplicate and decreasing numbers")
        << QByteArray("5\n00:00:09,000 --> 00:00:10,000\nA\n\n5\n00:00:01,000 --> 00:00:02,000\nB\n\n"
                      "3\n00:00:01,000 --> 00:00:01,000\nC\n")
        << Numbers { 5, 5, 3 } << Numbers { 9000, 10000, 1000, 2000, 1000, 1000 }
        << QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    // The largest qint64 still parses. One more is refused in rejectsBrokenInput.
    QTest::newRow("largest 64-bit index") << QByteArray("9223372036854775807\n00:00:01,000 --> 00:00:02,000\nX\n")
                                          << Numbers { std::numeric_limits<qint64>::max() } << Numbers { 1000, 2000 }
                                          << QStringList { QStringLiteral("X") };
    // A bare timing line starts an entry. Its number counts on from the previous one, and the
    // first entry gets 1.
    QTest::newRow("timing lines without index")
        << QByteArray("00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 00:00:04,000\nTwo\n") << twoNumbers
        << twoTimes << twoTexts;
    // A bare timing line after entry 41 is numbered 42.
    QTest::newRow("timing line without index after a numbered entry")
        << QByteArray("41\n00:00:01,000 --> 00:00:02,000\nOne\n00:00:03,000 --> 00:00:04,000\nTwo\n")
        << Numbers { 41, 42 } << twoTimes << twoTexts;

    // Time stamps.
    QTest::newRow("dot before milliseconds") << QByteArray("1\n00:00:01.250 --> 00:00:02.5\nX\n") << Numbers { 1 }
                                             << Numbers { 1250, 2005 } << QStringList { QStringLiteral("X") };
    // Hours may have one digit or more than two. 100 hours is 100*3600000 = 360000000 ms.
    QTest::newRow("one- and three-digit hours") << QByteArray("1\n0:00:01,000 --> 100:00:00,000\nX\n") << Numbers { 1 }
                                                << Numbers { 1000, 360000000 } << QStringList { QStringLiteral("X") };
    // Fields with one digit each: 1:2:3,4 is 3600000 + 120000 + 3000 + 4 = 3723004. The
    // milliseconds field is a count, so ",45" adds 45.
    QTest::newRow("one-digit fields") << QByteArray("1\n1:2:3,4 --> 01:02:03,45\nX\n") << Numbers { 1 }
                                      << Numbers { 3723004, 3723045 } << QStringList { QStringLiteral("X") };
    // Times without a milliseconds field are whole seconds.
    QTest::newRow("missing milliseconds") << QByteArray("1\n00:00:01 --> 00:00:02\nX\n") << Numbers { 1 }
                                          << Numbers { 1000, 2000 } << QStringList { QStringLiteral("X") };
    // A leading minus negates the whole time: -01:00:00,500 is -(3600000 + 500) = -3600500.
    QTest::newRow("negative times") << QByteArray("1\n-00:00:01,000 --> -01:00:00,500\nX\n") << Numbers { 1 }
                                    << Numbers { -1000, -3600500 } << QStringList { QStringLiteral("X") };
    // Position coordinates after the end time are ignored for the times. keepsRawLines shows they
    // survive in the raw timing line.
    QTest::newRow("coordinates after end time")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000  X1:100 X2:600 Y1:20 Y2:50\nX\n") << Numbers { 1 }
        << Numbers { 1000, 2000 } << QStringList { QStringLiteral("X") };
    // Spaces and tabs around the index and the timing line are allowed, and the arrow needs no
    // spaces around it.
    QTest::newRow("arrow without spaces") << QByteArray(" 1 \n\t00:00:01,000-->00:00:02,000 \nX\n") << Numbers { 1 }
                                          << Numbers { 1000, 2000 } << QStringList { QStringLiteral("X") };

    // Arrows typed otherwise between two whole times: each line is an entry's timing line.
    QTest::newRow("arrow typed \"- >\"") << QByteArray("1\n00:01:02,345 - > 00:01:04,567\nX\n") << Numbers { 1 }
                                         << Numbers { 62345, 64567 } << QStringList { QStringLiteral("X") };
    // The typed arrow also works after several blank lines and without an index line, numbered 1
    // and 2 in order.
    QTest::newRow("arrows typed \"- >\" after blank lines and without numbers")
        << QByteArray("1\n00:00:01,000 - > 00:00:02,000\nOne\n\n\n00:00:03,000 - > 00:00:04,000\nTwo\n") << twoNumbers
        << twoTimes << twoTexts;
    // "->" with or without spaces, between two whole times.
    QTest::newRow("short arrows") << QByteArray(
        "1\n00:00:01,000 -> 00:00:02,000\nOne\n\n2\n00:00:03,000->00:00:04,000\nTwo\n")
                                  << twoNumbers << twoTimes << twoTexts;
    // A doubled head "-->>" and dashes spread out with spaces, "- - >", both count as arrows.
    QTest::newRow("arrows with two heads or spaced dashes")
        << QByteArray("1\n00:00:01,000 -->> 00:00:02,000\nOne\n\n2\n00:00:03,000 - - > 00:00:04,000\nTwo\n")
        << twoNumbers << twoTimes << twoTexts;
    // An en dash or two em dashes followed by ">" are arrows too. These bytes are the UTF-8 forms
    // named in the row.
    QTest::newRow("arrows of an en dash and an em dash") << QByteArray(
        "1\n00:00:01,000 \xE2\x80\x93> 00:00:02,000\nOne\n\n2\n00:00:03,000 \xE2\x80\x94\xE2\x80\x94> "
        "00:00:04,000\nTwo\n") << twoNumbers << twoTimes << twoTexts;
    // A negative start with a dot, "-0:0:1.5", is -(1000 + 5) = -1005. The end "-00:00:02,000" is
    // -2000, and the coordinate after it is ignored.
    QTest::newRow("typed arrow, then a negative end and coordinates")
        << QByteArray("1\n-0:0:1.5 - > -00:00:02,000 X1:1\nX\n") << Numbers { 1 } << Numbers { -1005, -2000 }
        << QStringList { QStringLiteral("X") };
    // The full stop stuck to the end time is ignored, and 00:00:02,500 gives 2500.
    QTest::newRow("typed arrow and a stray full stop after the end")
        << QByteArray("1\n00:00:01,000 - > 00:00:02,500.\nX\n") << Numbers { 1 } << Numbers { 1000, 2500 }
        << QStringList { QStringLiteral("X") };
    // Even right after a text line, an index followed by a timing line with a typed arrow starts
    // entry 2.
    QTest::newRow("no blank line before a typed arrow")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 - > 00:00:04,000\nTwo\n") << twoNumbers
        << twoTimes << twoTexts;
    // Such arrows are typed in prose too: without a whole time on each side, the line is text.
    QTest::newRow("short arrows in texts")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n3 -> 2 -> 1\n12:30 -> lunch\n10:00:00 - > later\n"
                      "00:00:03 -> 04:05\n")
        << Numbers { 1 } << Numbers { 1000, 2000 }
        << QStringList { QStringLiteral("3 -> 2 -> 1\n12:30 -> lunch\n10:00:00 - > later\n00:00:03 -> 04:05") };
    // A plain dash or a double dash with no ">" head is never an arrow, even with whole times on
    // both sides.
    QTest::newRow("dashes without a head between two times in a text")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nfrom 10:00:00 - 11:00:00\n10:00:00 -- 11:00:00\n")
        << Numbers { 1 } << Numbers { 1000, 2000 }
        << QStringList { QStringLiteral("from 10:00:00 - 11:00:00\n10:00:00 -- 11:00:00") };

    // Empty input gives an empty but valid document, not a refusal.
    QTest::newRow("empty file") << QByteArray() << Numbers {} << Numbers {} << QStringList {};
    // A file holding only a byte order mark is an empty document.
    QTest::newRow("byte order mark only") << QByteArray("\xEF\xBB\xBF") << Numbers {} << Numbers {} << QStringList {};
    // Blank lines only, of any line-ending style, give no entries and no error.
    QTest::newRow("blank lines only") << QByteArray("\r\n \t\r\n\n") << Numbers {} << Numbers {} << QStringList {};
}

// Parses the row's file and compares numbers, flattened times and texts with the row's
// expectations.
void TestSubrip::readsEntries()
{
    QFETCH(QByteArray, file);
    QFETCH(Numbers, numbers);
    QFETCH(Numbers, times);
    QFETCH(QStringList, texts);

    const SubripReadResult result = parseSubrip(file);
    // The parser's own cause is shown if it refuses. After this check result.document holds a
    // value, which the next line relies on.
    QVERIFY2(result.ok(), qPrintable(result.error));
    const SubtitleDocument &document = *result.document;
    Numbers readNumbers, readTimes;
    for (const SubtitleItem &item : document) {
        readNumbers << item.number;
        readTimes << item.startTime << item.endTime;
    }
    QCOMPARE(readNumbers, numbers);
    QCOMPARE(readTimes, times);
    QCOMPARE(textsOf(document), texts);
}

// Each row gives a file and the style it must be written back in: whether a byte order mark leads
// the file, and the line ending the writer uses.
void TestSubrip::keepsFileStyle_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("byteOrderMark");
    QTest::addColumn<QByteArray>("lineEnding");

    QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF"
                                                "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n")
                                  << true << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nA\n") << false << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("1\r00:00:01,000 --> 00:00:02,000\rA\r") << false << QByteArray("\r");
    QTest::newRow("CR CR LF counts as CRLF")
        << QByteArray("1\r\r\n00:00:01,000 --> 00:00:02,000\r\r\nA\r\n") << false << QByteArray("\r\n");
    // Counted over the whole file: one CRLF against two LF breaks, so LF wins.
    QTest::newRow("most frequent wins") << QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\nA\n") << false
                                        << QByteArray("\n");
    // One CRLF and one LF: on a tie, the break that comes first in the file decides.
    QTest::newRow("tie goes to the first seen")
        << QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\nA") << false << QByteArray("\r\n");
    // With no line break at all, the document's line ending is CRLF.
    QTest::newRow("no line break at all") << QByteArray("00:00:01,000 --> 00:00:02,000") << false << QByteArray("\r\n");
    // The byte order mark is recorded even when the file has no entries.
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << true << QByteArray("\r\n");
}

// Only the style fields are checked here. The entries are covered by readsEntries.
void TestSubrip::keepsFileStyle()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, byteOrderMark);
    QFETCH(QByteArray, lineEnding);

    const SubripReadResult result = parseSubrip(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.document->hasByteOrderMark, byteOrderMark);
    QCOMPARE(result.document->lineEnding, lineEnding);
}

// Raw lines are kept only where writing the number and times would not give them back.
void TestSubrip::keepsRawLines()
{
    // Four entries, each chosen so that either the index or the timing line would come out
    // different if it were formatted from the parsed values.
    const SubtitleDocument document
        = parsedOrFail("007 \r\n00:00:01,5 --> 00:00:02.000 X1:1 X2:2 Y1:3 Y2:4\r\nA\r\n\r\n"
                       "00:00:03,000 --> 00:00:04,000\r\nB\r\n\r\n"
                       "9\r\n100:00:05,000 --> 100:00:06,000\r\nC\r\n\r\n"
                       "10\r\n00:00:07,000  --> 00:00:08,000\r\nD\r\n");
    // All four blocks give entries, whatever their raw lines.
    QCOMPARE(document.size(), 4);
    // "007 " formats back as "7", so the original line is kept, trailing space included.
    QCOMPARE(document.at(0).rawIndexLine, QByteArray("007 "));
    // The ",5" fraction, the dot and the coordinates cannot come from formatting, so the whole
    // timing line is kept.
    QCOMPARE(document.at(0).rawTimingLine, QByteArray("00:00:01,5 --> 00:00:02.000 X1:1 X2:2 Y1:3 Y2:4"));
    // No index line was in the file, so nothing is kept. The writer then writes no number above
    // the timing line, as writesUntouchedDocumentBack shows.
    QCOMPARE(document.at(1).rawIndexLine, QByteArray());
    QCOMPARE(document.at(1).rawTimingLine, QByteArray());
    // The bare timing line follows "007", so it is numbered 7 + 1 = 8.
    QCOMPARE(document.at(1).number, qint64(8));
    // A three-digit hour formats back the same, so nothing is kept for entry 3.
    QCOMPARE(document.at(2).rawIndexLine, QByteArray());
    QCOMPARE(document.at(2).rawTimingLine, QByteArray());
    // 100 hours and 5 seconds: 360000000 + 5000 = 360005000 ms.
    QCOMPARE(document.at(2).startTime, qint64(360005000));
    // "10" formats back exactly, so it is not kept, but the double space before the arrow is, in
    // the raw timing line.
    QCOMPARE(document.at(3).rawIndexLine, QByteArray());
    QCOMPARE(document.at(3).rawTimingLine, QByteArray("00:00:07,000  --> 00:00:08,000"));

    // Counted, the first few named by line, for the status bar.
    const SubripReadResult result = parseSubrip("007 \r\n00:00:01,5 --> 00:00:02.000\r\nA\r\n\r\n"
                                                "2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n\r\n"
                                                "3\r\n00:00:07,000  --> 00:00:08,000\r\nD\r\n");
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Three raw lines are kept: the index "007 ", the ",5" timing line and the double-spaced
    // timing line.
    QCOMPARE(result.asWrittenCount, 3);
    // The kept lines are named by file line: 1 and 2 are the first entry's index and timing, and
    // 10 is the third entry's timing line, since each entry takes four lines.
    QCOMPARE(result.asWrittenLines, QVector<int>({ 1, 2, 10 }));
    QByteArray many;
    // Eight entries whose index lines all read "i x", each kept raw. Each entry takes four lines:
    // index, timing, text, blank.
    for (int i = 1; i <= 8; ++i)
        many += QByteArray::number(i) + " x\n00:00:0" + QByteArray::number(i) + ",000 --> 00:00:09,000\nT\n\n";
    const SubripReadResult typos = parseSubrip(many);
    QVERIFY2(typos.ok(), qPrintable(typos.error));
    QCOMPARE(typos.asWrittenCount, 8);
    // All eight are counted, but only the first five lines are named: 1, 5, 9, 13 and 17.
    QCOMPARE(typos.asWrittenLines, QVector<int>({ 1, 5, 9, 13, 17 }));
    // A file that formats back exactly keeps no raw lines.
    QCOMPARE(parseSubrip("1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n").asWrittenCount, 0);
}

// Each row is a file that must be refused, plus a part the cause must contain.
void TestSubrip::rejectsBrokenInput_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expectedCause");

    // Offsets count from the first byte of the file, BOM included.
    QTest::newRow("overlong encoding") << QByteArray(kHead + "\xC0\xAF\n") << QStringLiteral("byte 32 (line 3)");
    QTest::newRow("overlong three-byte encoding")
        << QByteArray(kHead + "\xE0\x80\xAF\n") << QStringLiteral("byte 32 (line 3)");
    QTest::newRow("overlong four-byte encoding")
        << QByteArray(kHead + "\xF0\x80\x80\xAF\n") << QStringLiteral("byte 32 (line 3)");
    // The surrogate's lead byte comes after "a", so the offset is 32 + 1 = 33.
    QTest::newRow("UTF-16 surrogate") << QByteArray(kHead + "a\xED\xA0\x80\n") << QStringLiteral("byte 33 (line 3)");
    // "ab" takes offsets 32 and 33, so the cut-off sequence is reported at 34.
    QTest::newRow("sequence cut off at end of file")
        << QByteArray(kHead + "ab\xE2\x82") << QStringLiteral("byte 34 (line 3)");
    // A continuation byte with no lead byte is refused where it stands.
    QTest::newRow("lone continuation byte") << QByteArray(kHead + "\x80") << QStringLiteral("byte 32 (line 3)");
    QTest::newRow("F5 lead byte") << QByteArray(kHead + "\xF5\x80\x80\x80") << QStringLiteral("byte 32 (line 3)");
    // A lead byte above the Unicode range is refused, as is a valid-looking sequence above
    // U+10FFFF.
    QTest::newRow("above U+10FFFF") << QByteArray(kHead + "\xF4\x90\x80\x80") << QStringLiteral("byte 32 (line 3)");
    // The byte order mark counts toward the offset: 3 + 32 + "caf" (3) = 38.
    QTest::newRow("Latin-1 deep in the file")
        << QByteArray("\xEF\xBB\xBF" + kHead + "caf\xE9\n") << QStringLiteral("byte 38 (line 3)");
    // NUL gets its own wording after the position. "a" puts it at 33.
    QTest::newRow("NUL") << QByteArray(kHead + QByteArray("a\0b", 3)) << QStringLiteral("byte 33 (line 3): NUL");
    // The first byte, FF, can never start UTF-8, so the cause names byte 0. The trailing space
    // keeps "byte 0" from matching a longer offset such as "byte 05".
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE\x31\x00\x0A\x00", 6) << QStringLiteral("byte 0 ");
    // Without a byte order mark, "1" is valid and the zero after it is the first bad byte, at
    // offset 1.
    QTest::newRow("UTF-16LE without BOM") << QByteArray("\x31\x00\x0A\x00", 4) << QStringLiteral("byte 1 ");

    QTest::newRow("text without a single timing line")
        << QByteArray("\nCredits: somebody\nand nobody else\n") << QStringLiteral("line 2: expected an entry");
    QTest::newRow("index separated from its timing")
        << QByteArray("1\n\n00:00:01,000 --> 00:00:02,000\nX\n") << QStringLiteral("line 1: expected");
    QTest::newRow("subtitle number alone above the next entry's number")
        << QByteArray(kHead + "Hello\n\n2\n3\n00:00:05,000 --> 00:00:06,000\nAgain\n")
        << QStringLiteral("line 5: expected a timing line after the subtitle number \"2\"");
    QTest::newRow("arrow typed \"- >\" without an end after an index") << QByteArray(
        kHead + "Hello\n\n2\n00:00:03,000 - >\nWorld\n") << QStringLiteral("line 6: malformed timing line");
    QTest::newRow("bare timing line with the arrow typed \"- >\" and an end without hours") << QByteArray(
        kHead + "Hello\n\n00:00:03,000 - > 00:04,000\nWorld\n") << QStringLiteral("line 5: malformed timing line");
    QTest::newRow("subtitle number at the end of the file")
        << QByteArray(kHead + "Hello\n\n2\n") << QStringLiteral("line 5: expected a timing line");
    QTest::newRow("broken bare timing after an entry")
        << QByteArray(kHead + "Hello\n\n00:00:03,000 ->\nWorld\n") << QStringLiteral("line 5: malformed timing line");
    // After an index, times without hours on both sides of "->" are refused.
    QTest::newRow("short arrow between times without hours after an index") << QByteArray(
        kHead + "Hello\n\n2\n00:03,000 -> 00:04,000\nWorld\n") << QStringLiteral("line 6: malformed timing line");
    // ">-" is not an arrow, so the line after the index is malformed.
    QTest::newRow("arrow with its head first after an index")
        << QByteArray(kHead + "Hello\n\n2\n00:00:03,000 >- 00:00:04,000\nWorld\n")
        << QStringLiteral("line 6: malformed timing line");
    // A timing line must start with a time.
    QTest::newRow("timing line without its start") << QByteArray(kHead + "Hello\n\n2\n--> 00:00:04,000\nWorld\n")
                                                   << QStringLiteral("line 6: malformed timing line");
    // 2^63, one more than the largest qint64 at 9223372036854775807, is refused as out of range.
    QTest::newRow("index beyond 64 bits")
        << QByteArray(kHead + "Hello\n\n9223372036854775808\n00:00:03,000 --> 00:00:04,000\nWorld\n")
        << QStringLiteral("line 5: subtitle number out of range");
    // The 500-character line must be cut down in the cause, which rejectsBrokenInput keeps under
    // 120 characters.
    QTest::newRow("long offending line is shortened")
        << QByteArray(kHead + "A\n\n" + QByteArray(500, 'x') + " -> y\n") << QStringLiteral("line 5: malformed timing");
}

// Checks that each row is refused, that the cause names the expected position or problem, and that
// the cause stays short enough for the status bar.
void TestSubrip::rejectsBrokenInput()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expectedCause);

    const SubripReadResult result = parseSubrip(file);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(expectedCause), qPrintable(result.error));
    // Limits every cause to under 120 characters, so a row that quotes a long line fails unless
    // the quote is shortened.
    QVERIFY2(result.error.size() < 120, qPrintable(result.error));
}

// Files the reader accepts with a loose form. Each is already laid out as the writer would write
// it, so writing it back must give the same bytes.
void TestSubrip::readsLenientFormsAndWritesThemBack_data()
{
    QTest::addColumn<QByteArray>("file"); // as the writer lays it out, so written back it is the same bytes
    QTest::addColumn<Numbers>("numbers");
    QTest::addColumn<Numbers>("times"); // start, end of each entry
    // The exact bytes the document keeps from before its first entry. They are empty when the file
    // opens with an entry.
    QTest::addColumn<QByteArray>("preamble");

    const QByteArray second("2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n");
    const QByteArray entries = kHead + "One\n\n" + second;
    const Numbers oneTwo { 1, 2 };
    const Numbers twoTimes { 1000, 2000, 3000, 4000 };

    // A comment line before the first entry becomes the preamble, not an entry or an error.
    QTest::newRow("comment line before the first entry")
        << QByteArray("# https://example.org/subtitles\n" + entries) << oneTwo << twoTimes
        << QByteArray("# https://example.org/subtitles\n");
    QTest::newRow("header and a blank line before the first entry")
        << QByteArray("WEBVTT\n\n" + entries) << oneTwo << twoTimes << QByteArray("WEBVTT\n\n");
    QTest::newRow("credits before the first entry")
        << QByteArray("Credits: somebody\n  \nand nobody else\n\n" + entries) << oneTwo << twoTimes
        << QByteArray("Credits: somebody\n  \nand nobody else\n\n");
    // The stray full stop is dropped from the times but kept in the raw line: 3*60000 + 25980 =
    // 205980.
    QTest::newRow("stray full stop after the end time")
        << QByteArray("1\n00:03:25,980 --> 00:03:27,500.\nOne\n\n" + second) << oneTwo
        << Numbers { 205980, 207500, 3000, 4000 } << QByteArray();
    // The quote's UTF-8 bytes stuck to the end time do not change 724780 (12*60000 + 4780).
    QTest::newRow("curly quote glued to the end time")
        << QByteArray("1\n00:12:04,000 --> 00:12:04,780\xE2\x80\x9D\nOne\n\n" + second) << oneTwo
        << Numbers { 724000, 724780, 3000, 4000 } << QByteArray();
    // A four-digit "0000" field is read as 0 ms.
    QTest::newRow("four-digit milliseconds")
        << QByteArray("1\n00:00:01,0000 --> 00:00:02,000\nOne\n\n" + second) << oneTwo << twoTimes << QByteArray();
    // With no end time, the end equals the start, 1000 and 1000.
    QTest::newRow("end time missing") << QByteArray("1\n00:00:01,000 -->\nOne\n\n" + second) << oneTwo
                                      << Numbers { 1000, 1000, 3000, 4000 } << QByteArray();
    // The seconds field stops at "x" and gives 0, and the ",500" after it is not counted: 00:01:0
    // is 60000.
    QTest::newRow("letter in a field, read as far as it goes")
        << QByteArray("1\n00:01:0x,500 --> 00:01:05,000\nOne\n\n" + second) << oneTwo
        << Numbers { 60000, 65000, 3000, 4000 } << QByteArray();
    QTest::newRow("long arrow") << QByteArray("1\n00:00:01,000 ---> 00:00:02,000\nOne\n\n" + second) << oneTwo
                                << twoTimes << QByteArray();
    QTest::newRow("arrows typed \"- >\" and \"->\"")
        << QByteArray("1\n00:00:01,000 - > 00:00:02,000\nOne\n\n2\n00:00:03,000->00:00:04,000\nTwo\n\n") << oneTwo
        << twoTimes << QByteArray();
    QTest::newRow("arrows with two heads and of an em dash, without numbers")
        << QByteArray("00:00:01,000 -->> 00:00:02,000\nOne\n\n00:00:03,000  \xE2\x80\x94>  00:00:04,000 X1:1\nTwo\n\n")
        << oneTwo << twoTimes << QByteArray();
    // An index line is read up to the first non-digit: "67 2" is 67 and "2122 que" is 2122.
    QTest::newRow("index with junk after the number")
        << QByteArray("67 2\n00:00:01,000 --> 00:00:02,000\nOne\n\n2122 que\n00:00:03,000 --> 00:00:04,000\nTwo\n\n")
        << Numbers { 67, 2122 } << twoTimes << QByteArray();
    // "2a" gives 2 here. readsLenientFormsAndWritesThemBack_data's last row shows a line of words
    // taking the previous number plus one.
    QTest::newRow("non-numeric index") << QByteArray(kHead + "One\n\n2a\n00:00:03,000 --> 00:00:04,000\nTwo\n\n")
                                       << oneTwo << twoTimes << QByteArray();
    // A word line as index takes number 1 + 1 = 2.
    QTest::newRow("index line of words") << QByteArray(kHead + "One\n\nsecond\n00:00:03,000 --> 00:00:04,000\nTwo\n\n")
                                         << oneTwo << twoTimes << QByteArray();
    // All at once: the preamble is stored with LF breaks although the file uses CRLF; "x" becomes
    // 67 + 1 = 68; "27,0000." is 207000; and "00:03:28 -->" gives 208000 for both start and end.
    QTest::newRow("everything at once, CRLF and BOM")
        << QByteArray("\xEF\xBB\xBF# made by hand\r\n\r\n67 2\r\n00:03:25,980 --> 00:03:27,0000.\r\nOne\r\n\r\n"
                      "x\r\n00:03:28 -->\r\nTwo\r\n\r\n")
        << Numbers { 67, 68 } << Numbers { 205980, 207000, 208000, 208000 } << QByteArray("# made by hand\n\n");
}

// Every entry is listed; untouched, the file is written back as it was; translated, its numbers,
// timing lines and the lines before the first entry are written back byte for byte.
void TestSubrip::readsLenientFormsAndWritesThemBack()
{
    // Reads the row, checks numbers, times, texts and preamble, then writes it back twice:
    // untouched, and with new texts.
    QFETCH(QByteArray, file);
    QFETCH(Numbers, numbers);
    QFETCH(Numbers, times);
    QFETCH(QByteArray, preamble);

    const SubripReadResult result = parseSubrip(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    const SubtitleDocument &document = *result.document;
    Numbers readNumbers, readTimes;
    for (const SubtitleItem &item : document) {
        readNumbers << item.number;
        readTimes << item.startTime << item.endTime;
    }
    QCOMPARE(readNumbers, numbers);
    QCOMPARE(readTimes, times);
    QCOMPARE(textsOf(document), QStringList({ QStringLiteral("One"), QStringLiteral("Two") }));
    // The preamble keeps its own form as stored, for example "# made by hand\n\n" for a CRLF file.
    QCOMPARE(document.preamble, preamble);
    // Raw index and timing lines, the preamble and the style together must rebuild the file byte
    // for byte.
    QCOMPARE(writeSubrip(document), file);

    // Only the texts change. Every raw line must still be written as read.
    SubtitleDocument translated = document;
    for (SubtitleItem &item : translated)
        item.text = QStringLiteral("\u8BD1\u6587 ") + item.text;
    const QByteArray written = writeSubrip(translated);
    QByteArray expected = file;
    // The expected bytes are the source with the prefix's UTF-8 bytes put after each line break
    // that comes before a text, so every line except the texts must match.
    expected.replace("\nOne", "\n\xE8\xAF\x91\xE6\x96\x87 One").replace("\nTwo", "\n\xE8\xAF\x91\xE6\x96\x87 Two");
    QCOMPARE(written, expected);
    // The translated output must parse back into the document it was written from.
    QCOMPARE(parsedOrFail(written), translated);
}

// Files with blocks that hold a number and text but no timing line. keptLines gives the file line
// where each kept block starts.
void TestSubrip::keepsEntryWithoutTimingLine_data()
{
    QTest::addColumn<QByteArray>("file"); // as the writer lays it out
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QVector<int>>("keptLines");

    const QByteArray third("3\n00:00:05,000 --> 00:00:06,000\nThree\n\n");
    const QStringList oneThree { QStringLiteral("One"), QStringLiteral("Three") };
    QTest::newRow("between two entries") << QByteArray(kHead + "One\n\n2\nCaption text #2\n\n" + third) << oneThree
                                         << QVector<int> { 5 };
    QTest::newRow("at the end of the file") << QByteArray(kHead + "One\n\n2\nCaption text #2\n")
                                            << QStringList { QStringLiteral("One") } << QVector<int> { 5 };
    QTest::newRow("several lines, a blank one among them")
        << QByteArray(kHead + "One\n\n2\nCaption\nsecond line\n\nthird line\n\n" + third) << oneThree
        << QVector<int> { 5 };
    QTest::newRow("two in a row") << QByteArray(kHead + "One\n\n2\nA\n\n2b\nB\n\n4\nC\n\n" + third) << oneThree
                                  << QVector<int> { 5, 11 };
    QTest::newRow("after an empty text") << QByteArray(kHead + "\n2\nCaption\n\n" + third)
                                         << QStringList { QString(), QStringLiteral("Three") } << QVector<int> { 4 };
    // A number too large for qint64, followed by text, is kept as a block. It is refused only when
    // a timing line follows, as in rejectsBrokenInput.
    QTest::newRow("number beyond 64 bits")
        << QByteArray(kHead + "One\n\n99999999999999999999\nCaption\n\n" + third) << oneThree << QVector<int> { 5 };
    QTest::newRow("followed by an entry without a number")
        << QByteArray(kHead + "One\n\n2\nCaption\n\n00:00:05,000 --> 00:00:06,000\nThree\n\n") << oneThree
        << QVector<int> { 5 };
    QTest::newRow("before the first entry") << QByteArray("1\nCaption text #1\n\n" + third)
                                            << QStringList { QStringLiteral("Three") } << QVector<int> { 1 };
    QTest::newRow("a comment, then one before the first entry")
        << QByteArray("# made by hand\n\n1\nCaption\n\n" + third) << QStringList { QStringLiteral("Three") }
        << QVector<int> { 1, 3 };
    QTest::newRow("a comment before the first entry")
        << QByteArray("# made by hand\n" + third) << QStringList { QStringLiteral("Three") } << QVector<int> { 1 };
    QTest::newRow("CRLF and BOM") << QByteArray(
        "\xEF\xBB\xBF"
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n"
        "2\r\nCaption\r\n\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nThree\r\n\r\n")
                                  << oneThree << QVector<int> { 5 };
    // A file where every block has a timing line keeps nothing.
    QTest::newRow("nothing kept") << QByteArray(kHead + "One\n\n" + third) << oneThree << QVector<int> {};
}

// A number and a text without a timing line are no entry: the film opens, and the block is named, left out of
// the texts and written back as it was, translated or not.
void TestSubrip::keepsEntryWithoutTimingLine()
{
    // Reads the file, checks the entries and the kept lines, and writes it back exactly. Then it
    // changes the texts, writes, reads back and checks again.
    QFETCH(QByteArray, file);
    QFETCH(QStringList, texts);
    QFETCH(QVector<int>, keptLines);

    const SubripReadResult result = parseSubrip(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    const SubtitleDocument &document = *result.document;
    QCOMPARE(textsOf(document), texts);
    // Lists the lines that are neither an entry nor blank, which are the places shown to the user.
    QCOMPARE(result.keptLines, keptLines);
    // Kept blocks are written back where they stood, between the entries around them.
    QCOMPARE(writeSubrip(document), file);

    SubtitleDocument translated = document;
    for (SubtitleItem &item : translated)
        item.text = QStringLiteral("\u8BD1\u6587");
    const QByteArray written = writeSubrip(translated);
    const SubripReadResult back = parseSubrip(written);
    QVERIFY2(back.ok(), qPrintable(back.error));
    // The translated document reads back equal, so the kept blocks did not merge into any text.
    QCOMPARE(*back.document, translated);
    // The same number of blocks is still kept after the rewrite.
    QCOMPARE(back.keptLines.size(), keptLines.size());
    // The prefix appears exactly once per entry, so no kept block was translated and no entry was
    // lost.
    QCOMPARE(written.count("\xE8\xAF\x91\xE6\x96\x87"), texts.size());
}

// A film whose arrows were mostly typed "- >", as in a French release: every entry is listed, and the
// timing lines are written back as they were, translated or not.
void TestSubrip::opensFilmWithArrowsTypedOtherwise()
{
    // Six CRLF entries with a byte order mark. Entries 2, 3, 5 and 6 use "- >", entry 6 with two
    // spaces after it, and the texts of 4 and 5 hold short arrows that must stay text.
    const QByteArray film("\xEF\xBB\xBF"
                          "1\r\n00:01:02,345 --> 00:01:04,567\r\n<i>Il \xC3\xA9tait une fois...</i>\r\n\r\n"
                          "2\r\n00:01:05,000 - > 00:01:07,250\r\n- O\xC3\xB9 vas-tu ?\r\n- \xC3\x80 la gare.\r\n\r\n"
                          "3\r\n00:01:08,100 - > 00:01:09,900\r\n\xC2\xAB Attends-moi ! \xC2\xBB\r\n\r\n"
                          "4\r\n00:01:10,000 --> 00:01:12,000\r\nTrois -> deux -> un.\r\n\r\n"
                          "5\r\n00:01:12,500 - > 00:01:15,000\r\n12:30 -> d\xC3\xA9jeuner\r\n\r\n"
                          "6\r\n00:01:15,500 - >  00:01:18,000\r\nFin.\r\n\r\n");
    const SubripReadResult result = parseSubrip(film);
    QVERIFY2(result.ok(), qPrintable(result.error));
    const SubtitleDocument &document = *result.document;
    QCOMPARE(document.size(), 6);
    Numbers numbers, times;
    for (const SubtitleItem &item : document) {
        numbers << item.number;
        times << item.startTime << item.endTime;
    }
    QCOMPARE(numbers, (Numbers { 1, 2, 3, 4, 5, 6 }));
    // Each time pairs minutes and seconds with milliseconds. For example, 00:01:02,345 is 60000 +
    // 2000 + 345 = 62345.
    QCOMPARE(times, (Numbers { 62345, 64567, 65000, 67250, 68100, 69900, 70000, 72000, 72500, 75000, 75500, 78000 }));
    QCOMPARE(document.at(1).text, QStringLiteral("- O\u00F9 vas-tu ?\n- \u00C0 la gare."));
    QCOMPARE(document.at(3).text, QStringLiteral("Trois -> deux -> un."));
    QCOMPARE(document.at(4).text, QStringLiteral("12:30 -> d\u00E9jeuner"));
    // The "- >" timing lines, kept raw, make the untouched output match the film byte for byte.
    QCOMPARE(writeSubrip(document), film);

    SubtitleDocument translated = document;
    for (SubtitleItem &item : translated)
        item.text = QStringLiteral("Once upon a time");
    const QByteArray written = writeSubrip(translated);
    // The raw timing line with its "- >" and its double space is written back unchanged under the
    // new text.
    QVERIFY(written.contains("\r\n2\r\n00:01:05,000 - > 00:01:07,250\r\nOnce upon a time\r\n"));
    QVERIFY(written.contains("\r\n6\r\n00:01:15,500 - >  00:01:18,000\r\nOnce upon a time\r\n"));
    QCOMPARE(parsedOrFail(written), translated);
}

// Files where one entry runs into the next with no blank line. secondHead is the second entry's
// first line as the writer puts it back.
void TestSubrip::neverSwallowsAnEntry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Numbers>("numbers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("secondHead"); // the second entry's first line, as written back

    const QStringList helloWorld { QStringLiteral("Hello"), QStringLiteral("World") };
    // Even with a broken timing line, an index right after a text line starts entry 2. Its end
    // time defaults to its start.
    QTest::newRow("no blank line, then a broken timing line")
        << QByteArray(kHead + "Hello\n2\n00:00:03,000 -->\nWorld\n") << Numbers { 1, 2 } << helloWorld
        << QByteArray("2");
    QTest::newRow("no blank line, then a junk index")
        << QByteArray(kHead + "Hello\n2a\n00:00:03,000 --> 00:00:04,000\nWorld\n") << Numbers { 1, 2 } << helloWorld
        << QByteArray("2a");
    QTest::newRow("no blank line, then a timing line with a stray character")
        << QByteArray(kHead + "Hello\n2\n00:00:03,000 --> 00:00:04,000.\nWorld\n") << Numbers { 1, 2 } << helloWorld
        << QByteArray("2");
    QTest::newRow("no blank line and no index")
        << QByteArray(kHead + "Hello\n00:00:03,000 --> 00:00:04,000x\nWorld\n") << Numbers { 1, 2 } << helloWorld
        << QByteArray("00:00:03,000 --> 00:00:04,000x");
    // A timing line right after another ends entry 1 with an empty text and starts entry 2.
    QTest::newRow("two timing lines in a row")
        << QByteArray(kHead + "00:00:03,000 --> 00:00:04,000\nWorld\n") << Numbers { 1, 2 }
        << QStringList { QString(), QStringLiteral("World") } << QByteArray("00:00:03,000 --> 00:00:04,000");
    QTest::newRow("no blank line, then an arrow typed \"- >\"")
        << QByteArray(kHead + "Hello\n2\n00:00:03,000 - > 00:00:04,000\nWorld\n") << Numbers { 1, 2 } << helloWorld
        << QByteArray("2");
    // A blank line inside entry 1's text does not stop it from being followed by entry 2, which
    // has a broken timing line.
    QTest::newRow("blank line inside the text, then a broken timing line")
        << QByteArray(kHead + "Hello\n\nthere\n\n2\n00:00:03,000 -->\nWorld\n") << Numbers { 1, 2 }
        << QStringList { QStringLiteral("Hello\n\nthere"), QStringLiteral("World") } << QByteArray("2");
}

// Checks the numbers and texts, then that entry 2 is written with a blank line before it and that
// the output keeps the same number of entries when read again.
void TestSubrip::neverSwallowsAnEntry()
{
    QFETCH(QByteArray, file);
    QFETCH(Numbers, numbers);
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, secondHead);

    const SubtitleDocument document = parsedOrFail(file);
    Numbers readNumbers;
    for (const SubtitleItem &item : document)
        readNumbers << item.number;
    QCOMPARE(readNumbers, numbers);
    QCOMPARE(textsOf(document), texts);
    const QByteArray written = writeSubrip(document);
    // The writer adds the blank line the source lacked, so entry 2 cannot join entry 1's text when
    // read again.
    QVERIFY2(written.contains("\n\n" + secondHead + "\n"), written.constData());
    // Reading the output again gives the same number of entries, so no entry is lost in a second
    // round.
    QCOMPARE(parsedOrFail(written).size(), document.size());
}

// Files with several problems. The cause must equal the expected text exactly, separators and
// order included.
void TestSubrip::refusalNamesEveryProblem_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expectedCause");

    QTest::newRow("four problems") << QByteArray(
        kHead + "A\n\n2\n\nB\n\n00:00:05,000 --> 00:00:06,000\nC\n\n4\n00:00:07,000 ->\nD\n\nx -> y\n\n5\n")
                                   << QStringLiteral("line 5: expected a timing line after the subtitle number \"2\"; "
                                                     "line 13: malformed timing line \"00:00:07,000 ->\"; "
                                                     "line 16: malformed timing line \"x -> y\"; 1 more: line 18");
    // Problems fall every 3 lines: 5, 8, ..., 62. Three are named, the other 17 are counted, ten
    // of them are listed, and an ellipsis stands for the rest.
    QTest::newRow("twenty problems") << QByteArray(kHead + QByteArray("A\n\nx -> y\n").repeated(20))
                                     << QStringLiteral(
                                            "line 5: malformed timing line \"x -> y\"; line 8: malformed timing "
                                            "line \"x -> y\"; line 11: malformed timing line \"x -> y\"; 17 "
                                            "more: lines 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, \u2026");

    // A broken timing line folds the entries after it into one long text: the broken line is named first.
    const QByteArray longText = QByteArray(kMaxSubripTextCharacters, 'x') + "\n\n3\n00:00:09,000 --> 00:00:10,000\nC\n";
    QTest::newRow("arrow typed \"- >\" without an end, then a text beyond the limit")
        << QByteArray(kHead + "A\n\n2\n00:00:03,000 - >\n" + longText)
        << QStringLiteral("line 6: malformed timing line \"00:00:03,000 - >\"; "
                          "line 3: text longer than 10000 characters: \"A\"");
    // Same fold as above, caused by times without hours around "->".
    QTest::newRow("short arrow between times without hours, then a text beyond the limit")
        << QByteArray(kHead + "A\n\n2\n00:03,000 -> 00:04,000\n" + longText)
        << QStringLiteral("line 6: malformed timing line \"00:03,000 -> 00:04,000\"; "
                          "line 3: text longer than 10000 characters: \"A\"");
    // Read as a timing line, the typed arrow leaves the long text to its own entry.
    QTest::newRow("arrow typed \"- >\", then a text beyond the limit")
        << QByteArray(kHead + "A\n\n2\n00:00:03,000 - > 00:00:04,000\n" + "y" + longText)
        << QStringLiteral("line 7: text longer than 10000 characters: \"") + QLatin1Char('y')
            + QString(59, QLatin1Char('x')) + QChar(0x2026) + QLatin1Char('"');
    // Same fold, caused by a bare number followed by a blank line. The number is named before the
    // limit it caused.
    QTest::newRow("subtitle number alone, then a text beyond the limit")
        << QByteArray(kHead + "A\n\n2\n\n" + longText)
        << QStringLiteral("line 5: expected a timing line after the subtitle number \"2\"; "
                          "line 3: text longer than 10000 characters: \"A\"");
}

// Compares the whole cause, so the order and shortening of the list are fixed.
void TestSubrip::refusalNamesEveryProblem()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expectedCause);

    const SubripReadResult result = parseSubrip(file);
    QVERIFY(!result.ok());
    QCOMPARE(result.error, expectedCause);
}

// Files that must come back byte for byte after a read and a write with no changes.
void TestSubrip::writesUntouchedDocumentBack_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF"
                                                "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\nline two\r\n\r\n"
                                                "2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\n\r\n");
    QTest::newRow("LF without BOM") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                                  "2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n");
    QTest::newRow("CR only") << QByteArray("1\r00:00:01,000 --> 00:00:02,000\rOne\r\r"
                                           "2\r00:00:03,000 --> 00:00:04,000\rTwo\r\r");
    // Odd stamps, repeated and spaced numbers, an empty text and a byte order mark inside a text
    // all rely on raw lines and kept texts to write back unchanged.
    QTest::newRow("odd stamps, numbers and coordinates")
        << QByteArray("007\n0:00:01.5 --> 00:00:02,000 X1:1 X2:2 Y1:3 Y2:4\n<i>A</i>\n\n"
                      "007\n-00:00:01 --> 100:00:00,999\n1984\n\n"
                      " 3\t\n00:00:03,000-->00:00:04,000\n\n"
                      "1\n00:00:00,000 --> 00:00:00,000\n\xE2\x9C\x93 \xF0\x9F\x98\x80\n\n"
                      "01\n-00:00:00,000 --> 00:00:00,000\nx\n\n"
                      "5\n00:00:01,000 --> 00:00:02,000 \n\xEF\xBB\xBFy\n\n");
    // Nothing the source did not have: no number above a timing line that had none.
    QTest::newRow("timing lines without numbers") << QByteArray("00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                                                "00:00:03,000 --> 00:00:04,000\nTwo\n\n");
    // A bare timing line between numbered entries stays bare, and 3 stays 3.
    QTest::newRow("a timing line without a number between numbered entries")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 00:00:04,000\nTwo\n\n"
                      "3\n00:00:05,000 --> 00:00:06,000\nThree\n\n");
    // A preamble before a bare timing line, in CRLF, also writes back exactly.
    QTest::newRow("a timing line without a number after a comment")
        << QByteArray("# made by hand\r\n\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n");
    QTest::newRow("arrows in texts, numbers only where they were")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nAt\n12:30 --> lunch\n\n"
                      "00:00:03,000 --> 00:00:04,000\n3 --> 2 --> 1\n\n");
}

// Parses, checks the document is not empty, writes back and compares, then checks the written
// bytes parse to the same document.
void TestSubrip::writesUntouchedDocumentBack()
{
    QFETCH(QByteArray, file);

    const SubtitleDocument document = parsedOrFail(file);
    QVERIFY(!document.isEmpty());
    const QByteArray written = writeSubrip(document);
    QCOMPARE(written, file);
    // Catches writers that give matching bytes only through raw lines that no longer agree with
    // the document.
    QCOMPARE(parsedOrFail(written), document);
}

// Builds entries with no raw lines, so the writer must format every index and timing line itself,
// here with LF and no byte order mark.
void TestSubrip::formatsLinesItDoesNotHave()
{
    SubtitleDocument document;
    document.lineEnding = "\n";
    SubtitleItem item;
    item.number = 12;
    item.startTime = 5;
    // 123 hours, 1 minute, 1 second and 1 ms. Hours are not limited to two digits.
    item.endTime = 3600000 * qint64(123) + 61001;
    item.text = QStringLiteral("new");
    document.entries << item;
    item.number = 13;
    // -(60000 + 1000 + 1) ms is written as "-00:01:01,001".
    item.startTime = -61001;
    item.endTime = 0;
    item.text.clear();
    document.entries << item;

    const QByteArray written = writeSubrip(document);
    // An empty text writes no text line, only the blank line after the timing line. The second
    // entry therefore ends "\n\n".
    QCOMPARE(written, QByteArray("12\n00:00:00,005 --> 123:01:01,001\nnew\n\n13\n-00:01:01,001 --> 00:00:00,000\n\n"));
    const SubtitleDocument readBack = parsedOrFail(written);
    QCOMPARE(readBack.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(readBack.at(i).number, document.at(i).number);
        QCOMPARE(readBack.at(i).startTime, document.at(i).startTime);
        QCOMPARE(readBack.at(i).endTime, document.at(i).endTime);
        QCOMPARE(readBack.at(i).text, document.at(i).text);
    }
}

// Each row is a replacement text and the text it must read back as, after the writer has changed
// it so that it cannot break the entries around it.
void TestSubrip::replacementTextReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Blank lines inside a text would end the entry on reading, so they are dropped.
    QTest::newRow("blank line inside") << QStringLiteral("a\n\nb") << QStringLiteral("a\nb");
    // CRLF and lone CR inside a text become the document's line ending and read back as "\n".
    QTest::newRow("CRLF inside") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("lone CR inside") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    // Leading and trailing line breaks are removed, since they would become blank lines.
    QTest::newRow("leading line feed") << QStringLiteral("\nlead") << QStringLiteral("lead");
    QTest::newRow("trailing line feed") << QStringLiteral("trail\n") << QStringLiteral("trail");
    // A text of only spaces is written as empty.
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    // Lines of only no-break or ideographic spaces count as blank and are dropped.
    QTest::newRow("no-break spaces only line") << QStringLiteral("a\n\u00A0\u3000\nb") << QStringLiteral("a\nb");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("digits only") << QStringLiteral("42") << QStringLiteral("42");
    QTest::newRow("tags and entities") << QStringLiteral("<i>x</i> &amp;") << QStringLiteral("<i>x</i> &amp;");
    QTest::newRow("emoji and CJK") << QStringLiteral("\U0001F600 \u4F60\u597D")
                                   << QStringLiteral("\U0001F600 \u4F60\u597D");
    QTest::newRow("inner spaces kept") << QStringLiteral("  a  \n\tb") << QStringLiteral("  a  \n\tb");
    // A lone surrogate cannot be encoded, so it is written as "?".
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
                                    << QStringLiteral("a?b");
    // NUL is left out, since the reader refuses any file that contains it.
    QTest::newRow("NUL dropped") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("ab");
    QTest::newRow("arrow in prose") << QStringLiteral("go --> there") << QStringLiteral("go --> there");
    // A line that would read as a timing line loses the ">" of its arrow, so "-->" becomes "--".
    QTest::newRow("a timing line") << QStringLiteral("00:00:09,000 --> 00:00:10,000")
                                   << QStringLiteral("00:00:09,000 -- 00:00:10,000");
    // Only the timing-like line changes. The "7" above it is not a timing line and stays.
    QTest::newRow("an index line and a timing line") << QStringLiteral("7\n00:00:09,000 --> 00:00:10,000\nx")
                                                     << QStringLiteral("7\n00:00:09,000 -- 00:00:10,000\nx");
    // A leading U+FEFF and a space do not hide the timing line, so its arrow is changed there too.
    QTest::newRow("a timing line behind U+FEFF")
        << QStringLiteral("\uFEFF 0:0:9 --> 0:0:10 X1:1") << QStringLiteral("\uFEFF 0:0:9 -- 0:0:10 X1:1");
    // A timing line that has a typo is still timing-like, so its arrow is changed.
    QTest::newRow("a timing line with a typo")
        << QStringLiteral("00:00:09,000 --> 00:00:10,000.") << QStringLiteral("00:00:09,000 -- 00:00:10,000.");
    // Only the head goes from "- >", which leaves two spaces.
    QTest::newRow("a timing line with the arrow typed \"- >\"")
        << QStringLiteral("00:00:09,000 - > 00:00:10,000") << QStringLiteral("00:00:09,000 -  00:00:10,000");
    QTest::newRow("a timing line with a short arrow")
        << QStringLiteral("0:0:9->0:0:10") << QStringLiteral("0:0:9-0:0:10");
    // Once a line starts with a whole time, every ">" after it goes, the doubled head and the
    // later "->" included.
    QTest::newRow("a timing line with two heads and spaced dashes, then an arrow")
        << QStringLiteral("0:0:9 - - >> 0:0:10 -> x") << QStringLiteral("0:0:9 - -  0:0:10 - x");
    // The em dash stays and only the head is removed.
    QTest::newRow("a timing line with an em dash arrow")
        << QStringLiteral("0:0:9 \u2014> 0:0:10") << QStringLiteral("0:0:9 \u2014 0:0:10");
    // A line starting with a bare number is not timing-like, so all its arrows stay.
    QTest::newRow("a number and long arrows")
        << QStringLiteral("2 ---> 3 --> 4 -> 5 - > 6") << QStringLiteral("2 ---> 3 --> 4 -> 5 - > 6");
    // The same arrows after a whole time all lose their heads.
    QTest::newRow("a number and long arrows after a whole time")
        << QStringLiteral("0:00:02 ---> 3 --> 4 -> 5 - > 6") << QStringLiteral("0:00:02 --- 3 -- 4 - 5 -  6");
    // 3000 arrows after a number stay exactly as they are.
    QTest::newRow("many arrows after a number") << QString(QStringLiteral("1") + QStringLiteral("-->").repeated(3000))
                                                << QString(QStringLiteral("1") + QStringLiteral("-->").repeated(3000));
    // After a whole time, all 3000 "-->" become "--".
    QTest::newRow("many arrows after a whole time")
        << QString(QStringLiteral("1:2:3 --> 4") + QStringLiteral("-->").repeated(3000))
        << QString(QStringLiteral("1:2:3 -- 4") + QStringLiteral("--").repeated(3000));
}

// Replaces the texts of entries 2 and 3, writes, reads back, and checks that the count, numbers
// and times are unchanged and only the text was cleaned.
void TestSubrip::replacementTextReadsBack()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // Three CRLF entries, so cleaned line breaks must come out in CRLF.
    SubtitleDocument document = parsedOrFail("1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n"
                                             "2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\n\r\n"
                                             "3\r\n00:00:05,000 --> 00:00:06,000\r\nThree\r\n\r\n");
    QCOMPARE(document.size(), 3);
    // In the middle and at the end, where a stray blank line would matter most.
    document[1].text = text;
    // The last entry shows trailing blank lines too, which have no following entry to shift.
    document[2].text = text;

    const QByteArray written = writeSubrip(document);
    // NUL must never reach the output, since reading it back would fail.
    QVERIFY(!written.contains('\0'));
    const SubtitleDocument readBack = parsedOrFail(written);
    QCOMPARE(readBack.size(), 3);
    QCOMPARE(textsOf(readBack), (QStringList { QStringLiteral("One"), expected, expected }));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(readBack.at(i).number, document.at(i).number);
        QCOMPARE(readBack.at(i).startTime, document.at(i).startTime);
        QCOMPARE(readBack.at(i).endTime, document.at(i).endTime);
    }
}

// Writes over an existing file and reads it back through readSubripFile.
void TestSubrip::writeFileReplacesAndReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film-zh-CN.srt"));
    // The old contents are longer than the new file, so any leftover tail would make the
    // comparison below fail.
    QVERIFY(writeFile(path, "stale contents that are much longer than the new file will be\n"));

    SubtitleDocument document = parsedOrFail("\xEF\xBB\xBF"
                                             "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n");
    // A new text on a document read with a byte order mark and CRLF, both of which must survive
    // the write.
    document[0].text = QStringLiteral("\u4E00");
    QString error;
    QVERIFY2(writeSubripFile(document, path, &error), qPrintable(error));
    // The new file is exactly the new document. Nothing of the stale bytes remains after it.
    QCOMPARE(readAll(path),
        QByteArray("\xEF\xBB\xBF"
                   "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xE4\xB8\x80\r\n\r\n"));

    // Reading the saved file gives a document equal to the one saved.
    const SubripReadResult result = readSubripFile(path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(*result.document, document);
}

// A file is written a piece at a time; the pieces must join into exactly what one buffer holds.
void TestSubrip::writeFileInPiecesMatchesWholeWrite()
{
    // A document written both to memory and to disk must give the same bytes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.srt"));

    SubtitleDocument document;
    document.hasByteOrderMark = true;
    const QString texts[]
        = { QStringLiteral("<i>plain line</i>\nsecond line"), QStringLiteral("\u4F60\u597D\U0001F600"),
              QStringLiteral("00:00:01,000 --> 00:00:02,000"), QStringLiteral("\n  \n") };
    // 30000 entries whose texts cycle through four kinds, each repeated 1 to 3 times: tags across
    // two lines, wide characters, a timing-like line, and blank-only lines.
    for (int i = 0; i < 30000; ++i) {
        SubtitleItem item;
        item.number = i + 1;
        item.startTime = i * 1000;
        item.endTime = i * 1000 + 900;
        // i % 4 picks the kind and 1 + i % 3 the repetition, so every kind meets every repetition
        // count.
        item.text = texts[i % 4].repeated(1 + i % 3);
        document.entries.append(item);
    }
    const QByteArray whole = writeSubrip(document);
    // Makes sure the output is over 1 MiB, so the file is written in more than one piece.
    QVERIFY(whole.size() > 1024 * 1024);
    QString error;
    QVERIFY2(writeSubripFile(document, path, &error), qPrintable(error));
    // The file must equal the in-memory result byte for byte.
    QCOMPARE(readAll(path), whole);
}

// Saving into a directory that does not exist must fail with a cause and leave no directory
// behind.
void TestSubrip::writeFileFailsWithoutDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const SubtitleDocument document = parsedOrFail(kHead + "One\n");
    // The parent directory "missing" is not there, so the save must fail.
    QVERIFY(!writeSubripFile(document, dir.filePath(QStringLiteral("missing/film-en.srt")), &error));
    QVERIFY(!error.isEmpty());
    // The save must not create the missing directory.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

// A save into a folder that cannot be written to must fail and leave the earlier file exactly as
// it was.
void TestSubrip::writeFileFailureKeepsEarlierFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film-en.srt"));
    const QByteArray earlier = kHead + "Earlier\n\n";
    QVERIFY(writeFile(path, earlier));
    // A folder that anyone may enter and no one may write to; root is held to it as well.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Removing write permission blocks creating any file, temporary files included.
    QVERIFY(QFile::setPermissions(dir.path(), readOnly));

    QString error;
    bool written = true;
    {
        // The save runs inside this scope, which must be active. The scope ends before the checks.
        AsOrdinaryUser ordinary;
        QVERIFY(ordinary.isActive());
        written = writeSubripFile(parsedOrFail(kHead + "Later\n"), path, &error);
    }
    // Write permission comes back before any check, so a failing check does not leave a folder the
    // temporary directory cannot clear.
    QVERIFY(QFile::setPermissions(dir.path(), readOnly | QFileDevice::WriteOwner));
    QVERIFY(!written);
    // The cause names the folder and the system's reason.
    QVERIFY2(
        error.startsWith(dir.path() + QLatin1String(": cannot create a file: Permission denied")), qPrintable(error));
    QCOMPARE(readAll(path), earlier);
    // The only file left is the earlier one, with no hidden file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ QStringLiteral("film-en.srt") }));
}

// Where files can be made without a name, none shows in the folder before the output is complete.
void TestSubrip::writeFileShowsNoTemporaryName()
{
    // Opens an output and writes to it, then looks at the folder before commit.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film-en.srt"));
    OutputFile file(path);
    QVERIFY2(file.open(0600), qPrintable(file.errorString()));
    QVERIFY(file.write(kHead.constData(), kHead.size()));
    // Taken while the output is open and not yet committed.
    const QStringList whileWriting = temporaryFilesIn(dir.path());
    // Where the probe succeeds, the open output must use an unnamed file, so nothing matching the
    // pattern shows.
    if (hasUnnamedFiles(dir.path())) {
        QCOMPARE(whileWriting, QStringList());
    } else {
        QCOMPARE(whileWriting.size(), 1);
        // Otherwise exactly one hidden file shows, and its name starts with the prefix for this
        // output.
        QVERIFY(whileWriting.first().startsWith(QFile::decodeName(OutputFile::temporaryNamePrefix(path))));
    }
    // Commit makes the written bytes the target file's contents.
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QCOMPARE(readAll(path), kHead);
    // After commit no temporary file remains, named or unnamed.
    QCOMPARE(temporaryFilesIn(dir.path()), QStringList());
}

// A save killed part-way leaves no copy of the text behind once the output is saved again.
void TestSubrip::killedSaveLeavesNoCopy()
{
    // Kills a child in the middle of a save, then saves again and checks that no partial copy of
    // the text remains.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film-en.srt"));
    const QByteArray earlier = kHead + "Earlier\n\n";
    QVERIFY(writeFile(path, earlier));

    QProcess child;
    // The child rewrites the same target and hangs after its writes.
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--save-and-hang"), path });
    QVERIFY(child.waitForStarted());
    QByteArray printed;
    // Waits for the line the child prints after its writes. Each wait is up to five minutes.
    while (!printed.contains("writing") && child.waitForReadyRead(300000))
        printed += child.readAllStandardOutput();
    QVERIFY2(printed.contains("writing"), child.readAllStandardError().constData());
    // QProcess::kill sends SIGKILL, so the child gets no chance to clean up.
    child.kill();
    QVERIFY(child.waitForFinished(300000));
    // The half-written save never reaches the target.
    QCOMPARE(readAll(path), earlier);
    // Without unnamed files the killed save's named temporary file stays until the next save, so
    // only with unnamed files is the folder checked right away.
    if (hasUnnamedFiles(dir.path()))
        QCOMPARE(temporaryFilesIn(dir.path()), QStringList());

    QString error;
    // The next save succeeds and replaces the earlier contents.
    QVERIFY2(writeSubripFile(parsedOrFail(kHead + "Later\n"), path, &error), qPrintable(error));
    // Any temporary file the killed save left behind has been removed by this save.
    QCOMPARE(temporaryFilesIn(dir.path()), QStringList());
    QCOMPARE(readAll(path), QByteArray(kHead + "Later\n\n"));
}

// Only files of ours, for this output, that no save is writing.
void TestSubrip::saveRemovesStaleTemporaryFiles()
{
    // Sets up hidden files that look like leftovers and checks that a save removes only one of
    // them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film-en.srt"));
    // The prefix for this output. Stale files whose names start with it may be removed.
    const QString ours = QFile::decodeName(OutputFile::temporaryNamePrefix(path));
    const QString otherOutput
        = QFile::decodeName(OutputFile::temporaryNamePrefix(dir.filePath(QStringLiteral("film-fr.srt"))));
    // Each output has its own prefix, so a save never touches another output's files.
    QVERIFY(ours != otherOutput);
    // A true leftover of this output holding text. It is the only file expected to go.
    QVERIFY(writeFile(dir.filePath(ours + QStringLiteral("stale.tmp")), kHead + "Private text\n"));
    // Another output's leftover, which must stay.
    QVERIFY(writeFile(dir.filePath(otherOutput + QStringLiteral("stale.tmp")), kHead));
    // Without the ".tmp" ending it is not taken for a temporary file.
    QVERIFY(writeFile(dir.filePath(ours + QStringLiteral("note.txt")), "not a temporary file"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("target.txt")), "kept"));
    // A symbolic link under our prefix must not be removed or followed, so its target keeps
    // "kept".
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.txt")), dir.filePath(ours + QStringLiteral("link.tmp"))));
    const QString inUse = dir.filePath(ours + QStringLiteral("busy.tmp"));
    QVERIFY(writeFile(inUse, kHead));
    // A leftover still held by a save, shown by an exclusive flock on an open descriptor.
    const int busy = ::open(QFile::encodeName(inUse).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(busy >= 0);
    // Releases the descriptor, and so the lock, when the test returns.
    const auto closeBusy = qScopeGuard([busy] { ::close(busy); });
    // With the lock held, the save must pass over this file.
    QCOMPARE(::flock(busy, LOCK_EX), 0);

    QString error;
    // The save that does the cleanup.
    QVERIFY2(writeSubripFile(parsedOrFail(kHead + "One\n"), path, &error), qPrintable(error));
    QStringList left = temporaryFilesIn(dir.path());
    left.sort();
    // Everything except the first stale file remains. Both lists are sorted, since entryList order
    // cannot be relied on.
    QStringList expected { otherOutput + QStringLiteral("stale.tmp"), ours + QStringLiteral("busy.tmp"),
        ours + QStringLiteral("link.tmp"), ours + QStringLiteral("note.txt") };
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("target.txt"))), QByteArray("kept"));
}

// Each row names a kind of path that readSubripFile must refuse, each set up in readFileRefuses.
void TestSubrip::readFileRefuses_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("directory") << QStringLiteral("directory");
    QTest::newRow("file over the size limit") << QStringLiteral("oversize");
    QTest::newRow("FIFO, without blocking") << QStringLiteral("fifo");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("endless file that claims no size") << QStringLiteral("endless");
}

// Makes the named kind of path under the file name and checks the refusal and its cause.
void TestSubrip::readFileRefuses()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    if (kind == QLatin1String("directory")) {
        // A directory with the file's name.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("film.srt")));
    } else if (kind == QLatin1String("oversize")) {
        // Sparse: costs no disk space, and the reader must refuse it before reading a byte.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(kHead), qint64(kHead.size()));
        // Grows the file one byte past the default limit without writing data.
        QVERIFY(file.resize(kMaxSubripFileBytes + 1));
    } else if (kind == QLatin1String("fifo")) {
        // A FIFO with no writer. Opening it for reading would block, so the reader must refuse it
        // without blocking.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // The path is a symbolic link, so the reader has to follow it and see a character device.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("endless")) {
        // A regular file of size 0 whose reading goes on for gigabytes.
        if (!QFileInfo::exists(QStringLiteral("/proc/self/pagemap")))
            QSKIP("no /proc/self/pagemap");
        // A link to the pagemap, which claims size 0 but gives data without end.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/pagemap"), path));
    }

    SubripLimits limits;
    // A 1 MiB limit for every kind except oversize, so the endless file is stopped after a
    // megabyte.
    limits.fileBytes = 1024 * 1024;
    // The oversize file is checked against the default limit that it was made to exceed.
    const SubripReadResult result = readSubripFile(path, kind == QLatin1String("oversize") ? SubripLimits() : limits);
    QVERIFY(!result.ok());
    // Every cause names the path.
    QVERIFY2(result.error.contains(path), qPrintable(result.error));
    // Both a file claiming to be too big and one that grows past the limit are reported as too
    // large.
    if (kind == QLatin1String("endless") || kind == QLatin1String("oversize"))
        QVERIFY2(result.error.contains(QLatin1String("file too large")), qPrintable(result.error));
    // A FIFO and a device are refused for their kind, not for their size.
    if (kind == QLatin1String("fifo") || kind == QLatin1String("device"))
        QVERIFY2(result.error.contains(QLatin1String("not a regular file")), qPrintable(result.error));
}

// Files paired with entry and text limits. read is the number of entries expected, or -1 with the
// start of the cause.
void TestSubrip::limits_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("textCharacters");
    QTest::addColumn<int>("read"); // entries read, or -1 when the file is refused
    QTest::addColumn<QString>("refusal"); // what the cause starts with

    const QByteArray second = QByteArrayLiteral("2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n");
    // Two entries with a limit of two are read.
    QTest::newRow("as many entries as allowed") << QByteArray(kHead + "One\n\n" + second) << 2 << 100 << 2 << QString();
    QTest::newRow("one entry too many") << QByteArray(
        kHead + "One\n\n" + second + "00:00:05,000 --> 00:00:06,000\nThree\n")
                                        << 2 << 100 << -1
                                        << QStringLiteral(
                                               "line 9: entry beyond the limit of 2 \"00:00:05,000 --> 00:00:06,000\"");
    QTest::newRow("no entries at all") << QByteArray("\n\n\n") << 0 << 100 << 0 << QString();
    // "abcd\r\nefgh" is 4 + 1 + 4 = 9 characters, since CRLF counts as one break.
    QTest::newRow("text as long as allowed") << QByteArray(kHead + "abcd\r\nefgh\n") << 10 << 9 << 1 << QString();
    // One more letter makes 10, over the limit of 9, and the cause quotes the first line.
    QTest::newRow("text one character too long") << QByteArray(kHead + "abcd\r\nefghi\n") << 10 << 9 << -1
                                                 << QStringLiteral("line 3: text longer than 9 characters: \"abcd\"");
    // Two CJK characters are six bytes but only two characters.
    QTest::newRow("characters, not bytes")
        << QByteArray(kHead + "\xE4\xBD\xA0\xE5\xA5\xBD\n") << 10 << 2 << 1 << QString();
    // "ab\n\ncd" is 6 characters, over a limit of 5.
    QTest::newRow("a blank line inside the text counts") << QByteArray(kHead + "ab\n\ncd\n\n" + second) << 10 << 5 << -1
                                                         << QStringLiteral("line 3: text longer than 5 characters");
    QTest::newRow("long text of a later entry")
        << QByteArray(kHead + "One\n\n" + second.left(second.size() - 2) + QByteArray(40, 'x') + "\n") << 10 << 30 << -1
        << QStringLiteral("line 7: text longer than 30 characters");
}

// Reads with the row's limits and checks the entry count or the start of the cause.
void TestSubrip::limits()
{
    QFETCH(QByteArray, file);
    QFETCH(int, entries);
    QFETCH(int, textCharacters);
    QFETCH(int, read);
    QFETCH(QString, refusal);

    SubripLimits limits;
    limits.entries = entries;
    limits.textCharacters = textCharacters;
    const SubripReadResult result = parseSubrip(file, limits);
    if (read >= 0) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.document->size(), read);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(result.error.startsWith(refusal), qPrintable(result.error));
    }
}

// A long film at the real limit: every entry is there, with its text whole. (One more is refused: see
// limits().)
void TestSubrip::readsMillionEntries()
{
    // A file of kMaxSubripEntries entries built in memory, reaching the limit but not over it.
    const QByteArray file = typicalEntries(kMaxSubripEntries);
    const SubripReadResult result = parseSubrip(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.document->size(), kMaxSubripEntries);
    // The last entry is numbered kMaxSubripEntries, since numbering starts at 1.
    QCOMPARE(result.document->at(kMaxSubripEntries - 1).number, qint64(kMaxSubripEntries));
    QCOMPARE(result.document->at(kMaxSubripEntries - 1).text,
        QStringLiteral("I never thought I would see this place again."));
}

// Each row is a head, a filler byte repeated 32 MiB, a budget per filler byte and the start of the
// child's report.
void TestSubrip::memoryStaysBounded_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<char>("filler");
    QTest::addColumn<int>("budgetPerFileByte");
    QTest::addColumn<QByteArray>("expected");

    // Once cost eight bytes of line table and twelve of reserved entries per line break.
    QTest::newRow("line feeds only") << QByteArray() << '\n' << 3 << QByteArray("entries 0");
    // A single entry followed by carriage returns must read within three bytes per filler byte.
    QTest::newRow("one entry, then carriage returns")
        << QByteArray(kHead + "Hello\n") << '\r' << 3 << QByteArray("entries 1");
    // Too little memory even for the file's bytes: a refusal, not the end of the program.
    QTest::newRow("allocation failure is a read failure") << QByteArray() << '\n' << 0 << QByteArray("error ");
}

// Writes the file, reads it in a child under an address-space limit, and checks the report.
void TestSubrip::memoryStaysBounded()
{
    QFETCH(QByteArray, head);
    QFETCH(char, filler);
    QFETCH(int, budgetPerFileByte);
    QFETCH(QByteArray, expected);
#if defined(__SANITIZE_ADDRESS__)
    // Address sanitizer reserves huge address space, so any RLIMIT_AS would fail at once.
    QSKIP("the sanitizer reserves address space beyond any budget");
#endif

    // 32 MiB of filler, so the budget, not the fixed cost, dominates.
    constexpr int fillerBytes = 32 * 1024 * 1024;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film.srt"));
    // The head, then the filler.
    QVERIFY(writeFile(path, head + QByteArray(fillerBytes, filler)));

    // Some room for the allocator's own bookkeeping, far less than the file.
    const qint64 budget = qint64(budgetPerFileByte) * fillerBytes + 4 * 1024 * 1024;
    // The reading runs in a separate process.
    const QByteArray report = readWithinBudget(path, budget);
    // A report starting with "died" matches no expected start and fails here.
    QVERIFY2(report.startsWith(expected), report.constData());
    // With budget 0 only 4 MiB is left, less than the file, so the cause must name the lack of
    // memory.
    if (budgetPerFileByte == 0)
        QVERIFY2(report.contains("not enough memory"), report.constData());
}

// Runs the tests, or, when started with a child flag, acts as that child.
int main(int argc, char *argv[])
{
    // Checked before the QCoreApplication exists, so the child reads without the application's own
    // startup. Only the exact argument count is accepted.
    if (argc == 4 && qstrcmp(argv[1], "--read-within-budget") == 0)
        return readWithinBudgetChild(argv[2], argv[3]);
    if (argc == 3 && qstrcmp(argv[1], "--save-and-hang") == 0)
        return saveAndHangChild(argv[2]);
    // Test runs need a QCoreApplication for QProcess and QTest.
    QCoreApplication app(argc, argv);
    TestSubrip test;
    // Sets the main source path for QtTest.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_subrip.moc"
