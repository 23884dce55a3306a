#pragma once

#include "translation/translationClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

// The wire format of /translate_a/t and the text preparation around it, as pure
// functions: no I/O, no state, so each can be checked by a table.
namespace TranslationProtocol
{

// The client id the endpoint still answers without a token.
inline constexpr char kClientId[] = "dict-chrome-ex";
inline constexpr char kTranslatePath[] = "/translate_a/t";

// The form body "q=..&q=..", one q per text in order, each value UTF-8 and
// percent-encoded so that + & = % # and line breaks survive form decoding.
QByteArray encodeFormBody(const QStringList &texts);

// {host}/translate_a/t with the fixed query, source language detected by the
// service. `host` is a scheme and authority such as "https://translate.googleapis.com".
QUrl buildRequestUrl(const QString &host, const QString &dest);

struct ReplyParse {
    bool ok = false;
    QVector<TranslationResult> results; // one per text sent; empty unless ok
    QString error; // why the body was refused; empty when ok
    bool looksBlocked = false; // a web page (captcha, "unusual traffic") or nothing at all
    bool countMismatch = false; // a well-formed list with the wrong number of items
};

// Checks a whole 200 body sent for `expectedCount` texts. Success only when the
// body is a JSON array of exactly expectedCount [text, language?] items; a single
// text also accepts the older flat string shapes. Anything else fails as a whole.
ReplyParse parseTranslateReply(const QByteArray &body, int expectedCount);

// Whether a text has anything to translate (not empty, not only whitespace).
bool needsTranslation(const QString &text);

// Splits the indices of the texts that need translation into ordered chunks of at
// most maxTexts texts and maxChars UTF-16 units; a longer text gets a chunk alone.
QVector<QVector<int>> planChunks(const QStringList &texts, int maxTexts, int maxChars);

// Subtitle markup kept out of the translator: a leading ASS override block,
// tags wrapping the whole text, and tags wrapping every line alike.
struct Markup {
    QString prefix; // e.g. "{\an8}<i>"
    QString body; // what is sent, lines joined by "\n"
    QString suffix; // e.g. "</i>"
    QString linePrefix; // put before every line of the translation
    QString lineSuffix; // put after every line of the translation
};

// Separates `text` (CRLF or LF) into its markup and the body to send. A text
// with markup inside its lines keeps it in the body, untouched.
Markup stripMarkup(const QString &text);

// The translated body wrapped in the markup taken from its source text.
QString restoreMarkup(const Markup &markup, const QString &translatedBody);

} // namespace TranslationProtocol
