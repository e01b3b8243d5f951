// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/ui/FakeHeadersDialog.h"

#include "resources/MessageStrings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::compose::ui {

using namespace Qt::Literals::StringLiterals;

// Lets the user pick or type a substitute subject and sender, and closes with OK only when both
// hold text. The caller fills the boxes with setValues, runs the dialog, and reads subject and
// sender after it was accepted. OK goes through acceptFakeHeaders, which checks the same trimmed
// values the caller will read.
FakeHeadersDialog::FakeHeadersDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Write Fake Subject and or Fake Sender"_s);
    FakeSubject = new QComboBox(this);
    FakeSubject->setObjectName(u"FakeSubject"_s);
    FakeSender = new QComboBox(this);
    FakeSender->setObjectName(u"FakeSender"_s);
    for (QComboBox* box : {FakeSubject, FakeSender}) {
        box->setEditable(true);
        // Pressing Enter must not add the typed text to the list of choices.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(360);
    }
    OKBtn = new QPushButton(u"&OK"_s, this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    connect(OKBtn, &QPushButton::clicked, this, &FakeHeadersDialog::acceptFakeHeaders);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Assigned here, so a replacement has to be set after construction.
    warn = [](QWidget* owner, const QString& text) {
        QMessageBox::warning(owner, QString(), text);
    };

    auto* form = new QFormLayout;
    form->addRow(u"Fake Subject"_s, FakeSubject);
    form->addRow(u"Fake Sender"_s, FakeSender);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void FakeHeadersDialog::setValues(const QString& subject, const QStringList& subjectChoices,
                                  const QString& sender, const QStringList& senderChoices) {
    FakeSubject->clear();
    FakeSubject->addItems(subjectChoices);
    // The text is set last, because filling an empty box selects its first choice and would
    // overwrite it. It need not be among the choices.
    FakeSubject->setEditText(subject);
    FakeSender->clear();
    FakeSender->addItems(senderChoices);
    FakeSender->setEditText(sender);
}

QString FakeHeadersDialog::subject() const {
    // Trimmed, so a box with only blanks counts as empty.
    return FakeSubject->currentText().trimmed();
}
QString FakeHeadersDialog::sender() const {
    return FakeSender->currentText().trimmed();
}

void FakeHeadersDialog::acceptFakeHeaders() {
    if (subject().isEmpty() || sender().isEmpty()) {
        warn(this, resources::loadMessage(resources::MsgFakesEmpty));
        // Returning without accept keeps the dialog open with what was typed.
        return;
    }
    accept();
}

} // namespace qp::compose::ui
