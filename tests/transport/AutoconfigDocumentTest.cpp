// SPDX-License-Identifier: GPL-3.0-or-later
// A provider's autoconfig document: what is taken from it and what is passed over.
#include "transport/net/DomainSettings.h"

#include <gtest/gtest.h>

using namespace qp::transport::net;
using namespace Qt::Literals::StringLiterals;

namespace {

// Wraps the given server elements in a complete document with a fixed domain and display name, so
// that a test varies only the servers.
QByteArray document(const QByteArray& servers) {
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x.org\">"
           "<domain>x.org</domain><displayName>X Mail</displayName>" +
           servers + "</emailProvider></clientConfig>";
}

// Builds one server element. The values go in without XML escaping, which lets a case pass
// character references such as &#10; through to the parser. The defaults are the whole address as
// log-in name and a plain password, so most cases need to name only what they test.
QByteArray server(const char* element, const char* type, const char* host, const char* port,
                  const char* socket, const char* user = "%EMAILADDRESS%",
                  const char* auth = "password-cleartext") {
    // Starting from a QByteArray makes each + an append; two plain C strings can't be added.
    return QByteArray("<") + element + " type=\"" + type + "\"><hostname>" + host +
           "</hostname><port>" + port + "</port><socketType>" + socket + "</socketType><username>" +
           user + "</username><authentication>" + auth + "</authentication></" + element + ">";
}

// The mixed-case address shows what is normalised: %EMAILDOMAIN% becomes x.org in lower case,
// while the local part and the full address keep their spelling in the log-in names. With an IMAP
// and a POP3 server of equal security, the one listed first is taken.
TEST(AutoconfigDocument, ServersTakenInTheDocumentsOrderWithPlaceholdersFilledIn) {
    const auto found =
        parseAutoconfig(document(server("incomingServer", "imap", "imap.%EMAILDOMAIN%", "993",
                                        "SSL", "%EMAILLOCALPART%") +
                                 server("incomingServer", "pop3", "pop.x.org", "995", "SSL") +
                                 server("outgoingServer", "smtp", "smtp.x.org", "587", "STARTTLS")),
                        u"Ann.Lee@X.org"_s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->domain, u"x.org"_s);
    EXPECT_EQ(found->providerName, u"X Mail"_s);
    // Both servers must be there before the checks below reach into them.
    ASSERT_TRUE(found->incoming && found->outgoing);
    EXPECT_EQ(found->incoming->kind, PublishedServer::Kind::Imap);
    EXPECT_EQ(found->incoming->host, u"imap.x.org"_s);
    EXPECT_EQ(found->incoming->port, 993);
    EXPECT_EQ(found->incoming->tls, TlsMode::Implicit);
    EXPECT_EQ(found->incoming->user, u"Ann.Lee"_s);
    EXPECT_EQ(found->outgoing->host, u"smtp.x.org"_s);
    EXPECT_EQ(found->outgoing->tls, TlsMode::RequiredStartTls);
    EXPECT_EQ(found->outgoing->user, u"Ann.Lee@X.org"_s);
    EXPECT_EQ(found->describe(),
              u"IMAP: imap.x.org, port 993, SSL/TLS, log-in name Ann.Lee\n"
              "SMTP: smtp.x.org, port 587, STARTTLS, log-in name Ann.Lee@X.org"_s);
}

// Unusable entries are skipped one by one, and a document with no usable server gives no result.
// The last document nests its entities tenfold: &a; is 10 characters, &b; 100, &c; 1000 and &d;
// 10000, so its host name would grow to 20000 characters.
TEST(AutoconfigDocument, UnusableOrHostileServersArePassedOver) {
    // Added to every case in the table, so a result exists even when the incoming server is
    // refused, and a refusal is shown to leave the other server untouched.
    const QByteArray good = server("outgoingServer", "smtp", "smtp.x.org", "465", "SSL");
    const struct {
        const char* what;
        QByteArray servers;
        // True only where a usable entry follows the refused one: with OAuth2 first and
        // password-encrypted second, the second server is taken.
        bool incomingTaken;
    } cases[] = {
        {"OAuth2 only", server("incomingServer", "imap", "i.x.org", "993", "SSL", "u", "OAuth2"),
         false},
        {"OAuth2 or password",
         server("incomingServer", "imap", "i.x.org", "993", "SSL", "u", "OAuth2") +
             server("incomingServer", "imap", "j.x.org", "993", "SSL", "u", "password-encrypted"),
         true},
        {"unknown type", server("incomingServer", "exchange", "i.x.org", "443", "SSL"), false},
        {"port 0", server("incomingServer", "imap", "i.x.org", "0", "SSL"), false},
        {"port 70000", server("incomingServer", "imap", "i.x.org", "70000", "SSL"), false},
        {"space in host", server("incomingServer", "imap", "i x.org", "993", "SSL"), false},
        {"line break in host", server("incomingServer", "imap", "i.x.org&#10;Bcc: y", "993", "SSL"),
         false},
        {"unknown socket type", server("incomingServer", "imap", "i.x.org", "993", "TLSv9"), false},
        {"SMTP as incoming", server("incomingServer", "smtp", "i.x.org", "993", "SSL"), false},
    };
    for (const auto& c : cases) {
        const auto found = parseAutoconfig(document(c.servers + good), u"a@x.org"_s);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(bool(found->incoming), c.incomingTaken) << c.what;
        EXPECT_TRUE(found->outgoing) << c.what;
    }

    // An encrypted server is offered before a plain one listed earlier; a log-in name with
    // a line break is dropped, the server kept.
    const auto ranked = parseAutoconfig(
        document(server("incomingServer", "imap", "plain.x.org", "143", "plain") +
                 server("incomingServer", "imap", "tls.x.org", "143", "STARTTLS", "a&#13;&#10;b")),
        u"a@x.org"_s);
    // Both servers use port 143, so the port can't decide the order; only the socket type differs.
    ASSERT_TRUE(ranked && ranked->incoming);
    EXPECT_EQ(ranked->incoming->host, u"tls.x.org"_s);
    // The references &#13;&#10; turn into a real CR and LF when the XML is read, so the check has
    // to work on the decoded value.
    EXPECT_TRUE(ranked->incoming->user.isEmpty());

    // Nothing usable, not XML, or an entity bomb: no offer.
    for (const QByteArray& bad :
         {document(server("incomingServer", "imap", "i.x.org", "993", "SSL", "u", "OAuth2")),
          QByteArray("<html><body>Not found</body></html>"), QByteArray("\x00\xff garbage", 10),
          QByteArray("<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">"
                     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                     "<clientConfig><emailProvider><incomingServer type=\"imap\"><hostname>&d;&d;"
                     "</hostname><port>993</port><socketType>SSL</socketType></incomingServer>"
                     "</emailProvider></clientConfig>")})
        EXPECT_FALSE(parseAutoconfig(bad, u"a@x.org"_s));
}

// The last @ separates the domain, so a quoted local part may hold one itself, and the domain
// comes back in lower case.
TEST(AutoconfigDocument, DomainOfAnAddress) {
    EXPECT_EQ(mailDomainOf(u"a@Example.ORG"_s), u"example.org"_s);
    EXPECT_EQ(mailDomainOf(u"\"a@b\"@x.org"_s), u"x.org"_s);
    // An empty result means no usable domain: here no @, nothing before it, a domain without a
    // dot, an empty label, a slash, and nothing after the @.
    for (const QString& none :
         {u"a"_s, u"@x.org"_s, u"a@localhost"_s, u"a@x..org"_s, u"a@x.org/../y"_s, u"a@"_s})
        EXPECT_TRUE(mailDomainOf(none).isEmpty()) << none.toStdString();
}

} // namespace
