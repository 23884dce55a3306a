#include "io/subripFile.h"

#include "io/outputFile.h"
#include "subrip/subripWriter.h"

bool writeSubripFile(const SubtitleDocument &document, const QString &path, QString *error, int permittedMode)
{
    OutputFile file(path);
    // A piece is written while it is still in the cache: a whole file's buffer would be as large again as the file.
    constexpr int kPieceBytes = 256 * 1024;
    const auto writePiece = [&file](const char *data, int size) { return file.write(data, size); };
    if (file.open(permittedMode) && writeSubripPieces(document, kPieceBytes, writePiece) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
