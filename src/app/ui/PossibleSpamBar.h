// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace qp::app::ui {

// The strip under the message list when the selection holds mail the spam filter was unsure
// of: one click files it as spam or keeps it, and teaches the filter either way.
class PossibleSpamBar : public QFrame {
    Q_OBJECT
public:
    explicit PossibleSpamBar(QWidget* parent = nullptr);
    // Shown for a selection holding `count` possible spam messages, hidden for none.
    void showFor(int count);

Q_SIGNALS:
    void spamChosen();
    void notSpamChosen();

private:
    QLabel* text_;
};

} // namespace qp::app::ui
