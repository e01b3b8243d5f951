// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/MailSending.h"

#include <QDialog>
#include <QTimer>

class QProgressBar;
class QPushButton;

namespace qp::retrieval::ui {

// The small modeless window shown while mail is sent: a progress bar that follows the bytes
// written and a Cancel button (also Escape) that ends the exchange at once. The caller creates
// and shows it, hands it to a MailSender (or sendQueue) as its progress, and frees it after;
// the send closes it when it ends.
// Form TFSMTPSend.
class SendingWindow : public QDialog, public retrieval::SendProgress {
    Q_OBJECT
public:
    explicit SendingWindow(QWidget* owner = nullptr);

    // SendProgress
    void setCaption(const QString& caption) override;
    void setMaximum(qint64 maximum) override;
    void setValue(qint64 value) override; // SMTPWork
    void finished() override;
    void attach(retrieval::MailSender* sender) override;

    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void cancelClicked(); // CancelBtnClick

    retrieval::MailSender* sender_ = nullptr;
    qint64 maximum_ = 0;
    qint64 scale_ = 1; // the bar counts in ints; bigger sizes are divided down
    QTimer timer1_;
};

} // namespace qp::retrieval::ui
