#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One SubRip entry. The program only ever replaces `text`; an index or timing
// line that the writer would not make again from `number` and the times is kept
// raw, so that a save writes every line back byte for byte.
struct SubtitleItem {
    qint64 number = 0;
    qint64 startTime = 0; // milliseconds
    qint64 endTime = 0; // milliseconds
    QString text; // lines joined by "\n"
    QByteArray rawIndexLine; // without line ending; empty: written from `number`
    QByteArray rawTimingLine; // without line ending, coordinates included; empty: written from the times
    bool hasIndexLine = true; // false: the source had none above the timing line, and none is written
    // Lines after the entry that read as no entry (a number and a text without a timing line), each ended
    // by "\n"; written back as they were read, after the entry's blank line, and never translated.
    QByteArray keptAfter;
};

// Implicitly shared members only: a vector of items may move them with memcpy.
Q_DECLARE_TYPEINFO(SubtitleItem, Q_MOVABLE_TYPE);

inline bool operator==(const SubtitleItem &a, const SubtitleItem &b)
{
    return a.number == b.number && a.startTime == b.startTime && a.endTime == b.endTime && a.text == b.text
        && a.rawIndexLine == b.rawIndexLine && a.rawTimingLine == b.rawTimingLine && a.hasIndexLine == b.hasIndexLine
        && a.keptAfter == b.keptAfter;
}
inline bool operator!=(const SubtitleItem &a, const SubtitleItem &b)
{
    return !(a == b);
}

// The entries of one SubRip file in file order, plus the byte-level style of
// that file (BOM, line ending) so a written copy looks like its source.
class SubtitleDocument
{
public:
    QVector<SubtitleItem> entries;
    bool hasByteOrderMark = false;
    QByteArray lineEnding = QByteArrayLiteral("\r\n"); // the source's dominant line ending
    // The lines before the first entry (a comment, a header), from the first that is not blank, each
    // ended by "\n"; written back as they were read.
    QByteArray preamble;

    int size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
    const SubtitleItem &at(int i) const { return entries.at(i); }
    SubtitleItem &operator[](int i) { return entries[i]; }
    const SubtitleItem &operator[](int i) const { return entries[i]; }
    QVector<SubtitleItem>::iterator begin() { return entries.begin(); }
    QVector<SubtitleItem>::iterator end() { return entries.end(); }
    QVector<SubtitleItem>::const_iterator begin() const { return entries.cbegin(); }
    QVector<SubtitleItem>::const_iterator end() const { return entries.cend(); }
};

inline bool operator==(const SubtitleDocument &a, const SubtitleDocument &b)
{
    return a.entries == b.entries && a.hasByteOrderMark == b.hasByteOrderMark && a.lineEnding == b.lineEnding
        && a.preamble == b.preamble;
}
inline bool operator!=(const SubtitleDocument &a, const SubtitleDocument &b)
{
    return !(a == b);
}
