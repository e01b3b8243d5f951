#pragma once

#include <QString>

namespace qp::retrieval {

// One request to GetIMAP: the operation (`kind`), its variant (`options`), what it works on
// and what it reports back.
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
};

// One entry of the header cache index (memory only).
// Record TTempIMAP.
struct HeaderIndexEntry {
    QString folder;      // server mailbox name, matched ignoring case
    QString account;     // the account's Id_Login_UserName, matched exactly
    QString headersfile; // path of the folder's header cache file
    int n = -1;          // message count at the last listing; -1 stale
};

// The operations of GetIMAP.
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
};

} // namespace qp::retrieval
