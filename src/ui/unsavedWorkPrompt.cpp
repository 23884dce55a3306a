#include "ui/unsavedWorkPrompt.h"

#include "document/translationDocument.h"
#include "io/fileIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace
{

QPushButton *addButton(QMessageBox *box, const QString &text, QMessageBox::ButtonRole role, const char *name)
{
    QPushButton *button = box->addButton(text, role);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

QMessageBox *UnsavedWorkPrompt::createQuestion(QWidget *parent, const QString &text, const QString &discardLabel)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quendral"), text, QMessageBox::NoButton, parent);
    addButton(box, QStringLiteral("Save"), QMessageBox::AcceptRole, "save");
    addButton(box, QStringLiteral("Save Bilingual"), QMessageBox::AcceptRole, "saveBilingual");
    addButton(box, discardLabel, QMessageBox::DestructiveRole, "discard");
    QPushButton *cancel = addButton(box, QStringLiteral("Cancel"), QMessageBox::RejectRole, "cancel");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

UnsavedWorkAnswer UnsavedWorkPrompt::answerOf(const QMessageBox &box)
{
    const QAbstractButton *clicked = box.clickedButton();
    const QString name = clicked ? clicked->objectName() : QString();
    if (name == QLatin1String("save"))
        return UnsavedWorkAnswer::Save;
    if (name == QLatin1String("saveBilingual"))
        return UnsavedWorkAnswer::SaveBilingual;
    if (name == QLatin1String("discard"))
        return UnsavedWorkAnswer::Discard;
    return UnsavedWorkAnswer::Cancel;
}

UnsavedWorkAnswer UnsavedWorkPrompt::ask(QWidget *parent, const QString &text, const QString &discardLabel)
{
    const std::unique_ptr<QMessageBox> box(createQuestion(parent, text, discardLabel));
    box->exec();
    return answerOf(*box);
}

namespace
{

// Before a bilingual save: the entries missing hold their source text only.
QString untranslatedQuestion(int untranslated, int rows, const QString &targetName)
{
    return QStringLiteral("%1 of %2 entries have no translation. In %3 %4. Save anyway?")
        .arg(untranslated)
        .arg(rows)
        .arg(targetName,
            untranslated == 1 ? QStringLiteral("it will hold its source text only")
                              : QStringLiteral("they will hold their source text only"));
}

} // namespace

QString UnsavedWorkPrompt::refusalOfSave(const TranslationDocument &document, const QString &target, bool isBilingual,
    const std::function<bool(const QString &, const QString &)> &ask,
    const std::function<PartialSaveAnswer(const QString &)> &askPartialSave, bool *emptyCues)
{
    const QString targetName = QFileInfo(target).fileName();
    const int untranslated = document.rowsWithoutTranslation();
    const QString notSaved = QStringLiteral("Not saved: %1 entries have no translation").arg(untranslated);
    *emptyCues = false;
    if (untranslated > 0 && isBilingual
        && !ask(untranslatedQuestion(untranslated, document.rowCount(), targetName), QStringLiteral("Save")))
        return notSaved;
    if (untranslated > 0 && !isBilingual) {
        const QString question = QStringLiteral("%1 of %2 entries have no translation. In %3 they can hold their "
                                                "source text, or an empty line that players show as nothing.")
                                     .arg(untranslated)
                                     .arg(document.rowCount())
                                     .arg(targetName);
        const PartialSaveAnswer answer = askPartialSave(question);
        if (answer == PartialSaveAnswer::Cancel)
            return notSaved;
        *emptyCues = answer == PartialSaveAnswer::EmptyCue;
    }
    // A file this window did not write may be someone's work: it is replaced only when the person says so.
    const QByteArray existing = fileIdentity(target);
    if (!existing.isEmpty() && !document.writtenHere(target, existing)) {
        const QString question = QStringLiteral("%1 already exists in %2. Replace it?")
                                     .arg(targetName, QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
        if (!ask(question, QStringLiteral("Replace")))
            return QStringLiteral("Not saved: %1 already exists").arg(QDir::toNativeSeparators(target));
    }
    return QString();
}

QMessageBox *UnsavedWorkPrompt::createPartialSaveQuestion(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quendral"), text, QMessageBox::NoButton, parent);
    QPushButton *source = addButton(box, QStringLiteral("Source Text"), QMessageBox::AcceptRole, "sourceText");
    addButton(box, QStringLiteral("Empty Lines"), QMessageBox::AcceptRole, "emptyCues");
    QPushButton *cancel = addButton(box, QStringLiteral("Cancel"), QMessageBox::RejectRole, "cancel");
    box->setDefaultButton(source);
    box->setEscapeButton(cancel);
    return box;
}

PartialSaveAnswer UnsavedWorkPrompt::askPartialSave(QWidget *parent, const QString &text)
{
    const std::unique_ptr<QMessageBox> box(createPartialSaveQuestion(parent, text));
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    const QString name = clicked ? clicked->objectName() : QString();
    if (name == QLatin1String("sourceText"))
        return PartialSaveAnswer::SourceText;
    if (name == QLatin1String("emptyCues"))
        return PartialSaveAnswer::EmptyCue;
    return PartialSaveAnswer::Cancel;
}

QMessageBox *UnsavedWorkPrompt::createConfirmation(QWidget *parent, const QString &text, const QString &yesLabel)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quendral"), text, QMessageBox::NoButton, parent);
    addButton(box, yesLabel, QMessageBox::AcceptRole, "yes");
    QPushButton *no = addButton(box, QStringLiteral("No"), QMessageBox::RejectRole, "no");
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    return box;
}

bool UnsavedWorkPrompt::confirm(QWidget *parent, const QString &text, const QString &yesLabel)
{
    const std::unique_ptr<QMessageBox> box(createConfirmation(parent, text, yesLabel));
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    return clicked && clicked->objectName() == QLatin1String("yes");
}
