#pragma once

#include "serviceFile.h"
#include "translation/translationClient.h"
#include "translation/translationMemory.h"
#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;
class QTableWidgetItem;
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
    bool isTranslating() const { return activeTranslation != nullptr; }
    // Lists `document` in the table: column 0 its texts, column 1 empty cells.
    void listDocumentInTable(const SubtitleDocument &document);
    // Puts result i into row i of column 1; rows beyond the results get empty cells. Earlier flags go.
    void fillTranslations(const QVector<TranslationResult> &results);
    // Flags the rows whose column 1 needs a person's look (reviewReason) once `sources` (column 0 as sent) came
    // back as `results` and fillTranslations put them in: tinted, the reason as tooltip, counted at the right of
    // the status bar. Earlier flags go.
    void showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results);
    // The listed file's unsaved work is given up ("close without saving"): it is no longer offered for restoring.
    void forgetUnsavedWork();
    // The flagged rows, ascending.
    const QVector<int> &rowsToReview() const { return reviewRows; }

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
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TranslationCell;

    // The steps of Translate.
    bool obtainEntriesToTranslate();
    TranslationOutcome translateWithProgress(const QStringList &sources);
    void takeTranslation(const TranslationOutcome &outcome, const QStringList &sources);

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
    // The entries the table's rows were listed from: translations are only ever shown beside them.
    SubtitleDocument listedDocument;
    bool rowHeightFitted = false;
    // Side by side: the flagged rows, ascending, and their reasons.
    QVector<int> reviewRows;
    QVector<QString> reviewReasons;
    QLabel *reviewCountLabel = nullptr;
    StoredWork *storedWork = nullptr;
};
