#include "subrip/encodingHint.h"

QString conversionHint(const EncodingGuess &guess)
{
    if (guess.isEmpty())
        return QString();
    const QString encoding = QString::fromLatin1(guess.candidates.first());
    return QLatin1String(", looks like ") + encoding + QLatin1Char(':') + conversionHintFor(encoding);
}

QString conversionHint(const char *data, int size)
{
    return conversionHint(guessEncodings(data, size));
}

QString conversionHintFor(const QString &encoding)
{
    return QStringLiteral(" convert it first, e.g. iconv -f %1 -t UTF-8").arg(encoding);
}
