#pragma once

#include "document/translationDocument.h"
#include "serviceFile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

// Several films listed at once (the episodes of a season): each its own file and TranslationDocument, one of them
// shown. The shown episode lives in the window's own document and file service, so that everything the window
// does to one film it does to that episode; the others keep their entries and translations here, with no widget.
// A file that could not be read stays an episode too, refused with its reason, and may be read again in an encoding
// the person chooses.
class Season : public QObject
{
    Q_OBJECT
public:
    enum class State { Listed, Translated, Failed, Saved, Refused };

    struct Episode {
        ServiceFile file; // while shown, the window's own holds its state and this one is stale
        std::unique_ptr<TranslationDocument> document; // while shown, empty: the window's holds its content
        State state = State::Listed;
        QString reason; // why refused, or why its Translate failed
        qint64 workId = 0; // its own entry of kept work in the store, once written
        bool offered = false; // its kept work was offered when it was first shown
    };

    // `shown` and `shownFile` (the window's) hold the shown episode; they outlive the season.
    Season(TranslationDocument *shown, ServiceFile *shownFile, QObject *parent = nullptr);
    ~Season() override;

    // The `.srt` files of each folder in `paths` (not its subfolders), in natural order, with the other paths as
    // they stand; no path twice.
    static QStringList expandChosenPaths(const QStringList &paths);

    // Reads every file of `paths` as an episode, none shown yet; a file that cannot be listed is refused with the
    // reason readStatusOf() gives, and read files with no entries are refused too. True when any was listed.
    bool read(const QStringList &paths);
    // The first episode that is listed, or -1.
    int firstListable() const;
    // The episode `index` takes the place of the one shown, which keeps its state here (the first time, of what the
    // shown document held before, which is dropped); the shown document signals a listing. Refused episodes cannot
    // be shown. False when nothing changed.
    bool show(int index);

    int size() const { return int(m_episodes.size()); }
    int shownIndex() const { return m_shown; }
    const Episode &episode(int index) const { return m_episodes.at(size_t(index)); }
    Episode &episode(int index) { return m_episodes.at(size_t(index)); }
    // Where the episode's content is now: the shown document for the shown one.
    TranslationDocument *documentOf(int index);
    const TranslationDocument *documentOf(int index) const;
    ServiceFile *fileOf(int index);
    QString nameOf(int index) const;
    bool isListed(int index) const { return episode(index).state != State::Refused; }
    // The listed episodes, the shown one first, then in order.
    QVector<int> translationOrder() const;

    void setState(int index, State state, const QString &reason = QString());
    // A refused episode read again in `encoding`; true when it lists now.
    bool readInEncoding(int index, const QByteArray &encoding);
    // "film01.srt · 350 of 700 translated" and the like, for the episode list.
    QString describe(int index) const;
    // Whether any episode holds work that is not saved.
    bool anyModified() const;
    QStringList modifiedNames() const;

signals:
    // An episode's state or translations changed: its line in the list is out of date.
    void episodeChanged(int index);

private:
    bool readEpisode(Episode &episode);

    TranslationDocument *m_shownDocument;
    ServiceFile *m_shownFile;
    std::vector<Episode> m_episodes;
    int m_shown = -1;
};
