// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/KeyWizardPanel.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;

// Shows a fixed four-step HTML guide and turns clicks on its links into calls to two replaceable
// handlers. The constructor loads the page into a text browser that does not follow links itself,
// so each click arrives in linkClicked(). There "attachkey" asks for a new message with the public
// key, and any other target is passed on as a help topic. A new link in the page therefore needs a
// matching help topic or its own branch in linkClicked().
QString KeyWizardPanel::pageHtml() {
    return u"<html><body><h3>Encrypted mail in four steps</h3><ol>"
           u"<li><p><b>Create your key pair</b> with \"Generate RSA Keys...\". It becomes your "
           u"active key pair (<a href=\"rsa\">about key pairs</a>).</p></li>"
           u"<li><p><b>Send your public key</b> to your correspondent: \"Attach your Public Key\" "
           u"in the message editor (<a href=\"attachkey\">write a message with your public "
           u"key</a>). Ask for your correspondent's public key in the same message.</p></li>"
           u"<li><p><b>Accept your correspondent's key</b> when the client asks you to add it to "
           u"your Address Book after showing the message that carries it.</p></li>"
           u"<li><p><b>Validate the key</b>: compare its fingerprint with your correspondent by "
           u"phone or in person, then enter it with \"Validate\" in \"Manage Public Keys from "
           u"other people\" (<a href=\"publickeys\">validating public keys</a>).</p></li>"
           u"</ol></body></html>"_s;
}

KeyWizardPanel::KeyWizardPanel(QWidget* parent) : QWidget(parent) {
    Browser = new QTextBrowser(this);
    Browser->setObjectName(u"WizardBrowser"_s);
    // Otherwise the browser would try to load a target such as "rsa" as a document and replace the
    // guide.
    Browser->setOpenLinks(false);
    Browser->setHtml(pageHtml());
    connect(Browser, &QTextBrowser::anchorClicked, this, &KeyWizardPanel::linkClicked);
    CloseBtn = new QPushButton(u"Close"_s, this);
    // Hiding keeps the panel and its page, so it can be shown again without being rebuilt.
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    layout->addWidget(CloseBtn, 0, Qt::AlignRight);
    // At least 330 pixels at 96 dpi, scaled with the screen.
    setMinimumWidth(330 * logicalDpiX() / 96);
}

void KeyWizardPanel::linkClicked(const QUrl& link) {
    // The targets have no scheme, so the URL's text is exactly the word written in the page.
    if (link.toString() == u"attachkey"_s) {
        if (writeWithKey)
            writeWithKey();
        return;
    }
    // With no handler set, the click does nothing.
    if (openHelp)
        openHelp(link.toString());
}

} // namespace qp::keys::ui
