// The floor for a SubRip round trip: no validation, no Qt, no UTF-16, the same transformation as
// bench_roundtrip. By default it streams (no allocation per entry). With --entries it keeps every entry
// in memory first and gives each one its own new text string, as any program that holds a document
// while it is translated must.
//
// usage: bench_bare_roundtrip <in.srt> <out.srt> [--bilingual] [--entries]

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr std::string_view kPrefix = "[tl] ";
constexpr std::string_view kEol = "\r\n";

std::string_view nextLine(std::string_view &rest)
{
    const size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// One entry at a time: the index, the timing, then the text lines up to a blank line.
template <typename Visit> void forEachEntry(std::string_view rest, Visit visit)
{
    std::vector<std::string_view> text;
    while (!rest.empty()) {
        const std::string_view index = nextLine(rest);
        if (index.empty())
            continue;
        const std::string_view timing = nextLine(rest);
        text.clear();
        while (!rest.empty()) {
            const std::string_view line = nextLine(rest);
            if (line.empty())
                break;
            text.push_back(line);
        }
        visit(index, timing, text);
    }
}

void appendLines(std::string &out, const std::vector<std::string_view> &lines, bool translated)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (translated && i == 0)
            out += kPrefix;
        out += lines[i];
        out += kEol;
    }
}

void appendHead(std::string &out, std::string_view index, std::string_view timing)
{
    out += index;
    out += kEol;
    out += timing;
    out += kEol;
}

void stream(std::string_view bytes, bool bilingual, std::string &out)
{
    forEachEntry(
        bytes, [&](std::string_view index, std::string_view timing, const std::vector<std::string_view> &text) {
            appendHead(out, index, timing);
            if (bilingual)
                appendLines(out, text, false);
            appendLines(out, text, true);
            out += kEol;
        });
}

struct Entry {
    std::string_view index;
    std::string_view timing;
    std::string text; // lines joined by "\n"
};

void viaEntries(std::string_view bytes, bool bilingual, std::string &out)
{
    std::vector<Entry> entries;
    entries.reserve(bytes.size() / 64);
    forEachEntry(
        bytes, [&](std::string_view index, std::string_view timing, const std::vector<std::string_view> &text) {
            Entry entry { index, timing, std::string() };
            for (size_t i = 0; i < text.size(); ++i) {
                if (i > 0)
                    entry.text += '\n';
                entry.text += text[i];
            }
            entries.push_back(std::move(entry));
        });
    for (Entry &entry : entries) {
        std::string translated;
        translated.reserve(entry.text.size() * (bilingual ? 2 : 1) + kPrefix.size() + 1);
        if (bilingual) {
            translated += entry.text;
            translated += '\n';
        }
        translated += kPrefix;
        translated += entry.text;
        entry.text = std::move(translated);
    }
    for (const Entry &entry : entries) {
        appendHead(out, entry.index, entry.timing);
        std::string_view rest = entry.text;
        while (!rest.empty()) {
            out += nextLine(rest);
            out += kEol;
        }
        out += kEol;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <in.srt> <out.srt> [--bilingual] [--entries]\n", argv[0]);
        return 2;
    }
    bool bilingual = false;
    bool entries = false;
    for (int i = 3; i < argc; ++i) {
        bilingual = bilingual || std::strcmp(argv[i], "--bilingual") == 0;
        entries = entries || std::strcmp(argv[i], "--entries") == 0;
    }

    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in)
        return 1;
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::string bytes(size_t(size), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        return 1;
    std::fclose(in);

    std::string out;
    out.reserve(bytes.size() * (bilingual ? 2 : 1) + bytes.size() / 8);
    if (entries)
        viaEntries(bytes, bilingual, out);
    else
        stream(bytes, bilingual, out);

    std::FILE *file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0)
        return 1;
    return 0;
}
