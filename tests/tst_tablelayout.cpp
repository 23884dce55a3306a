// The table as a person works in it: laid out after a restore as after a Translate, a new film from its top, texts
// in their own direction, every line of a cell while it is edited, a hint while nothing is listed, and the encoding
// dialog's names whole.
#include "ui/cellEditor.h"
#include "ui/encodingDialog.h"
#include "windowTestSupport.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

namespace
{

// initStyleOption is the delegate's own: open to the test.
// The window's delegate, with its protected initStyleOption callable.
class OpenDelegate : public CellEditorDelegate
{
public:
    using CellEditorDelegate::CellEditorDelegate;
    using CellEditorDelegate::initStyleOption;
};

// The heights of the rows in view, top first.
QVector<int> visibleRowHeights(const QTableWidget *table)
{
    QVector<int> heights;
    for (int row = table->rowAt(0); row >= 0 && table->rowViewportPosition(row) < table->viewport()->height(); ++row) {
        heights.append(table->rowHeight(row));
        if (row + 1 >= table->rowCount())
            break;
    }
    return heights;
}

} // namespace

class TestTableLayout : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void restoreLaysOutAsATranslate();
    void newListingStartsAtTheTop();
    void textsRunInTheirOwnDirection_data();
    void textsRunInTheirOwnDirection();
    void editorShowsEveryLine();
    void emptyTableSaysHowToOpenAFile();
    void encodingNamesShowWhole();

private:
    QStringList film() const;
    QTemporaryDir storeDir;
};

QStringList TestTableLayout::film() const
{
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts.append(i % 3 == 0 ? QStringLiteral("Line %1, a longer one that a person reads for a while").arg(i)
                                : QStringLiteral("Line %1").arg(i));
    return texts;
}

void TestTableLayout::init()
{
    // Shown half a second: the long lines read too fast and are flagged.
    setUp(film(), 500);
    window->translationStorePath = storeDir.filePath(QStringLiteral("translations.sqlite"));
}

void TestTableLayout::cleanup()
{
    tearDown();
}

// Work restored after a crash is laid out and flagged as the Translate that made it: column 1 as wide, the rows in
// view as high, the same rows to review and their count shown.
void TestTableLayout::restoreLaysOutAsATranslate()
{
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    translateAndWait(*window);
    QTRY_VERIFY_WITH_TIMEOUT(window->tableWidget->columnWidth(1) > 200, kWorkTimeoutMs);
    QCoreApplication::processEvents();
    const int width = window->tableWidget->columnWidth(1);
    const QVector<int> heights = visibleRowHeights(window->tableWidget);
    const QVector<int> flagged = window->rowsToReview();
    QVERIFY(!flagged.isEmpty());
    const QStringList work = column(window->tableWidget, 1);

    // Gone as a crash takes it; a new window lists the film and restores the work.
    delete window;
    window = new MainWindow;
    useTestService(*window, fake->baseUrl());
    answerQuestionsOf(window);
    window->translationStorePath = storeDir.filePath(QStringLiteral("translations.sqlite"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->openChosenFile(filmPath);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox(*window, QStringLiteral("messageBoxRestoreWork"))), kWorkTimeoutMs);
    clickButton(box, QStringLiteral("Restore"));
    QCOMPARE(column(window->tableWidget, 1), work);

    QTRY_COMPARE_WITH_TIMEOUT(window->tableWidget->columnWidth(1), width, kWorkTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(visibleRowHeights(window->tableWidget), heights, kWorkTimeoutMs);
    QCOMPARE(window->rowsToReview(), flagged);
    auto *reviewCount = window->findChild<QLabel *>(QStringLiteral("labelReviewCount"));
    QVERIFY(reviewCount && reviewCount->isVisible());
    QCOMPARE(reviewCount->text(), QStringLiteral("%1 to review (F8)").arg(flagged.size()));
    QVERIFY(!window->tableWidget->item(flagged.first(), 1)->toolTip().isEmpty());
}

// Another film opens at its first row, with nothing selected, wherever the last one was left.
void TestTableLayout::newListingStartsAtTheTop()
{
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("line %1").arg(i));
    QVERIFY(writeFile(filmPath, subrip(many)));
    const QString other = dir->filePath(QStringLiteral("other.srt"));
    QVERIFY(writeFile(other, subrip(many.mid(0, 280))));
    window->openChosenFile(filmPath);
    QTableWidget *table = window->tableWidget;
    table->setCurrentCell(250, 1);
    table->scrollToItem(table->item(250, 1));
    QVERIFY(table->verticalScrollBar()->value() > 0);

    window->openChosenFile(other);
    QCOMPARE(table->rowCount(), 280);
    QCOMPARE(table->verticalScrollBar()->value(), 0);
    QCOMPARE(table->currentRow(), -1);
    QVERIFY(table->selectedItems().isEmpty());
    // The keys move from there as in the first film listed.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(table->currentRow(), 279);
}

void TestTableLayout::textsRunInTheirOwnDirection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::LayoutDirection>("direction");

    QTest::newRow("Hebrew") << QStringLiteral("שלום, מה שלומך?") << Qt::RightToLeft;
    QTest::newRow("Arabic") << QStringLiteral("مرحبا، كيف حالك؟") << Qt::RightToLeft;
    // The first letter decides, not a dash or a number before it.
    QTest::newRow("Hebrew after a dash") << QStringLiteral("- 3 שלום") << Qt::RightToLeft;
    QTest::newRow("English") << QStringLiteral("Hello, how are you?") << Qt::LeftToRight;
    QTest::newRow("English with a Hebrew name") << QStringLiteral("Hello שלום") << Qt::LeftToRight;
}

// A cell, its editor and the encoding dialog's preview each run a text the way its script reads.
void TestTableLayout::textsRunInTheirOwnDirection()
{
    QFETCH(QString, text);
    QFETCH(Qt::LayoutDirection, direction);

    QVERIFY(writeFile(filmPath, subrip({ text })));
    window->openChosenFile(filmPath);
    QTableWidget *table = window->tableWidget;
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    QVERIFY(qobject_cast<CellEditorDelegate *>(table->itemDelegate()));
    OpenDelegate(table).initStyleOption(&option, table->model()->index(0, 0));
    QCOMPARE(option.direction, direction);

    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    auto *editor = table->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->document()->firstBlock().textDirection(), direction);

    EncodingGuess guess;
    guess.candidates = { "UTF-8" };
    guess.fileStart = subrip({ text });
    EncodingDialog dialog(QStringLiteral("film.srt"), guess);
    QCOMPARE(dialog.plainTextEditPreview->toPlainText(), text);
    QCOMPARE(dialog.plainTextEditPreview->document()->firstBlock().textDirection(), direction);
}

// A text of more lines than a row shows (it is cut at four) shows every one while edited, over the rows below.
void TestTableLayout::editorShowsEveryLine()
{
    const QString sixLines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
    QVERIFY(writeFile(filmPath, subrip({ sixLines, QStringLiteral("after"), QStringLiteral("and after") })));
    window->openChosenFile(filmPath);
    QTableWidget *table = window->tableWidget;
    QTRY_COMPARE_WITH_TIMEOUT(table->rowHeight(0),
        CellEditorDelegate::rowHeightForLines(table->font(), MainWindow::kMaxRowLines), kWorkTimeoutMs);
    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    auto *editor = table->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    QTRY_VERIFY_WITH_TIMEOUT(
        editor->height() >= CellEditorDelegate::rowHeightForLines(editor->font(), 6) - 1, kWorkTimeoutMs);
    QCOMPARE(editor->verticalScrollBar()->maximum(), 0);
    QCOMPARE(editor->y(), table->rowViewportPosition(0));
}

// Before any film is listed the table says how to list one; once one is, it shows the film alone.
void TestTableLayout::emptyTableSaysHowToOpenAFile()
{
    auto *hint = window->tableWidget->findChild<QLabel *>(QStringLiteral("labelEmptyTableHint"));
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Open a subtitle file with Find (Ctrl+O), or drop one here."));
    QVERIFY(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    // In the middle of the table, whatever its size, and whole.
    QWidget *viewport = window->tableWidget->viewport();
    for (const QSize size : { window->size(), window->minimumSize(), window->size() + QSize(300, 200) }) {
        window->resize(size);
        QCoreApplication::processEvents();
        QVERIFY(viewport->rect().contains(hint->geometry()));
        QVERIFY(qAbs(hint->geometry().center().x() - viewport->rect().center().x()) <= 1);
        QVERIFY(qAbs(hint->geometry().center().y() - viewport->rect().center().y()) <= 1);
        QVERIFY(hint->height() >= hint->heightForWidth(hint->width()));
    }
    window->openChosenFile(filmPath);
    QVERIFY(!hint->isVisible());
}

// Every name in the encoding list shows whole, the longest included.
void TestTableLayout::encodingNamesShowWhole()
{
    EncodingGuess guess;
    guess.candidates = { "WINDOWS-1252", "BIG5-HKSCS", "UTF-8", "ISO-8859-15", "WINDOWS-1250" };
    guess.fileStart = subrip({ QStringLiteral("Hello") });
    EncodingDialog dialog(QStringLiteral("film.srt"), guess);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget *list = dialog.listWidgetEncodings;
    QCOMPARE(list->item(0)->text(), QStringLiteral("WINDOWS-1252 (Western European)"));
    for (int row = 0; row < list->count(); ++row) {
        const QRect shown = list->visualItemRect(list->item(row));
        const int needed = list->fontMetrics().horizontalAdvance(list->item(row)->text());
        QVERIFY2(
            shown.width() >= needed && shown.right() < list->viewport()->width(), qPrintable(list->item(row)->text()));
    }
}

QTEST_MAIN(TestTableLayout)
#include "tst_tablelayout.moc"
