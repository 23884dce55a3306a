#pragma once

#include "subrip/subtitleDocument.h"
#include "translation/reviewFlags.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The listed film and what has been made of it: its entries as read, the texts sent (column 0, which a person may
// edit), the translations beside them and the language they are in, the rows flagged for review and the files
// written since the listing; and the rules a window asks of them. Every change is signalled, so the views never
// read anything back out of their widgets.
class TranslationDocument : public QObject
{
    Q_OBJECT
public:
    // The translations with what belongs to them, given back whole by undo and redo.
    struct Column {
        QStringList texts;
        QString language; // the language the texts are in; empty for none
        ReviewFlags flags;
        // Rows whose text a person made: typed, or restored from kept work (which does not say who made each row).
        // A Translate leaves them as they are; Translate Selected Rows asks before replacing them.
        QSet<int> handEdited;
    };

    explicit TranslationDocument(QObject *parent = nullptr);

    // Lists `entries` read from `path`: their texts as sources, no translation, no flag, nothing written.
    void list(const QString &path, const SubtitleDocument &entries);
    // Exchanges everything listed and made of it with `other`, which is signalled as a new listing here (an
    // episode of a season shown in place of another); `other` emits nothing.
    void swapContent(TranslationDocument &other);

    const QString &path() const { return m_path; }
    const SubtitleDocument &entries() const { return m_entries; }
    int rowCount() const { return m_sources.size(); }
    const QStringList &sources() const { return m_sources; }
    const QStringList &translations() const { return m_column.texts; }
    QString translation(int row) const { return m_column.texts.value(row); }
    // The language the translations are in; empty before any fill.
    const QString &language() const { return m_column.language; }
    const ReviewFlags &flags() const { return m_column.flags; }
    const Column &column() const { return m_column; }
    bool isHandEdited(int row) const { return m_column.handEdited.contains(row); }
    // How long each entry is shown, in row order.
    QVector<qint64> durationsMs() const;

    // A person's edit of row's source (column 0) or translation (column 1); a translation's flag goes with it.
    void editSource(int row, const QString &text);
    void editTranslation(int row, const QString &text);
    // Whether `row`'s translation counts as a person's (an undone edit gives the mark back as it was).
    void setHandEdited(int row, bool handEdited);
    // Every row that holds a translation now counts as a person's: the column came back from kept work.
    void markFilledRowsHandEdited();
    // Translations that came back for `rows`, side by side with `texts`; rows out of range are skipped. They are the
    // machine's, no longer a person's.
    void fillRows(const QVector<int> &rows, const QVector<QString> &texts);
    // The whole column at once: a fill, an undo or a restore.
    void setColumn(const Column &column);
    void setFlags(const ReviewFlags &flags);
    // After a fill: the translations are in `language` (the language a save writes them under).
    void setLanguage(const QString &language);
    // A Translate that read the file again (it changed on disk) ended before it translated every row: its
    // translations stay to be seen and kept, not saved, until the next fill or listing.
    void blockSaveUntilFilled() { m_saveBlocked = true; }

    // The rules.
    // Whether the translations may be saved as `targetLanguage`: they are in it and stand beside their entries.
    bool saveAllowed(const QString &targetLanguage) const;
    // Whether entries read again from the file are not the ones listed (it changed on disk).
    bool differsFrom(const SubtitleDocument &readAgain) const;
    // Rows whose source has something to translate and whose translation is empty.
    int rowsWithoutTranslation() const;
    // What an entry left without a translation (rowsWithoutTranslation) holds in a translated file: its source text,
    // or a cue that shows nothing. Never no text line at all, which some players read as the end of the file.
    enum class Untranslated { SourceText, EmptyCue };
    // The one line of a cue that shows nothing: markup every player that reads SubRip tags draws as nothing, and
    // every reader keeps as the entry's text (a blank or space-only line would end the entry for many).
    static QString emptyCue() { return QStringLiteral("<i></i>"); }
    // The document a save writes: `held` (the entries as read) with the translations, or bilingual both (where an
    // entry without a translation holds its source text).
    SubtitleDocument documentToSave(
        const SubtitleDocument &held, bool isBilingual, Untranslated untranslated = Untranslated::SourceText) const;

    // Files written since the listing, each with what identified it on disk just after.
    void markWritten(const QString &path, const QByteArray &identity);
    bool writtenHere(const QString &path, const QByteArray &identity) const;

    // Whether anything is not saved: set by whoever keeps the history of changes.
    bool isModified() const { return m_modified; }
    void setModified(bool modified);

signals:
    // Before list() replaces what is listed: whatever keeps the work of the film listed so far does so now.
    void aboutToList();
    void listed();
    void sourceEdited(int row);
    void translationEdited(int row);
    void rowsFilled(const QVector<int> &rows);
    void columnReplaced();
    void flagsChanged();
    void modifiedChanged(bool modified);

private:
    QString m_path;
    SubtitleDocument m_entries;
    QStringList m_sources;
    Column m_column;
    bool m_saveBlocked = false;
    bool m_modified = false;
    QHash<QString, QByteArray> m_written;
};
