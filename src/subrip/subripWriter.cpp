#include "subripWriter.h"

#include "subripReader.h"

#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

QByteArray lineEndingOf(const SubtitleDocument &document)
{
    const QByteArray &ending = document.lineEnding;
    if (ending == "\r\n" || ending == "\n" || ending == "\r")
        return ending;
    return QByteArrayLiteral("\r\n");
}

void appendTimestamp(QByteArray &out, qint64 milliseconds)
{
    quint64 magnitude = milliseconds < 0 ? 0 - quint64(milliseconds) : quint64(milliseconds);
    char buffer[48];
    const int length
        = std::snprintf(buffer, sizeof buffer, "%s%02llu:%02llu:%02llu,%03llu", milliseconds < 0 ? "-" : "",
            magnitude / 3600000, magnitude / 60000 % 60, magnitude / 1000 % 60, magnitude % 1000);
    out.append(buffer, length);
}

// Beyond what we read as blank, other players trim any Unicode space (pysrt, Subtitle Edit) and would
// end the entry at a line of no-break spaces.
bool looksBlankToPlayers(const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (c < 0x80 && c != ' ' && c != '\t' && c != '\v' && c != '\f')
            return false;
        // Every Unicode space starts with one of these lead bytes; most letters (CJK included) do not.
        if (c >= 0xC0 && c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3 && c != 0xEF)
            return false;
    }
    const QString line = QString::fromUtf8(data, size);
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); });
}

// One text line, made safe to read back inside its entry. A line that reads as a timing line would
// start an entry of its own: its arrow becomes "->", which keeps it legible but no longer a timing.
// An index-like line needs nothing, since only a timing line after it would make it an index.
void appendTextLine(QByteArray &out, const char *data, int size, const QByteArray &lineEnding)
{
    switch (classifySubripLine(data, size)) {
    case SubripLineKind::Blank:
        // A blank line ends the entry for most players, and a leading one hides the text in some.
        return;
    case SubripLineKind::Timing: {
        const QByteArray line(data, size);
        const int arrow = line.indexOf("-->");
        out.append(line.constData(), arrow);
        out.append("->", 2);
        out.append(line.constData() + arrow + 3, size - arrow - 3);
        break;
    }
    case SubripLineKind::Text:
        if (looksBlankToPlayers(data, size))
            return;
        Q_FALLTHROUGH();
    case SubripLineKind::Index:
        out.append(data, size);
        break;
    }
    out.append(lineEnding);
}

void appendText(QByteArray &out, const QString &text, const QByteArray &lineEnding)
{
    if (text.isEmpty())
        return;
    QByteArray utf8 = text.toUtf8();
    // NUL would make the file unreadable for us and truncate it for others.
    if (std::memchr(utf8.constData(), 0, size_t(utf8.size())))
        utf8.replace(QByteArray(1, '\0'), QByteArray());
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const char *lineStart = p;
    while (p < end) {
        if (*p != '\n' && *p != '\r') {
            ++p;
            continue;
        }
        appendTextLine(out, lineStart, int(p - lineStart), lineEnding);
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        lineStart = p;
    }
    appendTextLine(out, lineStart, int(end - lineStart), lineEnding);
}

} // namespace

QByteArray writeSubrip(const SubtitleDocument &document)
{
    const QByteArray lineEnding = lineEndingOf(document);

    qint64 estimate = 3;
    for (const SubtitleItem &item : document)
        estimate
            += item.rawIndexLine.size() + item.rawTimingLine.size() + item.text.size() + 40 + 4 * lineEnding.size();
    QByteArray out;
    out.reserve(int(std::min<qint64>(estimate, std::numeric_limits<int>::max() / 2)));

    if (document.hasByteOrderMark)
        out.append("\xEF\xBB\xBF", 3);
    for (const SubtitleItem &item : document) {
        if (item.rawIndexLine.isEmpty())
            out.append(QByteArray::number(item.number));
        else
            out.append(item.rawIndexLine);
        out.append(lineEnding);
        if (item.rawTimingLine.isEmpty()) {
            appendTimestamp(out, item.startTime);
            out.append(" --> ", 5);
            appendTimestamp(out, item.endTime);
        } else {
            out.append(item.rawTimingLine);
        }
        out.append(lineEnding);
        appendText(out, item.text, lineEnding);
        out.append(lineEnding);
    }
    return out;
}

bool writeSubripFile(const SubtitleDocument &document, const QString &path, QString *error)
{
    const QByteArray bytes = writeSubrip(document);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Qt 5's commit() ignores a failed flush of the write buffer and would put a truncated file
    // in place of the earlier one: flush first, so a full disk is a failure.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
