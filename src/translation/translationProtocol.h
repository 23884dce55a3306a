#pragma once

#include "translation/lineJoin.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

// One translated text, and the source language the service detected (may be empty).
struct TranslationResult {
    QString text;
    QString sourceLanguage;
    QString warning; // short: why this text needs a person's look (e.g. markup not put back whole); empty when fine
};

// The outcome of one batch: exactly one result per text sent, in order, or a failure.
struct TranslationOutcome {
    // On success one per text. On a failure or a cancel after anything came back, also one per text, empty
    // where none came back; otherwise empty.
    QVector<TranslationResult> results;
    // Empty on success (every text came back) and when nothing came back; otherwise as long as results,
    // true for the texts whose result came back.
    QVector<bool> translated;
    QString error; // short, fit for a status bar; empty when ok
    bool cancelled = false;

    bool ok() const { return error.isEmpty() && !cancelled; }
};
Q_DECLARE_METATYPE(TranslationOutcome)

// The wire format of /translate_a/t and the text preparation around it, as pure
// functions: no I/O, no state, so each can be checked by a table.
namespace TranslationProtocol
{

// Client ids the endpoint answers without a token, in the order they are tried.
inline const QStringList &clientIds()
{
    static const QStringList ids { QStringLiteral("dict-chrome-ex"), QStringLiteral("at") };
    return ids;
}
inline constexpr char kTranslatePath[] = "/translate_a/t";

// The form body "q=..&q=..", one q per text in order, each value UTF-8 and
// percent-encoded so that + & = % # and line breaks survive form decoding.
QByteArray encodeFormBody(const QStringList &texts);

// {host}/translate_a/t with the fixed query, source language detected by the
// service. `host` is a scheme and authority such as "https://translate.googleapis.com".
// `html` asks for format=html, which keeps tags intact.
QUrl buildRequestUrl(const QString &host, const QString &dest, const QString &clientId, bool html);

struct ReplyParse {
    bool ok = false;
    QVector<TranslationResult> results; // one per text sent; empty unless ok
    QString error; // why the body was refused; empty when ok
    bool looksBlocked = false; // a web page (captcha, "unusual traffic") or nothing at all
    bool countMismatch = false; // a well-formed list with the wrong number of items
};

// Checks a whole 200 body sent for `expectedCount` texts. Success only when the
// body is a JSON array of exactly expectedCount items, each a string, a [text, language?]
// list or the nested shape of 2021. A single text also accepts any list of such
// pieces, joined in order. Anything else fails as a whole. A leading UTF-8 BOM is ignored.
ReplyParse parseTranslateReply(const QByteArray &body, int expectedCount);

// Whether a text has anything to translate (not empty, not only whitespace).
bool needsTranslation(const QString &text);

// Splits the indices of the texts that need translation into ordered chunks of at
// most maxTexts texts and maxChars UTF-16 units; a longer text gets a chunk alone.
// With `groups` (one value per text), a chunk only holds texts of one group; the
// groups are planned one after another in ascending order.
QVector<QVector<int>> planChunks(
    const QStringList &texts, int maxTexts, int maxChars, const QVector<int> &groups = QVector<int>());

// Subtitle markup kept out of the translator: ASS override blocks and tags wrapping
// the whole text, and on each line the blocks and tags at its start and its end.
struct Markup {
    QString prefix; // e.g. "{\an8}<i>"
    QString body; // the text without that markup, lines joined by "\n"
    QString suffix; // e.g. "</i>"
    QStringList linePrefixes; // one per line of the body, or empty when no line has any
    QStringList lineSuffixes; // as linePrefixes
};

// Separates `text` (CRLF or LF) into its markup and the body. Markup inside a line
// stays in the body, untouched.
Markup stripMarkup(const QString &text);

// The translated body wrapped in the markup taken from its source text. When the
// translation has another number of lines and the lines had different markup, the
// line markup goes around the whole text, and `warning` (if given) says so.
QString restoreMarkup(const Markup &markup, const QString &translatedBody, QString *warning = nullptr);

// Whether `body` holds subtitle tags or ASS blocks (markup inside its lines).
bool hasInlineMarkup(const QString &body);

// A text as it goes to the service and what is needed to put its translation back.
struct PreparedText {
    Markup markup;
    LineJoin::Prepared lines; // the body, its lines joined into one when they form one sentence
    QString sent; // the body as sent: also what identifies the text to the service
    bool html = false; // sent with format=html, for inline markup that format=text would damage
};

// Markup taken off, and the lines of the body joined unless they are speakers, verses or lines that carry
// different markup.
PreparedText prepareText(const QString &text);

// The final text for a translation of prepared.sent into `dest`: inline markup decoded
// and checked, a joined text broken again for the reading limit of `dest`, then the
// markup taken off put back. Markup that does not come back well-formed is dropped,
// with a warning.
TranslationResult finishText(const PreparedText &prepared, const TranslationResult &translated, const QString &dest);

// A body with inline markup as HTML: text escaped, line breaks as <br>, ASS blocks
// in spans the service leaves untranslated.
QString toHtmlBody(const QString &body);

// The reverse of toHtmlBody on what the service sent back. False when the tags are
// not the known subtitle ones or do not nest; `text` then holds the words alone.
bool fromHtmlBody(const QString &html, QString *text);

// &amp; &lt; &gt; &quot; &#39; &apos; &nbsp; and numeric character references decoded.
QString decodeEntities(const QString &text);

} // namespace TranslationProtocol
