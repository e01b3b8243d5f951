// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"

#include <QDialog>

class QTextBrowser;
class QUrl;

namespace qp::app::ui {

// The page shown after a wrong password, with its way out: the link "clear" leads to
// erasing all data.
// Form TFWrongPassword.
class WrongPasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Choice = platform::Prompter::WrongPasswordChoice;

    explicit WrongPasswordDialog(QWidget* parent = nullptr);

    // clearAllData after the link "clear", TryAgain however else the window was closed.
    Choice choice() const { return choice_; }

    QTextBrowser* Browser = nullptr;

private:
    void linkClicked(const QUrl& link);

    Choice choice_ = Choice::TryAgain;
};

} // namespace qp::app::ui
