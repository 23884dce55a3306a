#pragma once

#include <QString>
#include <QtGlobal>

// Why a machine translation needs a person's look, as a short English phrase; an empty string when it reads as
// fine. `detectedLanguage` is the service's guess at the source's language (may be empty), `targetLanguage` the
// code translated into, `warning` the client's own note on this text (TranslationResult::warning).
// Flagged: the client's warning; an empty translation of a non-blank text; a text returned unchanged from another
// language (not one without letters, nor a single capitalised word, which is most often a name); more lines than
// the source beyond the two a screen holds; a translation longer than four times the source and one line more
// (visible characters); a line over readingLimitFor(targetLanguage) characters where the source had none. Each
// reason that measures gives its figure ("A line of 57 characters; 42 read comfortably"). Pure and
// allocation-free unless it flags, so a whole film is checked in passing.
QString reviewReason(const QString &source, const QString &translation, const QString &detectedLanguage,
    const QString &targetLanguage, const QString &warning);

// The reading speed of a translation shown for `durationMs` when it passes readingSpeedLimitFor(targetLanguage)
// characters a second ("21.5 characters a second; 17 read comfortably"), characters counted as on screen (markup
// and line breaks left out); a text shown for no time at all is flagged too. An empty string when it reads in
// time, or when there is nothing to read.
QString readingSpeedReason(const QString &translation, const QString &targetLanguage, qint64 durationMs);

// The reading speed of a source text in `sourceLanguage` (the language the service detected) shown for `durationMs`,
// as readingSpeedReason() measures it against readingSpeedLimitFor(sourceLanguage): "The source already reads too
// fast: 26.0 characters a second; 20 read comfortably". Such an entry is too fast in any language, so the fault is
// not the translation's. Empty when it reads in time, has nothing to read, or its language is not known.
QString sourceReadingSpeedReason(const QString &source, const QString &sourceLanguage, qint64 durationMs);

// Those two in halves, so that a film's thousands of such flags keep their figures, not their texts: the characters
// on screen when they read too fast (0 when in time, with nothing to read, or the source's language not known), the
// limit they pass and whether it is the source that does; then the reason made of them.
struct ReadingSpeed {
    int characters = 0;
    int limit = 0;
    bool source = false;
};
ReadingSpeed readingSpeedOf(const QString &translation, const QString &targetLanguage, qint64 durationMs);
ReadingSpeed sourceReadingSpeedOf(const QString &source, const QString &sourceLanguage, qint64 durationMs);
QString readingSpeedText(const ReadingSpeed &speed, qint64 durationMs);
