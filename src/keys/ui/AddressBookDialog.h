// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keys/AddressBooks.h"

#include <QDialog>

class QListWidget;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qp::keys {
class KeysContext;
}

namespace qp::keys::ui {

// The address book: the personal and the collected book, with the contact commands. In
// choosing mode a double click picks an address (one of a contact's addresses when it has
// several). The books are saved when the window closes after a change.
// Form TFAddresses.
class AddressBookDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddressBookDialog(keys::KeysContext& ctx, QWidget* parent = nullptr);

    // Set by callers that want an address, before the window is shown.
    bool choosing = false;
    // What the caller of choosing mode receives: the contact's name and the chosen address.
    Contact chosen;

    int book() const { return book_; }
    void showBook(int book);

    void deleteContacts();
    void addContact();
    void editContact();
    void cloneContact();
    void moveContacts();
    void listDoubleClick();
    void emailsDoubleClick();
    void saveAndClose();

    QTreeWidget* lista = nullptr;
    QListWidget* emails = nullptr;
    QToolButton* PersonalBtn = nullptr;
    QToolButton* CollectedBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* CloneBtn = nullptr;
    QPushButton* EditBtn = nullptr;
    QPushButton* MoveBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    int firstSelectedRow() const;
    bool runContactWindow(int position, int kind, int book);
    void showAddressBox(bool visible);

    keys::KeysContext& ctx_;
    int book_ = 1;
    bool changed_ = false;
};

// "Add Sender to Address Book": edits the contact that holds the address (after asking), or
// opens a new personal contact with the display name and the address. The books are saved
// with the options file.
void addSenderToAddressBook(keys::KeysContext& ctx, const QString& displayName,
                            const QString& address, QWidget* parent);

} // namespace qp::keys::ui
