// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageTransfers.h"

#include "app/Context.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "store/CurrentFolder.h"
#include "store/FolderOperations.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QFileInfo>
#include <QSet>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

using Group = std::vector<MessageRef>;

// The server copies of messages that arrived elsewhere go, with no Trash copy (the message
// lives on in the target); their offline copies with them.
void removeFromServers(Context& ctx, retrieval::MailTransport& transport,
                       const std::vector<MessageRef>& arrived, TransferResult& result) {
    // deleteMessages takes one folder with its UIDs, so the messages go folder by folder.
    for (const Group& group : groupByFolder(arrived)) {
        transport.deleteMessages(group.front().target(), uidsOf(group), false);
        // Success is judged per UID and not by the returned status. If 5, 6 and 7 were asked for
        // and 5 and 7 are listed as deleted, those two rows go into moved, while 6 sets failed and
        // keeps its row and its offline copy.
        const QSet<QString> deleted(transport.deletedUids.cbegin(), transport.deletedUids.cend());
        for (const MessageRef& m : group) {
            if (!deleted.contains(m.uid)) {
                result.failed = true;
                continue;
            }
            if (QFileInfo::exists(m.file))
                store::deleteMessage(ctx, m.file, true, 0, false, 0);
            result.moved.append(m.address);
        }
    }
}

// Local files go as one batch, online messages one by one through their offline copies. An online
// message's source is touched only after its own copy has arrived.
TransferResult toLocalFolder(Context& ctx, retrieval::MailTransport& transport,
                             OnlineMessageCommands& commands,
                             const std::vector<MessageRef>& messages, const QString& folder,
                             bool move) {
    TransferResult result;
    QStringList local;
    std::vector<MessageRef> online;
    for (const MessageRef& m : messages) {
        if (m.online())
            online.push_back(m);
        else
            local.append(m.file);
    }
    if (!local.isEmpty()) {
        const int arrived = store::copyMessagesToFolder(ctx, local, folder, move);
        result.arrived += arrived;
        // The copy reports just a number: 2 arrived out of 3 files sets failed without saying
        // which one is missing.
        result.failed = arrived < local.size();
        // Since the count does not name the files, a move is recognised by its source file being
        // gone. A local file that is still there keeps its row.
        for (const MessageRef& m : messages) {
            if (move && !m.online() && !QFileInfo::exists(m.file))
                result.moved.append(m.address);
        }
    }
    if (online.empty())
        return result;
    // A failed fetch does not stop the rest. Messages still without a file are passed over by the
    // existence test in the loop below.
    if (commands.fetchMissingCopies(online) > 0)
        result.failed = true;
    // One at a time, so that only the messages that arrived leave the server.
    std::vector<MessageRef> arrived;
    for (const MessageRef& m : online) {
        // Copied with move false even when the user moves: the offline copy has to stay until the
        // server has confirmed its delete, and removeFromServers then takes it away.
        if (QFileInfo::exists(m.file) && store::copyMessagesToFolder(ctx, {m.file}, folder, false))
            arrived.push_back(m);
        else
            result.failed = true;
    }
    // Counted before the server delete. If that delete fails, the message counts as arrived but is
    // not in moved, and exists in both places.
    result.arrived += int(arrived.size());
    if (move)
        removeFromServers(ctx, transport, arrived, result);
    return result;
}

// Uses two routes: messages of the target's account are handled on the server, the others are
// uploaded from their files. Both add to the same result, so a failure on one route keeps what the
// other achieved.
TransferResult toOnlineFolder(Context& ctx, retrieval::MailTransport& transport,
                              OnlineMessageCommands& commands,
                              const std::vector<MessageRef>& messages,
                              const store::CurrentFolder& target, bool move) {
    TransferResult result;
    const int account = store::getAccountOfLocation(ctx, target.Location);
    const QString mailbox = store::getImapFolderName(target.Location);
    // Checked before anything is fetched, copied or deleted, so a target that cannot be resolved
    // changes nothing.
    if (account < 0 || mailbox.isEmpty()) {
        result.failed = true;
        return result;
    }
    // Messages of the same account: the server copies or moves them itself.
    std::vector<MessageRef> appended;
    // This test is the complement of the account test in the loop below, so no message takes both
    // routes.
    for (const MessageRef& m : messages) {
        if (!m.online() || m.account != account)
            appended.push_back(m);
    }
    for (const Group& group : groupByFolder(messages)) {
        const MessageRef& first = group.front();
        // A group shares account and folder, so its first message speaks for it. Messages already
        // in the target folder are skipped and count neither as arrived nor as failed.
        if (first.account != account || first.treePath == target.Location)
            continue;
        const retrieval::ImapStatus status =
            move ? transport.moveMessages(first.target(), uidsOf(group), mailbox)
                 : transport.copyMessages(first.target(), uidsOf(group), mailbox);
        // A group counts as a whole: any status but Done adds none of its messages and leaves
        // their copies and rows alone. The next group is still tried.
        if (status != retrieval::ImapStatus::Done) {
            result.failed = true;
            continue;
        }
        result.arrived += int(group.size());
        if (!move)
            continue;
        // The messages live on in the target folder, where its listing fetches them again:
        // the copies named after the source would only be listed there as left behind.
        for (const MessageRef& m : group) {
            if (QFileInfo::exists(m.file))
                store::deleteMessage(ctx, m.file, true, 0, false, 0);
            result.moved.append(m.address);
        }
    }
    if (appended.empty())
        return result;
    // The rest is appended from the files: local messages, and other accounts' offline copies.
    if (commands.fetchMissingCopies(appended) > 0)
        result.failed = true;
    // Only files that exist are uploaded; an online message whose fetch failed drops out here.
    QStringList files;
    for (const MessageRef& m : appended) {
        if (QFileInfo::exists(m.file))
            files.append(m.file);
    }
    if (files.isEmpty())
        return result;
    transport.retrievalView().showStatus(1, loadMessage(resources::MsgUploadingMessages));
    if (transport.uploadMessages({account, mailbox, target.Location}, files) !=
        retrieval::ImapStatus::Done)
        result.failed = true;
    // Read even when the upload did not end with Done, so a partial upload still counts. With 3 of
    // 4 files listed, arrived grows by 3, failed is set, and a move removes just those 3 sources.
    const QSet<QString> sent(transport.uploadedFiles.cbegin(), transport.uploadedFiles.cend());
    result.arrived += int(sent.size());
    if (!move)
        return result;
    QStringList localSent;
    std::vector<MessageRef> onlineSent;
    // Messages are matched to the upload by file path, so uploadedFiles has to hold the paths in
    // the form they were passed in.
    for (const MessageRef& m : appended) {
        if (!sent.contains(m.file))
            continue;
        if (m.online())
            onlineSent.push_back(m);
        else
            localSent.append(m.file);
    }
    // A local message now on the server leaves its folder for good.
    store::deleteLocalMessages(ctx, localSent, true);
    // The row is reported as moved only when its file is really gone. A file that could not be
    // deleted stays listed in its folder.
    for (const MessageRef& m : appended) {
        if (!m.online() && sent.contains(m.file) && !QFileInfo::exists(m.file))
            result.moved.append(m.address);
    }
    removeFromServers(ctx, transport, onlineSent, result);
    return result;
}

} // namespace

// The target's online bit picks the route. An empty message list returns a default result, which
// does not count as failed.
TransferResult transferMessages(Context& ctx, retrieval::MailTransport& transport,
                                OnlineMessageCommands& commands,
                                const std::vector<MessageRef>& messages,
                                const store::CurrentFolder& target, bool move) {
    if (messages.empty())
        return {};
    if (target.Status & store::ofOnline)
        return toOnlineFolder(ctx, transport, commands, messages, target, move);
    // A local target without a location cannot take files: nothing arrived, nothing moved, failed
    // set.
    if (target.Location.isEmpty())
        return {0, {}, true};
    return toLocalFolder(ctx, transport, commands, messages, target.Location, move);
}

} // namespace qp::app
