/*
 * Exercises how the main window handles a subtitle file that is not valid UTF-8: it refuses the
 * file in the status bar, opens an EncodingDialog that ranks candidate encodings and previews the
 * text, and then loads, translates and saves the film according to the person's choice. Each test
 * writes raw bytes into the fixture's directory, calls openChosenFile, waits for the dialog
 * through openedDialog, and then checks the dialog's list, preview and unreadable-character label
 * along with the window's table, status bar and `sf` state. The `filmIn` helper builds the bytes
 * by rendering texts with `subrip` and re-encoding them through a QTextCodec, so every row knows
 * exactly which encoding is right. The fixture's fake translator records its requests, which lets
 * the tests check the decoded texts it was given.
 */
#include "ui/encodingDialog.h"
#include "windowTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCodec>

namespace
{

// `texts` as a film in `encoding`, with a byte-order mark first when asked.
QByteArray filmIn(const QByteArray &encoding, const QStringList &texts, bool byteOrderMark = false)
{
    QString text = QString::fromUtf8(subrip(texts));
    if (byteOrderMark)
        text.prepend(QChar(QChar::ByteOrderMark));
    // IgnoreHeader stops the codec from writing a byte-order mark of its own, so the bytes carry
    // one only when `byteOrderMark` put one in the text.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(encoding)->fromUnicode(text.constData(), text.size(), &state);
}

// Listed by the fixture before every test; tests compare against it to show that a refused or
// cancelled file left the earlier film in place.
const QStringList kFilmTexts = { QStringLiteral("Hello"), QStringLiteral("Two lines") };

} // namespace

class TestEncodingWindow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // QTest calls init before each test function and each data row, and cleanup after it, so every
    // case starts with a fresh window listing kFilmTexts.
    void init() { setUp(kFilmTexts); }
    void cleanup() { tearDown(); }

    void acceptedEncodingIsTranslatedAndSavedAsUtf8_data();
    void acceptedEncodingIsTranslatedAndSavedAsUtf8();
    void cancelKeepsTheRefusal();
    void previewFollowsTheSelection();
    void anotherFileIsReadAsUtf8();
    void noDialogForBytesThatAreNoSubtitles();
    void choiceIsForgottenOnceTheFileIsConverted();
    void unreadableCharactersAreCountedAndSaid_data();
    void unreadableCharactersAreCountedAndSaid();

private:
    // The dialog the window opened, once it shows.
    EncodingDialog *openedDialog();
};

EncodingDialog *TestEncodingWindow::openedDialog()
{
    EncodingDialog *dialog = nullptr;
    // The QTRY macros return from the enclosing function on failure, which needs a void function,
    // so they run inside a lambda; QTest still records the failure, and callers check for a null
    // result.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = window->findChild<EncodingDialog *>()) && dialog->isVisible(), kWorkTimeoutMs);
    }();
    return dialog;
}

void TestEncodingWindow::acceptedEncodingIsTranslatedAndSavedAsUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("first"); // the candidate on top, which Enter takes
    QTest::addColumn<QStringList>("texts");

    const QStringList english = { QString::fromUtf8("I don\u2019t know."), QString::fromUtf8("It\u2019s late.") };
    QTest::newRow("English Windows-1252, curly apostrophes")
        << filmIn("WINDOWS-1252", english) << "WINDOWS-1252" << english;
    const QStringList hebrew
        = { QString::fromUtf8("\u05d0\u05e0\u05d9 \u05dc\u05d0 \u05d9\u05d5\u05d3\u05e2 \u05e2\u05dc "
                              "\u05de\u05d4 \u05d0\u05ea\u05d4 \u05de\u05d3\u05d1\u05e8."),
              QString::fromUtf8("\u05e0\u05ea\u05e8\u05d0\u05d4 \u05de\u05d7\u05e8 \u05d1\u05d1\u05d5\u05e7\u05e8.") };
    QTest::newRow("Hebrew Windows-1255") << filmIn("WINDOWS-1255", hebrew) << "WINDOWS-1255" << hebrew;
    const QStringList russian
        = { QString::fromUtf8("\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?"),
              QString::fromUtf8("\u042f \u043d\u0435 \u0437\u043d\u0430\u044e, \u0447\u0442\u043e \u044d\u0442\u043e "
                                "\u0437\u043d\u0430\u0447\u0438\u0442.") };
    QTest::newRow("Russian Windows-1251") << filmIn("WINDOWS-1251", russian) << "WINDOWS-1251" << russian;
    // With a byte-order mark, the row expects the dialog to name the generic "UTF-32" candidate
    // rather than the little-endian one the bytes were written in.
    QTest::newRow("Russian UTF-32LE with BOM") << filmIn("UTF-32LE", russian, true) << "UTF-32" << russian;
    const QStringList simplified
        = { QString::fromUtf8("\u6211\u4eec\u660e\u5929\u65e9\u4e0a\u516b\u70b9\u5728\u706b\u8f66\u7ad9\u89c1\u9762"
                              "\u3002"),
              QString::fromUtf8("\u4f60\u4e3a\u4ec0\u4e48\u4e0d\u544a\u8bc9\u6211\u8fd9\u4ef6\u4e8b\u60c5\uff1f") };
    QTest::newRow("Chinese GB18030") << filmIn("GB18030", simplified) << "GB18030" << simplified;
    const QStringList traditional
        = { QString::fromUtf8("\u6211\u5011\u660e\u5929\u65e9\u4e0a\u516b\u9ede\u5728\u706b\u8eca\u7ad9\u898b\u9762"
                              "\u3002"),
              QString::fromUtf8("\u4f60\u70ba\u4ec0\u9ebc\u4e0d\u544a\u8a34\u6211\u9019\u4ef6\u4e8b\u60c5\uff1f") };
    QTest::newRow("Chinese Big5") << filmIn("BIG5", traditional) << "BIG5" << traditional;
    // 哋 咗 嘢 喺 are in Big5-HKSCS alone.
    const QStringList cantonese
        = { QString::fromUtf8("\u4f62\u54cb\u98df\u5497\u98ef\u3002"), QString::fromUtf8("\u5622\u55ba\u5ea6\u3002") };
    QTest::newRow("Cantonese Big5-HKSCS") << filmIn("BIG5-HKSCS", cantonese) << "BIG5-HKSCS" << cantonese;
    // Without a byte-order mark the byte order must come from the content, so these rows expect
    // the explicit LE or BE name on top.
    QTest::newRow("Russian UTF-16LE without BOM") << filmIn("UTF-16LE", russian) << "UTF-16LE" << russian;
    QTest::newRow("Chinese UTF-16BE without BOM") << filmIn("UTF-16BE", simplified) << "UTF-16BE" << simplified;
}

void TestEncodingWindow::acceptedEncodingIsTranslatedAndSavedAsUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, first);
    QFETCH(QStringList, texts);

    const QString path = dir->filePath(QStringLiteral("downloaded.srt"));
    QVERIFY(writeFile(path, bytes));
    window->openChosenFile(path);
    // The refusal is shown as ever, naming the candidate the dialog puts first.
    QVERIFY2(statusText(*window).startsWith(QStringLiteral("无法读取字幕文件: ")), qPrintable(statusText(*window)));
    // For example, the Hebrew row expects the hint "iconv -f WINDOWS-1255 -t UTF-8".
    QVERIFY2(statusText(*window).contains(QStringLiteral("iconv -f %1 -t UTF-8").arg(first)),
        qPrintable(statusText(*window)));

    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    // List items read as the encoding name followed by " (" and a description, as in "KOI8-R
    // (Russian)".
    QVERIFY2(dialog->listWidgetEncodings->item(0)->text().startsWith(first + QLatin1String(" (")),
        qPrintable(dialog->listWidgetEncodings->item(0)->text()));
    // Before anyone touches the list, the chosen encoding is the top candidate.
    QCOMPARE(dialog->chosenEncoding(), first.toLatin1());
    QVERIFY2(dialog->plainTextEditPreview->toPlainText().startsWith(texts.first()),
        qPrintable(dialog->plainTextEditPreview->toPlainText()));
    // Enter takes the first candidate.
    QTest::keyClick(dialog->listWidgetEncodings, Qt::Key_Return);
    // The table may fill after the key press, so this polls for up to kWorkTimeoutMs.
    QTRY_COMPARE_WITH_TIMEOUT(column(window->tableWidget, 0), texts, kWorkTimeoutMs);
    QCOMPARE(window->sf.filePath, path);
    QCOMPARE(statusText(*window), QStringLiteral("Loaded %1 text should be translated.").arg(texts.size()));

    // A change of language reads the file again, in the same encoding.
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    // With the items dropped, the translated rows below can only come from reading the file again
    // with the remembered encoding.
    QVERIFY(!window->sf.items.has_value());
    window->on_pushButtonTranslate_clicked();
    QStringList translated;
    for (const QString &text : texts)
        translated.append(QStringLiteral("[en] ") + text);
    QTRY_COMPARE_WITH_TIMEOUT(column(window->tableWidget, 1), translated, kWorkTimeoutMs);
    // The translator received the decoded Unicode texts, not the raw source bytes.
    QCOMPARE(fake->requests.last().texts, texts);

    window->on_pushButtonSaveFile_clicked();
    // The output name is the source base name, a hyphen and the target language code:
    // downloaded.srt with "en" becomes downloaded-en.srt.
    const QString target = dir->filePath(QStringLiteral("downloaded-en.srt"));
    QCOMPARE(statusText(*window), QStringLiteral("已保存... ") + QDir::toNativeSeparators(target));
    const QByteArray saved = readAll(target);
    // `subrip` yields UTF-8, so this shows the output is UTF-8 whatever the source encoding was.
    QCOMPARE(saved, subrip(translated));
    QCOMPARE(readAll(path), bytes); // the source stays as it was
}

void TestEncodingWindow::cancelKeepsTheRefusal()
{
    // A good film is loaded first so that there is earlier state to compare against after the
    // cancel.
    window->openChosenFile(filmPath);
    const QString path = dir->filePath(QStringLiteral("russian.srt"));
    QVERIFY(writeFile(path,
        filmIn("WINDOWS-1251",
            { QString::fromUtf8(
                "\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?") })));
    window->openChosenFile(path);
    const QString refusal = statusText(*window);
    QVERIFY2(refusal.contains(QLatin1String("invalid UTF-8")), qPrintable(refusal));

    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    QTest::keyClick(dialog->listWidgetEncodings, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<EncodingDialog *>(), kWorkTimeoutMs);
    // Escape leaves the refusal text in the status bar, and the previously open film stays current
    // and listed.
    QCOMPARE(statusText(*window), refusal);
    QCOMPARE(window->sf.filePath, filmPath);
    QCOMPARE(column(window->tableWidget, 0), kFilmTexts);
}

void TestEncodingWindow::previewFollowsTheSelection()
{
    const QString russian
        = QString::fromUtf8("\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?");
    const QString path = dir->filePath(QStringLiteral("russian.srt"));
    QVERIFY(writeFile(path, filmIn("WINDOWS-1251", { russian })));
    window->openChosenFile(path);
    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->plainTextEditPreview->toPlainText(), russian);

    const QList<QListWidgetItem *> koi8
        = dialog->listWidgetEncodings->findItems(QStringLiteral("KOI8-R (Russian)"), Qt::MatchExactly);
    QCOMPARE(koi8.size(), 1);
    dialog->listWidgetEncodings->setCurrentItem(koi8.first());
    // The expected preview: the Windows-1251 bytes of the file decoded as KOI8-R, which is what
    // choosing the wrong candidate should show.
    const QString mojibake
        = QTextCodec::codecForName("KOI8-R")->toUnicode(QTextCodec::codecForName("WINDOWS-1251")->fromUnicode(russian));
    QCOMPARE(dialog->plainTextEditPreview->toPlainText(), mojibake);
    // OK lists the file as selected: the person sees what was chosen.
    dialog->accept();
    QCOMPARE(column(window->tableWidget, 0), QStringList({ mojibake }));
    QCOMPARE(window->sf.sourceEncoding, QByteArray("KOI8-R"));
}

void TestEncodingWindow::anotherFileIsReadAsUtf8()
{
    const QString path = dir->filePath(QStringLiteral("russian.srt"));
    QVERIFY(writeFile(path,
        filmIn("WINDOWS-1251",
            { QString::fromUtf8(
                "\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?") })));
    window->openChosenFile(path);
    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    dialog->accept();
    QCOMPARE(window->sf.sourceEncoding, QByteArray("WINDOWS-1251"));

    window->openChosenFile(filmPath);
    // An empty sourceEncoding marks a file read as UTF-8; opening the valid film clears the
    // earlier choice and shows no dialog.
    QCOMPARE(window->sf.sourceEncoding, QByteArray());
    QCOMPARE(column(window->tableWidget, 0), kFilmTexts);
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<EncodingDialog *>(), kWorkTimeoutMs);
}

void TestEncodingWindow::noDialogForBytesThatAreNoSubtitles()
{
    const QString path = dir->filePath(QStringLiteral("binary.srt"));
    QByteArray bytes(4096, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(0x80 + (i * 37) % 0x80);
    QVERIFY(writeFile(path, bytes));
    window->openChosenFile(path);
    QVERIFY2(statusText(*window).endsWith(QLatin1String("invalid UTF-8")), qPrintable(statusText(*window)));
    QVERIFY(!window->findChild<EncodingDialog *>());
}

void TestEncodingWindow::choiceIsForgottenOnceTheFileIsConverted()
{
    const QStringList russian
        = { QString::fromUtf8("\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?"),
              QString::fromUtf8("\u042f \u043d\u0435 \u0437\u043d\u0430\u044e.") };
    const QString path = dir->filePath(QStringLiteral("russian.srt"));
    QVERIFY(writeFile(path, filmIn("WINDOWS-1251", russian)));
    window->openChosenFile(path);
    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    dialog->accept();
    QCOMPARE(column(window->tableWidget, 0), russian);

    // The status bar's iconv hint followed while the film is listed.
    QVERIFY(writeFile(path, subrip(russian)));
    window->comboBoxDeSt->setCurrentText(QStringLiteral("en"));
    window->on_pushButtonTranslate_clicked();
    QStringList translated;
    for (const QString &text : russian)
        translated.append(QStringLiteral("[en] ") + text);
    QTRY_COMPARE_WITH_TIMEOUT(column(window->tableWidget, 1), translated, kWorkTimeoutMs);
    QCOMPARE(fake->requests.last().texts, russian);
    // The expectations show that the reread takes the rewritten file as UTF-8 and drops the
    // remembered encoding, instead of decoding its bytes as Windows-1251 again.
    QCOMPARE(window->sf.sourceEncoding, QByteArray());
}

void TestEncodingWindow::unreadableCharactersAreCountedAndSaid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("first"); // the candidate on top
    QTest::addColumn<int>("unreadable"); // in it, which the dialog and the status bar say
    QTest::addColumn<QStringList>("texts"); // listed
    QTest::addColumn<QString>("keptAsWritten"); // what the status bar says of lines kept as written

    const QString replacement(QChar::ReplacementCharacter);
    const QStringList russian
        = { QString::fromUtf8("\u0413\u0434\u0435 \u0442\u044b \u0431\u044b\u043b \u0432\u0447\u0435\u0440\u0430?"),
              QString::fromUtf8("\u042f \u043d\u0435 \u0437\u043d\u0430\u044e.") };
    // The last two bytes of a UTF-8 byte-order mark: a file cut from a longer one.
    // Its first number line then starts with them: kept as written, and said so.
    QTest::newRow("UTF-8 that starts mid-character")
        << QByteArray("\xBB\xBF" + subrip(russian)) << "UTF-8" << 2 << russian
        << " 1 line not in the usual form is kept as written: line 1.";
    QByteArray cut = subrip(russian);
    // The lone trailing byte left behind decodes to a single replacement character, so the row
    // expects 1 unreadable character and b replaced in the first text.
    cut.remove(cut.indexOf("\xD0\xB1"), 1); // the first byte of б
    QStringList cutTexts = russian;
    cutTexts[0].replace(QString::fromUtf8("\u0431"), replacement);
    QTest::newRow("UTF-8 with a character cut") << cut << "UTF-8" << 1 << cutTexts << QString();
    QTest::newRow("Windows-1251") << filmIn("WINDOWS-1251", russian) << "WINDOWS-1251" << 0 << russian << QString();
}

void TestEncodingWindow::unreadableCharactersAreCountedAndSaid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, first);
    QFETCH(int, unreadable);
    QFETCH(QStringList, texts);
    QFETCH(QString, keptAsWritten);

    const QString path = dir->filePath(QStringLiteral("film.srt"));
    QVERIFY(writeFile(path, bytes));
    window->openChosenFile(path);
    EncodingDialog *dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->chosenEncoding(), first.toLatin1());
    // isVisibleTo checks the label relative to the dialog, so the result does not depend on
    // window-system state; the label shows only when something is unreadable.
    QCOMPARE(dialog->labelUnreadable->isVisibleTo(dialog), unreadable > 0);
    if (unreadable > 0)
        QVERIFY2(dialog->labelUnreadable->text().startsWith(QStringLiteral("%1 character").arg(unreadable)),
            qPrintable(dialog->labelUnreadable->text()));

    QTest::keyClick(dialog->listWidgetEncodings, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(column(window->tableWidget, 0), texts, kWorkTimeoutMs);
    // For example, the first row expects "Loaded 2 text should be translated. 2 characters cannot
    // be read in UTF-8." followed by the kept-as-written sentence; the Windows-1251 row adds
    // nothing.
    QString loaded = QStringLiteral("Loaded %1 text should be translated.").arg(texts.size());
    if (unreadable == 1)
        loaded += QStringLiteral(" 1 character cannot be read in %1.").arg(first);
    else if (unreadable > 1)
        loaded += QStringLiteral(" %1 characters cannot be read in %2.").arg(unreadable).arg(first);
    QCOMPARE(statusText(*window), loaded + keptAsWritten);
}

// QTEST_MAIN builds the application object and runs the private slots; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEncodingWindow)
#include "tst_encodingwindow.moc"
