// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/ForwardingRules.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QTableWidget;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// The list of forwarding rules, one row each, edited through the rule window and written to
// b13.ini on OK. Form TFForwardMsg.
class ForwardingRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ForwardingRulesDialog(Context& ctx, QWidget* parent = nullptr);

    // The "?" button opens this help (topic 4 of the help window); without one it is disabled.
    void setHelp(std::function<void()> help);

    // The rows as shown; there is always at least one, empty when there is no rule.
    const std::vector<retrieval::ForwardRule>& rows() const { return rows_; }
    void setRows(std::vector<retrieval::ForwardRule> rows);

    QTableWidget* ff = nullptr;
    QPushButton* addbtn = nullptr;
    QPushButton* Button1 = nullptr; // Remove
    QPushButton* editbtn = nullptr;
    QPushButton* clearallBtn = nullptr;
    QPushButton* helpBtn = nullptr;
    QPushButton* OKbtn = nullptr;
    QPushButton* cancelbtn = nullptr;

private:
    void addRule();
    void editRule();
    void removeRule();
    void clearAll();
    // OK: the rows become the rule list and b13.ini; a failed write is told and nothing
    // changes.
    void save();
    void fillGrid();
    int selectedRow() const;

    Context& ctx_;
    std::vector<retrieval::ForwardRule> rows_;
    std::function<void()> help_;
};

// The menu command "Edit Forwarding Rules": the rules window, modal.
void editForwardingRules(Context& ctx, QWidget* parent);

} // namespace qp::app::ui
