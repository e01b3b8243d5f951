// SPDX-License-Identifier: GPL-3.0-or-later
// What real servers will not do on demand: connections dropped in the middle of a message,
// silence, malformed replies. A scripted loopback server plays the other side.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"
#include "transport/pop3/Pop3Client.h"
#include "transport/smtp/SmtpClient.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;
using After = test::ScriptedServer::After;
using Step = test::ScriptedServer::Step;

namespace {

// The last body line starts with a dot on purpose. POP3 has to double such a dot on the wire while
// IMAP sends it as it is, so the same text exercises both transports. The number goes into subject
// and body, so each n gives a different message.
QByteArray message(int n) {
    return "From: a@example.test\r\nTo: me@example.test\r\nSubject: Fault " +
           QByteArray::number(n) + "\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\n\r\nBody " +
           QByteArray::number(n) + "\r\n.dot line\r\n";
}

// A POP3 multi-line reply ends at a line holding a single dot, so a body line that starts with a
// dot must travel with a second one. The message already ends in CRLF, which is why the terminator
// here is just ".\r\n".
QByteArray retr(int n) {
    QByteArray stuffed = message(n);
    stuffed.replace("\r\n.dot", "\r\n..dot");
    return "+OK\r\n" + stuffed + ".\r\n";
}

// Scripts a mailbox of count messages, each fetched and then deleted, with QUIT at the end.
// Messages are numbered from 1, so a dropAt of 0 matches none of them and gives the full session.
std::vector<Step> pop3Session(int count, int dropAt) {
    std::vector<Step> s{{"", "+OK fake POP3\r\n"},
                        {"USER", "+OK\r\n"},
                        {"PASS", "+OK\r\n"},
                        {"STAT", "+OK " + QByteArray::number(count) + " 1000\r\n"}};
    for (int n = 1; n <= count; ++n) {
        if (n == dropAt) {
            // The 40 bytes are the 5 of "+OK\r\n" and 35 of the message, which ends inside its To
            // line. The client has seen a positive reply but never the terminating dot. The script
            // stops here, without DELE for this message and without QUIT.
            s.push_back({"RETR " + QByteArray::number(n), retr(n).left(40), After::Drop});
            return s;
        }
        s.push_back({"RETR " + QByteArray::number(n), retr(n)});
        s.push_back({"DELE " + QByteArray::number(n), "+OK\r\n"});
    }
    s.push_back({"QUIT", "+OK bye\r\n"});
    return s;
}

// POP3 carries out DELE at QUIT, so a connection lost before it leaves all five messages on the
// server, including the two already stored here. The second retrieval must therefore cope with
// duplicates.
TEST(Fault, Pop3DropInTheMiddleOfRetrKeepsTheServerMailAndStoresNothingTwice) {
    test::RetrievalFixture f;
    const QString inbox = store::getLocalFoldersRoot(*f.tc) + u"me@example.test/"_s;
    {
        test::ScriptedServer server(pop3Session(5, 3));
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
        // A broken session reports -1, not the number of messages that were stored before the
        // break.
        EXPECT_EQ(f.transport->retrievePOP3Email(acc), -1);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
        EXPECT_FALSE(server.received.contains("QUIT")); // the deletions never took effect
        // Messages 1 and 2 arrived whole. The cut third one must not leave a file behind.
        EXPECT_EQ(f.filesIn(inbox).size(), 2);
        ASSERT_EQ(f.tc->errorLog.size(), 1);
        EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"POP3 CONNECTION FAILURE: me@example.test "_s));
        EXPECT_EQ(f.tc->accounts[0].nError, 1);
        EXPECT_EQ(f.view.statuses.last(), u"Error connecting to localhost"_s);
    }
    // The next retrieval gets all five again: the two already stored are not stored twice.
    test::ScriptedServer server(pop3Session(5, 0));
    // The second server listens on a port of its own, so the account has to be pointed at it
    // before the next retrieval.
    f.tc->accounts[0].Pop3ServerPort = server.port();
    // Reset so that the count checked below comes from the second retrieval alone.
    f.transport->failedStore = 0;
    // The result counts what was downloaded, duplicates included: five come down, two are refused
    // by the store, and the folder grows from two files to five.
    EXPECT_EQ(f.transport->retrievePOP3Email(0), 5);
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
    EXPECT_TRUE(server.received.contains("QUIT"));
    EXPECT_EQ(f.filesIn(inbox).size(), 5);
    EXPECT_EQ(f.transport->failedStore, 2);
    // A session that runs to its end sets the account's error count back from 1 to 0.
    EXPECT_EQ(f.tc->accounts[0].nError, 0);
}

TEST(Fault, Pop3MalformedReplyEndsTheSessionWithoutQuit) {
    // A malformed reply to DELE: the session ends with RSET, never QUIT.
    std::vector<Step> s{{"", "+OK\r\n"},          {"USER", "+OK\r\n"}, {"PASS", "+OK\r\n"},
                        {"STAT", "+OK 1 10\r\n"}, {"RETR 1", retr(1)}, {"DELE 1", "what?\r\n"},
                        {"RSET", "+OK\r\n"}};
    test::ScriptedServer server(s);
    test::RetrievalFixture f;
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
    // The message itself came down whole, but the unreadable answer to DELE still makes the whole
    // retrieval a failure.
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), -1);
    EXPECT_FALSE(server.received.contains("QUIT"));
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
}

// One line of the header listing. The envelope fields are positional: date, subject, from, sender,
// reply-to, to, cc, bcc, in-reply-to, message id, so each NIL holds a place and cannot be left
// out. The empty FLAGS list means the message is unread.
QByteArray envelope(int seq, int uid) {
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) +
           " FLAGS () RFC822.SIZE 150 ENVELOPE (\"Tue, 10 Dec 2024 10:20:30 +0000\" \"Fault " +
           QByteArray::number(seq) +
           "\" ((NIL NIL \"a\" \"example.test\")) NIL NIL ((NIL NIL \"me\" \"example.test\")) "
           "NIL NIL NIL \"<" +
           QByteArray::number(uid) + "@x>\"))\r\n";
}

// The number in braces tells the client how many bytes to read after the CRLF, so it must be the
// exact size of the message. Since the length marks the end, the line that starts with a dot is
// sent without doubling.
QByteArray fetchReply(int seq, int uid) {
    const QByteArray m = message(seq);
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " BODY[] {" +
           QByteArray::number(m.size()) + "}\r\n" + m + ")\r\n";
}

// The new messages are asked for in one request; the connection may drop in the middle of
// message dropAtSeq.
std::vector<Step> imapSession(int dropAtSeq, int firstToFetch) {
    // A command's closing line must repeat the tag the client chose, hence {tag} in the replies.
    // UIDs are the sequence number plus 10, so messages 1 to 3 have UIDs 11 to 13 and a mix-up of
    // the two numberings shows up.
    std::vector<Step> s{
        {"", "* OK fake IMAP\r\n"},
        {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
        {"LOGIN", "{tag} OK logged in\r\n"},
        {"SELECT", "* 3 EXISTS\r\n{tag} OK [READ-WRITE] selected\r\n"},
        {"UID FETCH 1:*", envelope(1, 11) + envelope(2, 12) + envelope(3, 13) + "{tag} OK\r\n"}};
    // Collects the complete messages, because the single request is answered by one reply that
    // holds them all.
    QByteArray replies;
    for (int seq = firstToFetch; seq <= 3; ++seq) {
        if (seq == dropAtSeq) {
            // With dropAtSeq 2 and firstToFetch 1 the request is for 11:13, and the reply is all
            // of message 1 and 60 bytes of message 2's answer. Of those, 32 are the line
            // announcing 121 bytes, so 28 bytes of the message arrive before the drop.
            s.push_back({"UID FETCH " + QByteArray::number(10 + firstToFetch) + ":13 (BODY.PEEK[])",
                         replies + fetchReply(seq, 10 + seq).left(60), After::Drop});
            return s;
        }
        replies += fetchReply(seq, 10 + seq);
    }
    // The range starts at the first message not yet cached: firstToFetch 2 expects a request for
    // 12:13.
    s.push_back({"UID FETCH " + QByteArray::number(10 + firstToFetch) + ":13 (BODY.PEEK[])",
                 replies + "{tag} OK done\r\n"});
    s.push_back({"LOGOUT", "* BYE\r\n{tag} OK\r\n"});
    return s;
}

TEST(Fault, ImapDropInTheMiddleOfFetchLosesNothingAndTheNextSyncCompletes) {
    test::RetrievalFixture f;
    const QString temp = store::getTempFolder(*f.tc);
    {
        test::ScriptedServer server(imapSession(2, 1));
        f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        f.tc.prompter.log.clear();
        // Unlike the POP3 case, the break does not turn the result into -1: the one message that
        // arrived whole is counted.
        EXPECT_EQ(f.transport->retrieveIMAPEmail(0, retrieval::SyncMode::Background), 1);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
        EXPECT_EQ(f.filesIn(temp).size(), 1);
        EXPECT_TRUE(f.filesIn(temp, u"*.hds"_s).isEmpty()); // no header cache of a broken sync
        ASSERT_EQ(f.tc.prompter.log.size(), 1);             // told once, not once per message
        EXPECT_EQ(
            f.tc.prompter.log[0],
            u"information: IMAP Error #1: The message with subject \"Fault 2\" couldn't be retrieved correctly!"_s);
        EXPECT_FALSE(f.transport->imapConnected());
    }
    test::ScriptedServer server(imapSession(0, 2)); // message 1 is cached: only 2 and 3 are fetched
    // Pop3ServerPort holds the incoming port of an IMAP account as well.
    f.tc->accounts[0].Pop3ServerPort = server.port();
    EXPECT_EQ(f.transport->retrieveIMAPEmail(0, retrieval::SyncMode::Background), 2);
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
    EXPECT_EQ(f.filesIn(temp).size(), 3);
    // The sync that completes does write the header cache.
    EXPECT_EQ(f.filesIn(temp, u"*.hds"_s).size(), 1);
}

TEST(Fault, SilentServersTimeOut) {
    struct Case {
        const char* name;
        std::vector<Step> script;
    };
    // The server falls silent at three depths: before any greeting, after LOGIN has been sent, and
    // inside a literal that promises 500 bytes and delivers 7.
    const Case cases[] = {
        {"imap greeting", {}},
        {"imap login",
         {{"", "* OK hi\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
          {"LOGIN", "", After::Silence}}},
        {"imap literal",
         {{"", "* OK hi\r\n"},
          {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
          {"LOGIN", "* 1 FETCH (RFC822 {500}\r\npartial", After::Silence}}},
    };
    for (const auto& c : cases) {
        test::ScriptedServer server(c.script);
        // A new fixture for each case, so the one log entry expected below belongs to this case.
        test::RetrievalFixture f;
        f.tc->options.timeout = 300;
        f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        EXPECT_EQ(f.transport->retrieveIMAPEmail(0, retrieval::SyncMode::Background), -1) << c.name;
        EXPECT_EQ(f.tc->errorLog.size(), 1) << c.name;
    }
    // The POP3 counterpart: the reply to RETR starts well and then stops without its terminating
    // dot.
    test::ScriptedServer pop({{"", "+OK\r\n"},
                              {"USER", "+OK\r\n"},
                              {"PASS", "+OK\r\n"},
                              {"STAT", "+OK 1 10\r\n"},
                              {"RETR 1", "+OK\r\nSubject: half", After::Silence}});
    test::RetrievalFixture f;
    f.tc->options.timeout = 300;
    f.addAccount(u"me@example.test"_s, u"me"_s, pop.port(), false);
    EXPECT_EQ(f.transport->retrievePOP3Email(0), -1);
    // The half message must not be stored.
    EXPECT_TRUE(f.filesIn(store::getLocalFoldersRoot(*f.tc) + u"me@example.test/"_s).isEmpty());
}

TEST(Fault, MalformedRepliesFailCleanly) {
    // Shared by the blocks below. Each one sets the port of its own server before it builds a
    // client.
    net::ServerSettings s;
    s.host = u"127.0.0.1"_s;
    s.user = u"me"_s;
    s.password = u"pw"_s;
    s.timeoutMs = 1000;
    {
        // A POP3 greeting has to start with +OK, so this one must end the log-in before any user
        // name is sent.
        test::ScriptedServer server(std::vector<Step>{{"", "HELLO there\r\n"}});
        s.port = server.port();
        pop3::Pop3Client c(s, nullptr);
        EXPECT_FALSE(c.connectAndLogin());
    }
    {
        test::ScriptedServer server(
            {{"", "* OK hi\r\n"},
             {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
             {"LOGIN", "{tag} MAYBE\r\n(((((\r\n* 1 FETCH (\r\n{tag} OK\r\n"}});
        s.port = server.port();
        imap::ImapClient c(s, nullptr);
        EXPECT_TRUE(c.connectAndLogin()); // the junk is skipped; the tagged OK counts
    }
    {
        // A reply code is three digits, so "25x" cannot be read as success although it starts like
        // 250.
        test::ScriptedServer server(
            {{"", "220 hi\r\n"}, {"EHLO", "250 ok\r\n"}, {"MAIL", "25x broken\r\n"}});
        s.port = server.port();
        smtp::SmtpClient c(s, nullptr, u"me.test"_s, false);
        ASSERT_TRUE(c.connect());
        EXPECT_FALSE(
            c.send(u"me@example.test"_s, {u"you@example.test"_s}, "Subject: x\r\n\r\nx\r\n"));
        // After a reply it cannot read, the client no longer knows where the dialogue stands, so
        // the connection must not be kept for another message.
        EXPECT_FALSE(c.isConnected());
    }
    {
        // A server that claims STARTTLS and then does not speak TLS.
        test::ScriptedServer server(
            {{"", "* OK hi\r\n"},
             {"CAPABILITY", "* CAPABILITY IMAP4rev1 STARTTLS\r\n{tag} OK\r\n"},
             {"STARTTLS", "{tag} OK go\r\n"},
             {"", "garbage that is not TLS\r\n"}});
        s.port = server.port();
        s.tls = net::TlsMode::RequiredStartTls;
        imap::ImapClient c(s, nullptr);
        EXPECT_FALSE(c.connectAndLogin());
        // Put back so that the TLS mode stays within this block.
        s.tls = net::TlsMode::None;
    }
    {
        // Required STARTTLS that the server does not offer: no login in the clear.
        test::ScriptedServer server(
            {{"", "* OK hi\r\n"}, {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"}});
        s.port = server.port();
        s.tls = net::TlsMode::RequiredStartTls;
        imap::ImapClient c(s, nullptr);
        EXPECT_FALSE(c.connectAndLogin());
        // A refused LOGIN would also make the call above return false, so what the server received
        // is checked too.
        EXPECT_FALSE(server.received.join(' ').contains("LOGIN"));
    }
}

} // namespace
