// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PasswordChangeDialog.h"

#include "resources/MessageStrings.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qp::app::ui {

PasswordChangeDialog::PasswordChangeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(resources::loadMessage(resources::MsgPasswordChangeCaption));
    // CustomizeWindowHint with only the title hint leaves the title bar without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    MessageLabel = new QLabel(resources::loadMessage(resources::MsgPasswordChangeWait), this);
    MessageLabel->setWordWrap(true);
    ProgressBar = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show a moving busy indicator until setMaximum() gives it a
    // real total.
    ProgressBar->setRange(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MessageLabel);
    layout->addWidget(ProgressBar);
    setMinimumWidth(420);
}

void PasswordChangeDialog::setMaximum(int maximum) {
    // A negative total counts as 0, which brings back the busy indicator.
    ProgressBar->setRange(0, std::max(maximum, 0));
}

void PasswordChangeDialog::setPosition(int position) {
    ProgressBar->setValue(position);
}

void PasswordChangeDialog::closeEvent(QCloseEvent* event) {
    if (working_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the check in closeEvent() alone would not stop it.
void PasswordChangeDialog::reject() {
    if (!working_)
        QDialog::reject();
}

} // namespace qp::app::ui
