// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/KeyPairDialog.h"

#include "config/OptionsFile.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/KeyManagement.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

// The times are what the generator takes on an ordinary desktop computer (prime search varies
// from one run to the next, most of all for 4096 bits).
QString KeyPairDialog::sizeDescription(int bits) {
    // A size without a case of its own, 512 among them, gets the "Light" text after the switch.
    switch (bits) {
    case 1024:
        return u"Normal (it takes well under a second to generate the keys; no longer strong "
               u"enough for secrets that must last years)"_s;
    case 2048:
        return u"High, recommended (it takes about a second to generate the keys)"_s;
    case 4096:
        return u"Extreme (it takes a few seconds to generate the keys, up to a minute on a slow "
               u"computer)"_s;
    }
    return u"Light (it takes well under a second to generate the keys)"_s;
}

// An empty result means there is nothing to warn about, and the constructor's describe step hides
// the label for it: 1024 gives no text, 512 gives the red line.
QString KeyPairDialog::sizeWarning(int bits) {
    if (bits > 512)
        return {};
    return u"Warning: a 512-bit key can be broken today with modest computing power. Use it only "
           u"for testing."_s;
}

KeyPairDialog::KeyPairDialog(keys::KeysContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(u"Generate Privacy Keys (public & private)"_s);
    auto* group = new QGroupBox(u" RSA Key Size "_s, this);
    SizeList = new QComboBox(group);
    SizeList->setObjectName(u"SizeList"_s);
    SizeList->addItems({u"512"_s, u"1024"_s, u"2048"_s, u"4096"_s});
    DescriptionLabel = new QLabel(group);
    DescriptionLabel->setWordWrap(true);
    WarningLabel = new QLabel(group);
    WarningLabel->setObjectName(u"WarningLabel"_s);
    WarningLabel->setWordWrap(true);
    WarningLabel->setStyleSheet(u"color: #c00000"_s);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Security:"_s, group));
    row->addWidget(SizeList);
    row->addStretch();
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(row);
    groupLayout->addWidget(DescriptionLabel);
    groupLayout->addWidget(WarningLabel);
    const auto describe = [this] {
        DescriptionLabel->setText(sizeDescription(keySize()));
        WarningLabel->setText(sizeWarning(keySize()));
        WarningLabel->setVisible(!WarningLabel->text().isEmpty());
    };
    // Connected only after the list is filled, so adding the items does not run the handler while
    // WarningLabel and DescriptionLabel are still being set up.
    connect(SizeList, &QComboBox::currentIndexChanged, this, describe);
    // 512 bits stays available (and keys of that size from others are still read), but a new
    // pair starts at a size that cannot be broken today.
    SizeList->setCurrentText(u"2048"_s);
    // Fills both labels directly, so the first text does not depend on the selection above having
    // sent a change signal.
    describe();

    GenerateBtn = new QPushButton(u"Generate Key"_s, this);
    CloseBtn = new QPushButton(u"Close"_s, this);
    CloseBtn->setObjectName(u"CloseBtn"_s);
    HelpBtn = new QPushButton(u"?"_s, this);
    connect(GenerateBtn, &QPushButton::clicked, this, [this] { generateKeyPair(); });
    connect(CloseBtn, &QPushButton::clicked, this, &KeyPairDialog::closeOrCancel);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (openHelp)
            openHelp(u"rsa"_s);
    });
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GenerateBtn);
    buttons->addWidget(CloseBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    layout->addWidget(ProgressBar);
    layout->addWidget(StatusBar);
    // Wide enough for the longest status ("Done. Public and Private RSA keys were ...").
    setMinimumWidth(std::max(
        460, fontMetrics().horizontalAdvance(loadMessage(resources::MsgRsaKeysCreated)) + 60));
    // This default can be replaced by the owner of the dialog. The existing names are read when
    // the question is asked, so pairs made since the window opened are taken into account.
    askManagementWindow = [this] { return askNewKeyPairName(ctx_, ownKeyNames(ctx_)); };
}

// The list text is the value itself, so items must stay plain numbers: a word in the text would
// make toInt() return 0.
int KeyPairDialog::keySize() const {
    return SizeList->currentText().toInt();
}

// The list is not editable, so a size that is not in it, such as 3072, leaves the selection as it
// was.
void KeyPairDialog::setKeySize(int bits) {
    SizeList->setCurrentText(QString::number(bits));
}

void KeyPairDialog::setStatus(const QString& text) {
    StatusBar->showMessage(u' ' + text);
}

// Runs the whole generation on the calling thread and returns when it has ended. The window stays
// usable because the progress callback handles pending events.
bool KeyPairDialog::generateKeyPair() {
    // The callback's processEvents() can lead back here while a generation is still on the stack;
    // the second call must not start another.
    if (generating_)
        return false;
    // The name is settled before any state changes, so giving up at this point leaves the buttons,
    // bar and status untouched.
    const auto name = chooseGenerationName(ctx_, askManagementWindow);
    if (!name)
        return false;
    generating_ = true;
    // A cancel left over from an earlier run would otherwise stop this one at its first callback.
    cancelRequested_ = false;
    GenerateBtn->setEnabled(false);
    CloseBtn->setText(u"Cancel"_s);
    ProgressBar->setValue(0);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    bool cancelled = false;
    const auto pair = crypto::generateKeyPair(
        keySize(),
        [this](long) {
            // The bar shows activity, not a share of the work: it climbs by one per callback, and
            // after 100 the next callback puts it back to 0.
            ProgressBar->setValue(ProgressBar->value() >= 100 ? 0 : ProgressBar->value() + 1);
            // Lets a click on "Cancel" reach closeOrCancel(), which sets the flag read on the next
            // line.
            QApplication::processEvents();
            return !cancelRequested_;
        },
        &cancelled);
    CloseBtn->setText(u"Close"_s);
    bool saved = false;
    // The pair is made active only after it was saved, so ActiveKey is not set to a name whose
    // saving failed.
    if (pair && saveKeys(ctx_, *name, *pair)) {
        ctx_.options.ActiveKey = *name;
        keys::saveOptionsAndBooks(ctx_);
        const QString done = loadMessage(resources::MsgRsaKeysCreated);
        setStatus(done);
        ProgressBar->setValue(100);
        saved = true;
        // Override cursors are stacked, so each branch restores exactly once, and does so before
        // its message appears.
        QApplication::restoreOverrideCursor();
        ctx_.prompter().information(done);
    } else {
        QApplication::restoreOverrideCursor();
        // A failed save also arrives here with cancelled still false, and is reported like a
        // failed generation.
        if (cancelled) {
            setStatus(loadMessage(resources::MsgCanceledByUser));
        } else {
            setStatus(loadMessage(resources::MsgRsaKeysFailed));
            ctx_.prompter().error(loadMessage(resources::MsgRsaKeysFailed));
        }
        ProgressBar->setValue(0);
    }
    GenerateBtn->setEnabled(true);
    // Cleared after the messages above, so a close request that comes in while one is shown still
    // counts as a cancel and does not close the window.
    generating_ = false;
    return saved;
}

// During a generation the window stays open; the flag takes effect at the next progress callback.
void KeyPairDialog::closeOrCancel() {
    if (generating_)
        cancelRequested_ = true; // only this generation stops
    else
        accept();
}

// QDialog sends Escape and the title bar's close button here. They must not close the window while
// generateKeyPair() is still running on it.
void KeyPairDialog::reject() {
    if (generating_)
        cancelRequested_ = true;
    else
        QDialog::reject();
}

} // namespace qp::keys::ui
