// The translation reply parser on arbitrary bodies: it never crashes, and it gives
// either exactly one result per text sent or a failure with a reason; the HTML
// decoding of each result never crashes and warns exactly when markup or characters were dropped.

#include "fuzzCheck.h"
#include "translation/subtitleMarkup.h"
#include "translation/translationProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte is the number of texts sent: a digit reads as itself so seeds stay legible;
    // any other byte maps onto -1..128, so nonsense counts are tried too.
    const int expected = data[0] >= '0' && data[0] <= '9' ? data[0] - '0' : int(data[0]) % 130 - 1;
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const TranslationProtocol::ReplyParse parse = TranslationProtocol::parseTranslateReply(body, expected);
    if (parse.ok) {
        FUZZ_CHECK(expected > 0);
        FUZZ_CHECK(parse.results.size() == expected);
        FUZZ_CHECK(parse.error.isEmpty());
        FUZZ_CHECK(!parse.looksBlocked && !parse.countMismatch);
        // Whatever came back goes through the markup repair as the answer to an HTML text.
        const SubtitleMarkup::PreparedText prepared = SubtitleMarkup::prepareText(QStringLiteral("a <i>b</i>"));
        for (const TranslationResult &result : parse.results) {
            QString words;
            bool droppedCharacters = false;
            const bool wellFormed = SubtitleMarkup::fromHtmlBody(result.text, &words, &droppedCharacters);
            FUZZ_CHECK(SubtitleMarkup::finishText(prepared, result, QStringLiteral("en")).warning.isEmpty()
                == (wellFormed && !droppedCharacters));
        }
    } else {
        FUZZ_CHECK(parse.results.isEmpty());
        FUZZ_CHECK(!parse.error.isEmpty());
    }
    return 0;
}
