// SPDX-License-Identifier: GPL-3.0-or-later
// Moving and copying messages between the folders of one IMAP account, and the read marks
// set from the window, as the server sees the requests: MOVE (RFC 6851) where the server
// offers it, else COPY, \Deleted and an expunge of those UIDs only.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using Step = test::ScriptedServer::Step;

namespace {

// Checks which IMAP commands the transport sends to move messages or clear their read mark, with a
// scripted server as the other side. For the move tests a helper wraps the commands under test in
// the fixed start and end of a session; the test then calls the transport and looks at its status
// and at the mismatches the server recorded. The commands are sensitive to order: copy, then mark,
// then expunge, so that nothing is deleted before its copy exists.
std::vector<Step> session(const QByteArray& capabilities, const std::vector<Step>& work) {
    // The CAPABILITY answer before log-in offers neither MOVE nor UIDPLUS. The one after SELECT
    // carries the case's list, so the choice of commands has to rest on that later answer.
    std::vector<Step> script{{"", "* OK fake IMAP\r\n"},
                             {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
                             {"LOGIN", "{tag} OK logged in\r\n"},
                             {"SELECT", "* 3 EXISTS\r\n{tag} OK [READ-WRITE] selected\r\n"},
                             {"CAPABILITY", "* CAPABILITY " + capabilities + "\r\n{tag} OK\r\n"}};
    script.insert(script.end(), work.begin(), work.end());
    script.push_back({"LOGOUT", "* BYE\r\n{tag} OK\r\n"});
    return script;
}

} // namespace

TEST(OnlineMove, MoveWhereOfferedElseCopyDeleteAndExpungeOfThoseUids) {
    struct Case {
        const char* name;
        QByteArray capabilities;
        std::vector<Step> work;
    };
    // The first case offers both extensions and expects a single UID MOVE, so MOVE takes
    // precedence over the UIDPLUS route. Without either, the last step falls back to EXPUNGE,
    // which names no UIDs.
    const Case cases[] = {
        {"move", "IMAP4rev1 MOVE UIDPLUS", {{"UID MOVE 5,7 \"Keep\"", "{tag} OK moved\r\n"}}},
        {"uidplus",
         "IMAP4rev1 UIDPLUS",
         {{"UID COPY 5,7 \"Keep\"", "{tag} OK\r\n"},
          {"UID STORE 5,7 +FLAGS.SILENT (\\Deleted)", "{tag} OK\r\n"},
          {"UID EXPUNGE 5,7", "* 2 EXPUNGE\r\n* 1 EXPUNGE\r\n{tag} OK\r\n"}}},
        {"plain",
         "IMAP4rev1",
         {{"UID COPY 5,7 \"Keep\"", "{tag} OK\r\n"},
          {"UID STORE 5,7 +FLAGS.SILENT (\\Deleted)", "{tag} OK\r\n"},
          {"EXPUNGE", "{tag} OK\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server(session(c.capabilities, c.work));
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        EXPECT_EQ(f.transport->moveMessages({acc, u"INBOX"_s, u"me@example.test/INBOX"_s},
                                            {u"5"_s, u"7"_s}, u"Keep"_s),
                  ImapStatus::Done);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
    }
}

TEST(OnlineMove, ARefusedMoveOrCopyDeletesNothing) {
    // One refusal for each route. TRYCREATE is the server's hint that the target folder does not
    // exist; the script expects no CREATE after it.
    const struct {
        const char* name;
        QByteArray capabilities;
        Step refused;
    } cases[] = {
        {"move",
         "IMAP4rev1 MOVE",
         {"UID MOVE 5 \"Keep\"", "{tag} NO [TRYCREATE] no such folder\r\n"}},
        {"copy", "IMAP4rev1", {"UID COPY 5 \"Keep\"", "{tag} NO [TRYCREATE] no such folder\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // LOGOUT follows the refused command directly in the script, so a STORE or EXPUNGE sent in
        // between would not fit it.
        test::ScriptedServer server(session(c.capabilities, {c.refused}));
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        EXPECT_EQ(f.transport->moveMessages({acc, u"INBOX"_s, u"me@example.test/INBOX"_s}, {u"5"_s},
                                            u"Keep"_s),
                  ImapStatus::NotDone);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
        // Looks through the received lines as well, so a deleted mark is caught whichever command
        // carries it.
        for (const QByteArray& line : server.received)
            EXPECT_FALSE(line.contains("\\Deleted")) << line.toStdString();
    }
}

TEST(OnlineMove, UnreadIsTakenOffTheServersSeenFlag) {
    // UIDs 2 and 3 are adjacent and go out as the range 2:3, whereas 5 and 7 in the move test stay
    // a list. The minus sign takes the flag off and leaves the other flags alone.
    const std::vector<Step> script{{"", "* OK fake IMAP\r\n"},
                                   {"CAPABILITY", "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n"},
                                   {"LOGIN", "{tag} OK logged in\r\n"},
                                   {"SELECT", "* 3 EXISTS\r\n{tag} OK [READ-WRITE] selected\r\n"},
                                   {"UID STORE 2:3 -FLAGS.SILENT (\\Seen)", "{tag} OK\r\n"},
                                   {"LOGOUT", "* BYE\r\n{tag} OK\r\n"}};
    test::ScriptedServer server(script);
    test::RetrievalFixture f;
    const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
    EXPECT_EQ(
        f.transport->markUnseen({acc, u"INBOX"_s, u"me@example.test/INBOX"_s}, {u"2"_s, u"3"_s}),
        ImapStatus::Done);
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
}
