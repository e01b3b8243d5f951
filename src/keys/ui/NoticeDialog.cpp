// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/ui/NoticeDialog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeySequence>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::keys::ui {

using namespace Qt::Literals::StringLiterals;

// Shows an HTML page in a modal window and turns the link the user clicks into the dialog's
// result. Before display, formsAsLinks() rewrites the page's forms as links starting with
// "submit:", because the browser cannot show forms. linkClicked() later recognises that prefix and
// ends the dialog, so the two must agree on it. Other links leave the window open.
NoticeDialog::NoticeDialog(QWidget* parent) : QDialog(parent) {
    Browser = new QTextBrowser(this);
    Browser->setObjectName(u"Browser"_s);
    // Clicks must reach linkClicked() rather than make the browser load the target in place of the
    // page.
    Browser->setOpenLinks(false);
    QFont font(u"Tahoma"_s);
    font.setPointSize(11);
    Browser->document()->setDefaultFont(font);
    connect(Browser, &QTextBrowser::anchorClicked, this, &NoticeDialog::linkClicked);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    // The viewer copies its selection with Ctrl+C by itself; the shortcut makes it work with
    // the focus anywhere in the window.
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, Browser, &QTextBrowser::copy);
    resize(520, 340);
}

QString NoticeDialog::formsAsLinks(const QString& html) {
    // The viewer shows no forms; each one-button form becomes a link with the button's caption.
    static const QRegularExpression form(
        u"<form[^>]*action=[\"']?([^\"' >]*)[\"']?[^>]*>.*?<input[^>]*value=[\"']([^\"']*)[\"'][^>]*>.*?</form>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    // A form with the action OK and a button captioned Yes becomes a link to "submit:OK" that
    // reads [ Yes ]. The lazy matches in the pattern let neighbouring forms become separate links.
    out.replace(form, u"<a href=\"submit:\\1\"><b>[ \\2 ]</b></a>"_s);
    return out;
}

void NoticeDialog::setPage(const QString& caption, const QString& html) {
    setWindowTitle(caption);
    Browser->setHtml(formsAsLinks(html));
}

// Closing the window with Escape or its title bar counts as a refusal and returns false.
bool NoticeDialog::showMessage(const QString& caption, const QString& html) {
    setPage(caption, html);
    return exec() == QDialog::Accepted;
}

void NoticeDialog::linkClicked(const QUrl& link) {
    const QString target = link.toString();
    if (target.startsWith(u"submit:"_s)) {
        // Skips the seven characters of "submit:". The comparison is case-sensitive, so an action
        // written "ok" rejects.
        if (target.mid(7) == u"OK"_s)
            accept();
        else
            reject();
    } else if (target == u"PK"_s) {
        if (openHelp)
            openHelp(u"publickeys"_s);
    } else {
        QDesktopServices::openUrl(link);
    }
}

} // namespace qp::keys::ui
