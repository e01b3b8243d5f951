// SPDX-License-Identifier: GPL-3.0-or-later
// Looking up a mail domain's published settings through the harness's own DNS and HTTPS
// servers: nothing is asked of any other server.
#include "MailServers.h"
#include "transport/net/DomainSettings.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using transport::net::PublishedServer;
using transport::net::SettingsLookup;
using transport::net::TlsMode;

namespace {

std::optional<transport::net::PublishedSettings>
lookUp(const test::MailServers& servers, const QString& address, bool trustAuthority = true) {
    SettingsLookup::Options options;
    options.nameserver = QHostAddress(servers.dnsServer);
    if (trustAuthority)
        options.extraAuthorities = QSslCertificate::fromPath(servers.caCertificate);
    options.timeoutMs = 5000;
    SettingsLookup lookup(options);
    QSignalSpy finished(&lookup, &SettingsLookup::finished);
    lookup.start(address);
    EXPECT_TRUE(lookup.isRunning());
    EXPECT_TRUE(finished.wait(15000)) << address.toStdString();
    EXPECT_FALSE(lookup.isRunning());
    return lookup.result();
}

TEST(SettingsLookup, DocumentFromTheAutoconfigHostOrTheWellKnownAddressThenSrvRecords) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    if (servers->dnsServer.isEmpty())
        GTEST_SKIP() << "the harness has no DNS server";

    const auto example = lookUp(*servers, u"ann@example.test"_s);
    ASSERT_TRUE(example);
    EXPECT_EQ(example->source, u"https://autoconfig.example.test/mail/config-v1.1.xml"_s);
    EXPECT_EQ(example->providerName, u"Example Test Mail"_s);
    ASSERT_TRUE(example->incoming && example->outgoing);
    EXPECT_EQ(example->incoming->kind, PublishedServer::Kind::Imap); // the document's first
    EXPECT_EQ(example->incoming->host, u"localhost"_s);
    EXPECT_EQ(example->incoming->port, servers->imaps);
    EXPECT_EQ(example->incoming->tls, TlsMode::Implicit);
    EXPECT_EQ(example->incoming->user, u"ann"_s);
    EXPECT_EQ(example->outgoing->port, servers->smtp);
    EXPECT_EQ(example->outgoing->tls, TlsMode::RequiredStartTls);

    // autoconfig.wellknown.test does not exist: the domain's own well-known address answers.
    const auto wellKnown = lookUp(*servers, u"bob@wellknown.test"_s);
    ASSERT_TRUE(wellKnown);
    EXPECT_EQ(wellKnown->source,
              u"https://wellknown.test/.well-known/autoconfig/mail/config-v1.1.xml"_s);
    ASSERT_TRUE(wellKnown->incoming);
    EXPECT_EQ(wellKnown->incoming->kind, PublishedServer::Kind::Pop3);
    EXPECT_EQ(wellKnown->incoming->user, u"bob@wellknown.test"_s);

    // No document: the SRV records. IMAPS (priority over IMAP with STARTTLS), submission.
    const auto srv = lookUp(*servers, u"carol@srv.test"_s);
    ASSERT_TRUE(srv);
    EXPECT_TRUE(srv->source.contains(u"SRV"_s));
    ASSERT_TRUE(srv->incoming && srv->outgoing);
    EXPECT_EQ(srv->incoming->kind, PublishedServer::Kind::Imap);
    EXPECT_EQ(srv->incoming->port, servers->imaps);
    EXPECT_EQ(srv->incoming->tls, TlsMode::Implicit);
    EXPECT_EQ(srv->incoming->user, u"carol@srv.test"_s);
    EXPECT_EQ(srv->outgoing->port, servers->smtp);
    EXPECT_EQ(srv->outgoing->tls, TlsMode::RequiredStartTls);

    EXPECT_FALSE(lookUp(*servers, u"dave@nothing.test"_s));
    // A document from a server whose certificate does not verify is not taken.
    EXPECT_FALSE(lookUp(*servers, u"ann@example.test"_s, false));
}

} // namespace
