/*
 * Builds each language's word lists once and hands out references to them. setOf splits a
 * space-separated UTF-8 literal into a set. Each language's Words is made from four such sets,
 * always in the constructor's order: opening, determiners, binding, titles. The constructor also
 * fills the endings lookup. wordsFor keeps every list in a function-local static, so each list is
 * built on first use and every later call returns the same object.
 */
#include "translation/lineBreakWords.h"

#include <QStringList>

#include <utility>

namespace LineJoin
{

namespace
{

QSet<QString> setOf(const char *words)
{
    // SkipEmptyParts keeps a doubled space, or one where adjacent literals join, from adding an
    // empty word to the set.
    const QStringList list = QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

Words english()
{
    // The four sets follow the constructor's order, so a list placed in the wrong slot silently
    // changes how a break ranks.
    return { setOf("and but or nor so yet because if when while that which who whom whose where than though "
                   "although unless until since after before as like to in on at for with from by about into onto "
                   "over under through without between against during across behind"),
        setOf("a an the my your his its our their this these those every"),
        // "her" is as often the object of the verb before it.
        setOf("her i we he she they"),
        setOf("mr mrs ms dr st mt prof sgt lt capt col gen rev sr jr det insp gov sen rep pres hon ft vs") };
}

} // namespace

const Words &wordsFor(const QString &language)
{
    // An empty Words for unlisted languages; findListed returns at once on an empty list, so such
    // a language ranks every break as a plain space.
    static const Words none;
    static const Words en = english();
    static const Words es { setOf("y e o u ni pero sino que porque pues si cuando mientras donde como aunque a al "
                                  "en con por para sin sobre hasta desde entre hacia contra según tras durante"),
        setOf("el la los las un una unos unas mi mis tu tus su sus nuestro nuestra nuestros nuestras vuestro vuestra "
              "vuestros vuestras"),
        setOf("yo lo le les me te se nos os"), setOf("sr sra srta dr dra d dña ud uds lic ing sto sta gral prof") };
    static const Words fr { setOf("et ou mais donc car ni que qu' qui quand lorsque si comme parce puisque pendant "
                                  "dont où à au aux en dans avec pour par sans sur sous chez vers entre contre depuis "
                                  "après avant devant derrière jusqu' jusque selon malgré parmi durant"),
        setOf("le la les l' un une des du au aux mon ma mes ton ta tes son sa ses notre nos votre vos leur leurs ce "
              "cet cette ces"),
        setOf("je j' tu il elle on nous vous ils elles ne n' me m' te t' se s'"),
        setOf("m mm mme mmes mlle mlles dr pr me st ste mgr") };
    static const Words ru { setOf("и а но или что чтобы потому если когда пока где куда как хотя будто в во на с со к "
                                  "ко по о об обо от из у за для без до при через про под над перед после между"),
        setOf("мой моя моё мое мои твой твоя твоё твое твои наш наша наше наши ваш ваша ваше ваши свой своя своё "
              "свое свои"),
        setOf("я ты он она оно мы вы они не ни в во с со к ко о об у"),
        setOf("г гг ул т д им тов св проф акад ген кв пр пос ст гр") };
    // Both character forms are listed where they differ ("与" and "與"); the empty binding and title
    // sets make those lookups find nothing.
    static const Words zh { setOf("和 跟 与 與 但是 可是 但 而且 并且 並且 或者 还是 還是 因为 因為 所以 如果 要是 "
                                  "虽然 雖然 不过 不過 然后 然後 然而 于是 於是 因此 而 在 从 從 对 對 把 被 给 給 "
                                  "向 往 为了 為了 除了 关于 關於"),
        setOf("这个 那个 这些 那些 這個 那個 這些 一个 一個 每个 每個 这 那 這"), {}, {} };
    // Only the primary subtag counts, lower-cased: "zh-CN" gives "zh" and "EN-us" gives "en"; a
    // code without '-' is taken whole.
    const QString primary = language.section(QLatin1Char('-'), 0, 0).toLower();
    if (primary == QLatin1String("en"))
        return en;
    if (primary == QLatin1String("es"))
        return es;
    if (primary == QLatin1String("fr"))
        return fr;
    if (primary == QLatin1String("ru"))
        return ru;
    if (primary == QLatin1String("zh") || primary == QLatin1String("ja"))
        return zh;
    return none;
}

} // namespace LineJoin
