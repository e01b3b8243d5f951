// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace qp::keys {
class KeysContext;
}

namespace qp::display::ui {

// The help window: the start-up tips (one at a time, from the manual's pages), or the error log
// with its "Clear Error Log" button. Form TFInfoHelp.
class TipsAndErrorLogDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Tips, ErrorLog };
    TipsAndErrorLogDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent = nullptr);

    QTextBrowser* viewer() const { return Viewer; }
    QPushButton* clearButton() const { return ClearLog; }
    QCheckBox* showAtStart() const { return ShowAtStart; }
    QPushButton* nextTip() const { return NextTip; }
    int tipIndex() const { return tipIndex_; }

private:
    keys::KeysContext& ctx_;
    QTextBrowser* Viewer = nullptr;
    QPushButton* ClearLog = nullptr;
    QCheckBox* ShowAtStart = nullptr;
    QPushButton* PreviousTip = nullptr;
    QPushButton* NextTip = nullptr;
    QLabel* TipCount = nullptr;
    QList<resources::HelpTip> tips_;
    int tipIndex_ = 0;

    void showTip(int index);
};

// A tip as the tips window shows it, with a link to its page of the manual.
QString tipHtml(const resources::HelpTip& tip);

} // namespace qp::display::ui
