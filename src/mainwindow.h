#pragma once

#include "serviceFile.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTableWidgetItem;
class QTimer;
class ServiceTranslate;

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

    void setSB(const QString &text, int timeDurationInMs = 5000);
    void showHelp();
    // Makes `filePath` the current file and lists it; a file that cannot be listed leaves the current work as it was.
    void setFile(const QString &filePath);
    // Lists the current file's entries; true when the table now shows them.
    bool outputToTableWidget();
    // What choosing `path` in the Find dialog (or dropping it on the window) does.
    void openChosenFile(const QString &path);
    bool isTranslating() const { return activeTranslation != nullptr; }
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
    // The flagged rows, ascending.
    const QVector<int> &rowsToReview() const { return reviewRows; }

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

    // The steps of Translate: the job runs beside the window, whose table fills as answers come.
    bool obtainEntriesToTranslate();
    void startTranslation(const QStringList &sources);
    void translationProgressed(int done, int total);
    void translationStatusChanged(const QString &status);
    void translationFinished(const TranslationOutcome &outcome);
    // Called once a Translate has ended, whatever its outcome, after its last fill and its flags; `before` is
    // column 1 as it was when it started.
    void translationFillFinished(const QStringList &before);
    // While a Translate runs, nothing may change the table or start another job.
    void setTranslationRunning(bool running);
    void updateTranslationProgress();
    void createTranslationPanel();

    // Layout: column 1 fits its contents within half the table; rows fit their text up to kMaxRowLines.
    void fitColumns();
    void fitVisibleRows();
    void scheduleLayoutFit();

    void saveWithTranslations(bool isBilingual);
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
    bool rowHeightFitted = false;
    // Side by side: the flagged rows, ascending, and their reasons.
    QVector<int> reviewRows;
    QVector<QString> reviewReasons;
    QLabel *reviewCountLabel = nullptr;
};
