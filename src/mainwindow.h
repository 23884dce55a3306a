#pragma once

#include "document/translationDocument.h"
#include "serviceFile.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "translation/translationStore.h"
#include "ui/documentTable.h"
#include "ui/unsavedWorkPrompt.h"
#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class DocumentHistory;
class QAction;
class EncodingDialog;
class EpisodeHistories;
class EpisodeList;
class FillBatch;
class QShortcut;
class QTimer;
class QUndoStack;
class StatusItems;
class StoredWorkQuestions;
class WorkAutosave;
class Season;
class SeasonRun;
class TranslationPanel;
class TranslationRun;
struct TranslateScope;

// The program's only window: a view of the listed film (TranslationDocument) with the actions on it: list a
// subtitle file, translate its texts, save the translated or bilingual file beside the source.
class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    ServiceFile sf;
    QString targetLanguage;
    bool canBeSave = false;
    QString helpURL;
    // Where each Translate action sends its requests; tests point these at a loopback fake.
    QStringList translateHosts;
    TranslationClient::Options translateOptions;
    // Every translation that came back while the program runs, shared by all Translate actions: a retry
    // after a failure or a cancel sends only what is missing.
    TranslationMemory translationMemory;
    // Asked before work that is not saved would be lost (closing, opening another file), and before a save
    // that needs the person's word. Message boxes unless replaced, as tests do.
    std::function<UnsavedWorkAnswer(const QString &text, const QString &discardLabel)> askUnsavedWork;
    std::function<bool(const QString &text, const QString &yesLabel)> askToConfirm;
    // Asked before a translated file is saved with entries that have no translation: what they hold.
    std::function<PartialSaveAnswer(const QString &text)> askPartialSave;
    // Where translations and unsaved work are kept across runs (TranslationStore); empty keeps them in memory
    // only. Opened at the first listing.
    QString translationStorePath;

    void setSB(const QString &text, int timeDurationInMs = 5000);
    void showHelp();
    // Makes `filePath` the current file and lists it; a file that cannot be listed leaves the current work as it was.
    void setFile(const QString &filePath);
    // Lists the current file's entries; true when the table now shows them.
    bool outputToTableWidget();
    // What choosing `path` in the Find dialog (or dropping it on the window) does.
    void openChosenFile(const QString &path);
    // What choosing several files (or dropping them, or a folder, whose .srt files count) does: each is an episode
    // of a season, listed beside the table; one path alone is openChosenFile.
    void openChosenFiles(const QStringList &paths);
    // The season listed, or nullptr while one film is.
    Season *season() const { return m_season.get(); }
    // Shows the season's episode `index` in the table in place of the one shown.
    void showEpisode(int index);
    // Makes `filePath` the current file read in `encoding`, which the person chose after it was refused as not
    // UTF-8, and lists it; a file that cannot be listed so leaves the current work as it was.
    void openInEncoding(const QString &filePath, const QByteArray &encoding);
    bool isTranslating() const { return !m_run.isNull() || !m_seasonRun.isNull(); }
    // A shortcut that changes the table or what it is translated from: off while a Translate runs.
    void addJobShortcut(QShortcut *shortcut);
    // Stops a running Translate; what came back stays in the table. Cancel and Escape call it.
    void cancelTranslation();

    // The listed film, its translations and flags; the table shows it.
    TranslationDocument *document() { return &m_document; }
    // Puts result i into row i of column 1; rows beyond the results get empty cells. Earlier flags go.
    void fillTranslations(const QVector<TranslationResult> &results);
    // fillTranslations as a Translate does it, of texts in `language` (empty for hand edits alone): one step of the
    // undo history, saveable only under that language.
    void fillTranslationsAsOneStep(const QVector<TranslationResult> &results, const QString &language);
    // The language the translations are in, whatever the selector shows now; empty when no fill put them there.
    const QString &columnLanguage() const { return m_document.language(); }
    // Rows whose translation came back while a Translate runs, and the batch of them put in now.
    void translationPartArrived(const QVector<int> &rows, const QVector<TranslationResult> &results);
    void flushTranslationFill();
    // Flags the rows whose translation needs a person's look once `sources` came back as `results`.
    void showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results);
    // The listed file's unsaved work is given up ("close without saving"): it is no longer offered for restoring.
    void forgetUnsavedWork();
    // The flagged rows, ascending.
    const QVector<int> &rowsToReview() const { return m_document.flags().rows(); }

    // Cell edits and Translates since the listing; clean when the table is as last saved or listed.
    QUndoStack *undoStack() const { return m_undoStack; }
    bool hasUnsavedWork() const;
    // The last failure, refusal or save, readable and selectable in the status bar until the next action.
    QString lastOutcome() const { return m_outcomeText; }
    // The folder of the last file saved; empty before any save of this listing.
    QString savedFolder() const { return m_savedFolder; }

    // The window's smallest size on a screen whose available area is `available` (logical pixels): the form's
    // 1076 x 614, or the screen's area where that is smaller, so that the controls stay on the screen.
    static QSize minimumSizeFor(const QSize &available);
    static int translationColumnWidth(int contentWidth, int tableWidth)
    {
        return DocumentTable::translationColumnWidth(contentWidth, tableWidth);
    }
    static constexpr int kMaxRowLines = DocumentTable::kMaxRowLines;

    // The start value of the target language for a system locale.
    static QString targetLanguageForLocale(const QLocale &locale);
    // The help page shipped beside the executable (build tree) or under share/ (installed).
    static QString findHelpPage();

public slots:
    void on_pushButtonFindFile_clicked();
    void on_pushButtonTranslate_clicked();
    void on_comboBoxDeSt_currentIndexChanged(int index);
    void on_pushButtonSaveFile_clicked();
    void on_pushButtonSaveFile2_clicked();
    // Translates the selected rows again, with the cues that share their sentences; asks before replacing a
    // person's translations. One step of the undo history.
    void translateSelectedRows();
    // F8 and Shift+F8: the next or previous flagged row, wrapping around.
    void goToNextRowToReview();
    void goToPreviousRowToReview();
    void undo();
    void redo();
    void openSavedFolder();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createDocumentViews();
    // The episode list beside the table, hidden until several files are listed.
    void createSeasonViews();
    void createEpisodeList();
    void createShortcuts();
    // The menu bar: every action with the keys that do it (the shortcuts above are the keys; the menus only show
    // them, so no key is bound twice).
    void createMenus();
    void fillMenus();
    void openRecentFile(const QString &path);
    TranslationStore *storeForRecentFiles();
    void noteRecentFile(const QString &path);
    void showAbout();
    void createStoredWork();
    void restoreWork(const TranslationStore::Work &work);
    void forgetEverything();
    // After a refusal as not UTF-8: asks, without waiting, which encoding `filePath` is in.
    void askForEncoding(const QString &filePath, const EncodingGuess &guess);
    // Reads `sf` as it now stands and lists it; on failure `sf` goes back to `previous`, and the refused file's
    // encoding guess goes to `refusedGuess`. True when listed.
    bool listReplacing(const ServiceFile &previous, EncodingGuess *refusedGuess = nullptr);
    void listDocument(const SubtitleDocument &entries);

    // The steps of Translate: the run goes beside the window, whose table fills as answers come.
    bool obtainEntriesToTranslate();
    void startTranslation(const TranslateScope &scope);
    void translationFinished(const TranslationOutcome &outcome);
    // A fill of the translations that started from `before` is done: one undo step, the texts in `language`.
    void fillDone(const TranslationDocument::Column &before, const QString &language);
    // While a Translate runs, nothing may change the table or start another job.
    void setTranslationRunning(bool running);
    void refreshCanBeSave();

    // True when the person chose a way on (saved, or discarded) or nothing was at stake; false to stay.
    bool settleUnsavedWork(const QString &discardLabel);
    bool saveWithTranslations(bool isBilingual);

    // The season's own steps: listing, translating every episode, saving every episode, leaving it.
    void openSeason(const QStringList &paths);
    void translateSeason();
    void seasonTranslationFinished(const TranslationOutcome &outcome);
    bool saveSeason(bool isBilingual);
    void discardSeasonWork();
    void closeSeason();
    void useHistory(DocumentHistory *history, QUndoStack *stack);
    void refreshEpisodeList();
    void chooseEpisodeEncoding(int index);
    // A status message that also stays readable and selectable until the next action.
    void reportOutcome(const QString &text, int timeDurationInMs = 5000);
    void updateTitle();
    void goToRowToReview(bool forward);

    TranslationDocument m_document;
    QUndoStack *m_undoStack = nullptr;
    std::unique_ptr<DocumentHistory> m_filmHistory;
    QUndoStack *m_filmStack = nullptr;
    DocumentHistory *m_history = nullptr; // the film's, or the shown episode's
    std::unique_ptr<Season> m_season;
    EpisodeHistories *m_episodeHistories = nullptr;
    EpisodeList *m_episodeList = nullptr;
    QPointer<SeasonRun> m_seasonRun;
    QTimer *m_episodeListRefresh = nullptr; // the list's lines follow a season's Translate a few times a second
    DocumentTable *m_table = nullptr;
    QPointer<TranslationRun> m_run;
    FillBatch *m_fillBatch = nullptr; // for fills made outside a Translate

    bool m_runRelisted = false; // the file changed on disk, and this Translate listed it again
    TranslationPanel *m_panel = nullptr;
    StatusItems *m_statusItems = nullptr;
    WorkAutosave *m_autosave = nullptr;
    StoredWorkQuestions *m_storedWorkQuestions = nullptr;
    // While another file is being listed: the one whose work is in the table, which a save before it goes writes.
    std::optional<ServiceFile> m_fileBeingReplaced;
    QPointer<EncodingDialog> m_encodingDialog;
    bool m_askingAboutUnsavedWork = false;
    QString m_outcomeText;
    QString m_savedFolder;
    QAction *m_translateSelectedAction = nullptr;
};
