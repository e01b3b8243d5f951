// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"

#include <QDialog>
#include <vector>

class QPushButton;
class QTableView;

namespace qp::retrieval {
struct AutoCheckNotice;
}

namespace qp::retrieval::ui {

// The new-mail window of the automatic check: the Global Inbox rows under the caption the
// check chose, on top of other windows and centred on the desktop. A click on a row or on
// "Restore" asks the main window to come back from the notification area and closes this
// window; "Close" (or Esc) only closes it.
// Form TFNotifyWindow.
class NewMailWindow : public QDialog {
    Q_OBJECT
public:
    explicit NewMailWindow(QWidget* parent = nullptr);

    // Shows the window when the notice asks for it, with the given rows (loadNotifyInbox);
    // returns whether it was shown.
    bool showNotice(const retrieval::AutoCheckNotice& notice,
                    std::vector<display::MessageListRow> rows);
    // Caption, column captions and rows, without showing.
    void fill(const QString& caption, std::vector<display::MessageListRow> rows);
    // Centred on the primary screen's available area.
    void centreOnDesktop();

    display::MessageListModel& model() { return model_; }

    QTableView* lvHeadersN = nullptr;
    QPushButton* closebtn = nullptr;
    QPushButton* openbtn = nullptr;

    static constexpr int kButtonGap = 5; // each button keeps this distance from the middle

Q_SIGNALS:
    // The main window restores itself from the notification area.
    void restoreRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restoreClick();
    void placeControls();

    display::MessageListModel model_;
};

} // namespace qp::retrieval::ui
