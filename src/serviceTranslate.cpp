#include "serviceTranslate.h"

#include <QEventLoop>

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
    TranslationOutcome outcome;
    if (!translator.start(theStrSlice, dest)) {
        outcome.error = QStringLiteral("a translation is already running");
        return outcome;
    }
    QEventLoop loop;
    QObject::connect(&translator, &TranslationClient::finished, &loop, [&outcome, &loop](const TranslationOutcome &o) {
        outcome = o;
        loop.quit();
    });
    loop.exec();
    // Still running means the loop was ended from outside, e.g. by QCoreApplication::exit(): the caller is
    // going away, and cancelling hands back what came back.
    translator.cancel();
    return outcome;
}
