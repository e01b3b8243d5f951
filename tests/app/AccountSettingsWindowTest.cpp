// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/AccountSettingsDialog.h"
#include "config/AccountsFile.h"
#include "retrieval/MailTransport.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::AccountSettingsDialog;

namespace {

struct Window {
    test::TestContext t;
    std::unique_ptr<retrieval::MailTransport> transport;
    Window() {
        t->setMainPassword(u"pw"_s);
        transport = std::make_unique<retrieval::MailTransport>(*t);
    }
    QStringList storedEmails() {
        auto saved = t->accounts;
        t->accounts.clear();
        config::loadAccounts(*t);
        QStringList out;
        for (const auto& a : t->accounts)
            out.append(a.UserEmail);
        t->accounts = saved;
        return out;
    }
};

void fill(AccountSettingsDialog& d, const QString& login) {
    d.POPServer->setText(u" mail.example.org "_s);
    d.Account->setText(login);
    d.Password->setText(u"secret"_s);
    d.SMTPServer->setText(u"smtp.example.org"_s);
}

TEST(AccountSettingsWindow, AddEditDefaultOkAndCancel) {
    Window w;
    {
        AccountSettingsDialog d(*w.t, *w.transport);
        ASSERT_TRUE(d.addAccount(u"ann@example.org"_s));
        fill(d, u"ann"_s);
        d.signature->setPlainText(u"Ann\nExample Ltd"_s);
        d.uname->setText(u"Ann Example"_s);
        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
    }
    ASSERT_EQ(w.t->accounts.size(), 1u);
    const config::Account& a = w.t->accounts[0];
    EXPECT_EQ(a.Pop3ServerName, u"mail.example.org"_s); // trimmed
    // A new account starts on TLS: POP3 on 995, SMTP with STARTTLS on 587.
    EXPECT_EQ(a.Pop3ServerPort, 995);
    EXPECT_EQ(a.Pop3ServerSSL, 2);
    EXPECT_FALSE(a.Pop3ServerIMAP);
    EXPECT_EQ(a.SmtpServerPort, 587);
    EXPECT_EQ(a.SmtpSecurity, 1);
    EXPECT_EQ(a.signature, u"Ann\nExample Ltd"_s);
    EXPECT_EQ(w.t->options.DefaultAccount, u"ann"_s); // the only account is the default one
    EXPECT_EQ(w.storedEmails(), QStringList{u"ann@example.org"_s});

    // A second account, the default moved to it, then Cancel: all as before.
    {
        AccountSettingsDialog d(*w.t, *w.transport);
        w.t.prompter.answer(false); // "clone the account shown?"
        ASSERT_TRUE(d.addAccount(u"bob@example.org"_s));
        fill(d, u"bob"_s);
        d.setAsDefault();
        EXPECT_TRUE(d.DF->isVisibleTo(&d));
        d.reject();
    }
    EXPECT_EQ(w.t->accounts.size(), 1u);
    EXPECT_EQ(w.t->options.DefaultAccount, u"ann"_s);

    // The same address twice is refused by Add; the same login twice by OK.
    AccountSettingsDialog d(*w.t, *w.transport);
    w.t.prompter.answer(false);
    EXPECT_FALSE(d.addAccount(u"ANN@example.org"_s));
    w.t.prompter.answer(false);
    ASSERT_TRUE(d.addAccount(u"carl@example.org"_s));
    fill(d, u"Ann "_s);
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(w.t.prompter.log.last().contains(u"The duplicated Login User Name is: ann"_s))
        << w.t.prompter.log.last().toStdString();
    EXPECT_EQ(w.storedEmails(), QStringList{u"ann@example.org"_s}); // nothing written
}

TEST(AccountSettingsWindow, BadInputIsRefusedAndPortsFollowTheSecurity) {
    Window w;
    AccountSettingsDialog d(*w.t, *w.transport);
    ASSERT_TRUE(d.addAccount(u"ann@example.org"_s));
    fill(d, u"ann"_s);
    const struct {
        QLineEdit* field;
        QString text;
    } bad[] = {{d.Email, u"not-an-email"_s}, {d.Email, u""_s},
               {d.POPServer, u"  "_s},       {d.POPPort, u"70000"_s},
               {d.POPPort, u"0"_s},          {d.SMTPPort, u"99999"_s},
               {d.SMTPPort, u"-25"_s},       {d.uname, u"Ann\nBcc: x@example.org"_s}};
    for (const auto& c : bad) {
        const QString kept = c.field->text();
        c.field->setText(c.text);
        d.pcSetup->setCurrentIndex(c.field == d.POPServer || c.field == d.POPPort ? 2 : 0);
        d.accept();
        EXPECT_NE(d.result(), QDialog::Accepted) << c.text.toStdString();
        EXPECT_TRUE(w.storedEmails().isEmpty()) << c.text.toStdString();
        // The reason under the pages, on the page of the field.
        EXPECT_FALSE(d.fieldProblem->isHidden()) << c.text.toStdString();
        EXPECT_EQ(d.fieldProblem->text(), w.t.prompter.log.last().mid(9)) << c.text.toStdString();
        EXPECT_TRUE(d.pcSetup->currentWidget()->isAncestorOf(c.field)) << c.text.toStdString();
        c.field->setText(kept);
    }

    // A port that is not a number: the security's port, with a warning; SMTP 25 silently.
    d.POPPort->setText(u"abc"_s);
    d.SMTPPort->setText(u"abc"_s);
    d.storeFields();
    EXPECT_EQ(w.t->accounts[0].Pop3ServerPort, 995); // POP3 with implicit TLS
    EXPECT_EQ(w.t->accounts[0].SmtpServerPort, 25);
    EXPECT_TRUE(w.t.prompter.log.last().contains(u"incoming port"_s));
}

// Each security choice proposes its protocol's port; a port the user typed stays.
TEST(AccountSettingsWindow, PortsFollowTheSecurityButNeverReplaceATypedPort) {
    Window w;
    AccountSettingsDialog d(*w.t, *w.transport);
    ASSERT_TRUE(d.addAccount(u"ann@example.org"_s));
    fill(d, u"ann"_s);
    // What a new account shows.
    EXPECT_EQ(d.IMAPPOP->currentIndex(), 0);
    EXPECT_EQ(d.security->currentIndex(), 2);
    EXPECT_EQ(d.POPPort->text(), u"995"_s);
    EXPECT_EQ(d.smtpSSL->currentIndex(), 1);
    EXPECT_EQ(d.SMTPPort->text(), u"587"_s);
    // The choices read as mail clients name them, in the order of the stored values.
    for (QComboBox* box : {d.security, d.smtpSSL}) {
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names.append(box->itemText(i));
        EXPECT_EQ(names,
                  (QStringList{u"None"_s, u"STARTTLS"_s, u"SSL/TLS"_s, u"STARTTLS, required"_s}));
    }

    enum { Pop3, Imap, Smtp };
    enum { Off, Explicit, Implicit, Required };
    const struct {
        int service;
        int security;
        QString port;
    } proposals[] = {
        {Imap, Off, u"143"_s},      {Imap, Explicit, u"143"_s}, {Imap, Implicit, u"993"_s},
        {Imap, Required, u"143"_s}, {Pop3, Off, u"110"_s},      {Pop3, Explicit, u"110"_s},
        {Pop3, Implicit, u"995"_s}, {Pop3, Required, u"110"_s}, {Smtp, Off, u"25"_s},
        {Smtp, Explicit, u"587"_s}, {Smtp, Implicit, u"465"_s}, {Smtp, Required, u"587"_s},
    };
    for (const auto& c : proposals) {
        QComboBox* choice = c.service == Smtp ? d.smtpSSL : d.security;
        QLineEdit* port = c.service == Smtp ? d.SMTPPort : d.POPPort;
        if (c.service != Smtp)
            d.IMAPPOP->setCurrentIndex(c.service == Imap ? 1 : 0);
        // From each other choice, so that the change is seen whatever came before.
        for (int from = 0; from < 4; ++from) {
            if (from == c.security)
                continue;
            choice->setCurrentIndex(from);
            choice->setCurrentIndex(c.security);
            EXPECT_EQ(port->text(), c.port) << c.service << ' ' << from << "->" << c.security;
        }
    }
    // The server type proposes the port of the security chosen.
    d.security->setCurrentIndex(Implicit);
    d.IMAPPOP->setCurrentIndex(1);
    EXPECT_EQ(d.POPPort->text(), u"993"_s);
    d.IMAPPOP->setCurrentIndex(0);
    EXPECT_EQ(d.POPPort->text(), u"995"_s);

    // Typed ports stay whatever is chosen after, and are stored as typed.
    d.POPPort->clear();
    QTest::keyClicks(d.POPPort, u"10993"_s);
    d.SMTPPort->clear();
    QTest::keyClicks(d.SMTPPort, u"2525"_s);
    for (int security : {Off, Explicit, Required, Implicit}) {
        d.security->setCurrentIndex(security);
        d.smtpSSL->setCurrentIndex(security);
        d.IMAPPOP->setCurrentIndex(1 - d.IMAPPOP->currentIndex());
        EXPECT_EQ(d.POPPort->text(), u"10993"_s) << security;
        EXPECT_EQ(d.SMTPPort->text(), u"2525"_s) << security;
    }
    EXPECT_TRUE(d.incomingPortIsTyped());
    d.storeFields();
    EXPECT_EQ(w.t->accounts[0].Pop3ServerPort, 10993);
    EXPECT_EQ(w.t->accounts[0].SmtpServerPort, 2525);
    // Even a well-known port, once typed, is the user's.
    d.SMTPPort->clear();
    QTest::keyClicks(d.SMTPPort, u"25"_s);
    d.smtpSSL->setCurrentIndex(Explicit);
    EXPECT_EQ(d.SMTPPort->text(), u"25"_s);
    // A field the user empties takes proposals again.
    d.SMTPPort->selectAll();
    QTest::keyClick(d.SMTPPort, Qt::Key_Backspace);
    EXPECT_FALSE(d.outgoingPortIsTyped());
    d.smtpSSL->setCurrentIndex(Implicit);
    EXPECT_EQ(d.SMTPPort->text(), u"465"_s);

    // Shown again, a stored port that no choice proposes is the user's; one that a choice
    // proposes is the dialog's.
    d.storeFields();
    d.showAccount(0);
    EXPECT_TRUE(d.incomingPortIsTyped());
    EXPECT_FALSE(d.outgoingPortIsTyped());
    d.security->setCurrentIndex(Off);
    EXPECT_EQ(d.POPPort->text(), u"10993"_s);
    d.smtpSSL->setCurrentIndex(Off);
    EXPECT_EQ(d.SMTPPort->text(), u"25"_s);

    // Gmail takes no mail in the clear; STARTTLS on 587 and TLS on 465 both work there.
    d.SMTPServer->setText(u"smtp.gmail.com"_s);
    const qsizetype said = w.t.prompter.log.size();
    d.smtpSSL->setCurrentIndex(Explicit);
    EXPECT_EQ(d.SMTPPort->text(), u"587"_s);
    d.smtpSSL->setCurrentIndex(Implicit);
    EXPECT_EQ(d.SMTPPort->text(), u"465"_s);
    EXPECT_EQ(w.t.prompter.log.size(), said);
    d.smtpSSL->setCurrentIndex(Off);
    EXPECT_TRUE(w.t.prompter.log.last().contains(u"Gmail will not work"_s));
}

TEST(AccountSettingsWindow, PresetsAndTheFilesOfAnAccountThatStopsBeingImap) {
    Window w;
    AccountSettingsDialog d(*w.t, *w.transport);
    ASSERT_TRUE(d.addAccount(u"someone@gmail.com"_s));
    EXPECT_EQ(d.POPServer->text(), u"imap.gmail.com"_s);
    EXPECT_EQ(d.POPPort->text(), u"993"_s);
    EXPECT_EQ(d.SMTPServer->text(), u"smtp.gmail.com"_s);
    EXPECT_EQ(d.SMTPPort->text(), u"465"_s);
    EXPECT_EQ(d.cboAuthType->currentIndex(), 1);
    EXPECT_TRUE(d.providerNote->text().contains(u"app password"_s));
    d.applyPreset(AccountSettingsDialog::PresetOutlookPop, true);
    EXPECT_EQ(d.IMAPPOP->currentIndex(), 0);
    EXPECT_EQ(d.POPPort->text(), u"995"_s);
    d.applyPreset(AccountSettingsDialog::PresetImap, false);
    EXPECT_EQ(d.SMTPPort->text(), u"587"_s);
    EXPECT_EQ(d.smtpSSL->currentIndex(), 1);
    d.reject();

    // An IMAP account's offline copy stays until OK confirms the switch to POP3.
    w.t->accounts = {};
    config::Account imap;
    imap.UserEmail = u"dora@example.org"_s;
    imap.Id_Login_UserName = u"dora"_s;
    imap.Pop3ServerName = u"imap.example.org"_s;
    imap.Pop3ServerIMAP = true;
    w.t->accounts.push_back(imap);
    const QString copy =
        store::getOnlineCacheFile(*w.t, u"7"_s, imap.UserEmail, imap.UserEmail + u"/INBOX"_s);
    QDir().mkpath(QFileInfo(copy).path());
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    AccountSettingsDialog e(*w.t, *w.transport);
    e.IMAPPOP->setCurrentIndex(0);
    e.storeFields();
    EXPECT_TRUE(QFile::exists(copy));
    e.accept();
    ASSERT_EQ(e.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(w.t->accounts[0].Pop3ServerIMAP);
}

TEST(AccountSettingsWindow, CancelEndsACheckThatWaitsForTheServer) {
    // A server that takes the connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Window w;
    w.t->options.timeout = 600000; // only Cancel can end the wait
    AccountSettingsDialog d(*w.t, *w.transport);
    ASSERT_TRUE(d.addAccount(u"ann@example.org"_s));
    fill(d, u"ann"_s);
    d.POPServer->setText(u"127.0.0.1"_s);
    d.SMTPServer->setText(u"127.0.0.1"_s);
    d.SMTPPort->setText(QString::number(silent.serverPort()));
    const auto cancelSoon = [&d] {
        QTimer::singleShot(200, &d, [&d] {
            if (auto* progress = d.findChild<QProgressDialog*>()) {
                for (QPushButton* b : progress->findChildren<QPushButton*>())
                    b->click(); // its only button: Cancel
            }
        });
    };
    for (int type : {1, 0}) { // IMAP, POP3
        d.IMAPPOP->setCurrentIndex(type);
        d.security->setCurrentIndex(0);
        d.POPPort->setText(QString::number(silent.serverPort()));
        cancelSoon();
        const qsizetype said = w.t.prompter.log.size();
        EXPECT_FALSE(d.checkIncoming());
        EXPECT_EQ(w.t.prompter.log.size(), said) << "a cancelled check says nothing";
    }
    d.smtpSSL->setCurrentIndex(0);
    cancelSoon();
    EXPECT_FALSE(d.checkOutgoing());
    d.reject();
}

} // namespace
