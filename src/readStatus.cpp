#include "readStatus.h"

ReadStatus readStatusOf(ParseResult code, const QString &readError, int entryCount)
{
    switch (code) {
    case ParseOk:
        if (entryCount == 0)
            return { false, QStringLiteral("not found any item?") };
        return { true, QStringLiteral("Loaded %1 text should be translated.").arg(entryCount) };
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
