#include "translation/reviewFlag.h"

#include "translation/readingLimit.h"
#include "translation/subtitleMarkup.h"
#include "translation/visibleText.h"

#include <QLocale>
#include <QStringView>
#include <QVector>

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

// A film may flag thousands of lines for their length, most of them a few characters over the usual limits:
// each of those texts is made once and shared.
QString lineTooLong(int length, int limit)
{
    const auto make = [](int length, int limit) {
        return QStringLiteral("A line of %1 characters; %2 read comfortably").arg(length).arg(limit);
    };
    constexpr int kShared = 128;
    if ((limit != 16 && limit != 42) || length >= kShared)
        return make(length, limit);
    static QVector<QString> shared[2] = { QVector<QString>(kShared), QVector<QString>(kShared) };
    QString &text = shared[limit == 42][length];
    if (text.isNull())
        text = make(length, limit);
    return text;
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
        return lineTooLong(shape.longestLine, limit);
    return QString();
}

ReadingSpeed readingSpeedOf(const QString &translation, const QString &targetLanguage, qint64 durationMs)
{
    const int limit = readingSpeedLimitFor(targetLanguage);
    // Markup, line breaks and surrogate pairs only ever shorten the count: most texts are in time by their size.
    if (durationMs > 0 && qint64(translation.size()) * 1000 <= qint64(limit) * durationMs)
        return ReadingSpeed();
    qint64 characters = 0;
    const QStringView view(translation);
    for (qsizetype start = 0; start <= view.size();) {
        qsizetype end = view.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = view.size();
        characters += LineJoin::visibleLength(view.mid(start, end - start).trimmed());
        start = end + 1;
    }
    // characters / seconds > limit, in integers.
    if (characters == 0 || (durationMs > 0 && characters * 1000 <= qint64(limit) * durationMs))
        return ReadingSpeed();
    return ReadingSpeed { int(characters), limit, false };
}

ReadingSpeed sourceReadingSpeedOf(const QString &source, const QString &sourceLanguage, qint64 durationMs)
{
    // Without the source's language there is no limit to hold it to.
    if (sourceLanguage.isEmpty())
        return ReadingSpeed();
    ReadingSpeed speed = readingSpeedOf(source, sourceLanguage, durationMs);
    speed.source = true;
    return speed;
}

QString readingSpeedText(const ReadingSpeed &speed, qint64 durationMs)
{
    if (speed.characters == 0)
        return QString();
    const QString figure = durationMs <= 0
        ? QStringLiteral("%1 characters in an entry shown for no time; %2 a second read comfortably")
              .arg(speed.characters)
              .arg(speed.limit)
        : QStringLiteral("%1 characters a second; %2 read comfortably")
              .arg(QLocale::c().toString(double(speed.characters) * 1000.0 / double(durationMs), 'f', 1))
              .arg(speed.limit);
    return speed.source ? QStringLiteral("The source already reads too fast: ") + figure : figure;
}

QString readingSpeedReason(const QString &translation, const QString &targetLanguage, qint64 durationMs)
{
    return readingSpeedText(readingSpeedOf(translation, targetLanguage, durationMs), durationMs);
}

QString sourceReadingSpeedReason(const QString &source, const QString &sourceLanguage, qint64 durationMs)
{
    return readingSpeedText(sourceReadingSpeedOf(source, sourceLanguage, durationMs), durationMs);
}
