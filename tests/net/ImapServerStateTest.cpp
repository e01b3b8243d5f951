// SPDX-License-Identifier: GPL-3.0-or-later
// What the client leaves on the IMAP server: flags untouched by synchronisation, reads sent
// back, and folder names in the server's own namespace (the harness's user "prefixedns" keeps
// its folders under "INBOX." with "." between levels).
#include "RetrievalSupport.h"
#include "app/GlobalInboxCommands.h"
#include "app/MessageLoader.h"
#include "mime/MailMessage.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Service = MailServers::Service;
using transport::net::TlsMode;

namespace {

QString email(const QString& user) {
    return user + u"@example.test"_s;
}

// The server's \Seen flag of each UID, read by a client of its own.
QList<bool> serverSeen(const MailServers& servers, const QString& user, const QList<qint64>& uids) {
    transport::imap::ImapClient client(servers.settings(Service::Imap, TlsMode::None, user),
                                       nullptr);
    QList<bool> seen;
    if (!client.connectAndLogin() || !client.select(u"INBOX"_s))
        return seen;
    for (qint64 uid : uids)
        seen.append(client.fetchSeenByUid(uid).value_or(false));
    client.disconnect();
    return seen;
}

TEST(ImapServerState, SynchronisingLeavesTheFlagsAndReadingHereMarksRead) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->imap, true);
    const QString inbox = email(user) + u"/INBOX"_s;
    for (const QString& subject : {u"One"_s, u"Two"_s})
        servers->deliver(user, test::sampleMessage(subject, email(user)));
    int total = 0, spam = 0;
    ASSERT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), 2);
    // The offline copies were fetched with BODY.PEEK[]: the phone still shows them unread.
    EXPECT_EQ(serverSeen(*servers, user, {1, 2}), (QList<bool>{false, false}));

    // Read here from its offline copy: the server hears of it at the next contact with the
    // folder, even when nothing new arrived.
    f.tc->options.autoCheckIMAP = true;
    f.tc->currentFolder.Location = inbox;
    f.transport->showOnlineMessages(inbox, false);
    app::MessageLoader loader(*f.tc, *f.transport);
    display::MessageListRow row;
    row.online = true;
    row.address = u"1"_s;
    row.info.unseen = u'U';
    ASSERT_EQ(loader.locate(row).outcome, app::MessageLoader::Outcome::Loaded);
    EXPECT_EQ(serverSeen(*servers, user, {1}), QList<bool>{false});
    f.transport->synchroniseFolder({acc, u"INBOX"_s, inbox}, SyncMode::Background);
    EXPECT_EQ(serverSeen(*servers, user, {1, 2}), (QList<bool>{true, false}));

    // Read here, then new mail: the synchronisation that fetches it sends the read too.
    row.address = u"2"_s;
    ASSERT_EQ(loader.locate(row).outcome, app::MessageLoader::Outcome::Loaded);
    servers->deliver(user, test::sampleMessage(u"Three"_s, email(user)));
    ASSERT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), 1);
    EXPECT_EQ(serverSeen(*servers, user, {1, 2, 3}), (QList<bool>{true, true, false}));

    // Read straight from the server (no offline copy): marked read there as it is shown.
    mime::MailMessage message;
    EXPECT_EQ(f.transport->fetchMessage({acc, u"INBOX"_s, inbox}, u"3"_s, message),
              ImapStatus::Done);
    EXPECT_EQ(message.subject(), u"Three"_s);
    f.transport->closeIMAP();
    EXPECT_EQ(serverSeen(*servers, user, {3}), QList<bool>{true});
}

TEST(ImapServerState, FoldersAreMadeInTheServersNamespace) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = u"prefixedns"_s; // the harness gives this user an "INBOX." namespace
    QDir(servers->mailDir + u'/' + user).removeRecursively();
    test::RetrievalFixture f;
    const int acc = f.addAccount(email(user), user, servers->imap, true);
    const auto folders = [&] {
        QStringList names = f.transport->listFolders(acc, {}).names;
        names.sort();
        return names;
    };

    // A bare CREATE "ProbeCopy" is refused by such a server: the prefix and its "." go in.
    EXPECT_EQ(f.transport->createFolder(acc, u"ProbeCopy"_s), ImapStatus::Done);
    EXPECT_EQ(f.transport->createFolder(acc, u"Work/Sub"_s), ImapStatus::Done);
    EXPECT_EQ(folders(), (QStringList{u"INBOX"_s, u"INBOX.ProbeCopy"_s, u"INBOX.Work"_s,
                                      u"INBOX.Work.Sub"_s}));

    // Mail moved into the new folder by its listed name.
    servers->deliver(user, test::sampleMessage(u"Move me"_s, email(user)));
    const QString inbox = email(user) + u"/INBOX"_s;
    f.transport->synchroniseFolder({acc, u"INBOX"_s, inbox}, SyncMode::Background);
    EXPECT_EQ(f.transport->moveMessages({acc, u"INBOX"_s, inbox}, {u"1"_s}, u"INBOX.ProbeCopy"_s),
              ImapStatus::Done);

    // Renamed: a one-level name keeps the folder's parent, at the top under the prefix.
    QString renamed;
    EXPECT_EQ(
        f.transport->renameFolder({acc, u"INBOX.Work.Sub"_s, email(user) + u"/INBOX.Work.Sub"_s},
                                  u"Deep"_s, true, &renamed),
        ImapStatus::Done);
    EXPECT_EQ(renamed, u"INBOX.Work.Deep"_s);
    // The folder tree shows the server's name, and the offline copies follow it there.
    EXPECT_EQ(app::renameOnlineFolder(*f.tc, *f.transport, email(user) + u"/INBOX.ProbeCopy"_s,
                                      u"Kept"_s),
              email(user) + u"/INBOX.Kept"_s);
    EXPECT_EQ(folders(),
              (QStringList{u"INBOX"_s, u"INBOX.Kept"_s, u"INBOX.Work"_s, u"INBOX.Work.Deep"_s}));
}

} // namespace
