#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// What to do with work that is not saved, before it would be lost.
enum class UnsavedWorkAnswer { Save, SaveBilingual, Discard, Cancel };

// The window's questions before anything could be lost, as message boxes. Cancel (or No) is the default and the
// answer of Escape and of closing the box, so a stray key never throws work away.
class UnsavedWorkPrompt
{
public:
    // Save, Save Bilingual, `discardLabel` ("Close Without Saving"...) and Cancel; the caller owns the box.
    static QMessageBox *createQuestion(QWidget *parent, const QString &text, const QString &discardLabel);
    // The answer given in a box made by createQuestion; Cancel while none is.
    static UnsavedWorkAnswer answerOf(const QMessageBox &box);
    // Shows the question modal to `parent` and returns the answer.
    static UnsavedWorkAnswer ask(QWidget *parent, const QString &text, const QString &discardLabel);

    // The question before a save that leaves `untranslated` of `rows` entries of `targetName` without a translation.
    static QString untranslatedQuestion(int untranslated, int rows, const QString &targetName, bool isBilingual);

    // `yesLabel` and No; the caller owns the box.
    static QMessageBox *createConfirmation(QWidget *parent, const QString &text, const QString &yesLabel);
    // True only when `yesLabel` was chosen.
    static bool confirm(QWidget *parent, const QString &text, const QString &yesLabel);
};
