// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/MailSending.h"

#include "compose/ReceivedDecryption.h"
#include "compose/RecipientPlan.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "platform/Prompter.h"
#include "platform/SecureRemove.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/MailTransport.h"
#include "retrieval/QueuedCopies.h"
#include "store/FolderOperations.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;
using mime::MailMessage;

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

bool isAtext(QChar c) {
    // RFC 5322 section 3.2.3.
    static const QString specials = u"!#$%&'*+-/=?^_`{|}~"_s;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           specials.contains(c);
}

bool isDotAtom(const QString& text) {
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') || text.contains(u".."_s))
        return false;
    for (QChar c : text) {
        if (c != u'.' && !isAtext(c))
            return false;
    }
    return true;
}

bool isQuotedLocalPart(const QString& text) {
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return false;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c > 0x7E)
            return false;
        if (c == u'\\')
            ++i;
        else if (c == u'"')
            return false;
    }
    return true;
}

bool isDomain(const QString& text) {
    if (text.startsWith(u'[')) {
        static const QRegularExpression literal(
            u"^\\[(\\d{1,3}(\\.\\d{1,3}){3}|IPv6:[0-9A-Fa-f:.]+)\\]$"_s);
        return literal.match(text).hasMatch();
    }
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QString& label : text.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (QChar c : label) {
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                  (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
        }
    }
    return true;
}

// An address that can stand in MAIL FROM or RCPT TO (RFC 5321 section 4.1.2), ASCII only: the
// servers are not asked for SMTPUTF8.
bool isMailboxAddress(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || address.size() > 254)
        return false;
    const QString local = address.left(at);
    return (isDotAtom(local) || isQuotedLocalPart(local)) && isDomain(address.mid(at + 1));
}

// The address of one recipient as written: inside the angle brackets when there are any,
// else the text without comments; a group's name and end are left out.
QString writtenAddress(const QString& item) {
    QString text = item.trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0) {
        const qsizetype close = text.indexOf(u'>', open);
        return text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    }
    // "team: a@example.test" (the start of a group) or a bare address with a comment.
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0 && !text.left(colon).contains(u'"') && !text.left(colon).contains(u'@'))
        text = text.mid(colon + 1);
    static const QRegularExpression comment(u"\\([^()]*\\)"_s);
    text.remove(comment);
    return text.trimmed();
}

QString notSentBecause(const QString& why) {
    return u"The message was not sent: "_s + why;
}

} // namespace

QString sendAgainQuestion(const QString& subject, const QString& recipients) {
    return u"\""_s + subject + u"\" may already have been sent"_s +
           (recipients.isEmpty() ? QString() : u" to "_s + recipients) + u". Send it again?"_s;
}

QString failedToSendText(int notSent) {
    return notSent == 1 ? u"1 message failed to be sent."_s
                        : QString::number(notSent) + u" messages failed to be sent."_s;
}

MailSender::MailSender(keys::KeysContext& ctx, MailTransport& transport, SendProgress* progress)
    : ctx_(ctx), transport_(transport), progress_(progress) {
    if (progress_)
        progress_->attach(this);
}

MailSender::~MailSender() {
    if (progress_)
        progress_->attach(nullptr);
}

QString MailSender::cancelText() const {
    return QString::fromUtf16(kind_ == Kind::Test ? kTestCancelledText : kSendCancelledText);
}

void MailSender::cancel() {
    cancelled_ = true;
    if (client_)
        client_->abort();
}

bool MailSender::mayHaveBeenSent() const {
    return doubt_;
}

namespace {

// The copies of a queued group that the mark names (0: the readable message to the plain
// recipients), each at most once.
QList<int> copiesInDoubt(const MailMessage& readable) {
    QList<int> copies;
    const QString value = readable.header(QString::fromUtf16(kMayHaveBeenSentHeader));
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        bool number = false;
        const int index = item.trimmed().toInt(&number);
        if (number && index >= 0 && !copies.contains(index))
            copies.append(index);
    }
    return copies;
}

// Writes the mark's value into the queued message file ("": no mark).
bool writeDoubtMark(store::StoreContext& ctx, const QString& path, const QString& value) {
    MailMessage msg;
    if (!store::loadMessageFile(ctx, path, msg))
        return false;
    const QString header = QString::fromUtf16(kMayHaveBeenSentHeader);
    if (value.isEmpty() ? !msg.hasHeader(header) : msg.header(header) == value)
        return true;
    if (value.isEmpty())
        msg.removeHeader(header);
    else
        msg.setHeader(header, value);
    // Written over the file under its own name, as read as it was.
    store::StoreOptions options;
    options.baseName = QFileInfo(path).completeBaseName();
    options.skipDuplicateCheck = true;
    options.read = store::readInfo(ctx, path).unseen != u'U';
    return store::storeMessage(ctx, QFileInfo(path).path(), msg, options) ==
           store::StoreResult::Stored;
}

// The copies of a queued group that have not gone yet, by number (0: the plain recipients').
QList<int> unsentCopies(const QString& path, const QueuedGroup& group) {
    QList<int> copies;
    for (const QueuedGroup::Copy& c : group.encrypted) {
        if (!QFileInfo::exists(queuedCopySentMark(path, c.index)))
            copies.append(c.index);
    }
    if (!group.plain.isEmpty() && !QFileInfo::exists(queuedCopySentMark(path, 0)))
        copies.append(0);
    return copies;
}

// Who gets a copy of a queued group.
QString copyRecipients(const QueuedGroup& group, int index) {
    for (const QueuedGroup::Copy& c : group.encrypted) {
        if (c.index == index)
            return c.address;
    }
    return index == 0 ? group.plain.join(u", "_s) : QString();
}

QString doubtMarkValue(const QList<int>& copies) {
    QStringList items;
    for (int index : copies)
        items.append(QString::number(index));
    return items.join(u", "_s);
}

} // namespace

bool MailSender::markMayHaveBeenSent(store::StoreContext& ctx, const QString& path, bool mark) {
    if (!mark)
        return writeDoubtMark(ctx, path, {});
    MailMessage msg;
    if (!store::loadMessageFile(ctx, path, msg))
        return false;
    const std::optional<QueuedGroup> group = queuedGroupOf(msg);
    if (!group)
        return writeDoubtMark(ctx, path, u"1"_s);
    // A message that goes as copies: each copy that has not gone yet may have.
    return writeDoubtMark(ctx, path, doubtMarkValue(unsentCopies(path, *group)));
}

bool MailSender::markCopiesInDoubt(store::StoreContext& ctx, const QString& path,
                                   const QList<int>& copies) {
    return writeDoubtMark(ctx, path, doubtMarkValue(copies));
}

void MailSender::prepareOutgoing(MailMessage& msg) {
    const QString marker = QString::fromUtf16(kClientMarkerHeader);
    if (!msg.hasHeader(marker))
        msg.setHeader(marker, QString::fromUtf16(kClientMarkerValue));
    for (const char16_t* name :
         {mime::kHeaderEncryption, mime::kHeaderInvalidSignature, mime::kHeaderMissingPublicKey})
        msg.removeHeader(QString::fromUtf16(name));
    // Written out once now: the Queue's copy, the bytes that go and the Sent copy are then the
    // same array, not a new one each (a large attachment would be held several times over).
    msg.reloadFromSaved();
}

QString MailSender::outgoingProblem(const MailMessage& msg) {
    // A value with a line break would go out as a line of its own, that is, as a header the
    // user never wrote (a Bcc, say). The model folds breaks away when a value is set, so only a
    // message read from a file can carry one.
    for (const auto& [name, value] : msg.rawHeaders()) {
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0)))
            return notSentBecause(u"its header \""_s + name + u"\" holds a line break."_s);
    }
    // The envelope takes its addresses from the parsed header, and a parser that meets a
    // broken address may quietly keep a piece of it ("a@b@c" read as "a@b"): each address
    // must be valid as written and be read back as written, or the mail would go elsewhere.
    const auto check = [&msg](const QString& header, QStringList& written) -> QString {
        for (const auto& [name, value] : msg.rawHeaders()) {
            if (name.compare(header, Qt::CaseInsensitive) != 0)
                continue;
            for (const QString& item : MailMessage::splitRecipients(value)) {
                const QString address = writtenAddress(item);
                if (address.isEmpty())
                    continue; // an empty group ("undisclosed-recipients:;")
                if (!isMailboxAddress(address))
                    return u"\""_s + address + u"\" ("_s + header +
                           u") is not a valid e-mail address."_s;
                written.append(address);
            }
        }
        QStringList parsed;
        for (const mime::Mailbox& box : msg.mailboxes(header))
            parsed.append(box.address);
        if (parsed.size() != written.size())
            return u"the addresses of "_s + header + u" cannot be read as written."_s;
        for (qsizetype i = 0; i < parsed.size(); ++i) {
            if (parsed[i].compare(written[i], Qt::CaseInsensitive) != 0)
                return u"\""_s + written[i] + u"\" ("_s + header +
                       u") cannot be read as written."_s;
        }
        return {};
    };
    QStringList senders;
    if (QString problem = check(u"From"_s, senders); !problem.isEmpty())
        return notSentBecause(u"the sender address "_s + problem);
    if (senders.size() != 1)
        return notSentBecause(u"it has no single sender address."_s);
    qsizetype recipients = 0;
    for (const QString& header : {u"To"_s, u"Cc"_s, u"Bcc"_s}) {
        QStringList written;
        if (QString problem = check(header, written); !problem.isEmpty())
            return notSentBecause(problem);
        recipients += written.size();
    }
    if (recipients == 0)
        return notSentBecause(u"it has no recipient."_s);
    return {};
}

bool MailSender::connectClient(int account, QString& error) {
    const config::Account& a = ctx_.accounts[size_t(account)];
    envelopeSender_ = a.UserEmail.trimmed();
    client_ = std::make_unique<transport::smtp::SmtpClient>(
        transport_.outgoingSettings(a), &transport_.certificateTrust(), a.helo, a.SmtpAuthenticate);
    // The bar follows the bytes written (the data section: dots doubled, the final line).
    client_->onProgress = [this](qint64 written, qint64 total) {
        if (!progress_)
            return;
        if (total != maximum_) {
            maximum_ = total;
            progress_->setMaximum(total);
        }
        progress_->setValue(std::min(written, maximum_));
    };
    if (cancelled_) {
        error = cancelText();
        return false;
    }
    if (client_->connect())
        return true;
    error = cancelled_ ? cancelText() : client_->errorText();
    return false;
}

bool MailSender::transmit(const MailMessage& msg, const QStringList& envelope) {
    // What the client notes for itself about a send never leaves the machine, whatever road
    // the message took into the Queue.
    const QString delivery = QString::fromUtf16(compose::kDeliveryHeader);
    const QString queued = QString::fromUtf16(kQueuedCopiesHeader);
    const QString doubt = QString::fromUtf16(kMayHaveBeenSentHeader);
    if (msg.hasHeader(delivery) || msg.hasHeader(queued) || msg.hasHeader(doubt)) {
        MailMessage clean = msg;
        clean.removeHeader(delivery);
        clean.removeHeader(queued);
        clean.removeHeader(doubt);
        return transmit(clean, envelope);
    }
    // The bar runs to the size of what goes, known once the message is written out (once,
    // and sent from that), rather than to an estimate.
    const QByteArray bytes = transport::smtp::SmtpClient::messageBytes(msg);
    maximum_ = std::max<qint64>(bytes.size(), 1);
    if (progress_) {
        progress_->setValue(0);
        progress_->setMaximum(maximum_);
    }
    transmitError_.clear();
    if (const QString problem = transport::smtp::SmtpClient::headerSectionProblem(bytes);
        !problem.isEmpty()) {
        transmitError_ = problem;
        return false;
    }
    QStringList recipients = envelope;
    if (recipients.isEmpty()) {
        for (const QString& header : {u"To"_s, u"Cc"_s, u"Bcc"_s}) {
            for (const mime::Mailbox& box : msg.mailboxes(header))
                recipients.append(box.address);
        }
        recipients.removeAll(QString());
    }
    // The envelope sender is always the account's own address: a fake sender stays in From and
    // Reply-To, where it was meant to be, and the server neither refuses the mail for a sender it
    // does not know nor sends bounces to a made-up address.
    doubt_ = false;
    if (client_->send(envelopeSender_, recipients, bytes))
        return true;
    transmitError_ = client_->errorText();
    doubt_ = client_->mayHaveBeenSent();
    return false;
}

QString MailSender::transmitErrorText() const {
    // Also after Cancel the user has to know that the message may be on its way.
    if (cancelled_)
        return mayHaveBeenSent()
                   ? cancelText() + u' ' + QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)
                   : cancelText();
    if (mayHaveBeenSent())
        return transmitError_;
    return transmitError_.isEmpty() && client_ ? client_->errorText() : transmitError_;
}

void MailSender::disconnectClient() {
    if (!client_)
        return;
    client_->quit();
    client_.reset();
}

void MailSender::offerAddresses(const MailMessage& msg) {
    // checkAddressBook: every To and Cc address goes to the collected book.
    for (const QString& address : msg.toAddresses() + msg.ccAddresses())
        keys::collectAddress(ctx_, address);
}

void MailSender::logFailure(int account, const QString& reason) {
    const config::Account& a = ctx_.accounts[size_t(account)];
    addErrorLogEntry(ctx_, kSmtpConnectionFailure, a.UserEmail, reason, a.SmtpServerPassword);
}

int MailSender::sendSMTP(int account, Kind kind, MailMessage& msg, QString& error, bool encrypted) {
    kind_ = kind;
    cancelled_ = false;
    doubt_ = false;
    maximum_ = 0;
    error.clear();
    int result = 0;
    if (progress_)
        progress_->setCaption(kind == Kind::Send ? u"Sending Message "_s : u"Checking Server"_s);
    if (account < 0 || size_t(account) >= ctx_.accounts.size()) {
        error = u"There is no such account."_s;
        if (progress_)
            progress_->finished();
        return 0;
    }
    if (kind == Kind::Send) {
        // Checked before anything else: a message that cannot go costs no connection, and its
        // addresses are not collected.
        error = outgoingProblem(msg);
        if (error.isEmpty()) {
            for (const QString& to : msg.to())
                keys::collectRecipient(ctx_, to);
            offerAddresses(msg);
        }
    }
    if (error.isEmpty() && connectClient(account, error)) {
        if (kind == Kind::Test) {
            result = 1;
        } else {
            prepareOutgoing(msg);
            if (transmit(msg, {})) {
                result = 1;
                // The server has it: whatever comes now, the send succeeded.
                if (!encrypted && fileSentMessage(msg, {}, account).isEmpty())
                    error = u"The message was sent, but its copy could not be filed."_s;
            } else {
                error = transmitErrorText();
            }
        }
    }
    if (progress_) {
        if (maximum_ <= 0) {
            maximum_ = 1;
            progress_->setMaximum(maximum_);
        }
        progress_->setValue(maximum_);
    }
    QCoreApplication::processEvents();
    disconnectClient();
    if (result == 0)
        logFailure(account, error);
    if (progress_)
        progress_->finished();
    return result;
}

int MailSender::sendMultiple(const QStringList& files, int account) {
    kind_ = Kind::Send;
    cancelled_ = false;
    outcomes_.clear();
    int count = 0;
    if (progress_)
        progress_->setCaption(u"Sending Message "_s);
    if (account < 0 || size_t(account) >= ctx_.accounts.size()) {
        for (const QString& file : files)
            outcomes_[file] = u"There is no such account."_s;
        if (progress_)
            progress_->finished();
        return 0;
    }
    // Set when the batch cannot go on (lost connection, failed log-in, Cancel): the messages
    // after it are not tried.
    QString stopped;
    const qsizetype total = files.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString& path = files[i];
        if (stopped.isEmpty() && cancelled_)
            stopped = cancelText();
        if (!stopped.isEmpty()) {
            outcomes_[path] = stopped;
            continue;
        }
        MailMessage msg;
        if (!store::loadMessageFile(ctx_, path, msg)) {
            outcomes_[path] = notSentBecause(u"its file could not be read."_s);
            continue;
        }
        const auto describe = [&msg](const QString& why) {
            return u"\""_s + msg.subject() + u"\": "_s + why;
        };
        // Queued messages go as stored: nothing added, nothing removed.
        if (const QString problem = outgoingProblem(msg); !problem.isEmpty()) {
            outcomes_[path] = problem;
            logFailure(account, describe(problem));
            continue;
        }
        const std::optional<QueuedGroup> group = queuedGroupOf(msg);
        if (!group) {
            // A plain message never reaches a recipient who takes encrypted mail: it may have
            // come into the Queue from Drafts, or from before the Queue kept encrypted copies.
            if (const QString wanting = recipientsTakingEncryption(msg); !wanting.isEmpty()) {
                const QString why = notSentBecause(
                    wanting + u" take(s) encrypted mail, and this queued message is not "
                              "encrypted. Open it and send it from the editor."_s);
                outcomes_[path] = why;
                logFailure(account, describe(why));
                continue;
            }
        }
        // The last try may have reached the server: only the user knows whether it arrived.
        // Asked before the connection is made, so that it does not wait on the answers.
        QList<int> keptBack; // the copies of a group that stay in doubt, not sent this time
        if (group) {
            const QList<int> unsent = unsentCopies(path, *group);
            QList<int> doubtful;
            for (int index : copiesInDoubt(msg)) {
                if (unsent.contains(index))
                    doubtful.append(index);
            }
            for (int index : doubtful) {
                if (!ctx_.prompter().confirmYesNo(
                        sendAgainQuestion(msg.subject(), copyRecipients(*group, index))))
                    keptBack.append(index);
            }
            if (keptBack != copiesInDoubt(msg))
                markCopiesInDoubt(ctx_, path, keptBack);
            if (!unsent.isEmpty() && keptBack.size() == unsent.size()) {
                outcomes_[path] = notSentBecause(u"it may already have been sent."_s);
                continue;
            }
        } else if (msg.hasHeader(QString::fromUtf16(kMayHaveBeenSentHeader))) {
            if (!ctx_.prompter().confirmYesNo(sendAgainQuestion(msg.subject()))) {
                outcomes_[path] = notSentBecause(u"it may already have been sent."_s);
                continue;
            }
            // Off before the send: a copy filed in Sent carries no doubt.
            markMayHaveBeenSent(ctx_, path, false);
            msg.removeHeader(QString::fromUtf16(kMayHaveBeenSentHeader));
        }
        offerAddresses(msg);
        if (progress_)
            progress_->setCaption(u"Sending Message "_s + QString::number(i + 1) + u" of "_s +
                                  QString::number(total));
        QString error;
        doubt_ = false;
        if (!client_ && !connectClient(account, error)) {
            stopped = error;
            outcomes_[path] = error;
            logFailure(account, error);
            continue;
        }
        bool sent = false;
        if (group) {
            sent = sendQueuedGroup(path, msg, *group, keptBack, error);
        } else {
            sent = transmit(msg, {});
            if (!sent)
                error = transmitErrorText();
        }
        if (sent) {
            ++count;
            outcomes_[path] = QString();
            // Sent is final even when the move fails: the copy then stays in the Queue, and the
            // log says so, rather than the message being reported as not sent.
            const QString subject = msg.subject();
            const bool filed = group ? fileSentGroup(path, std::move(msg), account)
                                     : !fileSentMessage(msg, path, account).isEmpty();
            if (!filed)
                logFailure(account, u"\""_s + subject +
                                        u"\": the message was sent, but it could not be moved "
                                        "out of the Queue folder."_s);
            if (progress_)
                progress_->setValue(maximum_);
            QCoreApplication::processEvents();
            continue;
        }
        // A group marks the copy in doubt itself (sendQueuedGroup).
        if (mayHaveBeenSent() && !group)
            markMayHaveBeenSent(ctx_, path, true);
        outcomes_[path] = error;
        logFailure(account, describe(error));
        // A refusal while the session still stands costs only this message; the transaction
        // was reset and the next one goes on the same connection.
        if (cancelled_ || !client_ || !client_->isConnected())
            stopped = error;
    }
    disconnectClient();
    if (progress_)
        progress_->finished();
    return count;
}

QString MailSender::recipientsTakingEncryption(const MailMessage& msg) const {
    QStringList wanting;
    for (const compose::RecipientStatus& r : compose::recipientStatuses(
             ctx_, MailMessage::joinRecipients(msg.to()), MailMessage::joinRecipients(msg.cc()),
             MailMessage::joinRecipients(msg.bcc()))) {
        if (r.kind != compose::RecipientStatus::Kind::Plain)
            wanting.append(r.address);
    }
    return wanting.join(u", "_s);
}

bool MailSender::sendQueuedGroup(const QString& path, const MailMessage& readable,
                                 const QueuedGroup& group, const QList<int>& keptBack,
                                 QString& error) {
    // Every copy still to go must be at hand before the first one goes.
    QList<std::pair<QueuedGroup::Copy, MailMessage>> pending;
    QStringList heldBack;
    for (const QueuedGroup::Copy& c : group.encrypted) {
        if (QFileInfo::exists(queuedCopySentMark(path, c.index)))
            continue;
        if (keptBack.contains(c.index)) {
            heldBack.append(c.address);
            continue;
        }
        MailMessage copy;
        if (!loadQueuedCopy(ctx_, path, c.index, copy)) {
            error = notSentBecause(u"its encrypted copy for "_s + c.address +
                                   u" is missing or cannot be read. Open it and send it from the "
                                   "editor."_s);
            return false;
        }
        if (const QString problem = outgoingProblem(copy); !problem.isEmpty()) {
            error = problem;
            return false;
        }
        pending.append({c, std::move(copy)});
    }
    const bool plainToGo =
        !group.plain.isEmpty() && !QFileInfo::exists(queuedCopySentMark(path, 0));
    if (plainToGo && keptBack.contains(0))
        heldBack += group.plain;
    const auto markSent = [&path](int index) {
        const QString mark = queuedCopySentMark(path, index);
        if (!platform::writeFileAtomically(mark, {}))
            return false;
        if (index > 0)
            platform::secureRemoveFile(queuedCopyPath(path, index));
        return true;
    };
    // A copy cut after its final dot joins those in doubt: the Queue asks before it goes again,
    // and sends the others without asking.
    const auto failed = [&](int index) {
        error = transmitErrorText();
        if (mayHaveBeenSent()) {
            markCopiesInDoubt(ctx_, path, QList<int>(keptBack) << index);
            error = u"To "_s + copyRecipients(group, index) + u": "_s + error;
        }
        return false;
    };
    for (auto& [c, copy] : pending) {
        if (cancelled_) {
            error = cancelText();
            return false;
        }
        if (!transmit(copy, {c.address}))
            return failed(c.index);
        markSent(c.index);
    }
    if (plainToGo && !keptBack.contains(0)) {
        if (cancelled_) {
            error = cancelText();
            return false;
        }
        MailMessage plain = readable;
        removeQueueHeaders(plain);
        if (!transmit(plain, group.plain))
            return failed(0);
        markSent(0);
    }
    if (!heldBack.isEmpty()) {
        error = notSentBecause(u"it may already have been sent to "_s + heldBack.join(u", "_s) +
                               u"; it waits in the Queue for them."_s);
        return false;
    }
    return true;
}

bool MailSender::fileSentGroup(const QString& path, MailMessage readable, int account) {
    readable.removeHeader(QString::fromUtf16(kQueuedCopiesHeader));
    readable.removeHeader(QString::fromUtf16(kMayHaveBeenSentHeader));
    // Written once and filed from that text: a large message is not held twice.
    readable.reloadFromSaved();
    if (fileSentMessage(readable, {}, account).isEmpty())
        return false;
    store::deleteMessage(ctx_, path, true, 0, true, 1);
    removeQueuedCopies(path);
    return true;
}

int MailSender::sendCopies(int account, QList<compose::OutgoingCopy>& copies, QString& error) {
    kind_ = Kind::Send;
    cancelled_ = false;
    doubt_ = false;
    maximum_ = 0;
    error.clear();
    int sent = 0;
    if (progress_)
        progress_->setCaption(u"Sending Message "_s);
    if (account < 0 || size_t(account) >= ctx_.accounts.size()) {
        error = u"There is no such account."_s;
    } else {
        for (compose::OutgoingCopy& copy : copies) {
            prepareOutgoing(copy.message);
            if (error = outgoingProblem(copy.message); !error.isEmpty())
                break;
        }
        if (error.isEmpty() && connectClient(account, error)) {
            for (compose::OutgoingCopy& copy : copies) {
                if (cancelled_) {
                    error = cancelText();
                    break;
                }
                if (!transmit(copy.message, copy.envelope)) {
                    error = transmitErrorText();
                    break;
                }
                ++sent;
            }
            for (const QString& address :
                 copies.isEmpty() ? QStringList() : copies.front().message.toAddresses())
                keys::collectAddress(ctx_, address);
        }
    }
    QCoreApplication::processEvents();
    disconnectClient();
    if (sent < copies.size())
        logFailure(account, error);
    if (progress_)
        progress_->finished();
    return sent;
}

QString MailSender::sentTarget() const {
    QString target = store::getLocalSpecialFolder(ctx_, u"Sent"_s);
    if (ctx_.options.saveRepliesInOriginFolder && !replyOriginFolder.isEmpty() &&
        QFileInfo(replyOriginFolder).isDir() && store::isUserLocalFolder(ctx_, replyOriginFolder))
        target = withSlash(replyOriginFolder);
    return target;
}

QString MailSender::fileSentMessage(MailMessage& msg, const QString& sourceFile, int account) {
    Q_UNUSED(account);
    const QString target = sentTarget();
    QDir().mkpath(target);
    if (!sourceFile.isEmpty() && QFileInfo::exists(sourceFile)) {
        // The move keeps a date-formed name, with tick digits added when it is taken; anything
        // else is named from its Date header. What is new in the target is the moved file.
        const QString base = QFileInfo(sourceFile).completeBaseName();
        const QStringList filter{store::isDateFormedName(base) ? base + u"*.msg"_s : u"*.msg"_s};
        const QStringList before = QDir(target).entryList(filter, QDir::Files);
        if (store::copyMessagesToFolder(ctx_, {sourceFile}, target, true) != 1)
            return {};
        for (const QString& name : QDir(target).entryList(filter, QDir::Files)) {
            if (!before.contains(name))
                return target + name;
        }
        return {};
    }
    // A message the sender can read is filed readable. Only a message with the encrypted body
    // is looked at further (which decodes every attachment).
    if (msg.attachmentNames().contains(QString::fromUtf16(compose::kEncryptedBodyName)))
        compose::decryptReceivedMessage(ctx_, msg, false, compose::DecryptMode::Automatic);
    QString stored;
    store::StoreOptions options;
    options.baseName = store::makeMessageBaseName(QDateTime::currentDateTime()) + u'S';
    options.read = true;
    options.storedPath = &stored;
    const store::StoreResult result = store::storeMessage(ctx_, target, msg, options);
    return result == store::StoreResult::Failed ? QString() : stored;
}

QStringList queuedMessageNames(const store::StoreContext& ctx) {
    return QDir(store::getLocalSpecialFolder(ctx, u"Queue"_s))
        .entryList({u"*.msg"_s}, QDir::Files, QDir::Name);
}

bool confirmSendQueue(platform::Prompter& prompter, const QStringList& names) {
    if (names.isEmpty()) {
        prompter.warning(QString::fromUtf16(kNoQueuedMessagesText));
        return false;
    }
    return prompter.confirmYesNo(QString::fromUtf16(kConfirmSendQueueText));
}

QueueSendResult sendQueue(keys::KeysContext& ctx, MailTransport& transport,
                          const QStringList& names, int account, SendProgress* progress) {
    QueueSendResult result;
    const QString queue = store::getLocalSpecialFolder(ctx, u"Queue"_s);
    removeOrphanQueuedCopies(queue);
    QStringList files;
    for (const QString& name : names)
        files.append(queue + QFileInfo(name).fileName());
    result.listed = int(files.size());
    MailSender sender(ctx, transport, progress);
    result.sent = sender.sendMultiple(files, account);
    result.outcomes = sender.outcomes();
    result.cancelled = sender.cancelled();
    if (!result.cancelled && result.sent < result.listed) {
        result.warning = failedToSendText(result.listed - result.sent);
        ctx.prompter().warning(result.warning);
    }
    sender.clearCancelled();
    return result;
}

} // namespace qp::retrieval
