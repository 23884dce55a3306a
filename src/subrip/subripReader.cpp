#include "subrip/subripReader.h"

#include "subrip/encodingHint.h"
#include "subrip/lineBreak.h"
#include "subrip/subripLine.h"
#include "subrip/utf8.h"

#include <QFile>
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

// Works on the raw bytes, a line at a time: a table of the lines would cost more than the file itself
// when the file is mostly line breaks.
struct Line {
    const char *begin;
    const char *end; // before the line ending
    const char *next; // where the following line starts
    int number; // 1-based
};

bool isBlank(const Line &line)
{
    return skipSubripSpace(line.begin, line.end) == line.end;
}

// "->" too: a timing line with a mistyped arrow is still a timing line to the person who wrote it.
bool containsArrow(const Line &line)
{
    static const char arrow[] = "->";
    return std::search(line.begin, line.end, arrow, arrow + 2) != line.end;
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

// What starts at a line: no entry, an entry without its index line, an entry with one, or an entry too
// broken to read past.
enum class EntryStart { None, TimingOnly, IndexAndTiming, Broken };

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
    Line lineFrom(const char *begin, int number) const;
    Line firstLine() const { return lineFrom(m_begin, 1); }
    Line after(const Line &line) const { return lineFrom(line.next, line.number + 1); }
    bool exists(const Line &line) const { return line.begin < m_end; }
    Line skipBlankLines(Line line) const;

    QByteArray dominantLineEnding() const;
    int entryCountBound() const;

    bool readEntryStart(Line &line, const SubtitleDocument &document, SubtitleItem *item);
    bool readText(Line &line, SubtitleItem *item);
    bool keepEntry(const Line &start, SubtitleDocument &document, SubtitleItem &item);

    EntryStart entryStartAt(const Line &line, SubtitleItem *item = nullptr);
    EntryStart probeEntryStart(const Line &line);
    void keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw);

    bool failAt(const Line &line, const QString &what);
    bool failMalformed(const Line &line);
    SubripReadResult failEncoding(int offset) const;

    const char *m_begin;
    const char *m_end;
    const char *m_fileStart;
    SubripLimits m_limits;
    QString m_error;
    char m_head[kSubripHeadLineMax];
    // Every entry start is probed twice, as the end of the previous text and as the start of its
    // own entry: the last probe is kept.
    const char *m_probedAt = nullptr;
    EntryStart m_probed = EntryStart::None;
    qint64 m_probedNumber = 0;
    qint64 m_probedStart = 0;
    qint64 m_probedEnd = 0;
};

SubripReadResult Parser::run(bool hasByteOrderMark)
{
    const int invalid = firstInvalidUtf8(reinterpret_cast<const uchar *>(m_begin), int(m_end - m_begin));
    if (invalid >= 0)
        return failEncoding(invalid);

    SubtitleDocument document;
    document.hasByteOrderMark = hasByteOrderMark;
    document.lineEnding = dominantLineEnding();
    document.entries.reserve(entryCountBound());
    Line line = skipBlankLines(firstLine());
    while (exists(line)) {
        const Line start = line;
        SubtitleItem item;
        if (!readEntryStart(line, document, &item) || !readText(line, &item) || !keepEntry(start, document, item))
            return { std::nullopt, m_error };
    }
    return { std::move(document), QString() };
}

Line Parser::lineFrom(const char *begin, int number) const
{
    const char *end = findLineBreak(begin, m_end);
    const char *next = end < m_end ? end + lineBreakAt(end, m_end) : m_end;
    return { begin, end, next, number };
}

Line Parser::skipBlankLines(Line line) const
{
    while (exists(line) && isBlank(line))
        line = after(line);
    return line;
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

// Every entry has a timing line, and every timing line an arrow: the entries need no more room than that,
// however many line breaks the file holds.
int Parser::entryCountBound() const
{
    const int arrows = QByteArray::fromRawData(m_begin, int(m_end - m_begin)).count("-->");
    return std::min(arrows, m_limits.entries);
}

// An index and a timing line, or a timing line alone; `line` moves on to the first line of the text.
bool Parser::readEntryStart(Line &line, const SubtitleDocument &document, SubtitleItem *item)
{
    const EntryStart start = entryStartAt(line, item);
    switch (start) {
    case EntryStart::Broken:
        return false;
    case EntryStart::None:
        return failMalformed(line);
    case EntryStart::TimingOnly: {
        // No index line: number it the way a renumbering editor would.
        const qint64 previous = document.isEmpty() ? 0 : document.entries.constLast().number;
        if (previous == std::numeric_limits<qint64>::max())
            return failAt(line, QStringLiteral("cannot number the entry at"));
        item->number = previous + 1;
        break;
    }
    case EntryStart::IndexAndTiming:
        line = after(line);
        break;
    }
    line = after(line);
    return true;
}

// The text lines up to the next entry start or the end of the file; `line` moves on to that start.
bool Parser::readText(Line &line, SubtitleItem *item)
{
    const Line first = line;
    const char *textEnd = line.begin;
    while (exists(line)) {
        if (isBlank(line)) {
            const Line next = skipBlankLines(after(line));
            if (!exists(next)) {
                line = next;
                break;
            }
            const EntryStart start = entryStartAt(next);
            if (start == EntryStart::Broken)
                return false;
            if (start != EntryStart::None) {
                line = next;
                break;
            }
            // A blank line inside a text is kept, unless what follows looks like a broken entry
            // that would otherwise vanish into this text.
            if (containsArrow(next) || containsArrow(after(next)))
                return failMalformed(next);
            textEnd = next.end;
            line = after(next);
            continue;
        }
        const EntryStart start = entryStartAt(line);
        if (start == EntryStart::Broken)
            return false;
        if (start != EntryStart::None)
            break;
        textEnd = line.end;
        line = after(line);
    }
    if (textEnd == first.begin) {
        item->text = QString();
        return true;
    }
    const int units = utf16Length(first.begin, textEnd);
    if (units > m_limits.textCharacters)
        return failAt(first, QStringLiteral("text longer than %1 characters:").arg(m_limits.textCharacters));
    item->text = decodeText(first.begin, textEnd, units);
    return true;
}

bool Parser::keepEntry(const Line &start, SubtitleDocument &document, SubtitleItem &item)
{
    if (document.size() >= m_limits.entries)
        return failAt(start, QStringLiteral("entry beyond the limit of %1").arg(m_limits.entries));
    document.entries.append(std::move(item));
    return true;
}

EntryStart Parser::entryStartAt(const Line &line, SubtitleItem *item)
{
    if (line.begin != m_probedAt) {
        m_probedAt = line.begin;
        m_probed = probeEntryStart(line);
    }
    if (item && (m_probed == EntryStart::TimingOnly || m_probed == EntryStart::IndexAndTiming)) {
        item->startTime = m_probedStart;
        item->endTime = m_probedEnd;
        item->rawIndexLine.clear();
        Line timing = line;
        if (m_probed == EntryStart::IndexAndTiming) {
            item->number = m_probedNumber;
            keepUnlessRemade(line, formatSubripIndex(m_probedNumber, m_head), &item->rawIndexLine);
            timing = after(line);
        }
        keepUnlessRemade(timing, formatSubripTiming(m_probedStart, m_probedEnd, m_head), &item->rawTimingLine);
    }
    return m_probed;
}

EntryStart Parser::probeEntryStart(const Line &line)
{
    if (parseSubripTiming(line.begin, line.end, &m_probedStart, &m_probedEnd))
        return EntryStart::TimingOnly;
    const Line next = after(line);
    if (!exists(next))
        return EntryStart::None;
    const SubripIndex index = parseSubripIndex(line.begin, line.end, &m_probedNumber);
    if (index == SubripIndex::NotIndex || !parseSubripTiming(next.begin, next.end, &m_probedStart, &m_probedEnd))
        return EntryStart::None;
    if (index == SubripIndex::OutOfRange) {
        failAt(line, QStringLiteral("subtitle number out of range"));
        return EntryStart::Broken;
    }
    return EntryStart::IndexAndTiming;
}

// Most files hold exactly what the writer would make: a kept copy of those lines would cost an
// allocation per line for nothing.
void Parser::keepUnlessRemade(const Line &line, int remadeSize, QByteArray *raw)
{
    const int size = int(line.end - line.begin);
    if (size == remadeSize && std::memcmp(line.begin, m_head, size_t(size)) == 0)
        raw->clear();
    else
        *raw = QByteArray(line.begin, size);
}

bool Parser::failAt(const Line &line, const QString &what)
{
    m_error = QStringLiteral("line %1: %2 %3").arg(line.number).arg(what, quoted(line.begin, line.end));
    return false;
}

// `line` neither starts an entry nor may be taken as text: name the most likely broken line.
bool Parser::failMalformed(const Line &line)
{
    const Line next = after(line);
    const bool nextHasArrow = exists(next) && containsArrow(next);
    if (containsArrow(line))
        return failAt(line, QStringLiteral("malformed timing line"));
    qint64 unused;
    if (nextHasArrow && parseSubripIndex(line.begin, line.end, &unused) != SubripIndex::NotIndex)
        return failAt(next, QStringLiteral("malformed timing line"));
    if (nextHasArrow)
        return failAt(line, QStringLiteral("malformed subtitle number"));
    return failAt(line, QStringLiteral("expected an entry, found"));
}

SubripReadResult Parser::failEncoding(int offset) const
{
    const char *at = m_begin + offset;
    Line line = firstLine();
    while (line.next <= at)
        line = after(line);
    const QString what = *at == 0
        ? QStringLiteral("NUL character")
        : QLatin1String("invalid UTF-8") + conversionHint(m_fileStart, int(m_end - m_fileStart));
    return { std::nullopt, QStringLiteral("byte %1 (line %2): %3").arg(at - m_fileStart).arg(line.number).arg(what) };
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
        if (!hasByteOrderMark && bytes.size() >= 2
            && ((uchar(begin[0]) == 0xFF && uchar(begin[1]) == 0xFE)
                || (uchar(begin[0]) == 0xFE && uchar(begin[1]) == 0xFF)))
            return { std::nullopt,
                QLatin1String("byte 0 (line 1): invalid UTF-8 (the file looks like UTF-16):")
                    + conversionHintFor(QStringLiteral("UTF-16")) };
        Parser parser(hasByteOrderMark ? begin + 3 : begin, end, begin, limits);
        return parser.run(hasByteOrderMark);
    });
}

SubripReadResult readSubripFile(const QString &path, const SubripLimits &limits)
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
        for (;;) {
            bytes.resize(int(capacity));
            const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(capacity - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(qt_error_string(errno));
            if (got == 0)
                break;
            filled += got;
            if (filled > limits.fileBytes)
                return fail(QStringLiteral("file too large"));
            if (filled == capacity)
                capacity = std::min(capacity * 2, mostToRead);
        }
        bytes.resize(int(filled));
        return parseSubrip(bytes, limits);
    });
}
