#include "mainwindow.h"

#include "cellEditor.h"
#include "readStatus.h"
#include "serviceTranslate.h"
#include "translation/reviewFlag.h"
#include "translation/targetLanguage.h"
#include "ui/encodingDialog.h"
#include "ui/storedWork.h"
#include "ui/tableUndo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShortcut>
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

// Changing cells one by one in a laid-out table whose sections resize to their
// contents re-measures up to a thousand rows per change. Interactive sections
// during a bulk fill keep it linear; the form's modes come back afterwards.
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
        m_header->setSectionResizeMode(QHeaderView::ResizeToContents);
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
    };
    addShortcut("Ctrl+F", &MainWindow::on_pushButtonFindFile_clicked);
    addShortcut("Ctrl+T", &MainWindow::on_pushButtonTranslate_clicked);
    addShortcut("Ctrl+S", &MainWindow::on_pushButtonSaveFile_clicked);
    addShortcut("Ctrl+Shift+S", &MainWindow::on_pushButtonSaveFile2_clicked);
    addShortcut("F1", &MainWindow::showHelp);
    addShortcut("Ctrl+H", &MainWindow::showHelp);
    addShortcut("F8", &MainWindow::goToNextRowToReview);
    addShortcut("Shift+F8", &MainWindow::goToPreviousRowToReview);
    connect(tableWidget, &QTableWidget::itemChanged, this, &MainWindow::reviewedCellChanged);
    storedWork = new StoredWork(this);

    m_undoStack = new QUndoStack(this);
    tableUndo = std::make_unique<TableUndo>(tableWidget, m_undoStack);
    connect(m_undoStack, &QUndoStack::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });
    addShortcut("Ctrl+Z", &MainWindow::undo);
    addShortcut("Ctrl+Shift+Z", &MainWindow::redo);
    addShortcut("Ctrl+Y", &MainWindow::redo);
    askUnsavedWork = [this](const QString &text, const QString &discardLabel) {
        return UnsavedWorkPrompt::ask(this, text, discardLabel);
    };
    askToConfirm = [this](const QString &text, const QString &yesLabel) {
        return UnsavedWorkPrompt::confirm(this, text, yesLabel);
    };

    targetLanguage = targetLanguageForLocale(QLocale::system());
    canBeSave = false;
    helpURL = QUrl::fromLocalFile(findHelpPage()).toString();
    translateHosts = ServiceTranslate::defaultHosts();

    setAcceptDrops(true);
}

MainWindow::~MainWindow()
{
    storedWork->flush();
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

void MainWindow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        close();
    if (e->key() == Qt::Key_F11) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // The translation's local event loop must unwind before the window goes, and what came back is in the table
    // only then: the close is asked about once the Translate has ended.
    if (activeTranslation) {
        activeTranslation->translator.cancel();
        closeWhenTranslationEnds = true;
        e->ignore();
        return;
    }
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
    // While a translation runs its local event loop, the window takes no input:
    // no click, key, shortcut or drop may start another action.
    if (!isTranslating())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        break;
    default:
        return false;
    }
    if (auto *shortcut = qobject_cast<QShortcut *>(watched))
        return shortcut->parent() == this;
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && widget->window() == this;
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
    sf.sourceEncoding = encoding;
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
    const ReadStatus status = readStatusOf(code, sf.readError, code == ParseOk ? sf.items->size() : 0);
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
}

void MainWindow::fillTranslations(const QVector<TranslationResult> &results)
{
    ++column1Fills;
    forgetReviewFlags();
    BulkFill bulk(tableWidget);
    const int rows = tableWidget->rowCount();
    for (int i = 0; i < rows; ++i)
        tableWidget->setItem(i, 1, new TranslationCell(this, i < results.size() ? results.at(i).text : QString()));
}

QBrush MainWindow::reviewTint() const
{
    // The selection colour, faint, over the cell's own base: light in a light theme, dark in a dark one,
    // and the text keeps its contrast in both.
    QColor tint = tableWidget->palette().color(QPalette::Active, QPalette::Highlight);
    tint.setAlpha(80);
    return tint;
}

void MainWindow::showReviewFlags(const QStringList &sources, const QVector<TranslationResult> &results)
{
    // The texts as sent and received rather than the cells: reading a film's worth of cells costs a good part
    // of filling them.
    reviewFlags = ReviewFlags::forTranslation(sources, results, targetLanguage, tableWidget->rowCount());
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
    const QStringList sources = columnTexts(0);
    const QStringList before = columnTexts(1);
    const TranslationOutcome outcome = translateWithProgress(sources);
    takeTranslation(outcome, sources);
    translationFillFinished(before);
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
    if (sf.items->entries != listedDocument.entries || tableWidget->rowCount() != sf.items->size()
        || tableWidget->columnCount() != 2) {
        listDocumentInTable(*sf.items);
        canBeSave = false;
    }
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
    return true;
}

TranslationOutcome MainWindow::translateWithProgress(const QStringList &sources)
{
    const int n = sources.size();
    ServiceTranslate service(translateHosts, translateOptions, &translationMemory);
    activeTranslation = &service;
    qApp->installEventFilter(this);
    const auto finish = qScopeGuard([this] {
        qApp->removeEventFilter(this);
        activeTranslation = nullptr;
    });

    QProgressDialog progress(QStringLiteral("Translating %1 texts…").arg(n), QStringLiteral("Cancel"), 0, n, this);
    progress.setWindowTitle(QStringLiteral("Quendral"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(500);
    // The dialog's own show timer runs on its 4 s default until a value at the minimum restarts it.
    progress.setValue(0);
    connect(&progress, &QProgressDialog::canceled, &service.translator, &TranslationClient::cancel);
    // Escape that reaches the dialog before it is active rejects it rather than cancelling:
    // it must not vanish and leave the translation running.
    connect(&progress, &QDialog::rejected, &service.translator, &TranslationClient::cancel);
    connect(&service.translator, &TranslationClient::progress, &progress, [&progress](int done, int total) {
        progress.setLabelText(QStringLiteral("Translated %1 of %2 texts…").arg(done).arg(total));
        progress.setValue(done);
    });

    const TranslationOutcome outcome = service.t(sources, targetLanguage);
    progress.hide();
    return outcome;
}

void MainWindow::takeTranslation(const TranslationOutcome &outcome, const QStringList &sources)
{
    if (!outcome.ok() && !outcome.translated.isEmpty()) {
        // What came back is shown; the rest stays empty, flagged so that F8 finds it.
        QVector<TranslationResult> partial = outcome.results;
        for (int i = 0; i < partial.size() && i < outcome.translated.size(); ++i) {
            if (!outcome.translated.at(i))
                partial[i].warning = notTranslatedYet();
        }
        fillTranslations(partial);
        showReviewFlags(sources, partial);
    }
    if (outcome.cancelled) {
        setSB(QStringLiteral("已取消翻译"));
        return;
    }
    if (!outcome.ok()) {
        reportOutcome(QStringLiteral("翻译失败: ") + outcome.error);
        return;
    }
    fillTranslations(outcome.results);
    showReviewFlags(sources, outcome.results);
    setSB(QStringLiteral("Translated %1 strings...")
              .arg(outcome.results.isEmpty() ? sources.size() : outcome.results.size()));
    canBeSave = true;
}

void MainWindow::translationFillFinished(const QStringList &before)
{
    if (column1Fills != column1FillsStepped) {
        column1FillsStepped = column1Fills;
        tableUndo->columnFilled(
            before, column1Language, [this] { return column1State(); },
            [this](const TableUndo::ColumnState &state) { restoreColumn1(state); });
        column1Language = targetLanguage;
        // Also a partial fill: saving then asks about the rows that have no translation.
        canBeSave = true;
    }
    if (closeWhenTranslationEnds) {
        closeWhenTranslationEnds = false;
        if (isTranslating())
            QTimer::singleShot(0, this, &QWidget::close);
        else
            close();
    }
}

void MainWindow::fillTranslationsAsOneStep(const QVector<TranslationResult> &results)
{
    const QStringList before = columnTexts(1);
    fillTranslations(results);
    translationFillFinished(before);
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
