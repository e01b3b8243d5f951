#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qp::app::ui {

class TFVirtualKeyboard;
class TfEmoKey;

// "Access Password": asks for the main password (mode 1) or a new one (mode 2).
class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    // fixedKey is what "&Default" answers.
    TPasswordDlg(int mode, QString fixedKey, QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // Shows the dialog modally: the typed password after "&OK", the fixed key after
    // "&Default", an empty text after "Cancel" or Escape.
    static QString AskPassword(QWidget* parent, int mode, const QString& fixedKey);

    // The answer once the dialog has closed; taking it clears the dialog's copy.
    QString takePassword();

    // The keyboard windows while they are open (they exist only while shown).
    TFVirtualKeyboard* virtualKeyboard() const;
    TfEmoKey* emoticonsKeyboard() const;

    QLabel* PromptLabel = nullptr;
    QLineEdit* EP = nullptr;
    QCheckBox* ShowPasswordCB = nullptr;
    QPushButton* DefaultBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QToolButton* VirtualKeyboardBtn = nullptr;
    QToolButton* EmoKeyBtn = nullptr;
    QLabel* InfoLabel = nullptr;

private:
    void OKBtnClick();
    void DefaultBtnClick();
    void VirtualKeyboardBtnClick();
    void EmoKeyBtnClick();
    // A keyboard window's answer goes into the edit; a non-empty one confirms the dialog.
    void receiveKeyboardPassword(QString text);

    QString fixedKey_;
    QString answer_;
    QPointer<TFVirtualKeyboard> virtualKeyboard_;
    QPointer<TfEmoKey> emoKey_;
};

} // namespace qp::app::ui
