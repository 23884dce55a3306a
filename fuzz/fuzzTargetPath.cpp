// The save target's name on arbitrary source paths: never the source itself, and only
// the file name changes, never the directory it sits in.

#include "fuzzCheck.h"
#include "serviceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: the kind of save, the language and the extension, all as the window can pass
    // them, and whether the path is UTF-16 (lone surrogates included) or UTF-8.
    static const char *const languages[] = { "zh-CN", "zh-TW", "en", "es", "ru", "fr", "zh-CN", "en" };
    static const char *const extensions[] = { ".srt", ".ass", ".srt", "" };
    const uint8_t choice = data[0];
    const bool isBilingual = choice & 1;
    const QString language = QLatin1String(languages[(choice >> 1) & 7]);
    const QString fileExt = QLatin1String(extensions[(choice >> 4) & 3]);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    QString path;
    if (choice & 0x40) {
        std::vector<char16_t> units(size_t(length / 2));
        if (!units.empty())
            std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t)); // the input may be misaligned
        path = QString::fromUtf16(units.data(), int(units.size()));
    } else {
        path = QString::fromUtf8(bytes, length);
    }

    const QString target = ServiceFile::targetPathFor(path, fileExt, language, isBilingual);
    FUZZ_CHECK(target != path);

    const int nameStart = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    FUZZ_CHECK(target.left(nameStart) == path.left(nameStart));
    const QString name = target.mid(nameStart);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));

    const QString suffix
        = QLatin1Char('-') + language + (isBilingual ? QLatin1String("-Bilingual") : QLatin1String()) + fileExt;
    FUZZ_CHECK(name.endsWith(suffix));
    // What stays of the source's name is its start: at most its final extension was taken off.
    const QString kept = name.left(name.size() - suffix.size());
    const QString sourceName = path.mid(nameStart);
    FUZZ_CHECK(sourceName.left(kept.size()) == kept); // startsWith() is false for a null name
    FUZZ_CHECK(kept == sourceName || sourceName.lastIndexOf(QLatin1Char('.')) == kept.size());
    return 0;
}
