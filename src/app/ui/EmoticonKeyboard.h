// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace qp::app::ui {

// "Emoticons Keyboard": the password is a row of up to 18 pictures, each standing for one
// character of the table below, so no key of the physical keyboard is ever typed.
// Form TfEmoKey.
class EmoticonKeyboard : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEmoticonCount = 72;
    static constexpr int kMaxLength = 18;
    static constexpr int kColumns = 13;
    static constexpr int kCell = 32;

    explicit EmoticonKeyboard(QWidget* parent = nullptr);
    ~EmoticonKeyboard() override;

    // The character that value 1..72 stands for.
    static QChar emoticonChar(int value);
    static QPixmap emoticonPicture(int value);
    static QPixmap hiddenPicture();

    int length() const { return int(values_.size()); }
    // The text made of the chosen characters, available once "OK" was pressed; taking it
    // clears the window's copy.
    QString takePassword();

    QToolButton* emoticonButton(int value) const { return buttons_.at(size_t(value - 1)); }

    // Shows the length warning; tests replace it to count warnings without a modal box.
    std::function<void(QWidget*, const QString&)> warn;

    QCheckBox* ShowPasswordCB = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QLabel* Strip = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void emoClick(int value);
    void acceptPassword();
    void clearValues();
    void redrawStrip();
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    std::vector<QToolButton*> buttons_;
    std::vector<int> values_;
    QString password_;
};

} // namespace qp::app::ui
