#pragma once

#include "translation/lineJoin.h"
#include "translation/translationProtocol.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// Subtitle markup (tags, ASS override blocks, HTML and its entities) taken off a text before it goes to the
// service and put back on its translation, as pure functions.
namespace SubtitleMarkup
{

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

// Whether `text` shows anything once its tags and ASS blocks are taken off: a character other than white space.
// Allocation-free, one pass.
bool hasWords(QStringView text);

// Whether a service's reply is a translation: words left once its HTML (sent with `html`) is decoded and its
// markup taken off. "<i></i>", "<br>", "&nbsp;" and a kept {\an8} alone are not.
bool replyHasWords(const QString &reply, bool html);

// A text as it goes to the service and what is needed to put its translation back.
struct PreparedText {
    Markup markup;
    LineJoin::Prepared lines; // the body, its lines joined into one when they form one sentence
    QString sent; // the body as sent: also what identifies the text to the service; empty when it has no words
    bool html = false; // sent with format=html, for inline markup that format=text would damage
};

// Markup taken off, and the lines of the body joined unless they are speakers, verses or lines that carry
// different markup.
PreparedText prepareText(const QString &text);

// The final text for a translation of prepared.sent into `dest`: inline markup decoded
// and checked, a joined text broken again for the reading limit of `dest`, then the
// markup taken off put back. Markup that does not come back well-formed is dropped,
// with a warning; so are characters decodeEntities drops.
TranslationResult finishText(const PreparedText &prepared, const TranslationResult &translated, const QString &dest);

// A body with inline markup as HTML: text escaped, line breaks as <br>, ASS blocks
// in spans the service leaves untranslated.
QString toHtmlBody(const QString &body);

// The reverse of toHtmlBody on what the service sent back. False when the tags are
// not the known subtitle ones or do not nest, or when the words hold markup written as
// entities (&lt;i&gt;); `text` then holds the words alone. `droppedCharacters` (if given)
// tells whether decodeEntities dropped any.
bool fromHtmlBody(const QString &html, QString *text, bool *droppedCharacters = nullptr);

// &amp; &lt; &gt; &quot; &#39; &apos; &nbsp; and numeric character references decoded.
// A reference to a control character (tab and line feed excepted), a byte-order mark or
// a noncharacter is dropped, and `droppedCharacters` (if given) set; one to no character
// at all (&#0;, a surrogate) stays as it was written.
QString decodeEntities(const QString &text, bool *droppedCharacters = nullptr);

} // namespace SubtitleMarkup
