// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qp::keys {
class KeysContext;
}

namespace qp::keys::ui {

// The contact window: a new contact, an edit, a clone, or a move from the collected book to
// the personal book. The books change in memory; they are saved by their owners.
// Form Tfnewcontact.
class ContactDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { New = 0, Edit = 1, Clone = 2, Move = 3 };

    explicit ContactDialog(keys::KeysContext& ctx, QWidget* parent = nullptr);

    // position -1 for a new contact; book 1 personal, 2 collected.
    void configure(int position, int kind, int book);
    // Fills the window for a new contact from a sender.
    void setNewContact(const QString& firstName, const QString& address);

    void saveContact();
    std::optional<QString> askAddress(const QString& title, const QString& label, QString value);
    void addAddress();
    void editAddress();
    void deleteAddress();
    void copyAddresses();
    void pasteAddresses();
    // Merges this window's addresses into the personal contact of that "Move Into" entry.
    void moveIntoChosen(int index);

    QLineEdit* FirstName = nullptr;
    QLineEdit* LastName = nullptr;
    QLineEdit* Organization = nullptr;
    QComboBox* RsaKey = nullptr;
    QRadioButton* Options[3] = {};
    QListWidget* Emails = nullptr;
    QLabel* MoveIntoLabel = nullptr;
    QComboBox* MoveInto = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    QStringList addresses() const;
    bool hasAddress(const QString& address) const;

    keys::KeysContext& ctx_;
    int position_ = -1;
    int kind_ = New;
    int book_ = 1;
    QList<int> moveIntoLines_; // personal book line of each "Move Into" entry
};

} // namespace qp::keys::ui
