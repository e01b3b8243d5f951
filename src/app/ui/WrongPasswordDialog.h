// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"

#include <QDialog>

class QTextBrowser;
class QUrl;

class QKeyEvent;

namespace qp::app::ui {

// The page shown after a wrong password: Try Again first, and the way out, erasing all data
// (the button or the link "clear").
// Form TFWrongPassword.
class WrongPasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Choice = platform::Prompter::WrongPasswordChoice;

    explicit WrongPasswordDialog(QWidget* parent = nullptr);

    // clearAllData after Erase All Data or the link "clear", TryAgain however else the window
    // was closed.
    Choice choice() const { return choice_; }

    QTextBrowser* Browser = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString helpTopic_ = QStringLiteral("mainpassword");
    void linkClicked(const QUrl& link);

    Choice choice_ = Choice::TryAgain;
};

} // namespace qp::app::ui
