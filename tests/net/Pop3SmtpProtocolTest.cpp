// SPDX-License-Identifier: GPL-3.0-or-later
// POP3 and SMTP exchanges that depend on what the server says: how a POP3 session that keeps
// the mail ends, a mailbox held by another session, pipelined retrieval, an SMTP server that
// offers no authentication. A scripted loopback server plays the other side.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "resources/MessageStrings.h"
#include "store/StorePaths.h"
#include "transport/pop3/Pop3Client.h"
#include "transport/smtp/SmtpClient.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;
using After = test::ScriptedServer::After;
using Step = test::ScriptedServer::Step;
using Script = std::vector<Step>;

namespace {

QByteArray message(int n) {
    return "From: a@example.test\r\nTo: me@example.test\r\nSubject: Pop " + QByteArray::number(n) +
           "\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\n\r\nBody " + QByteArray::number(n) +
           "\r\n.dot line\r\n";
}

QByteArray retr(int n) {
    QByteArray stuffed = message(n);
    stuffed.replace("\r\n.dot", "\r\n..dot");
    return "+OK\r\n" + stuffed + ".\r\n";
}

const QByteArray kPipelining = "+OK\r\nPIPELINING\r\nUSER\r\n.\r\n";

// Greeting, CAPA when given (a script without it stands for a server without CAPA), log-in
// and STAT; with CAPA, also the LIST that a pipelining client asks for.
Script loggedIn(int count, const QByteArray& capa = {}, Step pass = {"PASS", "+OK\r\n"}) {
    Script s{{"", "+OK fake POP3\r\n"}};
    if (!capa.isEmpty())
        s.push_back({"CAPA", capa});
    s.push_back({"USER", "+OK\r\n"});
    s.push_back(std::move(pass));
    s.push_back({"STAT", "+OK " + QByteArray::number(count) + " 1000\r\n"});
    if (capa.contains("PIPELINING")) {
        QByteArray list = "+OK\r\n";
        for (int n = 1; n <= count; ++n)
            list += QByteArray::number(n) + ' ' + QByteArray::number(message(n).size()) + "\r\n";
        s.push_back({"LIST", list + ".\r\n"});
    }
    return s;
}

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QString inboxOf(test::RetrievalFixture& f) {
    return store::getLocalFoldersRoot(*f.tc) + u"me@example.test/"_s;
}

QString report(const test::ScriptedServer& server) {
    return server.mismatches.join(u'\n') + u"\nreceived: "_s +
           QString::fromLatin1(server.received.join(" | "));
}

TEST(Pop3Session, EveryEndingThatKeepsTheMailSendsRsetThenQuit) {
    const Script ending{{"RSET", "+OK\r\n"}, {"QUIT", "+OK bye\r\n"}};
    struct Case {
        const char* name;
        Script script;
        bool testLogIn; // the account dialog's test, which ends its session at once
        int result;
    };
    const Case cases[] = {
        {"test log-in", {{"", "+OK\r\n"}, {"USER", "+OK\r\n"}, {"PASS", "+OK\r\n"}}, true, 1},
        {"STAT refused",
         {{"", "+OK\r\n"}, {"USER", "+OK\r\n"}, {"PASS", "+OK\r\n"}, {"STAT", "-ERR not now\r\n"}},
         false,
         -1},
        {"RETR refused", loggedIn(2) + Script{{"RETR 1", "-ERR no such message\r\n"}}, false, -1},
        {"DELE refused", loggedIn(2) + Script{{"RETR 1", retr(1)}, {"DELE 1", "-ERR no\r\n"}},
         false, -1},
        // Pipelined: the refusal is read after the messages asked for with it; those replies
        // are read before RSET.
        {"pipelined DELE refused",
         loggedIn(3, kPipelining) + Script{{"RETR 1", retr(1)},
                                           {"RETR 2", retr(2)},
                                           {"RETR 3", retr(3)},
                                           {"DELE 1", "-ERR no\r\n"},
                                           {"DELE 2", "+OK\r\n"},
                                           {"DELE 3", "+OK\r\n"}},
         false, -1},
    };
    for (const Case& c : cases) {
        test::ScriptedServer server(c.script + ending);
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
        EXPECT_EQ(f.transport->retrievePOP3Email(acc, c.testLogIn), c.result) << c.name;
        EXPECT_TRUE(server.mismatches.isEmpty()) << c.name << report(server).toStdString();
        ASSERT_EQ(server.sessions.size(), 1) << c.name;
        EXPECT_EQ(server.sessions[0].mid(server.sessions[0].size() - 2),
                  (QList<QByteArray>{"RSET", "QUIT"}))
            << c.name << report(server).toStdString();
        EXPECT_FALSE(f.transport->pop3Connected()) << c.name;
    }
}

TEST(Pop3Session, AServerThatHoldsTheMailboxUntilQuitLetsTheNextRetrievalIn) {
    // Like servers that release their mailbox lock only at QUIT: a session that ended without
    // it leaves the mailbox locked, and the next log-in is refused with [IN-USE].
    bool locked = false;
    const Step pass{"PASS", {}, After::Continue, [&] {
                        if (locked)
                            return "-ERR [IN-USE] Mailbox is locked by another session\r\n"_ba;
                        locked = true;
                        return "+OK\r\n"_ba;
                    }};
    const Step quit{"QUIT", {}, After::Continue, [&] {
                        locked = false;
                        return "+OK bye\r\n"_ba;
                    }};
    // A refused DELE ends the first retrieval with the mail kept; the second gets it all.
    const Script first =
        loggedIn(2, {}, pass) +
        Script{{"RETR 1", retr(1)}, {"DELE 1", "-ERR no\r\n"}, {"RSET", "+OK\r\n"}};
    const Script second = loggedIn(2, {}, pass) + Script{{"RETR 1", retr(1)},
                                                         {"DELE 1", "+OK\r\n"},
                                                         {"RETR 2", retr(2)},
                                                         {"DELE 2", "+OK\r\n"}};
    test::ScriptedServer server(
        test::ScriptedServer::Scripts{{first + Script{quit}, second + Script{quit}}});
    test::RetrievalFixture f;
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), -1);
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), 2) << report(server).toStdString();
    EXPECT_TRUE(server.mismatches.isEmpty()) << report(server).toStdString();
    EXPECT_FALSE(locked);
    EXPECT_EQ(f.filesIn(inboxOf(f)).size(), 2);
    EXPECT_EQ(f.transport->failedStore, 1); // message 1 came twice and was stored once
}

TEST(Pop3Session, AMailboxInUseIsReportedAsTryAgainShortly) {
    const QString inUse =
        resources::formatMessage(resources::MsgMailboxInUse, {u"me@example.test"_s});
    {
        test::ScriptedServer server(
            Script{{"", "+OK\r\n"},
                   {"USER", "+OK\r\n"},
                   {"PASS", "-ERR [IN-USE] Mailbox is locked by another session\r\n"}});
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
        f.tc.prompter.log.clear();
        EXPECT_EQ(f.transport->getMessagesForAccount(acc), -1);
        EXPECT_EQ(f.tc.prompter.log, QStringList{u"warning: "_s + inUse});
        EXPECT_TRUE(f.view.statuses.contains(inUse));
        ASSERT_EQ(f.tc->errorLog.size(), 1);
        EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"POP3 MAILBOX IN USE: me@example.test "_s));
        EXPECT_EQ(f.tc->accounts[0].nError, 1);
    }
    // Only the codes that mean "for now" (RFC 2449, RFC 3206) are told so; a wrong password
    // or a refusal for good keeps the server's words.
    const std::pair<const char*, bool> refusals[] = {
        {"-ERR [IN-USE] Mailbox is locked\r\n", true},
        {"-ERR [SYS/TEMP] Try again later\r\n", true},
        {"-ERR [LOGIN-DELAY] Wait a minute\r\n", true},
        {"-ERR [in-use/elsewhere] busy\r\n", true},
        {"-ERR [AUTH] Authentication failed\r\n", false},
        {"-ERR [SYS/PERM] Account disabled\r\n", false},
        {"-ERR Authentication failed\r\n", false},
    };
    for (const auto& [reply, deferred] : refusals) {
        test::ScriptedServer server(
            Script{{"", "+OK\r\n"}, {"USER", "+OK\r\n"}, {"PASS", QByteArray(reply)}});
        net::ServerSettings s;
        s.host = u"127.0.0.1"_s;
        s.port = server.port();
        s.user = u"me"_s;
        s.password = u"pw"_s;
        s.timeoutMs = 5000;
        pop3::Pop3Client c(s, nullptr);
        EXPECT_FALSE(c.connectAndLogin()) << reply;
        EXPECT_EQ(c.loginDeferred(), deferred) << reply;
        EXPECT_EQ(c.errorText().contains(u"try again shortly"_s), deferred) << reply;
        EXPECT_TRUE(c.errorText().endsWith(QString::fromLatin1(reply).mid(5).trimmed())) << reply;
    }
}

TEST(Pop3Session, PipelinedRetrievalDeletesOnlyWhatIsStoredAndStoresNothingTwice) {
    test::RetrievalFixture f;
    const QString inbox = inboxOf(f);
    // The server checks at each DELE that the message is already stored.
    QStringList early;
    const auto dele = [&](int n) {
        return Step{"DELE " + QByteArray::number(n), {}, After::Continue, [&f, &early, &inbox, n] {
                        if (f.filesIn(inbox).size() < n)
                            early.append(u"DELE "_s + QString::number(n));
                        return "+OK\r\n"_ba;
                    }};
    };
    // First the connection drops in the middle of message 2, with 3 asked for already.
    const Script dropped = loggedIn(3, kPipelining) +
                           Script{{"RETR 1", retr(1)}, {"RETR 2", retr(2).left(40), After::Drop}};
    const Script complete = loggedIn(3, kPipelining) + Script{{"RETR 1", retr(1)},
                                                              {"RETR 2", retr(2)},
                                                              {"RETR 3", retr(3)},
                                                              dele(1),
                                                              dele(2),
                                                              dele(3),
                                                              {"QUIT", "+OK bye\r\n"}};
    test::ScriptedServer server(test::ScriptedServer::Scripts{{dropped, complete}});
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), -1);
    EXPECT_EQ(f.filesIn(inbox).size(), 1);
    ASSERT_EQ(server.sessions.size(), 1);
    EXPECT_TRUE(server.sessions[0].contains("RETR 3")); // asked for before message 1 arrived
    EXPECT_FALSE(server.sessions[0].contains("QUIT"));  // so no deletion took effect

    EXPECT_EQ(f.transport->retrievePOP3Email(acc), 3);
    EXPECT_TRUE(server.mismatches.isEmpty()) << report(server).toStdString();
    EXPECT_TRUE(early.isEmpty()) << early.join(u", "_s).toStdString();
    EXPECT_EQ(f.filesIn(inbox).size(), 3);
    EXPECT_EQ(f.transport->failedStore, 1);
}

TEST(Pop3Session, CancelledPipelinedRetrievalLeavesTheMessagesAskedForOnTheServer) {
    // Messages 2 and 3 are on their way when the user cancels during message 1: they are
    // read and dropped, neither stored nor deleted, and the session ends with QUIT.
    test::ScriptedServer server(loggedIn(3, kPipelining) + Script{{"RETR 1", retr(1)},
                                                                  {"RETR 2", retr(2)},
                                                                  {"RETR 3", retr(3)},
                                                                  {"DELE 1", "+OK\r\n"},
                                                                  {"QUIT", "+OK bye\r\n"}});
    test::RetrievalFixture f;
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
    f.view.onMessage = [&](int) { f.tc->cancel.request(); };
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), 1);
    EXPECT_TRUE(server.mismatches.isEmpty()) << report(server).toStdString();
    EXPECT_EQ(server.received.mid(server.received.size() - 2),
              (QList<QByteArray>{"DELE 1", "QUIT"}));
    EXPECT_EQ(f.filesIn(inboxOf(f)).size(), 1);
}

TEST(SmtpSession, AServerThatOffersNoAuthIsNotSentAuth) {
    const std::pair<const char*, Script> servers[] = {
        {"EHLO without AUTH",
         {{"", "220 mx ESMTP\r\n"}, {"EHLO", "250-mx\r\n250-PIPELINING\r\n250 8BITMIME\r\n"}}},
        {"HELO only",
         {{"", "220 mx\r\n"}, {"EHLO", "502 5.5.2 unknown\r\n"}, {"HELO", "250 mx\r\n"}}},
    };
    for (const auto& [name, script] : servers) {
        for (const bool authenticate : {true, false}) {
            test::ScriptedServer server(script);
            net::ServerSettings s;
            s.host = u"127.0.0.1"_s;
            s.port = server.port();
            s.user = u"me"_s;
            s.password = u"pw"_s;
            s.timeoutMs = 5000;
            smtp::SmtpClient c(s, nullptr, u"me.test"_s, authenticate);
            // Without authentication asked for, the session goes on as before.
            EXPECT_EQ(c.connect(), !authenticate) << name << c.errorText().toStdString();
            EXPECT_FALSE(c.offersAuthentication()) << name;
            if (authenticate) {
                EXPECT_TRUE(c.errorText().startsWith(u"The server offers no authentication"_s))
                    << name << c.errorText().toStdString();
            }
            for (const QByteArray& line : server.received)
                EXPECT_FALSE(line.startsWith("AUTH")) << name;
            EXPECT_TRUE(server.mismatches.isEmpty()) << name;
        }
    }
}

} // namespace
