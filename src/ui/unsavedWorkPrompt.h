#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class TranslationDocument;
class QWidget;

// What to do with work that is not saved, before it would be lost.
enum class UnsavedWorkAnswer { Save, SaveBilingual, Discard, Cancel };
// What a translated file's entries without a translation hold, or no save.
enum class PartialSaveAnswer { SourceText, EmptyCue, Cancel };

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

    // Asks through `ask` (text, yes label) what a save of `document`'s translations to `target` needs the person's
    // word for: entries left without a translation, a file there that this listing did not write. Empty when the
    // save may go on; otherwise what to say of the save not made.
    // A translated file with entries missing asks through `askPartialSave` what they hold, given in `untranslated`.
    static QString refusalOfSave(const TranslationDocument &document, const QString &target, bool isBilingual,
        const std::function<bool(const QString &text, const QString &yesLabel)> &ask,
        const std::function<PartialSaveAnswer(const QString &text)> &askPartialSave, bool *emptyCues);

    // Source Text (the default), Empty Lines and Cancel (Escape); the caller owns the box.
    static QMessageBox *createPartialSaveQuestion(QWidget *parent, const QString &text);
    static PartialSaveAnswer askPartialSave(QWidget *parent, const QString &text);

    // `yesLabel` and No; the caller owns the box.
    static QMessageBox *createConfirmation(QWidget *parent, const QString &text, const QString &yesLabel);
    // True only when `yesLabel` was chosen.
    static bool confirm(QWidget *parent, const QString &text, const QString &yesLabel);
};
