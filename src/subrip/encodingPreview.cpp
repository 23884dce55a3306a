#include "subrip/encodingPreview.h"

#include "subrip/encodingCandidates.h"
#include "subrip/subripReader.h"

QStringList previewTexts(const QByteArray &fileStart, const QByteArray &encoding, int entries)
{
    QString text = readableText(fileStart, encoding);
    if (text.isNull())
        return QStringList();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Up to the blank line after the last entry wanted, so that no entry is cut in the middle.
    int end = 0;
    for (int blank = 0; blank < entries;) {
        const int found = text.indexOf(QLatin1String("\n\n"), end);
        if (found < 0) {
            end = text.size();
            break;
        }
        end = found + 2;
        if (found > 0 && text.at(found - 1) != QLatin1Char('\n'))
            ++blank;
    }
    const QString head = text.left(end);
    const SubripReadResult read = parseSubrip(head.toUtf8());
    if (read.ok() && !read.document->isEmpty()) {
        QStringList texts;
        for (int i = 0; i < read.document->size() && i < entries; ++i)
            texts.append(read.document->at(i).text);
        return texts;
    }
    return head.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, 4 * entries);
}
