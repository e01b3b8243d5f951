// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/ServerSettings.h"

#include <QByteArray>
#include <QString>

namespace qp::test {

// The mail servers started by the test harness (tests/harness/mailservers.sh) for this run.
struct MailServers {
    enum class Service { Imap, Imaps, Pop3, Pop3s, Smtp };

    QString runDir;
    QString mailDir;
    QString caCertificate;
    int imap = 0, imaps = 0, pop3 = 0, pop3s = 0, smtp = 0;
    QString password;
    QString domain;
    // The DNS server that publishes the test domains' mail settings (its HTTPS server is on
    // the same address, port 443).
    QString dnsServer;

    // nullptr when the harness is not running (the test is then skipped).
    static const MailServers* get();
    // A mailbox user of the running test's own: no other test touches it.
    static QString uniqueUser(const QString& suffix = {});

    // Settings for a service; the run's authority is trusted unless told otherwise.
    transport::net::ServerSettings settings(Service service, transport::net::TlsMode tls,
                                            const QString& user, bool trustAuthority = true) const;
    // Puts a message straight into a user's INBOX (maildir "new"), as a delivery would.
    void deliver(const QString& user, const QByteArray& message) const;
    // Messages in a user's INBOX (new and cur).
    int inboxCount(const QString& user) const;
};

// A small message with a subject and a body line, CR LF line ends.
QByteArray sampleMessage(const QString& subject,
                         const QString& to = QStringLiteral("someone@example.test"),
                         const QString& body = QStringLiteral("Hello."));

} // namespace qp::test

#define QP_REQUIRE_MAIL_SERVERS(var)                                                               \
    const qp::test::MailServers* var = qp::test::MailServers::get();                               \
    if (!var)                                                                                      \
        GTEST_SKIP() << "the mail servers of tests/harness are not running";
