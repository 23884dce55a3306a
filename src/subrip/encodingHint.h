#pragma once

#include "subrip/encodingCandidates.h"

#include <QString>

// For a file refused as not UTF-8: ", looks like <encoding>: convert it first, e.g. iconv -f <encoding> -t UTF-8"
// naming the first of `guess`'s candidates (", looks like UTF-8 with broken bytes: drop them first, e.g. iconv -c -f
// UTF-8 -t UTF-8" for UTF-8); empty when there is none.
QString conversionHint(const EncodingGuess &guess);

// The same for the bytes of a whole file; the guess sees a bounded sample of them (guessEncodings).
QString conversionHint(const char *data, int size);

// The same way out for an encoding already known.
QString conversionHintFor(const QString &encoding);
