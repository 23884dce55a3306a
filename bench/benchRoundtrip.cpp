// A whole save as the window does it, timed as a process: read and parse a SubRip file,
// replace every text by its "translation" (or append it, bilingual), write the file back.
//
// usage: bench_roundtrip <in.srt> <out.srt> [--bilingual]

#include "io/subripFile.h"
#include "subrip/subripReader.h"

#include <QString>
#include <QStringBuilder>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <in.srt> <out.srt> [--bilingual]\n", argv[0]);
        return 2;
    }
    const bool bilingual = argc > 3 && std::strcmp(argv[3], "--bilingual") == 0;

    SubripReadResult read = readSubripFile(QString::fromLocal8Bit(argv[1]));
    if (!read.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(read.error));
        return 1;
    }
    SubtitleDocument &document = *read.document;
    // A translation arrives as one new string per entry; QStringBuilder makes each in one allocation.
    const QString prefix = QStringLiteral("[tl] ");
    for (SubtitleItem &item : document) {
        if (bilingual)
            item.text = item.text % QLatin1Char('\n') % prefix % item.text;
        else
            item.text = prefix % item.text;
    }
    QString error;
    if (!writeSubripFile(document, QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
