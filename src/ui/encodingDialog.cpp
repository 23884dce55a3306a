/*
 * Asks which encoding a non-UTF-8 file is in, and previews the start of the file decoded with the
 * selected one. The list shows the guess's candidates in their own order, each with a script
 * description beside its name. chosenEncoding maps the current row back to a candidate by index,
 * so list rows and candidates must stay one to one. A change of current row rebuilds the preview
 * and the count of unreadable characters; activating a row accepts the dialog.
 */
#include "ui/encodingDialog.h"

#include "subrip/encodingPreview.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

namespace
{

// What each encoding is for, beside its name: a person knows the language, rarely the code page.
QString describedName(const QByteArray &name)
{
    // Built on the first call and then shared. Keys must match exactly: a name not listed, or
    // listed in other letter case, gets no description.
    static const QHash<QByteArray, QString> scripts = {
        { "WINDOWS-1250", QStringLiteral("Central European") },
        { "WINDOWS-1251", QStringLiteral("Cyrillic") },
        { "WINDOWS-1252", QStringLiteral("Western European") },
        { "WINDOWS-1253", QStringLiteral("Greek") },
        { "WINDOWS-1254", QStringLiteral("Turkish") },
        { "WINDOWS-1255", QStringLiteral("Hebrew") },
        { "WINDOWS-1256", QStringLiteral("Arabic") },
        { "WINDOWS-1257", QStringLiteral("Baltic") },
        { "WINDOWS-1258", QStringLiteral("Vietnamese") },
        { "ISO-8859-1", QStringLiteral("Western European") },
        { "ISO-8859-2", QStringLiteral("Central European") },
        { "ISO-8859-5", QStringLiteral("Cyrillic") },
        { "ISO-8859-7", QStringLiteral("Greek") },
        { "ISO-8859-8", QStringLiteral("Hebrew") },
        { "ISO-8859-15", QStringLiteral("Western European") },
        { "KOI8-R", QStringLiteral("Russian") },
        { "GB18030", QStringLiteral("Chinese, simplified") },
        { "BIG5", QStringLiteral("Chinese, traditional") },
        { "BIG5-HKSCS", QStringLiteral("Chinese, traditional, Hong Kong") },
        { "SHIFT_JIS", QStringLiteral("Japanese") },
        { "EUC-KR", QStringLiteral("Korean") },
        { "UTF-8", QStringLiteral("Unicode, broken bytes replaced") },
        { "UTF-16", QStringLiteral("Unicode, by its byte-order mark") },
        { "UTF-32", QStringLiteral("Unicode, by its byte-order mark") },
        { "UTF-16LE", QStringLiteral("Unicode") },
        { "UTF-16BE", QStringLiteral("Unicode") },
        { "UTF-32LE", QStringLiteral("Unicode") },
        { "UTF-32BE", QStringLiteral("Unicode") },
    };
    // A missing key gives an empty string, so the name shows alone. For example "KOI8-R" shows as
    // "KOI8-R (Russian)".
    const QString script = scripts.value(name);
    return script.isEmpty() ? QString::fromLatin1(name)
                            : QStringLiteral("%1 (%2)").arg(QString::fromLatin1(name), script);
}

} // namespace

EncodingDialog::EncodingDialog(const QString &fileName, const EncodingGuess &guess, QWidget *parent)
    : QDialog(parent)
    , listWidgetEncodings(new QListWidget(this))
    , plainTextEditPreview(new QPlainTextEdit(this))
    , labelUnreadable(new QLabel(this))
    , m_guess(guess)
{
    setObjectName(QStringLiteral("encodingDialog"));
    setWindowTitle(QStringLiteral("Quendral"));
    auto *question = new QLabel(
        QStringLiteral("%1 is not in UTF-8. Which encoding is it in? The file itself stays as it is.").arg(fileName),
        this);
    question->setWordWrap(true);

    listWidgetEncodings->setObjectName(QStringLiteral("listWidgetEncodings"));
    // Rows follow the order of candidates, which chosenEncoding relies on to turn a row back into
    // a name.
    for (const QByteArray &name : m_guess.candidates)
        listWidgetEncodings->addItem(describedName(name));
    // Wide enough for its longest name, "WINDOWS-1252 (Western European)" and the like, beside a scroll bar.
    listWidgetEncodings->setMinimumWidth(listWidgetEncodings->sizeHintForColumn(0)
        + 2 * listWidgetEncodings->frameWidth() + listWidgetEncodings->verticalScrollBar()->sizeHint().width() + 8);
    plainTextEditPreview->setObjectName(QStringLiteral("plainTextEditPreview"));
    plainTextEditPreview->setReadOnly(true);
    // Each entry runs the way its script reads: Hebrew and Arabic from the right.
    QTextOption paragraphs = plainTextEditPreview->document()->defaultTextOption();
    paragraphs.setTextDirection(Qt::LayoutDirectionAuto);
    plainTextEditPreview->document()->setDefaultTextOption(paragraphs);
    labelUnreadable->setObjectName(QStringLiteral("labelUnreadable"));
    labelUnreadable->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Return in the dialog accepts it, taking the row that is current.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The row number the signal carries is dropped; showPreview reads the current row itself.
    connect(listWidgetEncodings, &QListWidget::currentRowChanged, this, &EncodingDialog::showPreview);
    // A double-click or Return on an entry accepts with that entry current.
    connect(listWidgetEncodings, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *previewLabel = new QLabel(QStringLiteral("Its first entries in the selected encoding:"), this);
    auto *columns = new QHBoxLayout;
    columns->addWidget(listWidgetEncodings, 1);
    // With stretches of 1 and 3, the preview takes three quarters of any spare width.
    columns->addWidget(plainTextEditPreview, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(previewLabel);
    layout->addLayout(columns);
    layout->addWidget(labelUnreadable);
    layout->addWidget(buttons);
    resize(720, 420);

    // Making row 0 current emits currentRowChanged, so the first candidate's preview is already
    // shown when the dialog opens.
    listWidgetEncodings->setCurrentRow(0);
    listWidgetEncodings->setFocus();
}

QByteArray EncodingDialog::chosenEncoding() const
{
    // With no current row this is -1, and the bounds check turns it into an empty name.
    const int row = listWidgetEncodings->currentRow();
    return row >= 0 && row < m_guess.candidates.size() ? m_guess.candidates.at(row) : QByteArray();
}

void EncodingDialog::showPreview()
{
    // An empty name leaves the preview blank and counts nothing, which hides the warning.
    const QByteArray encoding = chosenEncoding();
    plainTextEditPreview->setPlainText(
        encoding.isEmpty() ? QString() : previewTexts(m_guess.fileStart, encoding).join(QStringLiteral("\n\n")));
    // Counted over more than the preview shows: a byte broken further on is damage all the same.
    const int unreadable = encoding.isEmpty() ? 0 : unreadableCharacters(m_guess.fileStart, encoding);
    // Picks the singular for exactly one, for example "1 character" but "3 characters".
    const QString characters
        = unreadable == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(unreadable);
    // The size is rounded up to whole KiB: 1500 bytes give (1500 + 1023) / 1024 = 2, so 2 KiB.
    labelUnreadable->setText(QStringLiteral("%1 in its first %2 KiB cannot be read in %3: they show as \uFFFD.")
                                 .arg(characters)
                                 .arg((m_guess.fileStart.size() + 1023) / 1024)
                                 .arg(QString::fromLatin1(encoding)));
    // The warning shows only when at least one character cannot be read.
    labelUnreadable->setVisible(unreadable != 0);
}
