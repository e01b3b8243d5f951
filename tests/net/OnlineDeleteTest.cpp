// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting online messages with copies in the local Trash: a message whose copy cannot be made
// stays on the server, with its offline copy and header cache line, and the user is told;
// only the messages deleted here are expunged. Also: the POP3 check ends its session with
// QUIT.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "crypto/EncryptedFiles.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Service = MailServers::Service;
using Step = test::ScriptedServer::Step;

namespace {

// Runs online deletion and the POP3 log-in check through the retrieval fixture and compares the
// outcome with what the server, the local Trash and the caches then hold. One test plays a fixed
// IMAP dialogue on a scripted server. Another works on the harness's mail server and looks at the
// mailbox through a second IMAP session, so a mark set by another client can be told from the
// transport's own. Within that test the steps build on each other: the folder is synchronised
// first, then a delete is refused, then the same delete succeeds.
QString email(const QString& user) {
    return user + u"@example.test"_s;
}

// The number in braces is an IMAP literal length and must equal the byte count of the message, or
// the client would read past it or stop short. It is therefore taken from the finished text.
QByteArray fetchReply(qint64 uid) {
    const QByteArray m = "From: a@example.test\r\nTo: me@example.test\r\nSubject: Kept " +
                         QByteArray::number(uid) +
                         "\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\n\r\nBody\r\n";
    return "* 1 FETCH (UID " + QByteArray::number(uid) + " BODY[] {" +
           QByteArray::number(m.size()) + "}\r\n" + m + ")\r\n{tag} OK\r\n";
}

// The result is NotDone although two of the three messages are deleted: one message left behind is
// enough for that.
TEST(OnlineDelete, AMessageTheServerWillNotSendStaysAndOnlyTheOthersAreExpunged) {
    // UID 12 cannot be fetched for its Trash copy: 11 and 13 are marked and expunged by UID
    // where the server has UIDPLUS, else with a plain EXPUNGE (12 is not marked either way).
    struct Case {
        const char* name;
        QByteArray capabilities;
        QByteArray expunge;
    };
    const Case cases[] = {
        {"uidplus", "* CAPABILITY IMAP4rev1 UIDPLUS\r\n{tag} OK\r\n", "UID EXPUNGE 11,13"},
        {"plain", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n", "EXPUNGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying comes before marking: both copies are fetched before the single STORE. UID 12
        // gets no FLAGS request after its NO, and it is absent from the STORE. The second
        // CAPABILITY answer differs between the cases and selects the form of expunge.
        const std::vector<Step> script{
            {"", "* OK fake IMAP\r\n"},
            {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
            {"LOGIN", "{tag} OK logged in\r\n"},
            {"SELECT", "* 3 EXISTS\r\n{tag} OK [READ-WRITE] selected\r\n"},
            {"UID FETCH 11 (BODY.PEEK[])", fetchReply(11)},
            {"UID FETCH 11 (FLAGS)", "* 1 FETCH (UID 11 FLAGS (\\Seen))\r\n{tag} OK\r\n"},
            {"UID FETCH 12 (BODY.PEEK[])", "{tag} NO message unavailable\r\n"},
            {"UID FETCH 13 (BODY.PEEK[])", fetchReply(13)},
            {"UID FETCH 13 (FLAGS)", "* 3 FETCH (UID 13 FLAGS ())\r\n{tag} OK\r\n"},
            {"UID STORE 11,13 +FLAGS.SILENT (\\Deleted)", "{tag} OK\r\n"},
            {"SELECT", "* 3 EXISTS\r\n{tag} OK [READ-WRITE] selected\r\n"},
            {"CAPABILITY", c.capabilities},
            {c.expunge, "* 3 EXPUNGE\r\n* 1 EXPUNGE\r\n{tag} OK\r\n"},
            {"LOGOUT", "* BYE\r\n{tag} OK\r\n"}};
        // The server is declared before the fixture, so it is destroyed after it and the transport
        // never outlives its peer.
        test::ScriptedServer server(script);
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        const ImapTarget inbox{acc, u"INBOX"_s, u"me@example.test/INBOX"_s};

        EXPECT_EQ(f.transport->deleteMessages(inbox, {u"11"_s, u"12"_s, u"13"_s}, true),
                  ImapStatus::NotDone);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
        // One Trash file each for 11 and 13; the refused fetch of 12 leaves no empty or partial
        // file.
        EXPECT_EQ(f.filesIn(store::getLocalSpecialFolder(*f.tc, u"Trash"_s)).size(), 2);
        ASSERT_EQ(f.tc.prompter.log.size(), 1);
        EXPECT_EQ(f.tc.prompter.log[0],
                  u"warning: These messages stay on the server because their copy could not be "
                  "put in the local Trash:\n- UID 12: the server did not send the message (NO "
                  "message unavailable)"_s);
        ASSERT_EQ(f.tc->errorLog.size(), 1);
        EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"IMAP DELETE FAILURE: me@example.test "_s));
    }
}

// A second client's view of INBOX. The constructor uses EXPECT because ASSERT returns from the
// function, which a constructor does not allow; a failed log-in is recorded but does not stop the
// test.
struct Mailbox {
    transport::imap::ImapClient client;
    explicit Mailbox(const MailServers& servers, const QString& user)
        : client(servers.settings(Service::Imap, transport::net::TlsMode::None, user), nullptr) {
        EXPECT_TRUE(client.connectAndLogin());
        EXPECT_TRUE(client.select(u"INBOX"_s));
    }
    // The subjects of INBOX, in UID order.
    QStringList subjects() {
        std::vector<transport::imap::ImapFetch> env;
        QStringList out;
        // Selecting again before each listing picks up what the other session changed. If either
        // call fails the list stays empty, which the comparisons with named subjects report.
        if (client.select(u"INBOX"_s) && client.fetchEnvelopes(env)) {
            for (const auto& e : env)
                out.append(e.envelope->decodedSubject());
        }
        return out;
    }
};

TEST(OnlineDelete, WithoutALocalTrashEveryMessageStaysAndAnotherClientsMarkIsLeftAlone) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->imap, true);
    for (int i = 1; i <= 4; ++i)
        servers->deliver(user, test::sampleMessage(u"Del "_s + QString::number(i), email(user)));
    const QString treePath = email(user) + u"/INBOX"_s;
    const ImapTarget inbox{acc, u"INBOX"_s, treePath};
    f.tc->options.autoCheckIMAP = true;
    // This first listing creates the offline copies and header lines that the later checks look
    // for.
    ASSERT_EQ(f.transport->synchroniseFolder(inbox, SyncMode::Show, false).listed, 4);
    const auto offlineCopy = [&](int uid) {
        return QFileInfo::exists(
            store::getOnlineCacheFile(*f.tc, QString::number(uid), email(user), treePath));
    };
    // Reads the cached lines from disk at each call. It relies on the header index having an
    // entry, which is asserted below before the first call.
    const auto headerSubjects = [&] {
        QStringList lines, out;
        crypto::loadEncryptedList(*f.tc, lines, f.transport->headerIndex().at(0).headersfile);
        for (const QString& line : lines)
            out.append(rowOfHeaderLine(line).info.subject);
        return out;
    };
    ASSERT_EQ(f.transport->headerIndex().size(), 1u);

    // A file where the local Trash folder should be: no copy can be made, nothing is deleted.
    QString trash = store::getLocalSpecialFolder(*f.tc, u"Trash"_s);
    QDir(trash).removeRecursively();
    // The folder path ends in a slash; without it the same path names a file, as in Trash/
    // becoming Trash. The folder has to be removed first, since a file cannot be opened where a
    // directory stands.
    trash.chop(1);
    QDir().mkpath(QFileInfo(trash).absolutePath());
    {
        // The inner scope closes the file before the delete runs; only its presence is needed.
        QFile blocker(trash);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(f.transport->deleteMessages(inbox, {u"1"_s, u"2"_s}, true, false),
              ImapStatus::NotDone);
    ASSERT_EQ(f.tc.prompter.log.size(), 1);
    // Here the messages are named by subject, and each gets its own line with the reason.
    EXPECT_EQ(f.tc.prompter.log[0],
              u"warning: These messages stay on the server because their copy could not be put "
              "in the local Trash:\n- \"Del 1\": the local Trash could not be written\n- \"Del "
              "2\": the local Trash could not be written"_s);
    Mailbox other(*servers, user);
    EXPECT_EQ(other.subjects(), (QStringList{u"Del 1"_s, u"Del 2"_s, u"Del 3"_s, u"Del 4"_s}));
    EXPECT_TRUE(offlineCopy(1) && offlineCopy(2));
    EXPECT_EQ(headerSubjects(), other.subjects());

    // With the Trash back, the delete goes through; message 4, marked deleted by another
    // client, is not expunged with them.
    ASSERT_TRUE(QFile::remove(trash));
    ASSERT_TRUE(other.client.deleteUids({4}));
    // Cleared so that the check for an empty log covers the second delete alone.
    f.tc.prompter.log.clear();
    EXPECT_EQ(f.transport->deleteMessages(inbox, {u"1"_s, u"2"_s}, true, false), ImapStatus::Done);
    EXPECT_TRUE(f.tc.prompter.log.isEmpty());
    EXPECT_EQ(f.filesIn(trash + u'/').size(), 2);
    EXPECT_FALSE(offlineCopy(1) || offlineCopy(2));
    EXPECT_TRUE(offlineCopy(3) && offlineCopy(4));
    // Del 4 carries the deleted mark, so a plain EXPUNGE would have removed it along with 1 and 2.
    EXPECT_EQ(other.subjects(), (QStringList{u"Del 3"_s, u"Del 4"_s}));
    EXPECT_EQ(headerSubjects(), other.subjects());
}

TEST(OnlineDelete, ThePop3CheckEndsWithQuit) {
    const std::vector<Step> script{{"", "+OK fake POP3\r\n"},
                                   {"USER", "+OK\r\n"},
                                   {"PASS", "+OK\r\n"},
                                   {"RSET", "+OK\r\n"},
                                   {"QUIT", "+OK bye\r\n"}};
    test::ScriptedServer server(script);
    test::RetrievalFixture f;
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), false);
    // In this mode the result 1 means that the log-in worked; the script has no STAT or RETR from
    // which a message count could come.
    EXPECT_EQ(f.transport->retrievePOP3Email(acc, true), 1);
    EXPECT_FALSE(f.transport->pop3Connected());
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
    // Nothing was marked for deletion; RSET makes sure QUIT commits nothing.
    EXPECT_EQ(server.received.mid(server.received.size() - 2), (QList<QByteArray>{"RSET", "QUIT"}));
}

} // namespace
