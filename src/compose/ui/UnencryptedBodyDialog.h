// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qp::compose::ui {

// "Set Message Unencrypted Body Text": the text that readers without the client see in an
// encrypted message. The check box is there only while sending.
// Form TFGetBodyText.
class UnencryptedBodyDialog : public QDialog {
    Q_OBJECT
public:
    UnencryptedBodyDialog(const QString& text, const QString& defaultText, bool sending,
                          const QFont& plainFont, QWidget* parent = nullptr);

    QString text() const;
    bool alwaysAsk() const;

    QLabel* NoteLabel = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QCheckBox* AlwaysAsk = nullptr;
    QPushButton* DefaultBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    QString defaultText_;
};

} // namespace qp::compose::ui
