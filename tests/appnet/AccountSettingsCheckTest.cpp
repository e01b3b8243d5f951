// SPDX-License-Identifier: GPL-3.0-or-later
// "Check" of the Account Settings window against the harness's Dovecot and Postfix, with the
// settings on screen.
#include "../net/MailServers.h"
#include "app/ui/AccountSettingsDialog.h"
#include "retrieval/MailTransport.h"
#include "support/TestContext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSslCertificate>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::AccountSettingsDialog;

namespace {

TEST(AccountSettingsCheck, IncomingAndOutgoingServersAnswerWithTheSettingsOnScreen) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    retrieval::MailTransport transport(*t);
    const auto authorities = QSslCertificate::fromPath(servers->caCertificate);
    transport.adjustSettings = [&](transport::net::ServerSettings& s) {
        s.extraAuthorities = authorities;
    };
    AccountSettingsDialog d(*t, transport);
    ASSERT_TRUE(d.addAccount(user + u"@example.test"_s));
    d.POPServer->setText(u"localhost"_s);
    d.Account->setText(user);
    d.SMTPServer->setText(u"localhost"_s);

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
        d.POPPort->setText(QString::number(c.port));
        d.Password->setText(servers->password);
        EXPECT_TRUE(d.checkIncoming()) << c.type << ' ' << c.security;
        EXPECT_EQ(t.prompter.log.last(), u"information: The settings are correct."_s);
        d.Password->setText(u"wrong"_s);
        EXPECT_FALSE(d.checkIncoming()) << c.type << ' ' << c.security;
        EXPECT_TRUE(t.prompter.log.last().contains(u"Cannot connect to"_s));
    }

    // Outgoing: Postfix takes AUTH only after STARTTLS.
    d.SMTPPort->setText(QString::number(servers->smtp));
    d.smtpSSL->setCurrentIndex(3);
    d.SMTPPort->setText(QString::number(servers->smtp));
    d.cboAuthType->setCurrentIndex(1);
    d.edtAccount->setText(user);
    d.edtPassword->setText(servers->password);
    EXPECT_TRUE(d.checkOutgoing()) << t.prompter.log.last().toStdString();
    EXPECT_EQ(t.prompter.log.last(), u"information: The SMTP Server is properly configured."_s);
    d.edtPassword->setText(u"wrong"_s);
    EXPECT_FALSE(d.checkOutgoing());
    EXPECT_TRUE(t.prompter.log.last().contains(u"The returned error message was: "_s))
        << t.prompter.log.last().toStdString();
    d.reject();
}

} // namespace
