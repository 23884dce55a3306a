#include "subrip/utf8.h"

#include <QtTest>

#include <vector>

namespace
{

// Characters of each UTF-8 length, placed at every offset of every length below 18, so that a sequence starts,
// ends and straddles each eight-byte (four-unit) step of the fast paths.
struct Sample {
    const char *name;
    QString text;
};

const std::vector<Sample> &samples()
{
    static const std::vector<Sample> all = {
        { "é", QStringLiteral("é") },
        { "你", QStringLiteral("你") },
        { "😀", QString::fromUcs4(U"😀") },
    };
    return all;
}

// `length` UTF-16 units: ASCII letters with `insert` at `offset`.
QString lettersWith(int length, int offset, const QString &insert)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        if (i == offset && text.size() + insert.size() <= length)
            text += insert;
        else
            text += QLatin1Char(char('a' + i % 26));
    }
    return text;
}

// `length` bytes: ASCII letters with `insert` at `offset`.
QByteArray bytesWith(int length, int offset, const QByteArray &insert)
{
    QByteArray bytes(length, 'x');
    for (int i = 0; i < length; ++i)
        bytes[i] = char('a' + i % 26);
    bytes.replace(offset, insert.size(), insert);
    return bytes;
}

QString decoded(const QByteArray &bytes)
{
    return decodeText(bytes.constData(), bytes.constData() + bytes.size(),
        utf16Length(bytes.constData(), bytes.constData() + bytes.size()));
}

QByteArray encoded(const QString &text)
{
    QByteArray bytes(3 * text.size(), Qt::Uninitialized);
    char *end = writeUtf8(bytes.data(), text.constData(), text.constData() + text.size());
    bytes.resize(int(end - bytes.constData()));
    return bytes;
}

} // namespace

class TestUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void decoding_data();
    void decoding();
    void encoding_data();
    void encoding();
};

void TestUtf8::validation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstInvalid");

    // Well-formed, at the edges of each length.
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("U+0080, smallest two-byte") << QByteArray("\xC2\x80") << -1;
    QTest::newRow("U+07FF, largest two-byte") << QByteArray("\xDF\xBF") << -1;
    QTest::newRow("U+0800, smallest three-byte") << QByteArray("\xE0\xA0\x80") << -1;
    QTest::newRow("U+D7FF, just below the surrogates") << QByteArray("\xED\x9F\xBF") << -1;
    QTest::newRow("U+E000, just above the surrogates") << QByteArray("\xEE\x80\x80") << -1;
    QTest::newRow("U+FEFF, a byte-order mark") << QByteArray("\xEF\xBB\xBF") << -1;
    QTest::newRow("U+FFFD") << QByteArray("\xEF\xBF\xBD") << -1;
    QTest::newRow("U+10000, smallest four-byte") << QByteArray("\xF0\x90\x80\x80") << -1;
    QTest::newRow("U+10FFFF, the last code point") << QByteArray("\xF4\x8F\xBF\xBF") << -1;

    // Overlong forms: a shorter sequence says the same.
    QTest::newRow("overlong '/' in two bytes (C0)") << QByteArray("\xC0\xAF") << 0;
    QTest::newRow("overlong U+007F in two bytes (C1)") << QByteArray("\xC1\xBF") << 0;
    QTest::newRow("overlong '/' in three bytes") << QByteArray("\xE0\x80\xAF") << 0;
    QTest::newRow("overlong U+07FF in three bytes") << QByteArray("\xE0\x9F\xBF") << 0;
    QTest::newRow("overlong '/' in four bytes") << QByteArray("\xF0\x80\x80\xAF") << 0;
    QTest::newRow("overlong U+FFFF in four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << 0;

    // Surrogates belong to UTF-16 only.
    QTest::newRow("U+D800, first high surrogate") << QByteArray("ab\xED\xA0\x80") << 2;
    QTest::newRow("U+DFFF, last low surrogate") << QByteArray("ab\xED\xBF\xBF") << 2;
    QTest::newRow("surrogate pair encoded as two sequences") << QByteArray("\xED\xA0\xBD\xED\xB8\x80") << 0;

    // Beyond U+10FFFF, and bytes that never occur.
    QTest::newRow("F4 90: U+110000") << QByteArray("\xF4\x90\x80\x80") << 0;
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << 0;
    QTest::newRow("F8 lead of a five-byte form") << QByteArray("\xF8\x88\x80\x80\x80") << 0;
    QTest::newRow("FE") << QByteArray("\xFE") << 0;
    QTest::newRow("FF") << QByteArray("\xFF") << 0;

    // Sequences broken off.
    QTest::newRow("lone continuation byte") << QByteArray("ab\x80") << 2;
    QTest::newRow("two-byte lead at the end") << QByteArray("ab\xC3") << 2;
    QTest::newRow("three-byte sequence cut short at the end") << QByteArray("ab\xE4\xBD") << 2;
    QTest::newRow("four-byte sequence cut short at the end") << QByteArray("ab\xF0\x9F\x98") << 2;
    QTest::newRow("three-byte sequence cut by ASCII") << QByteArray("\xE4\xBDx") << 0;
    QTest::newRow("invalid byte right after a valid sequence") << QByteArray("\xC3\xA9\xFF") << 2;

    // NUL is not text.
    QTest::newRow("NUL alone") << QByteArray("\0", 1) << 0;
    QTest::newRow("NUL as the ninth byte") << QByteArray("abcdefgh\0", 9) << 8;
    QTest::newRow("NUL among eight ASCII bytes") << QByteArray("abc\0efghij", 10) << 3;
    QTest::newRow("NUL after a two-byte sequence") << QByteArray("\xC3\xA9\0", 3) << 2;

    for (int length = 0; length <= 17; ++length) {
        QTest::addRow("length %d, ASCII", length) << bytesWith(length, 0, QByteArray()) << -1;
        for (int offset = 0; offset < length; ++offset) {
            QTest::addRow("length %d, NUL at %d", length, offset)
                << bytesWith(length, offset, QByteArray("\0", 1)) << offset;
            QTest::addRow("length %d, 0xFF at %d", length, offset) << bytesWith(length, offset, "\xFF") << offset;
            QTest::addRow("length %d, lone continuation at %d", length, offset)
                << bytesWith(length, offset, "\x80") << offset;
        }
        for (const Sample &sample : samples()) {
            const QByteArray sequence = sample.text.toUtf8();
            for (int offset = 0; offset + sequence.size() <= length; ++offset) {
                QTest::addRow("length %d, %s at %d", length, sample.name, offset)
                    << bytesWith(length, offset, sequence) << -1;
                // The same sequence without its last byte, the next letter in its place.
                QTest::addRow("length %d, %s cut short at %d", length, sample.name, offset)
                    << bytesWith(length, offset, sequence.left(sequence.size() - 1)) << offset;
            }
        }
    }
}

// The offset of the first byte that is not strict UTF-8 or is NUL; -1 when there is none. What comes before it is
// text that Qt decodes and encodes back to the same bytes.
void TestUtf8::validation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstInvalid);

    QCOMPARE(firstInvalidUtf8(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), firstInvalid);
    const QByteArray valid = firstInvalid < 0 ? bytes : bytes.left(firstInvalid);
    QCOMPARE(QString::fromUtf8(valid).toUtf8(), valid.startsWith("\xEF\xBB\xBF") ? valid.mid(3) : valid);
    if (firstInvalid >= 0 && bytes.at(firstInvalid) != 0) {
        // Qt replaces what it cannot decode.
        QVERIFY(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
    }
}

void TestUtf8::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("leading U+FEFF kept") << QByteArray("\xEF\xBB\xBFHi") << QStringLiteral("\uFEFFHi");
    QTest::newRow("U+10FFFF as a surrogate pair") << QByteArray("\xF4\x8F\xBF\xBF") << QString::fromUcs4(U"\U0010FFFF");
    QTest::newRow("LF") << QByteArray("One\nTwo") << QStringLiteral("One\nTwo");
    QTest::newRow("CRLF is one line break") << QByteArray("One\r\nTwo") << QStringLiteral("One\nTwo");
    QTest::newRow("CR CR LF is one line break") << QByteArray("One\r\r\nTwo") << QStringLiteral("One\nTwo");
    QTest::newRow("lone CR is a line break") << QByteArray("One\rTwo") << QStringLiteral("One\nTwo");
    QTest::newRow("LF CR is two line breaks") << QByteArray("One\n\rTwo") << QStringLiteral("One\n\nTwo");
    QTest::newRow("CRLF across the eight-byte step")
        << QByteArray("abcdefg\r\nhijklmnop") << QStringLiteral("abcdefg\nhijklmnop");
    QTest::newRow("line break as the ninth byte")
        << QByteArray("abcdefgh\nijklmnop") << QStringLiteral("abcdefgh\nijklmnop");
    QTest::newRow("line break at the end") << QByteArray("abcdefghij\r\n") << QStringLiteral("abcdefghij\n");

    for (int length = 0; length <= 17; ++length) {
        const QByteArray letters = bytesWith(length, 0, QByteArray());
        QTest::addRow("length %d, ASCII", length) << letters << QString::fromLatin1(letters);
        for (const Sample &sample : samples()) {
            const QByteArray sequence = sample.text.toUtf8();
            for (int offset = 0; offset + sequence.size() <= length; ++offset) {
                const QByteArray bytes = bytesWith(length, offset, sequence);
                QTest::addRow("length %d, %s at %d", length, sample.name, offset) << bytes << QString::fromUtf8(bytes);
            }
        }
    }
}

// Checked UTF-8 to UTF-16 with its line breaks made "\n", the length known beforehand; as QString::fromUtf8
// reads it, and back to the same bytes.
void TestUtf8::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(firstInvalidUtf8(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), -1);
    QCOMPARE(utf16Length(bytes.constData(), bytes.constData() + bytes.size()), text.size());
    QCOMPARE(decoded(bytes), text);
    if (!bytes.contains('\r') && !bytes.startsWith("\xEF\xBB\xBF")) {
        QCOMPARE(QString::fromUtf8(bytes), text);
        QCOMPARE(encoded(text), bytes);
    }
}

void TestUtf8::encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const QChar high = QChar(ushort(0xD83D));
    const QChar low = QChar(ushort(0xDE00));
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("NUL dropped") << QStringLiteral("a\0b") << QByteArray("ab");
    QTest::newRow("four NULs dropped") << QString(4, QChar(0)) << QByteArray();
    QTest::newRow("lone high surrogate") << (QStringLiteral("a") + high + QStringLiteral("b")) << QByteArray("a?b");
    QTest::newRow("lone low surrogate") << (QStringLiteral("a") + low + QStringLiteral("b")) << QByteArray("a?b");
    QTest::newRow("high surrogate last") << (QStringLiteral("abcd") + high) << QByteArray("abcd?");
    QTest::newRow("pair the wrong way round") << (QString(low) + high) << QByteArray("??");
    QTest::newRow("pair") << (QString(high) + low) << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("U+07FF") << QString(QChar(ushort(0x07FF))) << QByteArray("\xDF\xBF");
    QTest::newRow("U+0800") << QString(QChar(ushort(0x0800))) << QByteArray("\xE0\xA0\x80");
    QTest::newRow("U+FFFF") << QString(QChar(ushort(0xFFFF))) << QByteArray("\xEF\xBF\xBF");
    QTest::newRow("U+FEFF kept") << QStringLiteral("\uFEFFHi") << QByteArray("\xEF\xBB\xBFHi");
    QTest::newRow("line breaks kept") << QStringLiteral("a\r\nb\n") << QByteArray("a\r\nb\n");

    for (int length = 0; length <= 17; ++length) {
        const QString letters = lettersWith(length, 0, QString());
        QTest::addRow("length %d, ASCII", length) << letters << letters.toLatin1();
        for (int offset = 0; offset < length; ++offset) {
            const QString withNul = lettersWith(length, offset, QString(QChar(0)));
            QTest::addRow("length %d, NUL at %d", length, offset)
                << withNul << QString(withNul).remove(offset, 1).toUtf8();
            QTest::addRow("length %d, lone surrogate at %d", length, offset) << lettersWith(
                length, offset, QString(low)) << lettersWith(length, offset, QStringLiteral("?")).toUtf8();
        }
        for (const Sample &sample : samples()) {
            for (int offset = 0; offset + sample.text.size() <= length; ++offset) {
                const QString text = lettersWith(length, offset, sample.text);
                QTest::addRow("length %d, %s at %d", length, sample.name, offset) << text << text.toUtf8();
            }
        }
    }
}

// UTF-16 to UTF-8 as QString::toUtf8 makes it, except that NUL is dropped.
void TestUtf8::encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(encoded(text), bytes);
    if (!text.contains(QChar(0)))
        QCOMPARE(text.toUtf8(), bytes);
}

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
