// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class QKeyEvent;

namespace qp::app::ui {

class VirtualKeyboard;
class EmoticonKeyboard;

// "Access Password": asks for the main password (mode 1), a new one (mode 2) or the first one
// (mode 3, no data yet). A new password is typed twice and measured against the dialog's own
// advice as it is typed. Form TPasswordDlg.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // fixedKey is what "&Default" answers.
    PasswordDialog(int mode, QString fixedKey, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // Shows the dialog modally: the typed password after "&OK", the fixed key after
    // "&Default", an empty text after "Cancel" or Escape.
    static QString askPassword(QWidget* parent, int mode, const QString& fixedKey);

    // The answer once the dialog has closed; taking it clears the dialog's copy.
    QString takePassword();

    // The keyboard windows while they are open (they exist only while shown).
    VirtualKeyboard* virtualKeyboard() const;
    EmoticonKeyboard* emoticonsKeyboard() const;

    QLabel* PromptLabel = nullptr;
    QLineEdit* EP = nullptr;
    QCheckBox* ShowPasswordCB = nullptr;
    QPushButton* DefaultBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QToolButton* VirtualKeyboardBtn = nullptr;
    QToolButton* EmoKeyBtn = nullptr;
    QLabel* InfoLabel = nullptr;
    // Only for a new password:
    QLineEdit* ConfirmEP = nullptr;
    QLabel* StrengthLabel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString helpTopic_;
    void acceptPassword();
    void useDefaultPassword();
    void openVirtualKeyboard();
    void openEmoticonKeyboard();
    // A keyboard window's answer goes into the edit; a non-empty one confirms the dialog.
    void receiveKeyboardPassword(QString text);
    void showStrength();

    bool confirming() const { return ConfirmEP != nullptr; }

    QString fixedKey_;
    QString answer_;
    QPointer<VirtualKeyboard> virtualKeyboard_;
    QPointer<EmoticonKeyboard> emoKey_;
};

} // namespace qp::app::ui
