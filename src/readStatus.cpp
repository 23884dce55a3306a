#include "readStatus.h"

#include <QStringList>

namespace
{

// " Kept as they were, not translated: lines 1, 5." for lines that are in no entry, so that nobody looks
// for them in the table; empty when there are none.
QString keptNote(const QVector<int> &keptLines)
{
    if (keptLines.isEmpty())
        return QString();
    constexpr int listed = 10;
    QStringList numbers;
    for (int i = 0; i < keptLines.size() && i < listed; ++i)
        numbers.append(QString::number(keptLines.at(i)));
    if (keptLines.size() > listed)
        numbers.append(QStringLiteral("\u2026 (%1 in all)").arg(keptLines.size()));
    return QStringLiteral(" Kept as they were, not translated: %1 %2.")
        .arg(keptLines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
            numbers.join(QLatin1String(", ")));
}

// " 3 lines not in the usual form are kept as written: lines 2, 6, 10." for typos the reader let pass, so that
// nobody wonders why a save leaves them as they were; empty when there are none.
QString asWrittenNote(int count, const QVector<int> &firstLines)
{
    if (count == 0)
        return QString();
    QStringList numbers;
    for (const int line : firstLines)
        numbers.append(QString::number(line));
    if (count > firstLines.size())
        numbers.append(QStringLiteral("\u2026"));
    if (count == 1)
        return QStringLiteral(" 1 line not in the usual form is kept as written: line %1.")
            .arg(numbers.join(QString()));
    return QStringLiteral(" %1 lines not in the usual form are kept as written: lines %2.")
        .arg(count)
        .arg(numbers.join(QLatin1String(", ")));
}

} // namespace

ReadStatus readStatusOf(ParseResult code, const QString &readError, int entryCount, const QVector<int> &keptLines,
    int unreadable, const QByteArray &encoding, int asWrittenCount, const QVector<int> &asWrittenLines)
{
    switch (code) {
    case ParseOk: {
        if (entryCount == 0)
            return { false, QStringLiteral("not found any item?") };
        QString text = QStringLiteral("Loaded %1 text should be translated.").arg(entryCount);
        // Listed all the same, never as a clean reading: another encoding may read them.
        if (unreadable == 1)
            text += QStringLiteral(" 1 character cannot be read in %1.").arg(QString::fromLatin1(encoding));
        else if (unreadable > 1)
            text += QStringLiteral(" %1 characters cannot be read in %2.")
                        .arg(unreadable)
                        .arg(QString::fromLatin1(encoding));
        return { true, text + keptNote(keptLines) + asWrittenNote(asWrittenCount, asWrittenLines) };
    }
    case AlreadyParsed:
        return { false, QStringLiteral("返回已解析过的items") };
    case EmptyPath:
        return { false, QStringLiteral("文件路径为空?") };
    case UnsupportedExtension:
        return { false, QStringLiteral("不被支持的文件扩展名,仅支持srt,ass类型的字幕文件") };
    case FormatNotYetSupported:
        return { false, QStringLiteral("尚未支持的字幕格式") };
    case UnrecognisedFormat:
        return { false, QStringLiteral("未知错误") };
    case ReadFailed:
        return { false, QStringLiteral("无法读取字幕文件: ") + readError };
    }
    return { false, QStringLiteral("未知错误") };
}
