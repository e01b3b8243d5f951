// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CancellationToken.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qp::app::ui {

// The progress window of long operations: a bar, "Cancel" and, in message-only mode, the
// "please wait" text instead of the bar. QDialog centres it over its owner.
// Form TFAvance.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* owner = nullptr);

    // steps is the bar's maximum. An automatic bar advances by itself every 100 ms and starts
    // over after the end, for work whose length is unknown.
    void start(int steps, const QString& title, bool messageOnly, bool automatic,
               bool cancelEnabled);
    void setPosition(int position);
    // A non-empty text replaces the label's text and shows it.
    void setMessage(const QString& text);

    bool cancelled() const { return cancelled_; }
    // Cancel also requests this cancellation (the session's) when one is given.
    void setCancellation(platform::CancellationToken* token) { cancel_ = token; }

    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* CancelBtn = nullptr;
    QLabel* WaitLabel = nullptr;

protected:
    void reject() override;

private:
    void requestCancel();
    void advance();

    QTimer timer_;
    bool cancelled_ = false;
    platform::CancellationToken* cancel_ = nullptr;
};

} // namespace qp::app::ui
