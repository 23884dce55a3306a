// What a file that is not UTF-8 costs: refusing it (with the guess of its encoding), and asking which encoding it is
// in (ranking and the dialog's preview), against the detector run over the whole file as the refusal did before.
// Writes its own inputs into a temporary folder; prints one JSON object of medians in milliseconds.
//
// usage: bench_encodings [--quick]        (QT_QPA_PLATFORM=offscreen is enough)

#include "subrip/encodingCandidates.h"
#include "subrip/encodingPreview.h"
#include "subrip/subripReader.h"
#include "ui/encodingDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>

#include <uchardet.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{

double medianMs(int runs, const std::function<void()> &work)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator random(1);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(size / 4));
    return bytes;
}

// A Russian film in Windows-1251 of about `size` bytes.
QByteArray russianFilm(qint64 size)
{
    const QStringList sentences = { QString::fromUtf8("Где ты был вчера вечером?"),
        QString::fromUtf8("Я не знаю, что это значит, извини."), QString::fromUtf8("Это был последний раз."),
        QString::fromUtf8("Он уехал за границу уже три года назад.") };
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("%1\r\n00:%2:%3,000 --> 00:%2:%3,900\r\n%4\r\n\r\n")
                    .arg(i + 1)
                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(sentences.at(i % sentences.size()));
    return QTextCodec::codecForName("WINDOWS-1251")->fromUnicode(text);
}

// How the refusal named an encoding before: the detector over every byte of the file.
QByteArray wholeFileDetector(const QByteArray &bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size()));
    uchardet_data_end(detector.get());
    return uchardet_get_charset(detector.get());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int runs = quick ? 3 : 7;
    QTemporaryDir dir;
    QJsonObject result;

    const QString random20 = dir.filePath(QStringLiteral("random20.srt"));
    const QByteArray randomBytes20 = randomBytes(20 * 1000 * 1000);
    write(random20, randomBytes20);
    result[QStringLiteral("refuse_random_20MB_ms")] = medianMs(runs, [&] {
        if (readSubripFile(random20).ok())
            std::abort();
    });
    result[QStringLiteral("whole_file_detector_random_20MB_ms")]
        = medianMs(1, [&] { wholeFileDetector(randomBytes20); });

    if (!quick) {
        const QString randomCap = dir.filePath(QStringLiteral("randomCap.srt"));
        write(randomCap, randomBytes(kMaxSubripFileBytes - 1));
        result[QStringLiteral("refuse_random_256MiB_ms")] = medianMs(3, [&] {
            if (readSubripFile(randomCap).ok())
                std::abort();
        });
        QFile::remove(randomCap);
    }

    const QString film = dir.filePath(QStringLiteral("russian2MB.srt"));
    const QByteArray filmBytes = russianFilm(2 * 1000 * 1000);
    write(film, filmBytes);
    result[QStringLiteral("film_bytes")] = filmBytes.size();
    result[QStringLiteral("whole_file_detector_film_2MB_ms")] = medianMs(runs, [&] { wholeFileDetector(filmBytes); });
    result[QStringLiteral("rank_and_preview_film_2MB_ms")] = medianMs(runs, [&] {
        const EncodingGuess guess = guessEncodings(filmBytes.constData(), filmBytes.size());
        if (previewTexts(guess.fileStart, guess.candidates.first()).isEmpty())
            std::abort();
    });
    // What the person waits for: the refusal read from disk, then the dialog shown with its preview.
    result[QStringLiteral("refuse_and_show_dialog_film_2MB_ms")] = medianMs(runs, [&] {
        const SubripReadResult read = readSubripFile(film);
        EncodingDialog dialog(QStringLiteral("russian2MB.srt"), read.encodingGuess);
        dialog.show();
        QCoreApplication::processEvents();
        if (dialog.chosenEncoding() != "WINDOWS-1251" || dialog.plainTextEditPreview->toPlainText().isEmpty())
            std::abort();
    });
    result[QStringLiteral("read_in_chosen_encoding_film_2MB_ms")] = medianMs(runs, [&] {
        if (!readSubripFileIn(film, "WINDOWS-1251").ok())
            std::abort();
    });
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
