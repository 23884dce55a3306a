#include "subrip/utf8.h"

#include "subrip/lineBreak.h"

#include <cstring>

namespace
{

bool isAscii8(const char *p)
{
    quint64 word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

// Eight ASCII bytes at `p`, none of them a line break.
bool isPlainAscii8(const char *p)
{
    return isAscii8(p) && findLineBreak(p, p + 8) == p + 8;
}

} // namespace

int firstInvalidUtf8(const uchar *data, int size)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    constexpr quint64 lowBits = 0x0101010101010101ULL;
    int i = 0;
    while (i < size) {
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, data + i, 8);
            const bool hasZeroByte = ((word - lowBits) & ~word & highBits) != 0;
            if ((word & highBits) == 0 && !hasZeroByte) {
                i += 8;
                continue;
            }
        }
        const uchar lead = data[i];
        if (lead < 0x80) {
            if (lead == 0)
                return i;
            ++i;
            continue;
        }
        int length;
        uint codePoint;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return i;
        }
        if (size - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            const uchar continuation = data[i + k];
            if ((continuation & 0xC0) != 0x80)
                return i;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            return i;
        if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
            return i;
        i += length;
    }
    return -1;
}

int utf16Length(const char *begin, const char *end)
{
    int units = 0;
    for (const char *p = begin; p < end;) {
        if (end - p >= 8 && isPlainAscii8(p)) {
            units += 8;
            p += 8;
        } else if (*p == '\r' || *p == '\n') {
            p += lineBreakAt(p, end);
            ++units;
        } else {
            units += int((uchar(*p) & 0xC0) != 0x80) + int(uchar(*p) >= 0xF0);
            ++p;
        }
    }
    return units;
}

QString decodeText(const char *begin, const char *end, int units)
{
    QString text(units, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    const uchar *p = reinterpret_cast<const uchar *>(begin);
    const uchar *stop = reinterpret_cast<const uchar *>(end);
    while (p < stop) {
        if (stop - p >= 8 && isPlainAscii8(reinterpret_cast<const char *>(p))) {
            for (int k = 0; k < 8; ++k)
                out[k] = p[k];
            out += 8;
            p += 8;
            continue;
        }
        const uint lead = *p;
        if (lead == '\r' || lead == '\n') {
            *out++ = '\n';
            p += lineBreakAt(reinterpret_cast<const char *>(p), end);
        } else if (lead < 0x80) {
            *out++ = ushort(lead);
            ++p;
        } else if (lead < 0xE0) {
            *out++ = ushort(((lead & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (lead < 0xF0) {
            *out++ = ushort(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            const uint codePoint = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *out++ = QChar::highSurrogate(codePoint);
            *out++ = QChar::lowSurrogate(codePoint);
            p += 4;
        }
    }
    return text;
}

char *writeUtf8(char *p, const QChar *begin, const QChar *end)
{
    for (const QChar *c = begin; c < end; ++c) {
        // Four ASCII characters, none of them NUL, at a time.
        if (end - c >= 4) {
            quint64 word;
            std::memcpy(&word, c, 8);
            constexpr quint64 ones = 0x0001000100010001ULL;
            if ((word & 0xFF80FF80FF80FF80ULL) == 0 && ((word - ones) & ~word & 0x8000800080008000ULL) == 0) {
                for (int k = 0; k < 4; ++k)
                    p[k] = char(c[k].unicode());
                p += 4;
                c += 3;
                continue;
            }
        }
        const uint u = c->unicode();
        if (u < 0x80) {
            if (u != 0)
                *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && c + 1 < end && c[1].isLowSurrogate()) {
            const uint codePoint = QChar::surrogateToUcs4(ushort(u), c[1].unicode());
            ++c;
            *p++ = char(0xF0 | (codePoint >> 18));
            *p++ = char(0x80 | ((codePoint >> 12) & 0x3F));
            *p++ = char(0x80 | ((codePoint >> 6) & 0x3F));
            *p++ = char(0x80 | (codePoint & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *p++ = '?';
        } else {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
    }
    return p;
}
