// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/MailTransport.h"

#include "crypto/EncryptedFiles.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/RetrievalView.h"
#include "store/FolderOperations.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"
#include "transport/pop3/Pop3Client.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTimer>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// Separates the six fields of a header cache line. headerLine blanks this character in the
// subject, sender and recipients, so that rowOfHeaderLine can split a line without ambiguity.
constexpr QChar kFieldSeparator = QChar(0x0F);

// A delete that could not put a message's copy in the local Trash.
const QString kKeptOnServer =
    u"These messages stay on the server because their copy could not be put in the local Trash:"_s;
const QString kServerDidNotSend = u"the server did not send the message"_s;
const QString kTrashNotWritten = u"the local Trash could not be written"_s;

// Stands in when the transport was given no view, so that callers can use view() without a null
// test. One object, built on first use, serves every transport.
RetrievalView& silentView() {
    static RetrievalView view;
    return view;
}

// New messages are asked for in groups of at most this many, or about this many bytes.
constexpr int kFetchBatchMessages = 64;
// The limit is tested before a message is added, so the last one may pass it: after 7 MB a 20 MB
// message still joins the batch, which then holds 27 MB. A message larger than the limit can
// therefore be fetched too.
constexpr qint64 kFetchBatchBytes = 8 * 1024 * 1024;

// The list date of an envelope: always "/" and ":", whatever the locale.
QString envelopeDate(const QByteArray& raw) {
    // A date that cannot be parsed gives an empty string; syncFolder takes that as a sign to use
    // the date of the fetched message instead.
    const QDateTime d = mime::MailMessage::parseDate(raw);
    return d.isValid() ? store::recordDate(d) : QString();
}

// An offline copy counts as held when its message and its record both have content: a copy
// written without its own flush may be left empty by a crash, and is then fetched again.
bool isCompleteCopy(const QString& messagePath) {
    // QFileInfo reports size 0 for a file that does not exist, so a missing copy and an empty one
    // are treated alike.
    const QFileInfo message(messagePath);
    if (message.size() <= 0)
        return false;
    return QFileInfo(message.absolutePath() + u'/' + message.completeBaseName() + u".inf"_s)
               .size() > 0;
}

bool hasEncryptedBody(const mime::MailMessage& m) {
    return m.attachmentNames().contains(QString::fromUtf16(store::kEncryptedBodyName));
}

} // namespace

// Builds one header cache line in the order subject, sender, date, size in KB, recipients, and a
// last field that joins the state letter to the UID: state U and UID 42 give "U42". Code that
// edits lines in place relies on this last field, so rowOfHeaderLine, updateHeaderFile and
// markHeaderLines must change along with it.
QString headerLine(const QString& subject, const QString& from, const QString& date,
                   qint64 sizeBytes, const QString& recipients, QChar state, const QString& uid) {
    const auto clean = [](QString s) {
        s.replace(kFieldSeparator, u' ');
        s.replace(u'\r', u' ');
        s.replace(u'\n', u' ');
        return s;
    };
    // Date and UID go in as they are, so the caller must pass them without the separator. The size
    // is rounded to two decimals in the locale's notation: 1536 bytes become 1.50, while 1000
    // bytes become 0.98 and are read back as 1003.
    return clean(subject) + kFieldSeparator + clean(from) + kFieldSeparator + date +
           kFieldSeparator + QLocale().toString(double(sizeBytes) / 1024.0, 'f', 2) +
           kFieldSeparator + clean(recipients) + kFieldSeparator + state + uid;
}

// The reverse of headerLine. Missing fields come back from value() as empty strings, so a short
// line still gives a row and never an index error.
display::MessageListRow rowOfHeaderLine(const QString& line) {
    const QStringList f = line.split(kFieldSeparator);
    display::MessageListRow row;
    row.online = true;
    row.info.subject = f.value(0);
    row.info.from = f.value(1);
    row.info.date = row.info.copyDate = f.value(2);
    bool ok = false;
    // The number has to be read with the same locale conventions it was written with; text that
    // does not parse gives size 0.
    const double kb = QLocale().toDouble(f.value(3), &ok);
    row.info.size = ok ? qint64(kb * 1024.0) : 0;
    row.info.recipient = f.value(4);
    const QString last = f.value(5);
    // An empty last field counts as read, so a damaged line does not raise the unread count.
    row.info.unseen = last.isEmpty() ? u'S' : last[0];
    row.info.uid = last.mid(1);
    row.info.result = true;
    row.address = row.info.uid;
    return row;
}

MailTransport::MailTransport(keys::KeysContext& ctx, RetrievalView* view,
                             transport::net::CertificateQuestion* question)
    : ctx_(ctx), view_(view), trust_(ctx, question) {}

MailTransport::~MailTransport() {
    closeIMAP();
    disconnectPOP3();
}

RetrievalView& MailTransport::view() {
    return view_ ? *view_ : silentView();
}

void MailTransport::status(const QString& text) {
    view().showStatus(1, text);
}

// Waits in a nested event loop so that the window keeps working. Other handlers can run during the
// wait and change this object's state, so callers should not rely on earlier checks afterwards.
// With 0 or less, only the events already pending are handled.
void MailTransport::waitPumping(int ms) {
    QCoreApplication::processEvents();
    if (ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
}

transport::net::ServerSettings MailTransport::incomingSettings(const config::Account& a) const {
    transport::net::ServerSettings s;
    s.host = a.Pop3ServerName;
    s.port = a.Pop3ServerPort;
    s.user = a.Id_Login_UserName;
    s.password = a.Pop3ServerPassword;
    // A timeout of zero or less in the options means 5000 ms here, so a connection is not left
    // without a limit.
    s.timeoutMs = ctx_.options.timeout > 0 ? ctx_.options.timeout : 5000;
    s.tls = transport::net::tlsModeOf(a.Pop3ServerSSL);
    s.account = a.UserEmail;
    // The hook runs last, on settings that are already filled in, so what it changes overrides the
    // account's values.
    if (adjustSettings)
        adjustSettings(s);
    return s;
}

transport::net::ServerSettings MailTransport::outgoingSettings(const config::Account& a) const {
    transport::net::ServerSettings s;
    s.host = a.SmtpServerName;
    s.port = a.SmtpServerPort;
    s.user = a.SmtpServerUser;
    s.password = a.SmtpServerPassword;
    s.timeoutMs = ctx_.options.timeout > 0 ? ctx_.options.timeout : 5000;
    s.tls = transport::net::tlsModeOf(a.SmtpSecurity);
    s.account = a.UserEmail;
    if (adjustSettings)
        adjustSettings(s);
    return s;
}

// ----------------------------------------------------------------------------------------
// Header cache

QString MailTransport::getHeadersFname(const HeaderIndexEntry& e) const {
    // Reads both the account and the folder of the entry, so they must be set before the call, as
    // saveHeaders does.
    return store::getTempFolder(ctx_) + store::nameDigest(e.account) + store::nameDigest(e.folder) +
           u".hds"_s;
}

// The login name must match exactly, the folder name in any case. Returns -1 when the folder has
// no entry, which saveHeaders takes as the request to add one.
int MailTransport::findIndexEntry(const QString& folder, const QString& account) const {
    for (size_t i = 0; i < index_.size(); ++i) {
        if (index_[i].account == account &&
            index_[i].folder.compare(folder, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Clears only what is held in memory; the header files on disk are not removed here. With no
// entries left, a folder's next synchronisation cannot take the shortcut through its cached list.
void MailTransport::forgetHeaderIndex() {
    index_.clear();
    listedHeaders_.clear();
    closeIMAP();
}

// Writes the header lines and ties them to n, the number of messages the server reported.
// syncFolder later compares that number with the server's to decide whether the cached list still
// serves. A negative k adds an index entry first; any other k must be a valid index.
void MailTransport::saveHeaders(const ImapRequest& data, const QStringList& tr, int n, int k) {
    if (k < 0) {
        if (data.n < 0 || data.n >= int(ctx_.accounts.size()))
            return;
        HeaderIndexEntry e;
        e.folder = data.folder;
        e.account = ctx_.accounts[size_t(data.n)].Id_Login_UserName;
        e.headersfile = getHeadersFname(e);
        index_.push_back(e);
        k = int(index_.size()) - 1;
    }
    crypto::saveEncryptedList(ctx_, tr, index_[size_t(k)].headersfile);
    index_[size_t(k)].n = n;
    // A value of 0 or less means the server's UIDVALIDITY is not known, and the one already stored
    // is kept.
    if (data.uidValidity > 0)
        index_[size_t(k)].uidValidity = data.uidValidity;
    listedHeaders_ = index_[size_t(k)].headersfile;
}

// Returns the UIDs of the lines marked read, which syncFolder hands to markReadOnServer. With show
// false the file is only read: neither the list on screen nor listedHeaders_ changes.
QList<qint64> MailTransport::loadHeaders(const QString& fname, bool show) {
    QStringList lines;
    crypto::loadEncryptedList(ctx_, lines, fname);
    std::vector<display::MessageListRow> rows;
    rows.reserve(size_t(lines.size()));
    QList<qint64> read;
    for (const QString& line : lines) {
        rows.push_back(rowOfHeaderLine(line));
        if (rows.back().info.unseen == u'S')
            read.append(rows.back().address.toLongLong());
    }
    if (show) {
        view().setMessageRows(std::move(rows));
        listedHeaders_ = fname;
    }
    return read;
}

// Needs the folder to be selected already. When the caller has not compared the flags itself, the
// list is first narrowed to what the server still has as unseen: with 5, 8 and 9 read here and 8
// and 12 unseen there, only 8 is marked.
void MailTransport::markReadOnServer(const QList<qint64>& readHere, bool serverStateKnown) {
    // Offline copies are fetched without touching the flags, so a message the user read here
    // is marked read on the server at the next contact with its folder.
    QList<qint64> unseenThere = readHere;
    if (!serverStateKnown && !readHere.isEmpty()) {
        const std::optional<QList<qint64>> unseen = imap_->searchUnseen();
        if (!unseen)
            return;
        const QSet<qint64> onServer(unseen->begin(), unseen->end());
        unseenThere.removeIf([&](qint64 uid) { return !onServer.contains(uid); });
    }
    // UIDs start at 1. A 0 comes from text that was not a number, as toLongLong returns it in
    // loadHeaders, and must not be sent to the server.
    unseenThere.removeIf([](qint64 uid) { return uid <= 0; });
    if (!unseenThere.isEmpty())
        imap_->storeSeen(unseenThere);
}

// Action 1 marks the single message `uid` as read; action 2 removes all of `uids`. Each action
// uses only its own argument. The whole file is read and written again either way.
void MailTransport::updateHeaderFile(const QString& fname, const QString& uid,
                                     const QStringList& uids, int action) {
    if (!QFileInfo::exists(fname))
        return;
    QStringList lines;
    if (!crypto::loadEncryptedList(ctx_, lines, fname))
        return;
    const auto uidOf = [](const QString& line) {
        // The UID begins two characters after the last separator, because the state letter lies
        // between: a last field "U42" gives "42".
        const qsizetype sep = line.lastIndexOf(kFieldSeparator);
        return line.mid(sep + 2);
    };
    if (action == 1) {
        for (QString& line : lines) {
            if (uidOf(line) == uid) {
                const qsizetype sep = line.lastIndexOf(kFieldSeparator);
                if (sep >= 0 && sep + 1 < line.size())
                    line[sep + 1] = u'S';
                break;
            }
        }
        crypto::saveEncryptedList(ctx_, lines, fname);
        return;
    }
    if (action == 2) {
        QStringList kept;
        for (const QString& line : lines) {
            if (!uids.contains(uidOf(line)))
                kept.append(line);
        }
        crypto::saveEncryptedList(ctx_, kept, fname); // an empty list removes the file
        // Keeps the index in step with the shortened list. If 3 of 10 lines go, n becomes 7, and a
        // server that also reports 7 is served from the cache. An emptied list has no file left,
        // so n becomes -1, which no server count equals, and the next synchronisation reads the
        // envelopes.
        for (HeaderIndexEntry& e : index_) {
            if (e.headersfile == fname)
                e.n = kept.isEmpty() ? -1 : int(kept.size());
        }
    }
}

// Sets the state letter of several messages in one pass. Lines without a state letter are skipped,
// and the file is encrypted and written again only if at least one letter really changed.
void MailTransport::markHeaderLines(const QString& fname, const QStringList& uids, bool seen) {
    QStringList lines;
    if (uids.isEmpty() || !QFileInfo::exists(fname) ||
        !crypto::loadEncryptedList(ctx_, lines, fname))
        return;
    const QSet<QString> wanted(uids.cbegin(), uids.cend());
    bool changed = false;
    for (QString& line : lines) {
        const qsizetype sep = line.lastIndexOf(kFieldSeparator);
        if (sep < 0 || sep + 1 >= line.size() || !wanted.contains(line.mid(sep + 2)))
            continue;
        const QChar mark = seen ? u'S' : u'U';
        changed = changed || line[sep + 1] != mark;
        line[sep + 1] = mark;
    }
    if (changed)
        crypto::saveEncryptedList(ctx_, lines, fname);
}

// Lists a folder from its offline copies alone, without contacting the server. The copies are
// found by the two digests in their file names, the same ones syncFolder puts there. Copies whose
// record cannot be read are left out of the list and the count. The result is 1 even when there
// are none.
int MailTransport::showOfflineTempMessages(ImapRequest& data) {
    if (data.n < 0 || data.n >= int(ctx_.accounts.size()))
        return 0;
    const QString email = ctx_.accounts[size_t(data.n)].UserEmail;
    const QString key =
        store::nameDigest(email.toUpper()) + store::nameDigest(data.actualfolder.toUpper());
    const QString temp = store::getTempFolder(ctx_);
    std::vector<display::MessageListRow> rows;
    data.unseen = 0;
    for (const QString& name : QDir(temp).entryList({u"*.msg"_s}, QDir::Files, QDir::Unsorted)) {
        if (!name.contains(key))
            continue;
        display::MessageListRow row;
        row.info = store::readOfflineInfo(ctx_, temp + name);
        if (!row.info.result)
            continue;
        row.online = true;
        row.address = row.info.uid;
        if (row.info.unseen == u'U')
            ++data.unseen;
        rows.push_back(std::move(row));
    }
    data.result = 1;
    const int count = int(rows.size());
    view().setMessageRows(std::move(rows));
    return count;
}

// Compares the number of local records with the count from the synchronisation. When they are
// equal the list stays as it is; otherwise it is replaced by what is on disk. A failed
// synchronisation with count 0 and 12 records held thus shows those 12.
void MailTransport::checkForOfflineMessages(ImapRequest& data, int count) {
    if (data.n < 0 || data.n >= int(ctx_.accounts.size()))
        return;
    const QString email = ctx_.accounts[size_t(data.n)].UserEmail;
    QString mailbox = data.folder;
    mailbox.replace(u"[Gmail]"_s, u"Gmail"_s);
    // The key has to equal the one in the file names, which syncFolder builds from the local path
    // in upper case. The server's "[Gmail]" is therefore turned into the "Gmail" of local paths
    // first.
    const QString key =
        store::nameDigest(email.toUpper()) + store::nameDigest((email + u'/' + mailbox).toUpper());
    const QString temp = store::getTempFolder(ctx_);
    QStringList records;
    for (const QString& name : QDir(temp).entryList({u"*.inf"_s}, QDir::Files, QDir::Unsorted)) {
        if (name.contains(key))
            records.append(name);
    }
    if (records.size() == count)
        return;
    QSet<QString> listedUids;
    bool headersLoaded = false;
    if (!listedHeaders_.isEmpty()) {
        QStringList lines;
        headersLoaded = crypto::loadEncryptedList(ctx_, lines, listedHeaders_);
        for (const QString& line : lines)
            listedUids.insert(rowOfHeaderLine(line).info.uid);
    }
    data.unseen = 0;
    std::vector<display::MessageListRow> rows;
    for (const QString& name : records) {
        display::MessageListRow row;
        row.info = store::readInfoFromFile(ctx_, temp + name);
        const QString msg = temp + QFileInfo(name).completeBaseName() + u".msg"_s;
        // These rows are addressed by the path of the copy, not by UID as in the other lists,
        // because the server may no longer have the message.
        row.address = msg;
        row.info.uid = store::getUidOfCacheFile(msg);
        // Online when the server listed it at the last synchronisation.
        row.online = headersLoaded && listedUids.contains(row.info.uid);
        if (row.info.unseen == u'U')
            ++data.unseen;
        rows.push_back(std::move(row));
    }
    view().setMessageRows(std::move(rows));
}

// Offline mode is refused while no message copy is held, since there would be nothing to show; the
// tick is then taken back and false returned. Leaving offline mode always succeeds.
bool MailTransport::setOfflineMode(bool ticked) {
    if (ticked && QDir(store::getTempFolder(ctx_)).entryList({u"*.msg"_s}, QDir::Files).isEmpty()) {
        status(loadMessage(resources::MsgOfflineCacheEmpty));
        offlineMode_ = false;
        view().setOfflineModeTicked(false);
        return false;
    }
    offlineMode_ = ticked;
    view().setOfflineModeTicked(ticked);
    return true;
}

void MailTransport::removeFolderListFile(int account) {
    if (account < 0 || account >= int(ctx_.accounts.size()))
        return;
    platform::secureRemoveFile(
        store::getOnlineFolderListFile(ctx_, ctx_.accounts[size_t(account)]));
}

// No value means that the account is unknown or the listing did not finish. An empty list is a
// different answer: the server was asked and named no folders.
std::optional<QStringList> MailTransport::fetchFolderList(int account) {
    if (account < 0 || account >= int(ctx_.accounts.size()))
        return std::nullopt;
    ImapFolderList listed =
        listFolders(account, store::getOnlineFolderListFile(ctx_, ctx_.accounts[size_t(account)]));
    if (listed.status != ImapStatus::Done)
        return std::nullopt;
    return listed.names;
}

// ----------------------------------------------------------------------------------------
// The connection

bool MailTransport::imapConnected() const {
    return imap_ && imap_->isConnected();
}

// Only ends the exchanges; the client objects stay alive. Code that is still inside a call on one
// of them can return through it, and closeIMAP destroys the IMAP client later.
void MailTransport::abortConnections() {
    if (imap_)
        imap_->abort();
    if (pop_)
        pop_->abort();
}

void MailTransport::closeIMAP() {
    if (imap_) {
        // Events that the disconnect raises are handled before the client is destroyed, so that
        // none of them reaches a deleted object.
        imap_->disconnect();
        QCoreApplication::processEvents();
        imap_.reset();
    }
    IMAPWorking = -1;
}

void MailTransport::replaceFilesByUids(QStringList& tr) const {
    // Offline copies stand for their UIDs; other files (uploads) stay paths.
    const QDir temp(store::getTempFolder(ctx_));
    for (QString& entry : tr) {
        // Only files directly in the temporary folder are replaced. An entry that names no file,
        // such as one that is a UID already, passes unchanged.
        const QFileInfo info(entry);
        if (info.isFile() && QDir(info.absolutePath()) == temp)
            entry = store::getUidOfCacheFile(entry);
    }
}

// Runs on each message after its download. Decryption comes first, so that the date repair and the
// forwarding rules see the readable message. With `badenc` null the decryption chooses its own
// mode; otherwise the mode follows from whether the message has an encrypted body, and failures
// are counted there.
bool MailTransport::prepareDownloaded(mime::MailMessage& Msg, int account, int* badenc) {
    if (steps.decryptReceivedMessage) {
        DecryptMode mode = DecryptMode::Automatic;
        if (badenc) {
            const bool encrypted = hasEncryptedBody(Msg);
            mode = encrypted ? DecryptMode::Encrypted : DecryptMode::Plain;
        }
        // A result of 0 is only counted. The message still goes through the remaining steps and is
        // kept, and the function returns true.
        if (steps.decryptReceivedMessage(Msg, mode) == 0 && badenc)
            ++*badenc;
    }
    // Date repair: mail dated 1990 or earlier gets the time it arrived.
    const QDateTime date = Msg.date();
    // A message dated in December 1990 is changed, one from January 1991 is not. An invalid date
    // is left alone.
    if (date.isValid() && date.date().year() <= 1990)
        Msg.setDate(QDateTime::currentDateTime());
    if (steps.applyForwardingRules)
        steps.applyForwardingRules(Msg, account);
    return true;
}

// Loads a single message into Msg. Returns 1 when it is loaded, 0 when the folder cannot be
// selected or the connection was lost, and 2 when the message itself cannot be had or parsed. Msg
// keeps its old content until the new bytes have arrived.
int MailTransport::fetchOne(ImapRequest& data, mime::MailMessage& Msg, bool markRead) {
    if (!imap_->select(data.folder))
        return 0;
    bool ok = false;
    const qint64 uid = data.UID.toLongLong(&ok);
    // A UID that is not a number is not asked for; it ends up in the same branch as a message the
    // server does not have.
    auto raw = ok ? imap_->fetchMessage(uid) : std::nullopt;
    if (!raw) {
        // A dropped connection is not "the server no longer has it".
        return imap_->connectionLost() ? 0 : 2;
    }
    // The fetch left the flags alone: the user reads the message now. A refusal changes
    // nothing for the copy on screen.
    if (markRead)
        imap_->storeSeen({uid});
    Msg.clear();
    if (!Msg.loadFromBytes(*raw))
        return 2;
    prepareDownloaded(Msg, data.n, nullptr);
    return 1;
}

// Returns the server's message count, not the number of messages retrieved: it is the same after a
// cancel or a failed envelope fetch, and 0 when the folder cannot be selected. `tr` receives the
// header lines, and a negative `slot` means the folder has no index entry yet. Option 5 forces a
// full pass; option 6 works without showing rows.
int MailTransport::syncFolder(ImapRequest& data, QStringList& tr, mime::MailMessage& Msg,
                              int slot) {
    RetrievalView& v = view();
    if (!imap_->select(data.folder))
        return 0;
    const int count = int(imap_->messageCount());
    int ret = count;
    data.uidValidity = imap_->uidValidity();
    if (slot >= 0)
        index_[size_t(slot)].uidValidity = data.uidValidity;
    if (slot >= 0) {
        // An unchanged count takes the list from the header cache and skips the envelopes: 120
        // cached and 120 on the server means no further fetch. `tr` is not filled on this way out.
        // The read marks are still compared with the server's, as no flags were fetched.
        if (index_[size_t(slot)].n == count && data.options != 5) {
            markReadOnServer(loadHeaders(index_[size_t(slot)].headersfile, data.options != 6),
                             false);
            return ret;
        }
    }
    std::vector<transport::imap::ImapFetch> envelopes;
    if (!imap_->fetchEnvelopes(envelopes))
        return ret;
    // Clears a cancel left over from an earlier operation, which would otherwise stop this one
    // after its first message.
    ctx_.cancel.reset();
    data.unseen = 0;
    data.badenc = 0;
    const config::Account& account = ctx_.accounts[size_t(data.n)];
    const QString total = QString::number(envelopes.size());
    tr.clear();
    bool stopped = false;
    int stored = 0;
    // Which messages are held already, so that the new ones can be asked for several at a time.
    const QString temp = store::getTempFolder(ctx_);
    // A copy's name is its UID followed by the digests of address and folder. This lets a copy be
    // found from the envelope alone, and the offline lists find all copies of a folder by the
    // tail.
    const QString nameTail = store::nameDigest(account.UserEmail.toUpper()) +
                             store::nameDigest(data.actualfolder.toUpper()) + u".msg"_s;
    // Both vectors run parallel to `envelopes` and are filled before any download. They are not
    // updated as copies are stored, which is harmless because the loop and the batches only move
    // forward.
    std::vector<QString> paths(envelopes.size());
    std::vector<bool> held(envelopes.size());
    for (size_t i = 0; i < envelopes.size(); ++i) {
        paths[i] = temp + uidText(envelopes[i].uid) + nameTail;
        held[i] = isCompleteCopy(paths[i]);
    }
    QHash<qint64, QByteArray> prefetched;
    QList<qint64> readHere; // held copies read here that the server still has as unseen
    // Gives the body of message i, requesting a new batch only when it has not arrived yet. 200
    // small new messages take four requests, at the 1st, 65th, 129th and 193rd. A message the
    // server left out is asked for once more as the head of a new batch, and then given up with no
    // value.
    const auto fetchNew = [&](size_t i) -> std::optional<QByteArray> {
        const qint64 wanted = envelopes[i].uid;
        if (!prefetched.contains(wanted)) {
            // One request for the next new messages: the server streams them while each is
            // stored, instead of a round trip per message.
            QList<qint64> batch;
            qint64 bytes = 0;
            for (size_t j = i; j < envelopes.size() && batch.size() < kFetchBatchMessages &&
                               bytes < kFetchBatchBytes;
                 ++j) {
                if (held[j])
                    continue;
                batch.append(envelopes[j].uid);
                // An unknown size is negative and counts as 0, so it cannot lower the total and
                // let the batch grow past its limit.
                bytes += std::max<qint64>(envelopes[j].size, 0);
            }
            imap_->fetchMessages(batch, [&](qint64 uid, QByteArray& message) {
                prefetched.insert(uid, std::move(message));
            });
        }
        const auto it = prefetched.find(wanted);
        if (it == prefetched.end())
            return std::nullopt;
        QByteArray message = std::move(*it);
        prefetched.erase(it);
        return message;
    };
    for (size_t i = 0; i < envelopes.size(); ++i) {
        const transport::imap::ImapFetch& env = envelopes[i];
        const QString uid = uidText(env.uid);
        const QString& path = paths[i];
        QString subject, from, date, recipients;
        qint64 size = 0;
        QChar state;
        if (held[i]) {
            const store::MessageRecord info = store::readOfflineInfo(ctx_, path);
            subject = info.subject;
            from = info.from;
            recipients = info.recipient;
            date = info.date;
            size = info.size;
            state = info.unseen;
            // For a held copy the local state wins. It is reported to the server only if the flags
            // were really sent: missing flags say nothing about whether the message is unseen.
            if (state == u'S' && env.flags && !env.seen())
                readHere.append(env.uid);
        } else {
            ++data.new_;
            subject = env.envelope->decodedSubject();
            from = env.envelope->fromText();
            date = envelopeDate(env.envelope->date);
            recipients = env.envelope->toText();
            size = env.size >= 0 ? env.size : 0;
            state = env.seen() ? u'S' : u'U';
            status(loadMessage(resources::MsgRetrievingMessage) + QString::number(i + 1) +
                   loadMessage(resources::MsgOfWord) + total +
                   loadMessage(resources::MsgPressEscapeCancel));
            // When the body is missing but the connection holds, the message is still listed from
            // its envelope. It has no offline copy then, so a later full pass asks for it again.
            auto raw = fetchNew(i);
            if (!raw && imap_->connectionLost()) {
                // The connection is gone: told once, and the header cache is left as it was so
                // that the next synchronisation fetches what is missing.
                ctx_.prompter().information(formatMessage(resources::MsgImapFetchError, {subject}));
                --data.new_; // not retrieved: it is new again next time
                stopped = true;
                break;
            }
            if (raw) {
                Msg.clear();
                Msg.loadFromBytes(*raw);
                raw->clear();
                if (hasEncryptedBody(Msg))
                    status(formatMessage(resources::MsgMessageDBeingVerified,
                                         {QString::number(i + 1)}));
                prepareDownloaded(Msg, data.n, &data.badenc);
                store::StoreOptions o;
                // The stored file must get exactly the name in `path`, because isCompleteCopy
                // looks there to see that the message is held.
                o.baseName = QFileInfo(path).completeBaseName();
                o.defaultRecipients = account.UserEmail;
                o.read = state == u'S';
                // Each UID needs its own copy. If one of two equal messages were turned away as a
                // duplicate, it would never count as held and every full pass would download it
                // again.
                o.skipDuplicateCheck = true;
                o.written = collecting ? &retrievalFiles : nullptr;
                // One flush after the loop instead of two per message; a copy that a crash
                // leaves empty is fetched again (isCompleteCopy).
                o.durability = platform::Durability::Deferred;
                if (store::storeMessage(ctx_, QFileInfo(path).absolutePath(), Msg, o) ==
                    store::StoreResult::Stored)
                    ++stored;
                // Fills what the envelope left empty from the message itself, after decryption, so
                // that the row and the header line show the same text.
                if (subject.isEmpty())
                    subject = Msg.subject();
                if (from.isEmpty())
                    from = Msg.from();
                if (date.isEmpty() && Msg.date().isValid())
                    date = store::recordDate(Msg.date());
                if (recipients.isEmpty())
                    recipients = Msg.toAddresses().join(u", "_s);
            }
        }
        if (state == u'U')
            ++data.unseen;
        if (data.options != 6) {
            display::MessageListRow row;
            row.online = true;
            row.info.subject = subject;
            row.info.from = from;
            row.info.date = row.info.copyDate = date;
            row.info.size = size;
            row.info.recipient = recipients;
            row.info.unseen = state;
            row.info.uid = uid;
            row.info.result = true;
            row.address = uid;
            v.addMessageRow(row);
        }
        tr.append(headerLine(subject, from, date, size, recipients, state, uid));
        // Lets the Escape key and the window's events through, which is how the cancel flag can
        // get set. The flag is tested only after a message is fully handled, so a cancel leaves no
        // half-processed message.
        QCoreApplication::processEvents();
        if (ctx_.cancel.isRequested()) {
            stopped = true;
            break;
        }
    }
    if (!imap_->connectionLost())
        markReadOnServer(readHere, true);
    // The copies are on the disk before the header cache that lists them.
    if (stored > 0)
        platform::syncFileSystemOf(store::getTempFolder(ctx_));
    // A partial list is not saved. If the cache holds 100 messages, the server has 105 and the
    // user stops at the 103rd, the entry keeps 100; the next count differs again, and the copies
    // stored so far are found on disk instead of being fetched.
    if (!stopped)
        saveHeaders(data, tr, ret, slot);
    if (data.options != 6)
        v.showUnreadCount(data.actualfolder, data.unseen);
    return ret;
}

// Deletes the messages with the UIDs in `tr`, and the folder too when asked. Returns 1 only if
// nothing had to stay behind; after a partial success it is 0, and deletedUids tells which
// messages left. No Trash copies are made when the folder is the Trash itself or with option 3.
int MailTransport::deleteMessages(ImapRequest& data, QStringList& tr, int slot,
                                  const QString& trash, bool deleteFolder) {
    config::Account& account = ctx_.accounts[size_t(data.n)];
    if (!imap_->select(data.folder))
        return 0;
    const bool copies = data.folder.compare(trash, Qt::CaseInsensitive) != 0 && data.options != 3;
    const QString trashFolder = store::getLocalSpecialFolder(ctx_, u"Trash"_s);
    if (copies)
        QDir().mkpath(trashFolder);
    // The Trash files made during this run. They are removed again if the user cancels, the
    // connection ends or the server refuses the delete, so that a message still in its folder does
    // not also appear in Trash.
    QStringList remembered;
    const auto dropRemembered = [&] {
        for (int i = 0; i < remembered.size(); ++i)
            store::deleteMessage(ctx_, remembered[i], true, i, true, int(remembered.size()));
    };
    // Only a message whose Trash copy was made leaves the server; the others stay, with their
    // offline copies and header cache lines, and the user is told why.
    QStringList deletable = copies ? QStringList() : tr;
    QStringList kept;
    ctx_.cancel.reset();
    const int n = int(tr.size());
    if (copies) {
        // What a copy added is found by comparing the folder's names before and after: {a} and
        // then {a, b} means b is new. If no new name appears, the copy counts as not made and the
        // server is asked for the message.
        const auto trashNames = [&] {
            const QStringList names = QDir(trashFolder).entryList({u"*.msg"_s}, QDir::Files);
            return QSet<QString>(names.begin(), names.end());
        };
        for (int i = 0; i < n; ++i) {
            status(loadMessage(resources::MsgDeletingTheMessage) + QString::number(i + 1) +
                   loadMessage(resources::MsgOfWord) + QString::number(n) +
                   loadMessage(resources::MsgPressEscapeCancel));
            const QString cached =
                store::getOnlineCacheFile(ctx_, tr[i], account.UserEmail, data.actualfolder);
            QString why;
            bool copied = false;
            if (QFileInfo::exists(cached)) {
                const QSet<QString> before = trashNames();
                store::copyMessagesToFolder(ctx_, {cached}, trashFolder, true);
                for (const QString& name : trashNames() - before) {
                    remembered.append(trashFolder + name);
                    copied = true;
                }
            }
            // A copy that could not be made from the offline copy is made from the server's.
            if (!copied) {
                if (auto raw = imap_->fetchMessage(tr[i].toLongLong())) {
                    mime::MailMessage m;
                    m.loadFromBytes(*raw);
                    // The seen state is not part of the message bytes and has to be asked for
                    // separately; without an answer the Trash copy is stored as unread.
                    const auto seen = imap_->fetchSeenByUid(tr[i].toLongLong());
                    QString stored;
                    store::StoreOptions o;
                    o.baseName = store::makeMessageBaseName(
                        m.date().isValid() ? m.date() : QDateTime::currentDateTime());
                    o.read = seen.value_or(false);
                    o.storedPath = &stored;
                    switch (store::storeMessage(ctx_, trashFolder, m, o)) {
                    case store::StoreResult::Stored:
                        remembered.append(stored);
                        copied = true;
                        break;
                    // Counts as copied but is not added to `remembered`: that file was in Trash
                    // before this run and must survive when the run is undone.
                    case store::StoreResult::Duplicate: // the same message is in Trash already
                        copied = true;
                        break;
                    case store::StoreResult::Failed:
                        why = kTrashNotWritten;
                        break;
                    }
                } else {
                    why = kServerDidNotSend + (imap_->errorText().isEmpty()
                                                   ? QString()
                                                   : u" ("_s + imap_->errorText() + u')');
                }
            }
            // A kept entry is the UID, a line break and the reason. tellKeptMessages splits it at
            // the first break, so the UID part must not contain one.
            if (copied)
                deletable.append(tr[i]);
            else
                kept.append(tr[i] + u'\n' + why);
            QCoreApplication::processEvents();
            // Nothing has been deleted on the server up to this point, so dropping the new Trash
            // copies is enough to undo the run.
            if (ctx_.cancel.isRequested() || !imap_->isConnected()) {
                dropRemembered();
                return 0;
            }
        }
    }
    if (tr.isEmpty())
        return 1;
    if (!kept.isEmpty())
        tellKeptMessages(kept, slot, account.UserEmail);
    if (deletable.isEmpty())
        return 0;
    const QList<qint64> uids = uidNumbers(deletable);
    if (!imap_->deleteUids(uids)) {
        dropRemembered();
        addErrorLogEntry(ctx_, kImapDeleteFailure, account.UserEmail);
        return 0;
    }
    // Set only after the server accepted the delete. The header cache then loses exactly these
    // lines, while those of the kept messages remain.
    deletedUids = deletable;
    int ret = kept.isEmpty() ? 1 : 0;
    if (slot >= 0)
        updateHeaderFile(index_[size_t(slot)].headersfile, {}, deletable, 2);
    // The folder is selected afresh and only these UIDs are expunged. A failure here is logged but
    // leaves the result as it is.
    if (!imap_->select(data.folder) || !imap_->expunge(uids))
        addErrorLogEntry(ctx_, kImapExpungeFailure, account.UserEmail);
    // A folder that still holds a message the user keeps is not deleted.
    if (deleteFolder && kept.isEmpty()) {
        imap_->closeMailbox();
        if (!imap_->remove(data.folder))
            ret = 0;
    }
    return ret;
}

// Gathers all kept messages into one warning and one log entry. A message is named by its subject
// when the header cache knows it, as in - "Invoice": the local Trash could not be written;
// otherwise by its UID.
void MailTransport::tellKeptMessages(const QStringList& kept, int slot, const QString& email) {
    // The user knows a message by its subject; the header cache has it for a listed folder.
    QHash<QString, QString> subjects;
    QStringList lines;
    if (slot >= 0 && crypto::loadEncryptedList(ctx_, lines, index_[size_t(slot)].headersfile)) {
        for (const QString& line : lines) {
            const display::MessageListRow row = rowOfHeaderLine(line);
            subjects.insert(row.address, row.info.subject);
        }
    }
    QString text = kKeptOnServer;
    for (const QString& entry : kept) {
        const QString uid = entry.section(u'\n', 0, 0);
        const QString subject = subjects.value(uid);
        text += u"\n- "_s + (subject.isEmpty() ? u"UID "_s + uid : u'"' + subject + u'"') +
                u": "_s + entry.section(u'\n', 1);
    }
    addErrorLogEntry(ctx_, kImapDeleteFailure, email);
    ctx_.prompter().warning(text);
}

// Appends the message files in `tr` to the server's folder. uploadedFiles names those the server
// accepted; it is the measure of what went, because a cancel also ends with 1 and files that
// cannot be loaded are passed over.
int MailTransport::uploadMessages(ImapRequest& data, QStringList& tr, int slot) {
    if (!imap_->select(data.folder))
        return 0;
    const bool markSeen = ctx_.prompter().confirmYesNo(loadMessage(resources::MsgMarkUploadedSeen));
    ctx_.cancel.reset();
    // The UIDs in the folder before the upload. append() is used only for success or failure, so
    // the uploaded messages are found afterwards as those not in this set: {1, 2} before and {1,
    // 2, 3} after marks 3. Without the snapshot every message would look new, which is why a
    // failed fetch ends the upload before it starts.
    QSet<qint64> before;
    if (markSeen) {
        std::vector<transport::imap::ImapFetch> envelopes;
        if (!imap_->fetchEnvelopes(envelopes))
            return 0;
        for (const auto& e : envelopes)
            before.insert(e.uid);
    }
    const int n = int(tr.size());
    for (int i = 0; i < n; ++i) {
        status(loadMessage(resources::MsgUploadingTheMessage) + QString::number(i + 1) +
               loadMessage(resources::MsgOfWord) + QString::number(n) +
               loadMessage(resources::MsgPressEscapeCancel));
        mime::MailMessage m;
        if (!store::loadMessageFile(ctx_, tr[i], m))
            continue;
        // Where a spam copy came from is this client's own note.
        m.removeHeader(QString::fromUtf16(mime::kHeaderJunkOrigin));
        if (!imap_->append(data.folder, m.saveToBytes()))
            return 0;
        uploadedFiles.append(tr[i]);
        QCoreApplication::processEvents();
        if (ctx_.cancel.isRequested())
            break;
    }
    if (markSeen) {
        std::vector<transport::imap::ImapFetch> envelopes;
        // Selecting again brings the folder's state up to date, so that the envelopes include the
        // messages just appended.
        if (imap_->select(data.folder) && imap_->fetchEnvelopes(envelopes)) {
            QList<qint64> fresh;
            for (const auto& e : envelopes) {
                if (!before.contains(e.uid))
                    fresh.append(e.uid);
            }
            if (!fresh.isEmpty())
                imap_->storeSeen(fresh);
        }
    }
    // No server count equals -1, so the next synchronisation reads the envelopes and lists the
    // uploaded messages instead of showing the old cache.
    if (slot >= 0)
        index_[size_t(slot)].n = -1;
    return 1;
}

// Shows a folder in steps that build on each other: synchronise, fall back to the offline copies,
// warn if there was no connection, then filter spam from the rows now listed. The list is emptied
// first, so an early return leaves it blank.
int MailTransport::showOnlineMessages(const QString& path, bool download) {
    RetrievalView& v = view();
    v.clearMessageList();
    listedHeaders_.clear();
    const qsizetype slash = path.indexOf(u'/');
    if (slash < 0)
        return 0; // an account node
    const int account = store::getAccountOfLocation(ctx_, path);
    if (account < 0)
        return 0;
    const QString email = ctx_.accounts[size_t(account)].UserEmail;
    v.showStatus(0, email);
    v.showStatus(1, QString());
    ImapRequest d;
    d.kind = opSyncFolder;
    d.n = account;
    // With `download` the full pass is forced; otherwise syncFolder may answer from the header
    // cache when the count is unchanged.
    d.options = download ? 5 : 0;
    d.actualfolder = path;
    d.folder = store::getImapFolderName(path);
    // The bare "/Gmail" node only groups other folders and cannot be opened on the server; a
    // folder below it, such as "/Gmail/Sent", can.
    const bool fetchable = path.contains(u'@') && path.mid(slash) != u"/Gmail"_s;
    int count = 0;
    if (fetchable && !d.folder.isEmpty()) {
        status(loadMessage(resources::MsgScanningOnlineFolder));
        v.setBusy(true);
        QStringList tr;
        count = runSync(d, tr);
    }
    // Also runs when nothing was synchronised: count is 0 then, and any offline copies of the
    // folder are shown.
    checkForOfflineMessages(d, count);
    if (d.result == -1 && !offlineMode_ && ctx_.options.autoCheckIMAP)
        ctx_.prompter().warning(formatMessage(resources::MsgCannotConnectTo, {email}) + u'\n' +
                                loadMessage(resources::MsgShowingOfflineMessages));
    if (count > 0 && steps.folderSpamPass && steps.spamFilterLoaded && steps.spamFilterLoaded() &&
        ctx_.options.CheckSPAM) {
        // The spam pass receives the request itself and may change its result, but the caller is
        // to learn how the listing went, so that value is put back.
        const int listed = d.result;
        const QStringList spam = steps.folderSpamPass(v.listedRows(), d);
        d.result = listed;
        if (!spam.isEmpty()) {
            v.removeListedRows(spam);
            v.refreshSpamCaption();
            v.showSpamNotice(int(spam.size()));
        }
    }
    v.setBusy(false);
    return d.result;
}

} // namespace qp::retrieval
