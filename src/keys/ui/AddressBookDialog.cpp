// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/AddressBookDialog.h"

#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "keys/ui/ContactDialog.h"
#include "resources/MessageStrings.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// Shows one address book at a time as a list and runs the contact commands on it. showBook turns
// the lines of the book into rows one for one, so a row number is also the line index that the
// commands use with bookForChange, and a command that has altered a book calls showBook again. The
// commands change the books in memory and set changed_; done then saves them when the window
// closes. With choosing set before the window is shown, a double click fills chosen and accepts
// instead of opening the editor.
QString bookCaption(int book) {
    return loadMessage(book == 1 ? resources::MsgPersonalAddressBook
                                 : resources::MsgAutomaticallyCollectedAddressBook);
}

} // namespace

AddressBookDialog::AddressBookDialog(keys::KeysContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setWindowTitle(u"Address Book"_s);
    PersonalBtn = new QToolButton(this);
    PersonalBtn->setText(u"P"_s);
    PersonalBtn->setToolTip(bookCaption(1));
    CollectedBtn = new QToolButton(this);
    CollectedBtn->setText(u"A"_s);
    CollectedBtn->setToolTip(bookCaption(2));
    for (QToolButton* b : {PersonalBtn, CollectedBtn})
        b->setCheckable(true);
    // The address list is left first, because showBook fills lista but does not make it visible
    // again.
    connect(PersonalBtn, &QToolButton::clicked, this, [this] {
        showAddressBox(false);
        showBook(1);
    });
    connect(CollectedBtn, &QToolButton::clicked, this, [this] {
        showAddressBox(false);
        showBook(2);
    });

    lista = new QTreeWidget(this);
    lista->setObjectName(u"lista"_s);
    lista->setColumnCount(2);
    lista->setHeaderLabels({u"Name"_s, u"Email"_s});
    lista->setColumnWidth(0, 300);
    lista->setColumnWidth(1, 300);
    lista->setRootIsDecorated(false);
    lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lista->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(lista, &QTreeWidget::itemDoubleClicked, this, [this] { listDoubleClick(); });
    emails = new QListWidget(this);
    emails->setObjectName(u"emails"_s);
    emails->hide();
    connect(emails, &QListWidget::itemDoubleClicked, this, [this] { emailsDoubleClick(); });

    DeleteBtn = new QPushButton(u"Delete"_s, this);
    AddBtn = new QPushButton(u"Add"_s, this);
    CloneBtn = new QPushButton(u"Clone"_s, this);
    EditBtn = new QPushButton(u"Edit"_s, this);
    MoveBtn = new QPushButton(u"Move"_s, this);
    MoveBtn->setToolTip(
        u"Move Contact from the Auto Collected Address Book to the Personal Address Book"_s);
    CloseBtn = new QPushButton(loadMessage(resources::MsgClose), this);
    // Each entry serves a button and a context menu action with the same text and slot. showBook
    // relies on the equal text to find the Move action.
    const std::pair<QPushButton*, void (AddressBookDialog::*)()> commands[] = {
        {DeleteBtn, &AddressBookDialog::deleteContacts},
        {AddBtn, &AddressBookDialog::addContact},
        {CloneBtn, &AddressBookDialog::cloneContact},
        {EditBtn, &AddressBookDialog::editContact},
        {MoveBtn, &AddressBookDialog::moveContacts}};
    for (const auto& [button, slot] : commands) {
        connect(button, &QPushButton::clicked, this, slot);
        auto* action = new QAction(button->text(), lista);
        connect(action, &QAction::triggered, this, slot);
        lista->addAction(action);
    }
    connect(CloseBtn, &QPushButton::clicked, this, &AddressBookDialog::saveAndClose);

    auto* tools = new QHBoxLayout;
    tools->addWidget(PersonalBtn);
    tools->addWidget(CollectedBtn);
    tools->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {DeleteBtn, AddBtn, CloneBtn, EditBtn, MoveBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(lista);
    layout->addWidget(emails);
    layout->addLayout(buttons);
    resize(660, 420);
    showBook(1);
}

// Callers set choosing after construction, when the constructor has already listed a book, so
// everything that depends on it is settled here. The new caption of CloseBtn also changes what the
// button does, since saveAndClose and done compare that caption.
void AddressBookDialog::showEvent(QShowEvent* event) {
    if (choosing) {
        lista->setToolTip(loadMessage(resources::MsgDoubleClickEmailWant));
        CloseBtn->setText(loadMessage(resources::MsgSelect));
        showBook(book_);
    }
    QDialog::showEvent(event);
}

void AddressBookDialog::showBook(int book) {
    lista->clear();
    // Only contacts of the collected book can be moved, and not while an address is being picked.
    const bool move = book == 2 && !choosing;
    MoveBtn->setEnabled(move);
    for (QAction* action : lista->actions()) {
        if (action->text() == MoveBtn->text())
            action->setEnabled(move);
    }
    book_ = book;
    PersonalBtn->setChecked(book == 1);
    CollectedBtn->setChecked(book == 2);
    setWindowTitle(bookCaption(book));
    // The book's own lines are sorted, not a copy, so that row n and line n are the same contact.
    // A row number taken before this call may name another contact after it.
    QStringList& lines = bookForChange(ctx_, book);
    sortBook(lines);
    for (const QString& line : lines) {
        const auto contact = parseContact(line);
        if (!contact)
            break; // rows and lines keep the same positions
        new QTreeWidgetItem(lista, {contact->name, contact->email});
    }
}

// Gives the topmost selected row in whatever order the selection is reported: with rows 4 and 2
// selected the result is 2. Without a selection the current item counts, and -1 means there is
// neither.
int AddressBookDialog::firstSelectedRow() const {
    int first = -1;
    for (const QModelIndex& index : lista->selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    if (first < 0 && lista->currentItem())
        first = lista->indexOfTopLevelItem(lista->currentItem());
    return first;
}

// CloseBtn stays visible in both states, because it confirms the address picked from emails.
void AddressBookDialog::showAddressBox(bool visible) {
    emails->setVisible(visible);
    lista->setVisible(!visible);
    for (QPushButton* b : {DeleteBtn, AddBtn, CloneBtn, EditBtn, MoveBtn})
        b->setVisible(!visible);
}

// The window writes to the book itself before it accepts, so on true the caller has to set
// changed_ and list the book again.
bool AddressBookDialog::runContactWindow(int position, int kind, int book) {
    ContactDialog window(ctx_, this);
    window.configure(position, kind, book);
    return window.exec() == QDialog::Accepted;
}

void AddressBookDialog::deleteContacts() {
    QList<int> rows;
    for (const QModelIndex& index : lista->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    if (rows.isEmpty() ||
        !ctx_.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteAddresses)))
        return;
    QStringList& lines = bookForChange(ctx_, book_);
    for (int row : rows) {
        if (row < lines.size())
            lines.removeAt(row);
    }
    changed_ = true;
    showBook(book_);
}

void AddressBookDialog::addContact() {
    if (runContactWindow(-1, ContactDialog::New, book_)) {
        changed_ = true;
        showBook(book_);
    }
}

void AddressBookDialog::editContact() {
    const int row = firstSelectedRow();
    if (row >= 0 && runContactWindow(row, ContactDialog::Edit, book_)) {
        changed_ = true;
        showBook(book_);
    }
}

void AddressBookDialog::cloneContact() {
    const int row = firstSelectedRow();
    if (row >= 0 && runContactWindow(row, ContactDialog::Clone, book_)) {
        changed_ = true;
        showBook(book_);
    }
}

void AddressBookDialog::moveContacts() {
    const int row = firstSelectedRow();
    if (book_ != 2 || row < 0 || !runContactWindow(row, ContactDialog::Move, 2))
        return;
    // The collected line goes only after the window was accepted, so a cancel keeps the contact
    // here. For a move the window writes only to the personal book, so row still names the same
    // line.
    QStringList& collected = bookForChange(ctx_, 2);
    if (row < collected.size())
        collected.removeAt(row);
    changed_ = true;
    showBook(1);
}

void AddressBookDialog::listDoubleClick() {
    if (!choosing) {
        editContact();
        return;
    }
    const int row = firstSelectedRow();
    const QStringList& lines = bookForChange(ctx_, book_);
    const auto contact = row >= 0 && row < lines.size() ? parseContact(lines[row]) : std::nullopt;
    if (!contact)
        return;
    // Filled before an address is picked, so emailsDoubleClick has only the email to replace and
    // the name is already in place.
    chosen = *contact;
    // Several addresses share one field, separated by commas: "one, two" becomes the entries "one"
    // and "two", and the window stays open until one of them is picked.
    if (contact->email.contains(u',')) {
        emails->clear();
        for (const QString& address : contact->email.split(u','))
            emails->addItem(address.trimmed());
        // A current item is needed because the Select button also ends in emailsDoubleClick, which
        // does nothing without one.
        emails->setCurrentRow(0);
        showAddressBox(true);
        return;
    }
    accept();
}

void AddressBookDialog::emailsDoubleClick() {
    if (QListWidgetItem* item = emails->currentItem()) {
        chosen.email = item->text();
        accept();
    }
}

// The caption decides the role: Close drops the address and rejects, while the Select caption does
// the same as a double click in the list that is showing.
void AddressBookDialog::saveAndClose() {
    if (CloseBtn->text() == loadMessage(resources::MsgClose)) {
        chosen.email.clear();
        reject();
    } else if (emails->isVisible()) {
        emailsDoubleClick();
    } else {
        listDoubleClick();
    }
}

// accept, reject and the Escape key all end here, so one place covers saving for every such way
// out.
void AddressBookDialog::done(int result) {
    if (changed_) {
        saveAddressBooks(ctx_, 0);
        changed_ = false;
    }
    if (result != QDialog::Accepted && CloseBtn->text() == loadMessage(resources::MsgClose))
        chosen.email.clear();
    QDialog::done(result);
}

void addSenderToAddressBook(keys::KeysContext& ctx, const QString& displayName,
                            const QString& address, QWidget* parent) {
    // A book of 0 means that no contact holds the address. That case skips the question and opens
    // a new personal contact.
    const ContactLine found = findContactLine(ctx, address);
    if (found.book != 0 &&
        !ctx.prompter().confirmYesNo(
            formatMessage(resources::MsgContactAlreadyIncludedInto, {bookCaption(found.book)})))
        return;
    ContactDialog window(ctx, parent);
    if (found.book != 0) {
        window.configure(found.index, ContactDialog::Edit, found.book);
    } else {
        window.configure(-1, ContactDialog::New, 1);
        window.setNewContact(displayName, address);
    }
    window.exec();
}

} // namespace qp::keys::ui
