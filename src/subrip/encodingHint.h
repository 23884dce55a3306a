#pragma once

#include <QString>

// For a file refused as not UTF-8: ", looks like <encoding>: convert it first, e.g. iconv -f <encoding> -t UTF-8"
// when the charset detector (uchardet, as media players use for subtitles) names an encoding for the whole of
// `data`; empty when it is unsure.
QString conversionHint(const char *data, int size);

// The same way out for an encoding already known.
QString conversionHintFor(const QString &encoding);
