// SPDX-License-Identifier: GPL-3.0-or-later
// "Explicit TLS" is STARTTLS or nothing: a server that leaves STARTTLS out of its capabilities
// (as a man in the middle would strip it), refuses it, or drops the line at the handshake gets
// no user name and no password, and the user is told STARTTLS was not available.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "transport/imap/ImapClient.h"
#include "transport/pop3/Pop3Client.h"
#include "transport/smtp/SmtpClient.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;
using After = test::ScriptedServer::After;
using Step = test::ScriptedServer::Step;
using net::TlsMode;

namespace {

// Points the IMAP, POP3 and SMTP clients at a scripted local server and reads back what that
// server received, to see whether a credential went out. settingsFor builds the settings from the
// server's port, connectWith runs the client for one protocol, and credentialIn searches the
// received lines. The first test expects no credential and a telling error text. The second turns
// TLS off and expects the credentials to arrive, which also shows that the search finds them when
// they are sent. The last takes the same failure through the mail retrieval of a stored account.
constexpr char kUser[] = "someone";
constexpr char kPassword[] = "pa55word";

// The test with TLS off prints this as a number when it fails: 0 is IMAP, 1 is POP3, 2 is SMTP.
enum class Protocol { Imap, Pop3, Smtp };

// Anything that carries a credential, in any of the three protocols, in the clear or encoded.
QString credentialIn(const QList<QByteArray>& lines) {
    // The base64 forms are needed for the answers to AUTH LOGIN, which are bare lines with no
    // command word: "someone" goes out as "c29tZW9uZQ==".
    const QList<QByteArray> secrets{kUser, kPassword, QByteArray(kUser).toBase64(),
                                    QByteArray(kPassword).toBase64()};
    for (const QByteArray& line : lines) {
        // value() below gives an empty array past the end of the list, so a line of one word, or
        // an empty one, needs no length check.
        const QList<QByteArray> words = line.split(' ');
        // An IMAP line starts with its tag.
        for (const QByteArray& word : {words.value(0), words.value(1)}) {
            // Commands are case-insensitive in these protocols, so "user" has to count like
            // "USER".
            const QByteArray w = word.toUpper();
            // The command is enough, whatever follows it: "AUTHENTICATE PLAIN" holds no secret yet
            // but already starts a login.
            if (w == "LOGIN" || w == "AUTHENTICATE" || w == "USER" || w == "PASS" || w == "AUTH" ||
                w == "APOP")
                return QString::fromLatin1(line);
        }
        for (const QByteArray& secret : secrets) {
            if (line.contains(secret))
                return QString::fromLatin1(line);
        }
    }
    // A null string means that nothing was found. QString treats null and empty as equal, so
    // callers may compare with QString() or ask isEmpty().
    return {};
}

net::ServerSettings settingsFor(int port, TlsMode tls) {
    net::ServerSettings s;
    // A numeric loopback address needs no name lookup.
    s.host = u"127.0.0.1"_s;
    s.port = port;
    s.user = QString::fromLatin1(kUser);
    s.password = QString::fromLatin1(kPassword);
    s.tls = tls;
    s.account = u"someone@example.test"_s;
    return s;
}

// Connects and logs in as the protocol does; the client's error text.
std::pair<bool, QString> connectWith(Protocol protocol, const net::ServerSettings& s) {
    // There is no default branch, so a compiler that warns about switches can point out a protocol
    // added to the enum but not handled here.
    switch (protocol) {
    case Protocol::Imap: {
        imap::ImapClient c(s, nullptr);
        const bool ok = c.connectAndLogin();
        // Checked whatever ok says, so this helper suits only logins that are meant to fail. The
        // check has to be made here because the client ends with this block.
        EXPECT_FALSE(c.isConnected());
        return {ok, c.errorText()};
    }
    case Protocol::Pop3: {
        pop3::Pop3Client c(s, nullptr);
        const bool ok = c.connectAndLogin();
        EXPECT_FALSE(c.isConnected());
        return {ok, c.errorText()};
    }
    case Protocol::Smtp: {
        smtp::SmtpClient c(s, nullptr, u"client.test"_s, true);
        // SMTP has no separate login call: connect() covers the login too, as the AUTH LOGIN steps
        // in the test with TLS off show.
        const bool ok = c.connect();
        EXPECT_FALSE(c.isConnected());
        return {ok, c.errorText()};
    }
    }
    // Reached only for a value outside the enum; it gives false and an empty text.
    return {};
}

// Runs thirteen cases in two modes, each time with a new server and client. The cases cover an
// upgrade that is not offered, refused or cut off at the handshake. IMAP adds PREAUTH, where the
// session starts out logged in and STARTTLS is no longer allowed.
TEST(StartTlsDowngrade, NoCredentialReachesAServerWithoutStartTls) {
    const struct {
        const char* name;
        Protocol protocol;
        // The step with an empty expected line is the greeting, which the server sends before the
        // client says anything. In IMAP replies {tag} takes the place of the tag the client chose.
        std::vector<Step> script;
        // Only a part of the error text, looked for with contains(). Refusals quote the server:
        // IMAP keeps its "NO" and SMTP its "454", while POP3's "-ERR not today" appears as just
        // "not today".
        QString reason; // what the error text says the server did
    } cases[] = {
        {"IMAP, no STARTTLS in CAPABILITY",
         Protocol::Imap,
         {{"", "* OK hi\r\n"}, {"CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK\r\n"}},
         u"does not offer it"_s},
        {"IMAP, capabilities in the greeting without STARTTLS",
         Protocol::Imap,
         {{"", "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n"}},
         u"does not offer it"_s},
        {"IMAP, STARTTLS refused",
         Protocol::Imap,
         {{"", "* OK hi\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1 STARTTLS\r\n{tag} OK\r\n"},
          {"STARTTLS", "{tag} NO not today\r\n"}},
         u"refused it (NO not today)"_s},
        {"IMAP, line dropped at the handshake",
         Protocol::Imap,
         {{"", "* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n"},
          {"STARTTLS", "{tag} OK begin\r\n", After::Drop}},
         u"handshake failed"_s},
        {"IMAP, logged in before TLS (PREAUTH)",
         Protocol::Imap,
         {{"", "* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome\r\n"}},
         u"logged in before TLS"_s},
        {"POP3, no STLS in CAPA",
         Protocol::Pop3,
         {{"", "+OK hi\r\n"}, {"CAPA", "+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n"}},
         u"does not offer it"_s},
        {"POP3, no CAPA at all", Protocol::Pop3, {{"", "+OK hi\r\n"}}, u"does not offer it"_s},
        {"POP3, STLS refused",
         Protocol::Pop3,
         {{"", "+OK hi\r\n"},
          {"CAPA", "+OK\r\nSTLS\r\nUSER\r\n.\r\n"},
          {"STLS", "-ERR not today\r\n"}},
         u"refused it (not today)"_s},
        {"POP3, line dropped at the handshake",
         Protocol::Pop3,
         {{"", "+OK hi\r\n"},
          {"CAPA", "+OK\r\nSTLS\r\nUSER\r\n.\r\n"},
          {"STLS", "+OK begin\r\n", After::Drop}},
         u"handshake failed"_s},
        {"SMTP, no STARTTLS in EHLO",
         Protocol::Smtp,
         {{"", "220 hi\r\n"}, {"EHLO", "250-hi\r\n250 AUTH LOGIN PLAIN\r\n"}},
         u"does not offer it"_s},
        {"SMTP, no EHLO, HELO only",
         Protocol::Smtp,
         {{"", "220 hi\r\n"}, {"EHLO", "502 no\r\n"}, {"HELO", "250 hi\r\n"}},
         u"does not offer it"_s},
        {"SMTP, STARTTLS refused",
         Protocol::Smtp,
         {{"", "220 hi\r\n"},
          {"EHLO", "250-hi\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n"},
          {"STARTTLS", "454 TLS not available\r\n"}},
         u"refused it (454 TLS not available)"_s},
        {"SMTP, line dropped at the handshake",
         Protocol::Smtp,
         {{"", "220 hi\r\n"},
          {"EHLO", "250-hi\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"},
          {"STARTTLS", "220 go ahead\r\n", After::Drop}},
         u"handshake failed"_s},
    };
    // The two stored values of the choice behave the same.
    for (const TlsMode mode : {TlsMode::Explicit, TlsMode::RequiredStartTls}) {
        for (const auto& c : cases) {
            // The failure messages need the case and the mode, because the same lines run for all
            // the combinations.
            const std::string name =
                std::string(c.name) + (mode == TlsMode::Explicit ? " (explicit)" : " (required)");
            // A new server for each run keeps received, mismatches and connections to this one
            // case. It must exist before the settings, which need its port.
            test::ScriptedServer server(c.script);
            const auto [ok, error] = connectWith(c.protocol, settingsFor(server.port(), mode));
            EXPECT_FALSE(ok) << name;
            // Comparing with an empty string, rather than asking isEmpty(), makes a failure print
            // the line that leaked.
            EXPECT_EQ(credentialIn(server.received), QString()) << name;
            EXPECT_TRUE(server.mismatches.isEmpty())
                << name << ": " << server.mismatches.join(u'\n').toStdString();
            // The error text is checked in three parts: its fixed beginning, the reason of this
            // case, and the statement that nothing had been sent.
            EXPECT_TRUE(error.startsWith(u"STARTTLS was not available: "_s))
                << name << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(c.reason)) << name << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(u"before the user name and password were sent"_s)) << name;
            EXPECT_EQ(server.connections, 1) << name; // no second try in the clear either
        }
    }
}

// The same servers without TLS asked for: the credentials go, as the user chose.
TEST(StartTlsDowngrade, WithSecurityOffTheSameServersAreLoggedInto) {
    const struct {
        Protocol protocol;
        // The SMTP script holds the whole AUTH LOGIN exchange: the command, then the user name and
        // the password as base64 lines of their own, then 235 to accept.
        std::vector<Step> script;
    } cases[] = {
        {Protocol::Imap,
         {{"", "* OK [CAPABILITY IMAP4rev1] hi\r\n"}, {"LOGIN", "{tag} OK logged in\r\n"}}},
        {Protocol::Pop3, {{"", "+OK hi\r\n"}, {"USER", "+OK\r\n"}, {"PASS", "+OK in\r\n"}}},
        {Protocol::Smtp,
         {{"", "220 hi\r\n"},
          {"EHLO", "250-hi\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {QByteArray(kUser).toBase64(), "334 UGFzc3dvcmQ6\r\n"},
          {QByteArray(kPassword).toBase64(), "235 ok\r\n"}}},
    };
    for (const auto& c : cases) {
        test::ScriptedServer server(c.script);
        net::ServerSettings s = settingsFor(server.port(), TlsMode::None);
        bool ok = false;
        // connectWith cannot be used here, because it expects the client to be disconnected
        // afterwards.
        switch (c.protocol) {
        case Protocol::Imap:
            ok = imap::ImapClient(s, nullptr).connectAndLogin();
            break;
        case Protocol::Pop3:
            ok = pop3::Pop3Client(s, nullptr).connectAndLogin();
            break;
        case Protocol::Smtp:
            ok = smtp::SmtpClient(s, nullptr, u"client.test"_s, true).connect();
            break;
        }
        EXPECT_TRUE(ok) << int(c.protocol);
        // The counterpart to the first test: without it, a search that never found anything would
        // pass there unnoticed.
        EXPECT_FALSE(credentialIn(server.received).isEmpty()) << int(c.protocol);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
    }
}

// Through the retrieval of an account set to "Explicit TLS": the failure is what the user reads.
TEST(StartTlsDowngrade, AnExplicitTlsAccountReportsTheMissingStartTls) {
    test::RetrievalFixture f;
    test::ScriptedServer server({{"", "+OK hi\r\n"}, {"CAPA", "+OK\r\nUSER\r\n.\r\n"}});
    // The account stores the port, so the server has to be running before the account is added.
    const int account =
        f.addAccount(u"me@example.test"_s, QString::fromLatin1(kUser), server.port(), false,
                     config::SecurityExplicit, QString::fromLatin1(kPassword));
    // The return value says only that the retrieval failed. The reason is read separately, from
    // lastConnectionError().
    EXPECT_EQ(f.transport->retrievePOP3Email(account), -1);
    EXPECT_EQ(credentialIn(server.received), QString());
    EXPECT_TRUE(f.transport->lastConnectionError().startsWith(u"STARTTLS was not available"_s))
        << f.transport->lastConnectionError().toStdString();
}

} // namespace
