#include "mainwindow.h"

#include "cellEditor.h"
#include "serviceTranslate.h"
#include "translation/reviewFlag.h"
#include "ui/storedWork.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>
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
    // The translation's local event loop must unwind before the window goes.
    if (activeTranslation)
        activeTranslation->translator.cancel();
    QMainWindow::closeEvent(e);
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
    if (!outputToTableWidget()) {
        sf = previous;
        return;
    }
    storedWork->offerRestore();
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
    tableWidget->setColumnCount(2);
    // Leaving the fill restores the form's modes: column 1 fits its contents, column 0 takes the rest.
    BulkFill bulk(tableWidget);
    tableWidget->setRowCount(n);
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("原字符串"), QStringLiteral("翻译为") });
    for (int i = 0; i < n; ++i) {
        tableWidget->setItem(i, 0, new QTableWidgetItem(document.at(i).text));
        tableWidget->setItem(i, 1, new TranslationCell(this, QString()));
    }
    storedWork->listed(sf.filePath, document);
}

void MainWindow::fillTranslations(const QVector<TranslationResult> &results)
{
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
    const QString none;
    reviewRows.clear();
    reviewReasons.clear();
    const int rows = qMin(tableWidget->rowCount(), sources.size());
    for (int row = 0; row < rows; ++row) {
        const TranslationResult *result = row < results.size() ? &results.at(row) : nullptr;
        QString reason = reviewReason(sources.at(row), result ? result->text : none,
            result ? result->sourceLanguage : none, targetLanguage, result ? result->warning : none);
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
    const QStringList sources = columnTexts(0);
    const TranslationOutcome outcome = translateWithProgress(sources);
    takeTranslation(outcome, sources);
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
    if (outcome.cancelled) {
        setSB(QStringLiteral("已取消翻译"));
        return;
    }
    if (!outcome.ok()) {
        setSB(QStringLiteral("翻译失败: ") + outcome.error);
        return;
    }
    fillTranslations(outcome.results);
    showReviewFlags(sources, outcome.results);
    setSB(QStringLiteral("Translated %1 strings...")
              .arg(outcome.results.isEmpty() ? sources.size() : outcome.results.size()));
    canBeSave = true;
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
    if (sf.saveToFile(document, targetLanguage, isBilingual)) {
        storedWork->forgetWork();
        setSB(QStringLiteral("已保存..."));
    } else {
        setSB(QStringLiteral("保存失败..."));
    }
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
