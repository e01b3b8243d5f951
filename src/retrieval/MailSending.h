// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace qp::keys {
class KeysContext;
}
namespace qp::store {
class StoreContext;
}
namespace qp::platform {
class Prompter;
}
namespace qp::mime {
class MailMessage;
}
namespace qp::transport::smtp {
class SmtpClient;
}
namespace qp::compose {
struct OutgoingCopy;
}

namespace qp::retrieval {

class MailTransport;
class MailSender;
struct QueuedGroup;

// The name of the marker header that identifies mail sent by this client (value "1.05").
inline constexpr char16_t kClientMarkerHeader[] = u"X-Quillpost-Client";
inline constexpr char16_t kClientMarkerValue[] = u"1.05";

// The cancel texts: of a send, and of a settings test.
inline constexpr char16_t kSendCancelledText[] = u"The message sending was canceled.";
inline constexpr char16_t kTestCancelledText[] = u"The process was cancelled.";

// The queue command's texts.
inline constexpr char16_t kNoQueuedMessagesText[] = u"There are no messages in the Queue folder!";
inline constexpr char16_t kConfirmSendQueueText[] =
    u"Do you want to send the messages in the Queue folder?";
inline constexpr char16_t kSelectSmtpServerCaption[] =
    u"Select the SMTP server to send the messages with";
// The local header of a queued message whose last send may have reached the server (the
// connection ended after the whole message but before the server's answer); removed before
// it is sent, and the Queue asks first.
inline constexpr char16_t kMayHaveBeenSentHeader[] = u"X-Quillpost-May-Have-Been-Sent";
// "<subject>" may already have been sent[ to <recipients>]. Send it again?
QString sendAgainQuestion(const QString& subject, const QString& recipients = {});

// "<n> message/s failed to be sent."
QString failedToSendText(int notSent);

// What the sending window shows while a send runs; every method has a harmless default.
class SendProgress {
public:
    virtual ~SendProgress() = default;
    virtual void setCaption(const QString&) {}
    virtual void setMaximum(qint64) {}
    virtual void setValue(qint64) {}
    virtual void finished() {}
    // The sender whose cancel() the window's Cancel calls; nullptr once it is gone.
    virtual void attach(MailSender*) {}
};

// SendSMTP, SendMultiple and the filing of sent messages: the work of the sending window
// (TFSMTPSend) without the window. One SMTP connection per send operation, never kept.
//
// A message counts as sent only when the server accepted its DATA; only then is it filed in
// Sent (and taken out of the Queue). Anything else leaves it where it was and puts the reason
// in the error log.
class MailSender {
public:
    MailSender(keys::KeysContext& ctx, MailTransport& transport, SendProgress* progress = nullptr);
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    enum class Kind { Send = 1, Test = 2 };

    // SendSMTP: 1 when done, 0 otherwise (error gets the server's/network's text, or the
    // cancel text). With `encrypted` the caller files its own Sent copy.
    int sendSMTP(int account, Kind kind, mime::MailMessage& msg, QString& error, bool encrypted);
    // SendMultiple: how many of the message files were sent. A message the server refuses
    // stays in the Queue and the others still go on the same connection; a lost connection, a
    // failed log-in or Cancel ends the batch.
    //
    // A queued message that names encrypted copies sends each copy to its recipient alone and
    // the readable message to its plain recipients, then files the readable message in Sent; a
    // copy that went out is not sent again. A plain queued message that a recipient's contact
    // wants encrypted is not sent.
    int sendMultiple(const QStringList& files, int account);
    // Copies of one message, each to its own envelope, on one connection; how many went. Nothing
    // is filed: the caller files its readable copy.
    int sendCopies(int account, QList<compose::OutgoingCopy>& copies, QString& error);
    // Filing a sent message: moved from sourceFile when that exists, else stored (decrypted
    // when it can be) under a "...S" name. The target is Sent, or the reply-origin folder when
    // the options say so. Returns the stored or moved message file's path, or empty.
    QString fileSentMessage(mime::MailMessage& msg, const QString& sourceFile, int account);
    // The marker header added unless present; the local status headers removed; the message
    // then holds its saved text (MailMessage::reloadFromSaved).
    static void prepareOutgoing(mime::MailMessage& msg);
    // Why the message cannot be sent as it is (no recipient, an address that is not one, a
    // header value with a line break); empty when it can.
    static QString outgoingProblem(const mime::MailMessage& msg);

    // The Cancel button: sets the flag and ends the exchange at once.
    void cancel();
    // The last message's send ended after all of it had gone but before the server answered
    // (kept after the connection is closed).
    bool mayHaveBeenSent() const;
    // Marks the queued message file with kMayHaveBeenSentHeader (or takes the mark away). A
    // message that goes as copies (QueuedCopies.h) names in the mark the copies in doubt, by
    // their numbers (0: the readable message to its plain recipients); marked here, that is
    // every copy not yet sent.
    static bool markMayHaveBeenSent(store::StoreContext& ctx, const QString& path, bool mark);
    // The mark of a message that goes as copies, naming these (none: no mark).
    static bool markCopiesInDoubt(store::StoreContext& ctx, const QString& path,
                                  const QList<int>& copies);

    // The SMTP cancel flag.
    bool cancelled() const { return cancelled_; }
    void clearCancelled() { cancelled_ = false; }

    // Folder of the message being answered (set by the editor before a send).
    QString replyOriginFolder;

    // Per message file of the last sendMultiple: empty when sent, else why not.
    const QMap<QString, QString>& outcomes() const { return outcomes_; }

private:
    bool connectClient(int account, QString& error);
    // The message to the envelope's addresses (empty: its To, Cc and Bcc), MAIL FROM the
    // account's own address.
    bool transmit(const mime::MailMessage& msg, const QStringList& envelope);
    QString transmitErrorText() const;
    QString recipientsTakingEncryption(const mime::MailMessage& msg) const;
    // `keptBack`: copies in doubt that the user did not want sent again; they stay in the
    // Queue, and the message with them.
    bool sendQueuedGroup(const QString& path, const mime::MailMessage& readable,
                         const QueuedGroup& group, const QList<int>& keptBack, QString& error);
    bool fileSentGroup(const QString& path, mime::MailMessage readable, int account);
    void disconnectClient();
    void offerAddresses(const mime::MailMessage& msg);
    void logFailure(int account, const QString& reason);
    QString sentTarget() const;
    QString cancelText() const;

    keys::KeysContext& ctx_;
    MailTransport& transport_;
    SendProgress* progress_;
    std::unique_ptr<transport::smtp::SmtpClient> client_;
    Kind kind_ = Kind::Send;
    bool cancelled_ = false;
    bool doubt_ = false; // the last message may have reached the server (mayHaveBeenSent())
    qint64 maximum_ = 0;
    QString envelopeSender_;
    QString transmitError_;
    QMap<QString, QString> outcomes_;
};

// The queue command (sq1Click) after the account choice.
struct QueueSendResult {
    int listed = 0;
    int sent = 0;
    bool cancelled = false;
    QString warning;                 // shown to the user; empty when none
    QMap<QString, QString> outcomes; // message file -> why it was not sent ("" when sent)
};

// The names of every message file of the local Queue folder ("Send Queued Messages").
QStringList queuedMessageNames(const store::StoreContext& ctx);
// The queue command's questions: warns when there is nothing to send; asks before sending.
// True when the sending is to go on (the account choice comes next).
bool confirmSendQueue(platform::Prompter& prompter, const QStringList& names);
// Sends the named messages of the Queue folder (names may carry a folder; only the file name
// counts) with the account, and warns through the prompter how many failed unless the user
// cancelled. The caller lists the current folder again.
QueueSendResult sendQueue(keys::KeysContext& ctx, MailTransport& transport,
                          const QStringList& names, int account, SendProgress* progress);

} // namespace qp::retrieval
