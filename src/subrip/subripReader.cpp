#include "subrip/subripReader.h"

#include "subrip/encodingHint.h"
#include "subrip/lineBreak.h"
#include "subrip/subripLine.h"
#include "subrip/utf8.h"

#include <QFile>
#include <QHash>
#include <QtAlgorithms>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Any fixed value: the digest is only compared within one run.
constexpr uint kSourceDigestSeed = 0x5eed5eedU;

// Works on the raw bytes, a line at a time: a table of the lines would cost more than the file itself
// when the file is mostly line breaks.
struct Line {
    const char *begin;
    const char *end; // before the line ending
    const char *next; // where the following line starts
    int number; // 1-based
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(const Line &line)
{
    return skipSubripSpace(line.begin, line.end) == line.end;
}

// "->" too, or a time with any arrow: a timing line with a mistyped arrow is still a timing line to the
// person who wrote it, and no text.
bool looksLikeTiming(const Line &line)
{
    static const char arrow[] = "->";
    return std::search(line.begin, line.end, arrow, arrow + 2) != line.end || opensWithSubripTime(line.begin, line.end);
}

// The offending line for a message: decoded leniently, since it may be the invalid part, and shortened.
QString quoted(const char *begin, const char *end)
{
    constexpr int maxChars = 60;
    QString text = QString::fromUtf8(begin, int(std::min<qptrdiff>(end - begin, qptrdiff(maxChars) * 4)));
    if (text.size() > maxChars) {
        int cut = maxChars;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// What the reader accepts, and why none of it needs a guess (the writer puts index and timing lines
// back byte for byte, so reading an odd one costs nothing):
// - An entry starts at each timing line (readSubripTiming), blank line before it or not: no text holds a
//   timing line, so no entry is ever folded into the one before. Two times joined by an arrow typed
//   otherwise ("- >", "->", "-->>") make one too.
// - The line right above a timing line is the entry's index line, whatever it holds ("67 2", "2a"), when
//   it opens a block of lines or opens with a digit: a mistyped number is still the entry's number line.
//   A line of words under a text line is the end of that text, and the entry has no index line, as in
//   files without numbers. An entry without an index line is numbered after the one before.
// - The lines before the first entry (a comment, a header) are kept for the writer.
// - A block of lines after blank lines that opens with a bare number and goes on with a text, but has no
//   timing line, is no entry, and no text either: it is kept for the writer as it was, with the lines
//   after it up to the next entry, and the entry before it ends where it starts.
// - Blank lines inside a text belong to it.
// What it refuses, since reading on would merge or drop an entry: a block of lines after blank lines
// that is a bare number alone, or looks like a timing line in its first two lines, without being an entry.
// Every such line is named, not only the first, and before any limit that the file then goes beyond.
class Parser
{
public:
    Parser(const char *begin, const char *end, const char *fileStart, const SubripLimits &limits)
        : m_begin(begin)
        , m_end(end)
        , m_fileStart(fileStart)
        , m_limits(limits)
    {
    }

    SubripReadResult run(bool hasByteOrderMark);

private:
    enum class Kind { Blank, Timing, Other };

    Line lineFrom(const char *begin, int number) const;
    Line firstLine() const { return lineFrom(m_begin, 1); }
    Line after(const Line &line) const { return lineFrom(line.next, line.number + 1); }
    bool exists(const Line &line) const { return line.begin < m_end; }

    QByteArray dominantLineEnding() const;
    int expectedEntryCount() const;

    Kind classify(const Line &line, qint64 *start, qint64 *finish) const;
    bool closeSection(const char *textEnd, const char *sectionEnd);
    bool closePreamble(const char *textEnd, const char *sectionEnd);
    bool openEntry(const Line &timing, const Line *index, qint64 start, qint64 finish);
    void checkBlockStart(const Line &line, const Line *next, Kind nextKind, const char *textEnd);
    QByteArray linesBetween(const char *from, const char *sectionEnd) const;
    void keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw);

    bool failAt(const Line &line, const QString &what);
    SubripReadResult refusal() const { return { std::nullopt, problemReport() }; }
    void problemAt(const Line &line, const QString &what);
    QString problemReport() const;
    SubripReadResult failEncoding(int offset) const;

    const char *m_begin;
    const char *m_end;
    const char *m_fileStart;
    SubripLimits m_limits;
    char m_head[kSubripHeadLineMax];

    SubtitleDocument m_document;
    bool m_inEntry = false; // else still before the first entry
    SubtitleItem m_item;
    Line m_sectionFirst {}; // the first line after the timing line, or of the file
    Line m_itemStart {}; // the index line, or the timing line when there is none
    // Where the kept lines of the current section start (nullptr: none), the end of its text before them,
    // the number line they open with, and the first line of each block among them.
    const char *m_keptFrom = nullptr;
    const char *m_textEndBeforeKept = nullptr;
    Line m_keptFirst {};
    QVector<int> m_keptBlockLines;
    QVector<int> m_keptLines; // of the whole file

    // The first few problems in full, the line numbers of some more, and how many there are.
    static constexpr int kProblemsInFull = 3;
    static constexpr int kProblemLinesListed = 10;
    QStringList m_problems;
    QVector<int> m_moreProblemLines;
    int m_problemCount = 0;
    int m_asWrittenCount = 0;
    QVector<int> m_asWrittenLines;
};

SubripReadResult Parser::run(bool hasByteOrderMark)
{
    const int invalid = firstInvalidUtf8(reinterpret_cast<const uchar *>(m_begin), int(m_end - m_begin));
    if (invalid >= 0)
        return failEncoding(invalid);

    m_document.hasByteOrderMark = hasByteOrderMark;
    m_document.lineEnding = dominantLineEnding();
    m_document.entries.reserve(expectedEntryCount());

    // One pass; a line is judged once the line after it is known. Content ends are the ends of the last
    // lines that are neither blank nor timing lines: the text, or the preamble, ends at the latest one
    // not taken as the next entry's index line.
    m_sectionFirst = firstLine();
    const char *contentEnd = m_begin;
    const char *contentEndBeforePrevious = m_begin;
    Line previous {};
    Kind previousKind = Kind::Blank;
    bool previousOpensBlock = false;
    bool hasPrevious = false;
    for (Line line = m_sectionFirst; exists(line); line = after(line)) {
        qint64 start = 0, finish = 0;
        const Kind kind = classify(line, &start, &finish);
        if (kind == Kind::Timing) {
            qint64 unused;
            const bool previousIsIndex = hasPrevious && previousKind == Kind::Other
                && (previousOpensBlock
                    || parseSubripLeadingNumber(previous.begin, previous.end, &unused) != SubripIndex::NotIndex);
            if (!closeSection(previousIsIndex ? contentEndBeforePrevious : contentEnd,
                    previousIsIndex ? previous.begin : line.begin)
                || !openEntry(line, previousIsIndex ? &previous : nullptr, start, finish))
                return refusal();
            m_sectionFirst = after(line);
            contentEnd = contentEndBeforePrevious = line.next;
        } else {
            if (hasPrevious && previousKind == Kind::Other && previousOpensBlock)
                checkBlockStart(previous, &line, kind, contentEndBeforePrevious);
            if (kind == Kind::Other) {
                contentEndBeforePrevious = contentEnd;
                contentEnd = line.end;
            }
        }
        previousOpensBlock = kind != Kind::Blank && (!hasPrevious || previousKind == Kind::Blank);
        previous = line;
        previousKind = kind;
        hasPrevious = true;
    }
    if (hasPrevious && previousKind == Kind::Other && previousOpensBlock)
        checkBlockStart(previous, nullptr, Kind::Blank, contentEndBeforePrevious);
    if (m_problemCount > 0)
        return refusal();
    if (!m_inEntry && contentEnd > m_begin) {
        // Lines, but not one timing line: not SubRip at all.
        Line first = firstLine();
        while (isBlank(first))
            first = after(first);
        failAt(first, QStringLiteral("expected an entry, found"));
        return refusal();
    }
    if (m_inEntry && (!closeSection(contentEnd, m_end) || m_problemCount > 0))
        return refusal();
    SubripReadResult result { std::move(m_document), QString() };
    result.keptLines = std::move(m_keptLines);
    result.asWrittenCount = m_asWrittenCount;
    result.asWrittenLines = std::move(m_asWrittenLines);
    return result;
}

Line Parser::lineFrom(const char *begin, int number) const
{
    const char *end = findLineBreak(begin, m_end);
    const char *next = end < m_end ? end + lineBreakAt(end, m_end) : m_end;
    return { begin, end, next, number };
}

// The line ending used most, the earliest of equals.
QByteArray Parser::dominantLineEnding() const
{
    int count[EndOfLineKinds] = {};
    const char *firstSeen[EndOfLineKinds] = {};
    for (const char *p = findLineBreak(m_begin, m_end); p < m_end; p = findLineBreak(p, m_end)) {
        EndOfLine kind;
        const char *at = p;
        p += lineBreakAt(p, m_end, &kind);
        if (count[kind]++ == 0)
            firstSeen[kind] = at;
    }
    int dominant = CarriageReturnLineFeed;
    for (int kind = LineFeed; kind < EndOfLineKinds; ++kind) {
        if (count[kind] > count[dominant]
            || (count[kind] > 0 && count[kind] == count[dominant] && firstSeen[kind] < firstSeen[dominant]))
            dominant = kind;
    }
    static const char *const endings[EndOfLineKinds] = { "\n", "\r\n", "\r" };
    return QByteArray(endings[dominant]);
}

// Every entry has a timing line, and nearly every timing line a "-->": room for that many entries, however
// many line breaks the file holds. Arrows typed otherwise grow the list as it goes.
int Parser::expectedEntryCount() const
{
    const int arrows = QByteArray::fromRawData(m_begin, int(m_end - m_begin)).count("-->");
    return std::min(arrows, m_limits.entries);
}

Parser::Kind Parser::classify(const Line &line, qint64 *start, qint64 *finish) const
{
    const char *p = skipSubripSpace(line.begin, line.end);
    if (p == line.end)
        return Kind::Blank;
    // Most lines are text that opens with a letter: no timing line does.
    if ((isDigit(*p) || *p == '-') && readSubripTiming(line.begin, line.end, start, finish))
        return Kind::Timing;
    return Kind::Other;
}

// Ends the preamble or the current entry's text at `textEnd`; `sectionEnd` is where the next entry begins.
bool Parser::closeSection(const char *textEnd, const char *sectionEnd)
{
    const char *const keptFrom = m_keptFrom;
    if (keptFrom) {
        m_keptFrom = nullptr;
        // The line after the number is the next entry's index line: a number alone.
        if (m_keptFirst.next >= sectionEnd)
            problemAt(m_keptFirst, QStringLiteral("expected a timing line after the subtitle number"));
        else if (sectionEnd - keptFrom > kMaxSubripPreambleBytes)
            return failAt(
                m_keptFirst, QStringLiteral("more than %1 bytes without a timing line:").arg(kMaxSubripPreambleBytes));
    }
    if (!m_inEntry) {
        // A number and a text before the first entry are part of the lines before it.
        const bool kept = closePreamble(textEnd, sectionEnd);
        for (int line : qAsConst(m_keptBlockLines)) {
            if (m_keptLines.isEmpty() || m_keptLines.constLast() != line)
                m_keptLines.append(line);
        }
        m_keptBlockLines.clear();
        return kept;
    }
    if (keptFrom) {
        textEnd = m_textEndBeforeKept;
        m_item.keptAfter = linesBetween(keptFrom, sectionEnd);
        m_keptLines += m_keptBlockLines;
        m_keptBlockLines.clear();
    }
    const Line &first = m_sectionFirst;
    if (textEnd <= first.begin) {
        m_item.text = QString();
    } else {
        const int units = utf16Length(first.begin, textEnd);
        if (units > m_limits.textCharacters)
            return failAt(first, QStringLiteral("text longer than %1 characters:").arg(m_limits.textCharacters));
        m_item.text = decodeText(first.begin, textEnd, units);
    }
    m_document.entries.append(std::move(m_item));
    m_item = SubtitleItem();
    return true;
}

// Kept from its first line that is not blank up to the first entry, blank lines before it included,
// each line ended by "\n".
bool Parser::closePreamble(const char *textEnd, const char *sectionEnd)
{
    if (textEnd <= m_begin)
        return true;
    Line line = firstLine();
    while (isBlank(line))
        line = after(line);
    if (sectionEnd - line.begin > kMaxSubripPreambleBytes)
        return failAt(line, QStringLiteral("more than %1 bytes before the first entry:").arg(kMaxSubripPreambleBytes));
    m_keptLines.append(line.number);
    m_document.preamble = linesBetween(line.begin, sectionEnd);
    return true;
}

// The lines from `from` up to `sectionEnd`, each ended by "\n".
QByteArray Parser::linesBetween(const char *from, const char *sectionEnd) const
{
    QByteArray lines;
    lines.reserve(int(sectionEnd - from) + 1);
    for (Line line = lineFrom(from, 0); line.begin < sectionEnd; line = after(line))
        lines.append(line.begin, int(line.end - line.begin)).append('\n');
    return lines;
}

bool Parser::openEntry(const Line &timing, const Line *index, qint64 start, qint64 finish)
{
    m_itemStart = index ? *index : timing;
    if (m_document.size() >= m_limits.entries)
        return failAt(m_itemStart, QStringLiteral("entry beyond the limit of %1").arg(m_limits.entries));
    m_inEntry = true;
    m_item.startTime = start;
    m_item.endTime = finish;
    const qint64 previous = m_document.isEmpty() ? 0 : m_document.entries.constLast().number;
    qint64 number = 0;
    const SubripIndex read
        = index ? parseSubripLeadingNumber(index->begin, index->end, &number) : SubripIndex::NotIndex;
    if (read == SubripIndex::OutOfRange) {
        problemAt(*index, QStringLiteral("subtitle number out of range"));
    } else if (read == SubripIndex::NotIndex) {
        // No number: the one a renumbering editor would give it, for the table; none is written.
        m_item.hasIndexLine = index != nullptr;
        if (previous == std::numeric_limits<qint64>::max())
            problemAt(m_itemStart, QStringLiteral("cannot number the entry at"));
        else
            number = previous + 1;
    }
    m_item.number = number;
    if (index)
        keepUnlessRemade(*index, formatSubripIndex(number, m_head), &m_item.rawIndexLine);
    keepUnlessRemade(timing, formatSubripTiming(start, finish, m_head), &m_item.rawTimingLine);
    return true;
}

// `line` opens a block of lines after blank lines (or the file) and is no index line: the block must not
// be what is left of an entry. `textEnd` is where the section's text ends before it.
void Parser::checkBlockStart(const Line &line, const Line *next, Kind nextKind, const char *textEnd)
{
    qint64 unused;
    if (looksLikeTiming(line)) {
        problemAt(line, QStringLiteral("malformed timing line"));
    } else if (next && nextKind == Kind::Other && looksLikeTiming(*next)) {
        problemAt(*next, QStringLiteral("malformed timing line"));
    } else if (parseSubripIndex(line.begin, line.end, &unused) != SubripIndex::NotIndex) {
        if (!next || nextKind != Kind::Other) {
            problemAt(line, QStringLiteral("expected a timing line after the subtitle number"));
            return;
        }
        // A number and a text: an entry that lost its timing line, kept as it was.
        if (!m_keptFrom) {
            m_keptFrom = line.begin;
            m_textEndBeforeKept = textEnd;
            m_keptFirst = line;
        }
        m_keptBlockLines.append(line.number);
    }
}

// Most files hold exactly what the writer would make: a kept copy of those lines would cost an
// allocation per line for nothing.
void Parser::keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw)
{
    const int size = int(line.end - line.begin);
    if (size == remadeSize && std::memcmp(line.begin, m_head, size_t(size)) == 0) {
        raw->clear();
    } else {
        *raw = QByteArray(line.begin, size);
        if (m_asWrittenLines.size() < SubripReadResult::kAsWrittenLinesListed)
            m_asWrittenLines.append(line.number);
        ++m_asWrittenCount;
    }
}

// A problem that stops the reading; the problems found before it come first.
bool Parser::failAt(const Line &line, const QString &what)
{
    problemAt(line, what);
    return false;
}

void Parser::problemAt(const Line &line, const QString &what)
{
    if (m_problems.size() < kProblemsInFull)
        m_problems.append(QStringLiteral("line %1: %2 %3").arg(line.number).arg(what, quoted(line.begin, line.end)));
    else if (m_moreProblemLines.size() < kProblemLinesListed)
        m_moreProblemLines.append(line.number);
    ++m_problemCount;
}

// "line 5: ...; line 9: ...; line 12: ...; 14 more: lines 20, 31, ..." so that one round of fixes is enough.
QString Parser::problemReport() const
{
    QString report = m_problems.join(QLatin1String("; "));
    const int more = m_problemCount - m_problems.size();
    if (more == 0)
        return report;
    QStringList lines;
    for (int number : m_moreProblemLines)
        lines.append(QString::number(number));
    if (more > m_moreProblemLines.size())
        lines.append(QString(QChar(0x2026)));
    const QString where = lines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines");
    return report + QStringLiteral("; %1 more: %2 %3").arg(more).arg(where, lines.join(QLatin1String(", ")));
}

SubripReadResult Parser::failEncoding(int offset) const
{
    const char *at = m_begin + offset;
    Line line = firstLine();
    while (line.next <= at)
        line = after(line);
    // A NUL is UTF-16 or UTF-32 without a byte-order mark when the guess finds one; the guess has none otherwise.
    EncodingGuess guess = guessEncodings(m_fileStart, m_end - m_fileStart);
    const QString what
        = (*at == 0 ? QStringLiteral("NUL character") : QStringLiteral("invalid UTF-8")) + conversionHint(guess);
    return { std::nullopt, QStringLiteral("byte %1 (line %2): %3").arg(at - m_fileStart).arg(line.number).arg(what),
        std::move(guess) };
}

// Allocation failure is a failure to read, not the end of the program and of the user's unsaved work.
template <typename Read> SubripReadResult withoutAborting(Read read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        return { std::nullopt, QStringLiteral("not enough memory to read it") };
    }
}

// Whether the first `size` bytes of a file already refuse it, as parseSubrip would refuse the whole for the same
// byte: a wide byte-order mark, or a byte that is no UTF-8 whatever follows it.
bool refusedFromItsStart(const char *data, qint64 size)
{
    if (!byteOrderMarkEncoding(data, size).isEmpty())
        return true;
    const int invalid = firstInvalidUtf8(reinterpret_cast<const uchar *>(data), int(size));
    return invalid >= 0 && invalid < size - 3;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

SubripReadResult parseSubrip(const QByteArray &bytes, const SubripLimits &limits)
{
    return withoutAborting([&]() -> SubripReadResult {
        const char *begin = bytes.constData();
        const char *end = begin + bytes.size();
        const bool hasByteOrderMark = isUtf8ByteOrderMark(begin, end);
        const QString wide = QString::fromLatin1(byteOrderMarkEncoding(begin, bytes.size()));
        if (!wide.isEmpty())
            return { std::nullopt,
                QStringLiteral("byte 0 (line 1): invalid UTF-8 (the file looks like %1):").arg(wide)
                    + conversionHintFor(wide),
                guessEncodings(begin, bytes.size()) };
        Parser parser(hasByteOrderMark ? begin + 3 : begin, end, begin, limits);
        return parser.run(hasByteOrderMark);
    });
}

SubripReadResult readSubripFile(const QString &path, const SubripLimits &limits)
{
    return readSubripFileIn(path, QByteArray(), limits);
}

SubripReadResult readSubripFileIn(const QString &path, const QByteArray &encoding, const SubripLimits &limits)
{
    const auto fail = [&path](const QString &why) {
        return SubripReadResult { std::nullopt, path + QLatin1String(": ") + why };
    };
    return withoutAborting([&]() -> SubripReadResult {
        // The kind of file is checked on the open descriptor, not on the path: a FIFO put in its place in
        // between would block the read for good. Without O_NONBLOCK, opening a FIFO blocks already.
        Descriptor file { ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
        if (file.fd < 0)
            return fail(qt_error_string(errno));
        struct stat status;
        if (::fstat(file.fd, &status) != 0)
            return fail(qt_error_string(errno));
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("not a regular file"));
        if (status.st_size > limits.fileBytes)
            return fail(QStringLiteral("file too large (%1 bytes)").arg(status.st_size));

        // The size is only a first guess: a file may grow, and some never end although they claim no size
        // (/proc/self/pagemap). One byte beyond the limit is enough to know; reads go in whole blocks, which
        // some of those files insist on.
        constexpr qint64 block = qint64(64) * 1024;
        const auto wholeBlocks = [](qint64 bytes) { return (bytes + block - 1) / block * block; };
        const qint64 mostToRead = wholeBlocks(limits.fileBytes + 1);
        QByteArray bytes;
        qint64 filled = 0;
        qint64 capacity = std::min(wholeBlocks(qint64(status.st_size) + 1), mostToRead);
        // The first megabyte goes alone: a file whose start is no UTF-8 is refused without reading the rest. Not
        // one that claims no size, which may never end: that is refused as too large, as it always was.
        constexpr qint64 firstRead = 16 * block;
        for (;;) {
            bytes.resize(int(capacity));
            const qint64 wanted = filled == 0 ? std::min(capacity, firstRead) : capacity - filled;
            const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(wanted));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(qt_error_string(errno));
            if (got == 0)
                break;
            filled += got;
            if (filled == got && filled <= status.st_size && encoding.isEmpty()
                && refusedFromItsStart(bytes.constData(), filled)) {
                bytes.resize(int(filled));
                return parseSubrip(bytes, limits);
            }
            if (filled > limits.fileBytes)
                return fail(QStringLiteral("file too large"));
            if (filled == capacity)
                capacity = std::min(capacity * 2, mostToRead);
        }
        bytes.resize(int(filled));
        SubripReadResult result;
        if (encoding.isEmpty()) {
            result = parseSubrip(bytes, limits);
        } else {
            int unreadable = 0;
            const QByteArray utf8 = utf8From(bytes, encoding, &unreadable);
            if (utf8.isNull())
                return fail(QStringLiteral("unknown encoding %1").arg(QString::fromLatin1(encoding)));
            result = parseSubrip(utf8, limits);
            result.unreadableCharacters = unreadable;
            // Tells a changed file from the same one, nobody's forgery: a conversion changes the size, and any
            // other change the hash, which runs at memory speed over bytes still in the cache.
            const quint64 sizeAndHash[]
                = { quint64(bytes.size()), qHashBits(bytes.constData(), size_t(bytes.size()), kSourceDigestSeed) };
            result.sourceDigest = QByteArray(reinterpret_cast<const char *>(sizeAndHash), sizeof sizeAndHash);
        }
        result.sourceMode = int(status.st_mode & 0777);
        return result;
    });
}
