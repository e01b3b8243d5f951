// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/ui/UnencryptedBodyDialog.h"

#include "crypto/Scrambler.h"
#include "resources/MessageStrings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::compose::ui {

using namespace Qt::Literals::StringLiterals;

// Lets the user edit the readable text that goes along with an encrypted message. The caller
// passes the current and the default text, runs the dialog, and reads text and alwaysAsk
// afterwards. The default text is kept in a member because its button may be clicked long after
// the constructor's arguments are gone. No check is made on OK, so an empty text is accepted.
UnencryptedBodyDialog::UnencryptedBodyDialog(const QString& text, const QString& defaultText,
                                             bool sending, const QFont& plainFont, QWidget* parent)
    : QDialog(parent), defaultText_(defaultText) {
    setWindowTitle(u"Set Message Unencrypted Body Text"_s);
    NoteLabel = new QLabel(crypto::productDisplayName() +
                               u" always will add a non encrypted body text to the message. You "
                               u"can edit it here."_s,
                           this);
    NoteLabel->setWordWrap(true);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(u"Memo"_s);
    Memo->setFont(plainFont);
    Memo->setPlainText(text);
    AlwaysAsk = new QCheckBox(resources::loadMessage(resources::MsgAlwaysAskNonEncrypted), this);
    AlwaysAsk->setChecked(true);
    // Outside sending the box is hidden but stays checked, so alwaysAsk then returns true.
    AlwaysAsk->setVisible(sending);
    DefaultBtn = new QPushButton(u"Default Text"_s, this);
    OKBtn = new QPushButton(u"&OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    // Replaces all that was typed; the dialog stays open, and Cancel still discards the change.
    connect(DefaultBtn, &QPushButton::clicked, this, [this] { Memo->setPlainText(defaultText_); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefaultBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NoteLabel);
    layout->addWidget(Memo);
    layout->addWidget(AlwaysAsk);
    layout->addLayout(buttons);
    resize(480, 320);
}

QString UnencryptedBodyDialog::text() const {
    // Qt separates the lines with a single LF here, whatever line ends the text came in with.
    return Memo->toPlainText();
}
bool UnencryptedBodyDialog::alwaysAsk() const {
    return AlwaysAsk->isChecked();
}

} // namespace qp::compose::ui
