// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ui/SendingWindow.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace qp::retrieval::ui {

using namespace Qt::Literals::StringLiterals;

// Shows how far a send has come and passes a cancel on to the sender. attach supplies the object
// to cancel, setMaximum fixes the range that setValue then moves within, and finished hides the
// window. The button, Escape and the close box all lead to cancelClicked. A timer, started by the
// show event and stopped by finished, keeps raising the window.
SendingWindow::SendingWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(u"FSMTPSend"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(u"Sending Message"_s);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &SendingWindow::cancelClicked);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(ProgressBar1);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(280);
    resize(std::max(280, sizeHint().width()), std::max(138, sizeHint().height()));

    // Keeps the window in front of the editor or the main window while it is shown.
    timer1_.setInterval(100);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (isVisible())
            raise();
    });
}

void SendingWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    timer1_.start();
}

void SendingWindow::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

void SendingWindow::setMaximum(qint64 maximum) {
    // At least 1, since a range from 0 to 0 would turn the bar into a busy indicator.
    maximum_ = std::max<qint64>(maximum, 1);
    // Adding one after the integer division keeps the end within an int: 3,000,000,000 bytes give
    // a scale of 2 and an end of 1,500,000,000, while smaller sizes below the int limit keep a
    // scale of 1.
    scale_ = maximum_ / std::numeric_limits<int>::max() + 1;
    ProgressBar1->setRange(0, int(maximum_ / scale_));
}

void SendingWindow::setValue(qint64 value) {
    // Never past the end, whatever the estimate was.
    ProgressBar1->setValue(int(std::clamp<qint64>(value, 0, maximum_) / scale_));
}

void SendingWindow::finished() {
    timer1_.stop();
    hide();
}

void SendingWindow::attach(retrieval::MailSender* sender) {
    sender_ = sender;
}

void SendingWindow::cancelClicked() {
    // Without an attached sender a cancel just hides the window.
    if (sender_)
        sender_->cancel();
    finished();
}

// Escape and the close box are Cancel.
void SendingWindow::reject() {
    cancelClicked();
}

} // namespace qp::retrieval::ui
