// The SubRip reader on arbitrary bytes: it never crashes, it holds to its limits, and whatever
// it accepts survives being written and read back.

#include "fuzzCheck.h"
#include "subrip/subripLine.h"
#include "subrip/subripReader.h"
#include "subrip/subripWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Raw data with no terminating NUL, so a read past the end is caught by ASan.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const SubripReadResult first = parseSubrip(input);

    // Lowered limits refuse exactly the documents beyond them, and change nothing in the others.
    SubripLimits small;
    small.entries = 4;
    small.textCharacters = 16;
    const SubripReadResult limited = parseSubrip(input, small);
    const bool fits = first.ok() && first.document->size() <= small.entries
        && std::all_of(first.document->begin(), first.document->end(),
            [&](const SubtitleItem &item) { return item.text.size() <= small.textCharacters; });
    FUZZ_CHECK(limited.ok() == fits);
    FUZZ_CHECK(!fits || *limited.document == *first.document);

    if (!first.ok()) {
        FUZZ_CHECK(!first.error.isEmpty());
        return 0;
    }
    const SubtitleDocument &read = *first.document;
    const QByteArray written = writeSubrip(read);

    const SubripReadResult second = parseSubrip(written);
    if (!second.ok())
        std::fprintf(stderr, "re-read failed: %s\n", second.error.toUtf8().constData());
    FUZZ_CHECK(second.ok());
    const SubtitleDocument &reread = *second.document;

    // Numbers and times pass through unchanged, and so do index and timing lines. A U+FEFF
    // glued to the first line (after blank lines the writer drops) becomes the file's BOM.
    FUZZ_CHECK(reread.size() == read.size());
    const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    const auto sameLine = [&](const QByteArray &before, const QByteArray &after, bool first) {
        return after == before || (first && !read.hasByteOrderMark && bom + after == before);
    };
    // A line is kept raw only where the writer would not make the same one again.
    char made[kSubripHeadLineMax];
    const auto indexLine = [&](const SubtitleItem &item) {
        return item.rawIndexLine.isEmpty() ? QByteArray(made, formatSubripIndex(item.number, made)) : item.rawIndexLine;
    };
    const auto timingLine = [&](const SubtitleItem &item) {
        return item.rawTimingLine.isEmpty() ? QByteArray(made, formatSubripTiming(item.startTime, item.endTime, made))
                                            : item.rawTimingLine;
    };
    for (int i = 0; i < read.size(); ++i) {
        const SubtitleItem &a = read.at(i);
        const SubtitleItem &b = reread.at(i);
        FUZZ_CHECK(b.number == a.number);
        FUZZ_CHECK(b.startTime == a.startTime);
        FUZZ_CHECK(b.endTime == a.endTime);
        FUZZ_CHECK(sameLine(timingLine(a), timingLine(b), i == 0 && !a.hasIndexLine));
        // No index line appears where there was none, and lines outside the entries come back as they were.
        FUZZ_CHECK(b.hasIndexLine == a.hasIndexLine);
        FUZZ_CHECK(!a.hasIndexLine || sameLine(indexLine(a), indexLine(b), i == 0));
        FUZZ_CHECK(b.keptAfter == a.keptAfter);
    }
    FUZZ_CHECK(second.keptLines.size() == first.keptLines.size());
    // The lines before the first entry pass through too.
    FUZZ_CHECK(sameLine(read.preamble, reread.preamble, true));
    const bool gainedBom = !read.isEmpty() && written.startsWith(bom);
    FUZZ_CHECK(reread.hasByteOrderMark == (read.hasByteOrderMark || gainedBom));
    FUZZ_CHECK(read.isEmpty() || reread.lineEnding == read.lineEnding);

    // Texts may be normalised once by the writer, but never again: a second cycle changes nothing.
    const QByteArray rewritten = writeSubrip(reread);
    FUZZ_CHECK(rewritten == written);
    return 0;
}
