#include "serviceTranslate.h"

QStringList ServiceTranslate::defaultHosts()
{
    return { QStringLiteral("https://translate.googleapis.com"), QStringLiteral("https://translate.google.com.hk") };
}

ServiceTranslate::ServiceTranslate(
    const QStringList &hosts, const TranslationClient::Options &options, TranslationMemory *memory)
    : translator(hosts, options)
{
    translator.setMemory(memory);
}

TranslationOutcome ServiceTranslate::t(const QStringList &theStrSlice, const QString &dest)
{
    return translator.translate(theStrSlice, dest);
}
