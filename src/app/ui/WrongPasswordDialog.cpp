// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/WrongPasswordDialog.h"

#include "crypto/Scrambler.h"
#include "resources/HelpPages.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

WrongPasswordDialog::WrongPasswordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u"Warning"_s);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(u"Browser"_s);
    // Links are answers of this window, never pages to load.
    Browser->setOpenLinks(false);
    Browser->setHtml(
        u"<html><body style=\"font-family: Arial\"><p>The password is wrong. Without the proper "
        u"password "_s +
        crypto::productDisplayName() +
        u" (QVK) cannot start and neither the messages nor the accounts settings are "
        u"readable.</p><p>If you want to erase all the data stored by QVK and set it up as new, "
        u"click <a href=\"clear\"><b>here</b></a>.</p><p><b>Warning: </b>If you erase all the "
        u"data, you will lose all the emails that were stored by QVK, as well as all "
        u"configuration settings (email accounts, address book, etc.).</p></body></html>"_s);
    connect(Browser, &QTextBrowser::anchorClicked, this, &WrongPasswordDialog::linkClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(440, 260);
}

void WrongPasswordDialog::linkClicked(const QUrl& link) {
    // Any other target is a help topic; it leaves the choice unchanged.
    if (link.toString() == u"clear"_s) {
        choice_ = Choice::clearAllData;
        accept();
    } else if (const resources::HelpOpener& open = resources::helpOpener()) {
        open(link.toString());
    }
}

} // namespace qp::app::ui
