#pragma once

#include "translation/translationClient.h"

#include <QString>
#include <QStringList>

// The program's one contact with Google Translate: a batch of texts into one
// target language in a single call.
class ServiceTranslate
{
public:
    // The global host first, a regional one second.
    static QStringList defaultHosts();

    // `memory` (not owned, may be nullptr) keeps what comes back across calls and services.
    explicit ServiceTranslate(const QStringList &hosts = defaultHosts(),
        const TranslationClient::Options &options = TranslationClient::Options(), TranslationMemory *memory = nullptr);

    TranslationClient translator;

    // One result per text in `theStrSlice`, in order, or a failure with a message. Synchronous: it starts
    // `translator` and runs a local event loop until the job ends, so every caller is re-entrant while it
    // waits. The window uses `translator`'s signals instead; this is for callers that need the outcome at once.
    TranslationOutcome t(const QStringList &theStrSlice, const QString &dest = QStringLiteral("zh-CN"));
};
