/*
 * Drives the main subtitle-translation window end to end: listing a SubRip file into a two-column
 * table, translating its texts through a fake translation server, saving translated and bilingual
 * copies, and the menus, shortcuts, layout and recent-files list around them. QtTest calls init
 * before and cleanup after each test slot, so every test starts from a fresh window, a temporary
 * directory holding film.srt, and an idle fake server. Tests act through the window's slots or
 * through synthetic key, mouse, drag, wheel and shortcut events. They then compare the status
 * text, the table columns, files on disk and the requests the fake recorded. A dialog a call will
 * open is closed by a ModalCloser armed before that call, and asynchronous work is waited out with
 * translateAndWait or the QTRY_ macros.
 */
#include "document/translationRun.h"
#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "subrip/subripReader.h"
#include "translation/lineJoin.h"
#include "translation/readingLimit.h"
#include "translation/translationStore.h"
#include "translation/visibleText.h"
#include "ui/appIcon.h"
#include "ui/cellEditor.h"
#include "ui/lazyStandardIcons.h"
#include "ui/recentFilesMenu.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUndoStack>
#include <QtTest>

#include <sqlite3.h>

namespace
{

// Closes the next modal widget that appears, after recording its window title and text.
class ModalCloser : public QObject
{
public:
    // Filled by the timer callback when a modal appears; stays empty if no modal ever showed,
    // which lets a test's compare fail on it.
    QString title;
    // Only set for a QMessageBox; for any other modal, such as a file dialog, it keeps its earlier
    // value, empty for a new closer.
    QString text;
    // Must be called before the call that opens the dialog, because that call blocks in the
    // dialog's own event loop while this timer fires inside it.
    void arm()
    {
        // Using this as the context object cancels a pending shot once the closer is destroyed, so
        // polling never outlives the test that created it.
        QTimer::singleShot(50, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // No modal yet: schedules another check 50 ms later, and keeps doing so until one
            // appears.
            if (!modal) {
                arm();
                return;
            }
            title = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            // Closing the modal ends its exec loop, so the blocked call under test returns and the
            // test goes on.
            modal->close();
        });
    }
};

// What the Translate after a language change does in translationSavedOnlyWhereItBelongs: None
// skips it, Succeeds lets the fake answer, Blocked makes the fake answer HTTP 429, Cancelled
// clicks Cancel as the request arrives.
enum class SecondTranslate { None, Succeeds, Blocked, Cancelled };

// Stands in for the desktop's file handler in the help tests, so opening help records the URL
// instead of launching anything.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls its handler through a slot named by string, which is why this is a
    // slot on a Q_OBJECT class.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// Lets SecondTranslate values be stored in QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(SecondTranslate)

class TestMainWindow : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void form();
    void applicationIcon_data();
    void applicationIcon();
    void standardIconsDrawnLate_data();
    void standardIconsDrawnLate();
    void tabOrder();
    void startLanguage_data();
    void startLanguage();
    void listsFile();
    void listingOutcomes_data();
    void listingOutcomes();
    void choosingAnotherFileReadsIt();
    void relistingLargeFile();
    void findDialogCancelled();
    void dropOpensFile();
    void keys();
    void escapeEndsEventLoop();
    void shortcuts_data();
    void shortcuts();
    void help();
    void helpFailure();

    void translateBeforeAnyFile();
    void translatesInOrder();
    void editedSourceIsSent();
    void languageChoice_data();
    void languageChoice();
    void failedTranslationKeepsWork_data();
    void failedTranslationKeepsWork();
    void cancelKeepsWork_data();
    void cancelKeepsWork();
    void closingWhileTranslating();
    void fileGrewSinceListing();
    void inputIgnoredWhileTranslating();
    void tableUsableWhileTranslating();
    void progressSaysWhatTheClientDoes_data();
    void progressSaysWhatTheClientDoes();
    void blockIsWaitedOutWithoutASecondPress();
    void layoutOfLongAndTallTexts_data();
    void layoutOfLongAndTallTexts();
    void smallOrScaledScreen_data();
    void smallOrScaledScreen();
    void languageBoxIgnoresPassingWheel();

    void saveBeforeTranslation();
    void savesInAnyOrderGiveSameFiles();
    void translationSavedOnlyWhereItBelongs_data();
    void translationSavedOnlyWhereItBelongs();
    void saveFailureIsReported();
    void editInProgressIsSaved();
    void journeyWithMarkupAndARefusedClientId();
    void journeyOfTwoLineSentences();

    void retrySendsOnlyWhatIsMissing();
    void closingMidwayKeepsWhatCameBack();
    void translateAgainLeavesHandEdits();
    void translateSelectedRows_data();
    void translateSelectedRows();
    void menuEntries_data();
    void menuEntries();
    void everyKeyBoundOnce();
    void openRecent();

private:
    // Defaults to en, a language the fake prefixes onto each answer, as the [en] texts in later
    // tests show.
    void translate(const QString &language = QStringLiteral("en"));
};

void TestMainWindow::init()
{
    // Every test starts with film.srt holding these three texts: a plain one, one with a line
    // break, and one in a non-Latin script. Later tests compare their tables against exactly these
    // strings.
    setUp({ QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("你好") });
}

void TestMainWindow::cleanup()
{
    // Undoes setUp so no window, server or file carries over into the next test.
    tearDown();
}

void TestMainWindow::form()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Quendral"));
    // The form's size, or the screen's where that is smaller (the test platform's screen is 800 x 600).
    const QSize available = window->screen()->availableGeometry().size();
    QCOMPARE(window->size(), QSize(1076, 614).boundedTo(available));
    QCOMPARE(window->minimumSize(), QSize(1076, 614).boundedTo(available));
    // No maximum size, so the window can be enlarged and maximized, as the F11 test needs.
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // Every action button shows a pointing-hand cursor; a missing button fails with its object
    // name as the message.
    const char *buttons[]
        = { "pushButtonFindFile", "pushButtonTranslate", "pushButtonSaveFile2", "pushButtonSaveFile" };
    for (const char *name : buttons) {
        auto *button = window->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(window->pushButtonFindFile->text(), QStringLiteral("Find(Ctrl+F)"));
    QCOMPARE(window->pushButtonTranslate->text(), QStringLiteral("Translate(Ctrl+T)"));
    QCOMPARE(window->pushButtonSaveFile2->text(), QStringLiteral("Save Bilingual(Ctrl+Shift+S)"));
    QCOMPARE(window->pushButtonSaveFile->text(), QStringLiteral("Save(Ctrl+S)"));

    QComboBox *combo = window->findChild<QComboBox *>(QStringLiteral("comboBoxDeSt"));
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    // Index 0 is a placeholder, not a language; languageChoice shows that choosing it means zh-CN.
    QCOMPARE(items,
        QStringList({ QStringLiteral("Select Target Language"), QStringLiteral("zh-CN"), QStringLiteral("zh-TW"),
            QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ru"), QStringLiteral("fr") }));
    // The placeholder is selected at start, whatever the locale's language would be.
    QCOMPARE(combo->currentIndex(), 0);

    QTableWidget *table = window->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    // Before any file is listed the table has no rows, no columns and no header item.
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 0);
    QVERIFY(!table->horizontalHeaderItem(0));

    // The controls sit right of the table's bottom edge, in the order Find, selector, Translate, Save Bilingual, Save;
    // at the form's size there is room to their left.
    window->resize(1076, 614);
    // The resize may only take effect once events are processed, hence the retrying compare
    // instead of a plain one.
    QTRY_COMPARE_WITH_TIMEOUT(window->width(), 1076, kWorkTimeoutMs);
    const int y = window->pushButtonFindFile->y();
    QVERIFY(window->pushButtonFindFile->x() < combo->x());
    QVERIFY(combo->x() < window->pushButtonTranslate->x());
    QVERIFY(window->pushButtonTranslate->x() < window->pushButtonSaveFile2->x());
    QVERIFY(window->pushButtonSaveFile2->x() < window->pushButtonSaveFile->x());
    // Every control sits below the table's bottom edge, on one row with the Find button.
    QVERIFY(table->geometry().bottom() < y);
    // The spacer pushes the controls to the right-hand edge.
    QVERIFY(window->pushButtonSaveFile->geometry().right() > window->width() - 30);
    // Find starts more than 100 px from the left, so the controls are packed against the right
    // edge, not spread over the width.
    QVERIFY(window->pushButtonFindFile->x() > 100);

    // Shrinking below the minimum is refused: the size stays at the form size bounded by the
    // screen.
    window->resize(400, 300);
    QCOMPARE(window->size(), QSize(1076, 614).boundedTo(available));
}

void TestMainWindow::tabOrder()
{
    // The list ends where it started, so the Tab cycle closes back on Find; the table comes
    // between Save and Save Bilingual.
    QWidget *expected[] = { window->pushButtonFindFile, window->comboBoxDeSt, window->pushButtonTranslate,
        window->pushButtonSaveFile, window->tableWidget, window->pushButtonSaveFile2, window->pushButtonFindFile };
    // Walk the focus chain as Tab does: the next widget that accepts Tab focus.
    QWidget *current = expected[0];
    for (int i = 1; i < int(std::size(expected)); ++i) {
        QWidget *next = current->nextInFocusChain();
        // Skips widgets that do not take Tab focus or are hidden; stops on returning to current,
        // so a chain with nothing else focusable cannot loop forever.
        while (next != current && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window)))
            next = next->nextInFocusChain();
        // Compared by object name so a failure says which widget came where.
        QCOMPARE(next->objectName(), expected[i]->objectName());
        current = next;
    }
}

void TestMainWindow::startLanguage_data()
{
    // The system locale picks the first target language. Only the languages in the selector count,
    // and zh_TW still maps to zh-CN.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");

    QTest::newRow("Chinese, mainland") << "zh_CN"
                                       << "zh-CN";
    QTest::newRow("Chinese, Taiwan still gets the default") << "zh_TW"
                                                            << "zh-CN";
    QTest::newRow("English") << "en_US"
                             << "en";
    QTest::newRow("French") << "fr_FR"
                            << "fr";
    QTest::newRow("Spanish") << "es_MX"
                             << "es";
    QTest::newRow("Russian") << "ru_RU"
                             << "ru";
    QTest::newRow("German is not offered") << "de_DE"
                                           << "zh-CN";
    QTest::newRow("C locale") << "C"
                              << "zh-CN";
}

void TestMainWindow::startLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    // A static function, so the mapping is tested without the window's own locale.
    QCOMPARE(MainWindow::targetLanguageForLocale(QLocale(locale)), language);
}

void TestMainWindow::listsFile()
{
    // Set first so the last check shows that listing a file resets it.
    window->canBeSave = true;
    window->openChosenFile(filmPath);

    QTableWidget *table = window->tableWidget;
    QCOMPARE(table->columnCount(), 2);
    // Column 0 shows each source text as read, line breaks included.
    QCOMPARE(column(table, 0),
        QStringList({ QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("你好") }));
    // Column 1 starts empty: nothing has been translated yet.
    QCOMPARE(column(table, 1), QStringList({ QString(), QString(), QString() }));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("原字符串"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("翻译为"));
    // Column 0 takes the free width; column 1 is sized to its contents, within half the table.
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    // The translation column may not take more than half the viewport's width.
    QVERIFY(table->columnWidth(1) <= table->viewport()->width() / 2);
    // Translation cells are editable by hand.
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);
    // Both lines of a two-line subtitle show, whatever script it is in.
    const QRect twoLines = table->visualItemRect(table->item(1, 0));
    const QFontMetrics metrics(table->font());
    QVERIFY2(twoLines.height() >= 2 * metrics.lineSpacing(), qPrintable(QString::number(twoLines.height())));
    // Row 2 holds one line yet gets the two-line height, so every short row is the same height.
    QCOMPARE(table->rowHeight(2), CellEditorDelegate::twoLineRowHeight(table->font()));
    // The count in the message is the number of entries, here 3.
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 3 text should be translated."));
    QCOMPARE(window->sf.filePath, filmPath);
    QVERIFY(!window->canBeSave); // a file just listed has nothing to save
}

void TestMainWindow::listingOutcomes_data()
{
    QTest::addColumn<QString>("name");
    // With empty bytes the test writes nothing, so the path does not exist.
    QTest::addColumn<QByteArray>("bytes"); // empty name: nothing written
    QTest::addColumn<QString>("message");

    // %1 is replaced by the full path in the test, so the message names the file looked for.
    QTest::newRow("missing file") << "nowhere.srt" << QByteArray() << "Not Found: %1";
    // A file with the .ass extension reads as a known but unsupported format, not as a wrong
    // extension.
    QTest::newRow("SubStation Alpha") << "movie.ass" << QByteArrayLiteral("[Script Info]\n") << "尚未支持的字幕格式";
    QTest::newRow("other extension") << "notes.txt" << QByteArrayLiteral("x")
                                     << "不被支持的文件扩展名,仅支持srt,ass类型的字幕文件";
    // Blank lines only: the file reads as text but yields no entries.
    QTest::newRow("no entries") << "empty.srt" << QByteArrayLiteral("\r\n\r\n") << "not found any item?";
    QTest::newRow("unreadable") << "broken.srt" << QByteArrayLiteral("1\n00:00:01,000 --> 00:00:02,000\n\xFF\n")
                                << "无法读取字幕文件: byte 32 (line 3): invalid UTF-8, looks like WINDOWS-1252: "
                                   "convert it first, e.g. iconv -f WINDOWS-1252 -t UTF-8";
}

void TestMainWindow::listingOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    // Earlier work to protect: a listed file, a hand edit in row 0, and unsaved state.
    window->openChosenFile(filmPath);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("my edit"));
    window->canBeSave = true;
    const QStringList before = column(window->tableWidget, 1);

    const QString path = dir->filePath(name);
    // Only rows with bytes write a file; the missing-file row leaves the path absent.
    if (!bytes.isEmpty())
        QVERIFY(writeFile(path, bytes));
    window->openChosenFile(path);

    const QString shown = statusText(*window);
    // Only messages holding %1 get the path put in; the others must match as they stand.
    QCOMPARE(shown, message.contains(QLatin1String("%1")) ? message.arg(path) : message);

    // Nothing of the earlier file's work is lost.
    QCOMPARE(window->sf.filePath, filmPath);
    // The held file path, extension, entries, table and unsaved state all still belong to film.srt
    // after the failed open.
    QCOMPARE(window->sf.fileExt, QStringLiteral(".srt"));
    QVERIFY(window->sf.items.has_value());
    QCOMPARE(window->sf.items->size(), 3);
    QCOMPARE(column(window->tableWidget, 1), before);
    QCOMPARE(window->tableWidget->item(0, 0)->text(), QStringLiteral("Hello"));
    QVERIFY(window->canBeSave);
}

void TestMainWindow::choosingAnotherFileReadsIt()
{
    window->openChosenFile(filmPath);
    window->canBeSave = true;
    // The upper-case extension .SRT is still accepted.
    const QString other = dir->filePath(QStringLiteral("other.SRT"));
    QVERIFY(writeFile(other, subrip({ QStringLiteral("Other") })));
    // A readable file replaces the table and the held entries.
    window->openChosenFile(other);

    QCOMPARE(window->sf.filePath, other);
    QCOMPARE(window->sf.items->size(), 1);
    QCOMPARE(column(window->tableWidget, 0), QStringList({ QStringLiteral("Other") }));
    QCOMPARE(column(window->tableWidget, 1), QStringList({ QString() }));
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 1 text should be translated."));
    // Listing a new file clears the unsaved state, even though the earlier file had unsaved work.
    QVERIFY(!window->canBeSave);
}

void TestMainWindow::relistingLargeFile()
{
    // Listing into a table that is already laid out must not take the per-cell
    // re-measuring path; with it this would take minutes, not milliseconds.
    QStringList texts;
    // 5000 entries, enough that re-measuring every cell would take minutes.
    for (int i = 0; i < 5000; ++i)
        texts.append(QStringLiteral("Line %1 with some words").arg(i));
    const QString big = dir->filePath(QStringLiteral("big.srt"));
    QVERIFY(writeFile(big, subrip(texts)));
    window->openChosenFile(big);
    // Lets the first listing lay out, so the second lists into a table already laid out.
    QCoreApplication::processEvents();
    // Only the first text differs, so the compare shows the table holds the second file, not the
    // first.
    texts.first() = QStringLiteral("changed");
    const QString big2 = dir->filePath(QStringLiteral("big2.srt"));
    QVERIFY(writeFile(big2, subrip(texts)));
    window->openChosenFile(big2);
    QCOMPARE(window->tableWidget->rowCount(), 5000);
    QCOMPARE(window->tableWidget->item(0, 0)->text(), QStringLiteral("changed"));
    QCOMPARE(window->tableWidget->item(4999, 0)->text(), texts.last());
    // Relisting keeps the resize mode column 0 had.
    QCOMPARE(window->tableWidget->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
}

void TestMainWindow::findDialogCancelled()
{
    ModalCloser closer;
    // Armed before the click, because the file dialog blocks inside on_pushButtonFindFile_clicked
    // until the closer closes it.
    closer.arm();
    window->on_pushButtonFindFile_clicked();
    QCOMPARE(closer.title, QStringLiteral("Open File"));
    // A cancelled dialog gives an empty path, so the not-found message has nothing after the
    // colon.
    QCOMPARE(statusText(*window), QStringLiteral("Not Found: "));
    // Nothing is listed when the dialog is cancelled.
    QCOMPARE(window->tableWidget->rowCount(), 0);
}

void TestMainWindow::dropOpensFile()
{
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(filmPath) });
    // A single local .srt file is accepted on drag enter and listed on drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // The dropped file is listed like one chosen in the dialog: three rows and the usual message.
    QCOMPARE(window->tableWidget->rowCount(), 3);
    QCOMPARE(statusText(*window), QStringLiteral("Loaded 3 text should be translated."));

    // Several files are a season; a drop with anything but local files in it is not taken.
    QMimeData two;
    two.setUrls({ QUrl::fromLocalFile(filmPath), QUrl(QStringLiteral("https://example.com/film.srt")) });
    QDragEnterEvent enterTwo(QPoint(10, 10), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    // Cleared before sending, so the assertion shows the window refused it rather than relying on
    // the event's starting state.
    enterTwo.ignore();
    QApplication::sendEvent(window, &enterTwo);
    QVERIFY(!enterTwo.isAccepted());
}

void TestMainWindow::keys()
{
    QVERIFY(!window->isMaximized());
    // F11 maximizes, and a second F11 restores; the state change arrives through events, hence the
    // retrying checks.
    QTest::keyClick(window, Qt::Key_F11);
    QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), kWorkTimeoutMs);
    QTest::keyClick(window, Qt::Key_F11);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), kWorkTimeoutMs);
    QVERIFY(window->isVisible());
    // A key with no binding, such as A, leaves the window open, unlike Escape.
    QTest::keyClick(window, Qt::Key_A);
    QVERIFY(window->isVisible());
}

void TestMainWindow::escapeEndsEventLoop()
{
    // Queued with a zero delay so the key press happens inside the exec() below.
    QTimer::singleShot(0, window, [this] { QTest::keyClick(window, Qt::Key_Escape); });
    // Ends a loop that Escape failed to end. It must not outlive this test: exit() ends every running
    // event loop, a later test's translation among them.
    QTimer fallback;
    fallback.setSingleShot(true);
    // Exit code 99 makes the compare below fail if the fallback, not Escape, ended the loop.
    connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    fallback.start(10000);
    // exec returns the code given to exit: 0 means Escape closed the window and ended the loop.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
}

void TestMainWindow::shortcuts_data()
{
    // Each key sequence with the status message it gives when no file is listed.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("message");

    QTest::newRow("Ctrl+T translates") << "Ctrl+T"
                                       << "没有载入字幕文件,无法获取翻译的内容...";
    // Both save keys report that nothing is translated, since no file is listed.
    QTest::newRow("Ctrl+S saves") << "Ctrl+S"
                                  << "没有翻译任何条目,不需要保存...";
    QTest::newRow("Ctrl+Shift+S saves bilingual") << "Ctrl+Shift+S"
                                                  << "没有翻译任何条目,不需要保存...";
    // Ctrl+F and Ctrl+O both open the Find dialog; the closer cancels it, which gives the empty
    // not-found message.
    QTest::newRow("Ctrl+F finds") << "Ctrl+F"
                                  << "Not Found: ";
    QTest::newRow("Ctrl+O finds, as desktop programs open files") << "Ctrl+O"
                                                                  << "Not Found: ";
}

void TestMainWindow::shortcuts()
{
    QFETCH(QString, keys);
    QFETCH(QString, message);

    QShortcut *shortcut = nullptr;
    // If several shortcuts had the keys, the last would be taken; everyKeyBoundOnce shows there is
    // only one.
    for (QShortcut *candidate : window->findChildren<QShortcut *>()) {
        if (candidate->key() == QKeySequence(keys))
            shortcut = candidate;
    }
    QVERIFY2(shortcut, qPrintable(keys));
    ModalCloser closer;
    // Armed for every row, since only the Find keys open a dialog and an unused closer does
    // nothing.
    closer.arm(); // the Find dialog, if one opens
    // Emitting activated runs the shortcut's handler directly, with no need for focus or a real
    // key press.
    emit shortcut->activated();
    QCOMPARE(statusText(*window), message);
}

void TestMainWindow::help()
{
    UrlRecorder recorder;
    // Routes file URLs to the recorder, so help opens nothing during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    // The scope guard removes the handler even when a QVERIFY returns early, so no later test
    // inherits it.
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

    const QUrl page(window->helpURL);
    // The help page is a local file that exists on disk.
    QVERIFY(page.isLocalFile());
    QVERIFY2(QFileInfo(page.toLocalFile()).isFile(), qPrintable(page.toLocalFile()));
    // Each help key is fired through every shortcut bound to it.
    for (const QString &keys : { QStringLiteral("F1"), QStringLiteral("Ctrl+H") }) {
        for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(keys))
                emit shortcut->activated();
        }
    }
    // F1 and Ctrl+H open the same page, once each.
    QCOMPARE(recorder.urls, QList<QUrl>({ page, page }));
}

void TestMainWindow::helpFailure()
{
    // Help now points at a file that does not exist, so opening it fails.
    window->helpURL = QUrl::fromLocalFile(dir->filePath(QStringLiteral("no-such-help.html"))).toString();
    ModalCloser closer;
    closer.arm();
    window->showHelp();
    // The failure is told in a message box with these title and text, which the closer records
    // before closing.
    QCOMPARE(closer.title, QStringLiteral("Open Url"));
    QCOMPARE(closer.text, QStringLiteral("Could not open url"));
}

// Lists film.srt, picks `language` in the selector and translates.
void TestMainWindow::translate(const QString &language)
{
    // Lists film.srt only when the table is empty, so a test that listed its own file keeps it.
    if (window->tableWidget->rowCount() == 0)
        window->openChosenFile(filmPath);
    // Choosing by text selects the matching entry in the selector.
    window->comboBoxDeSt->setCurrentText(language);
    translateAndWait(*window);
}

void TestMainWindow::translateBeforeAnyFile()
{
    // Translate with no file listed only reports it.
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("没有载入字幕文件,无法获取翻译的内容..."));
    // Nothing reaches the fake server.
    QCOMPARE(fake->requestCount(), 0);
    QVERIFY(!window->canBeSave);
}

void TestMainWindow::translatesInOrder()
{
    translate(QStringLiteral("en"));
    // The fake answers each text with the language in brackets before it. The two-line source is
    // sent as one line, so its translation has no break.
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] Hello"), QStringLiteral("[en] Two lines"), QStringLiteral("[en] 你好") }));
    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
    QVERIFY(window->canBeSave);
    QCOMPARE(fake->requestCount(), 1);
    // The request carries the chosen language, and the source language is left for the service to
    // detect.
    QCOMPARE(fake->requests.first().queryValue(QStringLiteral("tl")), QStringLiteral("en"));
    QCOMPARE(fake->requests.first().queryValue(QStringLiteral("sl")), QStringLiteral("auto"));
    // All three texts go in one request, in table order.
    QCOMPARE(fake->requests.first().texts,
        QStringList({ QStringLiteral("Hello"), QStringLiteral("Two lines"), QStringLiteral("你好") }));

    // Translating again leaves every translated row, and the edit, as they are: nothing is sent.
    window->tableWidget->item(0, 1)->setText(QStringLiteral("my edit"));
    translateAndWait(*window);
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("my edit"), QStringLiteral("[en] Two lines"), QStringLiteral("[en] 你好") }));
    QCOMPARE(statusText(*window),
        QStringLiteral("Every row has a translation. To translate rows again, select them and press Ctrl+Shift+T "
                       "(Translate Selected Rows)"));
    // Still one request in total: the second Translate sent nothing.
    QCOMPARE(fake->requestCount(), 1);
}

void TestMainWindow::editedSourceIsSent()
{
    window->openChosenFile(filmPath);
    // The source column can be edited, and what is sent is the table's text, not the file's.
    window->tableWidget->item(1, 0)->setText(QStringLiteral("Edited source"));
    translateAndWait(*window);
    QCOMPARE(fake->requests.last().texts.at(1), QStringLiteral("Edited source"));
    // No language was chosen, so the default zh-CN is used.
    QCOMPARE(window->tableWidget->item(1, 1)->text(), QStringLiteral("[zh-CN] Edited source"));
}

void TestMainWindow::languageChoice_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("language");

    // Index 1 is zh-CN. The test selects it first, so each row is a change of selection, even the
    // one back to index 0.
    QTest::newRow("Select Target Language means the default") << 0 << "zh-CN";
    QTest::newRow("zh-TW") << 2 << "zh-TW";
    QTest::newRow("en") << 3 << "en";
    QTest::newRow("es") << 4 << "es";
    QTest::newRow("ru") << 5 << "ru";
    QTest::newRow("fr") << 6 << "fr";
}

void TestMainWindow::languageChoice()
{
    QFETCH(int, index);
    QFETCH(QString, language);

    window->openChosenFile(filmPath);
    // Selecting index 1 first makes every row's choice a real change that fires the selector's
    // signal.
    window->comboBoxDeSt->setCurrentIndex(1);
    window->comboBoxDeSt->setCurrentIndex(index);
    QCOMPARE(window->targetLanguage, language);
    // The held entries are dropped; the table stays.
    QVERIFY(!window->sf.items.has_value());
    QCOMPARE(window->tableWidget->rowCount(), 3);

    // Translate reads the file again and translates into the chosen language.
    translateAndWait(*window);
    // The held entries are back after Translate: it read film.srt again.
    QCOMPARE(window->sf.items->size(), 3);
    QCOMPARE(fake->requests.last().queryValue(QStringLiteral("tl")), language);
    // The fake's prefix shows the chosen language reached the service.
    QCOMPARE(window->tableWidget->item(0, 1)->text(), QStringLiteral("[%1] Hello").arg(language));
}

void TestMainWindow::failedTranslationKeepsWork_data()
{
    // mode is how the fake fails, translatedBefore runs a full Translate first, and message is the
    // expected status.
    QTest::addColumn<FakeTranslateServer::Mode>("mode");
    QTest::addColumn<bool>("translatedBefore");
    QTest::addColumn<QString>("message");

    // After an earlier translation only an edited text is sent; the other two are kept, and the message says so.
    QTest::newRow("blocked, after an earlier translation")
        << FakeTranslateServer::Mode::Http429Html << true
        << "翻译失败: the service blocked requests from this network (HTTP 429 from every address); try again later (2 "
           "of 3 texts "
           "translated and kept; press Translate again to finish)";
    // No earlier run, so nothing is kept and the message has no count after it.
    QTest::newRow("captcha page, first attempt")
        << FakeTranslateServer::Mode::CaptchaPage200 << false
        << "翻译失败: the service blocked requests from this network (a page instead of translations from every "
           "address); try again later";
    // An answer that cannot be parsed reads as a fault of the answer, not as a block.
    QTest::newRow("malformed reply") << FakeTranslateServer::Mode::TruncatedJson << true
                                     << "翻译失败: the translation service sent an answer that could not be read (2 "
                                        "of 3 texts translated and kept; press Translate again to finish)";
}

void TestMainWindow::failedTranslationKeepsWork()
{
    QFETCH(FakeTranslateServer::Mode, mode);
    QFETCH(bool, translatedBefore);
    QFETCH(QString, message);

    window->openChosenFile(filmPath);
    QStringList firstRun;
    if (translatedBefore) {
        // The first, full translation, whose results the failing run later reuses.
        translateAndWait(*window);
        firstRun = column(window->tableWidget, 1);
        // A hand edit over row 2's translation; translating every row again replaces it with the
        // remembered one, and undo restores it.
        window->tableWidget->item(2, 1)->setText(QStringLiteral("my edit"));
        // A text not translated yet, so that the next Translate has something to send.
        window->tableWidget->item(0, 0)->setText(QStringLiteral("Edited"));
    }
    const QStringList before = column(window->tableWidget, 1);
    // Whether there was work to save before the failing run.
    const bool couldSave = window->canBeSave;

    fake->setDefaultMode(mode);
    // Every row has a translation after the earlier run: only the rows chosen are translated again.
    if (translatedBefore)
        translateEveryRowAgain();
    else
        translateAndWait(*window);
    QCOMPARE(statusText(*window), message);
    // Rows whose translation came back (here from the earlier run's memory) are filled, as a Translate fills
    // them, and the others are empty; when nothing came back, the column is as it was. Undo gives it back.
    QStringList after = before;
    if (translatedBefore)
        after = QStringList { QString(), firstRun.at(1), firstRun.at(2) };
    QCOMPARE(column(window->tableWidget, 1), after);
    // A failed run leaves the unsaved state as it was.
    QCOMPARE(window->canBeSave, couldSave);
    if (translatedBefore) {
        window->undo();
        // The whole failed run is one undo step, so a single undo gives back the column from
        // before it.
        QCOMPARE(column(window->tableWidget, 1), before);
    }
}

void TestMainWindow::cancelKeepsWork_data()
{
    // how names where Escape is pressed, or that Cancel is clicked, while the request hangs.
    QTest::addColumn<QString>("how");
    // Escape ends the job, not the window, wherever the focus is.
    QTest::newRow("Escape in the table") << QStringLiteral("escape in table");
    QTest::newRow("Escape on the Cancel button") << QStringLiteral("escape on cancel");
    QTest::newRow("Cancel clicked") << QStringLiteral("click");
}

void TestMainWindow::cancelKeepsWork()
{
    QFETCH(QString, how);
    window->openChosenFile(filmPath);
    translateAndWait(*window);
    window->tableWidget->item(0, 1)->setText(QStringLiteral("my edit"));
    // A text not translated yet, so that the next Translate has something to send.
    window->tableWidget->item(0, 0)->setText(QStringLiteral("Edited"));
    const QStringList before = column(window->tableWidget, 1);

    // Hang keeps the request open, so the cancel panel is up when the fake reports the request.
    fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    bool panelShown = false;
    // Runs as the fake receives the request, while the job is still running and its panel shows.
    connect(fake, &FakeTranslateServer::requestReceived, window, [&] {
        auto *cancel = window->findChild<QPushButton *>(QStringLiteral("pushButtonCancelTranslation"));
        QVERIFY(cancel);
        // Captured here, because the panel hides once the job ends.
        panelShown = cancel->isVisible() && cancel->isEnabled() && cancel->text() == QLatin1String("Cancel");
        if (how == QLatin1String("escape in table")) {
            window->tableWidget->setFocus();
            QTest::keyClick(window->tableWidget, Qt::Key_Escape);
        } else if (how == QLatin1String("escape on cancel")) {
            cancel->setFocus();
            QTest::keyClick(cancel, Qt::Key_Escape);
        } else {
            // A real mouse click on the Cancel button.
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    translateEveryRowAgain();

    QVERIFY(panelShown);
    QVERIFY(window->isVisible());
    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
    // The rows answered from memory are filled, the one still waiting is empty; undo gives the edit back.
    QStringList after = before;
    // Row 0, whose source was edited, was the only one sent, so it alone is left empty.
    after[0].clear();
    QCOMPARE(column(window->tableWidget, 1), after);
    QVERIFY(window->canBeSave);
    // The job is over and its panel hidden once the cancel is handled.
    QVERIFY(!window->isTranslating());
    QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("pushButtonCancelTranslation"))->isVisible());
    window->undo();
    QCOMPARE(column(window->tableWidget, 1), before);
}

void TestMainWindow::closingWhileTranslating()
{
    window->openChosenFile(filmPath);
    fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    // Closing the window while the only request hangs ends the job as a cancel.
    connect(fake, &FakeTranslateServer::requestReceived, window, [this] { window->close(); });
    translateAndWait(*window);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->isTranslating());
    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
}

void TestMainWindow::fileGrewSinceListing()
{
    window->openChosenFile(filmPath);
    // The file now has four entries. Changing the language drops the held entries, so Translate
    // reads the rewritten file and relists all four.
    QVERIFY(writeFile(
        filmPath, subrip({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") })));
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    translateAndWait(*window);

    QCOMPARE(column(window->tableWidget, 0),
        QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") }));
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[fr] A"), QStringLiteral("[fr] B"), QStringLiteral("[fr] C"),
            QStringLiteral("[fr] D") }));
    // The count in the message follows the file as read, not the listing.
    QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
}

void TestMainWindow::inputIgnoredWhileTranslating()
{
    window->openChosenFile(filmPath);
    // 300 ms of latency keeps the job running while the handler clicks and sends keys.
    fake->setLatencyMs(300);
    bool clicked = false;
    // Help may open while the job runs; it changes nothing.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    QStringList enabledDuring;
    connect(fake, &FakeTranslateServer::requestReceived, window, [&] {
        // Clicks on buttons that are off do nothing; a second Translate would show as a second
        // request.
        QTest::mouseClick(window->pushButtonSaveFile, Qt::LeftButton);
        QTest::mouseClick(window->pushButtonTranslate, Qt::LeftButton);
        // The window's own shortcuts; Escape must still cancel.
        for (QShortcut *shortcut : window->findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly)) {
            QShortcutEvent event(shortcut->key(), shortcut->id());
            QCoreApplication::sendEvent(shortcut, &event);
            if (shortcut->isEnabled())
                enabledDuring.append(shortcut->key().toString());
        }
        // What would change the table or start a job is off, not merely ignored.
        for (QWidget *control : { static_cast<QWidget *>(window->pushButtonFindFile),
                 static_cast<QWidget *>(window->comboBoxDeSt), static_cast<QWidget *>(window->pushButtonTranslate),
                 static_cast<QWidget *>(window->pushButtonSaveFile2),
                 static_cast<QWidget *>(window->pushButtonSaveFile) }) {
            if (control->isEnabled())
                enabledDuring.append(control->objectName());
        }
        // Shows that the handler ran, so an empty list means something.
        clicked = true;
    });
    translateAndWait(*window);
    QVERIFY(clicked);
    enabledDuring.sort();
    // Only help and the review keys stay on during a job; every other shortcut and control is off.
    QCOMPARE(enabledDuring,
        (QStringList {
            QStringLiteral("Ctrl+H"), QStringLiteral("F1"), QStringLiteral("F8"), QStringLiteral("Shift+F8") }));
    // Both help shortcuts opened the page during the job.
    QCOMPARE(recorder.urls.size(), 2);
    // The controls come back on once the job ends.
    QVERIFY(window->pushButtonSaveFile->isEnabled());
    QVERIFY(window->comboBoxDeSt->isEnabled());
    // One request in all: nothing during the job started another.
    QCOMPARE(fake->requestCount(), 1);
    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
}

// The text of the window's progress line.
static QString progressText(MainWindow &window)
{
    // Empty when the label is missing or hidden, so callers see an empty text once the job ends.
    const auto *label = window.findChild<QLabel *>(QStringLiteral("labelTranslationProgress"));
    return label && label->isVisible() ? label->text() : QString();
}

static void clickCancel(MainWindow &window)
{
    // The panel's Cancel button, which shows only while a job runs.
    auto *cancel = window.findChild<QPushButton *>(QStringLiteral("pushButtonCancelTranslation"));
    QVERIFY(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
}

void TestMainWindow::tableUsableWhileTranslating()
{
    QStringList film;
    // 300 texts in chunks of 100 make three requests, of which only the first is answered.
    for (int i = 0; i < 300; ++i)
        film.append(QStringLiteral("line %1").arg(i));
    QVERIFY(writeFile(filmPath, subrip(film)));
    // Set before Translate, since the options are read when the job starts.
    window->translateOptions.maxTextsPerChunk = 100;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // The first chunk answers; the second waits until the test cancels it.
    fake->enqueue(FakeTranslateServer::Mode::Ok);
    fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    window->on_pushButtonTranslate_clicked();
    QVERIFY(window->isTranslating());
    QTableWidget *table = window->tableWidget;

    // Rows fill as their answers come, before the job ends.
    QTRY_COMPARE_WITH_TIMEOUT(table->item(99, 1)->text(), QStringLiteral("[en] line 99"), kWorkTimeoutMs);
    // The second request has arrived and hangs, so the job stays open.
    QTRY_COMPARE_WITH_TIMEOUT(fake->requestCount(), 2, kWorkTimeoutMs);
    QVERIFY(window->isTranslating());
    QCOMPARE(table->item(100, 1)->text(), QString());
    // Progress counts the 100 texts answered out of 300.
    QVERIFY2(progressText(*window).startsWith(QLatin1String("Translated 100 of 300 texts")),
        qPrintable(progressText(*window)));

    // What would change the table or start a job is off.
    QVERIFY(!window->pushButtonTranslate->isEnabled());
    QVERIFY(!window->pushButtonSaveFile->isEnabled());
    QVERIFY(!window->pushButtonSaveFile2->isEnabled());
    QVERIFY(!window->pushButtonFindFile->isEnabled());
    QVERIFY(!window->comboBoxDeSt->isEnabled());
    // Drops are refused too, so no file can be listed mid-job.
    QVERIFY(!window->acceptDrops());

    // The table scrolls, selects and copies; its cells do not open for editing.
    table->setFocus();
    QScrollBar *scroll = table->verticalScrollBar();
    // 300 rows make the table scroll.
    QVERIFY(scroll->maximum() > 0);
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(scroll->value(), scroll->maximum(), kWorkTimeoutMs);
    // After Ctrl+End the first visible row is past row 0.
    QVERIFY(table->rowAt(0) > 0);
    table->setCurrentCell(42, 1);
    QCOMPARE(table->selectedItems(), QList<QTableWidgetItem *>({ table->item(42, 1) }));
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C copies the selected cell's text.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[en] line 42"));
    // F2, typing and a double click would each open an editor; focus staying on the table and the
    // text unchanged show none did.
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClick(table, Qt::Key_X);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(42, 1)).center());
    QCOMPARE(QApplication::focusWidget(), table);
    QCOMPARE(table->item(42, 1)->text(), QStringLiteral("[en] line 42"));

    // Cancel keeps what came back, and the window is as before the job.
    clickCancel(*window);
    QVERIFY(!window->isTranslating());
    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
    // The first chunk's translations stay; the row of the cancelled chunk is empty.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("[en] line 0"));
    QCOMPARE(table->item(99, 1)->text(), QStringLiteral("[en] line 99"));
    QCOMPARE(table->item(100, 1)->text(), QString());
    QVERIFY(window->pushButtonTranslate->isEnabled());
    QVERIFY(window->pushButtonSaveFile->isEnabled());
    QVERIFY(window->comboBoxDeSt->isEnabled());
    // The edit triggers come back once the job ends.
    QVERIFY(table->editTriggers() & QAbstractItemView::EditKeyPressed);
    QVERIFY(progressText(*window).isEmpty());
}

void TestMainWindow::progressSaysWhatTheClientDoes_data()
{
    QTest::addColumn<FakeTranslateServer::Mode>("mode");
    QTest::addColumn<bool>("once"); // the fault answers the first request only; later ones hang
    QTest::addColumn<int>("retryAfterSeconds"); // -1 for none
    QTest::addColumn<QString>("said"); // %1 the fake's host and port

    using Mode = FakeTranslateServer::Mode;
    // Blocks wait before the next host, and the wait is counted down.
    const QString blocked = QStringLiteral("%1 refused; waiting 60 s before trying %1");
    // Nothing fails; the line says the client waits for the host.
    QTest::newRow("hang") << Mode::Hang << false << -1 << "waiting for %1 to answer";
    // Every block with no Retry-After: the line names the host and the 60 s wait before trying
    // again.
    QTest::newRow("429 page") << Mode::Http429Html << false << -1 << blocked;
    QTest::newRow("302 to the sorry page") << Mode::Redirect302Sorry << false << -1 << blocked;
    QTest::newRow("503") << Mode::Http503 << false << -1 << blocked;
    QTest::newRow("captcha page") << Mode::CaptchaPage200 << false << -1 << blocked;
    // With a Retry-After of 20 s and no per-host pause, the line counts down before the next try;
    // only its start is checked.
    QTest::newRow("every host blocked, with Retry-After")
        << Mode::Http429Html << false << 20 << "the service refused every address; trying again in 0:";
    // Once: only the first request's client id is refused, and the line says another client is
    // tried.
    QTest::newRow("client id refused") << Mode::Http403 << true << -1
                                       << "%1 refused client dict-chrome-ex (HTTP 403); trying client at";
    // The connection closes before the answer's body ends, which reads as the host being
    // unreachable.
    QTest::newRow("connection closed mid-answer")
        << Mode::CloseMidBody << true << -1 << "cannot reach %1; trying again";
    QTest::newRow("unreadable answer") << Mode::TruncatedJson << true << -1
                                       << "%1 sent an answer that could not be read; trying %1";
}

void TestMainWindow::progressSaysWhatTheClientDoes()
{
    QFETCH(FakeTranslateServer::Mode, mode);
    QFETCH(bool, once);
    QFETCH(int, retryAfterSeconds);
    QFETCH(QString, said);

    // Host and port of the fake, as the progress line names it.
    const QString host = QUrl(fake->baseUrl()).authority();
    window->openChosenFile(filmPath);
    // A 60 s pause, so the waiting line stays up long enough to be read.
    window->translateOptions.blockBackoffMs = 60000;
    if (retryAfterSeconds >= 0) {
        // For Retry-After the per-host pause is removed and the wait limit put back to the
        // client's default, so the server's Retry-After sets the wait.
        window->translateOptions.blockBackoffMs = 0;
        window->translateOptions.blockWaitLimitMs = TranslationClient::Options().blockWaitLimitMs;
        fake->setRetryAfterSeconds(retryAfterSeconds);
    }
    if (once) {
        // The fault answers the first request only; any later one hangs, keeping the job open
        // until Cancel.
        fake->enqueue(mode);
        fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    } else {
        fake->setDefaultMode(mode);
    }
    window->on_pushButtonTranslate_clicked();
    if (said.contains(QLatin1String("%1")))
        said = said.arg(host);
    QTRY_VERIFY2_WITH_TIMEOUT(progressText(*window).contains(said), qPrintable(progressText(*window)), kWorkTimeoutMs);
    // Nothing is translated before the fault, and the fault is told after the separator.
    QVERIFY(progressText(*window).startsWith(QStringLiteral("Translated 0 of 3 texts · ")));
    clickCancel(*window);
    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
}

void TestMainWindow::blockIsWaitedOutWithoutASecondPress()
{
    // One text per chunk: three requests at least.
    window->translateOptions.maxTextsPerChunk = 1;
    // After every address blocks, the client first pauses 200 ms, and keeps waiting for up to 10
    // minutes in all.
    window->translateOptions.blockFirstPauseMs = 200;
    window->translateOptions.blockWaitLimitMs = 10 * 60 * 1000;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // The first text is answered, then both addresses block.
    fake->enqueue(FakeTranslateServer::Mode::Ok);
    // Two blocked answers, one per address, after which the default answers the rest.
    fake->enqueue(FakeTranslateServer::Mode::Http429Html, 2);

    window->on_pushButtonTranslate_clicked();
    // The run object exists only once Translate is clicked, so it is found and connected
    // afterwards.
    auto *run = window->findChild<TranslationRun *>();
    QVERIFY(run);
    QStringList lines;
    connect(run, &TranslationRun::progressChanged, this, [&lines](const QString &line) { lines.append(line); });
    // Up to 120 s, since the client waits out the block with no second press.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);

    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
    QCOMPARE(column(window->tableWidget, 1),
        QStringList({ QStringLiteral("[en] Hello"), QStringLiteral("[en] Two lines"), QStringLiteral("[en] 你好") }));
    // Five requests: one answered, two blocked, then the second and third texts answered.
    QCOMPARE(fake->requestCount(), 5);
    // The 200 ms first pause shows as 0:01, against the 10:00 limit set above.
    QVERIFY2(lines.contains(QStringLiteral("Translated 1 of 3 texts · the service refused every address; trying again "
                                           "in 0:01 (waited 0:00 of at most 10:00)")),
        qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestMainWindow::layoutOfLongAndTallTexts_data()
{
    QTest::addColumn<QString>("text");
    // Rows that reach the four-line cap are marked -1, both the long wrapped line and the six-line
    // text.
    QTest::addColumn<int>("lines"); // lines the row shows at least, or -1 where it is elided at the cap

    QString longLine;
    // Repeats the phrase until it has at least 380 characters, then cuts it to exactly 380.
    while (longLine.size() < 380)
        longLine += QStringLiteral("an automatic caption runs on ");
    longLine.truncate(380);
    QTest::newRow("a 380-character line") << longLine << -1;
    QTest::newRow("three lines") << QStringLiteral("One,\ntwo,\nthree.") << 3;
    QTest::newRow("four lines") << QStringLiteral("One,\ntwo,\nthree,\nfour.") << 4;
    // Six lines exceed the cap of four, so the row is cut.
    QTest::newRow("six lines, cut at four") << QStringLiteral("1\n2\n3\n4\n5\n6") << -1;
}

void TestMainWindow::layoutOfLongAndTallTexts()
{
    QFETCH(QString, text);
    QFETCH(int, lines);

    // The tall text sits between two short rows, so its row height is judged on its own.
    QVERIFY(writeFile(filmPath, subrip({ QStringLiteral("Short"), text, QStringLiteral("Short") })));
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QTableWidget *table = window->tableWidget;

    // Column 1 fits its contents within half the table; column 0 takes the rest; nothing scrolls sideways.
    const int width = table->viewport()->width();
    // Column 1 may settle after the translation arrives, hence the retrying check.
    QTRY_VERIFY_WITH_TIMEOUT(table->columnWidth(1) <= width / 2, kWorkTimeoutMs);
    QVERIFY(table->columnWidth(1) > 0);
    // The two columns together fill the viewport exactly.
    QCOMPARE(table->columnWidth(0) + table->columnWidth(1), width);
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);

    // The row shows its lines, up to four; beyond, it stops at four and the whole text is its tooltip.
    const int lineSpacing = QFontMetrics(table->font()).lineSpacing();
    const int fourLines = CellEditorDelegate::rowHeightForLines(table->font(), MainWindow::kMaxRowLines);
    // For rows at the cap lines is -1, so four lines are required.
    QTRY_VERIFY_WITH_TIMEOUT(table->rowHeight(1) >= (lines > 0 ? lines : 4) * lineSpacing, kWorkTimeoutMs);
    QVERIFY(table->rowHeight(1) <= fourLines);
    // The short rows keep the two-line height.
    QCOMPARE(table->rowHeight(0), CellEditorDelegate::twoLineRowHeight(table->font()));
    if (lines < 0) {
        const QRect cell = table->visualItemRect(table->item(1, 0));
        // A synthetic tooltip event at the cell's centre; a cut cell's tooltip is its whole text.
        QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(table->viewport(), &help);
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), text, kWorkTimeoutMs);
        // Hidden so the tooltip does not carry into the next row.
        QToolTip::hideText();
    }
}

void TestMainWindow::smallOrScaledScreen_data()
{
    QTest::addColumn<QSize>("available"); // the screen's available area, logical pixels
    QTest::addColumn<QSize>("minimum");

    // On a large screen the minimum is the form's 1076 x 614.
    QTest::newRow("1920 x 1080 at 100 %") << QSize(1920, 1040) << QSize(1076, 614);
    // 200 % scaling halves the logical size; a panel takes its share of the height.
    QTest::newRow("1920 x 1080 at 200 %") << QSize(960, 516) << QSize(960, 516);
    // On a smaller screen each dimension is the smaller of the screen's and the form's.
    QTest::newRow("1366 x 768 at 150 %") << QSize(910, 488) << QSize(910, 488);
    // Worked: 1000 x 1600 gives a width of 1000, the screen's, and a height of 614, the form's.
    QTest::newRow("tall and wide enough") << QSize(1000, 1600) << QSize(1000, 614);
}

void TestMainWindow::smallOrScaledScreen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, minimum);

    // A static function, so any screen size can be tried on the test platform.
    QCOMPARE(MainWindow::minimumSizeFor(available), minimum);
    // At that size the controls and the status bar are on the screen.
    window->openChosenFile(filmPath);
    window->setMinimumSize(minimum);
    window->resize(minimum);
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), minimum, kWorkTimeoutMs);
    // The central widget's content fits into that width.
    QVERIFY(window->QMainWindow::centralWidget()->minimumSizeHint().width() <= minimum.width());
    const QRect screen(QPoint(0, 0), minimum);
    for (QWidget *control :
        { static_cast<QWidget *>(window->pushButtonFindFile), static_cast<QWidget *>(window->comboBoxDeSt),
            static_cast<QWidget *>(window->pushButtonTranslate), static_cast<QWidget *>(window->pushButtonSaveFile2),
            static_cast<QWidget *>(window->pushButtonSaveFile), static_cast<QWidget *>(window->statusBar()) }) {
        // Each control's rectangle in window coordinates must lie inside the window at its minimum
        // size, and not be squeezed below its size hint.
        const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
        QVERIFY2(screen.contains(shown), qPrintable(control->objectName()));
        QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(control->objectName()));
    }
}

void TestMainWindow::languageBoxIgnoresPassingWheel()
{
    QComboBox *box = window->comboBoxDeSt;
    // Index 3 is en.
    box->setCurrentIndex(3);
    window->tableWidget->setFocus();
    const QPoint centre = box->rect().center();
    const auto turn = [box, centre] {
        // One notch of the wheel, a delta of -120.
        QWheelEvent wheel(QPointF(centre), QPointF(box->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box, &wheel);
    };
    // Unfocused, the wheel leaves both the selection and the target language.
    turn();
    QCOMPARE(box->currentIndex(), 3);
    QCOMPARE(window->targetLanguage, QStringLiteral("en"));
    // Focused, the box is meant: the wheel chooses.
    box->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), kWorkTimeoutMs);
    turn();
    // Focused, one notch down moves to index 4.
    QCOMPARE(box->currentIndex(), 4);
    // StrongFocus: the box takes focus from Tab or a click, not from the wheel.
    QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
}

void TestMainWindow::saveBeforeTranslation()
{
    window->openChosenFile(filmPath);
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(statusText(*window), QStringLiteral("没有翻译任何条目,不需要保存..."));
    window->on_pushButtonSaveFile2_clicked();
    QCOMPARE(statusText(*window), QStringLiteral("没有翻译任何条目,不需要保存..."));
    // Neither save wrote a file: only film.srt is in the directory.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({ QStringLiteral("film.srt") }));
}

void TestMainWindow::savesInAnyOrderGiveSameFiles()
{
    translate(QStringLiteral("en"));
    // A hand edit with a line break on row 1.
    window->tableWidget->item(1, 1)->setText(QStringLiteral("Edited\nby hand"));

    // The outputs are named after the source with -language, or -language-Bilingual, before the
    // extension.
    const QString translatedPath = dir->filePath(QStringLiteral("film-en.srt"));
    const QString bilingualPath = dir->filePath(QStringLiteral("film-en-Bilingual.srt"));
    // Each entry keeps its number and times, the translation replaces the text, and the hand
    // edit's break becomes a CRLF.
    const QByteArray translated = "1\r\n00:00:00,000 --> 00:00:00,900\r\n[en] Hello\r\n\r\n"
                                  "2\r\n00:00:01,000 --> 00:00:01,900\r\nEdited\r\nby hand\r\n\r\n"
                                  "3\r\n00:00:02,000 --> 00:00:02,900\r\n[en] \xE4\xBD\xA0\xE5\xA5\xBD\r\n\r\n";
    // Bilingual entries hold the source lines, then the translation lines.
    const QByteArray bilingual = "1\r\n00:00:00,000 --> 00:00:00,900\r\nHello\r\n[en] Hello\r\n\r\n"
                                 "2\r\n00:00:01,000 --> 00:00:01,900\r\nTwo\r\nlines\r\nEdited\r\nby hand\r\n\r\n"
                                 "3\r\n00:00:02,000 --> 00:00:02,900\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n"
                                 "[en] \xE4\xBD\xA0\xE5\xA5\xBD\r\n\r\n";

    // Bilingual first, twice, then translated, then bilingual again: every save
    // starts from the texts as read.
    window->on_pushButtonSaveFile2_clicked();
    QCOMPARE(statusText(*window), savedMessage(bilingualPath));
    window->on_pushButtonSaveFile2_clicked();
    // A second bilingual save gives the same bytes as the first.
    QCOMPARE(readAll(bilingualPath), bilingual);
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(statusText(*window), savedMessage(translatedPath));
    QCOMPARE(readAll(translatedPath), translated);
    window->on_pushButtonSaveFile2_clicked();
    QCOMPARE(readAll(bilingualPath), bilingual);
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(readAll(translatedPath), translated);

    // The source is never written, and the held entries keep the texts as read.
    QCOMPARE(
        readAll(filmPath), subrip({ QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("你好") }));
    // The held entries keep their own texts after saves.
    QCOMPARE(window->sf.items->at(0).text, QStringLiteral("Hello"));
}

void TestMainWindow::translationSavedOnlyWhereItBelongs_data()
{
    QTest::addColumn<bool>("savedFirst"); // the first translation, into en, saved bilingual
    QTest::addColumn<QStringList>("onDisk"); // film.srt's texts once the first translation is done
    QTest::addColumn<QStringList>("choices"); // then chosen in the selector, in order
    QTest::addColumn<SecondTranslate>("second"); // the Translate that follows, if any
    QTest::addColumn<QStringList>("sources"); // column 0 afterwards
    QTest::addColumn<QString>("saveMessage"); // of Save Bilingual afterwards
    QTest::addColumn<QByteArray>("output"); // film-<last choice>-Bilingual.srt afterwards
    QTest::addColumn<QString>("keptNote"); // ending a blocked Translate's message: what the first one left to use

    const QStringList film = { QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("你好") };
    const QStringList grown = film + QStringList { QStringLiteral("Added later") };
    const QStringList swapped = { QStringLiteral("你好"), QStringLiteral("Two\nlines"), QStringLiteral("Hello") };
    const QString nothingToSave = QStringLiteral("没有翻译任何条目,不需要保存...");
    // Compared against the output path where Save Bilingual writes nothing.
    const QByteArray none = "<unreadable>";
    // Builds a bilingual file whose translation lines have breaks turned into spaces. Worked:
    // "Two\nlines" in fr gives "Two\nlines\n[fr] Two lines".
    const auto bilingual = [](const QStringList &texts, const QString &language) {
        QStringList pairs;
        // "Two\nlines" is one sentence: it is sent and comes back as one line.
        for (const QString &text : texts)
            pairs.append(text + QStringLiteral("\n[%1] ").arg(language)
                + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return subrip(pairs);
    };

    // The English translations must never be saved under another language.
    QTest::newRow("another language chosen, not translated")
        << false << film << QStringList { QStringLiteral("fr") } << SecondTranslate::None << film << nothingToSave
        << none << QString();
    QTest::newRow("another language chosen, its translation blocked")
        << false << film << QStringList { QStringLiteral("fr") } << SecondTranslate::Blocked << film << nothingToSave
        << none << QString();
    QTest::newRow("another language chosen, its translation cancelled")
        << false << film << QStringList { QStringLiteral("fr") } << SecondTranslate::Cancelled << film << nothingToSave
        << none << QString();
    // A good file saved earlier is not replaced by one of empty texts for entries added since.
    QTest::newRow("entry added on disk, back to the saved language, translation blocked")
        << true << grown << QStringList { QStringLiteral("fr"), QStringLiteral("en") } << SecondTranslate::Blocked
        << grown << nothingToSave << bilingual(film, QStringLiteral("en"))
        << QStringLiteral(" (3 of 4 texts translated and kept; press Translate again to finish)");
    // Each text is paired with its own translation, never with that of the entry listed before.
    QTest::newRow("texts swapped on disk, another language translated")
        << false << swapped << QStringList { QStringLiteral("fr") } << SecondTranslate::Succeeds << swapped
        << QStringLiteral("已保存... %1") << bilingual(swapped, QStringLiteral("fr")) << QString();
    QTest::newRow("texts swapped on disk, another language blocked")
        << false << swapped << QStringList { QStringLiteral("fr") } << SecondTranslate::Blocked << swapped
        << nothingToSave << none << QString();
}

void TestMainWindow::translationSavedOnlyWhereItBelongs()
{
    QFETCH(bool, savedFirst);
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, choices);
    QFETCH(SecondTranslate, second);
    QFETCH(QStringList, sources);
    QFETCH(QString, saveMessage);
    QFETCH(QByteArray, output);
    QFETCH(QString, keptNote);

    translate(QStringLiteral("en"));
    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
    if (savedFirst) {
        window->on_pushButtonSaveFile2_clicked();
        QCOMPARE(statusText(*window), savedMessage(dir->filePath(QStringLiteral("film-en-Bilingual.srt"))));
    }
    // Rewrites the source after the first translation.
    QVERIFY(writeFile(filmPath, subrip(onDisk)));
    // Each choice in turn; a final en goes back to the saved language.
    for (const QString &language : choices)
        window->comboBoxDeSt->setCurrentText(language);
    // The last choice is the language the window now targets.
    QCOMPARE(window->targetLanguage, choices.last());

    if (second == SecondTranslate::Blocked)
        fake->setDefaultMode(FakeTranslateServer::Mode::Http429Html);
    if (second == SecondTranslate::Cancelled) {
        fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
        // Cancel pressed while the request waits for its answer.
        connect(fake, &FakeTranslateServer::requestReceived, window, [this] {
            if (auto *cancel = window->findChild<QPushButton *>(QStringLiteral("pushButtonCancelTranslation")))
                cancel->click();
        });
    }
    if (second != SecondTranslate::None)
        translateAndWait(*window);
    // Expected status for each second Translate; keptNote is appended to Blocked and is empty
    // where nothing was kept.
    const QMap<SecondTranslate, QString> shownAfter = {
        { SecondTranslate::Succeeds, QStringLiteral("Translated %1 strings...").arg(sources.size()) },
        { SecondTranslate::Blocked,
            QStringLiteral("翻译失败: the service blocked requests from this network (HTTP 429 from every address); "
                           "try again later")
                + keptNote },
        { SecondTranslate::Cancelled, QStringLiteral("已取消翻译") },
    };
    if (second != SecondTranslate::None)
        QCOMPARE(statusText(*window), shownAfter.value(second));
    QCOMPARE(column(window->tableWidget, 0), sources);

    window->on_pushButtonSaveFile2_clicked();
    const QString outputPath = dir->filePath(QStringLiteral("film-%1-Bilingual.srt").arg(choices.last()));
    // nothingToSave has no %1; QString::arg leaves such a text unchanged, only logging a warning.
    QCOMPARE(statusText(*window), saveMessage.arg(QDir::toNativeSeparators(outputPath)));
    QCOMPARE(readAll(outputPath), output);
    // The source file is never written.
    QCOMPARE(readAll(filmPath), subrip(onDisk));
}

void TestMainWindow::saveFailureIsReported()
{
    translate(QStringLiteral("es"));
    // A directory where the output file belongs: the write cannot happen.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("film-es.srt")));
    // The column before the failed save, to show the save changes nothing.
    const QStringList before = column(window->tableWidget, 1);
    window->on_pushButtonSaveFile_clicked();
    // The message names the path and the reason.
    QCOMPARE(statusText(*window),
        saveFailedMessage(dir->filePath(QStringLiteral("film-es.srt")) + QStringLiteral(": is a directory")));
    QCOMPARE(column(window->tableWidget, 1), before);
    // The directory stays where it was, not replaced by a file.
    QVERIFY(QFileInfo(dir->filePath(QStringLiteral("film-es.srt"))).isDir());
}

void TestMainWindow::editInProgressIsSaved()
{
    translate(QStringLiteral("en"));
    // The editor only gets keys in an active window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableWidget *table = window->tableWidget;
    table->setCurrentCell(0, 1);
    table->editItem(table->item(0, 1));
    // The cell's editor is a QPlainTextEdit inside the table.
    auto *editor = table->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    // The editor starts with the whole text selected: typing replaces it, Shift+Enter breaks the line.
    QTest::keyClicks(editor, QStringLiteral("first"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("second"));

    // Ctrl+S while the editor is still open saves what the user sees.
    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("first\nsecond"));
    // Only the start is checked: entry 1 now has two lines.
    QVERIFY(readAll(dir->filePath(QStringLiteral("film-en.srt")))
                .startsWith("1\r\n00:00:00,000 --> 00:00:00,900\r\nfirst\r\nsecond\r\n\r\n2\r\n"));
}

void TestMainWindow::retrySendsOnlyWhatIsMissing()
{
    // "Yes." appears twice, and "No." also inside italics, so repeated texts share one request and
    // one translation.
    const QStringList film = { QStringLiteral("Hello"), QStringLiteral("Yes."), QStringLiteral("No."),
        QStringLiteral("Yes."), QStringLiteral("Goodbye"), QStringLiteral("<i>No.</i>"), QStringLiteral("Later") };
    const QStringList inEnglish = { QStringLiteral("[en] Hello"), QStringLiteral("[en] Yes."),
        QStringLiteral("[en] No."), QStringLiteral("[en] Yes."), QStringLiteral("[en] Goodbye"),
        QStringLiteral("<i>[en] No.</i>"), QStringLiteral("[en] Later") };
    QVERIFY(writeFile(filmPath, subrip(film)));
    // Two distinct texts per request.
    window->translateOptions.maxTextsPerChunk = 2;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));

    // Blocked after two chunks: four distinct texts, six rows.
    fake->setQuota(2);
    translateAndWait(*window);
    QCOMPARE(statusText(*window),
        QStringLiteral("翻译失败: the service blocked requests from this network (HTTP 429 from every address); try "
                       "again later (6 of "
                       "7 texts translated and kept; press Translate again to finish)"));
    // Only the first four texts sent are checked: the answered chunks.
    QCOMPARE(sentTexts(*fake).mid(0, 4),
        (QStringList {
            QStringLiteral("Hello"), QStringLiteral("Yes."), QStringLiteral("No."), QStringLiteral("Goodbye") }));
    // What came back is shown; the one row still missing is flagged, so F8 finds it.
    QStringList partial = inEnglish;
    partial.last().clear();
    QCOMPARE(column(window->tableWidget, 1), partial);
    // Row 6 is the only row to review, for F8 and Shift+F8 to find.
    QCOMPARE(window->rowsToReview(), QVector<int> { 6 });
    QCOMPARE(window->tableWidget->item(6, 1)->toolTip(), QStringLiteral("Not translated yet"));
    QVERIFY(window->canBeSave);

    // The retry sends the one text missing, and its progress starts from the six kept.
    fake->setQuota(-1);
    fake->requests.clear();
    int progressAtFirstRequest = -1;
    // Records the progress value at the first request only, then keeps it.
    connect(fake, &FakeTranslateServer::requestReceived, this, [&] {
        if (auto *progress = window->findChild<QProgressBar *>(QStringLiteral("progressBarTranslation")))
            progressAtFirstRequest = progressAtFirstRequest < 0 ? progress->value() : progressAtFirstRequest;
    });
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("Translated 7 strings..."));
    QCOMPARE(sentTexts(*fake), QStringList { QStringLiteral("Later") });
    // Progress starts at 6, the rows already kept.
    QCOMPARE(progressAtFirstRequest, 6);
    QCOMPARE(column(window->tableWidget, 1), inEnglish);
    QVERIFY(window->canBeSave);

    // Another language takes nothing from English; back in English, nothing is sent at all.
    fake->requests.clear();
    window->comboBoxDeSt->setCurrentText(QStringLiteral("fr"));
    translateAndWait(*window);
    // fr needs the five distinct texts: Hello, Yes., No., Goodbye, Later; two per request makes 3
    // requests.
    QCOMPARE(fake->requestCount(), 3);
    QCOMPARE(fake->requests.first().queryValue(QStringLiteral("tl")), QStringLiteral("fr"));
    QCOMPARE(window->tableWidget->item(6, 1)->text(), QStringLiteral("[fr] Later"));
    fake->requests.clear();
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    // Back in en every row comes from memory: no request at all.
    QCOMPARE(fake->requestCount(), 0);
    QCOMPARE(column(window->tableWidget, 1), inEnglish);
    QVERIFY(window->canBeSave);
}

void TestMainWindow::closingMidwayKeepsWhatCameBack()
{
    // One text per request, so the close falls between texts.
    window->translateOptions.maxTextsPerChunk = 1;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    fake->enqueue(FakeTranslateServer::Mode::Ok);
    fake->setDefaultMode(FakeTranslateServer::Mode::Hang);
    // Closed while the second text waits for its answer. What came back is in the table, so the close asks.
    connect(fake, &FakeTranslateServer::requestReceived, window, [this](int index) {
        if (index == 1)
            window->close();
    });
    // The answer given to the unsaved-work question; asked records each question shown.
    unsavedWorkAnswers = { UnsavedWorkAnswer::Discard };
    translateAndWait(*window);
    QCOMPARE(asked.size(), 1);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->isTranslating());
    QCOMPARE(statusText(*window), QStringLiteral("已取消翻译"));
    // The one translation that came back is kept in memory.
    QCOMPARE(window->translationMemory.size(), 1);

    // Removes the closing handler before the window is shown again.
    fake->disconnect(window);
    fake->setDefaultMode(FakeTranslateServer::Mode::Ok);
    fake->requests.clear();
    window->show();
    translateAndWait(*window);
    // Only the two missing texts are sent; Hello comes from memory.
    QCOMPARE(sentTexts(*fake), (QStringList { QStringLiteral("Two lines"), QStringLiteral("你好") }));
    QCOMPARE(column(window->tableWidget, 1),
        (QStringList { QStringLiteral("[en] Hello"), QStringLiteral("[en] Two lines"), QStringLiteral("[en] 你好") }));
}

void TestMainWindow::journeyWithMarkupAndARefusedClientId()
{
    // The service as it is met today: items in mixed shapes, the first client id refused on the first host.
    const QStringList texts { QStringLiteral("Hello <i>world</i>"), QStringLiteral("<i>Two</i>\nlines"),
        QStringLiteral("{\\an8}It's <b>Tom & Jerry</b>"), QStringLiteral("Plain") };
    QVERIFY(writeFile(filmPath, subrip(texts)));
    // A second fake server, listed first among the hosts.
    FakeTranslateServer refusing;
    QVERIFY(refusing.listen());
    // This server refuses the given client id.
    refusing.refuseClient(QStringLiteral("dict-chrome-ex"));
    // Its answers come in mixed shapes.
    refusing.setDefaultShape(FakeTranslateServer::Shape::Mixed);
    // Hosts in order: the refusing server, then the usual fake.
    window->translateHosts = QStringList { refusing.baseUrl(), fake->baseUrl() };

    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
    QStringList log;
    for (const FakeTranslateServer::Request &request : qAsConst(refusing.requests))
        log.append(request.queryValue(QStringLiteral("client")) + QLatin1Char('/')
            + request.queryValue(QStringLiteral("format")) + QLatin1Char('/') + QString::number(request.texts.size()));
    // Three requests of two texts each reach the first host: one refused for its client id, then
    // two with another client, covering all four texts.
    QCOMPARE(log,
        (QStringList {
            QStringLiteral("dict-chrome-ex/text/2"), QStringLiteral("at/text/2"), QStringLiteral("at/html/2") }));
    // The second host is never used.
    QCOMPARE(fake->requestCount(), 0);

    window->on_pushButtonSaveFile_clicked();
    QCOMPARE(statusText(*window), savedMessage(dir->filePath(QStringLiteral("film-en.srt"))));
    window->on_pushButtonSaveFile2_clicked();
    QCOMPARE(statusText(*window), savedMessage(dir->filePath(QStringLiteral("film-en-Bilingual.srt"))));
    // Markup and the {\an8} tag stay in place around the translated words.
    const QStringList translations { QStringLiteral("[en] Hello <i>world</i>"),
        QStringLiteral("<i>[en] Two</i>\nlines"), QStringLiteral("{\\an8}[en] It's <b>Tom & Jerry</b>"),
        QStringLiteral("[en] Plain") };
    QStringList bothTexts;
    for (int i = 0; i < texts.size(); ++i)
        bothTexts.append(texts.at(i) + QLatin1Char('\n') + translations.at(i));
    const QByteArray translated = subrip(translations);
    const QByteArray bilingual = subrip(bothTexts);
    QCOMPARE(readAll(dir->filePath(QStringLiteral("film-en.srt"))), translated);
    QCOMPARE(readAll(dir->filePath(QStringLiteral("film-en-Bilingual.srt"))), bilingual);
}

// Each size is decoded only when asked for, so a wrong resource name would show only as a blank icon.
// The walk of a person who edits after a Translate that failed part-way, then presses Translate again.
void TestMainWindow::translateAgainLeavesHandEdits()
{
    // Four texts in two chunks of two.
    const QStringList film
        = { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four") };
    QVERIFY(writeFile(filmPath, subrip(film)));
    window->translateOptions.maxTextsPerChunk = 2;
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // Quota 1: the first chunk, One and Two, is answered; the second is blocked.
    fake->setQuota(1);
    translateAndWait(*window);
    QCOMPARE(column(window->tableWidget, 1),
        (QStringList { QStringLiteral("[en] One"), QStringLiteral("[en] Two"), QString(), QString() }));
    // A translated row and an untranslated one edited by hand.
    window->tableWidget->item(0, 1)->setText(QStringLiteral("mine"));
    window->tableWidget->item(3, 1)->setText(QStringLiteral("typed"));
    const QStringList edited = column(window->tableWidget, 1);
    // The undo history's length before the second Translate.
    const int steps = window->undoStack()->count();

    fake->setQuota(-1);
    fake->requests.clear();
    translateAndWait(*window);
    // Only Three is sent: Four's row has a typed translation and row 0's edit stays.
    QCOMPARE(sentTexts(*fake), QStringList { QStringLiteral("Three") });
    QCOMPARE(column(window->tableWidget, 1),
        (QStringList { QStringLiteral("mine"), QStringLiteral("[en] Two"), QStringLiteral("[en] Three"),
            QStringLiteral("typed") }));
    QCOMPARE(statusText(*window), QStringLiteral("Translated 4 strings..."));
    // No question was asked.
    QVERIFY(asked.isEmpty());
    QVERIFY(window->rowsToReview().isEmpty());
    // The whole second Translate is one undo step.
    QCOMPARE(window->undoStack()->count(), steps + 1);
    window->undo();
    QCOMPARE(column(window->tableWidget, 1), edited);
}

void TestMainWindow::translateSelectedRows_data()
{
    // language is chosen in the selector just before Translate Selected Rows.
    QTest::addColumn<QString>("language"); // chosen before
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<bool>("agreed"); // the answer to a question, if one is asked
    QTest::addColumn<QString>("question"); // empty: none
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("status");

    // Rows 1 and 2 were edited by hand after a Translate into English.
    const QStringList edited = { QStringLiteral("[en] One."), QStringLiteral("mine"), QStringLiteral("ours"),
        QStringLiteral("[en] river.") };
    const QString translated = QStringLiteral("Translated %1 strings...");
    // Row 0 holds a machine translation, so no question is asked.
    QTest::newRow("a machine row, no question")
        << "en" << QVector<int> { 0 } << false << QString() << QStringList { QStringLiteral("One.") } << edited
        << translated.arg(1);
    QStringList replaced = edited;
    replaced[1] = QStringLiteral("[en] Two.");
    // Yes to the question replaces the hand edit in row 1.
    QTest::newRow("a hand edit, replaced after yes")
        << "en" << QVector<int> { 1 } << true
        << "1 of the 1 selected rows hold translations made by hand. Replace them with machine translations (Undo "
           "brings them back)? [Replace]"
        << QStringList { QStringLiteral("Two.") } << replaced << translated.arg(1);
    // No keeps every selected row, even the machine row 0, and nothing is sent.
    QTest::newRow("a hand edit, kept after no")
        << "en" << QVector<int> { 0, 1 } << false
        << "1 of the 2 selected rows hold translations made by hand. Replace them with machine translations (Undo "
           "brings them back)? [Replace]"
        << QStringList {} << edited << "Not translated: the translations made by hand stay";
    // Row 2 runs into row 3: it is sent for the sentence and keeps its own translation.
    QTest::newRow("with its sentence") << "en" << QVector<int> { 3 } << false << QString()
                                       << QStringList { QStringLiteral("We went to the"), QStringLiteral("river.") }
                                       << edited << translated.arg(1);
    QTest::newRow("nothing selected") << "en" << QVector<int> {} << false << QString() << QStringList {} << edited
                                      << "Select the rows to translate again first";
    // fr is chosen while the translations are in en: refused with a message, and nothing is sent.
    QTest::newRow("another language than the translations")
        << "fr" << QVector<int> { 0 } << false << QString() << QStringList {} << edited
        << "The translations are in en: choose en to translate selected rows again, or press Translate to translate "
           "every row into fr";
}

void TestMainWindow::translateSelectedRows()
{
    QFETCH(QString, language);
    QFETCH(QVector<int>, selected);
    QFETCH(bool, agreed);
    QFETCH(QString, question);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, after);
    QFETCH(QString, status);

    // Rows 2 and 3 form one sentence split over two entries.
    QVERIFY(writeFile(filmPath,
        subrip({ QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("We went to the"),
            QStringLiteral("river.") })));
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    window->tableWidget->item(1, 1)->setText(QStringLiteral("mine"));
    window->tableWidget->item(2, 1)->setText(QStringLiteral("ours"));
    const QStringList before = column(window->tableWidget, 1);
    const int steps = window->undoStack()->count();
    // What the first Translate brought would answer without a request.
    window->translationMemory = TranslationMemory();
    fake->requests.clear();
    window->comboBoxDeSt->setCurrentText(language);

    window->tableWidget->clearSelection();
    // Selecting a row's column 0 cell is enough to pick the row.
    for (const int row : selected)
        window->tableWidget->selectionModel()->select(
            window->tableWidget->model()->index(row, 0), QItemSelectionModel::Select);
    // The answer to the one question the window may ask.
    confirmAnswers = { agreed };
    window->translateSelectedRows();
    // translateSelectedRows starts a job without waiting for it, hence the wait here.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);

    // Where no question is expected, none is asked.
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList { question });
    QCOMPARE(sentTexts(*fake), sent);
    QCOMPARE(column(window->tableWidget, 1), after);
    QCOMPARE(statusText(*window), status);
    // One step of the history, which gives every row back as it was.
    QCOMPARE(window->undoStack()->count(), steps + (sent.isEmpty() ? 0 : 1));
    if (!sent.isEmpty()) {
        window->undo();
        QCOMPARE(column(window->tableWidget, 1), before);
        // Undo also restores row 1's hand-edited mark.
        QVERIFY(window->document()->isHandEdited(1));
    }
}

void TestMainWindow::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text"); // as the menu shows it: the keys after the tab
    QTest::addColumn<QString>("message"); // what triggering it says with nothing listed; empty: not triggered here

    const QString nothingToSave = QStringLiteral("没有翻译任何条目,不需要保存...");
    QTest::newRow("File > Open") << "menuFile"
                                 << "actionOpen"
                                 << "&Open...\tCtrl+O"
                                 << "Not Found: ";
    QTest::newRow("File > Save") << "menuFile"
                                 << "actionSave"
                                 << "&Save\tCtrl+S" << nothingToSave;
    QTest::newRow("File > Save Bilingual") << "menuFile"
                                           << "actionSaveBilingual"
                                           << "Save &Bilingual\tCtrl+Shift+S" << nothingToSave;
    // Rows with an empty message are checked only for text and binding, not triggered.
    QTest::newRow("File > Quit") << "menuFile"
                                 << "actionQuit"
                                 << "&Quit\tCtrl+Q"
                                 << "";
    QTest::newRow("Edit > Undo") << "menuEdit"
                                 << "actionUndo"
                                 << "&Undo\tCtrl+Z"
                                 << "";
    QTest::newRow("Edit > Redo") << "menuEdit"
                                 << "actionRedo"
                                 << "&Redo\tCtrl+Shift+Z"
                                 << "";
    QTest::newRow("Edit > Translate") << "menuEdit"
                                      << "actionTranslate"
                                      << "&Translate\tCtrl+T"
                                      << "没有载入字幕文件,无法获取翻译的内容...";
    QTest::newRow("Edit > Translate Selected Rows") << "menuEdit"
                                                    << "actionTranslateSelectedRows"
                                                    << "Translate &Selected Rows\tCtrl+Shift+T"
                                                    << "Select the rows to translate again first";
    QTest::newRow("Edit > Next to Review") << "menuEdit"
                                           << "actionNextToReview"
                                           << "&Next to Review\tF8"
                                           << "";
    QTest::newRow("Edit > Previous to Review") << "menuEdit"
                                               << "actionPreviousToReview"
                                               << "&Previous to Review\tShift+F8"
                                               << "";
    QTest::newRow("Edit > Forget Stored Translations") << "menuEdit"
                                                       << "actionForgetStored"
                                                       << "&Forget Stored Translations...\tCtrl+Shift+Del"
                                                       << "";
    QTest::newRow("Help > Help") << "menuHelp"
                                 << "actionHelp"
                                 << "&Help\tF1"
                                 << "";
    QTest::newRow("Help > About") << "menuHelp"
                                  << "actionAbout"
                                  << "&About Quendral"
                                  << "";
}

// Each entry in its menu, showing the keys that the window's shortcuts bind, and doing what they do.
void TestMainWindow::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, message);

    // The menu is found among the menu bar's children by object name.
    auto *shownIn = window->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(shownIn);
    // Filled as it first opens.
    emit shownIn->aboutToShow();
    QAction *entry = nullptr;
    for (QAction *candidate : shownIn->actions()) {
        if (candidate->objectName() == action)
            entry = candidate;
    }
    QVERIFY2(entry, qPrintable(action));
    // The text is compared with its & mnemonic and the keys after a tab.
    QCOMPARE(entry->text(), text);
    // The menu only shows the keys: the shortcut is the one binding, so no key is ambiguous.
    QVERIFY(entry->shortcut().isEmpty());
    // The keys after the tab; About has none, so its binding check is skipped.
    const QString keys = text.section(QLatin1Char('\t'), 1);
    if (!keys.isEmpty()) {
        int bound = 0;
        // The window's own; the Translate panel's stand in for some while a job runs, when these are off.
        for (const QShortcut *shortcut : window->findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly))
            bound += int(shortcut->key() == QKeySequence(keys));
        // Exactly one direct-child shortcut of the window has those keys.
        QCOMPARE(bound, 1);
    }
    if (message.isEmpty())
        return;
    ModalCloser closer;
    // Armed for every triggered entry, since only Open opens a dialog.
    closer.arm(); // the Find dialog, if one opens
    entry->trigger();
    QCOMPARE(statusText(*window), message);
}

void TestMainWindow::everyKeyBoundOnce()
{
    QStringList keys;
    // The window's own; the Translate panel's act only while it shows, when the window's for those keys are off.
    for (const QShortcut *shortcut : window->findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly))
        keys.append(shortcut->key().toString());
    // No QAction in the window carries a shortcut, so menu entries cannot clash with the window's
    // shortcuts.
    for (const QAction *action : window->findChildren<QAction *>())
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->objectName()));
    // Sorted and compared with a copy without duplicates, so the lists are equal only when no key
    // is bound twice.
    QStringList once = keys;
    once.removeDuplicates();
    keys.sort();
    once.sort();
    QCOMPARE(keys, once);
    QVERIFY(keys.contains(QStringLiteral("Ctrl+Shift+T")));
    QVERIFY(keys.contains(QStringLiteral("Ctrl+Q")));
    // Translate Selected Rows is also in the table's own menu.
    QCOMPARE(window->tableWidget->contextMenuPolicy(), Qt::ActionsContextMenu);
    // The table's context menu has that one action.
    QCOMPARE(window->tableWidget->actions().size(), 1);
    QCOMPARE(window->tableWidget->actions().first()->objectName(), QStringLiteral("actionTranslateSelectedRows"));
}

// The last ten files listed, newest first, kept in the store beside everything else; one gone is dropped, and said.
void TestMainWindow::openRecent()
{
    // The store sits in a subdirectory of the temporary directory.
    const QString store = dir->filePath(QStringLiteral("store/translations.sqlite"));
    window->translationStorePath = store;
    QStringList paths;
    // 12 files opened: more than the ten the menu keeps.
    for (int i = 0; i < 12; ++i) {
        paths.append(dir->filePath(QStringLiteral("film%1.srt").arg(i)));
        QVERIFY(writeFile(paths.last(), subrip({ QStringLiteral("Text %1").arg(i) })));
        window->openChosenFile(paths.last());
        QCoreApplication::processEvents();
    }
    // Listed again: first once more, not twice.
    window->openChosenFile(paths.at(5));
    QCoreApplication::processEvents();

    emit window->menuBar()->findChild<QMenu *>(QStringLiteral("menuFile"))->aboutToShow();
    auto *recent = window->findChild<RecentFilesMenu *>(QStringLiteral("menuOpenRecent"));
    QVERIFY(recent);
    // refresh rebuilds the actions; each action's data is its file's path.
    const auto shown = [recent] {
        recent->refresh();
        QStringList files;
        for (const QAction *action : recent->actions())
            files.append(action->data().toString());
        return files;
    };
    // Waits until film5.srt is first.
    QTRY_COMPARE_WITH_TIMEOUT(shown().value(0), paths.at(5), kWorkTimeoutMs);
    QStringList expected = { paths.at(5) };
    // Expected: film5, then film11 down to film2 skipping 5; that is ten entries, and film0 and
    // film1 fall off.
    for (int i = 11; expected.size() < 10; --i) {
        if (i != 5)
            expected.append(paths.at(i));
    }
    QCOMPARE(shown(), expected);
    // Entries show an &1-style number, the file name and a tab.
    QVERIFY(recent->actions().first()->text().startsWith(QStringLiteral("&1 film5.srt\t")));

    // A file gone from its folder is dropped when the menu opens, with a word in the status bar.
    QVERIFY(QFile::remove(paths.at(11)));
    // Removing film11 from disk drops it from the menu on the next refresh.
    expected.removeAll(paths.at(11));
    QCOMPARE(shown(), expected);
    QCOMPARE(statusText(*window), QStringLiteral("Dropped from Open Recent, no longer there: film11.srt"));
    // A further refresh leaves the list as it is.
    QCOMPARE(shown(), expected);

    // Chosen, an entry lists its file.
    recent->actions().at(2)->trigger();
    // After film11 is dropped, index 2 is film9, and choosing it lists that file.
    QCOMPARE(window->document()->path(), expected.at(2));

    // The store's schema is as it was: the list is a table of its own beside it.
    sqlite3 *db = nullptr;
    // Opens the store with sqlite directly, apart from the window.
    QCOMPARE(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    sqlite3_stmt *version = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(version), SQLITE_ROW);
    // user_version is still the store's schema version.
    QCOMPARE(sqlite3_column_int(version, 0), TranslationStore::kSchemaVersion);
    // Finalized before the guard closes the database, since sqlite3_close refuses a connection
    // with unfinalized statements.
    sqlite3_finalize(version);
}

void TestMainWindow::applicationIcon_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");

    QTest::newRow("smallest") << 16 << 16;
    // 20 lies between two of the icon's sizes and comes out at 20.
    QTest::newRow("between two sizes, scaled down") << 20 << 20;
    QTest::newRow("exact") << 48 << 48;
    QTest::newRow("largest") << 256 << 256;
    // Asking for 1000 gives the 256 image, not scaled up.
    QTest::newRow("larger than any, not scaled up") << 1000 << 256;
}

void TestMainWindow::applicationIcon()
{
    QFETCH(int, asked);
    QFETCH(int, expected);

    const QIcon icon = ::applicationIcon();
    QVERIFY(!icon.isNull());
    // The icon holds seven sizes.
    QCOMPARE(icon.availableSizes().size(), 7);
    const QImage image = icon.pixmap(QSize(asked, asked)).toImage();
    QCOMPARE(image.size(), QSize(expected, expected));
    // Drawn, not blank: the corners are transparent and the middle is not.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QVERIFY(qAlpha(image.pixel(expected / 2, expected / 2)) > 0);
}

void TestMainWindow::standardIconsDrawnLate_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<Qt::LayoutDirection>("direction");

    // The same overflow icon in both layout directions, since its arrow points either way.
    QTest::newRow("menu bar overflow") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::LeftToRight;
    QTest::newRow("menu bar overflow, right to left")
        << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::RightToLeft;
    QTest::newRow("tool bar overflow") << int(QStyle::SP_ToolBarVerticalExtensionButton) << Qt::LeftToRight;
    QTest::newRow("any other icon, as the style gives it") << int(QStyle::SP_MessageBoxWarning) << Qt::LeftToRight;
}

void TestMainWindow::standardIconsDrawnLate()
{
    QFETCH(int, which);
    QFETCH(Qt::LayoutDirection, direction);

    // Read late, drawn as the style it wraps draws it, whichever way the arrow points.
    const LazyStandardIconStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOption option;
    option.direction = direction;
    const auto pixmap = static_cast<QStyle::StandardPixmap>(which);
    const QIcon late = style.standardIcon(pixmap, &option);
    const QIcon early = style.baseStyle()->standardIcon(pixmap, &option);
    QVERIFY(!late.isNull());
    // Compared at 16 and 32 px, image for image and size for size.
    for (const int side : { 16, 32 }) {
        const QImage expected = early.pixmap(side).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(late.pixmap(side).toImage(), expected);
        QCOMPARE(late.actualSize(QSize(side, side)), early.actualSize(QSize(side, side)));
    }
}

void TestMainWindow::journeyOfTwoLineSentences()
{
    // Sentences broken for the screen; each goes out whole and comes back in lines a viewer can read.
    const QStringList film = {
        QStringLiteral("I told you that\nyou should not go there."),
        QStringLiteral("We have to leave the village\nbefore the sun comes up."),
        QStringLiteral("Nobody knows\nwhere he went."),
        QStringLiteral("The train to the coast\nleaves at half past nine."),
        QStringLiteral("She said the word\nand everybody laughed."),
    };
    // Answers for each language: the zh-CN ones have no spaces, and the last en one is a single
    // word.
    const QHash<QString, QStringList> answers {
        { QStringLiteral("zh-CN"),
            { QStringLiteral("我昨天晚上已经告诉过你，你真的不应该去那里。"),
                QStringLiteral("我们明天早上必须在太阳升起之前离开这个村庄"), QStringLiteral("没人知道他去了哪里。"),
                QStringLiteral("开往海边的火车九点半出发，请不要迟到。"),
                QStringLiteral("她说出了那个词，所有人都笑了起来。") } },
        { QStringLiteral("en"),
            { QStringLiteral("I already told you last night that you really should not go over there."),
                QStringLiteral("We must leave this little village tomorrow morning before the sun rises."),
                QStringLiteral("Nobody knows where he went."),
                QStringLiteral("The train to the coast leaves at 9:30 sharp, so please do not be late."),
                // Nowhere to break: it stays one line.
                QStringLiteral("Supercalifragilisticexpialidociousnessandotherwords") } },
    };
    QVERIFY(writeFile(filmPath, subrip(film)));
    // The source as read, for the numbers and times the outputs must keep.
    const SubripReadResult source = readSubripFile(filmPath);
    QVERIFY(source.ok());

    for (const QString &language : { QStringLiteral("zh-CN"), QStringLiteral("en") }) {
        for (int i = 0; i < film.size(); ++i)
            fake->answerWith(LineJoin::joinLines(film.at(i).split(QLatin1Char('\n'))), answers.value(language).at(i));
        translate(language);
        QCOMPARE(statusText(*window), QStringLiteral("Translated %1 strings...").arg(film.size()));
        // No text sent holds a line break.
        for (const QString &sent : qAsConst(fake->requests.last().texts))
            QVERIFY2(!sent.contains(QLatin1Char('\n')), qPrintable(sent));
        window->on_pushButtonSaveFile_clicked();
        QCOMPARE(statusText(*window), savedMessage(dir->filePath(QStringLiteral("film-%1.srt").arg(language))));
        window->on_pushButtonSaveFile2_clicked();
        QCOMPARE(
            statusText(*window), savedMessage(dir->filePath(QStringLiteral("film-%1-Bilingual.srt").arg(language))));

        // The language's limit on a line's visible length.
        const int limit = readingLimitFor(language);
        for (const QString &name : { QStringLiteral("film-%1.srt"), QStringLiteral("film-%1-Bilingual.srt") }) {
            const SubripReadResult saved = readSubripFile(dir->filePath(name.arg(language)));
            QVERIFY2(saved.ok(), qPrintable(saved.error));
            QCOMPARE(saved.document->size(), film.size());
            for (int i = 0; i < film.size(); ++i) {
                const SubtitleItem &entry = saved.document->at(i);
                QCOMPARE(entry.number, source.document->at(i).number);
                QCOMPARE(entry.startTime, source.document->at(i).startTime);
                QCOMPARE(entry.endTime, source.document->at(i).endTime);
                const bool bilingual = name.contains(QLatin1String("Bilingual"));
                QString translation = entry.text;
                if (bilingual) {
                    // A bilingual entry starts with the source and a newline, removed to leave the
                    // translation.
                    QVERIFY(translation.startsWith(film.at(i) + QLatin1Char('\n')));
                    translation.remove(0, film.at(i).size() + 1);
                }
                const QString answer = answers.value(language).at(i);
                // With breaks and spaces removed, the translation equals the spaceless answer:
                // breaking lines moves text, adding or dropping none.
                QCOMPARE(QString(translation).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                    QString(answer).remove(QLatin1Char(' ')));
                const QStringList lines = translation.split(QLatin1Char('\n'));
                // At most two lines.
                QVERIFY2(lines.size() <= 2, qPrintable(translation));
                // An en answer with no space cannot be broken; it is saved whole and exempt from
                // the limit.
                const bool nowhereToBreak = language == QLatin1String("en") && !answer.contains(QLatin1Char(' '));
                if (nowhereToBreak) {
                    QCOMPARE(translation, answer);
                    continue;
                }
                for (const QString &line : lines)
                    QVERIFY2(LineJoin::visibleLength(line) <= limit, qPrintable(translation));
            }
        }
    }
}

// Creates the application and runs every private slot above as a test, with init and cleanup
// around each.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
