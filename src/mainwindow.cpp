#include "mainwindow.h"

#include "cellEditor.h"
#include "serviceTranslate.h"
#include "translation/reviewFlag.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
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
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace
{

const QStringList &languageCodes()
{
    // Index i of the selector is code i; index 0 ("Select Target Language") means the default.
    static const QStringList codes = { QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), QStringLiteral("zh-TW"),
        QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") };
    return codes;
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

} // namespace

// A cell of column 1. A film may flag thousands of rows: rather than a tint and a tooltip stored in each, the
// few cells drawn or hovered ask the window for their row's flag.
class MainWindow::TranslationCell : public QTableWidgetItem
{
public:
    TranslationCell(const MainWindow *window, const QString &text)
        : QTableWidgetItem(text)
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
        return QTableWidgetItem::data(role);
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
    if (QLocale::languageToString(locale.language()) == QLatin1String("Chinese"))
        return QStringLiteral("zh-CN");
    const QString own = locale.name().section(QLatin1Char('_'), 0, 0);
    if (languageCodes().indexOf(own, 3) >= 3)
        return own;
    return QStringLiteral("zh-CN");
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
    statusBar()->showMessage(text, timeDurationInMs);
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
    // What came back is kept in the table as the window goes.
    cancelTranslation();
    QMainWindow::closeEvent(e);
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
        setSB(QStringLiteral("Not Found: %1").arg(path));
        return;
    }
    setFile(path);
}

void MainWindow::setFile(const QString &filePath)
{
    // The chosen file is read afresh; if it cannot be listed, the earlier
    // file's path, entries and table stay exactly as they were.
    const ServiceFile previous = sf;
    sf.setFilePath(filePath);
    sf.setItems(std::nullopt);
    if (!outputToTableWidget())
        sf = previous;
}

bool MainWindow::outputToTableWidget()
{
    const ParseResult code = sf.parseItems();
    switch (code) {
    case ParseOk:
        break;
    case AlreadyParsed:
        setSB(QStringLiteral("返回已解析过的items"));
        return false;
    case EmptyPath:
        setSB(QStringLiteral("文件路径为空?"));
        return false;
    case UnsupportedExtension:
        setSB(QStringLiteral("不被支持的文件扩展名,仅支持srt,ass类型的字幕文件"));
        return false;
    case FormatNotYetSupported:
        setSB(QStringLiteral("尚未支持的字幕格式"));
        return false;
    case UnrecognisedFormat:
        setSB(QStringLiteral("未知错误"));
        return false;
    case ReadFailed:
        setSB(QStringLiteral("无法读取字幕文件: ") + sf.readError);
        return false;
    }

    const int n = sf.items->size();
    if (n == 0) {
        setSB(QStringLiteral("not found any item?"));
        return false;
    }
    listDocumentInTable(*sf.items);
    canBeSave = false;
    setSB(QStringLiteral("Loaded %1 text should be translated.").arg(n));
    return true;
}

void MainWindow::listDocumentInTable(const SubtitleDocument &document)
{
    const int n = document.size();
    forgetReviewFlags();
    // Rows fit two-line subtitles. Measuring that loads the CJK fallback font, which the window
    // needs only once it shows texts, so the first listing pays for it rather than start-up.
    if (!rowHeightFitted) {
        tableWidget->verticalHeader()->setDefaultSectionSize(CellEditorDelegate::twoLineRowHeight(tableWidget->font()));
        rowHeightFitted = true;
    }
    listedDocument = document;
    tableWidget->setColumnCount(2);
    // Leaving the fill restores the form's modes: column 1 fits its contents, column 0 takes the rest.
    BulkFill bulk(tableWidget);
    tableWidget->setRowCount(n);
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
    for (int i = 0; i < n; ++i) {
        tableWidget->setItem(i, 0, new QTableWidgetItem(document.at(i).text));
        tableWidget->setItem(i, 1, new TranslationCell(this, QString()));
    }
    // Rows fitted to earlier texts start again from the default height.
    tableWidget->verticalHeader()->reset();
    fitColumns();
    scheduleLayoutFit();
}

void MainWindow::fillTranslations(const QVector<TranslationResult> &results)
{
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
    const QString none;
    reviewRows.clear();
    reviewReasons.clear();
    const int rows = qMin(tableWidget->rowCount(), sources.size());
    for (int row = 0; row < rows; ++row) {
        const TranslationResult *result = row < results.size() ? &results.at(row) : nullptr;
        QString reason = reviewReason(sources.at(row), result ? result->text : none,
            result ? result->sourceLanguage : none, targetLanguage, result ? result->warning : none);
        if (reason.isEmpty() && result && row < listedDocument.size()) {
            const SubtitleItem &entry = listedDocument.at(row);
            reason = readingSpeedReason(result->text, targetLanguage, entry.endTime - entry.startTime);
        }
        if (!reason.isEmpty()) {
            reviewRows.append(row);
            reviewReasons.append(std::move(reason));
        }
    }
    // The cells ask for their flags as they are drawn.
    tableWidget->viewport()->update();
    updateReviewCount();
}

void MainWindow::forgetReviewFlags()
{
    if (reviewRows.isEmpty())
        return;
    reviewRows.clear();
    reviewReasons.clear();
    tableWidget->viewport()->update();
    updateReviewCount();
}

QString MainWindow::reviewReasonOf(int row) const
{
    const auto found = std::lower_bound(reviewRows.cbegin(), reviewRows.cend(), row);
    if (found == reviewRows.cend() || *found != row)
        return QString();
    return reviewReasons.at(int(found - reviewRows.cbegin()));
}

void MainWindow::reviewedCellChanged(QTableWidgetItem *cell)
{
    // Every cell of a fill passes here: the cheap tests come first.
    if (reviewRows.isEmpty() || cell->column() != 1)
        return;
    const auto found = std::lower_bound(reviewRows.begin(), reviewRows.end(), cell->row());
    if (found == reviewRows.end() || *found != cell->row())
        return;
    reviewReasons.remove(int(found - reviewRows.begin()));
    reviewRows.erase(found);
    updateReviewCount();
}

void MainWindow::updateReviewCount()
{
    if (reviewRows.isEmpty()) {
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
    reviewCountLabel->setText(QStringLiteral("%1 to review (F8)").arg(reviewRows.size()));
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
    if (reviewRows.isEmpty())
        return;
    const int current = tableWidget->currentRow();
    int row;
    if (forward) {
        const auto next = std::upper_bound(reviewRows.cbegin(), reviewRows.cend(), current);
        row = next == reviewRows.cend() ? reviewRows.first() : *next;
    } else {
        const auto next = std::lower_bound(reviewRows.cbegin(), reviewRows.cend(), current);
        row = next == reviewRows.cbegin() ? reviewRows.last() : *(next - 1);
    }
    tableWidget->setCurrentCell(row, 1);
    tableWidget->scrollToItem(tableWidget->item(row, 1));
    tableWidget->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::on_comboBoxDeSt_currentIndexChanged(int index)
{
    if (index >= 0 && index < languageCodes().size())
        targetLanguage = languageCodes().at(index);
    sf.setItems(std::nullopt);
    // Column 1 holds another language now: nothing can be saved under this one until it is translated.
    canBeSave = false;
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
        setSB(QStringLiteral("没有载入字幕文件,无法获取翻译的内容..."));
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

void MainWindow::startTranslation(const QStringList &sources)
{
    delete retiredTranslation;
    retiredTranslation = nullptr;
    translationSources = sources;
    translationBefore = columnTexts(1);
    forgetReviewFlags();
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
            if (QTableWidgetItem *cell = tableWidget->item(row, 1))
                cell->setText(pendingFillTexts.at(k));
            else
                tableWidget->setItem(row, 1, new TranslationCell(this, pendingFillTexts.at(k)));
        }
    }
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

    if (outcome.cancelled) {
        setSB(QStringLiteral("已取消翻译"));
    } else if (!outcome.ok()) {
        setSB(QStringLiteral("翻译失败: ") + outcome.error);
    } else {
        showReviewFlags(translationSources, outcome.results);
        setSB(QStringLiteral("Translated %1 strings...")
                  .arg(outcome.results.isEmpty() ? translationSources.size() : outcome.results.size()));
        canBeSave = true;
    }
    fitColumns();
    scheduleLayoutFit();
    translationFillFinished(translationBefore);
}

void MainWindow::translationFillFinished(const QStringList &before)
{
    // Where a finished Translate becomes one step of the table's history.
    Q_UNUSED(before)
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

void MainWindow::saveWithTranslations(bool isBilingual)
{
    if (isTranslating())
        return;
    if (!canBeSave) {
        setSB(QStringLiteral("没有翻译任何条目,不需要保存..."));
        return;
    }
    CellEditorDelegate::commitOpenEditor(tableWidget);
    // Every save starts from the texts as read, so saves in any order and any
    // number give the same files.
    std::optional<SubtitleDocument> document;
    if (sf.items)
        document = ServiceFile::documentToSave(*sf.items, columnTexts(1), isBilingual);
    if (sf.saveToFile(document, targetLanguage, isBilingual))
        setSB(QStringLiteral("已保存..."));
    else
        setSB(QStringLiteral("保存失败..."));
}

void MainWindow::on_pushButtonSaveFile_clicked()
{
    saveWithTranslations(false);
}

void MainWindow::on_pushButtonSaveFile2_clicked()
{
    saveWithTranslations(true);
}
