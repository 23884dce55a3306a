#include "mainwindow.h"

#include "document/fillBatch.h"
#include "document/season.h"
#include "document/seasonRun.h"
#include "document/translateScope.h"
#include "document/translationRun.h"
#include "document/workAutosave.h"
#include "io/fileIdentity.h"
#include "readStatus.h"
#include "serviceTranslate.h"
#include "translation/targetLanguage.h"
#include "ui/cellEditor.h"
#include "ui/documentHistory.h"
#include "ui/encodingDialog.h"
#include "ui/episodeHistories.h"
#include "ui/episodeList.h"
#include "ui/helpPage.h"
#include "ui/recentFilesMenu.h"
#include "ui/statusItems.h"
#include "ui/storedWorkQuestions.h"
#include "ui/translationPanel.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

namespace
{

// The form's size, which the window keeps as its smallest where the screen has room for it.
const QSize kFormSize(1076, 614);

// The local files and folders dropped; empty when anything dropped is not one.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            return QStringList();
        paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setupUi(this);
    createDocumentViews();
    createShortcuts();
    createStoredWork();
    createMenus();
    askUnsavedWork = [this](const QString &text, const QString &discardLabel) {
        return UnsavedWorkPrompt::ask(this, text, discardLabel);
    };
    askToConfirm = [this](const QString &text, const QString &yesLabel) {
        return UnsavedWorkPrompt::confirm(this, text, yesLabel);
    };
    askPartialSave = [this](const QString &text) { return UnsavedWorkPrompt::askPartialSave(this, text); };
    // The language decides what can be saved: it changes only when the box has the focus, never under a wheel
    // turned while the pointer passes over it.
    comboBoxDeSt->setFocusPolicy(Qt::StrongFocus);
    comboBoxDeSt->installEventFilter(this);
    // On a small screen, or a large one at a high scale, the form's size would put the controls off it.
    const QSize available = screen()->availableGeometry().size();
    setMinimumSize(minimumSizeFor(available));
    resize(size().boundedTo(available));

    targetLanguage = targetLanguageForLocale(QLocale::system());
    canBeSave = false;
    helpURL = QUrl::fromLocalFile(::findHelpPage()).toString();
    translateHosts = ServiceTranslate::defaultHosts();
    setAcceptDrops(true);
}

void MainWindow::createDocumentViews()
{
    // Multi-line cells: edits keep their line breaks. Long lines wrap in both columns.
    tableWidget->setItemDelegate(new CellEditorDelegate(tableWidget));
    tableWidget->setWordWrap(true);
    tableWidget->setTextElideMode(Qt::ElideRight);
    m_undoStack = new QUndoStack(this);
    m_filmStack = m_undoStack;
    m_filmHistory = std::make_unique<DocumentHistory>(&m_document, m_undoStack);
    m_history = m_filmHistory.get();
    m_history->columnRestored = [this] { refreshCanBeSave(); };
    m_table = new DocumentTable(tableWidget, &m_document, m_history);
    connect(m_filmStack, &QUndoStack::cleanChanged, &m_document, [this](bool clean) {
        if (!m_season)
            m_document.setModified(!clean);
    });
    connect(&m_document, &TranslationDocument::modifiedChanged, this, [this] { setWindowModified(hasUnsavedWork()); });
    m_statusItems = new StatusItems(statusBar());
    connect(&m_document, &TranslationDocument::flagsChanged, m_statusItems,
        [this] { m_statusItems->setReviewCount(m_document.flags().count()); });
    connect(m_statusItems, &StatusItems::openFolderClicked, this, &MainWindow::openSavedFolder);
    m_panel = new TranslationPanel(Ui_MainWindow::centralWidget);
    m_panel->setJobControls(
        { pushButtonFindFile, comboBoxDeSt, pushButtonTranslate, pushButtonSaveFile2, pushButtonSaveFile },
        tableWidget);
    connect(m_panel, &TranslationPanel::cancelClicked, this, &MainWindow::cancelTranslation);
    connect(m_panel, &TranslationPanel::refused, this, [this](const QString &message) { setSB(message); });
    const QString saveWaits
        = QStringLiteral("Saving waits for the Translate to end; Esc or Cancel stops it, keeping what came back.");
    m_panel->refuseWhileRunning(QKeySequence(QStringLiteral("Ctrl+S")), saveWaits);
    m_panel->refuseWhileRunning(QKeySequence(QStringLiteral("Ctrl+Shift+S")), saveWaits);
    verticalLayout->insertWidget(1, m_panel);
    m_panel->hide();
    createSeasonViews();
}

MainWindow::~MainWindow()
{
    m_autosave->flush();
    delete m_run;
    delete m_seasonRun;
    // Column 1's cells ask the document for their flags as long as the table lives, and a closing table still
    // measures them: it goes first.
    delete tableWidget;
}

void MainWindow::createStoredWork()
{
    m_autosave = new WorkAutosave(&m_document, &translationMemory, this);
    // Said once, and the window goes on from memory.
    connect(m_autosave, &WorkAutosave::storeNotice, this, [this](const QString &message) { setSB(message, 15000); });
    connect(m_autosave, &WorkAutosave::damagedWorkDropped, this, [this](const QString &message) {
        const QString listing = statusBar()->currentMessage();
        setSB(listing.isEmpty() ? message : listing + QLatin1Char(' ') + message);
    });
    m_storedWorkQuestions = new StoredWorkQuestions(this, m_autosave);
    connect(m_storedWorkQuestions, &StoredWorkQuestions::restoreChosen, this, &MainWindow::restoreWork);
    connect(m_storedWorkQuestions, &StoredWorkQuestions::forgetChosen, this, &MainWindow::forgetEverything);
    auto *forget = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Del")), this);
    // Off while a Translate runs, as every action that changes what the window works from.
    addJobShortcut(forget);
    connect(forget, &QShortcut::activated, m_storedWorkQuestions, &StoredWorkQuestions::askToForgetEverything);
}

void MainWindow::restoreWork(const TranslationStore::Work &work)
{
    if (work.texts.size() != m_document.rowCount())
        return;
    // The language the work was made in, without the selector's own reaction, which drops the listed entries.
    const int languageIndex = comboBoxDeSt->findText(work.targetLanguage);
    if (languageIndex > 0) {
        const QSignalBlocker quiet(comboBoxDeSt);
        comboBoxDeSt->setCurrentIndex(languageIndex);
        targetLanguage = work.targetLanguage;
    }
    QVector<TranslationResult> results(work.texts.size());
    for (int row = 0; row < work.texts.size(); ++row)
        results[row].text = work.texts.at(row);
    // One step of the history, like the Translate that made it: undo gives back the empty column. In the language
    // it was kept in: hand edits made before any Translate are saveable no more than they were.
    const TranslationDocument::Column before = m_document.column();
    fillTranslations(results);
    // Kept work does not say who made each row: each counts as a person's, so that nothing replaces it unasked.
    m_document.markFilledRowsHandEdited();
    // Flagged and laid out as after the Translate that made it, so that F8 finds what needs a look.
    if (!work.targetLanguage.isEmpty())
        m_document.setFlags(ReviewFlags::forTranslation(
            m_document.sources(), results, work.targetLanguage, m_document.rowCount(), m_document.durationsMs()));
    fillDone(before, work.targetLanguage);
    m_table->fitWhenLaidOut();
    m_autosave->continueIn(work);
    setSB(QStringLiteral("Restored %1 rows of unsaved work.").arg(work.filledRows));
}

void MainWindow::forgetEverything()
{
    m_autosave->setStorePath(translationStorePath);
    QString whatRemains;
    if (!m_autosave->forgetEverything(&whatRemains)) {
        setSB(QStringLiteral("Stored translations could not all be forgotten: %1.").arg(whatRemains));
        return;
    }
    setSB(QStringLiteral("Stored translations forgotten."));
}

void MainWindow::createShortcuts()
{
    const auto addShortcut = [this](const char *keys, void (MainWindow::*action)()) {
        auto *shortcut = new QShortcut(QKeySequence(QLatin1String(keys)), this);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    // Those that change the table or start a job are off while a Translate runs.
    for (const auto &[keys, action] : std::initializer_list<std::pair<const char *, void (MainWindow::*)()>> {
             { "Ctrl+F", &MainWindow::on_pushButtonFindFile_clicked },
             { "Ctrl+O", &MainWindow::on_pushButtonFindFile_clicked },
             { "Ctrl+T", &MainWindow::on_pushButtonTranslate_clicked },
             { "Ctrl+S", &MainWindow::on_pushButtonSaveFile_clicked },
             { "Ctrl+Shift+S", &MainWindow::on_pushButtonSaveFile2_clicked },
             { "Ctrl+Shift+T", &MainWindow::translateSelectedRows }, { "Ctrl+Z", &MainWindow::undo },
             { "Ctrl+Shift+Z", &MainWindow::redo }, { "Ctrl+Y", &MainWindow::redo } })
        addJobShortcut(addShortcut(keys, action));
    addShortcut("F1", &MainWindow::showHelp);
    addShortcut("Ctrl+H", &MainWindow::showHelp);
    // Closing asks first. While a Translate runs, Escape ends it and the window's close button closes.
    auto *quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    addJobShortcut(quit);
    addShortcut("F8", &MainWindow::goToNextRowToReview);
    addShortcut("Shift+F8", &MainWindow::goToPreviousRowToReview);
}

void MainWindow::createMenus()
{
    // Only the titles at start-up: each menu is filled as it first opens.
    for (const auto &[name, title] : std::initializer_list<std::pair<const char *, const char *>> {
             { "menuFile", "&File" }, { "menuEdit", "&Edit" }, { "menuHelp", "&Help" } }) {
        QMenu *menu = menuBar()->addMenu(QLatin1String(title));
        menu->setObjectName(QLatin1String(name));
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::fillMenus);
    }
    // The table's own menu: the one action that works on its selection.
    m_translateSelectedAction = new QAction(QStringLiteral("Translate &Selected Rows\tCtrl+Shift+T"), this);
    m_translateSelectedAction->setObjectName(QStringLiteral("actionTranslateSelectedRows"));
    connect(m_translateSelectedAction, &QAction::triggered, this, &MainWindow::translateSelectedRows);
    m_panel->addJobAction(m_translateSelectedAction);
    tableWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
    tableWidget->addAction(m_translateSelectedAction);
}

void MainWindow::fillMenus()
{
    auto *file = menuBar()->findChild<QMenu *>(QStringLiteral("menuFile"));
    if (!file || !file->isEmpty())
        return;
    // "Text\tKeys": a menu shows what follows the tab as the entry's keys, which the shortcuts bind.
    const auto add = [this](QMenu *menu, const char *name, const char *text, auto slot, bool job) {
        QAction *action = menu->addAction(QLatin1String(text));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        if (job) {
            m_panel->addJobAction(action);
            action->setEnabled(!isTranslating());
        }
        return action;
    };
    add(file, "actionOpen", "&Open...\tCtrl+O", &MainWindow::on_pushButtonFindFile_clicked, true);
    auto *recent = new RecentFilesMenu(file);
    recent->read = [this] {
        TranslationStore *store = storeForRecentFiles();
        return store ? store->recentFiles(RecentFilesMenu::kMostFiles) : QStringList();
    };
    recent->forget = [this](const QString &path) {
        if (TranslationStore *store = storeForRecentFiles())
            store->forgetRecentFile(path);
    };
    connect(recent, &RecentFilesMenu::fileChosen, this, &MainWindow::openRecentFile);
    connect(recent, &RecentFilesMenu::filesDropped, this, [this](const QString &message) { setSB(message); });
    QAction *recentEntry = file->addMenu(recent);
    m_panel->addJobAction(recentEntry);
    recentEntry->setEnabled(!isTranslating());
    file->addSeparator();
    add(file, "actionSave", "&Save\tCtrl+S", &MainWindow::on_pushButtonSaveFile_clicked, true);
    add(file, "actionSaveBilingual", "Save &Bilingual\tCtrl+Shift+S", &MainWindow::on_pushButtonSaveFile2_clicked,
        true);
    file->addSeparator();
    add(file, "actionQuit", "&Quit\tCtrl+Q", &QWidget::close, false);

    auto *edit = menuBar()->findChild<QMenu *>(QStringLiteral("menuEdit"));
    add(edit, "actionUndo", "&Undo\tCtrl+Z", &MainWindow::undo, true);
    add(edit, "actionRedo", "&Redo\tCtrl+Shift+Z", &MainWindow::redo, true);
    edit->addSeparator();
    add(edit, "actionTranslate", "&Translate\tCtrl+T", &MainWindow::on_pushButtonTranslate_clicked, true);
    edit->addAction(m_translateSelectedAction);
    edit->addSeparator();
    add(edit, "actionNextToReview", "&Next to Review\tF8", &MainWindow::goToNextRowToReview, false);
    add(edit, "actionPreviousToReview", "&Previous to Review\tShift+F8", &MainWindow::goToPreviousRowToReview, false);
    edit->addSeparator();
    QAction *forget = edit->addAction(QStringLiteral("&Forget Stored Translations...\tCtrl+Shift+Del"));
    forget->setObjectName(QStringLiteral("actionForgetStored"));
    connect(forget, &QAction::triggered, m_storedWorkQuestions, &StoredWorkQuestions::askToForgetEverything);
    m_panel->addJobAction(forget);
    forget->setEnabled(!isTranslating());

    auto *help = menuBar()->findChild<QMenu *>(QStringLiteral("menuHelp"));
    add(help, "actionHelp", "&Help\tF1", &MainWindow::showHelp, false);
    add(help, "actionAbout", "&About Quendral", &MainWindow::showAbout, false);
}

TranslationStore *MainWindow::storeForRecentFiles()
{
    if (translationStorePath.isEmpty())
        return nullptr;
    m_autosave->setStorePath(translationStorePath);
    return m_autosave->store();
}

void MainWindow::noteRecentFile(const QString &path)
{
    // After the listing has been drawn: a write to the store is no part of showing the file.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QTimer::singleShot(0, this, [this, absolute] {
        if (TranslationStore *store = storeForRecentFiles())
            store->noteRecentFile(absolute, RecentFilesMenu::kMostFiles);
    });
}

void MainWindow::openRecentFile(const QString &path)
{
    if (isTranslating())
        return;
    if (!QFileInfo::exists(path)) {
        if (TranslationStore *store = storeForRecentFiles())
            store->forgetRecentFile(path);
        reportOutcome(QStringLiteral("Not Found: %1 (dropped from Open Recent)").arg(QDir::toNativeSeparators(path)));
        return;
    }
    openChosenFile(path);
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("About Quendral"),
        QStringLiteral("Quendral %1\n\nTranslates SubRip subtitle files through Google Translate, and saves the "
                       "translated or bilingual file beside the source.")
            .arg(QCoreApplication::applicationVersion()));
}

QString MainWindow::targetLanguageForLocale(const QLocale &locale)
{
    return ::targetLanguageForLocale(locale);
}

QString MainWindow::findHelpPage()
{
    return ::findHelpPage();
}

void MainWindow::setSB(const QString &text, int timeDurationInMs)
{
    // A new action's message: the outcome kept from the last one goes.
    m_outcomeText.clear();
    m_statusItems->showMessage(text, timeDurationInMs, false);
}

void MainWindow::reportOutcome(const QString &text, int timeDurationInMs)
{
    m_statusItems->showMessage(text, timeDurationInMs, true);
    m_outcomeText = text;
}

void MainWindow::showHelp()
{
    if (!openHelpPage(this, helpURL))
        reportOutcome(
            QStringLiteral("No browser could open the help page: %1")
                .arg(QUrl(helpURL).isLocalFile() ? QDir::toNativeSeparators(QUrl(helpURL).toLocalFile()) : helpURL));
}

QSize MainWindow::minimumSizeFor(const QSize &available)
{
    return available.isEmpty() ? kFormSize : kFormSize.boundedTo(available);
}

void MainWindow::keyPressEvent(QKeyEvent *e)
{
    // Escape stops a running Translate first; pressed again, it closes the window.
    if (e->key() == Qt::Key_Escape) {
        if (isTranslating())
            cancelTranslation();
        else
            close();
    }
    if (e->key() == Qt::Key_F11) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // A running Translate ends first, so that what came back is in the table the question asks about.
    cancelTranslation();
    if (!settleUnsavedWork(QStringLiteral("Close Without Saving"))) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    m_table->resized();
}

void MainWindow::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (QScreen *shownOn = screen())
        setMinimumSize(minimumSizeFor(shownOn->availableGeometry().size()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *e)
{
    if (!isTranslating() && !localFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e)
{
    const QStringList paths = localFiles(e->mimeData());
    if (isTranslating() || paths.isEmpty())
        return;
    e->acceptProposedAction();
    // A question asked inside the drop would hold the dragging program until it is answered; so would listing
    // a season.
    if (paths.size() > 1 || QFileInfo(paths.first()).isDir()) {
        QTimer::singleShot(0, this, [this, paths] { openChosenFiles(paths); });
        return;
    }
    const QString &path = paths.first();
    if (hasUnsavedWork()) {
        QTimer::singleShot(0, this, [this, path] { openChosenFile(path); });
        return;
    }
    openChosenFile(path);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel over the language box changes the language only once the box has the focus.
    if (watched == comboBoxDeSt && event->type() == QEvent::Wheel && !comboBoxDeSt->hasFocus()) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::hasUnsavedWork() const
{
    return m_season ? m_season->anyModified() : m_document.isModified();
}

bool MainWindow::settleUnsavedWork(const QString &discardLabel)
{
    // Text typed in a cell counts once it is committed, as a save would take it.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    if (!hasUnsavedWork())
        return true;
    // A second close or drop while the question is open (a logout, say) waits for its answer.
    if (m_askingAboutUnsavedWork)
        return false;
    const QScopedValueRollback<bool> asking(m_askingAboutUnsavedWork, true);
    // A season is asked about once, naming every episode with work not saved.
    const QStringList episodes = m_season ? m_season->modifiedNames() : QStringList();
    const QString text = m_season ? QStringLiteral("The translations and edits of %1 episodes are not saved: %2.")
                                        .arg(episodes.size())
                                        .arg(episodes.join(QLatin1String(", ")))
                                  : QStringLiteral("The translations and edits of %1 are not saved.")
                                        .arg(QFileInfo(m_document.path()).fileName());
    switch (askUnsavedWork(text, discardLabel)) {
    case UnsavedWorkAnswer::Save:
        return saveWithTranslations(false);
    case UnsavedWorkAnswer::SaveBilingual:
        return saveWithTranslations(true);
    case UnsavedWorkAnswer::Discard:
        // The person let this work go: nothing is asked about it again, whatever comes next, nor offered back.
        if (m_season) {
            discardSeasonWork();
            return true;
        }
        m_undoStack->setClean();
        forgetUnsavedWork();
        return true;
    case UnsavedWorkAnswer::Cancel:
        break;
    }
    return false;
}

void MainWindow::on_pushButtonFindFile_clicked()
{
    if (isTranslating())
        return;
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open File"), QString(), QStringLiteral("subtitle(*.srt *.ass)"));
    // One file chosen, or none, is what it always was.
    if (paths.size() > 1)
        openChosenFiles(paths);
    else
        openChosenFile(paths.value(0));
}

void MainWindow::openChosenFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        reportOutcome(QStringLiteral("Not Found: %1").arg(path));
        return;
    }
    setFile(path);
}

void MainWindow::setFile(const QString &filePath)
{
    // The chosen file is read afresh; if it cannot be listed, the earlier file's path, entries and table stay
    // exactly as they were.
    const ServiceFile previous = sf;
    sf.setFilePath(filePath);
    // A file chosen again is read as UTF-8 again: it may have been converted meanwhile.
    sf.sourceEncoding.clear();
    EncodingGuess guess;
    if (!listReplacing(previous, &guess) && !guess.isEmpty())
        askForEncoding(filePath, guess);
}

void MainWindow::openInEncoding(const QString &filePath, const QByteArray &encoding)
{
    if (isTranslating() || encoding.isEmpty())
        return;
    const ServiceFile previous = sf;
    sf.setFilePath(filePath);
    sf.chooseEncoding(encoding);
    listReplacing(previous);
}

bool MainWindow::listReplacing(const ServiceFile &previous, EncodingGuess *refusedGuess)
{
    sf.setItems(std::nullopt);
    m_fileBeingReplaced = previous;
    const bool listed = outputToTableWidget();
    m_fileBeingReplaced.reset();
    if (!listed) {
        if (refusedGuess)
            *refusedGuess = sf.readEncodingGuess;
        sf = previous;
        return false;
    }
    m_storedWorkQuestions->offerRestore();
    return true;
}

void MainWindow::askForEncoding(const QString &filePath, const EncodingGuess &guess)
{
    delete m_encodingDialog;
    m_encodingDialog = new EncodingDialog(QFileInfo(filePath).fileName(), guess, this);
    m_encodingDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The refusal stays in the status bar until the person has chosen; Cancel leaves it there.
    EncodingDialog *dialog = m_encodingDialog;
    connect(dialog, &QDialog::accepted, this,
        [this, dialog, filePath] { openInEncoding(filePath, dialog->chosenEncoding()); });
    dialog->open();
}

bool MainWindow::outputToTableWidget()
{
    const ParseResult code = sf.parseItems();
    const ReadStatus status = readStatusOf(code, sf.readError, code == ParseOk ? sf.items->size() : 0, sf.keptLines,
        sf.sourceUnreadable, sf.sourceEncoding, sf.asWrittenCount, sf.asWrittenLines);
    if (!status.listable) {
        reportOutcome(status.text);
        return false;
    }
    // Asked only once the file is known to list: a file that cannot be read replaces nothing. A save answered
    // here writes the work in the table, beside the file it was listed from.
    if (hasUnsavedWork()) {
        ServiceFile incoming = sf;
        if (m_fileBeingReplaced)
            sf = *m_fileBeingReplaced;
        const bool goOn = settleUnsavedWork(QStringLiteral("Open Without Saving"));
        sf = std::move(incoming);
        if (!goOn)
            return false;
    }
    listDocument(*sf.items);
    canBeSave = false;
    setSB(status.text);
    noteRecentFile(sf.filePath);
    return true;
}

void MainWindow::listDocument(const SubtitleDocument &entries)
{
    // One film listed in place of a season: the window is as it is for one film.
    closeSeason();
    m_autosave->setStorePath(translationStorePath);
    m_document.list(sf.filePath, entries);
    // A new listing: nothing reaches back into the rows that were there, and nothing is at stake yet.
    m_history->restart();
    m_savedFolder.clear();
    m_statusItems->setSavedFolder(QString());
    updateTitle();
}

void MainWindow::fillTranslations(const QVector<TranslationResult> &results)
{
    TranslationDocument::Column column;
    column.language = m_document.language();
    for (const TranslationResult &result : results)
        column.texts.append(result.text);
    m_document.setColumn(column);
}

void MainWindow::fillTranslationsAsOneStep(const QVector<TranslationResult> &results, const QString &language)
{
    const TranslationDocument::Column before = m_document.column();
    fillTranslations(results);
    fillDone(before, language);
}

void MainWindow::translationPartArrived(const QVector<int> &rows, const QVector<TranslationResult> &results)
{
    if (!m_fillBatch)
        m_fillBatch = new FillBatch(&m_document, this);
    m_fillBatch->add(rows, results);
}

void MainWindow::flushTranslationFill()
{
    if (m_fillBatch)
        m_fillBatch->flush();
}

void MainWindow::showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results)
{
    m_document.setFlags(
        ReviewFlags::forTranslation(sources, results, targetLanguage, m_document.rowCount(), m_document.durationsMs()));
}

void MainWindow::goToNextRowToReview()
{
    goToRowToReview(true);
}

void MainWindow::goToPreviousRowToReview()
{
    goToRowToReview(false);
}

void MainWindow::goToRowToReview(bool forward)
{
    if (isTranslating()) {
        setSB(QStringLiteral("Rows to review are flagged once the Translate ends."));
        return;
    }
    // An edit in progress is kept first; it may be the very row it leaves.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    const int current = tableWidget->currentRow();
    const ReviewFlags &flags = m_document.flags();
    const int row = forward ? flags.next(current) : flags.previous(current);
    if (row >= 0)
        m_table->goToRow(row);
    else
        setSB(QStringLiteral("Nothing to review: no row is flagged."));
}

void MainWindow::on_comboBoxDeSt_currentIndexChanged(int index)
{
    if (index >= 0 && index < targetLanguageCodes().size())
        targetLanguage = targetLanguageCodes().at(index);
    sf.setItems(std::nullopt);
    refreshCanBeSave();
}

void MainWindow::refreshCanBeSave()
{
    // The translations are saved only under the language they are in: away from it nothing can be saved until
    // they are translated, and back to it they are saveable again.
    canBeSave = m_document.saveAllowed(targetLanguage);
}

void MainWindow::on_pushButtonTranslate_clicked()
{
    if (isTranslating())
        return;
    // A shortcut leaves an open editor behind; its text belongs to the table first.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    if (m_season) {
        translateSeason();
        return;
    }
    if (!obtainEntriesToTranslate())
        return;
    const TranslateScope scope = TranslateScopes::whole(m_document, targetLanguage);
    if (scope.rows.isEmpty()) {
        // Translations typed by hand before any Translate are in the language chosen now, and saveable in it.
        if (m_document.language().isEmpty())
            fillDone(m_document.column(), targetLanguage);
        setSB(QStringLiteral("Every row has a translation. To translate rows again, select them and press "
                             "Ctrl+Shift+T (Translate Selected Rows)"));
        return;
    }
    if (scope.handEdits > 0
        && !askToConfirm(QStringLiteral("%1 rows hold translations into %2 made by hand. Translating every row into "
                                        "%3 replaces them (Undo brings them back). Translate?")
                             .arg(scope.handEdits)
                             .arg(m_document.language(), targetLanguage),
            QStringLiteral("Translate"))) {
        reportOutcome(
            QStringLiteral("Not translated: the translations into %1 made by hand stay").arg(m_document.language()));
        return;
    }
    startTranslation(scope);
}

void MainWindow::translateSelectedRows()
{
    if (isTranslating())
        return;
    CellEditorDelegate::commitOpenEditor(tableWidget);
    const QVector<int> selected = m_table->selectedRows();
    if (selected.isEmpty() || m_document.rowCount() == 0) {
        reportOutcome(QStringLiteral("Select the rows to translate again first"));
        return;
    }
    if (!obtainEntriesToTranslate())
        return;
    const TranslateScope scope = TranslateScopes::selection(m_document, selected, targetLanguage);
    if (!scope.refusal.isEmpty()) {
        reportOutcome(scope.refusal);
        return;
    }
    if (scope.handEdits > 0
        && !askToConfirm(QStringLiteral("%1 of the %2 selected rows hold translations made by hand. Replace them with "
                                        "machine translations (Undo brings them back)?")
                             .arg(scope.handEdits)
                             .arg(scope.rows.size()),
            QStringLiteral("Replace"))) {
        reportOutcome(QStringLiteral("Not translated: the translations made by hand stay"));
        return;
    }
    startTranslation(scope);
}

void MainWindow::startTranslation(const TranslateScope &scope)
{
    TranslationRun *run = new TranslationRun(&m_document, translateHosts, translateOptions, &translationMemory, this);
    m_run = run;
    connect(run, &TranslationRun::progressChanged, m_panel, &TranslationPanel::setProgress);
    connect(run, &TranslationRun::finished, this, &MainWindow::translationFinished);
    setTranslationRunning(true);
    // A column filled afresh takes its width from the first answers; one mostly kept keeps its own.
    if (scope.replacesColumn || scope.rows.size() == m_document.rowCount())
        m_table->fitColumnAtNextFill();
    run->start(targetLanguage, scope);
}

bool MainWindow::obtainEntriesToTranslate()
{
    const ParseResult code = sf.parseItems();
    if (code != ParseOk && code != AlreadyParsed) {
        reportOutcome(QStringLiteral("没有载入字幕文件,无法获取翻译的内容..."));
        return false;
    }
    setSB(QStringLiteral("正在翻译,可能会暂时不响应任何操作..."), 15000);
    if (sf.items->isEmpty()) {
        setSB(QStringLiteral("not found any item?"));
        return false;
    }
    // Entries read again that differ from those listed (the file changed on disk) are listed afresh, and the
    // translations beside the old ones are no longer saveable.
    m_runRelisted = m_document.differsFrom(*sf.items);
    if (m_runRelisted) {
        listDocument(*sf.items);
        canBeSave = false;
    }
    return true;
}

void MainWindow::cancelTranslation()
{
    if (m_run)
        m_run->cancel();
    if (m_seasonRun)
        m_seasonRun->cancel();
}

void MainWindow::translationFinished(const TranslationOutcome &outcome)
{
    const TranslationRun *run = m_run;
    m_run = nullptr;
    setTranslationRunning(false);
    if (outcome.ok()) {
        setSB(QStringLiteral("Translated %1 strings...").arg(run->translatedCount()));
    } else if (outcome.cancelled) {
        setSB(QStringLiteral("已取消翻译"));
    } else {
        reportOutcome(QStringLiteral("翻译失败: ") + outcome.error);
    }
    m_table->fitColumns();
    m_table->scheduleLayoutFit();
    if (run->changedColumn())
        fillDone(run->before(), run->language());
    else
        refreshCanBeSave();
    // Entries listed afresh for this Translate are saveable only once it has translated them all.
    if (!outcome.ok() && m_runRelisted) {
        m_document.blockSaveUntilFilled();
        canBeSave = false;
    }
}

void MainWindow::fillDone(const TranslationDocument::Column &before, const QString &language)
{
    // Undo gives back the texts and their language; the flags were those of the fill before it.
    TranslationDocument::Column step = before;
    step.flags = ReviewFlags();
    m_history->filled(step);
    m_document.setLanguage(language);
    // Also a partial fill: saving then asks about the rows that have no translation.
    refreshCanBeSave();
}

void MainWindow::addJobShortcut(QShortcut *shortcut)
{
    m_panel->addJobShortcut(shortcut);
}

void MainWindow::setTranslationRunning(bool running)
{
    // Edits of a moment ago are kept before the translations empty: they stay kept until the fill is, which the
    // end of the job writes.
    m_autosave->setTranslating(running);
    m_panel->setRunning(running);
    // Another episode shown would change the table.
    if (m_episodeList)
        m_episodeList->setEnabled(!running);
    setAcceptDrops(!running);
}

void MainWindow::undo()
{
    if (isTranslating())
        return;
    CellEditorDelegate::commitOpenEditor(tableWidget);
    m_undoStack->undo();
}

void MainWindow::redo()
{
    if (isTranslating())
        return;
    CellEditorDelegate::commitOpenEditor(tableWidget);
    m_undoStack->redo();
}

void MainWindow::updateTitle()
{
    if (m_season) {
        setWindowTitle(QStringLiteral("Quendral - %1 (episode %2 of %3)[*]")
                           .arg(QFileInfo(m_document.path()).fileName())
                           .arg(m_season->shownIndex() + 1)
                           .arg(m_season->size()));
        setWindowModified(hasUnsavedWork());
        return;
    }
    setWindowTitle(QStringLiteral("Quendral - %1[*]").arg(QFileInfo(m_document.path()).fileName()));
    setWindowModified(hasUnsavedWork());
}

bool MainWindow::saveWithTranslations(bool isBilingual)
{
    if (isTranslating())
        return false;
    if (m_season)
        return saveSeason(isBilingual);
    if (!canBeSave) {
        reportOutcome(QStringLiteral("没有翻译任何条目,不需要保存..."));
        return false;
    }
    CellEditorDelegate::commitOpenEditor(tableWidget);
    const QString target = QFileInfo(ServiceFile::targetPathFor(sf.filePath, sf.fileExt, targetLanguage, isBilingual))
                               .absoluteFilePath();
    bool emptyCues = false;
    const QString refusal
        = UnsavedWorkPrompt::refusalOfSave(m_document, target, isBilingual, askToConfirm, askPartialSave, &emptyCues);
    if (!refusal.isEmpty()) {
        reportOutcome(refusal);
        return false;
    }
    // Every save starts from the texts as read, so saves in any order and any number give the same files. The
    // document dropped by a change of language is the one listed, which the translations belong beside.
    const SubtitleDocument document
        = m_document.documentToSave(sf.items ? *sf.items : m_document.entries(), isBilingual,
            emptyCues ? TranslationDocument::Untranslated::EmptyCue : TranslationDocument::Untranslated::SourceText);
    if (!sf.saveToFile(document, targetLanguage, isBilingual)) {
        reportOutcome(QStringLiteral("保存失败... ") + sf.saveError);
        return false;
    }
    m_document.markWritten(target, fileIdentity(target));
    m_undoStack->setClean();
    m_autosave->forgetWork();
    m_savedFolder = QFileInfo(target).absolutePath();
    m_statusItems->setSavedFolder(m_savedFolder);
    reportOutcome(QStringLiteral("已保存... ") + QDir::toNativeSeparators(target));
    return true;
}

void MainWindow::openSavedFolder()
{
    if (m_savedFolder.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_savedFolder)))
        reportOutcome(QStringLiteral("No file manager could open %1").arg(QDir::toNativeSeparators(m_savedFolder)));
}

void MainWindow::forgetUnsavedWork()
{
    m_autosave->forgetWork();
}

void MainWindow::on_pushButtonSaveFile_clicked()
{
    saveWithTranslations(false);
}

void MainWindow::on_pushButtonSaveFile2_clicked()
{
    saveWithTranslations(true);
}

void MainWindow::createSeasonViews()
{
    // With several files, the episodes beside the table (made with the first season); with one, the window as it
    // always was.
    auto *tableRow = new QHBoxLayout;
    tableRow->setObjectName(QStringLiteral("tableRow"));
    verticalLayout->removeWidget(tableWidget);
    tableRow->addWidget(tableWidget, 1);
    verticalLayout->insertLayout(0, tableRow, 1);
    m_episodeListRefresh = new QTimer(this);
    m_episodeListRefresh->setSingleShot(true);
    m_episodeListRefresh->setInterval(300);
    connect(m_episodeListRefresh, &QTimer::timeout, this, &MainWindow::refreshEpisodeList);
    // The shown episode's line follows its edits, undo and redo.
    const auto refreshSoon = [this] {
        if (m_season && !m_episodeListRefresh->isActive())
            m_episodeListRefresh->start();
    };
    connect(&m_document, &TranslationDocument::translationEdited, m_episodeListRefresh, refreshSoon);
    connect(&m_document, &TranslationDocument::columnReplaced, m_episodeListRefresh, refreshSoon);
    // The next or previous episode that can be shown, as the list's arrows do once it has the focus.
    for (const auto &[keys, step] : { std::pair<const char *, int>("Ctrl+PgDown", 1), { "Ctrl+PgUp", -1 } }) {
        auto *shortcut = new QShortcut(QKeySequence(QLatin1String(keys)), this);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            if (!m_season)
                return;
            for (int index = m_season->shownIndex() + step; index >= 0 && index < m_season->size(); index += step) {
                if (m_season->isListed(index)) {
                    showEpisode(index);
                    return;
                }
            }
        });
        addJobShortcut(shortcut);
    }
}

void MainWindow::createEpisodeList()
{
    if (m_episodeList)
        return;
    m_episodeList = new EpisodeList(Ui_MainWindow::centralWidget);
    m_episodeList->hide();
    m_episodeList->setEnabled(!isTranslating());
    Ui_MainWindow::centralWidget->findChild<QHBoxLayout *>(QStringLiteral("tableRow"))->insertWidget(0, m_episodeList);
    connect(m_episodeList, &EpisodeList::episodeChosen, this, &MainWindow::showEpisode);
    connect(m_episodeList, &EpisodeList::encodingRequested, this, &MainWindow::chooseEpisodeEncoding);
}

void MainWindow::openChosenFiles(const QStringList &paths)
{
    if (isTranslating())
        return;
    const QStringList files = Season::expandChosenPaths(paths);
    if (files.size() == 1 && !QFileInfo(files.first()).isDir()) {
        openChosenFile(files.first());
        return;
    }
    if (files.isEmpty()) {
        reportOutcome(QStringLiteral("Not Found: no .srt file in %1")
                          .arg(QDir::toNativeSeparators(paths.join(QLatin1String(", ")))));
        return;
    }
    openSeason(files);
}

void MainWindow::openSeason(const QStringList &paths)
{
    auto season = std::make_unique<Season>(&m_document, &sf);
    if (!season->read(paths)) {
        // Nothing lists: the work in the window stays as it was.
        reportOutcome(
            QStringLiteral("None of the %1 files can be listed: %2").arg(paths.size()).arg(season->episode(0).reason));
        return;
    }
    if (!settleUnsavedWork(QStringLiteral("Open Without Saving")))
        return;
    closeSeason();
    // The film listed so far goes: its history would reach into rows that are no longer there.
    m_filmHistory->restart();
    m_autosave->setStorePath(translationStorePath);
    m_season = std::move(season);
    createEpisodeList();
    connect(m_season.get(), &Season::episodeChanged, this,
        [this](int index) { m_episodeList->setLine(index, m_season->describe(index)); });
    m_episodeHistories = new EpisodeHistories(m_season.get(), &m_document, this);
    const int first = m_season->firstListable();
    m_season->show(first);
    m_season->episode(first).offered = true;
    useHistory(m_episodeHistories->history(first), m_episodeHistories->stack(first));
    m_savedFolder.clear();
    m_statusItems->setSavedFolder(QString());
    canBeSave = false;
    refreshCanBeSave();
    refreshEpisodeList();
    m_episodeList->show();
    int entries = 0;
    int refused = 0;
    for (int index = 0; index < m_season->size(); ++index) {
        if (m_season->isListed(index))
            entries += m_season->documentOf(index)->rowCount();
        else
            ++refused;
    }
    const QLocale numbers(QLocale::English);
    QString text = QStringLiteral("Loaded %1 episodes, %2 texts to translate.")
                       .arg(m_season->size() - refused)
                       .arg(numbers.toString(entries));
    if (refused > 0)
        text += QStringLiteral(" %1 refused: see the list.").arg(refused);
    setSB(text);
    m_storedWorkQuestions->offerRestore();
}

void MainWindow::closeSeason()
{
    if (!m_season)
        return;
    // The job over the season's documents ends before they go.
    if (m_seasonRun)
        m_seasonRun->cancel();
    // The season's questions and history go with it; the window is as it is for one film.
    useHistory(m_filmHistory.get(), m_filmStack);
    if (m_episodeList) {
        m_episodeList->hide();
        m_episodeList->setEpisodes(QStringList(), -1);
    }
    delete m_episodeHistories;
    m_episodeHistories = nullptr;
    m_season.reset();
}

void MainWindow::useHistory(DocumentHistory *history, QUndoStack *stack)
{
    m_history = history;
    m_undoStack = stack;
    m_history->columnRestored = [this] { refreshCanBeSave(); };
    m_table->setHistory(history);
}

void MainWindow::showEpisode(int index)
{
    if (!m_season || isTranslating() || index < 0 || index >= m_season->size())
        return;
    const Season::Episode &chosen = m_season->episode(index);
    m_episodeList->setEncodingChoosable(!m_season->isListed(index) && !chosen.file.readEncodingGuess.isEmpty());
    if (!m_season->isListed(index)) {
        // A refused file is never shown; its reason is, with the way to choose its encoding.
        reportOutcome(m_season->describe(index));
        return;
    }
    if (index == m_season->shownIndex())
        return;
    CellEditorDelegate::commitOpenEditor(tableWidget);
    // The outgoing episode's kept work is written under its own entry, which it goes on in when shown again.
    m_autosave->flush();
    const int outgoing = m_season->shownIndex();
    m_season->episode(outgoing).workId = m_autosave->workId();
    m_season->show(index);
    Season::Episode &shown = m_season->episode(index);
    if (shown.workId != 0) {
        TranslationStore::Work own;
        own.id = shown.workId;
        m_autosave->continueIn(own);
    }
    useHistory(m_episodeHistories->history(index), m_episodeHistories->stack(index));
    refreshCanBeSave();
    m_episodeList->setLine(outgoing, m_season->describe(outgoing));
    m_episodeList->setCurrent(index);
    // Laid out as after its Translate: its translations are there already.
    m_table->fitWhenLaidOut();
    updateTitle();
    setSB(m_season->describe(index));
    if (!shown.offered) {
        shown.offered = true;
        m_storedWorkQuestions->offerRestore();
    }
}

void MainWindow::chooseEpisodeEncoding(int index)
{
    if (!m_season || isTranslating() || m_season->isListed(index))
        return;
    const EncodingGuess guess = m_season->episode(index).file.readEncodingGuess;
    if (guess.isEmpty())
        return;
    delete m_encodingDialog;
    m_encodingDialog = new EncodingDialog(m_season->nameOf(index), guess, this);
    m_encodingDialog->setAttribute(Qt::WA_DeleteOnClose);
    EncodingDialog *dialog = m_encodingDialog;
    const QPointer<Season> season = m_season.get();
    connect(dialog, &QDialog::accepted, this, [this, dialog, index, season] {
        // The season may have gone (another listing) while the dialog was open.
        if (season.isNull() || season != m_season.get() || isTranslating())
            return;
        if (m_season->readInEncoding(index, dialog->chosenEncoding())) {
            m_episodeList->setEncodingChoosable(false);
            showEpisode(index);
        }
    });
    dialog->open();
}

void MainWindow::refreshEpisodeList()
{
    if (!m_season)
        return;
    QStringList lines;
    for (int index = 0; index < m_season->size(); ++index)
        lines.append(m_season->describe(index));
    if (m_episodeList->count() == lines.size()) {
        for (int index = 0; index < lines.size(); ++index)
            m_episodeList->setLine(index, lines.at(index));
        m_episodeList->setCurrent(m_season->shownIndex());
    } else {
        m_episodeList->setEpisodes(lines, m_season->shownIndex());
    }
    updateTitle();
}

void MainWindow::translateSeason()
{
    auto *run = new SeasonRun(m_season.get(), translateHosts, translateOptions, &translationMemory, this);
    m_seasonRun = run;
    connect(run, &SeasonRun::progressChanged, m_panel, &TranslationPanel::setProgress);
    connect(run, &SeasonRun::progressChanged, m_episodeListRefresh, [this] {
        if (!m_episodeListRefresh->isActive())
            m_episodeListRefresh->start();
    });
    connect(run, &SeasonRun::finished, this, &MainWindow::seasonTranslationFinished);
    setTranslationRunning(true);
    m_table->fitColumnAtNextFill();
    setSB(QStringLiteral("正在翻译,可能会暂时不响应任何操作..."), 15000);
    run->start(targetLanguage);
}

void MainWindow::seasonTranslationFinished(const TranslationOutcome &outcome)
{
    const SeasonRun *run = m_seasonRun;
    m_seasonRun = nullptr;
    setTranslationRunning(false);
    if (outcome.ok()) {
        setSB(QStringLiteral("Translated %1 strings in %2 episodes...")
                  .arg(run->textCount())
                  .arg(run->episodes().size()));
    } else if (outcome.cancelled) {
        setSB(QStringLiteral("已取消翻译"));
    } else {
        reportOutcome(QStringLiteral("翻译失败: ") + outcome.error);
    }
    m_table->fitColumns();
    m_table->scheduleLayoutFit();
    // Each episode's fill is one step of its own history, its texts in the run's language.
    for (int k = 0; k < run->episodes().size(); ++k) {
        if (!run->changedColumn(k))
            continue;
        const int index = run->episodes().at(k);
        TranslationDocument::Column step = run->before(k);
        step.flags = ReviewFlags();
        m_episodeHistories->history(index)->filled(step);
        m_season->documentOf(index)->setLanguage(run->language());
        // The shown episode's fill is kept by the autosave as the job ends; the others', here, each in its entry.
        if (index != m_season->shownIndex()) {
            Season::Episode &episode = m_season->episode(index);
            episode.workId = m_autosave->keepWorkOf(*m_season->documentOf(index), episode.workId);
        }
    }
    refreshCanBeSave();
    m_episodeListRefresh->stop();
    refreshEpisodeList();
}

bool MainWindow::saveSeason(bool isBilingual)
{
    CellEditorDelegate::commitOpenEditor(tableWidget);
    struct Planned {
        int index;
        QString target;
    };
    QVector<Planned> planned;
    QStringList partial;
    int untranslated = 0;
    QStringList notSaved;
    for (int index = 0; index < m_season->size(); ++index) {
        if (!m_season->isListed(index))
            continue;
        if (!m_season->documentOf(index)->saveAllowed(targetLanguage)) {
            // Listed but not translated into the language to save: said, not written.
            notSaved.append(m_season->nameOf(index));
            continue;
        }
        const ServiceFile *file = m_season->fileOf(index);
        planned.append({ index,
            QFileInfo(ServiceFile::targetPathFor(file->filePath, file->fileExt, targetLanguage, isBilingual))
                .absoluteFilePath() });
        const int missing = m_season->documentOf(index)->rowsWithoutTranslation();
        if (missing > 0) {
            partial.append(QStringLiteral("%1 (%2 of %3)")
                               .arg(m_season->nameOf(index))
                               .arg(missing)
                               .arg(m_season->documentOf(index)->rowCount()));
            untranslated += missing;
        }
    }
    if (planned.isEmpty()) {
        reportOutcome(QStringLiteral("没有翻译任何条目,不需要保存..."));
        return false;
    }
    // Each question once for the whole season, naming every file it is about.
    if (!partial.isEmpty()) {
        const QString outcome = isBilingual ? QStringLiteral("they will hold their source text only")
                                            : QStringLiteral("they will have no text");
        const QString question = QStringLiteral("%1 entries have no translation in %2. In the files saved %3. Save "
                                                "those episodes anyway?")
                                     .arg(untranslated)
                                     .arg(partial.join(QLatin1String(", ")), outcome);
        if (!askToConfirm(question, QStringLiteral("Save"))) {
            for (int k = planned.size() - 1; k >= 0; --k) {
                if (m_season->documentOf(planned.at(k).index)->rowsWithoutTranslation() > 0) {
                    notSaved.append(m_season->nameOf(planned.at(k).index));
                    planned.remove(k);
                }
            }
        }
    }
    // A file this window did not write may be someone's work: replaced only when the person says so.
    QStringList existing;
    for (const Planned &save : qAsConst(planned)) {
        const QByteArray identity = fileIdentity(save.target);
        if (!identity.isEmpty() && !m_season->documentOf(save.index)->writtenHere(save.target, identity))
            existing.append(QFileInfo(save.target).fileName());
    }
    if (!existing.isEmpty()) {
        const QString question = existing.size() == 1
            ? QStringLiteral("%1 already exists. Replace it?").arg(existing.first())
            : QStringLiteral("%1 files already exist: %2. Replace them?")
                  .arg(existing.size())
                  .arg(existing.join(QLatin1String(", ")));
        if (!askToConfirm(question, QStringLiteral("Replace"))) {
            for (int k = planned.size() - 1; k >= 0; --k) {
                if (existing.contains(QFileInfo(planned.at(k).target).fileName())) {
                    notSaved.append(m_season->nameOf(planned.at(k).index));
                    planned.remove(k);
                }
            }
        }
    }
    int written = 0;
    QStringList failures;
    QStringList folders;
    for (const Planned &save : qAsConst(planned)) {
        TranslationDocument *document = m_season->documentOf(save.index);
        ServiceFile *file = m_season->fileOf(save.index);
        // Every save starts from the entries as listed, so saves in any order give the same files.
        if (!file->saveToFile(
                document->documentToSave(document->entries(), isBilingual), targetLanguage, isBilingual)) {
            failures.append(QStringLiteral("%1: %2").arg(m_season->nameOf(save.index), file->saveError));
            continue;
        }
        ++written;
        document->markWritten(save.target, fileIdentity(save.target));
        m_episodeHistories->stack(save.index)->setClean();
        if (save.index == m_season->shownIndex()) {
            m_autosave->forgetWork();
        } else if (Season::Episode &saved = m_season->episode(save.index); saved.workId != 0) {
            if (TranslationStore *store = m_autosave->store())
                store->forgetWork(saved.workId);
            saved.workId = 0;
        }
        m_season->setState(save.index, Season::State::Saved);
        const QString folder = QFileInfo(save.target).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    QString text;
    if (written > 0) {
        m_savedFolder = folders.first();
        m_statusItems->setSavedFolder(m_savedFolder);
        text = QStringLiteral("已保存 %1 files... %2")
                   .arg(written)
                   .arg(QDir::toNativeSeparators(folders.join(QLatin1String(", "))));
    }
    if (!notSaved.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("Not saved: ")
            + notSaved.join(QLatin1String(", "));
    if (!failures.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("保存失败... ")
            + failures.join(QLatin1String("; "));
    reportOutcome(text);
    updateTitle();
    return failures.isEmpty() && notSaved.isEmpty();
}

void MainWindow::discardSeasonWork()
{
    for (int index = 0; index < m_season->size(); ++index) {
        m_episodeHistories->stack(index)->setClean();
        Season::Episode &episode = m_season->episode(index);
        if (index != m_season->shownIndex() && episode.workId != 0) {
            if (TranslationStore *store = m_autosave->store())
                store->forgetWork(episode.workId);
            episode.workId = 0;
        }
    }
    forgetUnsavedWork();
}
