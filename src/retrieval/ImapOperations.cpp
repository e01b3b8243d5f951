// SPDX-License-Identifier: GPL-3.0-or-later
// The IMAP operations of the mail transport, one per command, on the single connection that
// the transport keeps (RFC 3501).
#include "retrieval/MailTransport.h"

#include "crypto/EncryptedFiles.h"
#include "keys/KeysContext.h"
#include "mime/MailMessage.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/RetrievalView.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qp::retrieval {

namespace {

ImapRequest requestFor(ImapOperation kind, const ImapTarget& target, bool close) {
    ImapRequest d;
    d.kind = kind;
    d.n = target.account;
    d.folder = target.folder;
    d.actualfolder = target.treePath;
    d.close = close;
    return d;
}

ImapRequest requestFor(ImapOperation kind, int account, bool close) {
    return requestFor(kind, ImapTarget{account, {}, {}}, close);
}

// An operation's count or flag as its typed result.
ImapStatus statusOf(const ImapRequest& data, int result) {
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

int MailTransport::withConnection(ImapRequest& data, QStringList& tr,
                                  const std::function<int(ImapScope&)>& body) {
    RetrievalView& v = view();
    const bool treeWasEnabled = v.onlineControlsEnabled();
    v.enableOnlineControls(false);
    data.unseen = data.result = data.new_ = 0;
    int ret = 0;
    v.setBusy(true);
    const auto finish = [&] {
        if (data.close || (imap_ && !imap_->isConnected()))
            closeIMAP(); // a lost connection is never reused
        v.setBusy(false);
        v.enableOnlineControls(treeWasEnabled);
        return ret;
    };
    if (data.n < 0 || data.n >= int(ctx_.accounts.size()))
        return finish();
    config::Account& account = ctx_.accounts[size_t(data.n)];
    if (imap_ && (imapAccount_ != data.n || !imap_->isConnected()))
        closeIMAP();
    imapAccount_ = data.n;
    const bool fresh = !imap_;
    if (fresh)
        imap_ = std::make_unique<transport::imap::ImapClient>(incomingSettings(account), &trust_);
    IMAPWorking = data.kind;
    ImapScope scope{account, findIndexEntry(data.folder, account.Id_Login_UserName),
                    store::getOnlineTrashFolder(ctx_, account)};

    // A folder already listed is shown from the offline cache unless the user asks for the
    // server (off-line mode, or no automatic check of online folders).
    if (data.kind == opSyncFolder &&
        (offlineMode_ || (!ctx_.options.autoCheckIMAP && scope.slot >= 0 &&
                          index_[size_t(scope.slot)].n >= 0 && data.options != 5))) {
        ret = showOfflineTempMessages(data);
        closeIMAP();
        return finish();
    }
    if (fresh)
        connectionError_.clear();
    if (fresh && !imap_->connectAndLogin()) {
        connectionError_ = imap_->errorText();
        addErrorLogEntry(ctx_, kImapConnectionFailure, account.UserEmail);
        if (data.kind == opSyncFolder && data.options != 6)
            ret = showOfflineTempMessages(data);
        closeIMAP();
        data.result = -1;
        ++account.nError;
        return finish();
    }
    if (data.kind != opUploadMessages)
        replaceFilesByUids(tr);
    account.nError = 0;
    ret = body(scope);
    return finish();
}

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
    out.status = d.result == -1        ? ImapStatus::Unreachable
                 : out.names.isEmpty() ? ImapStatus::NotDone
                                       : ImapStatus::Done;
    return out;
}

int MailTransport::runSync(ImapRequest& data, QStringList& tr) {
    mime::MailMessage message;
    return withConnection(
        data, tr, [&](ImapScope& scope) { return syncFolder(data, tr, message, scope.slot); });
}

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

ImapStatus MailTransport::fetchMessage(const ImapTarget& target, const QString& uid,
                                       mime::MailMessage& message, bool close) {
    ImapRequest d = requestFor(opFetchMessage, target, close);
    d.UID = uid;
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) { return fetchOne(d, message); });
    return statusOf(d, ret);
}

ImapStatus MailTransport::deleteMessage(const ImapTarget& target, const QString& uid, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opDeleteMessage, target, close);
    d.UID = uid;
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope& scope) {
        if (!imap_->select(d.folder))
            return 0;
        if (!imap_->deleteUids(uidNumbers({d.UID}))) {
            addErrorLogEntry(ctx_, kImapDeleteFailure, scope.account.UserEmail);
            return 0;
        }
        deletedUids = {d.UID};
        if (scope.slot >= 0)
            updateHeaderFile(index_[size_t(scope.slot)].headersfile, {}, {d.UID}, 2);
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
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(d, messages, [&](ImapScope& scope) {
        return MailTransport::deleteMessages(d, messages, scope.slot, scope.trash, false);
    });
    return statusOf(d, ret);
}

// Delete Folder and Empty Trash take every message of the folder: the given UIDs when they
// are all of them, otherwise the server's list.
int MailTransport::removeWholeFolder(ImapRequest& data, QStringList& tr, ImapScope& scope,
                                     bool deleteFolder) {
    if (!imap_->select(data.folder))
        return 0;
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

ImapStatus MailTransport::deleteFolder(const ImapTarget& target, QStringList uids,
                                       bool keepTrashCopies, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opDeleteFolder, target, close);
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(
        d, uids, [&](ImapScope& scope) { return removeWholeFolder(d, uids, scope, true); });
    return statusOf(d, ret);
}

ImapStatus MailTransport::emptyTrash(const ImapTarget& target, QStringList uids,
                                     bool keepTrashCopies, bool close) {
    deletedUids.clear();
    ImapRequest d = requestFor(opEmptyTrash, target, close);
    d.options = keepTrashCopies ? 0 : 3;
    const int ret = withConnection(
        d, uids, [&](ImapScope& scope) { return removeWholeFolder(d, uids, scope, false); });
    return statusOf(d, ret);
}

ImapStatus MailTransport::compactFolder(const ImapTarget& target, bool close) {
    ImapRequest d = requestFor(opCompactFolder, target, close);
    QStringList tr;
    const int ret = withConnection(
        d, tr, [&](ImapScope&) { return imap_->select(d.folder) && imap_->expunge() ? 1 : 0; });
    return statusOf(d, ret);
}

ImapStatus MailTransport::testAccount(int account, bool close) {
    ImapRequest d = requestFor(opTestAccount, account, close);
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) {
        const auto names = imap_->list();
        return names && !names->isEmpty() ? 1 : 0;
    });
    return statusOf(d, ret);
}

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
        const QList<qint64> numbers = uidNumbers(uids);
        if (!imap_->select(d.folder) || numbers.isEmpty())
            return 0;
        if (imap_->supports("MOVE")) {
            // One step: no moment where the message is in both folders or marked deleted.
            if (!imap_->moveUids(numbers, d.targetfolder))
                return 0;
        } else {
            if (!imap_->copy(numbers, d.targetfolder) || !imap_->deleteUids(numbers))
                return 0;
            // A failed EXPUNGE only leaves the originals marked deleted.
            imap_->expunge(numbers);
        }
        // Both folders are listed again from the server next time.
        if (scope.slot >= 0)
            index_[size_t(scope.slot)].n = -1;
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
            const QString oldFile = getHeadersFname(e);
            e.folder = d.targetfolder;
            e.headersfile = getHeadersFname(e);
            if (QFileInfo::exists(oldFile)) {
                QFile::remove(e.headersfile);
                QFile::rename(oldFile, e.headersfile);
            }
        }
        return 1;
    });
    return statusOf(d, ret);
}

ImapStatus MailTransport::createFolder(int account, const QString& name, bool close) {
    ImapRequest d = requestFor(opCreateFolder, account, close);
    QStringList tr;
    const int ret = withConnection(d, tr, [&](ImapScope&) {
        d.targetfolder = imap_->serverMailboxName(name);
        return imap_->create(d.targetfolder) ? 1 : 0;
    });
    return statusOf(d, ret);
}

ImapStatus MailTransport::markSeen(const ImapTarget& target, QStringList uids, bool close) {
    ImapRequest d = requestFor(opMarkSeen, target, close);
    const int ret = withConnection(d, uids, [&](ImapScope&) {
        return !uids.isEmpty() && imap_->select(d.folder) && imap_->storeSeen(uidNumbers(uids)) ? 1
                                                                                                : 0;
    });
    return statusOf(d, ret);
}

// ----------------------------------------------------------------------------------------
// Read and unread marks of the message commands

ImapStatus MailTransport::markUnseen(const ImapTarget& target, QStringList uids, bool close) {
    ImapRequest d = requestFor(opMarkSeen, target, close);
    const int ret = withConnection(d, uids, [&](ImapScope&) {
        return !uids.isEmpty() && imap_->select(d.folder) && imap_->storeUnseen(uidNumbers(uids))
                   ? 1
                   : 0;
    });
    return statusOf(d, ret);
}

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
    ImapRequest d = requestFor(opMoveMessages, target, close);
    d.targetfolder = targetFolder;
    const int ret = withConnection(d, uids, [&](ImapScope& scope) {
        const QList<qint64> numbers = uidNumbers(uids);
        if (numbers.isEmpty() || !imap_->select(d.folder) || !imap_->copy(numbers, d.targetfolder))
            return 0;
        for (HeaderIndexEntry& e : index_) {
            if (e.account == scope.account.Id_Login_UserName &&
                e.folder.compare(d.targetfolder, Qt::CaseInsensitive) == 0)
                e.n = -1;
        }
        return 1;
    });
    return statusOf(d, ret);
}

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
