// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qp::app::ui {

// "Secure Virtual Keyboard": the password is typed with the mouse on on-screen keys, so a
// key logger sees nothing.
// Form TFVirtualKeyboard.
class VirtualKeyboard : public QDialog {
    Q_OBJECT
public:
    explicit VirtualKeyboard(QWidget* parent = nullptr);
    ~VirtualKeyboard() override;

    // The typed text, available once "OK" was pressed; taking it clears the window's copy.
    QString takePassword();

    // The key that types `base` without Shift (a letter, digit or symbol), or one of the
    // named keys "Shift", "Caps", "Backspace", "Space".
    QPushButton* key(const QString& base) const;

    QLineEdit* EPassword = nullptr;
    QCheckBox* ShowPasswordCB = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    struct CharKey {
        QChar normal;
        QChar shifted;
        QPushButton* button;
    };

    void typeKey(const CharKey& k);
    void updateKeyCaps();
    void acceptPassword();

    std::vector<CharKey> charKeys_;
    QPushButton* shiftKey_ = nullptr;
    QPushButton* capsKey_ = nullptr;
    QPushButton* backspaceKey_ = nullptr;
    QPushButton* spaceKey_ = nullptr;
    QString password_;
};

} // namespace qp::app::ui
