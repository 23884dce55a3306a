#include "ui/encodingDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

EncodingDialog::EncodingDialog(const QString &fileName, const EncodingGuess &guess, QWidget *parent)
    : QDialog(parent)
    , listWidgetEncodings(new QListWidget(this))
    , plainTextEditPreview(new QPlainTextEdit(this))
    , m_guess(guess)
{
    setObjectName(QStringLiteral("encodingDialog"));
    setWindowTitle(QStringLiteral("Quendral"));
    auto *question = new QLabel(
        QStringLiteral("%1 is not in UTF-8. Which encoding is it in? The file itself stays as it is.").arg(fileName),
        this);
    question->setWordWrap(true);

    listWidgetEncodings->setObjectName(QStringLiteral("listWidgetEncodings"));
    for (const QByteArray &name : m_guess.candidates)
        listWidgetEncodings->addItem(QString::fromLatin1(name));
    plainTextEditPreview->setObjectName(QStringLiteral("plainTextEditPreview"));
    plainTextEditPreview->setReadOnly(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(listWidgetEncodings, &QListWidget::currentRowChanged, this, &EncodingDialog::showPreview);
    connect(listWidgetEncodings, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *previewLabel = new QLabel(QStringLiteral("Its first entries in the selected encoding:"), this);
    auto *columns = new QHBoxLayout;
    columns->addWidget(listWidgetEncodings, 1);
    columns->addWidget(plainTextEditPreview, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(previewLabel);
    layout->addLayout(columns);
    layout->addWidget(buttons);
    resize(720, 420);

    listWidgetEncodings->setCurrentRow(0);
    listWidgetEncodings->setFocus();
}

QByteArray EncodingDialog::chosenEncoding() const
{
    const int row = listWidgetEncodings->currentRow();
    return row >= 0 && row < m_guess.candidates.size() ? m_guess.candidates.at(row) : QByteArray();
}

void EncodingDialog::showPreview()
{
    const QByteArray encoding = chosenEncoding();
    plainTextEditPreview->setPlainText(
        encoding.isEmpty() ? QString() : previewTexts(m_guess.fileStart, encoding).join(QStringLiteral("\n\n")));
}
