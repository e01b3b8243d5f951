// SPDX-License-Identifier: GPL-3.0-or-later
// "Check" of the Account Settings window against the harness's Dovecot and Postfix, with the
// settings on screen.
#include "../net/MailServers.h"
#include "app/ui/AccountSettingsDialog.h"
#include "app/ui/MainWindow.h"
#include "display/MessageListModel.h"
#include "retrieval/MailTransport.h"
#include "support/TestContext.h"
#include "transport/net/DomainSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::AccountSettingsDialog;

namespace {

// The window on a new account of a user of the test's own; the run's authority is trusted.
struct CheckWindow {
    // The members are built in the order they are declared, whatever the order in this list:
    // `user`, `t`, `authorities`, `transport`, `d`. The comma expression uses that order to set
    // the main password on the context before the transport and the window get hold of it. Moving
    // `t` below `transport` in the struct would use a context that is not yet built.
    explicit CheckWindow(const test::MailServers& servers)
        : authorities(QSslCertificate::fromPath(servers.caCertificate)),
          transport((t->setMainPassword(u"pw"_s), *t)), d(*t, transport) {
        // The lambda keeps `this`, so the object has to stay at the address where it was built;
        // the tests hold it as a local variable and hand out references to its members.
        transport.adjustSettings = [this](transport::net::ServerSettings& s) {
            s.extraAuthorities = authorities;
        };
        // An EXPECT and not an ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. A failure here is recorded and the test runs on.
        EXPECT_TRUE(d.addAccount(user + u"@example.test"_s));
    }
    // Closes the window while everything it works on still lives. The members then go in reverse
    // order, the window first and the context after the transport.
    ~CheckWindow() { d.reject(); }

    const QString user = test::MailServers::uniqueUser();
    test::TestContext t;
    QList<QSslCertificate> authorities;
    // Declared after the context and before the window, since the window is built on both.
    retrieval::MailTransport transport;
    AccountSettingsDialog d;
};

// Drives the checks through the window's own fields, as a user would, and reads the results from
// the prompter's log. Each way of connecting is tried with the right password and then with a
// wrong one, so a check that passed without logging in would be noticed.
TEST(AccountSettingsCheck, IncomingAndOutgoingServersAnswerWithTheSettingsOnScreen) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    CheckWindow w(*servers);
    test::TestContext& t = w.t;
    AccountSettingsDialog& d = w.d;
    const QString& user = w.user;
    d.POPServer->setText(u"localhost"_s);
    d.Account->setText(user);
    d.SMTPServer->setText(u"localhost"_s);

    // Each row pairs a choice of security with the port that serves it: 2 goes with the ports that
    // speak TLS from the first byte (imaps, pop3s), the others with the plain ports. The row {0,
    // 1, pop3}, for example, is POP3 that starts in the clear and is then upgraded.
    const struct {
        int type;     // 0 POP3, 1 IMAP
        int security; // OFF, Explicit, Implicit, RequireTLS
        int port;
    } incoming[] = {{1, 0, servers->imap},
                    {1, 3, servers->imap},
                    {1, 2, servers->imaps},
                    {0, 1, servers->pop3},
                    {0, 2, servers->pop3s}};
    for (const auto& c : incoming) {
        d.IMAPPOP->setCurrentIndex(c.type);
        d.security->setCurrentIndex(c.security);
        // Set after both combo boxes, so the port checked is the row's own even if a choice above
        // changes the field.
        d.POPPort->setText(QString::number(c.port));
        // Needed in every round, because the round before left the wrong password in the field.
        d.Password->setText(servers->password);
        EXPECT_TRUE(d.checkIncoming()) << c.type << ' ' << c.security;
        EXPECT_EQ(t.prompter.log.last(), u"information: The settings are correct."_s);
        // Nothing but the password changes, so the failure below can come from the login alone.
        d.Password->setText(u"wrong"_s);
        EXPECT_FALSE(d.checkIncoming()) << c.type << ' ' << c.security;
        EXPECT_TRUE(t.prompter.log.last().contains(u"Cannot connect to"_s));
    }

    // Outgoing: Postfix takes AUTH only after STARTTLS.
    d.SMTPPort->setText(QString::number(servers->smtp));
    d.smtpSSL->setCurrentIndex(3);
    // Written again after the security choice, so that the field holds the harness's port whatever
    // that choice did to it.
    d.SMTPPort->setText(QString::number(servers->smtp));
    // The login is part of this check: with this choice the name and password below are used,
    // which the failure with the wrong password further down confirms.
    d.cboAuthType->setCurrentIndex(1);
    d.edtAccount->setText(user);
    d.edtPassword->setText(servers->password);
    EXPECT_TRUE(d.checkOutgoing()) << t.prompter.log.last().toStdString();
    EXPECT_EQ(t.prompter.log.last(), u"information: The SMTP Server is properly configured."_s);
    d.edtPassword->setText(u"wrong"_s);
    EXPECT_FALSE(d.checkOutgoing());
    EXPECT_TRUE(t.prompter.log.last().contains(u"The returned error message was: "_s))
        << t.prompter.log.last().toStdString();
}

// A failed check tells why in the server's or the network's own words.
TEST(AccountSettingsCheck, FailedCheckReportsTheReason) {
    // The failures lie at three different depths: the name lookup, the TCP connection and the
    // login. The expected reasons are matched as parts of the message, so the text around them may
    // change freely.
    QP_REQUIRE_MAIL_SERVERS(servers);
    CheckWindow w(*servers);
    test::TestContext& t = w.t;
    AccountSettingsDialog& d = w.d;
    const QString& user = w.user;
    d.Account->setText(user);
    // Names under .invalid are reserved and never resolve, and port 1 on localhost is taken to
    // have no listener, so the last three rows fail before any password is sent. The first two
    // reach the server and fail at the login.
    const struct {
        QString host;
        int type; // 0 POP3, 1 IMAP
        int port;
        QString password;
        QString reason;
    } cases[] = {
        {u"localhost"_s, 1, servers->imaps, u"wrong"_s, u"Authentication failed"_s},
        {u"localhost"_s, 0, servers->pop3s, u"wrong"_s, u"Authentication failed"_s},
        {u"nosuchhost.invalid"_s, 1, 993, u"x"_s, u"Host not found"_s},
        {u"localhost"_s, 1, 1, u"x"_s, u"Connection refused"_s},
        {u"localhost"_s, 0, 1, u"x"_s, u"Connection refused"_s},
    };
    for (const auto& c : cases) {
        d.POPServer->setText(c.host);
        d.IMAPPOP->setCurrentIndex(c.type);
        d.security->setCurrentIndex(2);
        d.POPPort->setText(QString::number(c.port));
        d.Password->setText(c.password);
        EXPECT_FALSE(d.checkIncoming());
        EXPECT_TRUE(t.prompter.log.last().contains(c.reason))
            << t.prompter.log.last().toStdString();
        // The reason has to arrive as plain text, without line-break markup from a message made
        // for HTML.
        EXPECT_FALSE(t.prompter.log.last().contains(u"<br>"_s));
    }
    d.SMTPServer->setText(u"nosuchhost.invalid"_s);
    d.SMTPPort->setText(u"25"_s);
    // No outgoing login is set up in this test; both outgoing checks fail at the lookup or the
    // connection, before a login would matter.
    EXPECT_FALSE(d.checkOutgoing());
    EXPECT_TRUE(t.prompter.log.last().contains(u"Host not found"_s));
    d.SMTPServer->setText(u"localhost"_s);
    d.SMTPPort->setText(u"1"_s);
    EXPECT_FALSE(d.checkOutgoing());
    EXPECT_TRUE(t.prompter.log.last().contains(u"Connection refused"_s));
}

// A server whose certificate nobody vouches for: the check asks; refused, the check fails
// and says why; accepted, it passes and the next check asks no more.
TEST(AccountSettingsCheck, UntrustedCertificateIsAskedAboutAndRemembered) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    // CheckWindow is of no use here, since it adds the run's authority to the settings and the
    // question about the certificate would not come up.
    const QString user = test::MailServers::uniqueUser();
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    retrieval::MailTransport transport(*t); // the test's authority is not trusted
    AccountSettingsDialog d(*t, transport);
    ASSERT_TRUE(d.addAccount(user + u"@example.test"_s));
    d.POPServer->setText(u"localhost"_s);
    d.Account->setText(user);
    d.Password->setText(servers->password);
    d.IMAPPOP->setCurrentIndex(1);
    d.security->setCurrentIndex(2);
    d.POPPort->setText(QString::number(servers->imaps));

    // The answer has to be scripted before the check, which asks while it runs.
    t.prompter.answer(false);
    EXPECT_FALSE(d.checkIncoming());
    // A refused check logs two entries, the question and then the failure, so the question is the
    // last but one. `value` gives an empty string if the log is shorter, which fails the
    // expectations below instead of crashing.
    const QString question = t.prompter.log.value(t.prompter.log.size() - 2);
    EXPECT_TRUE(question.startsWith(u"yesno: "_s)) << question.toStdString();
    // The question names host and port, so the user can tell which server is meant.
    EXPECT_TRUE(question.contains(u"localhost:"_s + QString::number(servers->imaps)))
        << question.toStdString();
    EXPECT_TRUE(t.prompter.log.last().contains(u"Cannot connect to"_s));
    EXPECT_TRUE(t.prompter.log.last().contains(u"certificate"_s));

    t.prompter.answer(true);
    EXPECT_TRUE(d.checkIncoming()) << t.prompter.log.join(u'|').toStdString();
    // The log's length serves as the proof that nothing was asked: with n entries before the
    // second check, exactly n + 1 may be there after it, and the last is the result.
    const qsizetype asked = t.prompter.log.size();
    EXPECT_TRUE(d.checkIncoming());
    EXPECT_EQ(t.prompter.log.size(), asked + 1) << "only the result, no question";
    EXPECT_EQ(t.prompter.log.last(), u"information: The settings are correct."_s);

    // The outgoing server of the same host shows the same certificate on another port (after
    // STARTTLS): the decision holds there too, nothing is asked.
    d.SMTPServer->setText(u"localhost"_s);
    d.smtpSSL->setCurrentIndex(3);
    d.SMTPPort->setText(QString::number(servers->smtp));
    d.cboAuthType->setCurrentIndex(1);
    d.edtAccount->setText(user);
    d.edtPassword->setText(servers->password);
    const qsizetype before = t.prompter.log.size();
    EXPECT_TRUE(d.checkOutgoing()) << t.prompter.log.join(u'|').toStdString();
    EXPECT_EQ(t.prompter.log.size(), before + 1) << "only the result, no question";
    EXPECT_EQ(t.prompter.log.last(), u"information: The SMTP Server is properly configured."_s);

    // Another host name for the same server is another decision: asked, and refused, the
    // STARTTLS handshake fails and no password goes.
    d.SMTPServer->setText(u"127.0.0.1"_s);
    t.prompter.answer(false);
    EXPECT_FALSE(d.checkOutgoing());
    // Here too the question comes just before the failure report in the log.
    EXPECT_TRUE(t.prompter.log.value(t.prompter.log.size() - 2).startsWith(u"yesno: "_s));
    EXPECT_TRUE(t.prompter.log.last().contains(u"STARTTLS was not available"_s))
        << t.prompter.log.last().toStdString();
    d.reject();
}

// A new user, from an empty client: Get Messages offers Account Settings, the address's
// domain publishes its settings (the harness's DNS and HTTPS servers), the user takes them,
// types the password, checks, confirms, and Get Messages then brings the mail.
TEST(AccountSettingsCheck, NewAccountFromPublishedSettingsThenGetMessages) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    if (servers->dnsServer.isEmpty())
        GTEST_SKIP() << "the harness has no DNS server";
    const QString user = test::MailServers::uniqueUser();
    const QString address = user + u"@example.test"_s;
    // Delivered before the client knows of any account, so the mail is already waiting when Get
    // Messages first works.
    servers->deliver(user, test::sampleMessage(u"Welcome"_s, address));
    test::TestContext t;
    // The password is set and the context restarted, so the main window starts as on a later run
    // of the client; the answer scripted below supplies the same password to it.
    t->setMainPassword(u"pw"_s);
    t.restart();
    t->domainSettingsLookups = true;
    t->domainSettingsNameserver = servers->dnsServer;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    const auto authorities = QSslCertificate::fromPath(servers->caCertificate);
    w.transport().adjustSettings = [&](transport::net::ServerSettings& s) {
        s.extraAuthorities = authorities;
    };

    bool driven = false;
    QString offered;
    // `getMessages` does not return while its windows are open, so the steps are queued
    // beforehand. This timer fires in the event loop of the address prompt, and the one it starts
    // fires in that of Account Settings. The inner one is queued once the prompt is accepted, so
    // that the next active modal window is the settings window.
    QTimer::singleShot(0, [&] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(input);
        input->setTextValue(address);
        input->accept();
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<AccountSettingsDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d && d->settingsLookup());
            // Wait only for a lookup still under way: one that has already finished would not
            // signal again, and the wait would run out its 15 seconds and fail.
            if (d->settingsLookup()->isRunning()) {
                QSignalSpy finished(d->settingsLookup(), &transport::net::SettingsLookup::finished);
                ASSERT_TRUE(finished.wait(15000));
            }
            EXPECT_TRUE(d->publishedOffer->isVisible());
            // Copied out here because the window is gone when the text is examined at the end.
            offered = d->publishedText->text();
            // Nothing is applied before the user says so.
            EXPECT_TRUE(d->POPServer->text().isEmpty());
            d->usePublishedBtn->click();
            EXPECT_EQ(d->POPServer->text(), u"localhost"_s);
            EXPECT_EQ(d->POPPort->text(), QString::number(servers->imaps));
            EXPECT_EQ(d->IMAPPOP->currentIndex(), 1);
            EXPECT_EQ(d->Account->text(), user);
            EXPECT_EQ(d->SMTPPort->text(), QString::number(servers->smtp));
            EXPECT_EQ(d->edtAccount->text(), user);
            // The passwords are typed after the published settings are taken, as the user supplies
            // them and not the domain.
            d->Password->setText(servers->password);
            d->edtPassword->setText(servers->password);
            EXPECT_TRUE(d->checkIncoming()) << t.prompter.log.join(u'|').toStdString();
            EXPECT_TRUE(d->checkOutgoing()) << t.prompter.log.join(u'|').toStdString();
            // Accepting the window ends its event loop and lets `getMessages` return.
            d->okeybtn->click();
            driven = true;
        });
    });
    t.prompter.answer(true); // "No mail account is set up yet ... add one now?"
    w.getMessages(true);
    // A failed ASSERT inside a lambda leaves just that lambda. This flag, set as the last step, is
    // what stops the test if the windows were not driven to the end.
    ASSERT_TRUE(driven);
    EXPECT_TRUE(offered.contains(u"https://autoconfig.example.test/mail/config-v1.1.xml"_s))
        << offered.toStdString();
    ASSERT_EQ(t->accounts.size(), 1u);
    EXPECT_EQ(t->accounts[0].UserEmail, address);

    // Called again now that the account exists. The folder must then hold one row, so a message
    // fetched by both calls and listed twice would fail the test.
    w.getMessages(true);
    ASSERT_TRUE(w.chooseFolder({address, u"INBOX"_s})) << t.prompter.log.join(u'|').toStdString();
    ASSERT_EQ(w.listModel().rowCount(), 1);
    EXPECT_EQ(w.listModel().rowAt(0).info.subject, u"Welcome"_s);
    t.prompter.answer(true);
    w.close();
}

} // namespace
