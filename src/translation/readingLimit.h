#pragma once

#include <QString>

// Characters per subtitle line that a viewer reads comfortably in `language`:
// 16 for Chinese, 42 for the Latin and Cyrillic scripts (subtitle style guides).
inline int readingLimitFor(const QString &language)
{
    return language.startsWith(QLatin1String("zh")) ? 16 : 42;
}

// Characters per second a viewer of adult programmes reads comfortably in `language`, as the Netflix Timed
// Text Style Guides set them: 9 for Simplified and Traditional Chinese, 20 for English (its guide for adult
// programmes), 17 for the other Latin and Cyrillic languages offered (Spanish, French, Russian, and the
// English template that other languages start from).
inline int readingSpeedLimitFor(const QString &language)
{
    if (language.startsWith(QLatin1String("zh")))
        return 9;
    if (language == QLatin1String("en") || language.startsWith(QLatin1String("en-")))
        return 20;
    return 17;
}
