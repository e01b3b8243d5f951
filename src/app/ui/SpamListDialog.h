// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/SpamListCommands.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QListWidget;
class QPushButton;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// The editor of the white and black lists and of the two word lists: a sorted copy of the
// list, changed by Add, Remove and Edit and written to its file on OK. Form TFBlackWhite.
class SpamListDialog : public QDialog {
    Q_OBJECT
public:
    SpamListDialog(Context& ctx, SpamList list, QWidget* parent = nullptr);

    // The "?" button opens this help; without one it is disabled.
    void setHelp(std::function<void()> help);

    // The lines as shown, in their sorted order.
    QStringList lines() const;
    bool changed() const { return changed_; }

    QListWidget* ListBox1 = nullptr;
    QPushButton* addbtn = nullptr;
    QPushButton* removebtn = nullptr;
    QPushButton* editbtn = nullptr;
    QPushButton* okbtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    QPushButton* helpbtn = nullptr;

private:
    void addLine();
    void removeLines();
    void editLine();
    // OK: with a change the lines become the list and its file; a failed write is told and
    // the window stays open.
    void save();
    // Asks for a value until it is empty, acceptable or the user cancels; the trimmed value,
    // or an empty text for nothing.
    QString askValue(const QString& title, const QString& initial, int skipRow);
    void showLines(QStringList lines, const QString& current);

    Context& ctx_;
    SpamList list_;
    bool changed_ = false;
    std::function<void()> help_;
};

// EditList: the list editor for the Edit menu item's Tag (1 white list, 2 black list, 3 spam
// words, 4 not-spam words), modal.
void editSpamList(Context& ctx, int which, QWidget* parent);

} // namespace qp::app::ui
