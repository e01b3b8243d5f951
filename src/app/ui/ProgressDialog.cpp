// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/ProgressDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Shows how far a long operation has got and takes the request to stop it. Cancelling does not
// interrupt the work: it sets a flag and signals the token, if one is set, and the caller has to
// poll one of them and keep events processed so that clicks arrive. start() sets up a run, without
// showing the window, before positions and messages come in.
ProgressDialog::ProgressDialog(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    WaitLabel = new QLabel(u"Please wait. This can take a while."_s, this);
    WaitLabel->setAlignment(Qt::AlignCenter);
    WaitLabel->setWordWrap(true);
    WaitLabel->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    connect(CancelBtn, &QPushButton::clicked, this, &ProgressDialog::requestCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WaitLabel);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    setMinimumWidth(320);

    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &ProgressDialog::advance);
}

void ProgressDialog::start(int steps, const QString& title, bool messageOnly, bool automatic,
                           bool cancelEnabled) {
    setWindowTitle(title);
    cancelled_ = false;
    // The maximum is at least 1 because QProgressBar turns a range of 0 to 0 into a busy
    // indicator.
    ProgressBar1->setRange(0, std::max(steps, 1));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(!messageOnly);
    WaitLabel->setVisible(messageOnly);
    CancelBtn->setEnabled(cancelEnabled);
    if (automatic)
        timer_.start();
    else
        timer_.stop();
}

void ProgressDialog::setPosition(int position) {
    ProgressBar1->setValue(position);
}

void ProgressDialog::setMessage(const QString& text) {
    if (text.isEmpty())
        return;
    WaitLabel->setText(text);
    WaitLabel->show();
}

// QProgressBar ignores values above its maximum, so the wrap is explicit: with a maximum of 3 the
// bar runs 0, 1, 2, 3, 0.
void ProgressDialog::advance() {
    const int next = ProgressBar1->value() + 1;
    ProgressBar1->setValue(next > ProgressBar1->maximum() ? 0 : next);
}

void ProgressDialog::requestCancel() {
    cancelled_ = true;
    if (cancel_)
        cancel_->request();
    // The disabled button also makes reject() do nothing, so Escape cannot repeat the request;
    // start() sets the button anew.
    CancelBtn->setEnabled(false);
}

// Escape and the close box act as Cancel, and only when Cancel is allowed; the window itself
// closes when the work ends.
void ProgressDialog::reject() {
    if (CancelBtn->isEnabled())
        requestCancel();
}

} // namespace qp::app::ui
