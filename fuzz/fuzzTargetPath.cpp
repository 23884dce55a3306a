// The save target's name on arbitrary source paths: never the source itself, and only
// the file name changes, never the directory it sits in.

#include "fuzzCheck.h"
#include "serviceFile.h"

#include <QStringList>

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

    // Split at every separator the dialog may hand back: the source and the target have the same
    // folders, and differ in their last part (the file name) only. By hand: a regular expression finds
    // nothing in a path that is not valid UTF-16 (a lone surrogate), and the path may be one.
    const auto splitAtSeparators = [](const QString &text) {
        QStringList parts { QString() };
        for (const QChar c : text) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
                parts.append(QString());
            else
                parts.last().append(c);
        }
        return parts;
    };
    QStringList sourceParts = splitAtSeparators(path);
    QStringList targetParts = splitAtSeparators(target);
    FUZZ_CHECK(sourceParts.size() == targetParts.size());
    const QString sourceName = sourceParts.takeLast();
    const QString name = targetParts.takeLast();
    FUZZ_CHECK(sourceParts == targetParts);

    const QString suffix
        = QLatin1Char('-') + language + (isBilingual ? QLatin1String("-Bilingual") : QLatin1String()) + fileExt;
    FUZZ_CHECK(name.endsWith(suffix));
    // What stays of the source's name is its start: at most its final extension was taken off.
    const QString kept = name.left(name.size() - suffix.size());
    FUZZ_CHECK(sourceName.left(kept.size()) == kept); // startsWith() is false for a null name
    const QString removed = sourceName.mid(kept.size());
    FUZZ_CHECK(
        removed.isEmpty() || (removed.startsWith(QLatin1Char('.')) && !removed.mid(1).contains(QLatin1Char('.'))));
    FUZZ_CHECK(removed.isEmpty() == !sourceName.contains(QLatin1Char('.')));
    return 0;
}
