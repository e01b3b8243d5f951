// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/WrongPasswordDialog.h"

#include "crypto/Scrambler.h"
#include "resources/HelpPages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Shows a warning page after a wrong password and records what the user wants in choice_. It
// starts as TryAgain and changes only through the erase button or the "clear" link, which both
// then accept the dialog. Try Again rejects it and leaves the choice alone. Other links and F1 go
// to the help opener and keep the dialog open.
WrongPasswordDialog::WrongPasswordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Warning"_s);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(u"Browser"_s);
    // Links are answers of this window, never pages to load.
    Browser->setOpenLinks(false);
    // Trying again comes first: a mistyped password is far likelier than a forgotten one.
    Browser->setHtml(
        u"<html><body><p><b>The password is wrong.</b> Check that Caps Lock is off and try "
        u"again: passwords distinguish upper and lower case.</p><p>Without the proper password "_s +
        crypto::productDisplayName() +
        u" (QVK) cannot start and neither the messages nor the accounts settings are "
        u"readable, and a forgotten main password cannot be recovered.</p><p>If you want to "
        u"erase all the data stored by QVK and set it up as new, click <a href=\"clear\">here</a> "
        u"or Erase All Data.</p><p><b>Warning: </b>If you erase all the "
        u"data, you will lose all the emails that were stored by QVK, as well as all "
        u"configuration settings (email accounts, address book, etc.).</p></body></html>"_s);
    // With link opening off, the browser only reports a click, and linkClicked alone decides what
    // follows.
    connect(Browser, &QTextBrowser::anchorClicked, this, &WrongPasswordDialog::linkClicked);

    auto* tryAgain = new QPushButton(u"&Try Again"_s, this);
    tryAgain->setObjectName(u"tryAgain"_s);
    tryAgain->setDefault(true);
    auto* erase = new QPushButton(u"&Erase All Data..."_s, this);
    erase->setObjectName(u"eraseAll"_s);
    // Without auto-default this button does not become the default when it gets the focus; Try
    // Again keeps that role.
    erase->setAutoDefault(false);
    connect(tryAgain, &QPushButton::clicked, this, &QDialog::reject);
    connect(erase, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that choice() is already right when the caller continues.
        choice_ = Choice::clearAllData;
        accept();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(erase);
    buttons->addStretch(1);
    buttons->addWidget(tryAgain);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Browser, 1);
    layout->addLayout(buttons);
    resize(460, 300);
    // The browser was created first and would otherwise come first in the focus order.
    tryAgain->setFocus();
}

// The href "clear" in the page must stay equal to the text compared here, or the link would be
// taken for a help topic.
void WrongPasswordDialog::linkClicked(const QUrl& link) {
    // Any other target is a help topic; it leaves the choice unchanged.
    if (link.toString() == u"clear"_s) {
        choice_ = Choice::clearAllData;
        accept();
    } else if (const resources::HelpOpener& open = resources::helpOpener()) {
        open(link.toString());
    }
}

void WrongPasswordDialog::keyPressEvent(QKeyEvent* event) {
    // F1: the help on the main password, over this window (which blocks every other).
    if (event->matches(QKeySequence::HelpContents)) {
        // An unset opener tests false and nothing opens, but F1 still counts as handled.
        if (const resources::HelpOpener& open = resources::helpOpener())
            open(helpTopic_);
        return;
    }
    // QDialog needs the other keys: Escape rejects, and Enter presses the default button.
    QDialog::keyPressEvent(event);
}

} // namespace qp::app::ui
