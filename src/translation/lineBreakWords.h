#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

// Per-language word lists that weigh where a translation's line may break.
namespace LineJoin
{

// Words that decide where a line may break, per language: a line may open with a conjunction or preposition
// (`opening`); it never ends with an article, a determiner or a possessive while there is any other break
// (`determiners`), and ends with a subject pronoun or the like only when nothing else fits (`binding`); `titles`
// are abbreviations that stand before a name or inside a sentence, where ICU's own list has none of them.
struct Words {
    Words() = default;
    Words(QSet<QString> opening, QSet<QString> determiners, QSet<QString> binding, QSet<QString> titles)
        : opening(std::move(opening))
        , determiners(std::move(determiners))
        , binding(std::move(binding))
        , titles(std::move(titles))
    {
        for (const QString &word : this->binding)
            endings.insert(word, false);
        for (const QString &word : this->determiners)
            endings.insert(word, true);
    }

    QSet<QString> opening;
    QSet<QString> determiners;
    QSet<QString> binding;
    QSet<QString> titles;
    QHash<QString, bool> endings; // binding and determiners (true): one lookup at a break, as most words are neither
};

// The words of `language` (a code such as "en" or "zh-CN"; Chinese and Japanese share one list); none for a
// language without a list.
const Words &wordsFor(const QString &language);

// Where `word`, in lower case, is in `list` (a QSet or a QHash), else list.constEnd(); `scratch` is reused so that
// a lookup allocates nothing.
template <typename List> typename List::const_iterator findListed(const List &list, QStringView word, QString *scratch)
{
    if (word.isEmpty() || list.isEmpty())
        return list.constEnd();
    scratch->resize(int(word.size()));
    int apostrophe = -1;
    for (int i = 0; i < word.size(); ++i) {
        QChar c = word.at(i).toLower();
        if (c.unicode() == 0x2019)
            c = QLatin1Char('\'');
        if (c == QLatin1Char('\'') && apostrophe < 0)
            apostrophe = i;
        (*scratch)[i] = c;
    }
    const auto found = list.constFind(*scratch);
    if (found != list.constEnd() || apostrophe <= 0) // "qu'il", "l'homme"
        return found;
    scratch->truncate(apostrophe + 1);
    return list.constFind(*scratch);
}

inline bool listed(const QSet<QString> &list, QStringView word, QString *scratch)
{
    return findListed(list, word, scratch) != list.constEnd();
}

} // namespace LineJoin
