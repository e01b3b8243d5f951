// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/ForwardingRules.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// One forwarding rule: its sender pattern, recipient pattern and destination. Form TFFRule.
class ForwardingRuleDialog : public QDialog {
    Q_OBJECT
public:
    explicit ForwardingRuleDialog(Context& ctx, const retrieval::ForwardRule& rule = {},
                                  QWidget* parent = nullptr);

    // The trimmed fields, as the OK button checked them.
    retrieval::ForwardRule rule() const;

    QLineEdit* fromt = nullptr;
    QComboBox* toc = nullptr;
    QComboBox* forwardt = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    // OK: the rule check; a refused rule is told and the window stays.
    void tryAccept();

    Context& ctx_;
};

} // namespace qp::app::ui
