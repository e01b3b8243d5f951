// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PasswordDialog.h"

#include "app/ui/EmoticonKeyboard.h"
#include "app/ui/VirtualKeyboard.h"
#include "crypto/SecureWipe.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

QIcon keyboardIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(QRectF(1.5, 7.5, 29, 18), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRect(QRectF(4 + col * 4.2, 10 + row * 4.5, 3, 3));
    p.drawRect(QRectF(9, 20, 14, 3));
    return QIcon(pixmap);
}

QIcon smileyIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(140, 100, 0), 1.5));
    p.setBrush(QColor(255, 215, 0));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QRectF(10, 10, 3.5, 5));
    p.drawEllipse(QRectF(18.5, 10, 3.5, 5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 40, 0), 2));
    p.drawArc(QRectF(9, 12, 14, 11), 200 * 16, 140 * 16);
    return QIcon(pixmap);
}

} // namespace

PasswordDialog::PasswordDialog(int mode, QString fixedKey, QWidget* parent)
    : QDialog(parent), fixedKey_(std::move(fixedKey)) {
    setWindowTitle(u"Access Password"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    PromptLabel = new QLabel(
        mode == 2 ? u"Write the new password and click OK or click Default if you want to use "
                    u"the default predefined password."_s
                  : u"Please write your own password and click OK or click Default if you want "
                    u"to use the default predefined password."_s,
        this);
    PromptLabel->setWordWrap(true);

    auto* passwordLabel = new QLabel(u"Password:"_s, this);
    EP = new QLineEdit(this);
    EP->setObjectName(u"EP"_s);
    EP->setEchoMode(QLineEdit::Password);
    EP->setStyleSheet(u"lineedit-password-character: 42"_s);
    passwordLabel->setBuddy(EP);

    ShowPasswordCB = new QCheckBox(u"&Show Password"_s, this);
    connect(ShowPasswordCB, &QCheckBox::toggled, this, [this](bool shown) {
        EP->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        EP->setFocus();
    });

    DefaultBtn = new QPushButton(u"&Default"_s, this);
    OKBtn = new QPushButton(u"&OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    DefaultBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    OKBtn->setDefault(true);
    connect(DefaultBtn, &QPushButton::clicked, this, &PasswordDialog::useDefaultPassword);
    connect(OKBtn, &QPushButton::clicked, this, &PasswordDialog::acceptPassword);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    VirtualKeyboardBtn = new QToolButton(this);
    VirtualKeyboardBtn->setIcon(keyboardIcon());
    VirtualKeyboardBtn->setIconSize(QSize(32, 32));
    VirtualKeyboardBtn->setToolTip(u"Virtual Keyboard"_s);
    connect(VirtualKeyboardBtn, &QToolButton::clicked, this, &PasswordDialog::openVirtualKeyboard);
    EmoKeyBtn = new QToolButton(this);
    EmoKeyBtn->setIcon(smileyIcon());
    EmoKeyBtn->setIconSize(QSize(32, 32));
    EmoKeyBtn->setToolTip(u"Emoticons Keyboard"_s);
    connect(EmoKeyBtn, &QToolButton::clicked, this, &PasswordDialog::openEmoticonKeyboard);

    InfoLabel = new QLabel(
        u"All your messages as well as the program configuration will be saved in encrypted "
        u"form. To do that effectively is necessary to use a strong password, not shorter than "
        u"20 characters, mixing uppercase and lowercase letters with numbers and symbols.\n\n"_s +
            u"The Virtual Keyboard prevents keyloggers from stealing your password.\n\n"_s +
            u"Use the Default password only for testing."_s,
        this);
    InfoLabel->setWordWrap(true);
    InfoLabel->setAlignment(Qt::AlignCenter);

    auto* edit = new QHBoxLayout;
    edit->addWidget(passwordLabel);
    edit->addWidget(EP, 1);
    edit->addWidget(VirtualKeyboardBtn);
    edit->addWidget(EmoKeyBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ShowPasswordCB);
    buttons->addStretch();
    buttons->addWidget(DefaultBtn);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PromptLabel);
    layout->addLayout(edit);
    layout->addLayout(buttons);
    layout->addWidget(InfoLabel);
    setMinimumWidth(460);
    EP->setFocus();
}

PasswordDialog::~PasswordDialog() {
    EP->setText(QString());
    crypto::wipe(answer_);
    crypto::wipe(fixedKey_);
}

QString PasswordDialog::askPassword(QWidget* parent, int mode, const QString& fixedKey) {
    PasswordDialog dlg(mode, fixedKey, parent);
    dlg.exec();
    return dlg.takePassword();
}

VirtualKeyboard* PasswordDialog::virtualKeyboard() const {
    return virtualKeyboard_;
}

EmoticonKeyboard* PasswordDialog::emoticonsKeyboard() const {
    return emoKey_;
}

QString PasswordDialog::takePassword() {
    QString out;
    out.swap(answer_);
    return out;
}

void PasswordDialog::acceptPassword() {
    crypto::wipe(answer_);
    answer_ = EP->text();
    // The edit would otherwise hold the password for as long as the dialog lives.
    EP->setText(QString());
    accept();
}

void PasswordDialog::useDefaultPassword() {
    crypto::wipe(answer_);
    answer_ = fixedKey_;
    EP->setText(QString());
    accept();
}

void PasswordDialog::openVirtualKeyboard() {
    if (virtualKeyboard_)
        return;
    auto* keyboard = new VirtualKeyboard(this);
    virtualKeyboard_ = keyboard;
    connect(keyboard, &QDialog::finished, this, [this, keyboard](int result) {
        QString text = keyboard->takePassword();
        keyboard->deleteLater();
        virtualKeyboard_ = nullptr;
        if (result == QDialog::Accepted)
            receiveKeyboardPassword(std::move(text));
    });
    keyboard->open();
}

void PasswordDialog::openEmoticonKeyboard() {
    if (emoKey_)
        return;
    auto* keyboard = new EmoticonKeyboard(this);
    emoKey_ = keyboard;
    connect(keyboard, &QDialog::finished, this, [this, keyboard](int result) {
        QString text = keyboard->takePassword();
        keyboard->deleteLater();
        emoKey_ = nullptr;
        if (result == QDialog::Accepted)
            receiveKeyboardPassword(std::move(text));
    });
    keyboard->open();
}

void PasswordDialog::receiveKeyboardPassword(QString text) {
    EP->setText(text);
    const bool confirm = !text.isEmpty();
    crypto::wipe(text);
    if (confirm)
        acceptPassword();
}

} // namespace qp::app::ui
