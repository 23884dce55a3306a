#pragma once

#include "subrip/encodingCandidates.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// Asks which encoding a file refused as not UTF-8 is in: the candidates best first, and a preview of the file's
// first entries in the selected one, so that a wrong guess shows as mojibake before anything is listed. OK (the
// default button, so Enter takes the first candidate) accepts the selection; Cancel leaves the file unread. Characters
// the selected encoding cannot read are counted below the preview, which shows them as U+FFFD.
class EncodingDialog : public QDialog
{
    Q_OBJECT
public:
    EncodingDialog(const QString &fileName, const EncodingGuess &guess, QWidget *parent = nullptr);

    // The selected candidate; null when there is none.
    QByteArray chosenEncoding() const;

    QListWidget *listWidgetEncodings;
    QPlainTextEdit *plainTextEditPreview;
    // How many characters of the file's start the selected encoding cannot read; hidden when none.
    QLabel *labelUnreadable;

private:
    void showPreview();

    EncodingGuess m_guess;
};
