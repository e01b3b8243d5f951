// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace qp::retrieval {

// One IMAP request as the operations pass it along: the operation (`kind`), its variant
// (`options`), what it works on and what it reports back.
// Record TIMAPData.
struct ImapRequest {
    QString fname;        // operation 0: the folder-list file to write
    QString headers;      // reserved
    QString folder;       // server mailbox name
    QString targetfolder; // target of move (8), rename (9), create (10)
    QString actualfolder; // tree path: account e-mail + "/" + folder path as shown
    bool close = false;   // close the connection when the operation ends
    QString UID;          // operations 2 and 3
    int result = 0;       // out: -1 connection failed, 1 listed from the offline cache, else 0
    int unseen = 0;       // out, operation 1
    int badenc = 0;       // out, operation 1: downloads whose decryption failed
    int n = 0;            // account index
    int new_ = 0;         // out, operation 1: messages not yet in the offline cache ("new")
    int kind = 0;
    int options = 0;
    qint64 uidValidity = 0; // out, operation 1: the folder's UIDVALIDITY (0 unknown)
};

// One entry of the header cache index (memory only).
// Record TTempIMAP.
struct HeaderIndexEntry {
    QString folder;         // server mailbox name, matched ignoring case
    QString account;        // the account's Id_Login_UserName, matched exactly
    QString headersfile;    // path of the folder's header cache file
    int n = -1;             // message count at the last listing; -1 stale
    qint64 uidValidity = 0; // the folder's UIDVALIDITY at the last listing (0 unknown)
};

// The operation a request is running: the connection scope gives a synchronisation its
// offline fallback by it.
enum ImapOperation : int {
    opListFolders = 0,
    opSyncFolder = 1,
    opFetchMessage = 2,
    opDeleteMessage = 3,
    opDeleteMessages = 4,
    opCompactFolder = 5,
    opTestAccount = 6,
    opUploadMessages = 7,
    opMoveMessages = 8,
    opRenameFolder = 9,
    opCreateFolder = 10,
    opDeleteFolder = 11,
    opMarkSeen = 12,
    opEmptyTrash = 13,
    // Spam: into the account's Junk folder, and back from it into the INBOX.
    opMoveToJunk = 14,
    opRestoreFromJunk = 15,
    opFindJunk = 16,
};

// What one IMAP operation came to.
enum class ImapStatus {
    NotDone,     // the server refused, or the connection dropped on the way
    Done,        //
    Unreachable, // no connection or no log-in; the failure is in the error log
    Gone,        // a fetch: the server no longer has the message
};

// Where an operation works: the account, the server mailbox and its tree path (account
// e-mail + "/" + the folder path as shown).
struct ImapTarget {
    int account = -1;
    QString folder;
    QString treePath;
};

// How a folder synchronisation shows its work.
enum class SyncMode : int {
    Show = 0,       // rows go to the list as they come
    Download = 5,   // "Download Messages": listed again even when the count did not change
    Background = 6, // Get Messages: no rows, no offline fallback
    Quiet = 7,      // the automatic check: no status texts
};

// A folder synchronisation: how many messages the folder lists, how many are unread, new to
// the offline cache, or failed to decrypt.
struct ImapSyncResult {
    ImapStatus status = ImapStatus::NotDone;
    int listed = 0;
    int unseen = 0;
    int fresh = 0;
    int badEncryption = 0;
    bool fromOfflineCache = false; // the rows came from the offline cache, not the server
};

// The folder list of an account.
struct ImapFolderList {
    ImapStatus status = ImapStatus::NotDone;
    QStringList names;
};

// Messages moved from one folder into another on the server.
struct ImapMoveResult {
    ImapStatus status = ImapStatus::NotDone;
    QString target;                // the server's name of the folder they went to
    qint64 uidValidity = 0;        // the target's UIDVALIDITY, when the server told the new UIDs
    QStringList moved;             // the UIDs no longer in the source folder
    QHash<QString, qint64> placed; // source UID -> its UID in the target, when told
    QString error;                 // why the others stayed, in the server's (or network's) words
};

// A message to be put back from the account's Junk folder into its INBOX: found by its UID
// in Junk while that folder keeps its UIDVALIDITY, else by its Message-ID; when the server no
// longer has it there, its local copy is appended to the INBOX.
struct JunkReturn {
    qint64 uidValidity = 0; // of the Junk folder when the UID was given; 0: take the UID as is
    qint64 uid = 0;         // in Junk; 0 unknown
    QByteArray messageId;   // "<...>", or empty
    QString localCopy;      // the message file appended when the server no longer has it
    // Out:
    bool returned = false;
    qint64 inboxUid = 0; // its UID in the INBOX, when the server told it
    QString error;
};

// UIDs as the header cache keeps them (decimal text) and as the server takes them; texts that
// are not positive numbers are dropped.
inline QString uidText(qint64 uid) {
    return QString::number(uid);
}
inline QList<qint64> uidNumbers(const QStringList& uids) {
    QList<qint64> out;
    for (const QString& u : uids) {
        bool ok = false;
        const qint64 n = u.toLongLong(&ok);
        if (ok && n > 0)
            out.append(n);
    }
    return out;
}

} // namespace qp::retrieval
