// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTextBrowser;

namespace qp::keys {
class KeysContext;
}

namespace qp::display::ui {

// The help window: the start-up tips, or the error log with its "Clear Error Log" button.
// Form TFInfoHelp.
class TipsAndErrorLogDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Tips, ErrorLog };
    TipsAndErrorLogDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent = nullptr);

    QTextBrowser* viewer() const { return Viewer; }
    QPushButton* clearButton() const { return ClearLog; }
    QCheckBox* showAtStart() const { return ShowAtStart; }

private:
    keys::KeysContext& ctx_;
    QTextBrowser* Viewer = nullptr;
    QPushButton* ClearLog = nullptr;
    QCheckBox* ShowAtStart = nullptr;
};

// The tips page shown at start-up.
QString tipsHtml();

} // namespace qp::display::ui
