// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/KeyManagerDialog.h"

#include "config/OptionsFile.h"
#include "crypto/KeyFiles.h"
#include "keys/AddressBooks.h"
#include "keys/KeyManagement.h"
#include "keys/KeysContext.h"
#include "keys/ui/NoticeDialog.h"
#include "resources/MessageStrings.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

// Lists either the user's own RSA key pairs or the public keys of contacts; the mode given at
// construction decides the texts, the visible buttons and, where the two differ, the functions
// behind a command. The slots take the name of the current row, pass it with ctx_ to the key
// functions and then refresh what is shown. Without a current row they do nothing, except for an
// import, which needs no name. initialActive_ holds the active key from the opening, so that done
// can tell whether the options have to be saved.
KeyManagerDialog::KeyManagerDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent)
    : QDialog(parent), ctx_(ctx), mode_(mode), initialActive_(ctx.options.ActiveKey) {
    const bool own = mode == Mode::OwnKeys;
    setWindowTitle(own ? u"Manage RSA Key Pairs"_s
                       : loadMessage(resources::MsgManagePublicKeysKeyring));
    ListTitle = new QLabel(own ? u"Key Pairs"_s : u"Public Keys"_s, this);
    KeyList = new QListWidget(this);
    KeyList->setObjectName(u"KeyList"_s);
    InfoPanel = new QLabel(this);
    InfoPanel->setObjectName(u"InfoPanel"_s);
    InfoPanel->setWordWrap(true);
    InfoPanel->setFrameShape(QFrame::StyledPanel);
    InfoPanel->setMinimumHeight(48);
    // QLabel has no signal for a plain click, so eventFilter watches the panel for it.
    InfoPanel->installEventFilter(this);

    SetActiveBtn = new QPushButton(u"Set as Active Key"_s, this);
    DeleteBtn = new QPushButton(u"Delete"_s, this);
    RenameBtn = new QPushButton(u"Rename"_s, this);
    ExportImportBtn = new QPushButton(own ? u"Export"_s : u"Import"_s, this);
    if (own)
        ExportImportBtn->setToolTip(u"Export your Public Key"_s);
    FingerprintBtn = new QPushButton(u"Get Fingerprint"_s, this);
    FingerprintBtn->setToolTip(u"Get a Fingerprint to validate a Public Key"_s);
    ValidateBtn = new QPushButton(u"Validate"_s, this);
    ValidateBtn->setToolTip(u"Validate a Public Key by entering its fingerprint"_s);
    CloseBtn = new QPushButton(loadMessage(resources::MsgClose), this);
    // setActiveKey, renameKey and validateKey do not check the mode themselves. They depend on
    // their buttons being hidden in the other mode.
    SetActiveBtn->setVisible(own);
    RenameBtn->setVisible(own);
    ValidateBtn->setVisible(!own);

    connect(SetActiveBtn, &QPushButton::clicked, this, &KeyManagerDialog::setActiveKey);
    connect(DeleteBtn, &QPushButton::clicked, this, &KeyManagerDialog::deleteKey);
    connect(RenameBtn, &QPushButton::clicked, this, &KeyManagerDialog::renameKey);
    connect(ExportImportBtn, &QPushButton::clicked, this, &KeyManagerDialog::exportOrImportKey);
    connect(FingerprintBtn, &QPushButton::clicked, this, &KeyManagerDialog::showFingerprint);
    connect(ValidateBtn, &QPushButton::clicked, this, &KeyManagerDialog::validateKey);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(KeyList, &QListWidget::currentRowChanged, this, [this] { showInfo(); });

    // validateKey hands this function to validateContactKey, which can so show a notice above this
    // window without knowing the dialog.
    showWarning = [this](const QString& caption, const QString& html) {
        NoticeDialog window(this);
        window.showMessage(caption, html);
    };

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b :
         {SetActiveBtn, DeleteBtn, RenameBtn, ExportImportBtn, FingerprintBtn, ValidateBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(ListTitle);
    listColumn->addWidget(KeyList);
    listColumn->addWidget(InfoPanel);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(listColumn, 1);
    layout->addLayout(buttons);
    resize(460, 320);
    refreshList();
}

void KeyManagerDialog::refreshList() {
    // The name has to be read before clear, which deletes the items. If it is no longer listed, as
    // after a delete, selectName selects nothing.
    const QString keep = selectedName();
    KeyList->clear();
    const QStringList names = mode_ == Mode::OwnKeys ? ownKeyNames(ctx_) : contactKeyNames(ctx_);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, KeyList);
        if (mode_ == Mode::OwnKeys && name == ctx_.options.ActiveKey) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    selectName(keep);
    // Called for both outcomes, so the panel matches the list whether or not the name was found
    // again.
    showInfo();
}

QString KeyManagerDialog::selectedName() const {
    const QListWidgetItem* item = KeyList->currentItem();
    return item ? item->text() : QString();
}

// An empty or unlisted name leaves the current row as it is.
void KeyManagerDialog::selectName(const QString& name) {
    const auto found = KeyList->findItems(name, Qt::MatchExactly);
    if (!name.isEmpty() && !found.isEmpty())
        KeyList->setCurrentItem(found.first());
}

void KeyManagerDialog::showInfo() {
    const QString name = selectedName();
    if (name.isEmpty()) {
        InfoPanel->clear();
        return;
    }
    InfoPanel->setText(mode_ == Mode::OwnKeys ? ownKeyInfo(ctx_, name)
                                              : contactKeyInfo(ctx_, name));
}

// A released mouse button on a filled panel shows the same text in a message, and true ends the
// handling there. Other events go on to the base class.
bool KeyManagerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == InfoPanel && event->type() == QEvent::MouseButtonRelease &&
        !InfoPanel->text().isEmpty()) {
        ctx_.prompter().information(InfoPanel->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void KeyManagerDialog::setActiveKey() {
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    setActiveKeyPair(ctx_, name);
    refreshList();
}

void KeyManagerDialog::deleteKey() {
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    const bool deleted =
        mode_ == Mode::OwnKeys ? deleteOwnKeyPair(ctx_, name) : deleteContactKey(ctx_, name);
    // If nothing was deleted, the list is left alone and the current row stays.
    if (deleted)
        refreshList();
}

void KeyManagerDialog::renameKey() {
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (const auto renamed = renameOwnKeyPair(ctx_, name)) {
        refreshList();
        // refreshList looks for the old name, so the new one has to be selected afterwards, once
        // its item exists.
        selectName(*renamed);
    }
}

void KeyManagerDialog::exportOrImportKey() {
    if (mode_ == Mode::OwnKeys) {
        const QString name = selectedName();
        if (!name.isEmpty())
            exportPublicKey(ctx_, name);
        return;
    }
    // An import starts without a selected row. The name it returns is selected after the refresh,
    // which creates the items.
    if (const auto imported = importContactKey(ctx_)) {
        refreshList();
        selectName(*imported);
    }
}

void KeyManagerDialog::showFingerprint() {
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    const QString path =
        mode_ == Mode::OwnKeys ? publicKeyPath(ctx_, name) : contactKeyPath(ctx_, name);
    const QString fingerprint = keyFileFingerprint(ctx_, path);
    // An empty fingerprint is reported as a missing public key, and nothing is offered for
    // copying.
    if (fingerprint.isEmpty()) {
        ctx_.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return;
    }
    // Yes copies the fingerprint just as the question showed it; no leaves the clipboard
    // untouched.
    if (ctx_.prompter().confirmYesNo(
            formatMessage(resources::MsgFingerprintQuestion, {fingerprint})))
        QGuiApplication::clipboard()->setText(fingerprint);
}

void KeyManagerDialog::validateKey() {
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    validateContactKey(ctx_, name, showWarning);
    // Validation does not change which names are listed, so the panel is read again while the list
    // and its current row stay.
    showInfo();
}

// The comparison is with the key at the opening, so switching from A to B and back to A saves
// nothing. After a save the new key becomes the reference, and closing again without a change does
// not save twice.
void KeyManagerDialog::done(int result) {
    // A changed active pair is kept in the options file.
    if (ctx_.options.ActiveKey != initialActive_) {
        keys::saveOptionsAndBooks(ctx_);
        initialActive_ = ctx_.options.ActiveKey;
    }
    QDialog::done(result);
}

} // namespace qp::keys::ui
