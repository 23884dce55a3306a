#include "subrip/encodingHint.h"

QString conversionHint(const EncodingGuess &guess)
{
    if (guess.isEmpty())
        return QString();
    const QString encoding = QString::fromLatin1(guess.candidates.first());
    const QString described = encoding == QLatin1String("UTF-8") ? QStringLiteral("UTF-8 with broken bytes") : encoding;
    return QLatin1String(", looks like ") + described + QLatin1Char(':') + conversionHintFor(encoding);
}

QString conversionHint(const char *data, int size)
{
    return conversionHint(guessEncodings(data, size));
}

QString conversionHintFor(const QString &encoding)
{
    // Converting UTF-8 to itself stops at the first broken byte; -c leaves the broken bytes out instead.
    if (encoding == QLatin1String("UTF-8"))
        return QStringLiteral(" drop them first, e.g. iconv -c -f UTF-8 -t UTF-8");
    return QStringLiteral(" convert it first, e.g. iconv -f %1 -t UTF-8").arg(encoding);
}
