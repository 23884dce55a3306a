#pragma once

// Helpers shared by the tests that drive the window headless.

#include "fakeTranslateServer.h"
#include "mainwindow.h"
#include "testFiles.h"
#include "testTimeouts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStatusBar>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// A SubRip file with one entry per text: CRLF, entry i at second i % 60, shown for `durationMs`.
inline QByteArray subrip(const QStringList &texts, int durationMs = 900)
{
    const auto time = [](qint64 ms) {
        return QStringLiteral("%1:%2:%3,%4")
            .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
            .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    QByteArray out;
    for (int i = 0; i < texts.size(); ++i) {
        const qint64 start = (i % 60) * 1000;
        out += QByteArray::number(i + 1) + "\r\n";
        out += (time(start) + QStringLiteral(" --> ") + time(start + durationMs) + QStringLiteral("\r\n")).toUtf8();
        out += texts.at(i).toUtf8().replace('\n', "\r\n") + "\r\n\r\n";
    }
    return out;
}

// The texts of one table column, with rows that have no cell marked.
// The window's message box of that name that shows now, if any.
inline QMessageBox *openBox(const MainWindow &window, const QString &objectName)
{
    const auto boxes = window.findChildren<QMessageBox *>(objectName);
    for (QMessageBox *box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Clicks the button of `box` labelled `text`.
inline void clickButton(QMessageBox *box, const QString &text)
{
    const auto buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}

inline QStringList column(const QTableWidget *table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, col);
        texts.append(item ? item->text() : QStringLiteral("<no cell>"));
    }
    return texts;
}

inline QString statusText(MainWindow &window)
{
    return window.statusBar()->currentMessage();
}

// What a save shows: its message, then the file written.
inline QString savedMessage(const QString &path)
{
    return QStringLiteral("已保存... ") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// What a failed save shows: its message, then why.
inline QString saveFailedMessage(const QString &reason)
{
    return QStringLiteral("保存失败... ") + reason;
}

// Presses Translate, as the button does, and waits for the job it starts to end. The wait is far above any
// real delay; a fake that hangs on purpose is ended by the test's own cancel or time-out.
inline void translateAndWait(MainWindow &window)
{
    window.on_pushButtonTranslate_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isTranslating(), 120000);
}

// Sends the window's translations to `host` (both hosts and the mirror), with no pauses; a block of every address
// ends the Translate at once, unless a test waits it out. The time-out is far above any real delay on a loaded
// machine: a fake that hangs on purpose is ended by a cancel, or the test sets its own.
inline void useTestService(MainWindow &window, const QString &host)
{
    window.translateHosts = QStringList({ host, host });
    window.translateOptions.mirrorHost = host;
    window.translateOptions.chunkPauseMs = 0;
    window.translateOptions.blockBackoffMs = 0;
    window.translateOptions.blockWaitLimitMs = 0;
    window.translateOptions.transferTimeoutMs = 30000;
    // The numbered lines of these films ("line 1", "line 2") would run on as one sentence; the suites count texts
    // as listed, and sentences over several entries have suites of their own.
    window.translateOptions.groupSentences = false;
}

// What a window test starts from: a film of given texts in a fresh directory, and the window shown and
// wired to a loopback fake service. A test class derives from it and calls setUp() and tearDown() from its
// init() and cleanup().
class WindowFixture
{
protected:
    void setUp(const QStringList &filmTexts, int durationMs = 900)
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        filmPath = dir->filePath(QStringLiteral("film.srt"));
        QVERIFY(writeFile(filmPath, subrip(filmTexts, durationMs)));
        fake = new FakeTranslateServer;
        QVERIFY(fake->listen());
        window = new MainWindow;
        useTestService(*window, fake->baseUrl());
        asked.clear();
        unsavedWorkAnswers.clear();
        confirmAnswers.clear();
        partialSaveAnswers.clear();
        answerQuestionsOf(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // No question of `questioned` ever waits for a person: each is recorded and gets the next answer given, else
    // Cancel or No.
    void answerQuestionsOf(MainWindow *questioned)
    {
        questioned->askUnsavedWork = [this](const QString &text, const QString &discardLabel) {
            asked.append(text + QStringLiteral(" [") + discardLabel + QLatin1Char(']'));
            return unsavedWorkAnswers.isEmpty() ? UnsavedWorkAnswer::Cancel : unsavedWorkAnswers.takeFirst();
        };
        questioned->askToConfirm = [this](const QString &text, const QString &yesLabel) {
            asked.append(text + QStringLiteral(" [") + yesLabel + QLatin1Char(']'));
            return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
        };
        questioned->askPartialSave = [this](const QString &text) {
            asked.append(text + QStringLiteral(" [Source Text|Empty Lines]"));
            return partialSaveAnswers.isEmpty() ? PartialSaveAnswer::Cancel : partialSaveAnswers.takeFirst();
        };
    }

    // Selects every row and presses Translate Selected Rows, agreeing to replace translations made by hand if asked,
    // and waits for the job it starts to end: a Translate that has every row to send.
    void translateEveryRowAgain() { translateEveryRowAgainIn({}); }
    // The same for `rows` only (none: every row).
    void translateEveryRowAgainIn(const QVector<int> &rows)
    {
        if (rows.isEmpty()) {
            window->tableWidget->selectAll();
        } else {
            window->tableWidget->clearSelection();
            for (const int row : rows)
                window->tableWidget->selectRow(row);
        }
        const int questions = asked.size();
        confirmAnswers.prepend(true);
        window->translateSelectedRows();
        if (asked.size() == questions)
            confirmAnswers.removeFirst();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isTranslating(), 120000);
    }

    void tearDown()
    {
        delete window;
        window = nullptr;
        delete fake;
        fake = nullptr;
        delete dir;
        dir = nullptr;
    }

    QTemporaryDir *dir = nullptr;
    FakeTranslateServer *fake = nullptr;
    MainWindow *window = nullptr;
    QString filmPath;
    // The questions the window asked, each followed by the label of its button to go on, and the answers the next
    // ones get.
    QStringList asked;
    QList<UnsavedWorkAnswer> unsavedWorkAnswers;
    QList<bool> confirmAnswers;
    QList<PartialSaveAnswer> partialSaveAnswers;
};
