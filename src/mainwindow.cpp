#include "mainwindow.h"

#include "cellEditor.h"
#include "readStatus.h"
#include "serviceTranslate.h"
#include "translation/reviewFlag.h"
#include "translation/targetLanguage.h"
#include "ui/encodingDialog.h"
#include "ui/storedWork.h"
#include "ui/tableUndo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>

namespace
{

const QStringList &languageCodes()
{
    return targetLanguageCodes();
}

// The form's size, which the window keeps as its smallest where the screen has room for it.
const QSize kFormSize(1076, 614);

// How long translations that came back wait to go into the table together: a repaint per chunk of a film's
// worth of answers would cost more than the answers.
constexpr int kFillIntervalMs = 150;

// Changing cells one by one in a laid-out table whose sections resize to their
// contents re-measures up to a thousand rows per change. Interactive sections
// during a bulk fill keep it linear; the window's modes come back afterwards:
// column 0 takes the free width, column 1 is sized by fitColumns().
class BulkFill
{
public:
    explicit BulkFill(QTableWidget *table)
        : m_header(table->horizontalHeader())
    {
        m_header->setSectionResizeMode(QHeaderView::Interactive);
    }
    ~BulkFill()
    {
        if (m_header->count() > 0)
            m_header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    BulkFill(const BulkFill &) = delete;
    BulkFill &operator=(const BulkFill &) = delete;

private:
    QHeaderView *m_header;
};

QString singleLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return QString();
    return mime->urls().first().toLocalFile();
}

const QString &notTranslatedYet()
{
    static const QString reason = QStringLiteral("Not translated yet");
    return reason;
}

// What tells one file at `path` from another that replaced it: a save renames a new file into place.
QByteArray fileIdentity(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return QByteArray();
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':'
        + QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(status.st_mtim.tv_nsec));
}

} // namespace

// A cell of column 1. A film may flag thousands of rows: rather than a tint and a tooltip stored in each, the
// few cells drawn or hovered ask the window for their row's flag.
class MainWindow::TranslationCell : public RecordedCell
{
public:
    TranslationCell(const MainWindow *window, const QString &text)
        : RecordedCell(window->tableUndo.get(), text)
        , m_window(window)
    {
    }

    QVariant data(int role) const override
    {
        if (role == Qt::ToolTipRole || role == Qt::BackgroundRole) {
            const QString reason = m_window->reviewReasonOf(row());
            if (!reason.isEmpty())
                return role == Qt::ToolTipRole ? QVariant(reason) : QVariant(m_window->reviewTint());
        }
        return RecordedCell::data(role);
    }

    QTableWidgetItem *clone() const override { return new TranslationCell(*this); }

private:
    const MainWindow *m_window;
};

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setupUi(this);
    // Multi-line cells: edits keep their line breaks.
    tableWidget->setItemDelegate(new CellEditorDelegate(tableWidget));

    const auto addShortcut = [this](const char *keys, void (MainWindow::*action)()) {
        auto *shortcut = new QShortcut(QKeySequence(QLatin1String(keys)), this);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    jobShortcuts = { addShortcut("Ctrl+F", &MainWindow::on_pushButtonFindFile_clicked),
        addShortcut("Ctrl+O", &MainWindow::on_pushButtonFindFile_clicked),
        addShortcut("Ctrl+T", &MainWindow::on_pushButtonTranslate_clicked),
        addShortcut("Ctrl+S", &MainWindow::on_pushButtonSaveFile_clicked),
        addShortcut("Ctrl+Shift+S", &MainWindow::on_pushButtonSaveFile2_clicked) };
    addShortcut("F1", &MainWindow::showHelp);
    addShortcut("Ctrl+H", &MainWindow::showHelp);
    addShortcut("F8", &MainWindow::goToNextRowToReview);
    addShortcut("Shift+F8", &MainWindow::goToPreviousRowToReview);
    connect(tableWidget, &QTableWidget::itemChanged, this, &MainWindow::reviewedCellChanged);
    storedWork = new StoredWork(this);

    m_undoStack = new QUndoStack(this);
    tableUndo = std::make_unique<TableUndo>(tableWidget, m_undoStack);
    connect(m_undoStack, &QUndoStack::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });
    jobShortcuts << addShortcut("Ctrl+Z", &MainWindow::undo) << addShortcut("Ctrl+Shift+Z", &MainWindow::redo)
                 << addShortcut("Ctrl+Y", &MainWindow::redo);
    askUnsavedWork = [this](const QString &text, const QString &discardLabel) {
        return UnsavedWorkPrompt::ask(this, text, discardLabel);
    };
    askToConfirm = [this](const QString &text, const QString &yesLabel) {
        return UnsavedWorkPrompt::confirm(this, text, yesLabel);
    };

    // The language decides what can be saved: it changes only when the box has the focus, never under a
    // wheel turned while the pointer passes over it.
    comboBoxDeSt->setFocusPolicy(Qt::StrongFocus);
    comboBoxDeSt->installEventFilter(this);

    // Long lines wrap in both columns; rows grow with their text as they come into view.
    tableWidget->setWordWrap(true);
    tableWidget->setTextElideMode(Qt::ElideRight);
    fillTimer = new QTimer(this);
    fillTimer->setSingleShot(true);
    fillTimer->setInterval(kFillIntervalMs);
    connect(fillTimer, &QTimer::timeout, this, &MainWindow::flushTranslationFill);
    layoutTimer = new QTimer(this);
    layoutTimer->setSingleShot(true);
    connect(layoutTimer, &QTimer::timeout, this, [this] {
        if (columnsNeedFit)
            fitColumns();
        fitVisibleRows();
    });
    connect(tableWidget->verticalScrollBar(), &QScrollBar::valueChanged, this, &MainWindow::scheduleLayoutFit);
    connect(tableWidget->horizontalHeader(), &QHeaderView::sectionResized, this, &MainWindow::scheduleLayoutFit);
    createTranslationPanel();

    // On a small screen, or a large one at a high scale, the form's size would put the controls off it.
    const QSize available = screen()->availableGeometry().size();
    setMinimumSize(minimumSizeFor(available));
    resize(size().boundedTo(available));

    targetLanguage = targetLanguageForLocale(QLocale::system());
    canBeSave = false;
    helpURL = QUrl::fromLocalFile(findHelpPage()).toString();
    translateHosts = ServiceTranslate::defaultHosts();

    setAcceptDrops(true);
}

MainWindow::~MainWindow()
{
    storedWork->flush();
    if (activeTranslation)
        activeTranslation->translator.disconnect(this);
    delete activeTranslation;
    delete retiredTranslation;
    // Column 1's cells ask this window for their flags as long as the table lives, and a closing table still
    // measures them: it goes first.
    delete tableWidget;
}

QString MainWindow::targetLanguageForLocale(const QLocale &locale)
{
    return ::targetLanguageForLocale(locale);
}

QString MainWindow::findHelpPage()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + QLatin1String("/help/index.html"),
        appDir + QLatin1String("/../share/quendral/help/index.html"),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(candidates[0]);
}

void MainWindow::setSB(const QString &text, int timeDurationInMs)
{
    // A new action's message: the outcome kept from the last one goes.
    outcomeText.clear();
    if (outcomeLabel)
        outcomeLabel->hide();
    statusBar()->showMessage(text, timeDurationInMs);
}

void MainWindow::reportOutcome(const QString &text, int timeDurationInMs)
{
    if (!outcomeLabel) {
        outcomeLabel = new QLabel(this);
        outcomeLabel->setObjectName(QStringLiteral("labelOutcome"));
        outcomeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        outcomeLabel->setContextMenuPolicy(Qt::DefaultContextMenu);
        // A long text (an iconv command, a path) is cut at the bar's edge rather than widening the window; it
        // stays whole in the tooltip and in what is selected and copied.
        outcomeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(outcomeLabel, 1);
    }
    outcomeLabel->setText(text);
    outcomeLabel->setToolTip(text);
    // Shown before the message, so the bar shows it in the message's place once the message times out.
    outcomeLabel->show();
    statusBar()->showMessage(text, timeDurationInMs);
    outcomeText = text;
}

void MainWindow::showHelp()
{
    const QUrl url(helpURL);
    const bool missingPage = url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile();
    if (missingPage || !QDesktopServices::openUrl(url))
        QMessageBox::warning(this, QStringLiteral("Open Url"), QStringLiteral("Could not open url"));
}

QSize MainWindow::minimumSizeFor(const QSize &available)
{
    return available.isEmpty() ? kFormSize : kFormSize.boundedTo(available);
}

int MainWindow::translationColumnWidth(int contentWidth, int tableWidth)
{
    return qMax(0, qMin(contentWidth, tableWidth / 2));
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

bool MainWindow::hasUnsavedWork() const
{
    return !m_undoStack->isClean();
}

bool MainWindow::settleUnsavedWork(const QString &discardLabel)
{
    // Text typed in a cell counts once it is committed, as a save would take it.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    if (!hasUnsavedWork())
        return true;
    // A second close or drop while the question is open (a logout, say) waits for its answer.
    if (askingAboutUnsavedWork)
        return false;
    const QScopedValueRollback<bool> asking(askingAboutUnsavedWork, true);
    const QString text
        = QStringLiteral("The translations and edits of %1 are not saved.").arg(QFileInfo(listedFilePath).fileName());
    switch (askUnsavedWork(text, discardLabel)) {
    case UnsavedWorkAnswer::Save:
        return saveWithTranslations(false);
    case UnsavedWorkAnswer::SaveBilingual:
        return saveWithTranslations(true);
    case UnsavedWorkAnswer::Discard:
        unsavedWorkDiscarded();
        return true;
    case UnsavedWorkAnswer::Cancel:
        break;
    }
    return false;
}

void MainWindow::unsavedWorkDiscarded()
{
    // The person let this work go: nothing is asked about it again, whatever comes next, nor offered back.
    m_undoStack->setClean();
    forgetUnsavedWork();
}

void MainWindow::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    // Measuring column 1 reads up to a thousand rows: once the resizing settles, not at every step of it.
    columnsNeedFit = true;
    scheduleLayoutFit();
}

void MainWindow::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (QScreen *shownOn = screen())
        setMinimumSize(minimumSizeFor(shownOn->availableGeometry().size()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *e)
{
    if (!isTranslating() && !singleLocalFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e)
{
    const QString path = singleLocalFile(e->mimeData());
    if (isTranslating() || path.isEmpty())
        return;
    e->acceptProposedAction();
    // A question asked inside the drop would hold the dragging program until it is answered.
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

void MainWindow::on_pushButtonFindFile_clicked()
{
    if (isTranslating())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open File"), QString(), QStringLiteral("subtitle(*.srt *.ass)"));
    openChosenFile(path);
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
    // The chosen file is read afresh; if it cannot be listed, the earlier
    // file's path, entries and table stay exactly as they were.
    const ServiceFile previous = sf;
    fileBeingReplaced = previous;
    sf.setFilePath(filePath);
    // A file chosen again is read as UTF-8 again: it may have been converted meanwhile.
    sf.sourceEncoding.clear();
    sf.setItems(std::nullopt);
    const bool listed = outputToTableWidget();
    fileBeingReplaced.reset();
    if (!listed) {
        const EncodingGuess guess = sf.readEncodingGuess;
        sf = previous;
        if (!guess.isEmpty())
            askForEncoding(filePath, guess);
        return;
    }
    storedWork->offerRestore();
}

void MainWindow::askForEncoding(const QString &filePath, const EncodingGuess &guess)
{
    delete encodingDialog;
    encodingDialog = new EncodingDialog(QFileInfo(filePath).fileName(), guess, this);
    encodingDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The refusal stays in the status bar until the person has chosen; Cancel leaves it there.
    EncodingDialog *dialog = encodingDialog;
    connect(dialog, &QDialog::accepted, this,
        [this, dialog, filePath] { openInEncoding(filePath, dialog->chosenEncoding()); });
    dialog->open();
}

void MainWindow::openInEncoding(const QString &filePath, const QByteArray &encoding)
{
    if (isTranslating() || encoding.isEmpty())
        return;
    const ServiceFile previous = sf;
    fileBeingReplaced = previous;
    sf.setFilePath(filePath);
    sf.chooseEncoding(encoding);
    sf.setItems(std::nullopt);
    const bool listed = outputToTableWidget();
    fileBeingReplaced.reset();
    if (!listed) {
        sf = previous;
        return;
    }
    storedWork->offerRestore();
}

bool MainWindow::outputToTableWidget()
{
    const ParseResult code = sf.parseItems();
    const ReadStatus status = readStatusOf(code, sf.readError, code == ParseOk ? sf.items->size() : 0, sf.keptLines,
        sf.sourceUnreadable, sf.sourceEncoding);
    if (!status.listable) {
        reportOutcome(status.text);
        return false;
    }
    // Asked only once the file is known to list: a file that cannot be read replaces nothing. A save answered
    // here writes the work in the table, beside the file it was listed from.
    if (hasUnsavedWork()) {
        ServiceFile incoming = sf;
        if (fileBeingReplaced)
            sf = *fileBeingReplaced;
        const bool goOn = settleUnsavedWork(QStringLiteral("Open Without Saving"));
        sf = std::move(incoming);
        if (!goOn)
            return false;
    }
    listDocumentInTable(*sf.items);
    canBeSave = false;
    setSB(status.text);
    return true;
}

void MainWindow::listDocumentInTable(const SubtitleDocument &document)
{
    const int n = document.size();
    // Work on the file listed so far is kept before its cells go.
    storedWork->flush();
    forgetReviewFlags();
    // Rows fit two-line subtitles. Measuring that loads the CJK fallback font, which the window
    // needs only once it shows texts, so the first listing pays for it rather than start-up.
    if (!rowHeightFitted) {
        tableWidget->verticalHeader()->setDefaultSectionSize(CellEditorDelegate::twoLineRowHeight(tableWidget->font()));
        rowHeightFitted = true;
    }
    listedDocument = document;
    listedFilePath = sf.filePath;
    // A new listing: nothing reaches back into the rows that were there, and nothing is at stake yet.
    tableUndo->restart();
    column1Language.clear();
    column1FillsStepped = column1Fills;
    writtenFiles.clear();
    lastSavedFolder.clear();
    if (openFolderButton)
        openFolderButton->hide();
    updateTitle();
    tableWidget->setColumnCount(2);
    // Leaving the fill restores the form's modes: column 1 fits its contents, column 0 takes the rest.
    BulkFill bulk(tableWidget);
    tableWidget->setRowCount(n);
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
    for (int i = 0; i < n; ++i) {
        tableWidget->setItem(i, 0, new RecordedCell(tableUndo.get(), document.at(i).text));
        tableWidget->setItem(i, 1, new TranslationCell(this, QString()));
    }
    storedWork->listed(sf.filePath, document);
    // Rows fitted to earlier texts start again from the default height.
    tableWidget->verticalHeader()->reset();
    fitColumns();
    scheduleLayoutFit();
}

void MainWindow::fillTranslations(const QVector<TranslationResult> &results)
{
    ++column1Fills;
    forgetReviewFlags();
    BulkFill bulk(tableWidget);
    const int rows = tableWidget->rowCount();
    for (int i = 0; i < rows; ++i)
        tableWidget->setItem(i, 1, new TranslationCell(this, i < results.size() ? results.at(i).text : QString()));
    fitColumns();
    scheduleLayoutFit();
}

QBrush MainWindow::reviewTint() const
{
    // A warning colour, amber, mixed into the cell's own base: light in a light theme, dark in a dark one, so
    // the text keeps its contrast in both. A theme whose selection is itself amber or orange gets rose
    // instead, so a flagged row never looks selected.
    const QPalette &palette = tableWidget->palette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    QColor warning(0xff, 0xb0, 0x00);
    const int hueDistance = qAbs(highlight.hslHue() - warning.hslHue());
    if (highlight.hslSaturation() > 60 && qMin(hueDistance, 360 - hueDistance) < 40)
        warning = QColor(0xf0, 0x40, 0x80);
    const double share = 0.35;
    return QColor::fromRgbF(base.redF() + (warning.redF() - base.redF()) * share,
        base.greenF() + (warning.greenF() - base.greenF()) * share,
        base.blueF() + (warning.blueF() - base.blueF()) * share);
}

void MainWindow::showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results)
{
    // The texts as sent and received rather than the cells: reading a film's worth of cells costs a good part
    // of filling them.
    QVector<qint64> durations;
    durations.reserve(listedDocument.size());
    for (int row = 0; row < listedDocument.size(); ++row)
        durations.append(listedDocument.at(row).endTime - listedDocument.at(row).startTime);
    reviewFlags = ReviewFlags::forTranslation(sources, results, targetLanguage, tableWidget->rowCount(), durations);
    // The cells ask for their flags as they are drawn.
    tableWidget->viewport()->update();
    updateReviewCount();
}

void MainWindow::forgetReviewFlags()
{
    if (reviewFlags.isEmpty())
        return;
    reviewFlags = ReviewFlags();
    tableWidget->viewport()->update();
    updateReviewCount();
}

QString MainWindow::reviewReasonOf(int row) const
{
    return reviewFlags.reasonOf(row);
}

void MainWindow::reviewedCellChanged(QTableWidgetItem *cell)
{
    // Every cell of a fill passes here: the cheap tests come first.
    if (reviewFlags.isEmpty() || cell->column() != 1)
        return;
    if (reviewFlags.clear(cell->row()))
        updateReviewCount();
}

void MainWindow::updateReviewCount()
{
    if (reviewFlags.isEmpty()) {
        if (reviewCountLabel)
            reviewCountLabel->hide();
        return;
    }
    if (!reviewCountLabel) {
        reviewCountLabel = new QLabel(this);
        reviewCountLabel->setObjectName(QStringLiteral("labelReviewCount"));
        reviewCountLabel->setToolTip(QStringLiteral("F8: next row to review, Shift+F8: previous"));
        statusBar()->addPermanentWidget(reviewCountLabel);
    }
    reviewCountLabel->setText(QStringLiteral("%1 to review (F8)").arg(reviewFlags.count()));
    reviewCountLabel->show();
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
    if (isTranslating())
        return;
    // An edit in progress is kept first; it may be the very row it leaves.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    const int current = tableWidget->currentRow();
    const int row = forward ? reviewFlags.next(current) : reviewFlags.previous(current);
    if (row < 0)
        return;
    tableWidget->setCurrentCell(row, 1);
    tableWidget->scrollToItem(tableWidget->item(row, 1));
    tableWidget->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::on_comboBoxDeSt_currentIndexChanged(int index)
{
    if (index >= 0 && index < languageCodes().size())
        targetLanguage = languageCodes().at(index);
    sf.setItems(std::nullopt);
    // Column 1 is saved only under the language it was translated into: away from it nothing can be saved until
    // it is translated, and back to it the column is saveable again.
    canBeSave = !column1Language.isEmpty() && column1Language == targetLanguage;
}

void MainWindow::on_pushButtonTranslate_clicked()
{
    if (isTranslating())
        return;
    // A shortcut leaves an open editor behind; its text belongs to the table first.
    CellEditorDelegate::commitOpenEditor(tableWidget);
    if (!obtainEntriesToTranslate())
        return;
    startTranslation(columnTexts(0));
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
    // Entries read again that differ from those listed (the file changed on disk) are listed afresh, and
    // the translations beside the old ones are no longer saveable.
    translationRelisted = sf.items->entries != listedDocument.entries || tableWidget->rowCount() != sf.items->size()
        || tableWidget->columnCount() != 2;
    if (translationRelisted) {
        listDocumentInTable(*sf.items);
        canBeSave = false;
    }
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
    return true;
}

void MainWindow::startTranslation(const QStringList &sources)
{
    delete retiredTranslation;
    retiredTranslation = nullptr;
    // Edits of a moment ago are kept before the column empties: they stay kept until the fill is.
    storedWork->flush();
    translationSources = sources;
    translationBefore = columnTexts(1);
    translationBeforeState = column1State();
    // Column 1 starts empty: rows the service does not answer stay so, and the undo step gives the column back.
    fillTranslations(QVector<TranslationResult>());
    pendingFillRows.clear();
    pendingFillTexts.clear();
    columnsFitted = false;
    translationDone = 0;
    translationTotal = sources.size();
    translationDoneAtFirstAnswer = -1;
    translationStatus.clear();
    translationClock.start();

    activeTranslation = new ServiceTranslate(translateHosts, translateOptions, &translationMemory);
    const TranslationClient *client = &activeTranslation->translator;
    connect(client, &TranslationClient::partTranslated, this, &MainWindow::translationPartArrived);
    connect(client, &TranslationClient::progress, this, &MainWindow::translationProgressed);
    connect(client, &TranslationClient::statusChanged, this, &MainWindow::translationStatusChanged);
    connect(client, &TranslationClient::finished, this, &MainWindow::translationFinished);
    setTranslationRunning(true);
    updateTranslationProgress();
    activeTranslation->translator.start(sources, targetLanguage);
}

void MainWindow::cancelTranslation()
{
    if (activeTranslation)
        activeTranslation->translator.cancel();
}

void MainWindow::translationPartArrived(const QVector<int> &rows, const QVector<TranslationResult> &results)
{
    for (int k = 0; k < rows.size(); ++k) {
        pendingFillRows.append(rows.at(k));
        pendingFillTexts.append(results.at(k).text);
    }
    if (!fillTimer->isActive())
        fillTimer->start();
}

void MainWindow::flushTranslationFill()
{
    fillTimer->stop();
    if (pendingFillRows.isEmpty())
        return;
    const int rows = tableWidget->rowCount();
    {
        // One repaint for the whole batch: a signal per cell would reach the view, and every listener of
        // itemChanged, once per row.
        const QSignalBlocker blocker(tableWidget->model());
        for (int k = 0; k < pendingFillRows.size(); ++k) {
            const int row = pendingFillRows.at(k);
            if (row < 0 || row >= rows)
                continue;
            // A new cell, not an edit of the old one: a fill is one step of the history, not a step per row.
            tableWidget->setItem(row, 1, new TranslationCell(this, pendingFillTexts.at(k)));
        }
    }
    ++column1Fills;
    storedWork->columnChanged();
    pendingFillRows.clear();
    pendingFillTexts.clear();
    tableWidget->viewport()->update();
    // Column 1 takes its width from the first translations, not from the empty cells it started with.
    if (!columnsFitted) {
        columnsFitted = true;
        fitColumns();
    }
    scheduleLayoutFit();
}

void MainWindow::translationProgressed(int done, int total)
{
    if (translationDoneAtFirstAnswer < 0) {
        // Texts kept from earlier or with nothing to translate come at once; the pace is that of the service.
        translationDoneAtFirstAnswer = done;
        firstAnswerMs = translationClock.elapsed();
    }
    translationDone = done;
    translationTotal = total;
    updateTranslationProgress();
}

void MainWindow::translationStatusChanged(const QString &status)
{
    translationStatus = status;
    updateTranslationProgress();
}

void MainWindow::updateTranslationProgress()
{
    const QLocale numbers(QLocale::English);
    QString text = QStringLiteral("Translated %1 of %2 texts")
                       .arg(numbers.toString(translationDone), numbers.toString(translationTotal));
    const int answered = translationDone - translationDoneAtFirstAnswer;
    if (!translationStatus.isEmpty()) {
        text += QStringLiteral(" · ") + translationStatus;
    } else if (translationDoneAtFirstAnswer >= 0 && answered > 0 && translationDone < translationTotal) {
        const qint64 spentMs = translationClock.elapsed() - firstAnswerMs;
        const qint64 leftSeconds = (spentMs * (translationTotal - translationDone) / answered + 999) / 1000;
        text += leftSeconds < 60 ? QStringLiteral(" · about %1 s left").arg(leftSeconds)
                                 : QStringLiteral(" · about %1 min left").arg((leftSeconds + 59) / 60);
    }
    translationLabel->setText(text);
    // Cut short on a narrow window; the whole line on the pointer.
    translationLabel->setToolTip(text);
    translationBar->setRange(0, qMax(1, translationTotal));
    translationBar->setValue(qMin(translationDone, translationTotal));
}

void MainWindow::translationFinished(const TranslationOutcome &outcome)
{
    flushTranslationFill();
    retiredTranslation = activeTranslation;
    activeTranslation = nullptr;
    setTranslationRunning(false);

    if (outcome.ok()) {
        showReviewFlags(translationSources, outcome.results);
        setSB(QStringLiteral("Translated %1 strings...")
                  .arg(outcome.results.isEmpty() ? translationSources.size() : outcome.results.size()));
        canBeSave = true;
    } else {
        if (outcome.translated.isEmpty()) {
            // Nothing came back: the table is as it was, and there is nothing to undo.
            restoreColumn1(translationBeforeState);
            column1FillsStepped = column1Fills;
        } else {
            // What came back is in the table; the rest is flagged so that F8 finds it.
            QVector<TranslationResult> partial = outcome.results;
            for (int i = 0; i < partial.size() && i < outcome.translated.size(); ++i) {
                if (!outcome.translated.at(i))
                    partial[i].warning = notTranslatedYet();
            }
            showReviewFlags(translationSources, partial);
        }
        if (outcome.cancelled)
            setSB(QStringLiteral("已取消翻译"));
        else
            reportOutcome(QStringLiteral("翻译失败: ") + outcome.error);
    }
    fitColumns();
    scheduleLayoutFit();
    translationFillFinished(translationBefore, targetLanguage);
    // Entries listed afresh for this Translate are saveable only once it has translated them all.
    if (!outcome.ok() && translationRelisted)
        canBeSave = false;
    // The fill, or the column given back, takes the place of the work kept before the job.
    storedWork->columnChanged();
}

void MainWindow::setTranslationRunning(bool running)
{
    // The focus leaves a control as it is disabled: it goes to Cancel, and comes back once the job ends.
    QWidget *focused = QApplication::focusWidget();
    if (running) {
        translationPanel->show();
        focusBeforeTranslation = nullptr;
        if (focused && focused != tableWidget && !tableWidget->isAncestorOf(focused) && isAncestorOf(focused)) {
            focusBeforeTranslation = focused;
            cancelButton->setFocus(Qt::OtherFocusReason);
        }
    }
    for (QWidget *control : { static_cast<QWidget *>(pushButtonFindFile), static_cast<QWidget *>(comboBoxDeSt),
             static_cast<QWidget *>(pushButtonTranslate), static_cast<QWidget *>(pushButtonSaveFile2),
             static_cast<QWidget *>(pushButtonSaveFile) })
        control->setEnabled(!running);
    for (QShortcut *shortcut : qAsConst(jobShortcuts))
        shortcut->setEnabled(!running);
    // The table stays to be read, scrolled, selected and copied; only editing waits.
    static const QAbstractItemView::EditTriggers editable = tableWidget->editTriggers();
    tableWidget->setEditTriggers(running ? QAbstractItemView::NoEditTriggers : editable);
    setAcceptDrops(!running);
    if (!running) {
        if (focusBeforeTranslation && (!focused || focused == cancelButton))
            focusBeforeTranslation->setFocus(Qt::OtherFocusReason);
        translationPanel->hide();
    }
}

void MainWindow::createTranslationPanel()
{
    translationPanel = new QWidget(Ui_MainWindow::centralWidget);
    translationPanel->setObjectName(QStringLiteral("translationPanel"));
    auto *row = new QHBoxLayout(translationPanel);
    row->setContentsMargins(0, 0, 0, 0);
    translationLabel = new QLabel(translationPanel);
    translationLabel->setObjectName(QStringLiteral("labelTranslationProgress"));
    // A long status must not widen the window.
    translationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    translationBar = new QProgressBar(translationPanel);
    translationBar->setObjectName(QStringLiteral("progressBarTranslation"));
    translationBar->setMaximumWidth(160);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), translationPanel);
    cancelButton->setObjectName(QStringLiteral("pushButtonCancelTranslation"));
    cancelButton->setCursor(Qt::PointingHandCursor);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelTranslation);
    row->addWidget(translationLabel, 1);
    row->addWidget(translationBar);
    row->addWidget(cancelButton);
    verticalLayout->insertWidget(1, translationPanel);
    translationPanel->hide();
}

void MainWindow::scheduleLayoutFit()
{
    layoutTimer->start(0);
}

void MainWindow::fitColumns()
{
    columnsNeedFit = false;
    if (tableWidget->columnCount() != 2)
        return;
    QHeaderView *header = tableWidget->horizontalHeader();
    if (header->sectionResizeMode(0) != QHeaderView::Stretch)
        return; // a bulk fill is under way
    const int content
        = qMax(static_cast<const QAbstractItemView *>(tableWidget)->sizeHintForColumn(1), header->sectionSizeHint(1));
    header->resizeSection(1, translationColumnWidth(content, tableWidget->viewport()->width()));
}

void MainWindow::fitVisibleRows()
{
    const int rows = tableWidget->rowCount();
    int row = tableWidget->rowAt(0);
    if (rows == 0 || tableWidget->columnCount() == 0 || row < 0)
        return;
    // Only the rows in view are measured: laying out every text of a film would cost more than listing it.
    QHeaderView *header = tableWidget->verticalHeader();
    const int lowest = header->defaultSectionSize();
    const int highest = CellEditorDelegate::rowHeightForLines(tableWidget->font(), kMaxRowLines);
    const int bottom = tableWidget->viewport()->height();
    for (; row < rows && tableWidget->rowViewportPosition(row) < bottom; ++row) {
        const int wanted
            = qBound(lowest, static_cast<const QAbstractItemView *>(tableWidget)->sizeHintForRow(row), highest);
        if (header->sectionSize(row) != wanted)
            header->resizeSection(row, wanted);
    }
}

void MainWindow::translationFillFinished(const QStringList &before, const QString &language)
{
    if (column1Fills != column1FillsStepped) {
        column1FillsStepped = column1Fills;
        tableUndo->columnFilled(
            before, column1Language, [this] { return column1State(); },
            [this](const TableUndo::ColumnState &state) { restoreColumn1(state); });
        column1Language = language;
        // Also a partial fill: saving then asks about the rows that have no translation.
        canBeSave = !language.isEmpty() && language == targetLanguage;
    }
}

void MainWindow::fillTranslationsAsOneStep(const QVector<TranslationResult> &results, const QString &language)
{
    const QStringList before = columnTexts(1);
    fillTranslations(results);
    translationFillFinished(before, language);
}

TableUndo::ColumnState MainWindow::column1State() const
{
    TableUndo::ColumnState state;
    state.texts = columnTexts(1);
    state.language = column1Language;
    state.flags = reviewFlags;
    return state;
}

void MainWindow::restoreColumn1(const TableUndo::ColumnState &state)
{
    {
        BulkFill bulk(tableWidget);
        const int rows = tableWidget->rowCount();
        for (int i = 0; i < rows; ++i)
            tableWidget->setItem(
                i, 1, new TranslationCell(this, i < state.texts.size() ? state.texts.at(i) : QString()));
    }
    reviewFlags = state.flags;
    tableWidget->viewport()->update();
    updateReviewCount();
    column1Language = state.language;
    canBeSave = !column1Language.isEmpty() && column1Language == targetLanguage;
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
    setWindowTitle(QStringLiteral("Quendral - %1[*]").arg(QFileInfo(listedFilePath).fileName()));
    setWindowModified(hasUnsavedWork());
}

QStringList MainWindow::columnTexts(int column) const
{
    QStringList texts;
    texts.reserve(tableWidget->rowCount());
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        const QTableWidgetItem *cell = tableWidget->item(row, column);
        texts.append(cell ? cell->text() : QString());
    }
    return texts;
}

bool MainWindow::saveWithTranslations(bool isBilingual)
{
    if (isTranslating())
        return false;
    if (!canBeSave) {
        reportOutcome(QStringLiteral("没有翻译任何条目,不需要保存..."));
        return false;
    }
    CellEditorDelegate::commitOpenEditor(tableWidget);
    const QString target = QFileInfo(ServiceFile::targetPathFor(sf.filePath, sf.fileExt, targetLanguage, isBilingual))
                               .absoluteFilePath();
    const QString targetName = QFileInfo(target).fileName();

    const int untranslated = rowsWithoutTranslation();
    if (untranslated > 0) {
        const QString question
            = QStringLiteral("%1 of %2 entries have no translation. In %3 %4. Save anyway?")
                  .arg(untranslated)
                  .arg(tableWidget->rowCount())
                  .arg(targetName,
                      isBilingual ? (untranslated == 1 ? QStringLiteral("it will hold its source text only")
                                                       : QStringLiteral("they will hold their source text only"))
                                  : (untranslated == 1 ? QStringLiteral("it will have no text")
                                                       : QStringLiteral("they will have no text")));
        if (!askToConfirm(question, QStringLiteral("Save"))) {
            reportOutcome(QStringLiteral("Not saved: %1 entries have no translation").arg(untranslated));
            return false;
        }
    }
    // A file this window did not write may be someone's work: it is replaced only when the person says so.
    const QByteArray existing = fileIdentity(target);
    if (!existing.isEmpty() && !writtenByThisWindow(target)) {
        const QString question = QStringLiteral("%1 already exists in %2. Replace it?")
                                     .arg(targetName, QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
        if (!askToConfirm(question, QStringLiteral("Replace"))) {
            reportOutcome(QStringLiteral("Not saved: %1 already exists").arg(QDir::toNativeSeparators(target)));
            return false;
        }
    }

    // Every save starts from the texts as read, so saves in any order and any number give the same files. The
    // document dropped by a change of language is the one listed, which column 1 belongs beside.
    const SubtitleDocument document
        = ServiceFile::documentToSave(sf.items ? *sf.items : listedDocument, columnTexts(1), isBilingual);
    if (!sf.saveToFile(document, targetLanguage, isBilingual)) {
        reportOutcome(QStringLiteral("保存失败... ") + sf.saveError);
        return false;
    }
    writtenFiles.insert(target, fileIdentity(target));
    m_undoStack->setClean();
    storedWork->forgetWork();
    lastSavedFolder = QFileInfo(target).absolutePath();
    if (!openFolderButton) {
        openFolderButton = new QPushButton(QStringLiteral("Open Folder"), this);
        openFolderButton->setObjectName(QStringLiteral("pushButtonOpenFolder"));
        openFolderButton->setFlat(true);
        openFolderButton->setCursor(Qt::PointingHandCursor);
        connect(openFolderButton, &QPushButton::clicked, this, &MainWindow::openSavedFolder);
        statusBar()->addPermanentWidget(openFolderButton);
    }
    openFolderButton->setToolTip(QDir::toNativeSeparators(lastSavedFolder));
    openFolderButton->show();
    reportOutcome(QStringLiteral("已保存... ") + QDir::toNativeSeparators(target));
    return true;
}

int MainWindow::rowsWithoutTranslation() const
{
    int count = 0;
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        const QTableWidgetItem *source = tableWidget->item(row, 0);
        const QTableWidgetItem *translation = tableWidget->item(row, 1);
        if (source && TranslationProtocol::needsTranslation(source->text())
            && (!translation || translation->text().trimmed().isEmpty()))
            ++count;
    }
    return count;
}

bool MainWindow::writtenByThisWindow(const QString &path) const
{
    const auto written = writtenFiles.constFind(path);
    return written != writtenFiles.cend() && written.value() == fileIdentity(path);
}

void MainWindow::openSavedFolder()
{
    if (lastSavedFolder.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(lastSavedFolder)))
        reportOutcome(QStringLiteral("Could not open %1").arg(QDir::toNativeSeparators(lastSavedFolder)));
}

void MainWindow::forgetUnsavedWork()
{
    storedWork->forgetWork();
}

void MainWindow::on_pushButtonSaveFile_clicked()
{
    saveWithTranslations(false);
}

void MainWindow::on_pushButtonSaveFile2_clicked()
{
    saveWithTranslations(true);
}
