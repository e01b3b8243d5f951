// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/VirtualKeyboard.h"

#include "crypto/SecureWipe.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// A US layout: each row lists pairs of (unshifted, shifted) characters.
const char16_t* const kRows[] = {
    u"`~1!2@3#4$5%6^7&8*9(0)-_=+",
    u"qQwWeErRtTyYuUiIoOpP[{]}\\|",
    u"aAsSdDfFgGhHjJkKlL;:'\"",
    u"zZxXcCvVbBnNmM,<.>/?",
};

// Runs a dialog in which a password is entered by clicking keys on the screen. The constructor
// builds the keys from the layout table and records the character keys in charKeys_, which typeKey
// and updateKeyCaps both read. Shift and Caps Lock are checkable buttons, and their checked state
// is the modifier state: a toggle relabels the keys, and a click reads it. OK moves the text from
// the edit into password_, from where takePassword hands it to the caller.
QString keyLabel(QChar c) {
    // A single ampersand in a button text marks a shortcut and is not drawn; two of them show one,
    // so Shift+7 is labelled correctly.
    return c == u'&' ? u"&&"_s : QString(c);
}

} // namespace

VirtualKeyboard::VirtualKeyboard(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Secure Virtual Keyboard"_s);
    // CustomizeWindowHint turns off the default title bar buttons, and only the title is asked for
    // again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* passwordLabel = new QLabel(u"Password"_s, this);
    EPassword = new QLineEdit(this);
    EPassword->setObjectName(u"EPassword"_s);
    EPassword->setEchoMode(QLineEdit::Password);
    EPassword->setStyleSheet(u"lineedit-password-character: 42"_s);
    passwordLabel->setBuddy(EPassword);

    // The object name is "Key" plus the given name, such as "Keya" or "KeyShift"; key() finds the
    // buttons by it.
    auto makeKey = [this](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(u"Key"_s + name);
        // The keys never take the focus, so the caret stays in the edit.
        b->setFocusPolicy(Qt::NoFocus);
        // Push buttons in a QDialog are auto-default unless told otherwise, and the on-screen keys
        // must not compete with OK for Enter.
        b->setAutoDefault(false);
        // Letter keys stay narrow; the named keys ("Backspace", "Caps Lock") fit their label.
        b->setMinimumWidth(text.size() > 1 ? b->sizeHint().width() : 30);
        return b;
    };

    auto* keys = new QVBoxLayout;
    keys->setSpacing(2);
    int rowIndex = 0;
    for (const char16_t* row : kRows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        // Rows count from 0. Caps Lock and Shift are added before the characters of their rows, so
        // they stand at the left end.
        if (rowIndex == 2) {
            capsKey_ = makeKey(u"Caps"_s, u"Caps Lock"_s);
            capsKey_->setCheckable(true);
            connect(capsKey_, &QPushButton::toggled, this, [this] { updateKeyCaps(); });
            line->addWidget(capsKey_);
        } else if (rowIndex == 3) {
            shiftKey_ = makeKey(u"Shift"_s, u"Shift"_s);
            shiftKey_->setCheckable(true);
            connect(shiftKey_, &QPushButton::toggled, this, [this] { updateKeyCaps(); });
            line->addWidget(shiftKey_);
        }
        const QString pairs = QString::fromUtf16(row);
        // Each step takes one pair: in the first row i = 2 gives '1' and '!'. The bound i + 1
        // keeps the read of the second character inside the string.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            auto* b = makeKey(QString(pairs[i]), keyLabel(pairs[i]));
            charKeys_.push_back({pairs[i], pairs[i + 1], b});
            line->addWidget(b);
        }
        if (rowIndex == 0) {
            backspaceKey_ = makeKey(u"Backspace"_s, u"Backspace"_s);
            connect(backspaceKey_, &QPushButton::clicked, this, [this] {
                // Moving the caret to the end first also drops a selection, so one click removes
                // the last character wherever the caret was.
                EPassword->end(false);
                EPassword->backspace();
            });
            line->addWidget(backspaceKey_);
        }
        line->addStretch();
        keys->addLayout(line);
        ++rowIndex;
    }
    spaceKey_ = makeKey(u"Space"_s, QString());
    spaceKey_->setMinimumWidth(240);
    connect(spaceKey_, &QPushButton::clicked, this, [this] { EPassword->insert(u" "_s); });
    auto* spaceRow = new QHBoxLayout;
    spaceRow->addStretch();
    spaceRow->addWidget(spaceKey_);
    spaceRow->addStretch();
    keys->addLayout(spaceRow);

    // The handlers hold an index, not a reference: charKeys_ moves its elements as it grows.
    for (size_t i = 0; i < charKeys_.size(); ++i)
        connect(charKeys_[i].button, &QPushButton::clicked, this,
                [this, i] { typeKey(charKeys_[i]); });

    ShowPasswordCB = new QCheckBox(u"&Show Password"_s, this);
    // Clicking the box can take the focus from the edit, so it is given back, with the caret at
    // the end and nothing selected; the next key then appends.
    connect(ShowPasswordCB, &QCheckBox::toggled, this, [this](bool shown) {
        EPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        EPassword->setFocus();
        EPassword->end(false);
    });
    OKBtn = new QPushButton(u"OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &VirtualKeyboard::acceptPassword);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(passwordLabel);
    top->addWidget(EPassword, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ShowPasswordCB);
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(keys);
    layout->addLayout(bottom);
    EPassword->setFocus();
}

VirtualKeyboard::~VirtualKeyboard() {
    // password_ still holds the text here if OK was pressed and takePassword was not called.
    EPassword->setText(QString());
    crypto::wipe(password_);
}

// Character keys are named by their unshifted character, so "a" finds a key while "A" gives
// nullptr, as any unknown name does.
QPushButton* VirtualKeyboard::key(const QString& base) const {
    return findChild<QPushButton*>(u"Key"_s + base);
}

QString VirtualKeyboard::takePassword() {
    QString out;
    // The swap leaves password_ empty without a second copy; another call returns an empty string
    // until OK is pressed again.
    out.swap(password_);
    return out;
}

void VirtualKeyboard::typeKey(const CharKey& k) {
    const bool shift = shiftKey_->isChecked();
    // For letters Shift and Caps Lock cancel each other: with both on, the Q key types 'q'. Other
    // keys follow Shift alone, so Caps Lock leaves '1' as it is.
    const bool upper = k.normal.isLetter() ? shift != capsKey_->isChecked() : shift;
    EPassword->insert(QString(upper ? k.shifted : k.normal));
    // Shift applies to one key, as on a real keyboard.
    if (shift)
        shiftKey_->setChecked(false);
}

// Runs on each toggle of Shift or Caps Lock, also when typeKey releases Shift. The rule for
// `upper` must match the one in typeKey, or a key would show a character other than the one it
// types.
void VirtualKeyboard::updateKeyCaps() {
    const bool shift = shiftKey_->isChecked();
    const bool caps = capsKey_->isChecked();
    for (const CharKey& k : charKeys_) {
        const bool upper = k.normal.isLetter() ? shift != caps : shift;
        k.button->setText(keyLabel(upper ? k.shifted : k.normal));
    }
}

void VirtualKeyboard::acceptPassword() {
    // A password left from an earlier OK is wiped before it is replaced. accept() comes last, so
    // password_ is filled by the time the caller learns of the result.
    crypto::wipe(password_);
    password_ = EPassword->text();
    EPassword->setText(QString());
    accept();
}

} // namespace qp::app::ui
