// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/imap/ImapReply.h"
#include "transport/net/MailSocket.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qp::transport::imap {

// An IMAP4rev1 client (RFC 3501) with the blocking calls the client needs. Every call returns
// whether the server said OK; on failure errorText() tells why (the server's words, or the
// network's). Mailbox names are given and returned as Unicode text and travel in modified
// UTF-7. The password only ever goes to the socket.
class ImapClient {
public:
    ImapClient(const net::ServerSettings& settings, net::CertificateTrust* trust);
    ~ImapClient();

    // Connect, TLS as the settings ask, LOGIN (RFC 3501 6.2.3). A certificate that fails
    // verification is put to the user once; accepted, the connection is made again.
    bool connectAndLogin();
    bool isConnected() const;
    // LOGOUT when connected (errors ignored), then the socket is closed.
    void disconnect();
    // Ends the call in progress and the connection.
    void abort();

    // SELECT (RFC 3501 6.3.1); the message count and the folder's UIDVALIDITY (0 when the
    // server did not say) are then known.
    bool select(const QString& mailbox);
    qint64 messageCount() const { return exists_; }
    qint64 uidValidity() const { return uidValidity_; }
    const QString& selected() const { return selected_; }

    // UID FETCH 1:* (UID ENVELOPE FLAGS RFC822.SIZE), in sequence order (RFC 3501 6.4.8).
    bool fetchEnvelopes(std::vector<ImapFetch>& out);
    // FETCH n (RFC822.SIZE) and FETCH n (FLAGS) by sequence number; UID FETCH u (FLAGS).
    std::optional<qint64> fetchSize(qint64 sequence);
    std::optional<bool> fetchSeen(qint64 sequence);
    std::optional<bool> fetchSeenByUid(qint64 uid);
    // UID FETCH u (BODY.PEEK[]): the whole message, its flags untouched (RFC822 would set
    // \Seen, RFC 3501 6.4.5, and every other client would show the message as read).
    std::optional<QByteArray> fetchMessage(qint64 uid);
    // UID FETCH set (BODY.PEEK[]): several whole messages in one request, each handed over as
    // it arrives (UID and bytes); UIDs the server no longer has are simply not handed over.
    bool fetchMessages(const QList<qint64>& uids,
                       const std::function<void(qint64 uid, QByteArray& message)>& each);
    // UID FETCH u (BODY.PEEK[HEADER]): the header alone, flags untouched.
    std::optional<QByteArray> fetchHeader(qint64 uid);
    // UID SEARCH UNSEEN (RFC 3501 6.4.4): the UIDs of the selected folder not yet read.
    std::optional<QList<qint64>> searchUnseen();
    // UID SEARCH with the criteria as given (RFC 3501 6.4.4): the UIDs found.
    std::optional<QList<qint64>> searchUids(const QByteArray& criteria);
    // UID STORE +FLAGS.SILENT (\Seen) / (\Deleted) (RFC 3501 6.4.6).
    bool storeSeen(const QList<qint64>& uids);
    bool deleteUids(const QList<qint64>& uids);
    // UID STORE -FLAGS.SILENT (\Deleted): the mark taken off again.
    bool undeleteUids(const QList<qint64>& uids);
    // UID COPY (RFC 3501 6.4.7). Where the server tells where the copies went (COPYUID of
    // UIDPLUS, RFC 4315), `placed` receives it; otherwise it is left empty.
    bool copy(const QList<qint64>& uids, const QString& target, CopiedUids* placed = nullptr);
    // UID MOVE (RFC 6851 section 3) for a server that offers MOVE; `placed` as for copy.
    bool move(const QList<qint64>& uids, const QString& target, CopiedUids* placed = nullptr);
    // UID STORE -FLAGS.SILENT (\Seen) (RFC 3501 6.4.6): the messages become unread again.
    bool storeUnseen(const QList<qint64>& uids);
    // UID MOVE (RFC 6851 3.1) where the server offers MOVE: the messages leave for the target
    // in one step. False when the server lacks MOVE; the caller copies and deletes instead.
    bool moveUids(const QList<qint64>& uids, const QString& target);
    // EXPUNGE (RFC 3501 6.4.3): every message of the folder marked \Deleted goes.
    bool expunge();
    // UID EXPUNGE (RFC 4315 2.1) where the server offers UIDPLUS: only these UIDs go, not the
    // messages another client has marked \Deleted. Without UIDPLUS, a plain EXPUNGE.
    bool expunge(const QList<qint64>& uids);
    // These UIDs, marked \Deleted, go and nothing else ever does: UID EXPUNGE where the server
    // offers UIDPLUS, else a plain EXPUNGE only when UID SEARCH DELETED finds no message but
    // these. False (the messages stay, marked) when that cannot be made sure of.
    bool expungeOnly(const QList<qint64>& uids);
    // Whether the server announces a capability to the logged-in session (CAPABILITY is asked
    // once per session; RFC 3501 6.1.1).
    bool supports(const QByteArray& capability);
    bool closeMailbox();
    // LIST "" "*" (RFC 3501 6.3.8): every mailbox name, decoded, in the server's order.
    std::optional<QStringList> list();
    // The same with each entry's attributes and delimiter; with specialUse, LIST
    // (SPECIAL-USE) "" "*" (RFC 6154 section 2), only the mailboxes that have a special use.
    std::optional<std::vector<ImapListEntry>> listEntries(bool specialUse = false);
    // The server's name for a folder that the client names with "/" between its levels: the
    // server's hierarchy delimiter between them and, at the top, its personal namespace prefix
    // ("INBOX." on servers that keep every folder under INBOX; RFC 2342). A name already
    // under the prefix, and INBOX itself, stay as they are.
    QString serverMailboxName(const QString& clientName);
    // The name of a folder renamed to newName: a name of one level replaces the last level of
    // the current server name, which keeps its parent; a longer one is a whole new name.
    QString renamedMailboxName(const QString& current, const QString& newName);
    bool create(const QString& mailbox);
    // CREATE with a special use, "CREATE name (USE (\Junk))" (RFC 6154 section 3), for a
    // server that offers CREATE-SPECIAL-USE.
    bool create(const QString& mailbox, const QByteArray& specialUse);
    bool remove(const QString& mailbox);
    bool rename(const QString& from, const QString& to);
    // APPEND (RFC 3501 6.3.11) of the bytes unchanged, with no flags; `placed` receives the
    // new message's UID where the server tells it (APPENDUID, RFC 4315).
    bool append(const QString& mailbox, const QByteArray& message, AppendedUid* placed = nullptr);

    const QString& errorText() const { return error_; }
    // The response code of the last command's tagged reply, without its brackets
    // ("TRYCREATE" when a target mailbox is missing, RFC 3501 section 7.1).
    const QByteArray& lastCode() const { return lastCode_; }
    const QList<QByteArray>& capabilities() const { return capabilities_; }
    // Set when the last failure was the network (time-out, drop, abort), not a refusal.
    bool connectionLost() const { return lost_; }

    // An astring (RFC 3501 section 9): atom when possible, else quoted; nullopt when only a
    // literal can carry it (line breaks, 8-bit text).
    static std::optional<QByteArray> quoteIfPossible(const QByteArray& text);

private:
    using Untagged = std::function<void(const ImapResponse&)>;
    bool attemptConnect();
    std::optional<ImapResponse> readResponse();
    // One argument of a command: written inline, or as a synchronising literal (RFC 3501
    // section 7.5: the server's continuation is awaited before the bytes go out).
    struct Arg {
        QByteArray bytes;
        bool literal = false;
    };
    bool command(const QByteArray& text, const Untagged& untagged = {});
    bool command(const QList<Arg>& args, const Untagged& untagged = {});
    QByteArray nextTag();
    QByteArray mailboxArgument(const QString& mailbox) const;
    bool fail(const QString& text, bool lost);
    // NAMESPACE, or for a server without it the delimiter of LIST "" ""; asked once per
    // connection, when a folder name is first made.
    const ImapNamespace& personalNamespace();
    void handleCommon(const ImapResponse& r);

    net::ServerSettings settings_;
    net::CertificateTrust* trust_;
    std::unique_ptr<net::MailSocket> socket_;
    ImapFramer framer_;
    QList<QByteArray> capabilities_;
    int tagCounter_ = 0;
    qint64 exists_ = 0;
    qint64 uidValidity_ = 0;
    QByteArray lastCode_;
    std::optional<CopiedUids> copied_;    // COPYUID of the command running
    std::optional<AppendedUid> appended_; // APPENDUID of the command running
    QString selected_;
    std::optional<ImapNamespace> namespace_;
    QString error_;
    bool lost_ = false;
    bool loggedIn_ = false;
    bool sessionCapabilities_ = false; // capabilities_ is the logged-in session's list
};

} // namespace qp::transport::imap
