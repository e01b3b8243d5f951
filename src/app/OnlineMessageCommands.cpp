// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OnlineMessageCommands.h"

#include "app/Context.h"
#include "app/FolderTree.h"
#include "crypto/EncryptedFiles.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "store/FolderOperations.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <functional>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// The UID of an offline copy is the run of digits its name starts with (a name digest always
// starts with a letter); the file need not exist.
QString uidOfCopyName(const QString& path) {
    // Counts leading digits and cuts there: a name such as 57Kx.msg gives 57. A name that starts
    // with a letter gives an empty string, which MessageRef::online() reads as a local message.
    const QString name = QFileInfo(path).fileName();
    qsizetype n = 0;
    while (n < name.size() && name[n] >= u'0' && name[n] <= u'9')
        ++n;
    return name.left(n);
}

// Compares directories rather than strings, so a trailing slash makes no difference. Only the
// file's direct parent counts; a file in a subfolder does not match.
bool inFolder(const QString& path, const QString& folder) {
    return QDir(QFileInfo(path).absolutePath()) == QDir(folder);
}

// The tree paths of an account's online folders other than INBOX, as the tree shows them.
QStringList treePathsOf(const Context& ctx, const config::Account& account) {
    QStringList paths;
    QStringList lines;
    // If the list cannot be loaded the result is empty, and locateOfflineCopy can then match the
    // INBOX alone.
    if (!crypto::loadEncryptedList(ctx, lines, store::getOnlineFolderListFile(ctx, account)))
        return paths;
    FolderNode root;
    FolderTree::addOnlineSubtree(&root, lines);
    // A std::function and not a plain lambda, because the walk calls itself by name. Each folder
    // is added before its children: Work with a child Old gives the e-mail followed by /Work, then
    // by /Work/Old.
    const std::function<void(const FolderNode&, const QString&)> walk = [&](const FolderNode& n,
                                                                            const QString& path) {
        for (const auto& child : n.children) {
            const QString p = path + u'/' + child->folderName();
            paths.append(p);
            walk(*child, p);
        }
    };
    walk(root, account.UserEmail);
    return paths;
}

} // namespace

// Callers hand each group to the transport as one request, so a group must hold a single account
// and folder. Local messages are dropped here, which lets callers pass mixed lists.
std::vector<std::vector<MessageRef>> groupByFolder(const std::vector<MessageRef>& messages) {
    std::vector<std::vector<MessageRef>> groups;
    for (const MessageRef& m : messages) {
        if (!m.online())
            continue;
        // A group is created together with its first message, so front() exists here and in the
        // callers.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.front().account == m.account && g.front().treePath == m.treePath;
        });
        if (it == groups.end())
            groups.push_back({m});
        else
            it->push_back(m);
    }
    return groups;
}

// Keeps the order of the messages and does not filter, so a local message would add an empty UID.
// Callers pass groups from groupByFolder.
QStringList uidsOf(const std::vector<MessageRef>& messages) {
    QStringList uids;
    for (const MessageRef& m : messages)
        uids.append(m.uid);
    return uids;
}

// The digests in the name are not turned back into a folder. Instead the name is rebuilt for each
// candidate folder and compared. account and treePath are written only on a match, so on false
// they keep the caller's values.
bool locateOfflineCopy(const Context& ctx, const QString& path, int& account, QString& treePath) {
    const QString name = QFileInfo(path).fileName();
    const QString uid = uidOfCopyName(path);
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        const config::Account& a = ctx.accounts[i];
        const QString emailKey = store::nameDigest(a.UserEmail.toUpper());
        // This cheap test comes first, so that accounts without IMAP, or whose digest is not in
        // the name, never have their folder list decrypted.
        if (!a.Pop3ServerIMAP || !name.contains(emailKey))
            continue;
        // The whole name must match: UID, e-mail digest, folder digest, then .msg. Both texts are
        // put in upper case before the digest, as the comparison must not depend on how they are
        // written.
        const auto named = [&](const QString& p) {
            if (name != uid + emailKey + store::nameDigest(p.toUpper()) + u".msg"_s)
                return false;
            account = int(i);
            treePath = p;
            return true;
        };
        // Most copies are of the INBOX (all of the Global Inbox): the folder list is read
        // only for the others.
        if (named(a.UserEmail + u"/INBOX"_s))
            return true;
        for (const QString& p : treePathsOf(ctx, a)) {
            if (named(p))
                return true;
        }
    }
    return false;
}

// Keeps references to all three objects, which must outlive the commands. The list is also written
// to: markRead changes its rows.
OnlineMessageCommands::OnlineMessageCommands(Context& ctx, retrieval::MailTransport& transport,
                                             display::MessageListModel& list)
    : ctx_(ctx), transport_(transport), list_(list) {}

// The row must be in range; this is not checked here but by messagesOf, markRead and locationOf.
// The result is a snapshot, so its unread flag does not follow later changes of the list.
MessageRef OnlineMessageCommands::messageOf(int row) const {
    const display::MessageListRow& r = list_.rowAt(row);
    MessageRef m;
    m.address = r.address;
    m.unread = r.info.unseen == u'U';
    if (list_.isOnlineList()) {
        // Every row of an online folder's list is a message of that folder: by its UID, or by
        // its offline copy when the list was made from the copies.
        const QString location = ctx_.currentFolder.Location;
        m.account = store::getAccountOfLocation(ctx_, location);
        m.treePath = location;
        m.mailbox = store::getImapFolderName(location);
        // The address comes in two forms. A path ending in .msg is the file and yields the UID;
        // otherwise the address is the UID and the file path is computed, whether or not that file
        // exists.
        if (r.address.endsWith(u".msg"_s)) {
            m.file = r.address;
            m.uid = uidOfCopyName(r.address);
        } else if (m.account >= 0) {
            m.uid = r.address;
            m.file = store::getOnlineCacheFile(
                ctx_, m.uid, ctx_.accounts[size_t(m.account)].UserEmail, location);
        }
        // Without an account there is no server to ask. An empty UID makes online() false, so
        // groupByFolder leaves the message out of server requests.
        if (m.account < 0)
            m.uid.clear();
        return m;
    }
    m.file = r.address;
    // In other lists a row is online only if its file lies in the temporary folder and its name
    // fits a known folder. If either test fails, uid stays empty and the message is treated as
    // local.
    if (inFolder(m.file, store::getTempFolder(ctx_)) &&
        locateOfflineCopy(ctx_, m.file, m.account, m.treePath)) {
        m.uid = uidOfCopyName(m.file);
        m.mailbox = store::getImapFolderName(m.treePath);
    }
    return m;
}

// Takes the rows by value, so sorting leaves the caller's list alone. Sorting also puts duplicates
// side by side, which unique needs. Rows 2, 5, 2, 9 in a list of 6 become 9, 5, 2, and 9 is then
// dropped as out of range.
std::vector<MessageRef> OnlineMessageCommands::messagesOf(QList<int> rows) const {
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<MessageRef> out;
    for (int r : rows) {
        if (r >= 0 && r < list_.rowCount())
            out.push_back(messageOf(r));
    }
    return out;
}

int OnlineMessageCommands::fetchMissingCopies(const std::vector<MessageRef>& messages) {
    int missing = 0;
    // Kept apart from missing because an unreachable account has its own warning. These are the
    // messages that the summary at the end speaks of.
    int notSent = 0; // by a server that could be reached
    QSet<int> unreachable;
    for (const MessageRef& m : messages) {
        if (!m.online() || QFileInfo::exists(m.file))
            continue;
        // One failed connection is enough: further messages of that account are counted without
        // another attempt or warning. Three messages of an unreachable account give one warning,
        // missing 3 and notSent 0.
        if (unreachable.contains(m.account)) {
            ++missing;
            continue;
        }
        mime::MailMessage message;
        switch (transport_.fetchOfflineCopy(m.target(), m.uid, message)) {
        case retrieval::ImapStatus::Done: {
            store::StoreOptions o;
            // The name must be the one already in m.file, since callers test that path afterwards
            // and locateOfflineCopy recognises the copy by its name.
            o.baseName = QFileInfo(m.file).completeBaseName();
            o.defaultRecipients = ctx_.accounts[size_t(m.account)].UserEmail;
            // Fetching a copy is not reading it, so the copy takes over the row's unread state.
            o.read = !m.unread;
            o.skipDuplicateCheck = true;
            // A message that was fetched but not stored counts as missing, because the callers go
            // on to work with the file.
            if (store::storeMessage(ctx_, QFileInfo(m.file).absolutePath() + u'/', message, o) !=
                store::StoreResult::Stored) {
                ++missing;
                ++notSent;
            }
            break;
        }
        case retrieval::ImapStatus::Unreachable:
            unreachable.insert(m.account);
            ctx_.prompter().warning(ctx_.accounts[size_t(m.account)].UserEmail +
                                    loadMessage(resources::MsgMailboxInaccessible));
            ++missing;
            break;
        default:
            ++missing;
            ++notSent;
            break;
        }
    }
    if (notSent > 0)
        ctx_.prompter().warning(
            notSent == 1
                ? u"One message could not be fetched from the server; it was left out."_s
                : u"%1 messages could not be fetched from the server; they were left out."_s.arg(
                      notSent));
    return missing;
}

// Handles the local messages first, then the online ones folder by folder. In both parts an
// address is returned only after the message is confirmed gone, so the caller can drop exactly
// those rows.
QStringList OnlineMessageCommands::deleteMessages(const std::vector<MessageRef>& messages) {
    QStringList gone;
    // Local messages: into the Trash, or away for good from the Trash itself.
    const QString trash = store::getLocalSpecialFolder(ctx_, u"Trash"_s);
    QStringList local, inTrash;
    std::vector<const MessageRef*> localRefs;
    for (const MessageRef& m : messages) {
        if (m.online())
            continue;
        (inFolder(m.file, trash) ? inTrash : local).append(m.file);
        // These point into the caller's vector, which must not change while they are in use. They
        // lead from a file back to the row's address.
        localRefs.push_back(&m);
    }
    if (!local.isEmpty() || !inTrash.isEmpty()) {
        transport_.retrievalView().showStatus(1,
                                              loadMessage(resources::MsgDeletingOffLineMessages));
        // The last argument makes the difference: false puts the files into the Trash, true
        // removes them for good.
        if (!local.isEmpty())
            store::deleteLocalMessages(ctx_, local, false);
        if (!inTrash.isEmpty())
            store::deleteLocalMessages(ctx_, inTrash, true);
        // deleteLocalMessages is not asked for a result here; a file that still exists keeps its
        // row.
        for (const MessageRef* m : localRefs) {
            if (!QFileInfo::exists(m->file))
                gone.append(m->address);
        }
    }
    // Online messages: the server's delete makes each Trash copy first and keeps a message
    // whose copy could not be made.
    int online = 0;
    bool failed = false;
    for (const std::vector<MessageRef>& group : groupByFolder(messages)) {
        online += int(group.size());
        transport_.retrievalView().showStatus(1, loadMessage(resources::MsgDeletingLineMessages));
        const retrieval::ImapStatus result =
            transport_.deleteMessages(group.front().target(), uidsOf(group), true);
        // The status covers the whole request, while this list tells which messages went. A UID
        // that is not in it keeps its offline copy and its row.
        const QSet<QString> deleted(transport_.deletedUids.cbegin(), transport_.deletedUids.cend());
        for (const MessageRef& m : group) {
            if (!deleted.contains(m.uid))
                continue;
            // What is left here (a message of the account's trash, deleted for good, or one
            // whose Trash copy came from the server) has no message behind it any more.
            if (QFileInfo::exists(m.file))
                store::deleteMessage(ctx_, m.file, true, 0, false, 0);
            gone.append(m.address);
        }
        // An unreachable server marks the group as failed even if some UIDs were deleted. Any
        // other status but Done does so only when none were. One failed group is enough for the
        // warning below.
        if (result == retrieval::ImapStatus::Unreachable ||
            (result != retrieval::ImapStatus::Done && deleted.isEmpty()))
            failed = true;
    }
    // online counts the online messages asked for, not those deleted, and picks between the
    // singular and plural texts. When only local messages were given it is 0 and no closing text
    // is shown.
    if (failed) {
        const auto text = loadMessage(online == 1 ? resources::MsgPossibleDeleteMessage
                                                  : resources::MsgPossibleDeleteMessages);
        transport_.retrievalView().showStatus(1, text);
        ctx_.prompter().warning(text);
    } else if (online > 0) {
        transport_.retrievalView().showStatus(
            1, loadMessage(online == 1 ? resources::MsgMessageDeletedSuccessfully
                                       : resources::MsgMessagesDeletedSuccessfully));
    }
    return gone;
}

int OnlineMessageCommands::markRead(const QList<int>& rows, bool read) {
    std::vector<MessageRef> messages;
    QList<int> shownRows;
    // Both lists grow together, so messages[i] belongs to shownRows[i]; the batch below relies on
    // that. Rows out of range are skipped in both.
    for (int r : rows) {
        if (r >= 0 && r < list_.rowCount()) {
            messages.push_back(messageOf(r));
            shownRows.append(r);
        }
    }
    QSet<QString> refused;
    for (const std::vector<MessageRef>& group : groupByFolder(messages)) {
        const QStringList uids = uidsOf(group);
        const retrieval::ImapTarget target = group.front().target();
        const retrieval::ImapStatus result =
            read ? transport_.markSeen(target, uids) : transport_.markUnseen(target, uids);
        // A group is refused as a whole, whatever the reason. Its header lines, records and rows
        // then stay as they were, in step with the server as far as it is known.
        if (result != retrieval::ImapStatus::Done) {
            for (const MessageRef& m : group)
                refused.insert(m.address);
            continue;
        }
        // Done only after the server accepted the flag, so the header cache does not run ahead of
        // it.
        transport_.markHeaderLines(transport_.headersFileOf(target.account, target.folder), uids,
                                   read);
    }
    if (!refused.isEmpty())
        ctx_.prompter().warning(loadMessage(resources::MsgSomeMailboxesUnreadable));
    const QChar wanted = read ? u'S' : u'U';
    if (!list_.isOnlineList()) {
        // Rows named by their files: the records are written as one batch.
        QList<int> marking;
        // Local messages are in no group and so cannot be refused; they are marked along with the
        // online ones the server accepted.
        for (int i = 0; i < shownRows.size(); ++i) {
            if (!refused.contains(messages[size_t(i)].address))
                marking.append(shownRows[i]);
        }
        return list_.markRows(ctx_, marking, read);
    }
    int changed = 0;
    for (const MessageRef& m : messages) {
        if (refused.contains(m.address))
            continue;
        // The offline copy's record alone: the temporary folder has no folder cache.
        if (QFileInfo::exists(m.file))
            store::setSeenMark(ctx_, m.file, read, 0, 0);
        // Equal values mean the row has to change: unread with read true, or already read with
        // read false. Otherwise the row is in the wanted state and is not counted.
        if (m.unread != read)
            continue;
        // The row is looked up again by address instead of reusing its earlier number. A negative
        // result means the list no longer has it; its copy's record has been written by then.
        const int row = list_.rowOfAddress(m.address);
        if (row < 0)
            continue;
        // Works on a copy of the record and changes one field, so the other fields go back into
        // the list as they were.
        store::MessageRecord info = list_.rowAt(row).info;
        info.unseen = wanted;
        list_.setRowInfo(m.address, info);
        ++changed;
    }
    return changed;
}

// Passes on every row, including those already read. The server gets the flag for them too, but in
// an online list they do not add to the returned count.
int OnlineMessageCommands::markAllRead() {
    QList<int> rows;
    for (int r = list_.rowCount() - 1; r >= 0; --r)
        rows.append(r);
    return markRead(rows, true);
}

QString OnlineMessageCommands::locationOf(int row) const {
    if (row < 0 || row >= list_.rowCount())
        return {};
    const MessageRef m = messageOf(row);
    if (m.online())
        return m.treePath;
    const QString folder = QFileInfo(m.file).path();
    // Cuts the path at the first place where the text occurs: /data/Local Folders/Inbox/a.msg
    // gives Local Folders/Inbox. A file stored elsewhere gives its full folder path.
    const qsizetype at = folder.indexOf(u"Local Folders"_s);
    return at >= 0 ? folder.mid(at) : folder;
}

} // namespace qp::app
