/*
 * Drives the cell editing delegate inside a real, shown table. Each test builds a one-row Table
 * and waits until its window is exposed, so editors get real geometry. It then opens the editor of
 * the first cell and feeds it key events. Checks read what the model stored, whether the view is
 * still editing, or the editor's size and scroll range. Data-driven tests pair a starting text
 * with a key sequence, a line count or a font size. The delegate's static commitOpenEditor and its
 * displayText are also called directly: a commit must report whether an editor was open, and a
 * long text may be cut only where it is painted.
 */
#include "testTimeouts.h"
#include "ui/cellEditor.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

namespace
{

// A one-row table with the delegate whose first cell holds `text`, shown so that editors get real geometry.
class Table : public QTableWidget
{
public:
    // The font defaults to the platform's, so only twoLinesFitTheDefaultRow passes its own size.
    explicit Table(const QString &text, const QFont &font = QFont())
        : QTableWidget(1, 2)
    {
        // The font is set before the row height is worked out from this->font(). In the other
        // order, rows would be sized for the default font and not for the one under test.
        setFont(font);
        // The delegate is parented to the table, so it lives and dies with it and needs no delete
        // of its own.
        setItemDelegate(new CellEditorDelegate(this));
        // Rows take the height the delegate declares for two lines of this font.
        // twoLinesFitTheDefaultRow checks that claim against real text.
        verticalHeader()->setDefaultSectionSize(CellEditorDelegate::twoLineRowHeight(this->font()));
        // Fixed widths and window size keep the first cell's rectangle the same on every run, so
        // geometry checks do not depend on the screen.
        setColumnWidth(0, 600);
        resize(800, 300);
        setItem(0, 0, new QTableWidgetItem(text));
        // A second cell holding "next" gives Tab a neighbour to move to. Its text is what the
        // Shift+Tab step replaces.
        setItem(0, 1, new QTableWidgetItem(QStringLiteral("next")));
        // The first cell is made current, so keys typed on the table itself, not on an editor, go
        // to that cell.
        setCurrentCell(0, 0);
    }

    QTableWidgetItem *cell() const { return item(0, 0); }
    // editItem opens the delegate's editor on the first cell, and editor() then finds it. The
    // result is null if no editor opened, which each test checks before using it.
    QPlainTextEdit *openEditor()
    {
        editItem(cell());
        return editor();
    }
    // indexWidget gives the editor the view placed over the cell. The cast yields null when no
    // editor is open or the widget is not a QPlainTextEdit.
    QPlainTextEdit *editor() const { return qobject_cast<QPlainTextEdit *>(indexWidget(model()->index(0, 0))); }
    // A commit or a cancel both leave EditingState. Tests use this to show that the last key
    // closed the editor rather than being typed into it.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
};

// Builds an event list and does not send the keys at once. Callers append more keys and replay the
// whole list on the editor with simulate().
QTestEventList typed(const QString &text)
{
    QTestEventList events;
    events.addKeyClicks(text);
    return events;
}

} // namespace

// Each private slot is one QTest case; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestCellEditor : public QObject
{
    Q_OBJECT

private slots:
    void keyboardEditing_data();
    void keyboardEditing();
    void loadedTextComesBackUnchanged_data();
    void loadedTextComesBackUnchanged();
    void typingOnACellReplacesItsText();
    void tabMovesToTheNeighbourCell();
    void twoLinesFitTheDefaultRow_data();
    void twoLinesFitTheDefaultRow();
    void commitOpenEditorSavesPendingText();
    void longTextIsCutForDisplayOnly_data();
    void longTextIsCutForDisplayOnly();
};

// Each row holds the cell's starting text, the keys sent to the open editor and the text the cell
// must hold afterwards. The editor opens with the whole text selected, so the first typed key
// replaces it.
void TestCellEditor::keyboardEditing_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");

    // The editor opens with the whole text selected, so typing replaces it.
    {
        QTestEventList keys = typed(QStringLiteral("Hello"));
        // Shift+Return inserts a line break instead of committing, so "Hello" and "world" end up
        // on two lines.
        keys.addKeyClick(Qt::Key_Return, Qt::ShiftModifier);
        keys.addKeyClicks(QStringLiteral("world"));
        keys.addKeyClick(Qt::Key_Return);
        QTest::newRow("shift+return breaks the line, return commits")
            << QString() << keys << QStringLiteral("Hello\nworld");
    }
    {
        QTestEventList keys = typed(QStringLiteral("one"));
        // Keypad Enter arrives with KeypadModifier. Together with Shift it must still break the
        // line, and on its own it must still commit.
        keys.addKeyClick(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        keys.addKeyClicks(QStringLiteral("two"));
        keys.addKeyClick(Qt::Key_Enter, Qt::KeypadModifier);
        QTest::newRow("keypad enter behaves like return") << QString() << keys << QStringLiteral("one\ntwo");
    }
    {
        QTestEventList keys = typed(QStringLiteral("new"));
        keys.addKeyClick(Qt::Key_Return);
        QTest::newRow("typing replaces the loaded text") << QStringLiteral("old") << keys << QStringLiteral("new");
    }
    {
        QTestEventList keys;
        // Ctrl+End moves the cursor to the end and drops the selection, so the text after it is
        // appended rather than replacing the two loaded lines.
        keys.addKeyClick(Qt::Key_End, Qt::ControlModifier);
        keys.addKeyClick(Qt::Key_Return, Qt::ShiftModifier);
        keys.addKeyClicks(QStringLiteral("third"));
        keys.addKeyClick(Qt::Key_Return);
        QTest::newRow("a line added after loaded lines")
            << QStringLiteral("first\nsecond") << keys << QStringLiteral("first\nsecond\nthird");
    }
    {
        QTestEventList keys = typed(QStringLiteral("typed"));
        keys.addKeyClick(Qt::Key_Return, Qt::ShiftModifier);
        // Escape throws the edit away: the cell keeps both loaded lines, although a word and a
        // line break were typed.
        keys.addKeyClick(Qt::Key_Escape);
        QTest::newRow("escape keeps the earlier text")
            << QStringLiteral("kept\nas is") << keys << QStringLiteral("kept\nas is");
    }
    {
        QTestEventList keys;
        // Only Shift turns Return into a line break; with Control, Return still commits and the
        // loaded text stays as it was.
        keys.addKeyClick(Qt::Key_Return, Qt::ControlModifier);
        QTest::newRow("return with another modifier still commits")
            << QStringLiteral("a\nb") << keys << QStringLiteral("a\nb");
    }
}

// After replaying the keys, the stored text and the closed editor together show which key
// committed or cancelled, and what went in before it.
void TestCellEditor::keyboardEditing()
{
    QFETCH(QString, initial);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);

    Table table(initial);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);

    // simulate() sends the events straight to the editor, so the view's own key handling is not in
    // the path here.
    keys.simulate(editor);

    QCOMPARE(table.cell()->text(), expected);
    QCOMPARE(table.isEditing(), false);
}

// lines is the block count the editor must show once the text is loaded. "last\n" gives two
// blocks, the second empty, and an empty text still has one block.
void TestCellEditor::loadedTextComesBackUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");

    QTest::newRow("two lines") << QStringLiteral("- Where are you?\n- Here.") << 2;
    QTest::newRow("no-break space before punctuation") << QStringLiteral("Bonjour\u00a0! Ça\u202fva\u00a0?") << 1;
    QTest::newRow("chinese text over two lines") << QStringLiteral("你好\n世界") << 2;
    QTest::newRow("trailing line break") << QStringLiteral("last\n") << 2;
    QTest::newRow("empty") << QString() << 1;
}

void TestCellEditor::loadedTextComesBackUnchanged()
{
    QFETCH(QString, text);
    QFETCH(int, lines);

    Table table(text);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);
    // One block per line shows that line breaks reach the editor as real breaks and are not
    // flattened or doubled.
    QCOMPARE(editor->document()->blockCount(), lines);

    // Return with nothing typed commits the loaded text. It must come back character for
    // character: no-break spaces, narrow no-break spaces and a trailing break included.
    QTest::keyClick(editor, Qt::Key_Return);

    QCOMPARE(table.cell()->text(), text);
}

void TestCellEditor::typingOnACellReplacesItsText()
{
    Table table(QStringLiteral("old\ntext"));
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Focus goes to the view, not to an editor: the key below has to open the editor itself.
    table.setFocus();

    // The first key opens the editor and is passed on to it.
    QTest::keyClicks(&table, QStringLiteral("n"));
    QPlainTextEdit *editor = table.editor();
    QVERIFY(editor);
    // Only the rest of the word goes to the editor. "new" as the result shows the first key
    // replaced "old\ntext" instead of being lost or appended.
    QTest::keyClicks(editor, QStringLiteral("ew"));
    QTest::keyClick(editor, Qt::Key_Return);

    QCOMPARE(table.cell()->text(), QStringLiteral("new"));
}

void TestCellEditor::tabMovesToTheNeighbourCell()
{
    Table table(QStringLiteral("before"));
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);

    // A text editor would insert a tab; here Tab keeps the text and edits the next cell, Shift+Tab goes back.
    QTest::keyClicks(editor, QStringLiteral("after"));
    // Tab commits "after" to the first cell and opens the editor of column 1, checked through
    // currentColumn().
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(table.cell()->text(), QStringLiteral("after"));
    QCOMPARE(table.currentColumn(), 1);
    // The first editor is gone once Tab committed it, so the test looks up the editor that now
    // covers column 1.
    editor = qobject_cast<QPlainTextEdit *>(table.indexWidget(table.model()->index(0, 1)));
    QVERIFY(editor);

    QTest::keyClicks(editor, QStringLiteral("changed"));
    // Qt reports Shift+Tab as Key_Backtab. The click commits "changed", which replaced the
    // selected "next", and moves back to column 0.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(table.item(0, 1)->text(), QStringLiteral("changed"));
    QCOMPARE(table.currentColumn(), 0);
}

// Each row is a text of exactly two lines and a point size. Sizes run from 8 to 24, so the row
// height is tried on small and large fonts alike.
void TestCellEditor::twoLinesFitTheDefaultRow_data()
{
    QTest::addColumn<QString>("twoLines");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("latin, small font") << QStringLiteral("Ápple pie,\nmy jolly friend") << 8;
    QTest::newRow("latin, usual font") << QStringLiteral("Ápple pie,\nmy jolly friend") << 10;
    QTest::newRow("latin, large font") << QStringLiteral("Ápple pie,\nmy jolly friend") << 24;
    // Chinese comes from a fallback font, whose lines can be taller than the table font's.
    QTest::newRow("chinese, usual font") << QStringLiteral("你昨晚去哪儿了？\n在电影院。") << 10;
    QTest::newRow("chinese, large font") << QStringLiteral("你昨晚去哪儿了？\n在电影院。") << 24;
    QTest::newRow("cyrillic, usual font") << QStringLiteral("Где ты был?\nВ кино.") << 10;
}

void TestCellEditor::twoLinesFitTheDefaultRow()
{
    QFETCH(QString, twoLines);
    QFETCH(int, pointSize);
    QFont font;
    font.setPointSize(pointSize);

    Table table(twoLines, font);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);

    // The editor must cover exactly the cell's rectangle, without a frame taking room. A scroll
    // maximum of 0 shows both lines fit without scrolling.
    QCOMPARE(editor->geometry(), table.visualRect(table.model()->index(0, 0)));
    QCOMPARE(editor->frameShape(), QFrame::NoFrame);
    QCOMPARE(editor->verticalScrollBar()->maximum(), 0);

    // The row is no taller than needed: a third line does not fit it, and the editor grows over the row below to
    // show it rather than scroll.
    const int rowHeight = editor->height();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("more"));
    // The check is retried until kWorkTimeoutMs, so growth that happens only after later events
    // are handled still counts.
    QTRY_VERIFY_WITH_TIMEOUT(editor->height() > rowHeight, kWorkTimeoutMs);
    // After growing, the editor still has no scroll range: it grew enough to show all three lines.
    QCOMPARE(editor->verticalScrollBar()->maximum(), 0);
}

void TestCellEditor::commitOpenEditorSavesPendingText()
{
    Table table(QStringLiteral("before"));
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // With no editor open there is nothing to commit, and the call says so by returning false.
    QCOMPARE(CellEditorDelegate::commitOpenEditor(&table), false);

    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("after"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("more"));

    // True means an editor was open and its pending text, line break included, was written to the
    // cell before it closed.
    QCOMPARE(CellEditorDelegate::commitOpenEditor(&table), true);
    QCOMPARE(table.cell()->text(), QStringLiteral("after\nmore"));
    QCOMPARE(table.isEditing(), false);
    // A second call finds no editor left, because the first one closed it.
    QCOMPARE(CellEditorDelegate::commitOpenEditor(&table), false);
}

void TestCellEditor::longTextIsCutForDisplayOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // most is the delegate's display limit, used here so the rows follow its value rather than a
    // fixed number.
    const int most = CellEditorDelegate::kDisplayCharacters;
    const QString ellipsis = QString(QChar(0x2026));
    // Qt shows a line break as a line separator.
    QTest::newRow("a subtitle of two lines is shown whole")
        << QStringLiteral("Where were you\nlast night?") << QStringLiteral("Where were you\u2028last night?");
    // A text of exactly most characters is shown whole, without an ellipsis.
    QTest::newRow("as long as shown") << QString(most, QLatin1Char('a')) << QString(most, QLatin1Char('a'));
    // One character over the limit shows the first most characters followed by U+2026, the
    // horizontal ellipsis.
    QTest::newRow("one character more") << QString(most + 1, QLatin1Char('a'))
                                        << QString(most, QLatin1Char('a')) + ellipsis;
    QTest::newRow("twenty thousand characters")
        << QString(20000, QLatin1Char('x')) << QString(most, QLatin1Char('x')) + ellipsis;
    // A character outside the BMP is never split in half at the cut.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // most - 1 letters come before two characters of two UTF-16 units each. A cut at most units
    // would keep half of the first pair, so the whole character goes, and the text shown is most -
    // 1 letters and the ellipsis.
    QTest::newRow("no half of a surrogate pair")
        << QString(most - 1, QLatin1Char('a')) + emoji + emoji << QString(most - 1, QLatin1Char('a')) + ellipsis;
}

// What is translated, edited and saved is the cell's data: only its painting is cut.
void TestCellEditor::longTextIsCutForDisplayOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    Table table(text);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QAbstractItemDelegate *delegate = table.itemDelegate();
    // displayText is called directly with the cell's display data. The cast holds because the
    // Table constructor installed a CellEditorDelegate as the item delegate.
    QCOMPARE(
        static_cast<const CellEditorDelegate *>(delegate)->displayText(table.cell()->data(Qt::DisplayRole), QLocale()),
        shown);
    // The model still holds the full text after the cut text was worked out.
    QCOMPARE(table.cell()->text(), text);

    QPlainTextEdit *editor = table.openEditor();
    QVERIFY(editor);
    // The editor receives the full text, not the cut one, so editing never loses characters past
    // the limit.
    QCOMPARE(editor->toPlainText(), text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Committing without changes writes the full text back unchanged.
    QCOMPARE(table.cell()->text(), text);
}

// QTEST_MAIN creates a full application object, needed here because the tests show widgets.
QTEST_MAIN(TestCellEditor)
#include "tst_celleditor.moc"
