#include "serviceFile.h"

#include "io/subripFile.h"
#include "subrip/subripReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

ServiceFile::ServiceFile()
    : supportedExtToLowerWithoutDot({ QStringLiteral("srt"), QStringLiteral("ass") })
{
}

void ServiceFile::setFilePath(const QString &filePath)
{
    if (filePath != this->filePath)
        chooseEncoding(QByteArray());
    this->filePath = filePath;
}

void ServiceFile::chooseEncoding(const QByteArray &encoding)
{
    sourceEncoding = encoding;
    m_sourceEncodingDigest.clear();
}

void ServiceFile::setItems(std::optional<SubtitleDocument> items)
{
    this->items = std::move(items);
}

QString ServiceFile::extensionOf(const QString &path)
{
    // Split on the whole path, directories included: "subs.old/movie" gives "old/movie".
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

ParseResult ServiceFile::parseItems()
{
    if (items && !items->isEmpty())
        return AlreadyParsed;
    if (filePath.isEmpty())
        return EmptyPath;
    const QString extension = extensionOf(filePath);
    if (!supportedExtToLowerWithoutDot.contains(extension))
        return UnsupportedExtension;
    fileExt = QLatin1Char('.') + extension;
    return parseSubtitleAndSetItems(extension);
}

ParseResult ServiceFile::parseSubtitleAndSetItems(const QString &format)
{
    if (format == QLatin1String("srt"))
        return parseSrtAndSetItems();
    if (format == QLatin1String("ass"))
        return parseAssAndSetItems();
    return UnrecognisedFormat;
}

ParseResult ServiceFile::parseSrtAndSetItems()
{
    SubripReadResult result = readSubripFileIn(filePath, sourceEncoding);
    // A file that could not be read at all has no digest, and leaves the choice as it was.
    if (sourceEncoding.isEmpty()) {
        m_sourceEncodingDigest.clear();
    } else if (m_sourceEncodingDigest.isEmpty()) {
        m_sourceEncodingDigest = result.sourceDigest;
    } else if (!result.sourceDigest.isEmpty() && result.sourceDigest != m_sourceEncodingDigest) {
        // Other bytes than those the choice was made for: most likely converted as the refusal suggested, and
        // decoding UTF-8 in the old encoding would list mojibake as if it were the film.
        chooseEncoding(QByteArray());
        result = readSubripFileIn(filePath, sourceEncoding);
    }
    readEncodingGuess = std::move(result.encodingGuess);
    if (!result.ok()) {
        readError = result.error;
        return ReadFailed;
    }
    readError.clear();
    keptLines = std::move(result.keptLines);
    asWrittenCount = result.asWrittenCount;
    asWrittenLines = std::move(result.asWrittenLines);
    sourceMode = result.sourceMode >= 0 ? result.sourceMode : 0600;
    sourceUnreadable = result.unreadableCharacters;
    items = std::move(result.document);
    return ParseOk;
}

ParseResult ServiceFile::parseAssAndSetItems()
{
    return FormatNotYetSupported;
}

QString ServiceFile::targetPathFor(
    const QString &filePath, const QString &fileExt, const QString &languageDest, bool isBilingual)
{
    QString suffix = QLatin1Char('-') + languageDest;
    if (isBilingual)
        suffix += QLatin1String("-Bilingual");
    suffix += fileExt;

    // Only the file name is cut, never a directory name. Both separators count,
    // since the dialog may hand back native Windows paths.
    const int nameStart = qMax(filePath.lastIndexOf(QLatin1Char('/')), filePath.lastIndexOf(QLatin1Char('\\'))) + 1;
    const int dot = filePath.lastIndexOf(QLatin1Char('.'));
    if (dot >= nameStart)
        return filePath.left(dot) + suffix;
    return filePath + suffix;
}

SubtitleDocument ServiceFile::documentToSave(
    const SubtitleDocument &held, const QStringList &translations, bool isBilingual)
{
    SubtitleDocument document = held;
    for (int i = 0; i < document.size(); ++i) {
        const QString translation = i < translations.size() ? translations.at(i) : QString();
        SubtitleItem &item = document[i];
        item.text = isBilingual ? item.text + QLatin1Char('\n') + translation : translation;
    }
    return document;
}

bool ServiceFile::saveToFile(const std::optional<SubtitleDocument> &subs, const QString &languageDest, bool isBilingual)
{
    const QString target = targetPathFor(filePath, fileExt, languageDest, isBilingual);
    std::fprintf(stdout, "%s\n", target.toLocal8Bit().constData());
    std::fflush(stdout);
    saveError.clear();
    if (!subs || filePath.isEmpty()) {
        saveError = QStringLiteral("%1: no entries to save").arg(target);
        return false;
    }
    // A source reached through a link at the output's name would lose its only copy to the rename.
    const QFileInfo targetInfo(target);
    const QString source = QFileInfo(filePath).canonicalFilePath();
    if (!source.isEmpty()
        && source == QDir(targetInfo.absolutePath()).canonicalPath() + QLatin1Char('/') + targetInfo.fileName()) {
        saveError = QStringLiteral("%1: is the source file").arg(target);
        return false;
    }
    // A private source makes a private output: a bilingual file holds the whole source text. The bits
    // are those of the file read, not of whatever has its name by now.
    return writeSubripFile(*subs, target, &saveError, sourceMode);
}
