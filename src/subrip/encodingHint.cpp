#include "subrip/encodingHint.h"

#include <uchardet.h>

#include <memory>

QString conversionHint(const char *data, int size)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), data, size_t(size)) != 0)
        return QString();
    uchardet_data_end(detector.get());
    const QString encoding = QString::fromLatin1(uchardet_get_charset(detector.get()));
    // Bytes that are not UTF-8 are no ASCII either: the detector has not found an encoding that fits.
    if (encoding.isEmpty() || encoding == QLatin1String("ASCII") || encoding == QLatin1String("UTF-8"))
        return QString();
    return QLatin1String(", looks like ") + encoding + QLatin1Char(':') + conversionHintFor(encoding);
}

QString conversionHintFor(const QString &encoding)
{
    return QStringLiteral(" convert it first, e.g. iconv -f %1 -t UTF-8").arg(encoding);
}
