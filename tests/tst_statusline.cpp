// The status bar as a person reads it: one message at a time, a long reason whole, and an answer wherever an
// action cannot do what was asked.
#include "windowTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QtTest>

namespace
{

// Closes every modal box that opens while it lives (the help page's warning).
class BoxCloser : public QObject
{
public:
    BoxCloser() { arm(); }
    int closed = 0;

private:
    void arm()
    {
        QTimer::singleShot(20, this, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
                ++closed;
            }
            arm();
        });
    }
};

enum class Twice { Save, SaveRefused, TranslateFailing, TranslateWithNothingListed, NotFound };

} // namespace

Q_DECLARE_METATYPE(Twice)

class TestStatusLine : public QObject, private WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void oneMessageAtATime_data();
    void oneMessageAtATime();
    void longReasonReadWhole();
    void answersWhereItWasSilent_data();
    void answersWhereItWasSilent();
    void answersDuringATranslate_data();
    void answersDuringATranslate();
    void typosKeptAsWrittenAreNamed();

private:
    QLabel *line() const { return window->findChild<QLabel *>(QStringLiteral("labelStatusMessage")); }
    // What the bar paints itself, its items left out: no text at all.
    bool barDrawsNoText() const;
    void emitShortcut(const QString &keys);
    void translateInto(const QString &language);
};

void TestStatusLine::init()
{
    setUp({ QStringLiteral("Hello"), QStringLiteral("Two\nlines"), QStringLiteral("Bye") });
}

void TestStatusLine::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    tearDown();
}

bool TestStatusLine::barDrawsNoText() const
{
    QStatusBar *bar = window->statusBar();
    QImage image(bar->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    bar->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The size grip at the right end is no text.
    const int right = bar->width() - 20;
    const QRgb background = image.pixel(1, bar->height() / 2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < right; ++x) {
            if (image.pixel(x, y) != background && y > 2 && y < image.height() - 2)
                return false;
        }
    }
    return true;
}

void TestStatusLine::emitShortcut(const QString &keys)
{
    for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(keys) && shortcut->isEnabled()) {
            emit shortcut->activated();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no shortcut on ") + keys));
}

void TestStatusLine::translateInto(const QString &language)
{
    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(language);
    translateAndWait(*window);
}

void TestStatusLine::oneMessageAtATime_data()
{
    QTest::addColumn<Twice>("action");
    QTest::addColumn<QString>("message");

    // The message of a save names the file, known once the test runs.
    QTest::newRow("saved twice") << Twice::Save << QString();
    QTest::newRow("save refused twice") << Twice::SaveRefused << "没有翻译任何条目,不需要保存...";
    QTest::newRow("Translate failing twice")
        << Twice::TranslateFailing
        << "翻译失败: the service blocked requests from this network (HTTP 429 from every address); try again later";
    QTest::newRow("Translate with nothing listed twice")
        << Twice::TranslateWithNothingListed << "没有载入字幕文件,无法获取翻译的内容...";
    QTest::newRow("file not found twice") << Twice::NotFound << "Not Found: /no/such/film.srt";
}

// The same outcome twice in a row (a second Ctrl+S, a second failing Translate) once showed the message and the kept
// outcome drawn over each other. One line shows it, readable, while the message lasts and after it times out.
void TestStatusLine::oneMessageAtATime()
{
    QFETCH(Twice, action);
    QFETCH(QString, message);

    if (action == Twice::Save || action == Twice::SaveRefused)
        window->openChosenFile(filmPath);
    if (action == Twice::Save) {
        window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
        translateAndWait(*window);
        message = savedMessage(dir->filePath(QStringLiteral("film-en.srt")));
    }
    if (action == Twice::TranslateFailing) {
        window->openChosenFile(filmPath);
        fake->setDefaultMode(FakeTranslateServer::Mode::Http429Html);
    }
    for (int time = 0; time < 2; ++time) {
        switch (action) {
        case Twice::Save:
        case Twice::SaveRefused:
            window->on_pushButtonSaveFile_clicked();
            break;
        case Twice::TranslateFailing:
        case Twice::TranslateWithNothingListed:
            translateAndWait(*window);
            break;
        case Twice::NotFound:
            window->openChosenFile(QStringLiteral("/no/such/film.srt"));
            break;
        }
        QCOMPARE(statusText(*window), message);
        QCOMPARE(line()->text(), message);
        QCoreApplication::processEvents();
        QVERIFY(barDrawsNoText());
    }
    // Timed out, the outcome stays on the same line until the next action, and still nothing is drawn under it.
    window->statusBar()->clearMessage();
    QCOMPARE(line()->text(), message);
    QCOMPARE(line()->toolTip(), message);
    QVERIFY(barDrawsNoText());
    // A message from elsewhere (a status tip) takes the line while it lasts.
    window->statusBar()->showMessage(QStringLiteral("A tip"));
    QCOMPARE(line()->text(), QStringLiteral("A tip"));
    QVERIFY(barDrawsNoText());
    window->statusBar()->clearMessage();
    QCOMPARE(line()->text(), message);
}

// A reason longer than the line wraps at the window's smallest size: every word shows, left of "N to review (F8)",
// selectable and whole in its tooltip. A short message keeps the bar one line high.
void TestStatusLine::longReasonReadWhole()
{
    window->resize(window->minimumSize());
    // The film in a folder with a long name, so that the failure names a long path.
    const QString folder
        = dir->filePath(QStringLiteral("a folder whose name runs on, as the names of seasons often do"));
    filmPath = folder + QStringLiteral("/film.srt");
    // Shown a tenth of a second: too fast to read, so the row is flagged.
    QVERIFY(writeFile(filmPath, subrip({ QStringLiteral("Hello, and welcome back to the show") }, 100)));
    translateInto(QStringLiteral("en"));
    QCoreApplication::processEvents();
    const int oneLine = window->statusBar()->height();
    QVERIFY2(oneLine < 2 * line()->fontMetrics().lineSpacing() + 12, qPrintable(QString::number(oneLine)));

    QVERIFY(QDir(folder).mkdir(QStringLiteral("film-en.srt")));
    window->on_pushButtonSaveFile_clicked();
    const QString failure = saveFailedMessage(
        QDir::toNativeSeparators(folder + QStringLiteral("/film-en.srt")) + QStringLiteral(": is a directory"));
    QCOMPARE(statusText(*window), failure);
    auto *reviewCount = window->findChild<QLabel *>(QStringLiteral("labelReviewCount"));
    QVERIFY(reviewCount && reviewCount->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(line()->height() >= line()->heightForWidth(line()->width()), kWorkTimeoutMs);
    QVERIFY2(line()->height() > line()->fontMetrics().lineSpacing() * 3 / 2, "the reason does not wrap");
    QVERIFY(line()->geometry().right() < reviewCount->geometry().left());
    QCOMPARE(line()->text(), failure);
    QCOMPARE(line()->toolTip(), failure);
    QVERIFY(line()->textInteractionFlags() & Qt::TextSelectableByMouse);
    line()->setSelection(0, failure.size());
    QCOMPARE(line()->selectedText(), failure);
    QVERIFY(barDrawsNoText());
}

void TestStatusLine::answersWhereItWasSilent_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("message");

    QTest::newRow("F8 with nothing flagged") << "F8" << true << "Nothing to review: no row is flagged.";
    QTest::newRow("Shift+F8 with nothing flagged") << "Shift+F8" << true << "Nothing to review: no row is flagged.";
    QTest::newRow("F8 before any Translate") << "F8" << false << "Nothing to review: no row is flagged.";
    // Offscreen, no program opens a file.
    QTest::newRow("F1 without a browser") << "F1" << false << "No browser could open the help page: %1";
    QTest::newRow("Ctrl+H without a browser") << "Ctrl+H" << false << "No browser could open the help page: %1";
    QTest::newRow("Open Folder without a file manager") << "Open Folder" << true << "No file manager could open %1";
}

void TestStatusLine::answersWhereItWasSilent()
{
    QFETCH(QString, keys);
    QFETCH(bool, translated);
    QFETCH(QString, message);

    if (translated)
        translateInto(QStringLiteral("en"));
    else
        window->openChosenFile(filmPath);
    BoxCloser closer;
    if (keys == QLatin1String("Open Folder")) {
        window->on_pushButtonSaveFile_clicked();
        auto *openFolder = window->findChild<QPushButton *>(QStringLiteral("pushButtonOpenFolder"));
        QVERIFY(openFolder);
        openFolder->click();
        message = message.arg(QDir::toNativeSeparators(dir->path()));
    } else {
        emitShortcut(keys);
        message = message.arg(QDir::toNativeSeparators(QUrl(window->helpURL).toLocalFile()));
    }
    QCOMPARE(statusText(*window), message);
}

void TestStatusLine::answersDuringATranslate_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");

    const QString saveWaits
        = QStringLiteral("Saving waits for the Translate to end; Esc or Cancel stops it, keeping what came back.");
    const QString editWaits = QStringLiteral(
        "The table can be edited once the Translate ends; Esc or Cancel stops it, keeping what came back.");
    QTest::newRow("Ctrl+S") << "Ctrl+S" << saveWaits;
    QTest::newRow("Ctrl+Shift+S") << "Ctrl+Shift+S" << saveWaits;
    QTest::newRow("a letter typed into a cell") << "x" << editWaits;
    QTest::newRow("F2 on a cell") << "F2" << editWaits;
    QTest::newRow("a cell double-clicked") << "double-click" << editWaits;
    QTest::newRow("F8") << "F8"
                        << "Rows to review are flagged once the Translate ends.";
}

// While a Translate runs, what waits for its end says so, and does nothing else: the keys go through the window's
// shortcut map as a person's would, the table's cells stay as they were.
void TestStatusLine::answersDuringATranslate()
{
    QFETCH(QString, input);
    QFETCH(QString, message);

    window->openChosenFile(filmPath);
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->tableWidget->setFocus();
    window->tableWidget->setCurrentCell(1, 1);
    fake->setLatencyMs(500);
    QString during;
    QStringList cellsDuring;
    int currentRowDuring = -1;
    bool editorOpened = false;
    connect(fake, &FakeTranslateServer::requestReceived, window, [&] {
        if (!during.isNull())
            return;
        QWidget *table = window->tableWidget;
        if (input == QLatin1String("double-click")) {
            const QRect cell = window->tableWidget->visualItemRect(window->tableWidget->item(1, 1));
            QTest::mouseDClick(window->tableWidget->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        } else {
            const QKeySequence keys(input);
            QTest::keySequence(table, keys);
        }
        editorOpened = window->tableWidget->findChild<QPlainTextEdit *>() != nullptr
            && window->tableWidget->findChild<QPlainTextEdit *>()->isVisible();
        during = statusText(*window);
        cellsDuring = column(window->tableWidget, 1);
        currentRowDuring = window->tableWidget->currentRow();
    });
    translateAndWait(*window);
    QCOMPARE(during, message);
    QCOMPARE(cellsDuring, QStringList({ QString(), QString(), QString() }));
    QCOMPARE(currentRowDuring, 1);
    QVERIFY(!editorOpened);
    // Nothing was saved meanwhile, and the Translate ended as it would have.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("film-en.srt"))));
    QCOMPARE(statusText(*window), QStringLiteral("Translated 3 strings..."));
}

// Typos the reader lets pass are written back as they were: the listing says how many, and where.
void TestStatusLine::typosKeptAsWrittenAreNamed()
{
    QVERIFY(writeFile(filmPath,
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n"
        "2\r\n00:00:03,0000 --> 00:00:04,000\r\nTwo\r\n\r\n"
        "3 x\r\n00:00:05,000 -> 00:00:06,000\r\nBye\r\n"));
    window->openChosenFile(filmPath);
    QCOMPARE(statusText(*window),
        QStringLiteral("Loaded 3 text should be translated. 3 lines not in the usual form are kept as written: lines "
                       "6, 9, 10."));
}

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
