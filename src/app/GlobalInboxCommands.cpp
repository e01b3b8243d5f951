// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GlobalInboxCommands.h"

#include "app/Context.h"
#include "app/FolderTree.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "store/CurrentFolder.h"
#include "store/FolderOperations.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <algorithm>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Handles the Global Inbox, a list that mixes offline copies of IMAP messages with messages stored
// for POP3 accounts, and renames online folders together with their offline copies. isOfflineCopy
// separates the two sorts of path, and accountOfCopy ties a copy to its account through the
// digests in its name, so that the server can be addressed by UID. Deleting and moving settle the
// local files first, collect UIDs per account, pass them to deleteFromInboxes, and at the end drop
// the list rows whose files no longer exist.
constexpr auto kInbox = u"INBOX";

// Only the last suffix is exchanged, so "12.a.msg" with ".inf" gives "12.a.inf" in the same
// directory.
QString withExtension(const QString& path, const QString& extension) {
    const QFileInfo info(path);
    return info.absolutePath() + u'/' + info.completeBaseName() + extension;
}

// An offline copy lives in the temporary folder; everything else of the Global Inbox is a
// POP3 account's stored message.
bool isOfflineCopy(const app::Context& ctx, const QString& path) {
    // Compared as directories and not as strings, so a slash at the end of the temporary folder's
    // path makes no difference. The file itself need not exist, which lets renameOfflineCopies ask
    // about a path it has just renamed.
    return QDir(QFileInfo(path).absolutePath()) == QDir(store::getTempFolder(ctx));
}

// The IMAP account whose INBOX copy this is: its name holds the digests of the account's
// address and of its INBOX location.
int accountOfCopy(const app::Context& ctx, const QString& path) {
    // The location is rebuilt as "address/INBOX", so a copy from another folder of the same
    // account does not match and yields -1. Callers must test for that before using the result as
    // an index.
    const QString name = QFileInfo(path).fileName();
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        const config::Account& a = ctx.accounts[i];
        if (!a.Pop3ServerIMAP)
            continue;
        const QString key =
            store::nameDigest(a.UserEmail.toUpper()) +
            store::nameDigest((a.UserEmail + u'/' + QString::fromUtf16(kInbox)).toUpper());
        if (name.contains(key))
            return int(i);
    }
    return -1;
}

// Row numbers, bottom first, without repeats or numbers outside the list.
QList<int> bottomFirst(const display::MessageListModel& list, QList<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // std::unique removes only neighbouring repeats and therefore depends on the sort above. In a
    // list of five rows, {2, 7, 2, 0} is sorted to 7, 2, 2, 0, then cut to 7, 2, 0 and finally to
    // 2, 0.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](int r) { return r < 0 || r >= list.rowCount(); }),
               rows.end());
    return rows;
}

struct ServerDeletion {
    QStringList uids;
};

// Deletes the UIDs from each account's INBOX; returns the number of accounts that failed.
// Their offline copies are already out of the temporary folder, so no request makes another
// Trash copy.
int deleteFromInboxes(app::Context& ctx, MailTransport& transport,
                      const QMap<int, ServerDeletion>& perAccount) {
    // Accounts are counted, not messages, and a failure does not stop the loop: the remaining
    // accounts still get their request. The map's keys are used as indexes into ctx.accounts, so a
    // collector may never store -1.
    int failed = 0;
    for (auto it = perAccount.cbegin(); it != perAccount.cend(); ++it) {
        if (it->uids.isEmpty())
            continue;
        const config::Account& account = ctx.accounts[size_t(it.key())];
        transport.retrievalView().showStatus(1, loadMessage(resources::MsgDeletingLineMessages) +
                                                    loadMessage(resources::MsgAtWord) +
                                                    account.UserEmail);
        const QString inbox = QString::fromUtf16(kInbox);
        const retrieval::ImapTarget target{it.key(), inbox, account.UserEmail + u'/' + inbox};
        const retrieval::ImapStatus result =
            it->uids.size() == 1 ? transport.deleteMessage(target, it->uids.first())
                                 : transport.deleteMessages(target, it->uids, false);
        if (result != retrieval::ImapStatus::Done)
            ++failed;
    }
    return failed;
}

void warnAboutFailedDeletions(app::Context& ctx, int failedAccounts) {
    if (failedAccounts == 1)
        ctx.prompter().warning(loadMessage(resources::MsgNotPossibleDeleteOnlineMessage));
    else if (failedAccounts > 1)
        ctx.prompter().warning(loadMessage(resources::MsgNotPossibleDeleteSomeOnline));
}

// Moves offline copies to the local Trash and collects, per account, the UIDs of those that
// got there; a copy that could not reach the Trash keeps its message on the server.
QMap<int, ServerDeletion> copiesToTrash(app::Context& ctx, const QStringList& copies) {
    QMap<int, ServerDeletion> perAccount;
    const int count = int(copies.size());
    for (int n = 0; n < count; ++n) {
        // Account and UID are worked out from the path before deleteMessage takes the file away. A
        // copy without either still goes to the Trash, but no server is asked to delete anything
        // for it.
        const int account = accountOfCopy(ctx, copies[n]);
        const QString uid = store::getUidOfCacheFile(copies[n]);
        if (store::deleteMessage(ctx, copies[n], false, n, false, count) > 0 && account >= 0 &&
            !uid.isEmpty())
            perAccount[account].uids.append(uid);
    }
    return perAccount;
}

// Looks at the disk instead of trusting results from the store, so a file that could not be
// deleted or moved keeps its row in the list.
QStringList gone(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) {
        if (!QFileInfo::exists(p))
            out.append(p);
    }
    return out;
}

} // namespace

// Marks the unread rows in the store and in the list, then tells the servers once per account
// instead of once per message. The result is the number of rows that were unread at the start,
// whether or not a server was reached.
int markAllReadGInbox(app::Context& ctx, MailTransport& transport,
                      display::MessageListModel& list) {
    QList<int> unread;
    for (int r = list.rowCount() - 1; r >= 0; --r) {
        if (list.rowAt(r).info.unseen == u'U')
            unread.append(r);
    }
    const int count = int(unread.size());
    QMap<int, QStringList> readOnServer;
    for (int n = 0; n < count; ++n) {
        const QString path = list.rowAt(unread[n]).address;
        store::markSeen(ctx, path, n, count);
        list.markRowRead(unread[n]);
        // A POP3 message is finished at this point; only an IMAP copy has a header file and a
        // server state to bring up to date.
        if (!isOfflineCopy(ctx, path))
            continue;
        const int account = accountOfCopy(ctx, path);
        if (account < 0)
            continue;
        readOnServer[account].append(store::getUidOfCacheFile(path));
        const QString login = ctx.accounts[size_t(account)].Id_Login_UserName;
        // The header index is searched by login name, not by address. Only the first INBOX entry
        // of the account is updated.
        for (const retrieval::HeaderIndexEntry& e : transport.headerIndex()) {
            if (e.account == login &&
                e.folder.compare(QString::fromUtf16(kInbox), Qt::CaseInsensitive) == 0) {
                transport.updateHeaderFile(e.headersfile, store::getUidOfCacheFile(path), {}, 1);
                break;
            }
        }
    }
    // The last record of the batch may have been one that could not be marked.
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    // Other clients see the messages read as well. A server out of reach is told at the next
    // synchronisation, which marks read there what was read here.
    const QString inbox = QString::fromUtf16(kInbox);
    for (auto it = readOnServer.cbegin(); it != readOnServer.cend(); ++it)
        transport.markSeen(
            {it.key(), inbox, ctx.accounts[size_t(it.key())].UserEmail + u'/' + inbox}, *it);
    return count;
}

// Returns the number of rows removed, and 0 when nothing valid is selected or the user declines.
// Rows are removed by file, so a message whose copy reached the Trash leaves the list even if its
// server did not answer; the warning tells the user about that.
int deleteFromGInbox(app::Context& ctx, MailTransport& transport, display::MessageListModel& list,
                     const QList<int>& selectedRows) {
    const QList<int> rows = bottomFirst(list, selectedRows);
    if (rows.isEmpty() ||
        !ctx.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteMessages)))
        return 0;
    transport.retrievalView().showStatus(1, loadMessage(resources::MsgDeletingOffLineMessages));
    QStringList local, copies, all;
    for (int r : rows) {
        const QString path = list.rowAt(r).address;
        all.append(path);
        (isOfflineCopy(ctx, path) ? copies : local).append(path);
    }
    store::deleteLocalMessages(ctx, local, false);
    // The inner call runs first, so a UID gets to the server only after its copy has arrived in
    // the local Trash.
    const int failed = deleteFromInboxes(ctx, transport, copiesToTrash(ctx, copies));
    warnAboutFailedDeletions(ctx, failed);
    return list.removeAddresses(gone(all));
}

// Copies or moves the selected rows into a target folder, which may be online or local. The result
// counts the messages that arrived there. In copy mode neither the sources nor the list are
// changed.
int dragDropFromGInbox(app::Context& ctx, MailTransport& transport, display::MessageListModel& list,
                       const QList<int>& selectedRows, const store::CurrentFolder& target,
                       bool moveMode) {
    const QList<int> rows = bottomFirst(list, selectedRows);
    if (rows.isEmpty())
        return 0;
    QStringList local, copies, all;
    for (int r : rows) {
        const QString path = list.rowAt(r).address;
        all.append(path);
        (isOfflineCopy(ctx, path) ? copies : local).append(path);
    }
    int arrived = 0;
    QMap<int, ServerDeletion> perAccount;
    if (target.Status & store::ofOnline) {
        const int account = store::getAccountOfLocation(ctx, target.Location);
        const QString mailbox = store::getImapFolderName(target.Location);
        if (account < 0 || mailbox.isEmpty())
            return 0;
        transport.retrievalView().showStatus(1, loadMessage(resources::MsgUploadingMessages));
        // Both sorts of message are uploaded from their local files. If the upload does not end
        // with Done, the function returns before anything is deleted.
        if (transport.uploadMessages({account, mailbox, target.Location}, all) !=
            retrieval::ImapStatus::Done) {
            ctx.prompter().warning(loadMessage(resources::MsgSomeMailboxesUnreadable));
            return 0;
        }
        // Only a message the server took leaves its place (an upload stopped by the user, or
        // a file that could not be read, leaves the rest where they are).
        const QStringList sent = transport.uploadedFiles;
        arrived = int(sent.size());
        if (moveMode) {
            const auto uploaded = [&](const QStringList& files) {
                QStringList out;
                for (const QString& f : files) {
                    if (sent.contains(f))
                        out.append(f);
                }
                return out;
            };
            store::deleteLocalMessages(ctx, uploaded(local), false);
            perAccount = copiesToTrash(ctx, uploaded(copies));
        }
    } else {
        const QString folder = target.Location;
        if (folder.isEmpty())
            return 0;
        // For stored messages the move is left entirely to the store, so they need no deletion
        // afterwards.
        arrived = store::copyMessagesToFolder(ctx, local, folder, moveMode);
        // Offline copies one at a time, so that only those that arrived leave the temporary
        // folder (which has no folder cache to update).
        for (const QString& copy : copies) {
            const QString uid = store::getUidOfCacheFile(copy);
            const int account = accountOfCopy(ctx, copy);
            // The copy is made without the move flag even in move mode, and anything but exactly
            // one arrival leaves the original in place, along with its message on the server.
            if (store::copyMessagesToFolder(ctx, {copy}, folder, false) != 1)
                continue;
            ++arrived;
            if (!moveMode)
                continue;
            // Deleted outright and not through the Trash, since the target folder already holds
            // the message.
            store::deleteMessage(ctx, copy, true, 0, false, 0);
            if (account >= 0 && !uid.isEmpty())
                perAccount[account].uids.append(uid);
        }
    }
    if (moveMode) {
        // The servers are asked last, when the messages are already at their destination. Rows are
        // then dropped only for files that have gone.
        warnAboutFailedDeletions(ctx, deleteFromInboxes(ctx, transport, perAccount));
        list.removeAddresses(gone(all));
    }
    return arrived;
}

bool isCorrectInboxNode(const QString& resaltar, app::FolderNode* node) {
    if (!node)
        return false;
    const QString text = node->folderName();
    if (text.compare(resaltar, Qt::CaseInsensitive) == 0)
        return true;
    if (node->parent && text.compare(QString::fromUtf16(kInbox), Qt::CaseInsensitive) == 0 &&
        (node->parent->folderName() + u"/INBOX"_s).compare(resaltar, Qt::CaseInsensitive) == 0) {
        node->parent->expanded = true;
        return true;
    }
    return false;
}

// Finds the tree node for one entry of ctx.newMailFolders and hands it to show, if given. An entry
// number outside the list, or a name with no matching inbox, returns null and show is not called.
app::FolderNode* selectInboxFolder(const app::Context& ctx, const app::FolderTree& tree, int entry,
                                   const std::function<void(app::FolderNode*)>& show) {
    if (entry < 0 || entry >= ctx.newMailFolders.size())
        return nullptr;
    const QString wanted = ctx.newMailFolders[entry];
    for (app::FolderNode* node : tree.nodesInOrder()) {
        // The image filter stands before the name test so that isCorrectInboxNode cannot expand
        // the parent of a node that is no inbox.
        if (node->image != app::imgGlobalInbox && node->image != app::imgInbox &&
            node->image != app::imgPop3Inbox)
            continue;
        if (!isCorrectInboxNode(wanted, node))
            continue;
        if (show)
            show(node);
        return node;
    }
    return nullptr;
}

bool nodeParentIsOnline(const app::FolderNode* tNode, const QString& path, QString& location) {
    if (!tNode)
        return false;
    QString built = path;
    for (const app::FolderNode* p = tNode->parent; p; p = p->parent) {
        built = p->folderName() + u'/' + built;
        if (p->image == app::imgAccount || p->image == app::imgAccountOpen) {
            location = built;
            return true;
        }
    }
    return false;
}

int renameOfflineCopies(app::Context& ctx, const QString& email, const QString& oldLocation,
                        const QString& newLocation, QString* shownFile) {
    const QString emailDigest = store::nameDigest(email.toUpper());
    const QString oldKey = emailDigest + store::nameDigest(oldLocation.toUpper());
    const QString newKey = emailDigest + store::nameDigest(newLocation.toUpper());
    // The digests are taken from upper-case text, so a rename that changes only the case yields
    // the same key and the files already have the right names.
    if (oldKey == newKey)
        return 0;
    const QString temp = store::getTempFolder(ctx);
    // The names are read once before the loop, so files renamed along the way are not met a second
    // time.
    QStringList names = QDir(temp).entryList({u"*.msg"_s}, QDir::Files, QDir::Name);
    // The message on display goes first, so the display can follow it at once.
    if (shownFile && isOfflineCopy(ctx, *shownFile)) {
        const QString shown = QFileInfo(*shownFile).fileName();
        if (names.removeOne(shown))
            names.prepend(shown);
    }
    int renamed = 0;
    for (const QString& name : names) {
        const qsizetype at = name.indexOf(oldKey);
        if (at < 0)
            continue;
        QString newName = name;
        // Only the key is exchanged; the UID in front of it and the ending behind it stay, and the
        // copy still belongs to the same message.
        newName.replace(at, oldKey.size(), newKey);
        const QString from = temp + name;
        const QString to = temp + newName;
        // A leftover under the new name (a folder of that name existed before) gives way.
        if (QFileInfo::exists(to))
            platform::secureRemoveFile(to);
        if (!QFile::rename(from, to))
            continue;
        // The .inf record shares the base name of its message and has to move with it, or the
        // renamed copy would lose its record.
        const QString fromRecord = withExtension(from, u".inf"_s);
        if (QFileInfo::exists(fromRecord)) {
            const QString toRecord = withExtension(to, u".inf"_s);
            if (QFileInfo::exists(toRecord))
                platform::secureRemoveFile(toRecord);
            QFile::rename(fromRecord, toRecord);
        }
        if (shownFile && QFileInfo(*shownFile).fileName() == name && isOfflineCopy(ctx, *shownFile))
            *shownFile = to;
        ++renamed;
    }
    return renamed;
}

// Returns the folder's new location, or an empty string when the input is unusable or the server
// refuses. FolderCommands::renameFolder relies on the empty string to report that nothing was
// renamed.
QString renameOnlineFolder(app::Context& ctx, MailTransport& transport, const QString& location,
                           const QString& newName, QString* shownFile) {
    const int account = store::getAccountOfLocation(ctx, location);
    const QString name = newName.trimmed();
    const QString mailbox = store::getImapFolderName(location);
    if (account < 0 || mailbox.isEmpty() || name.isEmpty())
        return {};
    // The new name replaces the last level only: the folder keeps its parent.
    const qsizetype slash = mailbox.lastIndexOf(u'/');
    // "Work/Old" renamed to "New" asks the server for "Work/New"; a mailbox without a slash
    // becomes just "New".
    const QString target = (slash < 0 ? QString() : mailbox.left(slash + 1)) + name;
    QString renamedTo;
    if (transport.renameFolder({account, mailbox, location}, target, true, &renamedTo) !=
        retrieval::ImapStatus::Done) {
        ctx.prompter().warning(loadMessage(resources::MsgSomeMailboxesUnreadable));
        return {};
    }
    // The saved folder list still holds the old name, and removing it makes the next
    // populateTreeView fetch a new one.
    transport.removeFolderListFile(account);
    // The server may have put its namespace prefix in ("INBOX.Name"): the tree shows that.
    const QString newLocation = location.left(location.lastIndexOf(u'/') + 1) +
                                renamedTo.mid(renamedTo.lastIndexOf(u'/') + 1);
    // This waits until the server has answered, because the key of the copies depends on the name
    // the server really gave. Done earlier, or with the typed name, the copies could end up under
    // a location that no folder has.
    renameOfflineCopies(ctx, ctx.accounts[size_t(account)].UserEmail, location, newLocation,
                        shownFile);
    return newLocation;
}

} // namespace qp::app
