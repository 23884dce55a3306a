#include "translation/visibleText.h"

namespace LineJoin
{

namespace
{

// Finds the markup of a text: tags such as <i> and </font>, and {\...} blocks. Asked with increasing positions,
// so each closing character is searched for once and a text of unclosed '<' costs one pass, not one per '<'.
class MarkupFinder
{
public:
    explicit MarkupFinder(QStringView text)
        : m_text(text)
    {
    }

    // Where the tag or block that starts at `i` ends, or -1 when none starts there.
    qsizetype endAt(qsizetype i)
    {
        const qsizetype n = m_text.size();
        const QChar c = m_text.at(i);
        const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
        if (c == QLatin1Char('<')
            && (next.isLetter() || (next == QLatin1Char('/') && i + 2 < n && m_text.at(i + 2).isLetter())))
            return closing(QLatin1Char('>'), i + 1, &m_angle);
        if (c == QLatin1Char('{') && next == QLatin1Char('\\'))
            return closing(QLatin1Char('}'), i + 2, &m_brace);
        return -1;
    }

private:
    static constexpr qsizetype kNoneLeft = -1;

    qsizetype closing(QChar mark, qsizetype from, qsizetype *found)
    {
        if (*found == kNoneLeft)
            return -1;
        if (*found < from)
            *found = m_text.indexOf(mark, from);
        return *found;
    }

    QStringView m_text;
    qsizetype m_angle = -2; // the last '>' found, -1 when there is none after it, -2 before the first search
    qsizetype m_brace = -2;
};

} // namespace

Visible visibleOf(const QString &text)
{
    Visible visible;
    const int n = text.size();
    visible.plain.reserve(n);
    visible.origin.reserve(n);
    visible.countBefore.reserve(n + 1);
    MarkupFinder markup(text);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype end = markup.endAt(i);
        if (end >= 0) {
            visible.tags.emplace_back(i, int(end));
            i = int(end);
            continue;
        }
        const QChar c = text.at(i);
        visible.countBefore.push_back(count);
        visible.plain.append(c);
        visible.origin.push_back(i);
        if (!c.isLowSurrogate())
            ++count;
        if (!visible.hasCjk && isCjk(codePointAt(text, i)))
            visible.hasCjk = true;
    }
    visible.countBefore.push_back(count);
    return visible;
}

bool isCjk(uint c)
{
    const bool fullWidthLetterOrDigit
        = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
    return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF && !fullWidthLetterOrDigit) || (c >= 0x20000 && c <= 0x3FFFF);
}

int visibleLength(QStringView line)
{
    int length = 0;
    MarkupFinder markup(line);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype end = markup.endAt(i);
        if (end >= 0)
            i = end;
        else if (!line.at(i).isLowSurrogate())
            ++length;
    }
    return length;
}

bool showsMoreThan(QStringView text, int bound)
{
    if (text.size() <= bound)
        return false;
    int length = 0;
    MarkupFinder markup(text);
    for (qsizetype i = 0; i < text.size() && length <= bound; ++i) {
        const qsizetype end = markup.endAt(i);
        if (end >= 0)
            i = end;
        else if (!text.at(i).isLowSurrogate())
            ++length;
    }
    return length > bound;
}

} // namespace LineJoin
