#pragma once

#include "serviceFile.h"
#include "translation/reviewFlags.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "ui/tableUndo.h"
#include "ui/unsavedWorkPrompt.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class EncodingDialog;
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTableWidgetItem;
class QTimer;
class QUndoStack;
class ServiceTranslate;
class StoredWork;

// The program's only window: lists a subtitle file's texts, translates them and
// saves the translated or bilingual file beside the source.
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
    // Makes `filePath` the current file read in `encoding`, which the person chose after it was refused as not
    // UTF-8, and lists it; a file that cannot be listed so leaves the current work as it was.
    void openInEncoding(const QString &filePath, const QByteArray &encoding);
    bool isTranslating() const { return activeTranslation != nullptr; }
    // A shortcut that changes the table or what it is translated from: off while a Translate runs.
    void addJobShortcut(QShortcut *shortcut) { jobShortcuts.append(shortcut); }
    // Stops a running Translate; what came back stays in the table. Cancel and Escape call it.
    void cancelTranslation();
    // Lists `document` in the table: column 0 its texts, column 1 empty cells.
    void listDocumentInTable(const SubtitleDocument &document);
    // Puts result i into row i of column 1; rows beyond the results get empty cells. Earlier flags go.
    void fillTranslations(const QVector<TranslationResult> &results);
    // Rows whose translation came back while a Translate runs: they go into column 1 with the next batch, at most
    // every few tenths of a second, all at once.
    void translationPartArrived(const QVector<int> &rows, const QVector<TranslationResult> &results);
    // Puts the translations that came since the last batch into column 1 now.
    void flushTranslationFill();
    // Flags the rows whose column 1 needs a person's look (reviewReason) once `sources` (column 0 as sent) came
    // back as `results` and fillTranslations put them in: tinted, the reason as tooltip, counted at the right of
    // the status bar. Earlier flags go.
    void showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results);
    // The listed file's unsaved work is given up ("close without saving"): it is no longer offered for restoring.
    void forgetUnsavedWork();
    // The flagged rows, ascending.
    const QVector<int> &rowsToReview() const { return reviewFlags.rows(); }
    // fillTranslations as a Translate does it, of texts in `language` (empty for hand edits alone): one step of
    // the undo history, saveable only under that language.
    void fillTranslationsAsOneStep(const QVector<TranslationResult> &results, const QString &language);
    // The language column 1 holds, whatever the selector shows now: that of the fill or restore that put the
    // texts there; empty when none did.
    const QString &columnLanguage() const { return column1Language; }

    // Cell edits and Translates since the listing; clean when the table is as last saved or listed.
    QUndoStack *undoStack() const { return m_undoStack; }
    bool hasUnsavedWork() const;
    // The last failure, refusal or save, readable and selectable in the status bar until the next action.
    QString lastOutcome() const { return outcomeText; }
    // The folder of the last file saved; empty before any save of this listing.
    QString savedFolder() const { return lastSavedFolder; }

    // The window's smallest size on a screen whose available area is `available` (logical pixels): the form's
    // 1076 x 614, or the screen's area where that is smaller, so that the controls stay on the screen.
    static QSize minimumSizeFor(const QSize &available);
    // Column 1's width for contents `contentWidth` wide in a table `tableWidth` wide: what the contents need,
    // never more than half the table.
    static int translationColumnWidth(int contentWidth, int tableWidth);
    // Rows are as high as their text up to this many lines; longer texts are elided, whole in the tooltip.
    static constexpr int kMaxRowLines = 4;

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
    class TranslationCell;

    // After a refusal as not UTF-8: asks, without waiting, which encoding `filePath` is in.
    void askForEncoding(const QString &filePath, const EncodingGuess &guess);

    // The steps of Translate: the job runs beside the window, whose table fills as answers come.
    bool obtainEntriesToTranslate();
    void startTranslation(const QStringList &sources);
    void translationProgressed(int done, int total);
    void translationStatusChanged(const QString &status);
    void translationFinished(const TranslationOutcome &outcome);
    // Called once a Translate has ended, whatever its outcome, after its last fill and its flags; `before` is
    // column 1 as it was when it started.
    void translationFillFinished(const QStringList &before, const QString &language);
    // While a Translate runs, nothing may change the table or start another job.
    void setTranslationRunning(bool running);
    void updateTranslationProgress();
    void createTranslationPanel();

    // Layout: column 1 fits its contents within half the table; rows fit their text up to kMaxRowLines.
    void fitColumns();
    void fitVisibleRows();
    void scheduleLayoutFit();

    // True when the person chose a way on (saved, or discarded) or nothing was at stake; false to stay.
    bool settleUnsavedWork(const QString &discardLabel);
    // Where work the person chose to throw away is let go.
    void unsavedWorkDiscarded();
    bool saveWithTranslations(bool isBilingual);
    // Rows whose source has something to translate and whose translation is empty.
    int rowsWithoutTranslation() const;
    // Whether the file at `path` is the one this window last wrote there since the listing.
    bool writtenByThisWindow(const QString &path) const;
    // A status message that also stays readable and selectable until the next action.
    void reportOutcome(const QString &text, int timeDurationInMs = 5000);
    void updateTitle();
    TableUndo::ColumnState column1State() const;
    void restoreColumn1(const TableUndo::ColumnState &state);
    // The texts of one table column in row order; a row without a cell gives an empty text.
    QStringList columnTexts(int column) const;
    void goToRowToReview(bool forward);
    // Flags go with the cells they were shown on: a fill or a listing drops them.
    void forgetReviewFlags();
    // Why `row` is flagged; an empty string when it is not.
    QString reviewReasonOf(int row) const;
    void reviewedCellChanged(QTableWidgetItem *cell);
    void updateReviewCount();
    QBrush reviewTint() const;

    ServiceTranslate *activeTranslation = nullptr;
    // The one that ended last: its client may still be on the stack that emitted finished().
    ServiceTranslate *retiredTranslation = nullptr;
    // The running Translate: column 0 as sent, column 1 as it was, translations not yet in the table.
    QStringList translationSources;
    QStringList translationBefore;
    TableUndo::ColumnState translationBeforeState;
    bool translationRelisted = false; // the file changed on disk, and this Translate listed it again
    QVector<int> pendingFillRows;
    QVector<QString> pendingFillTexts;
    QTimer *fillTimer = nullptr;
    QTimer *layoutTimer = nullptr;
    bool columnsFitted = false; // column 1 has been fitted to translations during this Translate
    bool columnsNeedFit = false; // the table was resized since column 1 was last fitted
    QElapsedTimer translationClock;
    int translationDone = 0;
    int translationTotal = 0;
    int translationDoneAtFirstAnswer = -1; // the estimate counts from the first answer, not from kept texts
    qint64 firstAnswerMs = 0;
    QString translationStatus;
    QWidget *translationPanel = nullptr;
    QLabel *translationLabel = nullptr;
    QProgressBar *translationBar = nullptr;
    QPushButton *cancelButton = nullptr;
    // The shortcuts that change the table or start a job: off while a Translate runs.
    QList<QShortcut *> jobShortcuts;
    QPointer<QWidget> focusBeforeTranslation;
    // The entries the table's rows were listed from: translations are only ever shown beside them.
    SubtitleDocument listedDocument;
    QString listedFilePath;
    // While another file is being listed: the one whose work is in the table, which a save before it goes writes.
    std::optional<ServiceFile> fileBeingReplaced;
    bool rowHeightFitted = false;
    ReviewFlags reviewFlags;
    QLabel *reviewCountLabel = nullptr;
    QPointer<EncodingDialog> encodingDialog;

    QUndoStack *m_undoStack = nullptr;
    std::unique_ptr<TableUndo> tableUndo;
    // The language column 1 was filled in by the Translate that filled it; empty when none did.
    QString column1Language;
    // Translates' fills of column 1, and how many of them are undo steps by now.
    quint64 column1Fills = 0;
    quint64 column1FillsStepped = 0;
    bool askingAboutUnsavedWork = false;
    // Files saved since the listing, and what identified each one on disk just after.
    QHash<QString, QByteArray> writtenFiles;
    QString outcomeText;
    QLabel *outcomeLabel = nullptr;
    QPushButton *openFolderButton = nullptr;
    QString lastSavedFolder;
    StoredWork *storedWork = nullptr;
};
