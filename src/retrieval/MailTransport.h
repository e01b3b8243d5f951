// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"
#include "retrieval/ArrivalSteps.h"
#include "retrieval/ImapRequest.h"
#include "transport/net/CertificateTrust.h"
#include "transport/net/ServerSettings.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qp::keys {
class KeysContext;
}
namespace qp::config {
struct Account;
}
namespace qp::transport::imap {
class ImapClient;
struct CopiedUids;
} // namespace qp::transport::imap
namespace qp::transport::pop3 {
class Pop3Client;
}
namespace qp::mime {
class MailMessage;
}

namespace qp::retrieval {

class RetrievalView;

// One item of the Get Messages drop-down menu (getMailMenuItems).
struct GetMailMenuItem {
    QString caption;
    int tag = 0; // 0 all accounts, 1 active accounts, -1 separator; account index otherwise
    bool separator = false;
    bool visible = true;
    bool fixed = false; // the two fixed items and the separator
};

// What the automatic check asks the window to do (autoCheckTick).
struct AutoCheckNotice {
    int newMessages = 0;
    int status = 2;       // checkForNewEmail's status
    QString balloonTitle; // empty: no balloon
    QString balloonText;
    QString soundFile; // empty: no sound
    bool showNotifyWindow = false;
    QString notifyCaption;
};

// The main window's mail transport: the single IMAP connection with its header cache index
// and one named operation per IMAP command (GetIMAP), the POP3 retrieval, and the Get Messages
// driver. It
// runs on the window thread; its blocking calls pump the event loop, so Esc (the context's
// abort flag) is seen between messages.
class MailTransport {
public:
    MailTransport(keys::KeysContext& ctx, RetrievalView* view = nullptr,
                  transport::net::CertificateQuestion* certificateQuestion = nullptr);
    ~MailTransport();
    MailTransport(const MailTransport&) = delete;
    MailTransport& operator=(const MailTransport&) = delete;

    ArrivalSteps steps;
    // The window's side of the transport (a silent one when none was given).
    RetrievalView& retrievalView() { return view(); }
    transport::net::CertificateTrust& certificateTrust() { return trust_; }
    // Applied to every connection's settings (a company's own authority, test time-outs).
    std::function<void(transport::net::ServerSettings&)> adjustSettings;
    // Pause between the two attempts of a failed account (Algorithm 1 step 3.2).
    int retryDelayMs = 777;

    // ----- IMAP: one operation per command; each opens the account's connection when needed
    // and closes it afterwards when `close` is set or the connection was lost -----
    // The account's mailbox names; with a file name, the list is also written there.
    ImapFolderList listFolders(int account, const QString& folderListFile, bool close = true);
    // Lists a folder, fetching new messages into the offline cache and writing its header
    // cache; without a connection (or in off-line mode) the offline cache is listed.
    ImapSyncResult synchroniseFolder(const ImapTarget& target, SyncMode mode, bool close = true);
    // One message whole into `message` for the user to read: the server marks it read
    // (Gone: the server no longer has it).
    ImapStatus fetchMessage(const ImapTarget& target, const QString& uid,
                            mime::MailMessage& message, bool close = false);
    // One message deleted and expunged.
    ImapStatus deleteMessage(const ImapTarget& target, const QString& uid, bool close = true);
    // Messages (UIDs or offline copies) deleted, with copies in the local Trash unless the
    // folder is the trash or keepTrashCopies is false.
    ImapStatus deleteMessages(const ImapTarget& target, QStringList messages, bool keepTrashCopies,
                              bool close = true);
    ImapStatus compactFolder(const ImapTarget& target, bool close = true);
    // Logs in and lists the folders: Done when the account works.
    ImapStatus testAccount(int account, bool close = true);
    // Message files appended to the folder (the user is asked whether to mark them read).
    ImapStatus uploadMessages(const ImapTarget& target, QStringList files, bool close = true);
    ImapStatus moveMessages(const ImapTarget& target, QStringList uids, const QString& targetFolder,
                            bool close = true);
    // Folder names are given as the client shows them ("/" between levels); the server's
    // own delimiter and namespace prefix are put in. A new name of one level keeps the
    // folder's parent. renamedTo receives the folder's new server name.
    ImapStatus renameFolder(const ImapTarget& target, const QString& newName, bool close = true,
                            QString* renamedTo = nullptr);
    ImapStatus createFolder(int account, const QString& name, bool close = true);
    // Every message of the folder goes (the given UIDs when they are all of them), then the
    // folder itself.
    ImapStatus deleteFolder(const ImapTarget& target, QStringList uids, bool keepTrashCopies,
                            bool close = true);
    ImapStatus markSeen(const ImapTarget& target, QStringList uids, bool close = true);

    // ----- Spam on the server -----
    // The account's Junk folder: the mailbox with the \Junk attribute (RFC 6154), else one
    // named Junk or Spam (ignoring case; at the top, then under INBOX); with `create`, "Junk"
    // is made when there is none. Looked for once per account and remembered; empty when
    // there is none or the server cannot be reached.
    QString junkFolder(int account, bool create, bool close = false);
    // The name looked for before, without asking the server (empty when not known yet).
    QString knownJunkFolder(int account) const;
    // Messages of a folder moved into the account's Junk folder (UID MOVE, RFC 6851, or COPY
    // and the expunge of these alone); whatever the server refuses stays where it is.
    ImapMoveResult moveToJunk(const ImapTarget& source, QStringList uids, bool close = true);
    // Messages put back from the account's Junk folder into its INBOX (each entry says how it
    // went); Done when all of them are there.
    ImapStatus returnFromJunk(int account, const QString& junk, std::vector<JunkReturn>& messages,
                              bool close = true);
    // The folder's UIDVALIDITY at its last listing here (0 unknown).
    qint64 folderUidValidity(int account, const QString& folder) const;
    // Every message of the trash folder goes; the folder stays.
    ImapStatus emptyTrash(const ImapTarget& target, QStringList uids, bool keepTrashCopies,
                          bool close = true);
    // ----- What the message commands of online folders add -----
    // UID STORE -FLAGS \Seen: the messages become unread on the server.
    ImapStatus markUnseen(const ImapTarget& target, QStringList uids, bool close = true);
    // One message whole for its offline copy, its read state left as it is (an export or a
    // decryption is no reading).
    ImapStatus fetchOfflineCopy(const ImapTarget& target, const QString& uid,
                                mime::MailMessage& message, bool close = false);
    // UID COPY into another folder of the same account; the target is listed again from the
    // server next time.
    ImapStatus copyMessages(const ImapTarget& target, QStringList uids, const QString& targetFolder,
                            bool close = true);
    // The header cache lines of these UIDs take the read ('S') or unread ('U') mark.
    void markHeaderLines(const QString& fname, const QStringList& uids, bool seen);
    // The header cache file of an account's mailbox, whether or not it is listed yet.
    QString headersFileOf(int account, const QString& mailbox) const;
    // What the last delete took off the server (UIDs) and what the last upload appended
    // (message files): a move removes only the sources these name.
    QStringList deletedUids;
    QStringList uploadedFiles;

    void closeIMAP();
    // Ends the IMAP or POP3 exchange under way (a Cancel pressed while it waits); the call
    // waiting on it returns as failed.
    void abortConnections();
    bool imapConnected() const;
    int IMAPWorking = -1;
    int imapAccount() const { return imapAccount_; }

    // The header cache index and the file listed now.
    std::vector<HeaderIndexEntry>& headerIndex() { return index_; }
    const QString& listedHeadersFile() const { return listedHeaders_; }
    // Purging the offline cache and shutdown: the index goes, the connection closes.
    void forgetHeaderIndex();
    void saveHeaders(const ImapRequest& data, const QStringList& tr, int n, int k);
    // Lists the header cache file (when show is set); gives the UIDs it has as read.
    QList<qint64> loadHeaders(const QString& fname, bool show = true);
    // UID STORE \Seen for those of readHere the server has as unseen (known from the
    // envelopes, or else asked with UID SEARCH UNSEEN).
    void markReadOnServer(const QList<qint64>& readHere, bool serverStateKnown);
    void updateHeaderFile(const QString& fname, const QString& uid, const QStringList& uids,
                          int action);
    QString getHeadersFname(const HeaderIndexEntry& entry) const;
    int showOfflineTempMessages(ImapRequest& data);
    void checkForOfflineMessages(ImapRequest& data, int count);
    // Selecting an online folder (path: account e-mail + "/" + tree path); with download,
    // "Download Messages". Returns the request's result (-1: not reachable).
    int showOnlineMessages(const QString& path, bool download);
    // Operation 0 for the folder tree: the account's mailbox names (the file is written), or
    // nullopt when the server cannot be reached.
    std::optional<QStringList> fetchFolderList(int account);
    // RebuildFolderTree's file part: the account's folder-list file goes.
    void removeFolderListFile(int account);

    // "Off-line mode".
    bool offlineMode() const { return offlineMode_; }
    // False (with the status text) when ticking it finds an empty offline cache.
    bool setOfflineMode(bool ticked);

    // ----- POP3 -----
    // Normal mode: messages retrieved, or -1. Test mode: 1 when the login worked (the session
    // then ends with QUIT), -1 otherwise.
    int retrievePOP3Email(int account, bool test = false, bool countOnly = false);
    void disconnectPOP3();
    bool pop3Connected() const;
    int FMsgCount = 0;
    qint64 FMailBoxSize = 0;

    // ----- Retrieval driver -----
    int retrieveIMAPEmail(int account, SyncMode mode);
    // Get Messages for all (onlyActive false) or the active accounts.
    int retrieveEmailFromAllAccounts(bool onlyActive, int& totalFMsgCount, int& spamCount);
    // Get Messages for one account (the drop-down menu's account item).
    int getMessagesForAccount(int account);
    int checkForNewEmail(int& status);
    // One tick of the automatic check: runs checkForNewEmail and says how to tell the user.
    AutoCheckNotice autoCheckTick();
    static std::vector<GetMailMenuItem> getMailMenuItems(const keys::KeysContext& ctx);
    // The rows of the notification window (the same rows as the Global Inbox).
    std::vector<display::MessageListRow> loadNotifyInbox();

    int FMsgCountLast = 0;      // FMsgCount of the last account retrieval
    QStringList retrievalFiles; // message files stored while collecting
    bool collecting = false;
    int failedStore = 0;
    bool retrievalRunning = false;
    // Why the last IMAP or POP3 connection or log-in failed, in the server's (or the
    // network's) words; empty after a success. Never holds a password.
    const QString& lastConnectionError() const { return connectionError_; }

    transport::net::ServerSettings incomingSettings(const config::Account& account) const;
    transport::net::ServerSettings outgoingSettings(const config::Account& account) const;

private:
    RetrievalView& view();
    void status(const QString& text);
    int findIndexEntry(const QString& folder, const QString& account) const;
    void replaceFilesByUids(QStringList& tr) const;
    // What an operation body sees of its connection.
    struct ImapScope {
        config::Account& account;
        int slot;      // its folder's entry in the header cache index, or -1
        QString trash; // the account's online trash folder
    };
    // Runs `body` on the account's live connection (see the public operations) and returns
    // its count or flag; 0 with data.result -1 when the server cannot be reached.
    int withConnection(ImapRequest& data, QStringList& tr,
                       const std::function<int(ImapScope&)>& body);
    int runSync(ImapRequest& data, QStringList& tr);
    int removeWholeFolder(ImapRequest& data, QStringList& tr, ImapScope& scope, bool deleteFolder);
    int syncFolder(ImapRequest& data, QStringList& tr, mime::MailMessage& Msg, int slot);
    int deleteMessages(ImapRequest& data, QStringList& tr, int slot, const QString& trash,
                       bool deleteFolder);
    // Warns (and notes in the error log) which messages a delete left on the server and why;
    // each entry is the UID, a line break and the reason.
    void tellKeptMessages(const QStringList& kept, int slot, const QString& email);
    int uploadMessages(ImapRequest& data, QStringList& tr, int slot);
    QString findJunk(const config::Account& account, bool create);
    // Moves UIDs of the selected folder into `target`: UID MOVE where offered (RFC 6851), else
    // UID COPY, \Deleted and the expunge of these alone. False (the messages stay where they
    // were) with the reason in `why`.
    bool moveSelected(const QList<qint64>& uids, const QString& target,
                      transport::imap::CopiedUids& placed, const config::Account& account,
                      QString& why);
    // A folder's index entry and its cached Junk name are keyed by the account's log-in.
    static QString junkKey(const config::Account& account);
    int fetchOne(ImapRequest& data, mime::MailMessage& Msg, bool markRead = true);
    bool prepareDownloaded(mime::MailMessage& Msg, int account, int* badenc);
    bool savePOPEmail(int number, int acac, bool grabar, const QString& dir);
    void waitPumping(int ms);

    keys::KeysContext& ctx_;
    RetrievalView* view_;
    transport::net::CertificateTrust trust_;
    std::unique_ptr<transport::imap::ImapClient> imap_;
    std::unique_ptr<transport::pop3::Pop3Client> pop_;
    bool pop3LoginDeferred_ = false; // the last POP3 log-in was refused for now ([IN-USE])
    QString connectionError_;
    int imapAccount_ = -1;
    std::vector<HeaderIndexEntry> index_;
    QHash<QString, QString> junkFolders_; // junkKey -> the server's name of the Junk folder
    QString listedHeaders_;
    bool offlineMode_ = false;
};

// The header cache line of a message: six fields joined by 0x0F.
QString headerLine(const QString& subject, const QString& from, const QString& date,
                   qint64 sizeBytes, const QString& recipients, QChar state, const QString& uid);
// A header cache line as a message list row (online mark, UID as its address).
display::MessageListRow rowOfHeaderLine(const QString& line);

} // namespace qp::retrieval
