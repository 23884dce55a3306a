#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

// One translated text, and the source language the service detected (may be empty).
struct TranslationResult {
    QString text;
    QString sourceLanguage;
    QString warning; // short: why this text needs a person's look (e.g. markup not put back whole); empty when fine
    QString note {}; // how it was translated, worth knowing but no reason for a look (sent with its neighbours)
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

// How a text's body goes to the service: as plain text, or as HTML so that inline tags come back in place.
enum class BodyFormat { Text, Html };

// The wire format of /translate_a/t, as pure functions: no I/O, no state, so each
// can be checked by a table.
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
// BodyFormat::Html asks for format=html, which keeps tags intact.
QUrl buildRequestUrl(const QString &host, const QString &dest, const QString &clientId, BodyFormat format);

// The POST request to buildRequestUrl(): form body, a browser's User-Agent, no redirects followed, no
// compressed reply asked for, and a transfer time-out of `transferTimeoutMs`.
QNetworkRequest buildRequest(
    const QString &host, const QString &dest, const QString &clientId, BodyFormat format, int transferTimeoutMs);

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

} // namespace TranslationProtocol
