// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keys/AddressCompletion.h"

#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// The account to send with and, for a forward, the destination. Form TFSelAccount.
class SelectAccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectAccountDialog(Context& ctx, QWidget* parent = nullptr);

    // Hides the destination field and its address book button (the queue asks only for the
    // account).
    void hideDestination();
    int selectedAccount() const;

    QListWidget* accounts = nullptr;
    QLabel* destinoLabel = nullptr;
    QLineEdit* destino = nullptr;
    QToolButton* selectemailto = nullptr;
    QListWidget* direcciones = nullptr;

private:
    Context& ctx_;
    std::vector<keys::CompletionEntry> completion_;
};

} // namespace qp::app::ui
