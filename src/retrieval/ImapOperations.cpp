// SPDX-License-Identifier: GPL-3.0-or-later
// The IMAP operations of the mail transport, one per command, on the single connection that
// the transport keeps (RFC 3501).
#include "retrieval/MailTransport.h"

#include "crypto/EncryptedFiles.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/RetrievalView.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;

namespace {

// moveToJunk reports this when findJunk gives no folder although the connection holds and the
// server left no error text of its own.
const QString kNoJunkFolder = u"the server has no Junk folder and would not create one"_s;
const QString kDecryptedCopy =
    u"the copy kept here is decrypted and is not put on the server in the clear"_s;
const QString kCopyUnreadable = u"the copy kept here could not be read"_s;
// The reason moveSelected gives on a server with neither MOVE nor UIDPLUS, where a plain EXPUNGE
// would also take messages that are not part of the request.
const QString kOthersMarkedDeleted =
    u"other messages of the folder are marked as deleted, and the server cannot remove one "
    "message alone"_s;

// The account index is copied unchecked; withConnection tests it against ctx_.accounts before
// anything uses it. The folder is the name sent to the server, while the tree path travels
// separately in actualfolder.
ImapRequest requestFor(ImapOperation kind, const ImapTarget& target, bool close) {
    ImapRequest d;
    d.kind = kind;
    d.n = target.account;
    d.folder = target.folder;
    d.actualfolder = target.treePath;
    d.close = close;
    return d;
}

// For operations on the account as a whole: folder and tree path stay empty, so such a body must
// not select d.folder.
ImapRequest requestFor(ImapOperation kind, int account, bool close) {
    return requestFor(kind, ImapTarget{account, {}, {}}, close);
}

// An operation's count or flag as its typed result.
ImapStatus statusOf(const ImapRequest& data, int result) {
    // The failed login is tested first because the body did not run then, and a folder sync may
    // still have returned a count from the offline cache. An account index out of range leaves
    // both numbers at 0 and so ends as NotDone.
    if (data.result == -1)
        return ImapStatus::Unreachable;
    switch (result) {
    case 1:
        return ImapStatus::Done;
    case 2:
        return ImapStatus::Gone;
    default:
        return ImapStatus::NotDone;
    }
}

} // namespace

// Runs one operation's body on the shared connection and leaves the view as it was found. The body
// starts only with a logged-in client for data.n, so it may use imap_ without a test. The return
// value is the body's own; a failed login shows only as data.result == -1, which is why callers
// pass both to statusOf. Every exit goes through finish(), otherwise the view would stay busy with
// its online controls disabled.
int MailTransport::withConnection(ImapRequest& data, QStringList& tr,
                                  const std::function<int(ImapScope&)>& body) {
    RetrievalView& v = view();
    // The earlier state is kept and restored, so controls that were already disabled before the
    // call are not enabled by it.
    const bool treeWasEnabled = v.onlineControlsEnabled();
    v.enableOnlineControls(false);
    data.unseen = data.result = data.new_ = 0;
    int ret = 0;
    v.setBusy(true);
    // Captures ret by reference, so ret has to be set before finish() is called.
    const auto finish = [&] {
        if (data.close || (imap_ && !imap_->isConnected()))
            closeIMAP(); // a lost connection is never reused
        v.setBusy(false);
        v.enableOnlineControls(treeWasEnabled);
        return ret;
    };
    // Leaves before any account is touched; data.result is still 0 here, so this does not count as
    // an unreachable server.
    if (data.n < 0 || data.n >= int(ctx_.accounts.size()))
        return finish();
    config::Account& account = ctx_.accounts[size_t(data.n)];
    // There is one connection for all accounts: a request for another account, or a client that
    // has dropped, discards it and a fresh login follows below.
    if (imap_ && (imapAccount_ != data.n || !imap_->isConnected()))
        closeIMAP();
    imapAccount_ = data.n;
    const bool fresh = !imap_;
    if (fresh)
        imap_ = std::make_unique<transport::imap::ImapClient>(incomingSettings(account), &trust_);
    // The slot is looked up once, before the body runs, and is negative when the folder is not in
    // index_ yet. Bodies must test it before they index with it.
    IMAPWorking = data.kind;
    ImapScope scope{account, findIndexEntry(data.folder, account.Id_Login_UserName),
                    store::getOnlineTrashFolder(ctx_, account)};

    // A folder already listed is shown from the offline cache unless the user asks for the
    // server (off-line mode, or no automatic check of online folders).
    if (data.kind == opSyncFolder &&
        (offlineMode_ || (!ctx_.options.autoCheckIMAP && scope.slot >= 0 &&
                          index_[size_t(scope.slot)].n >= 0 && data.options != 5))) {
        // On-line with autoCheckIMAP off, a folder whose n is 12 is shown from the cache, one
        // whose n is -1 goes to the server. Option 5 asks the server even for a listed folder, but
        // not in off-line mode.
        ret = showOfflineTempMessages(data);
        closeIMAP();
        return finish();
    }
    if (fresh)
        connectionError_.clear();
    // Only a new client logs in; a reused one was checked for its account and its connection
    // above.
    if (fresh && !imap_->connectAndLogin()) {
        connectionError_ = imap_->errorText();
        addErrorLogEntry(ctx_, kImapConnectionFailure, account.UserEmail);
        // An unreachable server still gives the user the cached listing, except with option 6. The
        // result is set to -1 after this, so the caller learns of the failure even when messages
        // were listed.
        if (data.kind == opSyncFolder && data.options != 6)
            ret = showOfflineTempMessages(data);
        closeIMAP();
        data.result = -1;
        ++account.nError;
        return finish();
    }
    // The other operations get a list that may name local files and need the server's UIDs in
    // their place. For an upload the entries are the files to send and have to stay as they are.
    if (data.kind != opUploadMessages)
        replaceFilesByUids(tr);
    // A successful login ends the row of failures counted in nError, whatever the body returns
    // afterwards.
    account.nError = 0;
    ret = body(scope);
    return finish();
}

// The names double as the list withConnection works on, which is empty at that point. The file is
// written only when the server returned at least one name, so a failed or empty listing leaves the
// previously saved one in place.
ImapFolderList MailTransport::listFolders(int account, const QString& folderListFile, bool close) {
    ImapRequest d = requestFor(opListFolders, account, close);
    d.fname = folderListFile;
    ImapFolderList out;
    withConnection(d, out.names, [&](ImapScope&) {
        auto names = imap_->list();
        if (!names)
            return 0;
        out.names = *names;
        if (!out.names.isEmpty() && !d.fname.isEmpty()) {
            QDir().mkpath(QFileInfo(d.fname).absolutePath());
            crypto::saveEncryptedList(ctx_, out.names, d.fname);
        }
        return int(out.names.size());
    });
    // A server that answers with no folders counts as NotDone, the same as a LIST that failed.
    out.status = d.result == -1        ? ImapStatus::Unreachable
                 : out.names.isEmpty() ? ImapStatus::NotDone
                                       : ImapStatus::Done;
    return out;
}

// The message is only working space for syncFolder and is dropped at the end; the callers get the
// counters in data and the listing in tr.
int MailTransport::runSync(ImapRequest& data, QStringList& tr) {
    mime::MailMessage message;
    return withConnection(
        data, tr, [&](ImapScope& scope) { return syncFolder(data, tr, message, scope.slot); });
}

// The mode is passed on as its number, so the values of SyncMode must keep matching the options 5
// and 6 that withConnection tests. The status is Done or Unreachable, not NotDone; with
// Unreachable, listed may still count messages shown from the cache.
ImapSyncResult MailTransport::synchroniseFolder(const ImapTarget& target, SyncMode mode,
                                                bool close) {
    ImapRequest d = requestFor(opSyncFolder, target, close);
    d.options = int(mode);
    QStringList tr;
    const int listed = runSync(d, tr);
    ImapSyncResult out;
    out.status = d.result == -1 ? ImapStatus::Unreachable : ImapStatus::Done;
    out.listed = listed;
    out.unseen = d.unseen;
    out.fresh = d.new_;
    out.badEncryption = d.badenc;
    out.fromOfflineCache = d.result == 1;
    return out;
}

// Gone can come out of this call: it is the 2 of fetchOne, passed through statusOf. The message is
// filled in place, so its content counts only when the status is Done.
ImapStatus MailTransport::fetchMessage(const ImapTarget& target, const QString& uid,
                                       mime::MailMessage& message, bool close) {
    ImapRequest d = requestFor(opFetchMessage, target, close);
    d.UID = uid;
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) { return fetchOne(d, message); });
    return statusOf(d, ret);
}

ImapStatus MailTransport::deleteMessage(const ImapTarget& target, const QString& uid, bool close) {
    // Cleared before connecting, so that after a failed call the list does not still name the
    // messages of an earlier one.
    deletedUids.clear();
    ImapRequest d = requestFor(opDeleteMessage, target, close);
    d.UID = uid;
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope& scope) {
        if (!imap_->select(d.folder))
            return 0;
        // Marking the message as deleted decides the outcome. If the server refuses it, neither
        // deletedUids nor the header cache changes.
        if (!imap_->deleteUids(uidNumbers({d.UID}))) {
            addErrorLogEntry(ctx_, kImapDeleteFailure, scope.account.UserEmail);
            return 0;
        }
        deletedUids = {d.UID};
        if (scope.slot >= 0)
            updateHeaderFile(index_[size_t(scope.slot)].headersfile, {}, {d.UID}, 2);
        // A failed EXPUNGE is logged but the result stays 1: the message is already marked on the
        // server and gone from the local listing.
        if (!imap_->select(d.folder) || !imap_->expunge(uidNumbers({d.UID})))
            addErrorLogEntry(ctx_, kImapExpungeFailure, scope.account.UserEmail);
        return 1;
    });
    return statusOf(d, ret);
}

ImapStatus MailTransport::deleteMessages(const ImapTarget& target, QStringList messages,
                                         bool keepTrashCopies, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opDeleteMessages, target, close);
    // The choice about trash copies travels as a number in options, 0 to keep them and 3 not to;
    // deleteFolder and emptyTrash use the same two values.
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(d, messages, [&](ImapScope& scope) {
        // This is the overload that takes the request, not a recursion. By now withConnection has
        // put UIDs into messages, which is why the list is taken by value and captured by
        // reference.
        return MailTransport::deleteMessages(d, messages, scope.slot, scope.trash, false);
    });
    return statusOf(d, ret);
}

// Delete Folder and Empty Trash take every message of the folder: the given UIDs when they
// are all of them, otherwise the server's list.
int MailTransport::removeWholeFolder(ImapRequest& data, QStringList& tr, ImapScope& scope,
                                     bool deleteFolder) {
    // Selecting comes first because messageCount() below speaks of the selected folder. A failure
    // here ends the operation before anything is deleted.
    if (!imap_->select(data.folder))
        return 0;
    // Equal counts are taken to mean that the caller's list is complete. With 3 UIDs given and 5
    // messages on the server, the list is thrown away and rebuilt from the 5 envelopes; if those
    // cannot be fetched, nothing is deleted.
    if (tr.size() != imap_->messageCount()) {
        std::vector<transport::imap::ImapFetch> envelopes;
        if (!imap_->fetchEnvelopes(envelopes))
            return 0;
        tr.clear();
        for (const auto& e : envelopes)
            tr.append(uidText(e.uid));
    }
    return MailTransport::deleteMessages(data, tr, scope.slot, scope.trash, deleteFolder);
}

// Shares removeWholeFolder with emptyTrash; the true passed at the end is what makes the folder
// itself go along with its messages.
ImapStatus MailTransport::deleteFolder(const ImapTarget& target, QStringList uids,
                                       bool keepTrashCopies, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opDeleteFolder, target, close);
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(
        d, uids, [&](ImapScope& scope) { return removeWholeFolder(d, uids, scope, true); });
    return statusOf(d, ret);
}

// Works like deleteFolder, but passes false, so the folder stays and only its messages are
// removed.
ImapStatus MailTransport::emptyTrash(const ImapTarget& target, QStringList uids,
                                     bool keepTrashCopies, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opEmptyTrash, target, close);
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(
        d, uids, [&](ImapScope& scope) { return removeWholeFolder(d, uids, scope, false); });
    return statusOf(d, ret);
}

// EXPUNGE without a UID list removes every message of the folder that is marked \Deleted,
// including those marked by other mail programs.
ImapStatus MailTransport::compactFolder(const ImapTarget& target, bool close) {
    ImapRequest d = requestFor(opCompactFolder, target, close);
    QStringList tr;
    const int ret = withConnection(
        d, tr, [&](ImapScope&) { return imap_->select(d.folder) && imap_->expunge() ? 1 : 0; });
    return statusOf(d, ret);
}

// Login alone is not enough for Done: the server must also list at least one folder. A failed
// login gives Unreachable, an empty or failed LIST gives NotDone.
ImapStatus MailTransport::testAccount(int account, bool close) {
    ImapRequest d = requestFor(opTestAccount, account, close);
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) {
        const auto names = imap_->list();
        return names && !names->isEmpty() ? 1 : 0;
    });
    return statusOf(d, ret);
}

// The files keep their paths because withConnection skips the UID replacement for this kind of
// request. uploadedFiles is emptied first and so speaks of this call alone.
ImapStatus MailTransport::uploadMessages(const ImapTarget& target, QStringList files, bool close) {
    uploadedFiles.clear();
    ImapRequest d = requestFor(opUploadMessages, target, close);
    const int ret = withConnection(d, files, [&](ImapScope& scope) {
        return MailTransport::uploadMessages(d, files, scope.slot);
    });
    return statusOf(d, ret);
}

ImapStatus MailTransport::moveMessages(const ImapTarget& target, QStringList uids,
                                       const QString& targetFolder, bool close) {
    ImapRequest d = requestFor(opMoveMessages, target, close);
    d.targetfolder = targetFolder;
    const int ret = withConnection(d, uids, [&](ImapScope& scope) {
        // Taken inside the body, because only there has withConnection replaced file entries by
        // UIDs. A list that yields no numbers ends as NotDone without a command that changes a
        // message.
        const QList<qint64> numbers = uidNumbers(uids);
        if (!imap_->select(d.folder) || numbers.isEmpty())
            return 0;
        if (imap_->supports("MOVE")) {
            // One step: no moment where the message is in both folders or marked deleted.
            if (!imap_->moveUids(numbers, d.targetfolder))
                return 0;
        } else {
            // The order protects the messages: the originals are marked as deleted only after the
            // server has accepted the copy.
            if (!imap_->copy(numbers, d.targetfolder) || !imap_->deleteUids(numbers))
                return 0;
            // A failed EXPUNGE only leaves the originals marked deleted.
            imap_->expunge(numbers);
        }
        // Both folders are listed again from the server next time.
        if (scope.slot >= 0)
            index_[size_t(scope.slot)].n = -1;
        // The account is compared as well as the name, since two accounts can both have a folder
        // of the same name. An n of -1 makes the next sync fail the "already listed" test of
        // withConnection and ask the server.
        for (HeaderIndexEntry& e : index_) {
            if (e.account == scope.account.Id_Login_UserName && e.folder == d.targetfolder) {
                e.n = -1;
                break;
            }
        }
        return 1;
    });
    return statusOf(d, ret);
}

// The caller gives the new name as the user wrote it; the full mailbox name is worked out by the
// client and returned through renamedTo, which may be null and is written only on success.
ImapStatus MailTransport::renameFolder(const ImapTarget& target, const QString& newName, bool close,
                                       QString* renamedTo) {
    ImapRequest d = requestFor(opRenameFolder, target, close);
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope& scope) {
        d.targetfolder = imap_->renamedMailboxName(d.folder, newName);
        if (!imap_->select(d.folder) || !imap_->rename(d.folder, d.targetfolder))
            return 0;
        if (renamedTo)
            *renamedTo = d.targetfolder;
        if (scope.slot >= 0) {
            // The folder's header cache follows it to its new name.
            HeaderIndexEntry& e = index_[size_t(scope.slot)];
            // Has to be taken before e.folder changes, because the file name is derived from the
            // entry; afterwards the old file could not be found.
            const QString oldFile = getHeadersFname(e);
            e.folder = d.targetfolder;
            e.headersfile = getHeadersFname(e);
            if (QFileInfo::exists(oldFile)) {
                // QFile::rename does not overwrite, so a leftover cache file under the new name
                // would make it fail and is removed first.
                QFile::remove(e.headersfile);
                QFile::rename(oldFile, e.headersfile);
            }
        }
        return 1;
    });
    return statusOf(d, ret);
}

// The server's form of the name is what gets created. The account's saved folder list is not
// updated here, unlike in findJunk.
ImapStatus MailTransport::createFolder(int account, const QString& name, bool close) {
    ImapRequest d = requestFor(opCreateFolder, account, close);
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) {
        d.targetfolder = imap_->serverMailboxName(name);
        return imap_->create(d.targetfolder) ? 1 : 0;
    });
    return statusOf(d, ret);
}

// An empty list gives NotDone, though the connection is still opened for it.
ImapStatus MailTransport::markSeen(const ImapTarget& target, QStringList uids, bool close) {
    ImapRequest d = requestFor(opMarkSeen, target, close);
    const int ret = withConnection(d, uids, [&](ImapScope&) {
        return !uids.isEmpty() && imap_->select(d.folder) && imap_->storeSeen(uidNumbers(uids)) ? 1
                                                                                                : 0;
    });
    return statusOf(d, ret);
}

// ----------------------------------------------------------------------------------------
// Spam on the server

QString MailTransport::junkKey(const config::Account& account) {
    // The line break keeps the two parts apart: without it, login "ab" on server "c" and login "a"
    // on server "bc" would share one key and so one Junk folder.
    return account.Id_Login_UserName + u'\n' + account.Pop3ServerName;
}

// Answers from memory without contacting the server. Empty means not found so far, or an account
// index out of range; it does not mean that the server has no Junk folder.
QString MailTransport::knownJunkFolder(int account) const {
    if (account < 0 || account >= int(ctx_.accounts.size()))
        return {};
    return junkFolders_.value(junkKey(ctx_.accounts[size_t(account)]));
}

// Returns 0 when the folder is not in the index. returnFromJunk reads a 0 in a message the same
// way, as a UIDVALIDITY that is not known.
qint64 MailTransport::folderUidValidity(int account, const QString& folder) const {
    if (account < 0 || account >= int(ctx_.accounts.size()))
        return 0;
    const int slot = findIndexEntry(folder, ctx_.accounts[size_t(account)].Id_Login_UserName);
    return slot >= 0 ? index_[size_t(slot)].uidValidity : 0;
}

// Tries the remembered answer, the \Junk attribute, the SPECIAL-USE listing and the common names
// in that order, and creates a folder only when all of them fail and create is set. It uses imap_
// directly, so it must run inside a withConnection body. An empty result means none was found or
// the server did not answer.
QString MailTransport::findJunk(const config::Account& account, bool create) {
    const QString key = junkKey(account);
    if (const auto it = junkFolders_.constFind(key); it != junkFolders_.cend())
        return *it;
    using transport::imap::ImapListEntry;
    // Folders that cannot be selected are passed over, since no message could be filed in them.
    const auto isJunk = [](const ImapListEntry& e) {
        return e.selectable() && std::any_of(e.flags.cbegin(), e.flags.cend(), [](const auto& f) {
                   return f.compare("\\Junk", Qt::CaseInsensitive) == 0;
               });
    };
    const auto entries = imap_->listEntries();
    if (!entries)
        return {};
    QString found;
    // RFC 6154: the attribute marks the folder the user's other clients file spam into.
    for (const ImapListEntry& e : *entries) {
        if (isJunk(e)) {
            found = e.name;
            break;
        }
    }
    // A server may leave the attributes out of an ordinary LIST, so one that announces SPECIAL-USE
    // is asked for them explicitly.
    if (found.isEmpty() && imap_->supports("SPECIAL-USE")) {
        if (const auto special = imap_->listEntries(true)) {
            for (const ImapListEntry& e : *special) {
                if (isJunk(e)) {
                    found = e.name;
                    break;
                }
            }
        }
    }
    if (found.isEmpty()) {
        // The names servers and clients have used without the attribute, at the top first,
        // then under INBOX on servers that keep every folder there.
        QString delimiter = u"/"_s;
        // INBOX's own delimiter is preferred; without one, the last delimiter seen stays, and "/"
        // if no entry has any. With "." the names tried below are "INBOX.Junk" and "INBOX.Spam".
        for (const ImapListEntry& e : *entries) {
            if (!e.delimiter.isEmpty()) {
                delimiter = QString::fromLatin1(e.delimiter);
                if (e.name.compare(u"INBOX"_s, Qt::CaseInsensitive) == 0)
                    break;
            }
        }
        // The name outranks the place: Junk, INBOX/Junk, Spam, INBOX/Spam. A server with "Spam" at
        // the top and "INBOX/Junk" therefore gives the latter. The first match is kept by the
        // found.isEmpty() test, and the result has the server's spelling, not the one searched
        // for.
        for (const QString& name : {u"Junk"_s, u"Spam"_s}) {
            for (const QString& candidate : {name, u"INBOX"_s + delimiter + name}) {
                for (const ImapListEntry& e : *entries) {
                    if (found.isEmpty() && e.selectable() &&
                        e.name.compare(candidate, Qt::CaseInsensitive) == 0)
                        found = e.name;
                }
            }
        }
    }
    // After a lost connection an empty result proves nothing about the server's folders, so
    // creation is not attempted.
    if (found.isEmpty() && create && !imap_->connectionLost()) {
        const QString name = imap_->serverMailboxName(u"Junk"_s);
        // Creating with the attribute lets other clients recognise the folder. If that is not
        // supported or is refused, a plain folder of the same name is tried.
        bool made = imap_->supports("CREATE-SPECIAL-USE") && imap_->create(name, "\\Junk");
        if (!made && !imap_->connectionLost())
            made = imap_->create(name);
        if (made) {
            found = name;
            // The folder tree lists it from the account's folder-list file.
            const QString listFile = store::getOnlineFolderListFile(ctx_, account);
            QStringList names;
            // The name is added only to a list that exists and could be read. Otherwise no file is
            // written, as it would hold Junk as the account's only folder.
            if (QFileInfo::exists(listFile) && crypto::loadEncryptedList(ctx_, names, listFile) &&
                !names.contains(name)) {
                names.append(name);
                crypto::saveEncryptedList(ctx_, names, listFile);
            }
        }
    }
    // Only a success is remembered, so a search that found nothing is made again at the next call.
    if (!found.isEmpty())
        junkFolders_.insert(key, found);
    return found;
}

QString MailTransport::junkFolder(int account, bool create, bool close) {
    ImapRequest d = requestFor(opFindJunk, account, close);
    QStringList tr;
    // A folder already known is returned without a connection; the close flag has no effect in
    // that case.
    QString found = knownJunkFolder(account);
    if (!found.isEmpty())
        return found;
    withConnection(d, tr, [&](ImapScope& scope) {
        found = findJunk(scope.account, create);
        return found.isEmpty() ? 0 : 1;
    });
    return found;
}

// Moves messages out of the folder that is selected, so the caller must select the source first.
// True means that they have left it; on false, why holds the reason. The target UIDs go into
// placed as far as the server reports them.
bool MailTransport::moveSelected(const QList<qint64>& uids, const QString& target,
                                 transport::imap::CopiedUids& placed,
                                 const config::Account& account, QString& why) {
    const auto refused = [&] {
        why = imap_->errorText();
        return false;
    };
    if (imap_->supports("MOVE"))
        return imap_->move(uids, target, &placed) || refused();
    // Without UIDPLUS an EXPUNGE takes every message marked \Deleted, those another client
    // marked too: then nothing is copied, and the messages stay.
    if (!imap_->supports("UIDPLUS")) {
        // With 4 and 7 to move, a search that returns 7 and 9 stops the move because of 9; one
        // that returns only 7 lets it go on.
        const auto deleted = imap_->searchUids("DELETED");
        if (!deleted)
            return refused();
        for (qint64 uid : *deleted) {
            if (!uids.contains(uid)) {
                why = kOthersMarkedDeleted;
                return false;
            }
        }
    }
    // Copied before being marked: if COPY fails, the second call is skipped and the originals stay
    // unmarked.
    if (!imap_->copy(uids, target, &placed) || !imap_->deleteUids(uids))
        return refused();
    if (!imap_->expungeOnly(uids)) {
        // Marked but not gone: the mark comes off again, so that no later EXPUNGE of another
        // client takes a message that this one reports as kept.
        refused();
        addErrorLogEntry(ctx_, kImapExpungeFailure, account.UserEmail, why,
                         account.Pop3ServerPassword);
        // The outcome is not tested; why already holds the reason of the failed EXPUNGE, and the
        // move is reported as failed either way.
        imap_->undeleteUids(uids);
        return false;
    }
    return true;
}

ImapMoveResult MailTransport::moveToJunk(const ImapTarget& source, QStringList uids, bool close) {
    ImapRequest d = requestFor(opMoveToJunk, source, close);
    ImapMoveResult out;
    const int ret = withConnection(d, uids, [&](ImapScope& scope) {
        const QList<qint64> numbers = uidNumbers(uids);
        // With nothing to move the call is Done, and the target stays empty because no Junk folder
        // is looked for.
        if (numbers.isEmpty())
            return 1;
        const QString key = junkKey(scope.account);
        // A second round when the Junk folder found before has gone meanwhile (TRYCREATE).
        for (int round = 0; round < 2; ++round) {
            // Runs before the source is selected. In the second round the remembered name has been
            // removed, so the server is searched again and the folder is created if it is missing.
            out.target = findJunk(scope.account, true);
            if (out.target.isEmpty()) {
                out.error = imap_->connectionLost() || !imap_->errorText().isEmpty()
                                ? imap_->errorText()
                                : kNoJunkFolder;
                return 0;
            }
            if (!imap_->select(d.folder)) {
                out.error = imap_->errorText();
                return 0;
            }
            // Messages already in the Junk folder are not moved. They are reported as placed under
            // their own UIDs, so the caller can treat both cases alike.
            const bool inJunk = out.target.compare(d.folder, Qt::CaseInsensitive) == 0;
            transport::imap::CopiedUids placed;
            if (inJunk || moveSelected(numbers, out.target, placed, scope.account, out.error)) {
                if (inJunk) {
                    placed.uidValidity = imap_->uidValidity();
                    placed.source = placed.destination = numbers;
                }
                for (qint64 uid : numbers)
                    out.moved.append(uidText(uid));
                out.uidValidity = placed.uidValidity;
                // If UIDs 5 and 6 became 41 and 42, placed maps "5" to 41 and "6" to 42. Where the
                // server reported no new UIDs it stays empty, while moved still lists every
                // message.
                for (qsizetype i = 0; i < placed.source.size(); ++i)
                    out.placed.insert(uidText(placed.source[i]), placed.destination[i]);
                if (inJunk)
                    return 1;
                // Gone from the source's listing; the Junk folder is listed from the server
                // next time.
                if (scope.slot >= 0)
                    updateHeaderFile(index_[size_t(scope.slot)].headersfile, {}, out.moved, 2);
                const int junkSlot = findIndexEntry(out.target, scope.account.Id_Login_UserName);
                if (junkSlot >= 0)
                    index_[size_t(junkSlot)].n = -1;
                return 1;
            }
            // The folder is forgotten after any failed move, but only a TRYCREATE answer, by which
            // the server says that the target does not exist, leads to another round.
            junkFolders_.remove(key);
            if (imap_->connectionLost() || !imap_->lastCode().toUpper().startsWith("TRYCREATE"))
                break;
        }
        return 0;
    });
    out.status = statusOf(d, ret);
    // The body did not run, so the only explanation is the one kept from the login.
    if (out.status == ImapStatus::Unreachable)
        out.error = connectionError_;
    return out;
}

// Works in three steps: find each message in the Junk folder, move all those found to the INBOX
// together, then upload the local copy of the rest. Every message carries its own outcome in
// returned, error and inboxUid; the status is Done only when all were returned, which includes an
// empty list.
ImapStatus MailTransport::returnFromJunk(int account, const QString& junk,
                                         std::vector<JunkReturn>& messages, bool close) {
    ImapRequest d = requestFor(opRestoreFromJunk, ImapTarget{account, junk, {}}, close);
    QStringList tr;
    QString lostWhy;
    const int ret = withConnection(d, tr, [&](ImapScope& scope) {
        const QString inbox = u"INBOX"_s;
        QList<qint64> found;
        // Runs parallel to found: the UID found[k] belongs to messages[foundFor[k]].
        std::vector<size_t> foundFor;
        // Ends the work when the connection breaks. The reason is kept for the messages that have
        // no outcome yet and is given to them after withConnection returns.
        const auto lost = [&] {
            lostWhy = imap_->errorText();
            return 0;
        };
        // A Junk folder that is unnamed or cannot be opened is no failure by itself: the search is
        // skipped and every message goes to the upload step.
        const bool junkOpen = !junk.isEmpty() && imap_->select(junk);
        if (imap_->connectionLost())
            return lost();
        for (size_t i = 0; junkOpen && i < messages.size(); ++i) {
            JunkReturn& m = messages[i];
            qint64 uid = 0;
            // A UID names the same message for as long as the folder keeps its UIDVALIDITY.
            if (m.uid > 0 && (m.uidValidity == 0 || m.uidValidity == imap_->uidValidity())) {
                // The search confirms that the UID still exists in the folder, since the message
                // may have been moved or deleted elsewhere.
                const auto hit = imap_->searchUids("UID " + QByteArray::number(m.uid));
                if (hit && hit->contains(m.uid))
                    uid = m.uid;
            }
            // Used when the UID is missing, outdated or gone. A Message-ID that cannot be quoted
            // is not searched for, and the message then counts as not found.
            if (uid == 0 && !m.messageId.isEmpty()) {
                const auto quoted = transport::imap::ImapClient::quoteIfPossible(m.messageId);
                const auto hits =
                    quoted ? imap_->searchUids("HEADER Message-ID " + *quoted) : std::nullopt;
                // UIDs already taken are skipped, so two entries with one Message-ID get different
                // messages: with hits 12 and 30, the first entry takes 30 and the second 12.
                for (qsizetype k = hits ? hits->size() - 1 : -1; k >= 0 && uid == 0; --k) {
                    if (!found.contains(hits->at(k)))
                        uid = hits->at(k);
                }
            }
            if (imap_->connectionLost())
                return lost();
            if (uid > 0) {
                found.append(uid);
                foundFor.push_back(i);
            }
        }
        if (!found.isEmpty()) {
            transport::imap::CopiedUids placed;
            QString why;
            // One move for all, so the messages found share its success or its error.
            const bool moved = moveSelected(found, inbox, placed, scope.account, why);
            for (size_t k = 0; k < foundFor.size(); ++k) {
                JunkReturn& m = messages[foundFor[k]];
                m.returned = moved;
                if (!moved)
                    m.error = why;
                // The new UID is looked up by the old one, not by position. Without a match
                // inboxUid keeps its value, although the message counts as returned.
                const qsizetype at = placed.source.indexOf(found[qsizetype(k)]);
                if (moved && at >= 0)
                    m.inboxUid = placed.destination[at];
            }
            if (imap_->connectionLost())
                return lost();
        }
        // What the Junk folder no longer has is put into the INBOX from the copy kept here.
        for (size_t i = 0; i < messages.size(); ++i) {
            JunkReturn& m = messages[i];
            // A message that was found is skipped even if its move failed: it may still be in the
            // Junk folder, and an upload would add a second copy.
            if (m.returned || !m.error.isEmpty() ||
                std::find(foundFor.cbegin(), foundFor.cend(), i) != foundFor.cend())
                continue;
            mime::MailMessage message;
            if (!store::loadMessageFile(ctx_, m.localCopy, message)) {
                m.error = kCopyUnreadable;
                continue;
            }
            if (message.hasHeader(QString::fromUtf16(mime::kHeaderEncryption))) {
                m.error = kDecryptedCopy;
                continue;
            }
            mime::removeLocalHeaders(message);
            transport::imap::AppendedUid appended;
            // The message is uploaded without its local headers. If the server refuses one, the
            // loop goes on with the next; only a lost connection stops it.
            if (imap_->append(inbox, message.saveToBytes(), &appended)) {
                m.returned = true;
                m.inboxUid = appended.uid;
            } else {
                m.error = imap_->errorText();
                if (imap_->connectionLost())
                    return lost();
            }
        }
        // Messages were added to one folder and taken from the other, so neither cached listing
        // can be relied on.
        for (const QString& folder : {inbox, junk}) {
            const int slot = findIndexEntry(folder, scope.account.Id_Login_UserName);
            if (slot >= 0)
                index_[size_t(slot)].n = -1;
        }
        return std::all_of(messages.cbegin(), messages.cend(),
                           [](const JunkReturn& m) { return m.returned; })
                   ? 1
                   : 0;
    });
    // Gives a reason to the messages no step reached: the login error if the body did not run,
    // otherwise the text kept when the connection broke.
    for (JunkReturn& m : messages) {
        if (!m.returned && m.error.isEmpty())
            m.error = d.result == -1 ? connectionError_ : lostWhy;
    }
    return statusOf(d, ret);
}

// ----------------------------------------------------------------------------------------
// Read and unread marks of the message commands

ImapStatus MailTransport::markUnseen(const ImapTarget& target, QStringList uids, bool close) {
    // Shares the request kind of markSeen; only the STORE command differs. As there, an empty list
    // gives NotDone.
    ImapRequest d = requestFor(opMarkSeen, target, close);
    const int ret = withConnection(d, uids, [&](ImapScope&) {
        return !uids.isEmpty() && imap_->select(d.folder) && imap_->storeUnseen(uidNumbers(uids))
                   ? 1
                   : 0;
    });
    return statusOf(d, ret);
}

// The same request as fetchMessage, with false as the last argument of fetchOne in place of its
// default.
ImapStatus MailTransport::fetchOfflineCopy(const ImapTarget& target, const QString& uid,
                                           mime::MailMessage& message, bool close) {
    ImapRequest d = requestFor(opFetchMessage, target, close);
    d.UID = uid;
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) { return fetchOne(d, message, false); });
    return statusOf(d, ret);
}

ImapStatus MailTransport::copyMessages(const ImapTarget& target, QStringList uids,
                                       const QString& targetFolder, bool close) {
    // Uses the kind of a move, but the originals are neither marked nor removed, so only the
    // target's listing is reset below.
    ImapRequest d = requestFor(opMoveMessages, target, close);
    d.targetfolder = targetFolder;
    const int ret = withConnection(d, uids, [&](ImapScope& scope) {
        const QList<qint64> numbers = uidNumbers(uids);
        if (numbers.isEmpty() || !imap_->select(d.folder) || !imap_->copy(numbers, d.targetfolder))
            return 0;
        // Compared without regard to case and without stopping at the first match, so each entry
        // of the account for this folder is reset.
        for (HeaderIndexEntry& e : index_) {
            if (e.account == scope.account.Id_Login_UserName &&
                e.folder.compare(d.targetfolder, Qt::CaseInsensitive) == 0)
                e.n = -1;
        }
        return 1;
    });
    return statusOf(d, ret);
}

// Works without the server and does not test whether the file exists. For a folder that is not in
// the index, the name is derived from a temporary entry with the mailbox and the account's login
// name.
QString MailTransport::headersFileOf(int account, const QString& mailbox) const {
    if (account < 0 || account >= int(ctx_.accounts.size()))
        return {};
    HeaderIndexEntry e;
    e.folder = mailbox;
    e.account = ctx_.accounts[size_t(account)].Id_Login_UserName;
    // The index keeps the name the folder was first listed under (its case may differ).
    const int slot = findIndexEntry(mailbox, e.account);
    return slot >= 0 ? index_[size_t(slot)].headersfile : getHeadersFname(e);
}

} // namespace qp::retrieval
