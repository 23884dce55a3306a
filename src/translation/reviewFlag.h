#pragma once

#include <QString>

// Why a machine translation needs a person's look, as a short English phrase; an empty string when it reads as
// fine. `detectedLanguage` is the service's guess at the source's language (may be empty), `targetLanguage` the
// code translated into, `warning` the client's own note on this text (TranslationResult::warning).
// Flagged: the client's warning; an empty translation of a non-blank text; a text returned unchanged from another
// language (not one without letters, nor a single capitalised word, which is most often a name); more lines than
// the source beyond the two a screen holds; a translation longer than four times the source and one line more
// (visible characters); a line over readingLimitFor(targetLanguage) characters where the source had none. Pure and
// allocation-free unless it flags, so a whole film is checked in passing.
QString reviewReason(const QString &source, const QString &translation, const QString &detectedLanguage,
    const QString &targetLanguage, const QString &warning);
