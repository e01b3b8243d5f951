// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PasswordDialog.h"

#include "resources/HelpPages.h"

#include "app/MainPassword.h"
#include "app/ui/EmoticonKeyboard.h"
#include "app/ui/VirtualKeyboard.h"
#include "crypto/SecureWipe.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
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
    // The space bar: it starts at 20, below the second row of keys, which ends at 10 + 4.5 + 3 =
    // 17.5.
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
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. From 200
    // degrees over a span of 140 the arc ends at 340, centred on 270, the lowest point, which
    // gives a smile.
    p.drawArc(QRectF(9, 12, 14, 11), 200 * 16, 140 * 16);
    return QIcon(pixmap);
}

} // namespace

// Builds the whole window for one mode. The confirmation field and the strength label exist only
// in modes 2 and 3, and confirming() tells the cases apart by testing ConfirmEP, so these must be
// created before the layout code below asks.
PasswordDialog::PasswordDialog(int mode, QString fixedKey, QWidget* parent)
    : QDialog(parent), fixedKey_(std::move(fixedKey)) {
    setWindowTitle(u"Access Password"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Each occasion gets its own words: a later start only asks, the first start and a change
    // say what the password is for and that it cannot be recovered.
    QString prompt;
    if (mode == 2)
        prompt = u"Write the new password and click OK or click Default if you want to use the "
                 u"default predefined password."_s;
    else if (mode == 3)
        prompt = u"Choose the main password that protects all your mail and settings: type it in "
                 u"both fields and click OK, or click Default to use the default predefined "
                 u"password."_s;
    else
        prompt = u"Type your main password and click OK. If you set this program up with the "
                 u"default predefined password, click Default."_s;
    PromptLabel = new QLabel(prompt, this);
    PromptLabel->setWordWrap(true);

    auto* passwordLabel = new QLabel(u"Password:"_s, this);
    EP = new QLineEdit(this);
    EP->setObjectName(u"EP"_s);
    EP->setEchoMode(QLineEdit::Password);
    // The style property takes a Unicode number; 42 is the asterisk.
    EP->setStyleSheet(u"lineedit-password-character: 42"_s);
    passwordLabel->setBuddy(EP);

    QLabel* confirmLabel = nullptr;
    if (mode == 2 || mode == 3) {
        confirmLabel = new QLabel(u"Confirm:"_s, this);
        ConfirmEP = new QLineEdit(this);
        ConfirmEP->setObjectName(u"ConfirmEP"_s);
        ConfirmEP->setEchoMode(QLineEdit::Password);
        ConfirmEP->setStyleSheet(u"lineedit-password-character: 42"_s);
        ConfirmEP->setToolTip(u"Type the password again"_s);
        confirmLabel->setBuddy(ConfirmEP);
        StrengthLabel = new QLabel(this);
        StrengthLabel->setObjectName(u"StrengthLabel"_s);
        StrengthLabel->setWordWrap(true);
        // Room for two lines from the start: the dialog does not grow while the user types.
        StrengthLabel->setMinimumHeight(2 * StrengthLabel->fontMetrics().lineSpacing() + 2);
        // Either field can change the verdict, so both report to showStrength(). The connections
        // are made only in this branch because showStrength() uses ConfirmEP and StrengthLabel
        // without testing them.
        connect(EP, &QLineEdit::textChanged, this, &PasswordDialog::showStrength);
        connect(ConfirmEP, &QLineEdit::textChanged, this, &PasswordDialog::showStrength);
    }

    ShowPasswordCB = new QCheckBox(u"&Show Password"_s, this);
    connect(ShowPasswordCB, &QCheckBox::toggled, this, [this](bool shown) {
        EP->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        // ConfirmEP is null in mode 1, while this check box exists in every mode.
        if (ConfirmEP)
            ConfirmEP->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        EP->setFocus();
    });

    DefaultBtn = new QPushButton(u"&Default"_s, this);
    OKBtn = new QPushButton(u"&OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    // Without auto-default on these two, Enter keeps meaning OK even when one of them has the
    // focus.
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

    const QString keyloggers =
        u"The Virtual Keyboard prevents keyloggers from stealing your password."_s;
    InfoLabel = new QLabel(
        mode == 1
            ? keyloggers + u"\n\nPress F1 for help."_s
            : u"All your messages as well as the program configuration will be saved in encrypted "
              u"form. To do that effectively it is necessary to use a strong password, not "
              u"shorter than 20 characters, mixing uppercase and lowercase letters with numbers "
              u"and symbols.\n\n"_s +
                  keyloggers + u"\n\nUse the Default password only for testing.\n\n"_s +
                  u"Keep your main password somewhere safe: a forgotten main password cannot be "
                  u"recovered, and nothing stored can be read without it."_s,
        this);
    InfoLabel->setWordWrap(true);
    InfoLabel->setAlignment(Qt::AlignCenter);

    auto* edit = new QGridLayout;
    edit->addWidget(passwordLabel, 0, 0);
    edit->addWidget(EP, 0, 1);
    auto* keyboards = new QHBoxLayout;
    keyboards->addWidget(VirtualKeyboardBtn);
    keyboards->addWidget(EmoKeyBtn);
    // The keyboard buttons span both password rows when there is a confirmation, and a single row
    // otherwise.
    edit->addLayout(keyboards, 0, 2, confirming() ? 2 : 1, 1);
    if (confirming()) {
        edit->addWidget(confirmLabel, 1, 0);
        edit->addWidget(ConfirmEP, 1, 1);
        edit->addWidget(StrengthLabel, 2, 1, 1, 2);
    }
    edit->setColumnStretch(1, 1);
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
    setMinimumWidth(confirming() ? 540 : 460);
    // Nothing has been typed yet, so no signal has fired; this call puts the first hint into the
    // label.
    if (confirming())
        showStrength();
    // Read by keyPressEvent() when F1 is pressed.
    helpTopic_ = mode == 3 ? u"firststart"_s : u"mainpassword"_s;
    EP->setFocus();
}

// Rebuilds the label from both fields on each change. The advice on the first field comes first,
// then a note if the confirmation differs. An empty confirmation is not reported, so the note does
// not appear while only the first field is being filled.
void PasswordDialog::showStrength() {
    const QString typed = EP->text();
    const PasswordAdvice advice = measurePassword(typed);
    QString text = advice.text;
    if (!ConfirmEP->text().isEmpty() && ConfirmEP->text() != typed)
        text += (text.isEmpty() ? u""_s : u" "_s) + u"The two passwords differ."_s;
    // With an empty first field this hint replaces everything gathered above, including the note
    // about a difference.
    if (typed.isEmpty())
        text = u"Type the password in both fields."_s;
    StrengthLabel->setText(text);
    // A warning, never a refusal: the colour only draws the eye.
    StrengthLabel->setStyleSheet(advice.meetsAdvice ? u"color: #1a7f37"_s : u"color: #b35900"_s);
}

// The child widgets are deleted only after this body has run, by the base class, so EP can still
// be used here.
PasswordDialog::~PasswordDialog() {
    EP->setText(QString());
    crypto::wipe(answer_);
    crypto::wipe(fixedKey_);
}

// Blocks until the dialog closes. Only OK and Default store an answer, so after a cancel
// takePassword() returns an empty text. The dialog is destroyed on return, and its destructor
// wipes what it still holds.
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

// Swapping hands over the buffer itself and leaves answer_ empty, so the wipe in the destructor
// does not reach the caller's text. A second call returns an empty text.
QString PasswordDialog::takePassword() {
    QString out;
    out.swap(answer_);
    return out;
}

// Reached from the OK button and from receiveKeyboardPassword(). If the fields differ, the dialog
// stays open and answer_ is left as it was.
void PasswordDialog::acceptPassword() {
    if (confirming() && ConfirmEP->text() != EP->text()) {
        StrengthLabel->setText(u"The two passwords differ: type the same password in both "
                               u"fields."_s);
        StrengthLabel->setStyleSheet(u"color: #c00000"_s);
        // The confirmation is selected so that the next typing replaces it.
        ConfirmEP->selectAll();
        ConfirmEP->setFocus();
        return;
    }
    // Wiped before the assignment, which would otherwise just let go of the old text.
    crypto::wipe(answer_);
    answer_ = EP->text();
    // The edit would otherwise hold the password for as long as the dialog lives.
    EP->setText(QString());
    if (ConfirmEP)
        ConfirmEP->setText(QString());
    accept();
}

// Ignores whatever was typed, so the two fields need not match here.
void PasswordDialog::useDefaultPassword() {
    crypto::wipe(answer_);
    answer_ = fixedKey_;
    EP->setText(QString());
    if (ConfirmEP)
        ConfirmEP->setText(QString());
    accept();
}

void PasswordDialog::openVirtualKeyboard() {
    // A keyboard window is already open; a second one would replace the pointer that tracks the
    // first.
    if (virtualKeyboard_)
        return;
    auto* keyboard = new VirtualKeyboard(this);
    virtualKeyboard_ = keyboard;
    // open() returns at once, so the result arrives here when the window closes. The text is taken
    // out before the keyboard is scheduled for deletion.
    connect(keyboard, &QDialog::finished, this, [this, keyboard](int result) {
        QString text = keyboard->takePassword();
        keyboard->deleteLater();
        // deleteLater() only acts once control is back in the event loop, so the pointer is
        // cleared by hand and the keyboard counts as closed from this moment.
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
    // Works as in openVirtualKeyboard(): take the text, schedule the deletion, clear the pointer,
    // and pass the text on only if the window was accepted.
    connect(keyboard, &QDialog::finished, this, [this, keyboard](int result) {
        QString text = keyboard->takePassword();
        keyboard->deleteLater();
        emoKey_ = nullptr;
        if (result == QDialog::Accepted)
            receiveKeyboardPassword(std::move(text));
    });
    keyboard->open();
}

// Shared end of both keyboard windows. In mode 1 a non-empty text is accepted at once; for a new
// password the state of the two fields decides which of them receives it.
void PasswordDialog::receiveKeyboardPassword(QString text) {
    // A new password comes from the keyboard twice: first into the password field, then into
    // the confirmation.
    if (confirming() && (EP->text().isEmpty() || !ConfirmEP->text().isEmpty())) {
        // A filled confirmation means an earlier pair did not match or was typed by hand, so the
        // entry starts over. For example, after "abc" and "abd" the dialog stays open with both
        // fields filled; the next text goes into the first field and the confirmation is emptied.
        EP->setText(text);
        ConfirmEP->clear();
        crypto::wipe(text);
        ConfirmEP->setFocus();
        return;
    }
    if (confirming()) {
        // The second entry: acceptPassword() compares the two, and closes the dialog or reports
        // the difference.
        ConfirmEP->setText(text);
        crypto::wipe(text);
        acceptPassword();
        return;
    }
    EP->setText(text);
    // Noted before the wipe, since text can no longer be asked afterwards.
    const bool confirm = !text.isEmpty();
    crypto::wipe(text);
    if (confirm)
        acceptPassword();
}

void PasswordDialog::keyPressEvent(QKeyEvent* event) {
    // F1: the help on the main password, over this window (which blocks every other).
    if (event->matches(QKeySequence::HelpContents)) {
        // The opener may not be set; F1 is then still consumed and does nothing.
        if (const resources::HelpOpener& open = resources::helpOpener())
            open(helpTopic_);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace qp::app::ui
