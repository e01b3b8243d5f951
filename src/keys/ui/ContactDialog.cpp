// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/ContactDialog.h"
#include "keys/KeyManagement.h"

#include "crypto/KeyFiles.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Edits one contact and writes it into an address book in memory as a single line. The constructor
// leaves an empty form for a new contact; configure then sets the line, the kind of work and the
// book, and fills the fields. Emails is the working list of addresses, and nothing reaches a book
// until saveContact or moveIntoChosen builds a line and accepts, so a cancel discards the edits.
// Both build the line here, with 0x0F after the name, a tab after the addresses and 0x07 after the
// organization, followed by the option digit and the key name.
QString contactLine(const QString& name, const QString& email, const QString& organization,
                    const QString& optionPart) {
    return name + QChar(0x0F) + email + u'\t' + organization + QChar(0x07) + optionPart;
}

QString bookName(int book) {
    return loadMessage(book == 1 ? resources::MsgPersonalAddressBook
                                 : resources::MsgAutomaticallyCollectedAddressBook);
}

} // namespace

ContactDialog::ContactDialog(keys::KeysContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    FirstName = new QLineEdit(this);
    FirstName->setObjectName(u"FirstName"_s);
    LastName = new QLineEdit(this);
    LastName->setObjectName(u"LastName"_s);
    Organization = new QLineEdit(this);
    Organization->setObjectName(u"Organization"_s);
    RsaKey = new QComboBox(this);
    RsaKey->setObjectName(u"RsaKey"_s);
    RsaKey->setEditable(true);
    RsaKey->addItems(contactKeyNames(ctx_));
    // Adding items to an empty combo box makes the first one current, so the text is cleared to
    // start without a key.
    RsaKey->setEditText({});

    auto* group = new QGroupBox(u" Message Encryption options "_s, this);
    auto* groupLayout = new QVBoxLayout(group);
    const QString captions[3] = {u"Do not Encrypt Messages"_s, u"Ask for each Message"_s,
                                 u"Encrypt All Messages"_s};
    for (int i = 0; i < 3; ++i) {
        Options[i] = new QRadioButton(captions[i], group);
        groupLayout->addWidget(Options[i]);
    }
    Options[0]->setChecked(true);

    Emails = new QListWidget(this);
    Emails->setObjectName(u"Emails"_s);
    Emails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Emails->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* addBtn = new QPushButton(u"Add"_s, this);
    auto* editBtn = new QPushButton(u"Edit"_s, this);
    auto* deleteBtn = new QPushButton(u"Delete"_s, this);
    connect(addBtn, &QPushButton::clicked, this, &ContactDialog::addAddress);
    connect(editBtn, &QPushButton::clicked, this, &ContactDialog::editAddress);
    connect(deleteBtn, &QPushButton::clicked, this, &ContactDialog::deleteAddress);
    connect(Emails, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(u"Copy"_s, this, &ContactDialog::copyAddresses);
        menu.addAction(u"Paste"_s, this, &ContactDialog::pasteAddresses);
        menu.addAction(u"Edit"_s, this, &ContactDialog::editAddress);
        menu.addAction(u"Add"_s, this, &ContactDialog::addAddress);
        menu.addAction(u"Delete"_s, this, &ContactDialog::deleteAddress);
        // The signal gives the point relative to the viewport, so it is mapped through the
        // viewport and not through the list widget.
        menu.exec(Emails->viewport()->mapToGlobal(at));
    });

    MoveIntoLabel = new QLabel(u"Move Into"_s, this);
    MoveInto = new QComboBox(this);
    MoveInto->setObjectName(u"MoveInto"_s);
    MoveIntoLabel->hide();
    MoveInto->hide();
    // activated is sent for a choice by the user and not for changes from code, so filling the box
    // in configure does not start a merge.
    connect(MoveInto, &QComboBox::activated, this, &ContactDialog::moveIntoChosen);

    OKBtn = new QPushButton(u"&OK"_s, this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    connect(OKBtn, &QPushButton::clicked, this, &ContactDialog::saveContact);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(u"First Name"_s, FirstName);
    form->addRow(u"Last Name"_s, LastName);
    form->addRow(u"Organization"_s, Organization);
    form->addRow(u"RSA Public Key"_s, RsaKey);
    auto* emailButtons = new QVBoxLayout;
    emailButtons->addWidget(addBtn);
    emailButtons->addWidget(editBtn);
    emailButtons->addWidget(deleteBtn);
    emailButtons->addStretch();
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(Emails, 1);
    emailRow->addLayout(emailButtons);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(MoveIntoLabel);
    moveRow->addWidget(MoveInto, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addWidget(new QLabel(u"Email Addresses"_s, this));
    layout->addLayout(emailRow);
    layout->addLayout(moveRow);
    layout->addLayout(buttons);
    configure(-1, New, 1);
}

// Position is an index into the lines of the book in their present order. A new contact or a
// negative position sets only the title and the state. An index without a readable line also
// leaves the fields as they are.
void ContactDialog::configure(int position, int kind, int book) {
    position_ = position;
    kind_ = kind;
    // A move reads from the collected book, whatever the caller passed as book.
    book_ = kind == Move ? 2 : book;
    switch (kind) {
    case Edit:
        setWindowTitle(loadMessage(resources::MsgEditContact) + u" ["_s + bookName(book_) + u']');
        break;
    case Clone:
        setWindowTitle(loadMessage(resources::MsgCloneContact) + u" ["_s + bookName(book_) + u']');
        break;
    case Move:
        setWindowTitle(loadMessage(resources::MsgMoveContactFromAuto));
        break;
    default:
        setWindowTitle(loadMessage(resources::MsgNewContact) + u" ["_s + bookName(book_) + u']');
    }
    if (kind == New || position < 0)
        return;
    const QStringList& lines = bookForChange(ctx_, book_);
    const auto contact = position < lines.size() ? parseContact(lines[position]) : std::nullopt;
    if (!contact)
        return;
    // Undoes the joining done in saveContact: "Last, First" gives the last name "Last" and the
    // first name "First". Only the first comma splits, and a name without one goes whole into
    // FirstName.
    const qsizetype comma = contact->name.indexOf(u',');
    if (comma >= 0) {
        LastName->setText(contact->name.left(comma));
        FirstName->setText(contact->name.mid(comma + 1).trimmed());
    } else {
        FirstName->setText(contact->name);
    }
    Organization->setText(contact->organization);
    // There are three buttons, so larger stored values are held at the last one: a 5 checks
    // Options[2].
    Options[std::min<int>(contact->options, 2)]->setChecked(true);
    const QStringList keys = contactKeyNames(ctx_);
    // A stored key name that is not among the contact keys is shown as empty. Saving the contact
    // then writes a line without a key name.
    RsaKey->setEditText(keys.contains(contact->RSA, Qt::CaseInsensitive) ? contact->RSA
                                                                         : QString());
    Emails->clear();
    const QStringList parts = contact->email.split(u',');
    for (qsizetype i = 0; i < parts.size(); ++i)
        Emails->addItem(i == 0 ? parts[i] : parts[i].trimmed());

    if (kind == Move) {
        const QStringList& personal = bookForChange(ctx_, 1);
        MoveInto->clear();
        moveIntoLines_.clear();
        // Unreadable lines get no entry, so entry numbers and line numbers can differ.
        // moveIntoLines_ keeps the link: for the lines A, unreadable, B it holds 0 and 2. Both
        // lists must grow together.
        for (qsizetype i = 0; i < personal.size(); ++i) {
            if (const auto p = parseContact(personal[i])) {
                MoveInto->addItem(p->name);
                moveIntoLines_.append(int(i));
            }
        }
        const bool any = MoveInto->count() > 0;
        MoveIntoLabel->setVisible(any);
        MoveInto->setVisible(any);
    }
}

// The display name goes whole into FirstName. With LastName empty, saveContact stores it as it is
// apart from outer spaces.
void ContactDialog::setNewContact(const QString& firstName, const QString& address) {
    FirstName->setText(firstName);
    Emails->clear();
    Emails->addItem(address);
}

QStringList ContactDialog::addresses() const {
    QStringList out;
    for (int i = 0; i < Emails->count(); ++i)
        out.append(Emails->item(i)->text());
    return out;
}

bool ContactDialog::hasAddress(const QString& address) const {
    return addresses().contains(address.trimmed(), Qt::CaseInsensitive);
}

// A cancel and an empty entry both give nullopt. A returned address is trimmed and has passed the
// format check, so callers need not repeat either step.
std::optional<QString> ContactDialog::askAddress(const QString& title, const QString& label,
                                                 QString value) {
    // Asked again, with what was typed, until it is an address or the user cancels.
    while (true) {
        const auto typed = ctx_.prompter().inputText(title, label, value);
        if (!typed || typed->trimmed().isEmpty())
            return std::nullopt;
        value = typed->trimmed();
        if (keys::isWellFormedAddress(value))
            return value;
        ctx_.prompter().warning(u"\u201C%1\u201D is not an email address: it needs a name, one "
                                u"@ and a domain, as in ann@example.org."_s.arg(value));
    }
}

void ContactDialog::addAddress() {
    const auto value =
        askAddress(loadMessage(resources::MsgAddEmail), loadMessage(resources::MsgNewEmail), {});
    if (!value)
        return;
    if (hasAddress(*value)) {
        ctx_.prompter().warning(loadMessage(resources::MsgEmailAddressAlreadyList));
        return;
    }
    Emails->addItem(*value);
}

void ContactDialog::editAddress() {
    // Editing works on the current item and not on the selection, which may hold several
    // addresses.
    QListWidgetItem* item = Emails->currentItem();
    if (!item)
        return;
    const auto value = askAddress(loadMessage(resources::MsgEditEmail),
                                  loadMessage(resources::MsgEmail383), item->text());
    if (value)
        item->setText(*value);
}

void ContactDialog::deleteAddress() {
    const auto selected = Emails->selectedItems();
    if (selected.isEmpty() ||
        !ctx_.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteEmailAddress)))
        return;
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returned a separate
    // list of pointers, so the loop is not disturbed by that.
    qDeleteAll(selected);
}

void ContactDialog::copyAddresses() {
    QStringList chosen;
    for (const QListWidgetItem* item : Emails->selectedItems())
        chosen.append(item->text());
    QGuiApplication::clipboard()->setText(chosen.join(u','));
}

// Runs in two passes. The first checks every part before anything is added, so one malformed
// address leaves the list unchanged.
void ContactDialog::pasteAddresses() {
    const QStringList parts = QGuiApplication::clipboard()->text().split(u',');
    for (const QString& part : parts) {
        if (!keys::isWellFormedAddress(part.trimmed())) {
            ctx_.prompter().warning(loadMessage(resources::MsgThereAnyValidEmail));
            return;
        }
    }
    int added = 0;
    for (const QString& part : parts) {
        // Each part is compared with the list as it grows, so an address that stands twice in the
        // clipboard is added once.
        if (!hasAddress(part)) {
            Emails->addItem(part.trimmed());
            ++added;
        }
    }
    // Of three parts, 0 added means that all were listed already, 1 or 2 that some were left out,
    // and 3 needs no message.
    if (added == 0)
        ctx_.prompter().warning(loadMessage(resources::MsgAdressEsClipboardAlready));
    else if (added < parts.size())
        ctx_.prompter().warning(loadMessage(resources::MsgSomeAddressesWereAdded));
}

// Reached from the box and from saveContact. The personal contact keeps its own name,
// organization, option and key, and takes over only the addresses; the other fields of this window
// are not used. An index without an entry changes nothing and leaves the window open.
void ContactDialog::moveIntoChosen(int index) {
    if (index < 0 || index >= moveIntoLines_.size())
        return;
    QStringList& personal = bookForChange(ctx_, 1);
    const int line = moveIntoLines_[index];
    // value gives an empty string for a line number outside the book, where operator[] would be an
    // invalid access.
    auto contact = parseContact(personal.value(line));
    if (!contact)
        return;
    contact->email += u',' + addresses().join(u',');
    // The whole line is built anew, as the fields have no fixed width. Option 1 and the key name
    // "k" join to "1k".
    personal[line] = contactLine(contact->name, contact->email, contact->organization,
                                 QString::number(contact->options) + contact->RSA);
    accept();
}

// Edit replaces the line it was opened for; the other kinds add a line to the personal book or
// merge into a contact of the same name there. A refused check returns without accepting, so the
// user can correct the form.
void ContactDialog::saveContact() {
    for (QLineEdit* edit : {FirstName, LastName, Organization})
        edit->setText(edit->text().trimmed());
    const QString first = FirstName->text();
    const QString last = LastName->text();
    // Two parts give "Last, First". A single part is stored without a comma, so configure will
    // show it in FirstName even if it was typed as the last name.
    const QString name = !first.isEmpty() && !last.isEmpty() ? last + u", "_s + first
                                                             : (last.isEmpty() ? first : last);
    const QStringList list = addresses();
    // At least one address is required for each kind, while a missing name is accepted only when
    // editing.
    if (list.isEmpty() || (name.isEmpty() && kind_ != Edit)) {
        ctx_.prompter().warning(loadMessage(resources::MsgCannotAddContactAddress));
        return;
    }
    int option = 0;
    for (int i = 0; i < 3; ++i) {
        if (Options[i]->isChecked())
            option = i;
    }
    // A key name the book's code page cannot keep would be saved as "?" and lose its link.
    const QString keyName = RsaKey->currentText().trimmed();
    if (!keyName.isEmpty() && !crypto::fitsKeyNameCodePage(keyName)) {
        ctx_.prompter().warning(keys::keyNameRefusal(keyName));
        return;
    }
    const QString line =
        contactLine(name, list.join(u','), Organization->text(), QString::number(option) + keyName);
    if (kind_ == Edit) {
        QStringList& lines = bookForChange(ctx_, book_);
        // The line keeps its index even if the name has changed; the order is restored when
        // showBook next sorts the book.
        if (position_ >= 0 && position_ < lines.size())
            lines[position_] = line;
        accept();
        return;
    }
    // A contact of the same name chosen as "Move Into" gets the addresses instead.
    const QStringList& personal = bookForChange(ctx_, 1);
    // The separator after the name makes this a match of the whole name: "ann" followed by 0x0F
    // does not fit a line that starts with "anna".
    const QString prefix = name.toLower() + QChar(0x0F);
    // configure fills MoveInto only for a move, so for a new contact or a clone this loop has no
    // entries and the line is appended below.
    for (int i = 0; i < MoveInto->count(); ++i) {
        if (MoveInto->itemText(i).compare(name, Qt::CaseInsensitive) == 0 &&
            personal.value(moveIntoLines_.value(i)).toLower().startsWith(prefix)) {
            moveIntoChosen(i);
            return;
        }
    }
    bookForChange(ctx_, 1).append(line);
    accept();
}

} // namespace qp::keys::ui
