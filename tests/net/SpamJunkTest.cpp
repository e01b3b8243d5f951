// SPDX-License-Identifier: GPL-3.0-or-later
// Spam of an IMAP account is moved, never destroyed: into the account's Junk folder on the
// server (at arrival, when a folder is shown, when marked in the Global Inbox) with one copy in
// the local Spam folder, and back into the INBOX when marked as not spam. A message the server
// keeps stays where it was, and nothing is fetched or filed twice. Against the harness's
// Dovecot, and a scripted server for what Dovecot does not do (no MOVE, no \Junk folder).
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "app/SpamTraining.h"
#include "crypto/EncryptedFiles.h"
#include "display/GlobalInbox.h"
#include "retrieval/SpamChecks.h"
#include "spam/BayesFilter.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Service = MailServers::Service;
using Step = test::ScriptedServer::Step;

namespace {

QString email(const QString& user) {
    return user + u"@example.test"_s;
}

QByteArray fromSender(const QString& from, const QString& subject, const QString& body) {
    return (u"From: "_s + from + u"\r\nTo: someone@example.test\r\nSubject: "_s + subject +
            u"\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\nMessage-ID: <"_s + subject +
            QString::number(qint64(getpid())) + u"@example.test>\r\n\r\n"_s + body + u"\r\n"_s)
        .toUtf8();
}

// An IMAP account on the harness with the spam checks of a small trained filter; mail from
// spam.example is black-listed.
struct JunkFixture : test::RetrievalFixture {
    spam::BayesFilter filter;
    const MailServers* servers;
    QString user = MailServers::uniqueUser();
    int account = -1;
    std::unique_ptr<transport::imap::ImapClient> server;

    explicit JunkFixture(const MailServers* s) : servers(s) {
        QStringList good, bad;
        for (int i = 0; i < 10; ++i) {
            good.append(u"meeting agenda tomorrow"_s);
            bad.append(u"cheap pills lottery"_s);
        }
        filter.load(good, bad);
        tc->lists.blackList.lines = {u"@spam.example"_s};
        installSpamChecks(*tc, *transport, filter);
        account = addAccount(email(user), user, s->imap, true);
        server = std::make_unique<transport::imap::ImapClient>(
            s->settings(Service::Imap, transport::net::TlsMode::None, user), nullptr);
    }
    void deliverHam(const QString& subject) {
        servers->deliver(user, fromSender(u"Bob <bob@friends.example>"_s, subject,
                                          u"The meeting agenda for tomorrow."_s));
    }
    void deliverSpam(const QString& subject) {
        servers->deliver(user, fromSender(u"x@spam.example"_s, subject, u"Hello there."_s));
    }
    // Get Messages for every account: how many messages were new.
    int getMessages() {
        int total = 0, spam = 0;
        transport->retrieveEmailFromAllAccounts(false, total, spam);
        return total;
    }
    // The subjects of a server folder in UID order, as another client sees them.
    QStringList onServer(const QString& folder) {
        if (!server->isConnected()) {
            EXPECT_TRUE(server->connectAndLogin());
        }
        std::vector<transport::imap::ImapFetch> envelopes;
        QStringList out;
        if (server->select(folder) && server->fetchEnvelopes(envelopes)) {
            for (const auto& e : envelopes)
                out.append(e.envelope->decodedSubject());
        }
        return out;
    }
    bool hasJunkAttribute(const QString& folder) {
        if (!server->isConnected()) {
            EXPECT_TRUE(server->connectAndLogin());
        }
        for (const auto& e :
             server->listEntries().value_or(std::vector<transport::imap::ImapListEntry>())) {
            if (e.name == folder)
                return e.flags.contains("\\Junk");
        }
        return false;
    }
    QStringList inSpam() { return filesIn(store::getLocalSpecialFolder(*tc, u"Spam"_s)); }
    QString spamCopy() {
        const QStringList files = inSpam();
        return files.size() == 1 ? store::getLocalSpecialFolder(*tc, u"Spam"_s) + files[0]
                                 : QString();
    }
    QStringList globalInbox() {
        QStringList out;
        for (const auto& row : display::globalInboxRows(*tc))
            out.append(row.info.subject);
        out.sort();
        return out;
    }
    app::TrainingOutcome mark(bool spam, const QStringList& files, int* returned = nullptr) {
        app::TrainingRequest r;
        r.spam = spam;
        r.files = files;
        return app::markMessages(*tc, *transport, r, returned);
    }
};

TEST(SpamJunk, SpamAtArrivalGoesToJunkOnceAndNotSpamPutsItBack) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    // Back from Junk by its UID there, and from the copy kept here when another client has
    // removed it from Junk meanwhile.
    for (const bool goneFromJunk : {false, true}) {
        SCOPED_TRACE(goneFromJunk ? "appended from the copy" : "moved back");
        JunkFixture f(servers);
        f.deliverHam(u"Agenda"_s);
        f.deliverSpam(u"Hello"_s);
        EXPECT_EQ(f.getMessages(), 1);
        EXPECT_EQ(f.onServer(u"INBOX"_s), QStringList{u"Agenda"_s});
        EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"Hello"_s});
        EXPECT_TRUE(f.hasJunkAttribute(u"Junk"_s));
        ASSERT_EQ(f.inSpam().size(), 1);
        const std::optional<JunkOrigin> origin = junkOriginOf(*f.tc, f.spamCopy());
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->email, email(f.user));
        EXPECT_EQ(origin->junkFolder, u"Junk"_s);
        EXPECT_GT(origin->uid, 0);
        EXPECT_EQ(f.globalInbox(), QStringList{u"Agenda"_s});

        // The next Get Messages finds nothing new, and Spam keeps one copy.
        EXPECT_EQ(f.getMessages(), 0);
        EXPECT_EQ(f.inSpam().size(), 1);
        EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"Hello"_s});

        if (goneFromJunk) {
            ASSERT_TRUE(f.server->select(u"Junk"_s));
            ASSERT_TRUE(f.server->deleteUids({origin->uid}));
            ASSERT_TRUE(f.server->expunge());
            ASSERT_TRUE(f.onServer(u"Junk"_s).isEmpty());
        }
        int returned = 0;
        EXPECT_EQ(f.mark(false, {f.spamCopy()}, &returned), app::TrainingOutcome::Done);
        EXPECT_EQ(returned, 1);
        EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << f.tc.prompter.log.join(u'\n').toStdString();
        EXPECT_EQ(f.onServer(u"INBOX"_s), (QStringList{u"Agenda"_s, u"Hello"_s}));
        EXPECT_TRUE(f.onServer(u"Junk"_s).isEmpty());
        // Listed once: the copy left Spam and is the INBOX's offline copy now, so the next
        // Get Messages has nothing to fetch.
        EXPECT_TRUE(f.inSpam().isEmpty());
        EXPECT_EQ(f.globalInbox(), (QStringList{u"Agenda"_s, u"Hello"_s}));
        EXPECT_EQ(f.getMessages(), 0);
        EXPECT_EQ(f.globalInbox(), (QStringList{u"Agenda"_s, u"Hello"_s}));
        EXPECT_TRUE(f.tc->lists.whiteList.lines.contains(u"x@spam.example"_s));
    }
}

// The online Junk folder is shown without a check (it holds spam already); marked as not spam
// there, a message goes back into the INBOX and its copy in Spam goes, so it is listed once.
TEST(SpamJunk, NotSpamInTheOnlineJunkFolderPutsItBackOnce) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    JunkFixture f(servers);
    f.tc->options.autoCheckIMAP = true;
    f.deliverHam(u"Agenda"_s);
    f.deliverSpam(u"Hello"_s);
    EXPECT_EQ(f.getMessages(), 1);
    ASSERT_EQ(f.inSpam().size(), 1);
    const QString junkPath = email(f.user) + u"/Junk"_s;
    f.view.spamNotices.clear();
    ASSERT_EQ(f.transport->showOnlineMessages(junkPath, false), 0);
    ASSERT_EQ(f.view.rows.size(), 1u);
    EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"Hello"_s});
    EXPECT_TRUE(f.view.spamNotices.isEmpty());
    EXPECT_EQ(f.inSpam().size(), 1);

    app::TrainingRequest r;
    r.spam = false;
    r.account = f.account;
    r.serverFolder = u"Junk"_s;
    r.treePath = junkPath;
    r.uids = {f.view.rows[0].address};
    r.files = {store::getOnlineCacheFile(*f.tc, r.uids[0], email(f.user), junkPath)};
    int returned = 0;
    EXPECT_EQ(app::markMessages(*f.tc, *f.transport, r, &returned), app::TrainingOutcome::Done);
    EXPECT_EQ(returned, 1);
    EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << f.tc.prompter.log.join(u'\n').toStdString();
    EXPECT_EQ(f.onServer(u"INBOX"_s), (QStringList{u"Agenda"_s, u"Hello"_s}));
    EXPECT_TRUE(f.onServer(u"Junk"_s).isEmpty());
    EXPECT_TRUE(f.inSpam().isEmpty());
    EXPECT_EQ(f.globalInbox(), (QStringList{u"Agenda"_s, u"Hello"_s}));
    EXPECT_EQ(f.getMessages(), 0);
}

// Marked as spam in the Global Inbox or in the online INBOX: the server's message moves into
// Junk once and Spam holds one copy; Get Messages and the INBOX's listing bring nothing back.
TEST(SpamJunk, MarkAsSpamLeavesOneCopy) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    for (const bool fromGlobalInbox : {true, false}) {
        SCOPED_TRACE(fromGlobalInbox ? "Global Inbox" : "online INBOX");
        JunkFixture f(servers);
        f.tc->options.autoCheckIMAP = true;
        f.deliverHam(u"Agenda"_s);
        f.deliverHam(u"Minutes"_s);
        EXPECT_EQ(f.getMessages(), 2);
        const QString inbox = email(f.user) + u"/INBOX"_s;
        app::TrainingRequest r;
        r.spam = true;
        if (fromGlobalInbox) {
            for (const auto& row : display::globalInboxRows(*f.tc)) {
                if (row.info.subject == u"Minutes"_s)
                    r.files = {row.address};
            }
        } else {
            ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
            for (const auto& row : f.view.rows) {
                if (row.info.subject == u"Minutes"_s)
                    r.uids = {row.address};
            }
            ASSERT_EQ(r.uids.size(), 1);
            r.account = f.account;
            r.serverFolder = u"INBOX"_s;
            r.treePath = inbox;
            r.files = {store::getOnlineCacheFile(*f.tc, r.uids[0], email(f.user), inbox)};
        }
        ASSERT_EQ(r.files.size(), 1);

        EXPECT_EQ(app::markMessages(*f.tc, *f.transport, r), app::TrainingOutcome::Done);
        EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << f.tc.prompter.log.join(u'\n').toStdString();
        EXPECT_EQ(f.onServer(u"INBOX"_s), QStringList{u"Agenda"_s});
        EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"Minutes"_s});
        EXPECT_EQ(f.inSpam().size(), 1);
        EXPECT_EQ(f.globalInbox(), QStringList{u"Agenda"_s});
        ASSERT_TRUE(junkOriginOf(*f.tc, f.spamCopy()));

        // Nothing comes back with the next Get Messages or listing.
        EXPECT_EQ(f.getMessages(), 0);
        ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
        ASSERT_EQ(f.view.rows.size(), 1u);
        EXPECT_EQ(f.view.rows[0].info.subject, u"Agenda"_s);
        EXPECT_EQ(f.inSpam().size(), 1);
        EXPECT_EQ(f.globalInbox(), QStringList{u"Agenda"_s});
        EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"Minutes"_s});
    }
}

// A Junk folder the server cannot write to: spam found at arrival stays in the INBOX, on the
// server and here, and the user is told; the next Get Messages neither fetches nor files it.
TEST(SpamJunk, AJunkFolderThatRefusesKeepsTheSpamInTheInbox) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    JunkFixture f(servers);
    f.deliverHam(u"Agenda"_s);
    f.deliverSpam(u"Hello"_s);
    // Dovecot's mail processes cannot write into a folder made here (maildir++ ".Junk").
    const QString junk = servers->mailDir + u'/' + f.user + u"/.Junk"_s;
    for (const QString& dir : {junk + u"/cur"_s, junk + u"/new"_s, junk + u"/tmp"_s})
        ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString& dir : {junk + u"/cur"_s, junk + u"/new"_s, junk + u"/tmp"_s, junk})
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadOther | QFileDevice::ExeOther);

    EXPECT_EQ(f.getMessages(), 2);
    EXPECT_EQ(f.onServer(u"INBOX"_s), (QStringList{u"Agenda"_s, u"Hello"_s}));
    EXPECT_TRUE(f.inSpam().isEmpty());
    EXPECT_EQ(f.globalInbox(), (QStringList{u"Agenda"_s, u"Hello"_s}));
    ASSERT_EQ(f.tc.prompter.log.size(), 1);
    EXPECT_TRUE(f.tc.prompter.log[0].startsWith(
        u"warning: These messages are spam but stay in INBOX, on the server and here, because "
        "they could not be moved to the Junk folder of "_s +
        email(f.user)))
        << f.tc.prompter.log[0].toStdString();
    EXPECT_TRUE(f.tc.prompter.log[0].endsWith(u":\n- \"Hello\""_s))
        << f.tc.prompter.log[0].toStdString();
    ASSERT_FALSE(f.tc->errorLog.isEmpty());
    EXPECT_TRUE(f.tc->errorLog.last().startsWith(u"IMAP JUNK MOVE FAILURE: "_s));

    EXPECT_EQ(f.getMessages(), 0);
    EXPECT_EQ(f.tc.prompter.log.size(), 1);
    EXPECT_TRUE(f.inSpam().isEmpty());
    EXPECT_EQ(f.onServer(u"INBOX"_s), (QStringList{u"Agenda"_s, u"Hello"_s}));
    for (const QString& dir : {junk, junk + u"/cur"_s, junk + u"/new"_s, junk + u"/tmp"_s})
        QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::WriteOwner);
    QDir(junk).removeRecursively();
}

// Marked as spam while the server cannot be reached: the message stays in the Global Inbox and
// on the server, nothing goes to Spam, and the next Get Messages does not fetch it again.
TEST(SpamJunk, MarkedSpamStaysWhenTheServerCannotBeReached) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    JunkFixture f(servers);
    f.deliverHam(u"Agenda"_s);
    EXPECT_EQ(f.getMessages(), 1);
    const auto rows = display::globalInboxRows(*f.tc);
    ASSERT_EQ(rows.size(), 1u);
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    f.tc->accounts[size_t(f.account)].Pop3ServerPort = closedPort;
    EXPECT_EQ(f.mark(true, {rows[0].address}), app::TrainingOutcome::Done);
    ASSERT_EQ(f.tc.prompter.log.size(), 1);
    EXPECT_TRUE(f.tc.prompter.log[0].startsWith(
        u"warning: These messages are spam but stay in INBOX, on the server and here"_s));
    EXPECT_TRUE(f.inSpam().isEmpty());
    EXPECT_EQ(f.globalInbox(), QStringList{u"Agenda"_s});

    f.tc->accounts[size_t(f.account)].Pop3ServerPort = servers->imap;
    EXPECT_EQ(f.getMessages(), 0);
    EXPECT_EQ(f.onServer(u"INBOX"_s), QStringList{u"Agenda"_s});
    EXPECT_TRUE(f.inSpam().isEmpty());
}

// Showing a folder judges what arrived since it was last checked: mail that was there before
// stays whatever the filter has learnt since, until the folder is made anew (a new
// UIDVALIDITY numbers every message afresh).
TEST(SpamJunk, AShownFolderIsCheckedForWhatArrivedSinceItsLastCheck) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    JunkFixture f(servers);
    f.tc->options.autoCheckIMAP = true;
    const QString pat = u"Pat <pat@later.example>"_s;
    servers->deliver(f.user, fromSender(pat, u"Old"_s, u"The meeting agenda for tomorrow."_s));
    const QString inbox = email(f.user) + u"/INBOX"_s;
    ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
    EXPECT_EQ(f.view.rows.size(), 1u);

    ASSERT_TRUE(f.server->connectAndLogin());
    ASSERT_TRUE(f.server->create(u"Lists"_s));
    const auto appendToLists = [&](const QString& subject, const QString& from) {
        ASSERT_TRUE(f.server->append(
            u"Lists"_s, fromSender(from, subject, u"The meeting agenda for tomorrow."_s)));
    };
    appendToLists(u"Listed"_s, pat);
    const QString lists = email(f.user) + u"/Lists"_s;
    ASSERT_EQ(f.transport->showOnlineMessages(lists, false), 0);
    EXPECT_EQ(f.view.rows.size(), 1u);

    // The user learns that Pat sends spam; a new message from Pat arrives.
    f.tc->lists.blackList.lines.append(u"pat@later.example"_s);
    servers->deliver(f.user, fromSender(pat, u"New"_s, u"The meeting agenda for tomorrow."_s));
    ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
    ASSERT_EQ(f.view.rows.size(), 1u);
    EXPECT_EQ(f.view.rows[0].info.subject, u"Old"_s);
    EXPECT_EQ(f.onServer(u"INBOX"_s), QStringList{u"Old"_s});
    EXPECT_EQ(f.onServer(u"Junk"_s), QStringList{u"New"_s});
    ASSERT_EQ(f.transport->showOnlineMessages(lists, false), 0);
    EXPECT_EQ(f.onServer(u"Lists"_s), QStringList{u"Listed"_s});
    EXPECT_EQ(f.inSpam().size(), 1);

    // The folder made again: its messages are all new to the check.
    ASSERT_TRUE(f.server->select(u"INBOX"_s));
    ASSERT_TRUE(f.server->remove(u"Lists"_s));
    ASSERT_TRUE(f.server->create(u"Lists"_s));
    appendToLists(u"Listed"_s, pat);
    appendToLists(u"Notes"_s, u"Bob <bob@friends.example>"_s);
    ASSERT_EQ(f.transport->showOnlineMessages(lists, false), 0);
    EXPECT_EQ(f.onServer(u"Lists"_s), QStringList{u"Notes"_s});
    EXPECT_EQ(f.onServer(u"Junk"_s), (QStringList{u"New"_s, u"Listed"_s}));
    EXPECT_EQ(f.inSpam().size(), 2);
    EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << f.tc.prompter.log.join(u'\n').toStdString();
}

// The exchanges with servers that lack what Dovecot has: the Junk folder is found by its
// attribute (also through LIST (SPECIAL-USE)), else by name, else created; the messages move
// with UID MOVE, else with COPY, \Deleted and an expunge of these alone, and never with an
// EXPUNGE that would take another client's deleted mail.
TEST(SpamJunk, ScriptedServersFindOrCreateJunkAndMoveOnlyTheseMessages) {
    const QByteArray login = "* CAPABILITY IMAP4rev1\r\n{tag} OK\r\n";
    const QByteArray selected =
        "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n{tag} OK [READ-WRITE] selected\r\n";
    const auto caps = [](const QByteArray& list) {
        return "* CAPABILITY IMAP4rev1 " + list + "\r\n{tag} OK\r\n";
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // between LOGIN and LOGOUT
        ImapStatus status;
        QString target;
        QStringList moved;
        QHash<QString, qint64> placed;
        qint64 uidValidity;
        QStringList folderList; // the account's folder-list file afterwards
    };
    const QHash<QString, qint64> placed{{u"5"_s, 1}, {u"7"_s, 2}};
    const QStringList both{u"5"_s, u"7"_s};
    const QStringList listed{u"INBOX"_s, u"Trash"_s};
    const std::vector<Case> cases{
        {"no MOVE and no Junk: Junk created, copied, marked and expunged by UID",
         {{"LIST \"\" \"*\"",
           "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\Trash) \"/\" Trash\r\n{tag} OK\r\n"},
          {"CAPABILITY", caps("UIDPLUS")},
          {"NAMESPACE", "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n{tag} OK\r\n"},
          {"CREATE \"Junk\"\r", "{tag} OK created\r\n"},
          {"SELECT \"INBOX\"", selected},
          {"UID COPY 5,7 \"Junk\"", "{tag} OK [COPYUID 9 5,7 1:2] copied\r\n"},
          {"UID STORE 5,7 +FLAGS.SILENT (\\Deleted)", "{tag} OK\r\n"},
          {"UID EXPUNGE 5,7", "* 3 EXPUNGE\r\n* 1 EXPUNGE\r\n{tag} OK\r\n"}},
         ImapStatus::Done,
         u"Junk"_s,
         both,
         placed,
         9,
         {u"INBOX"_s, u"Trash"_s, u"Junk"_s}},
        {"the special use asked for with LIST (SPECIAL-USE), moved with MOVE",
         {{"LIST \"\" \"*\"", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" \"Bulk Mail\"\r\n"
                              "* LIST () \"/\" Spam\r\n{tag} OK\r\n"},
          {"CAPABILITY", caps("MOVE SPECIAL-USE")},
          {"LIST (SPECIAL-USE) \"\" \"*\"", "* LIST (\\Junk) \"/\" \"Bulk Mail\"\r\n{tag} OK\r\n"},
          {"SELECT \"INBOX\"", selected},
          {"UID MOVE 5,7 \"Bulk Mail\"",
           "* OK [COPYUID 9 5,7 1:2] moved\r\n* 3 EXPUNGE\r\n* 1 EXPUNGE\r\n{tag} OK\r\n"}},
         ImapStatus::Done,
         u"Bulk Mail"_s,
         both,
         placed,
         9,
         listed},
        {"the \\Junk attribute beats a folder named Spam",
         {{"LIST \"\" \"*\"", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Spam\r\n"
                              "* LIST (\\Junk) \"/\" \"Courrier ind&AOk-sirable\"\r\n{tag} OK\r\n"},
          {"SELECT \"INBOX\"", selected},
          {"CAPABILITY", caps("MOVE")},
          {"UID MOVE 5,7 \"Courrier ind&AOk-sirable\"", "{tag} OK\r\n"}},
         ImapStatus::Done,
         u"Courrier indésirable"_s,
         both,
         {},
         0,
         listed},
        {"a folder named spam under INBOX on a server with \".\" between levels",
         {{"LIST \"\" \"*\"",
           "* LIST () \".\" INBOX\r\n* LIST () \".\" INBOX.spam\r\n{tag} OK\r\n"},
          {"CAPABILITY", caps("UIDPLUS")},
          {"SELECT \"INBOX\"", selected},
          {"UID COPY 5,7 \"INBOX.spam\"", "{tag} OK\r\n"},
          {"UID STORE 5,7 +FLAGS.SILENT (\\Deleted)", "{tag} OK\r\n"},
          {"UID EXPUNGE 5,7", "{tag} OK\r\n"}},
         ImapStatus::Done,
         u"INBOX.spam"_s,
         both,
         {},
         0,
         listed},
        {"CREATE-SPECIAL-USE: Junk created with its use",
         {{"LIST \"\" \"*\"", "* LIST () \"/\" INBOX\r\n{tag} OK\r\n"},
          {"CAPABILITY", caps("MOVE CREATE-SPECIAL-USE")},
          {"NAMESPACE", "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n{tag} OK\r\n"},
          {"CREATE \"Junk\" (USE (\\Junk))", "{tag} OK\r\n"},
          {"SELECT \"INBOX\"", selected},
          {"UID MOVE 5,7 \"Junk\"", "{tag} OK\r\n"}},
         ImapStatus::Done,
         u"Junk"_s,
         both,
         {},
         0,
         {u"INBOX"_s, u"Trash"_s, u"Junk"_s}},
        {"no UIDPLUS and another client's message marked deleted: nothing moves",
         {{"LIST \"\" \"*\"", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Junk\r\n{tag} OK\r\n"},
          {"CAPABILITY", caps("IDLE")},
          {"SELECT \"INBOX\"", selected},
          {"UID SEARCH DELETED", "* SEARCH 3\r\n{tag} OK\r\n"}},
         ImapStatus::NotDone,
         u"Junk"_s,
         {},
         {},
         0,
         listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script{
            {"", "* OK fake IMAP\r\n"}, {"CAPABILITY", login}, {"LOGIN", "{tag} OK logged in\r\n"}};
        script.insert(script.end(), c.steps.begin(), c.steps.end());
        script.push_back({"LOGOUT", "* BYE\r\n{tag} OK\r\n"});
        test::ScriptedServer server(script);
        test::RetrievalFixture f;
        const int acc = f.addAccount(u"me@example.test"_s, u"me"_s, server.port(), true);
        const QString listFile = store::getOnlineFolderListFile(*f.tc, f.tc->accounts[0]);
        QDir().mkpath(QFileInfo(listFile).absolutePath());
        ASSERT_TRUE(crypto::saveEncryptedList(*f.tc, listed, listFile));

        const ImapMoveResult r = f.transport->moveToJunk(
            {acc, u"INBOX"_s, u"me@example.test/INBOX"_s}, {u"5"_s, u"7"_s});
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
        EXPECT_EQ(server.received.size(), qsizetype(script.size()) - 1)
            << QString::fromLatin1(server.received.join('\n')).toStdString();
        EXPECT_FALSE(std::any_of(server.received.cbegin(), server.received.cend(),
                                 [](const QByteArray& l) { return l.endsWith(" EXPUNGE"); }))
            << "a plain EXPUNGE";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(r.placed, c.placed);
        EXPECT_EQ(r.uidValidity, c.uidValidity);
        if (c.status != ImapStatus::Done) {
            EXPECT_TRUE(r.error.contains(u"marked as deleted"_s)) << r.error.toStdString();
        }
        QStringList names;
        ASSERT_TRUE(crypto::loadEncryptedList(*f.tc, names, listFile));
        EXPECT_EQ(names, c.folderList);
        // Found once per account: the next move asks no LIST.
        EXPECT_EQ(f.transport->knownJunkFolder(acc),
                  c.status == ImapStatus::Done ? c.target : QString());
    }
}

} // namespace
