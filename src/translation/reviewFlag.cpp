#include "translation/reviewFlag.h"

#include "translation/lineJoin.h"
#include "translation/readingLimit.h"
#include "translation/subtitleMarkup.h"

#include <QStringView>

#include <algorithm>

namespace
{

// Subtitle style guides allow two lines; a translation that adds a line within them still fits the screen.
constexpr int kMaxLines = 2;

bool hasLetter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// One word starting with a capital, such as "Paris" or "Sarah!": most often a name, which stays as it is.
bool isSingleCapitalisedWord(QStringView text)
{
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const auto firstLetter = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    return firstLetter != text.end() && firstLetter->isUpper();
}

// "en" and "en-US", or "zh-CN" and "zh-TW", name one language: a text may rightly read the same in both.
bool sameLanguage(QStringView a, QStringView b)
{
    const auto primary = [](QStringView code) {
        const qsizetype dash = code.indexOf(QLatin1Char('-'));
        return dash < 0 ? code : code.left(dash);
    };
    return primary(a).compare(primary(b), Qt::CaseInsensitive) == 0;
}

// A film may flag thousands of lines for their length: the usual limits cost no formatting.
QString lineTooLong(int limit)
{
    switch (limit) {
    case 16:
        return QStringLiteral("A line over 16 characters");
    case 42:
        return QStringLiteral("A line over 42 characters");
    default:
        return QStringLiteral("A line over %1 characters").arg(limit);
    }
}

struct Shape {
    int lines = 0;
    int longestLine = 0; // exact once over `limit`; at or under it, only known to be so
};

// One pass over `text`. Markup and surrogate pairs only ever shorten a line, and so does trimming: a line is
// measured closely only when its size is over the limit and over the longest line so far.
Shape shapeOf(QStringView text, int limit)
{
    Shape shape;
    const QChar *const end = text.end();
    const QChar *lineStart = text.begin();
    for (const QChar *c = lineStart;; ++c) {
        if (c != end && *c != QLatin1Char('\n'))
            continue;
        ++shape.lines;
        const qsizetype size = c - lineStart;
        if (size > shape.longestLine) {
            const int length = size <= limit ? int(size) : LineJoin::visibleLength(QStringView(lineStart, c).trimmed());
            shape.longestLine = std::max(shape.longestLine, length);
        }
        if (c == end)
            return shape;
        lineStart = c + 1;
    }
}

// Many times the source's length is the service's fault (a run-on or repeated answer), not a translation; one
// screen line on top lets a short exclamation grow into a sentence.
constexpr int kFarLongerTimes = 4;

bool isFarLonger(QStringView translated, QStringView source, int limit)
{
    // A text never shows more characters than it has: most rows end here.
    if (translated.size() <= limit)
        return false;
    return LineJoin::visibleLength(translated) > kFarLongerTimes * LineJoin::visibleLength(source) + limit;
}

} // namespace

QString reviewReason(const QString &source, const QString &translation, const QString &detectedLanguage,
    const QString &targetLanguage, const QString &warning)
{
    if (!warning.isEmpty())
        return warning;
    const QStringView sourceText = QStringView(source).trimmed();
    const QStringView translated = QStringView(translation).trimmed();
    // Empty, as a viewer sees it: spaces and markup only.
    if (!SubtitleMarkup::hasWords(sourceText))
        return QString();
    if (!SubtitleMarkup::hasWords(translated))
        return QStringLiteral("Empty translation");
    if (translated == sourceText && !detectedLanguage.isEmpty() && !sameLanguage(detectedLanguage, targetLanguage)
        && hasLetter(sourceText) && !isSingleCapitalisedWord(sourceText))
        return QStringLiteral("Not translated from %1").arg(detectedLanguage);

    const int limit = readingLimitFor(targetLanguage);
    if (isFarLonger(translated, sourceText, limit))
        return QStringLiteral("Translation far longer than the source");
    const Shape shape = shapeOf(translated, limit);
    if (shape.lines <= kMaxLines && shape.longestLine <= limit)
        return QString();
    // Rarely reached: the source is measured only when the translation might not fit.
    const Shape sourceShape = shapeOf(sourceText, limit);
    if (shape.lines > kMaxLines && shape.lines > sourceShape.lines)
        return QStringLiteral("%1 lines where the source has %2").arg(shape.lines).arg(sourceShape.lines);
    if (shape.longestLine > limit && sourceShape.longestLine <= limit)
        return lineTooLong(limit);
    return QString();
}
