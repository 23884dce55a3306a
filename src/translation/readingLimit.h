#pragma once

#include <QString>

// Characters per subtitle line that a viewer reads comfortably in `language`:
// 16 for Chinese, 42 for the Latin and Cyrillic scripts (subtitle style guides).
inline int readingLimitFor(const QString &language)
{
    return language.startsWith(QLatin1String("zh")) ? 16 : 42;
}
