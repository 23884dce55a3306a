#include "document/season.h"

#include "readStatus.h"
#include "translation/translationProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace
{

// Episode 10 after episode 9: runs of digits compare by their value, the rest without regard to case. QCollator's
// numeric mode needs ICU, which Qt is not always built with.
bool naturalLess(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int endA = i;
            int endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            const QStringRef digitsA = a.midRef(i, endA - i);
            const QStringRef digitsB = b.midRef(j, endB - j);
            const QString trimmedA = digitsA.toString().remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            const QString trimmedB = digitsB.toString().remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            if (trimmedA.size() != trimmedB.size())
                return trimmedA.size() < trimmedB.size();
            if (trimmedA != trimmedB)
                return trimmedA < trimmedB;
            i = endA;
            j = endB;
            continue;
        }
        const int order = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive);
        if (order != 0)
            return order < 0;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

} // namespace

Season::Season(TranslationDocument *shown, ServiceFile *shownFile, QObject *parent)
    : QObject(parent)
    , m_shownDocument(shown)
    , m_shownFile(shownFile)
{
}

Season::~Season() = default;

QStringList Season::expandChosenPaths(const QStringList &paths)
{
    QStringList expanded;
    QSet<QString> seen;
    const auto add = [&](const QString &path) {
        const QString key = QFileInfo(path).absoluteFilePath();
        if (!seen.contains(key)) {
            seen.insert(key);
            expanded.append(path);
        }
    };
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            add(path);
            continue;
        }
        QStringList names = QDir(path).entryList(QStringList { QStringLiteral("*.srt") }, QDir::Files | QDir::Readable);
        // The filter matches regardless of case on some systems only.
        names.erase(std::remove_if(names.begin(), names.end(),
                        [](const QString &name) { return !name.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive); }),
            names.end());
        std::sort(names.begin(), names.end(), naturalLess);
        for (const QString &name : qAsConst(names))
            add(QDir(path).filePath(name));
    }
    return expanded;
}

bool Season::read(const QStringList &paths)
{
    m_episodes.clear();
    m_shown = -1;
    bool anyListed = false;
    for (const QString &path : paths) {
        Episode episode;
        episode.file.setFilePath(path);
        anyListed = readEpisode(episode) || anyListed;
        m_episodes.push_back(std::move(episode));
    }
    return anyListed;
}

bool Season::readEpisode(Episode &episode)
{
    ServiceFile &file = episode.file;
    file.setItems(std::nullopt);
    if (!QFileInfo::exists(file.filePath)) {
        episode.state = State::Refused;
        episode.reason = QStringLiteral("Not Found: %1").arg(file.filePath);
        return false;
    }
    const ParseResult code = file.parseItems();
    const ReadStatus status = readStatusOf(code, file.readError, code == ParseOk ? file.items->size() : 0,
        file.keptLines, file.sourceUnreadable, file.sourceEncoding);
    if (!status.listable) {
        episode.state = State::Refused;
        episode.reason = status.text;
        episode.document.reset();
        return false;
    }
    episode.state = State::Listed;
    episode.reason.clear();
    episode.document = std::make_unique<TranslationDocument>();
    episode.document->list(file.filePath, *file.items);
    return true;
}

int Season::firstListable() const
{
    for (int index = 0; index < size(); ++index) {
        if (isListed(index))
            return index;
    }
    return -1;
}

bool Season::show(int index)
{
    if (index < 0 || index >= size() || index == m_shown || !isListed(index))
        return false;
    Episode &incoming = episode(index);
    m_shownDocument->swapContent(*incoming.document);
    std::swap(*m_shownFile, incoming.file);
    if (m_shown >= 0) {
        // What the shown document held is the outgoing episode's now.
        Episode &outgoing = episode(m_shown);
        outgoing.document = std::move(incoming.document);
        outgoing.file = std::move(incoming.file);
    }
    incoming.document.reset();
    incoming.file = ServiceFile();
    m_shown = index;
    return true;
}

TranslationDocument *Season::documentOf(int index)
{
    return index == m_shown ? m_shownDocument : episode(index).document.get();
}

const TranslationDocument *Season::documentOf(int index) const
{
    return index == m_shown ? m_shownDocument : episode(index).document.get();
}

ServiceFile *Season::fileOf(int index)
{
    return index == m_shown ? m_shownFile : &episode(index).file;
}

QString Season::nameOf(int index) const
{
    const QString path = index == m_shown ? m_shownFile->filePath : episode(index).file.filePath;
    return QFileInfo(path).fileName();
}

QVector<int> Season::translationOrder() const
{
    QVector<int> order;
    if (m_shown >= 0)
        order.append(m_shown);
    for (int index = 0; index < size(); ++index) {
        if (index != m_shown && isListed(index))
            order.append(index);
    }
    return order;
}

void Season::setState(int index, State state, const QString &reason)
{
    Episode &changed = episode(index);
    changed.state = state;
    changed.reason = reason;
    emit episodeChanged(index);
}

bool Season::readInEncoding(int index, const QByteArray &encoding)
{
    Episode &refused = episode(index);
    if (refused.state != State::Refused || encoding.isEmpty())
        return false;
    refused.file.chooseEncoding(encoding);
    const bool listed = readEpisode(refused);
    emit episodeChanged(index);
    return listed;
}

QString Season::describe(int index) const
{
    const Episode &described = episode(index);
    const QString name = nameOf(index);
    const QLocale numbers(QLocale::English);
    switch (described.state) {
    case State::Refused:
        return QStringLiteral("%1 · refused: %2").arg(name, described.reason);
    case State::Failed:
        return QStringLiteral("%1 · failed: %2").arg(name, described.reason);
    case State::Saved:
        // Until it is changed again.
        if (!documentOf(index)->isModified())
            return QStringLiteral("%1 · saved").arg(name);
        break;
    case State::Listed:
    case State::Translated:
        break;
    }
    const TranslationDocument *document = documentOf(index);
    const int rows = document->rowCount();
    int translated = 0;
    for (int row = 0; row < rows; ++row) {
        if (!document->translation(row).isEmpty()
            || !TranslationProtocol::needsTranslation(document->sources().at(row)))
            ++translated;
    }
    if (described.state == State::Listed && document->language().isEmpty())
        return QStringLiteral("%1 · listed, %2 entries").arg(name, numbers.toString(rows));
    return QStringLiteral("%1 · %2 of %3 translated").arg(name, numbers.toString(translated), numbers.toString(rows));
}

bool Season::anyModified() const
{
    for (int index = 0; index < size(); ++index) {
        if (isListed(index) && documentOf(index)->isModified())
            return true;
    }
    return false;
}

QStringList Season::modifiedNames() const
{
    QStringList names;
    for (int index = 0; index < size(); ++index) {
        if (isListed(index) && documentOf(index)->isModified())
            names.append(nameOf(index));
    }
    return names;
}
