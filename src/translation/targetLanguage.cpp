#include "translation/targetLanguage.h"

const QStringList &targetLanguageCodes()
{
    static const QStringList codes = { QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), QStringLiteral("zh-TW"),
        QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") };
    return codes;
}

QString targetLanguageForLocale(const QLocale &locale)
{
    if (QLocale::languageToString(locale.language()) == QLatin1String("Chinese"))
        return QStringLiteral("zh-CN");
    // The codes after the Chinese ones name a language without a region, as a locale's name starts.
    const QString own = locale.name().section(QLatin1Char('_'), 0, 0);
    if (targetLanguageCodes().indexOf(own, 3) >= 3)
        return own;
    return QStringLiteral("zh-CN");
}
