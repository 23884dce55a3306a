#include "subrip/encodingCandidates.h"

#include "subrip/utf8.h"

#include <QTextCodec>

#include <uchardet.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// The encodings subtitles for the program's languages and their neighbours come in, most common first: the order
// decides between decodings that are equally plausible (English with only ’ reads the same in every Windows page).
const QList<QByteArray> &usualEncodings()
{
    static const QList<QByteArray> names = { "WINDOWS-1252", "WINDOWS-1251", "GB18030", "BIG5", "BIG5-HKSCS",
        "WINDOWS-1250", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258",
        "ISO-8859-1", "ISO-8859-15", "ISO-8859-2", "ISO-8859-5", "KOI8-R", "SHIFT_JIS", "EUC-KR" };
    return names;
}

// Offered always; without a byte-order mark, judged only where the NUL bytes of their ASCII show them.
const QList<QByteArray> &wideEncodings()
{
    static const QList<QByteArray> names = { "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" };
    return names;
}

// Eight bytes at a time: a film of plain ASCII up to its one bad byte is scanned whole.
const char *firstAboveAscii(const char *from, const char *end)
{
    for (quint64 word; end - from >= 8; from += 8) {
        std::memcpy(&word, from, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    for (; from < end; ++from)
        if (uchar(*from) >= 0x80)
            return from;
    return nullptr;
}

// A byte below '0' is never the second byte of a character in any of the multi-byte encodings above: cutting
// before one splits no character.
const char *boundaryAfter(const char *from, const char *end)
{
    const char *const limit = std::min(end, from + 64);
    for (const char *p = from; p < limit; ++p)
        if (uchar(*p) < 0x30)
            return p;
    return limit;
}

// The file's first lines, then whole lines (at most 1 KiB each) that hold bytes beyond ASCII, up to
// kEncodingSampleBytes: a film whose only ’ comes late is judged on that ’, and a file of any size costs the
// detector the same.
QByteArray sampleOf(const char *data, qint64 size)
{
    if (size <= kEncodingSampleBytes)
        return QByteArray(data, int(size));
    const char *const end = data + size;
    const char *headEnd = boundaryAfter(data + kEncodingSampleBytes / 4, end);
    QByteArray sample(data, int(headEnd - data));
    const char *at = headEnd;
    while (sample.size() < kEncodingSampleBytes) {
        const char *found = firstAboveAscii(at, end);
        if (!found)
            break;
        const char *lineStart = found;
        while (lineStart > at && lineStart > found - 512 && lineStart[-1] != '\n')
            --lineStart;
        const qint64 room = std::min<qint64>(1024, kEncodingSampleBytes - sample.size());
        const char *lineEnd = static_cast<const char *>(std::memchr(found, '\n', size_t(end - found)));
        lineEnd = lineEnd && lineEnd - lineStart < room ? lineEnd + 1 : boundaryAfter(lineStart + room, end);
        lineEnd = std::min(lineEnd, end);
        sample.append(lineStart, int(lineEnd - lineStart));
        if (sample.size() > 0 && sample.back() != '\n')
            sample.append('\n');
        at = lineEnd;
    }
    return sample;
}

// UTF-16 and UTF-32 without a byte-order mark: a NUL beside every ASCII character, and the timing lines of any
// language are ASCII. A stray NUL in text of single bytes is no sign of them.
bool looksWide(const char *data, qint64 size)
{
    const qint64 head = std::min<qint64>(size, kEncodingSampleBytes);
    const qint64 nuls = std::count(data, data + head, '\0');
    return nuls > 0 && nuls * 8 >= head;
}

// The first bytes of a wide file, cut at a whole UTF-32 unit: the line-wise sample would cut between the two
// halves of a character, and every byte of such a file is a byte of text anyway.
QByteArray wideSampleOf(const char *data, qint64 size)
{
    return QByteArray(data, int(std::min<qint64>(size, kEncodingSampleBytes) / 4 * 4));
}

// UTF-8 that a few bytes break (a file cut mid-character, a character cut in two, a stray byte of another
// encoding): more characters beyond ASCII read as UTF-8 than bytes fail to. Text in a legacy encoding forms a
// valid UTF-8 sequence by chance for about one byte in ten that fails, never four for each.
bool looksLikeBrokenUtf8(const QByteArray &sample)
{
    const auto *data = reinterpret_cast<const uchar *>(sample.constData());
    const int size = sample.size();
    int broken = 0;
    int characters = 0; // beyond ASCII, read as UTF-8
    for (int from = 0; from < size;) {
        const int invalid = firstInvalidUtf8(data + from, size - from);
        const int validEnd = invalid < 0 ? size : from + invalid;
        characters += int(std::count_if(data + from, data + validEnd, [](uchar byte) { return byte >= 0xC0; }));
        if (invalid < 0)
            break;
        ++broken;
        from = validEnd + 1;
    }
    return characters >= 1 && characters >= 4 * broken;
}

QByteArray detectorGuess(const QByteArray &sample)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), sample.constData(), size_t(sample.size())) != 0)
        return QByteArray();
    uchardet_data_end(detector.get());
    const QByteArray name = QByteArray(uchardet_get_charset(detector.get())).toUpper();
    // Bytes that are not UTF-8 are no ASCII either: the detector has not found an encoding that fits.
    if (name == "ASCII" || name == "UTF-8")
        return QByteArray();
    // The detector's name for Korean Windows code page, which neither Qt nor every iconv knows under it.
    if (name == "UHC")
        return "CP949";
    return name;
}

QString decoded(const QByteArray &bytes, QTextCodec *codec)
{
    QString text = codec->toUnicode(bytes);
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

// Scripts that a word does not mix: Japanese writes kanji and kana in one run, every other script keeps to itself.
int scriptGroup(uint c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return QChar::Script_Han;
    case QChar::Script_Common:
    case QChar::Script_Inherited:
        return -1;
    default:
        return QChar::script(c);
    }
}

bool isCommonPunctuation(uint c)
{
    switch (c) {
    case 0x2018: // ‘ ’ “ ” … – —
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
    case 0x2013:
    case 0x2014:
    case 0x00AB: // « » ¡ ¿
    case 0x00BB:
    case 0x00A1:
    case 0x00BF:
    case 0x3001: // 、 。 「 」 『 』 《 》
    case 0x3002:
    case 0x300C:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x300A:
    case 0x300B:
    case 0xFF0C: // ， ！ ？ ： ； （ ）
    case 0xFF01:
    case 0xFF1F:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF08:
    case 0xFF09:
        return true;
    default:
        return false;
    }
}

// Blocks that decoding in a wrong multi-byte encoding lands in and subtitles hardly use: box drawing and shapes,
// rare and compatibility ideographs, half-width katakana, Yi, Hangul jamo, IPA, historic Cyrillic and Greek.
bool isRareCharacter(uint c)
{
    return (c >= 0x2500 && c <= 0x25FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF61 && c <= 0xFF9F) || (c >= 0xA000 && c <= 0xA4CF) || (c >= 0x1100 && c <= 0x11FF)
        || (c >= 0x3130 && c <= 0x318F) || (c >= 0x0250 && c <= 0x02AF) || (c >= 0x0460 && c <= 0x052F)
        || (c >= 0x03E2 && c <= 0x03EF) || (c >= 0x2E80 && c <= 0x2FDF) || c >= 0x20000;
}

// Characters that a decoding yields for bytes it cannot read: U+FFFD, controls no text holds (what Windows-1252
// makes of its undefined bytes), private-use code points (what Big5 makes of Hong Kong characters) and halves of
// surrogate pairs. By ranges alone: a whole film is scanned.
bool isUnreadable(uint c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c < 0x7F)
        return false;
    return c <= 0x9F || c == 0xFFFD || (c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000;
}

// Whether `unit` is a readable character by itself; a few rare ones (a tab, U+FFFE) are left to isUnreadable.
// In 16-bit lanes without a branch, so that the test of a block compiles to vector instructions.
inline ushort isPlain(ushort unit)
{
    const auto is = [](bool condition) { return ushort(condition); };
    return is(ushort(unit - 0x20) <= 0x7E - 0x20) | is(ushort(unit - 0xA0) <= 0xD7FF - 0xA0)
        | is(ushort(unit - 0xF900) <= 0xFFFC - 0xF900) | is(unit == '\n') | is(unit == '\r');
}

// Calls `unreadable` with the index and length in units of each unreadable character of `text`.
template <typename Each> void forEachUnreadable(const QString &text, Each unreadable)
{
    const ushort *const units = text.utf16();
    const int length = text.size();
    // A whole film is read this way: runs of readable text are passed over a block at a time.
    constexpr int block = 32;
    for (int i = 0; i < length;) {
        if (length - i >= block) {
            ushort plain = 1;
            for (int k = 0; k < block; ++k)
                plain = ushort(plain & isPlain(units[i + k]));
            if (plain != 0) {
                i += block;
                continue;
            }
        }
        // A pair across the block's end is read whole, and the next block starts after it.
        for (const int blockEnd = std::min(i + block, length); i < blockEnd; ++i) {
            if (isPlain(units[i]) != 0)
                continue;
            uint c = units[i];
            const int at = i;
            if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
                c = QChar::surrogateToUcs4(ushort(c), units[++i]);
            if (isUnreadable(c))
                unreadable(at, i - at + 1);
        }
    }
}

bool isImpossible(uint c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    if (c == 0xFFFD || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse
        || category == QChar::Other_Surrogate;
}

// Letters that only end a word: Greek ς and the Hebrew final forms.
bool isFinalForm(uint c)
{
    return c == 0x03C2 || c == 0x05DA || c == 0x05DD || c == 0x05DF || c == 0x05E3 || c == 0x05E5;
}

bool isCasedNonLatin(int group)
{
    return group == QChar::Script_Greek || group == QChar::Script_Cyrillic || group == QChar::Script_Armenian;
}

// Characters that sit among letters of any script without telling anything: the middle dots of names (约翰·史密斯),
// full-width forms and CJK symbols.
bool isNeutral(uint c)
{
    return c == 0x00B7 || c == 0x2027 || c == 0x30FB || (c >= 0xFF01 && c <= 0xFF5E) || (c >= 0x3000 && c <= 0x303F);
}

// How unlike written language a decoding is, in points; the measure, character by character beyond ASCII (ASCII
// reads the same in every candidate but the wide ones):
//   4  a character no text holds: U+FFFD, C0 and C1 controls, unassigned, private use, noncharacters;
//   2  a symbol between two letters (×, ¹, §, №: mojibake of a letter), a change of script inside a word
//      (Cyrillic beside Arabic, kana beside Hangul, a Cyrillic letter inside a word of plain Latin ones), a final
//      letter form inside a word (ς, ם);
//   1  a rare character (box drawing, half-width katakana, compatibility ideographs...), a capital right after a
//      small letter, a word whose accented Latin letters outnumber its plain ones (Ïðèâåò), a line of Greek,
//      Cyrillic or Armenian that starts with a small letter;
//   0.5 per character beyond the second of a run of characters beyond ASCII that holds accented Latin letters or
//      symbols (Latin languages put at most two accented letters side by side; ³»ÀÏ is Korean read as Latin), and
//      per small letter of Greek, Cyrillic or Armenian text that has no capitals at all (Hebrew read as Greek);
//  -1  common punctuation: ’ “ ” … – — « » ¡ ¿ and the CJK ones (， 。 「」...).
// And 8 per timing line ("-->") that a decoding loses compared with the best one.
struct Plausibility {
    double points = 0;
    int arrows = 0;
};

Plausibility plausibilityOf(const QString &text)
{
    Plausibility result;
    result.arrows = text.count(QLatin1String("-->"));
    double &points = result.points;

    // The word being read.
    int wordAsciiLetters = 0;
    int wordAccentedLatin = 0;
    int wordGroup = -1; // of its last letter beyond ASCII
    // The character before.
    bool previousIsLetter = false;
    bool previousIsAscii = true;
    bool previousIsLower = false;
    bool previousIsFinalForm = false;
    int previousGroup = -1;
    bool symbolAfterLetter = false; // a symbol right after a letter: a letter next puts it inside a word
    // The run of characters beyond ASCII.
    int runLength = 0;
    bool runSuspicious = false;
    bool lineStart = true;
    int casedLower = 0;
    int casedUpper = 0;

    const auto endWord = [&] {
        if (wordAccentedLatin >= 2 && wordAccentedLatin > wordAsciiLetters)
            points += 1;
        wordAsciiLetters = 0;
        wordAccentedLatin = 0;
        wordGroup = -1;
        symbolAfterLetter = false;
        previousIsFinalForm = false;
    };
    const auto endRun = [&] {
        if (runSuspicious && runLength > 2)
            points += 0.5 * (runLength - 2);
        runLength = 0;
        runSuspicious = false;
    };

    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        uint c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(ushort(c), text.at(++i).unicode());
        const bool ascii = c < 0x80;
        const bool letter = QChar::isLetter(c) || (QChar::isMark(c) && previousIsLetter);
        const int group = letter ? (ascii ? int(QChar::Script_Latin) : scriptGroup(c)) : -1;

        if (isImpossible(c))
            points += 4;
        else if (!ascii && isRareCharacter(c))
            points += 1;
        if (ascii || QChar::isSpace(c)) {
            endRun();
        } else {
            ++runLength;
            runSuspicious = runSuspicious || (letter ? group == QChar::Script_Latin : !isNeutral(c));
        }
        if (c == '\n')
            lineStart = true;

        if (letter) {
            if (symbolAfterLetter)
                points += 2;
            symbolAfterLetter = false;
            if (ascii)
                ++wordAsciiLetters;
            else if (group == QChar::Script_Latin)
                ++wordAccentedLatin;
            if (!ascii && group >= 0 && wordGroup >= 0 && group != wordGroup)
                points += 2;
            // A plain Latin letter right beside a letter of another script (Han aside: T恤).
            if (previousIsLetter && ascii != previousIsAscii) {
                const int other = ascii ? previousGroup : group;
                if (other >= 0 && other != QChar::Script_Latin && other != QChar::Script_Han)
                    points += 2;
            }
            if (previousIsFinalForm)
                points += 2;
            const bool lower = QChar::isLower(c);
            const bool upper = QChar::isUpper(c) || QChar::isTitleCase(c);
            if (previousIsLetter && previousIsLower && upper && !(ascii && previousIsAscii))
                points += 1;
            if (isCasedNonLatin(group)) {
                if (lower && lineStart)
                    points += 1;
                casedLower += lower ? 1 : 0;
                casedUpper += upper ? 1 : 0;
            }
            if (!ascii && group >= 0)
                wordGroup = group;
            lineStart = false;
            previousIsFinalForm = isFinalForm(c);
            previousIsLower = lower;
            previousIsAscii = ascii;
            previousGroup = group;
            previousIsLetter = true;
            continue;
        }

        if (!ascii && isCommonPunctuation(c))
            points -= 1;
        if (!ascii && previousIsLetter && !QChar::isSpace(c) && !isCommonPunctuation(c) && !isNeutral(c))
            symbolAfterLetter = true;
        else
            endWord();
        previousIsLetter = false;
    }
    endRun();
    endWord();
    if (casedLower >= 8 && casedUpper * 50 < casedLower)
        points += 0.5 * casedLower;
    return result;
}

struct Scored {
    QByteArray name;
    double score; // lower is better
    int order;
};

} // namespace

QByteArray byteOrderMarkEncoding(const char *data, qint64 size)
{
    const auto starts
        = [&](const char *mark, int length) { return size >= length && std::memcmp(data, mark, size_t(length)) == 0; };
    // UTF-32LE's mark begins with UTF-16LE's: the longer one first.
    static const char utf32LittleEndian[] = { '\xFF', '\xFE', '\0', '\0' };
    static const char utf32BigEndian[] = { '\0', '\0', '\xFE', '\xFF' };
    if (starts(utf32LittleEndian, 4) || starts(utf32BigEndian, 4))
        return "UTF-32";
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
        return "UTF-16";
    return QByteArray();
}

EncodingGuess guessEncodings(const char *data, qint64 size)
{
    EncodingGuess guess;
    guess.fileStart = QByteArray(data, int(std::min<qint64>(size, qint64(16) * 1024)));

    const QByteArray marked = byteOrderMarkEncoding(data, size);
    if (!marked.isEmpty()) {
        guess.candidates.append(marked);
        for (const QByteArray &name : usualEncodings() + wideEncodings())
            if (name != marked)
                guess.candidates.append(name);
        return guess;
    }

    // A wide file is judged in the wide encodings alone: the reader refuses the NUL bytes of any other reading.
    const bool wide = looksWide(data, size);
    // Cut after a line, so that the preview ends in no half of a character (a multiple of four bytes already ends
    // in none of a wide encoding).
    if (!wide && guess.fileStart.size() < size) {
        const int lineEnd = guess.fileStart.lastIndexOf('\n');
        if (lineEnd > 0)
            guess.fileStart.truncate(lineEnd + 1);
    }
    const QByteArray sample = wide ? wideSampleOf(data, size) : sampleOf(data, size);
    if (!wide && sample.contains('\0'))
        return EncodingGuess();
    const QByteArray detected = wide ? QByteArray() : detectorGuess(sample);
    QTextCodec *const detectedCodec = detected.isEmpty() ? nullptr : QTextCodec::codecForName(detected);

    QList<QByteArray> names = wide ? wideEncodings() : usualEncodings();
    bool detectedListed = false;
    for (const QByteArray &name : names)
        detectedListed = detectedListed || QTextCodec::codecForName(name) == detectedCodec;
    if (detectedCodec && !detectedListed)
        names.append(detected);
    const bool brokenUtf8 = !wide && looksLikeBrokenUtf8(sample);
    if (!wide)
        names.append("UTF-8");

    int aboveAscii = 0;
    for (const char byte : sample)
        aboveAscii += uchar(byte) >= 0x80 ? 1 : 0;
    const double perByte = 1.0 / std::max(1, aboveAscii);

    const QString detectedText = detectedCodec ? decoded(sample, detectedCodec) : QString();
    QVector<Scored> scored;
    QVector<Plausibility> measures;
    // Encodings that agree on every byte of the sample (Big5 and Big5-HKSCS, Windows-1252 and ISO-8859-1 for most
    // films) are measured once.
    QVector<QString> texts;
    int mostArrows = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        QTextCodec *const codec = QTextCodec::codecForName(name);
        if (!codec)
            continue;
        const QString text = decoded(sample, codec);
        const int same = int(texts.indexOf(text));
        const Plausibility measure = same >= 0 ? measures.at(same) : plausibilityOf(text);
        texts.append(text);
        mostArrows = std::max(mostArrows, measure.arrows);
        measures.append(measure);
        // The detector's guess counts as much as a tenth of a point per byte: it decides between decodings
        // that read alike (Windows-1251 or KOI8-R for a long Russian film), never against clear mojibake. An
        // encoding that reads the sample exactly as the guess does shares it, and the usual order decides
        // (Windows-1252 before ISO-8859-1, which the detector names for Spanish without a single ’). A guess
        // outside the usual list is offered but earns nothing itself: on a short film those are misfires
        // (ISO-8859-10 for "Mañana", MAC-CENTRALEUROPE for English with ’).
        const bool usual = !wide && i < usualEncodings().size();
        const bool asDetected = detectedCodec && usual && (codec == detectedCodec || text == detectedText);
        scored.append({ name, -(asDetected ? 0.1 : 0.0), int(scored.size()) });
    }
    for (int i = 0; i < scored.size(); ++i)
        scored[i].score += (measures.at(i).points + 8.0 * (mostArrows - measures.at(i).arrows)) * perByte;
    // UTF-8 with a few broken bytes is UTF-8 whatever the mojibake of another reading scores: those bytes are
    // damage, not a sign of another encoding.
    std::stable_sort(scored.begin(), scored.end(), [brokenUtf8](const Scored &a, const Scored &b) {
        if (brokenUtf8 && (a.name == "UTF-8") != (b.name == "UTF-8"))
            return a.name == "UTF-8";
        return a.score < b.score;
    });

    // No timing line in any decoding, or nothing better than a byte in two that no text holds: not subtitles.
    if (scored.isEmpty() || mostArrows == 0 || (scored.first().score > 2.0 && !brokenUtf8))
        return EncodingGuess();
    for (const Scored &candidate : scored)
        guess.candidates.append(candidate.name);
    for (const QByteArray &name : wideEncodings())
        if (!guess.candidates.contains(name))
            guess.candidates.append(name);
    return guess;
}

QByteArray utf8From(const QByteArray &bytes, const QByteArray &encoding, int *unreadable)
{
    QTextCodec *const codec = QTextCodec::codecForName(encoding);
    if (!codec)
        return QByteArray();
    const QString text = decoded(bytes, codec);
    if (unreadable) {
        *unreadable = 0;
        forEachUnreadable(text, [unreadable](int, int) { ++*unreadable; });
    }
    return text.toUtf8();
}

int unreadableCharacters(const QByteArray &bytes, const QByteArray &encoding)
{
    int count = 0;
    return utf8From(bytes, encoding, &count).isNull() ? 0 : count;
}

QString readableText(const QByteArray &bytes, const QByteArray &encoding)
{
    QTextCodec *const codec = QTextCodec::codecForName(encoding);
    if (!codec)
        return QString();
    const QString decodedText = decoded(bytes, codec);
    // Shown as what they are to the reader: a private-use code point may look like a character in some font.
    QString text;
    text.reserve(decodedText.size());
    int copied = 0;
    forEachUnreadable(decodedText, [&](int at, int units) {
        text.append(decodedText.constData() + copied, at - copied);
        text.append(QChar(QChar::ReplacementCharacter));
        copied = at + units;
    });
    text.append(decodedText.constData() + copied, decodedText.size() - copied);
    return text;
}
