// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qp::app::ui {

// "Password Change": the progress of re-encrypting every stored file. The user cannot close
// it while it works, since stopping half-way would leave files under two passwords.
// Form TFPChange.
class PasswordChangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordChangeDialog(QWidget* parent = nullptr);

    void setMaximum(int maximum);
    void setPosition(int position);
    // While working, closing and Escape are refused.
    void setWorking(bool working) { working_ = working; }
    bool working() const { return working_; }

    QLabel* MessageLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool working_ = false;
};

} // namespace qp::app::ui
