// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/SpamChecks.h"

#include "compose/ReceivedDecryption.h"
#include "crypto/EncryptedFiles.h"
#include "keys/AddressBooks.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/ImapRequest.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/FolderOperations.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/imap/MailboxName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;

spam::SpamLists spamListsOf(keys::KeysContext& ctx) {
    spam::SpamLists lists;
    lists.white = ctx.lists.whiteList.lines;
    lists.black = ctx.lists.blackList.lines;
    lists.spamWords = ctx.lists.spamWords;
    lists.goodWords = ctx.lists.notSpamWords;
    if (!ctx.personalBook || !ctx.collectedBook)
        keys::loadAddressBooks(ctx, 0);
    for (const auto* book : {&ctx.personalBook, &ctx.collectedBook}) {
        if (!*book)
            continue;
        for (const QString& line : **book) {
            if (const auto contact = keys::parseContact(line))
                lists.contactAddresses.append(contact->email);
        }
    }
    return lists;
}

namespace {

constexpr char16_t kImapJunkMoveFailure[] = u"IMAP JUNK MOVE FAILURE";
constexpr char16_t kImapInboxReturnFailure[] = u"IMAP INBOX RETURN FAILURE";
constexpr QChar kFieldSeparator = QChar(0x0F);

// ----- How far each online folder has been checked -----

struct CheckedUpTo {
    qint64 uidValidity = 0;
    qint64 uid = 0;
};

std::optional<CheckedUpTo> checkedUpTo(keys::KeysContext& ctx, const config::Account& account,
                                       const QString& folder) {
    QStringList lines;
    crypto::loadEncryptedList(ctx, lines, store::getSpamCheckFile(ctx, account));
    for (const QString& line : lines) {
        const QStringList f = line.split(kFieldSeparator);
        if (f.size() == 3 && f[0].compare(folder, Qt::CaseInsensitive) == 0)
            return CheckedUpTo{f[1].toLongLong(), f[2].toLongLong()};
    }
    return std::nullopt;
}

// The UID up to which the folder was checked, while it keeps the UIDVALIDITY noted with it (a
// new one numbers every message afresh, RFC 3501 section 2.3.1.1); 0 when never. A validity
// not known on either side is taken as the same.
qint64 checkedUid(const std::optional<CheckedUpTo>& checked, qint64 uidValidity) {
    if (!checked ||
        (checked->uidValidity > 0 && uidValidity > 0 && checked->uidValidity != uidValidity))
        return 0;
    return checked->uid;
}

void noteChecked(keys::KeysContext& ctx, const config::Account& account, const QString& folder,
                 qint64 uidValidity, qint64 upTo) {
    const std::optional<CheckedUpTo> before = checkedUpTo(ctx, account, folder);
    const qint64 uid = std::max(checkedUid(before, uidValidity), upTo);
    const qint64 validity = uidValidity > 0 ? uidValidity : before ? before->uidValidity : 0;
    if (before && before->uid == uid && before->uidValidity == validity)
        return;
    const QString file = store::getSpamCheckFile(ctx, account);
    QStringList lines;
    crypto::loadEncryptedList(ctx, lines, file);
    lines.removeIf([&](const QString& line) {
        return line.section(kFieldSeparator, 0, 0).compare(folder, Qt::CaseInsensitive) == 0;
    });
    lines.append(folder + kFieldSeparator + QString::number(validity) + kFieldSeparator +
                 QString::number(uid));
    QDir().mkpath(QFileInfo(file).absolutePath());
    crypto::saveEncryptedList(ctx, lines, file);
}

// ----- What the user is told -----

QString subjectOf(keys::KeysContext& ctx, const QString& file) {
    mime::MailMessage message;
    return store::loadMessageFile(ctx, file, message) ? message.subject() : QString();
}

QString messageLine(keys::KeysContext& ctx, const QString& file, const QString& why = {}) {
    const QString subject = subjectOf(ctx, file);
    return u"\n- "_s + (subject.isEmpty() ? QFileInfo(file).fileName() : u'"' + subject + u'"') +
           (why.isEmpty() ? QString() : u": "_s + why);
}

// Error log always; a warning when the window is there to show it (an automatic check in the
// tray does not stop for a dialog).
void tell(keys::KeysContext& ctx, MailTransport& transport, const char16_t* failure,
          const config::Account& account, const QString& reason, const QString& text) {
    addErrorLogEntry(ctx, failure, account.UserEmail, reason, account.Pop3ServerPassword);
    if (transport.retrievalView().windowVisible())
        ctx.prompter().warning(text);
}

// ----- Copies that follow their messages -----

// The copy records where the server now keeps the message; rewritten in place.
bool stampOrigin(keys::KeysContext& ctx, const QString& file, const JunkOrigin& origin) {
    mime::MailMessage message;
    if (!store::loadMessageFile(ctx, file, message))
        return false;
    message.setHeader(QString::fromUtf16(mime::kHeaderJunkOrigin), junkOriginText(origin));
    store::StoreOptions o;
    o.baseName = QFileInfo(file).completeBaseName();
    o.writeRecord = false;
    o.skipDuplicateCheck = true;
    return store::storeMessage(ctx, QFileInfo(file).absolutePath(), message, o) ==
           store::StoreResult::Stored;
}

// A message back in the INBOX: its copy becomes the INBOX's offline copy under the new UID, so
// that it is listed at once and never fetched again; without the UID the copy goes, and the
// next synchronisation fetches the message.
void followToInbox(keys::KeysContext& ctx, const QString& file, const config::Account& account,
                   qint64 inboxUid, int position, int count) {
    if (inboxUid > 0) {
        mime::MailMessage message;
        const store::MessageRecord record = store::readInfo(ctx, file);
        if (store::loadMessageFile(ctx, file, message)) {
            message.removeHeader(QString::fromUtf16(mime::kHeaderJunkOrigin));
            const QString inbox = account.UserEmail + u"/INBOX"_s;
            const QString copy =
                store::getOnlineCacheFile(ctx, uidText(inboxUid), account.UserEmail, inbox);
            store::StoreOptions o;
            o.baseName = QFileInfo(copy).completeBaseName();
            o.defaultRecipients = account.UserEmail;
            o.read = record.unseen == u'S';
            o.skipDuplicateCheck = true;
            store::storeMessage(ctx, QFileInfo(copy).absolutePath(), message, o);
        }
    }
    store::deleteMessage(ctx, file, true, position, true, count);
}

int accountOfEmail(const keys::KeysContext& ctx, const QString& email) {
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        if (ctx.accounts[i].Pop3ServerIMAP &&
            ctx.accounts[i].UserEmail.compare(email, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QByteArray messageIdOf(keys::KeysContext& ctx, const QString& file) {
    mime::MailMessage message;
    if (!store::loadMessageFile(ctx, file, message))
        return {};
    const QString id = message.header(u"Message-ID"_s).trimmed();
    return id.isEmpty() ? QByteArray() : id.toUtf8();
}

// Sends the messages back and lets their copies follow; tells what stayed. Returns how many
// went back.
int returnMessages(keys::KeysContext& ctx, MailTransport& transport, int account,
                   const QString& junk, std::vector<JunkReturn>& messages, bool keptInSpam) {
    const config::Account& a = ctx.accounts[size_t(account)];
    transport.returnFromJunk(account, junk, messages);
    int returned = 0, position = 0;
    QString kept, reason;
    const int count = int(std::count_if(messages.cbegin(), messages.cend(),
                                        [](const JunkReturn& m) { return m.returned; }));
    for (const JunkReturn& m : messages) {
        if (m.returned) {
            followToInbox(ctx, m.localCopy, a, m.inboxUid, position++, count);
            ++returned;
        } else {
            kept += messageLine(ctx, m.localCopy, m.error);
            reason = m.error;
        }
    }
    if (!kept.isEmpty()) {
        tell(ctx, transport, kImapInboxReturnFailure, a, reason,
             (keptInSpam ? u"These messages stay in the Spam folder because they could not be "
                           "put back into the INBOX of %1 on the server:"_s
                         : u"These messages stay in the Junk folder of %1 because they could "
                           "not be put back into its INBOX:"_s)
                     .arg(a.UserEmail) +
                 kept);
    }
    return returned;
}

spam::SpamVerdict judge(keys::KeysContext& ctx, const spam::BayesFilter& filter,
                        const spam::SpamLists& lists, const spam::SpamSettings& settings,
                        const QString& path, QString* sender) {
    mime::MailMessage message;
    spam::MessageHeaders h;
    QStringList lines;
    if (store::loadMessageFile(ctx, path, message)) {
        const spam::ExtractedText text = spam::extractMessageText(message);
        lines = text.lines;
        h.subject = message.subject();
        h.from = message.from();
        h.encrypted = message.hasHeader(QString::fromUtf16(compose::kHeaderEncryption));
        for (const QString& ext : text.extensions) {
            h.extensions += u'.' + ext;
            h.executable = h.executable || spam::isExecutableExtension(ext);
        }
    }
    if (sender)
        *sender = spam::senderAddress(h.from);
    return spam::judgeMessage(h, lines, settings, lists, filter);
}

// Possible spam stays where it is, marked for the user to confirm either way.
void markPossibleSpam(keys::KeysContext& ctx, const QStringList& files) {
    if (files.isEmpty())
        return;
    for (const QString& f : files)
        ctx.possibleSpam.add(f);
    if (!ctx.possibleSpam.save(ctx))
        ctx.errorLog.append(u"The marks of possible spam could not be saved.<br>"_s);
}

// What both checks do with the spam they found: the senders lose their place on the white
// list, the files move into the local Spam folder and the server's messages into the Junk
// folder (fileOnlineSpam). Returns the files filed into Spam: the local ones and those whose
// message left the server's folder.
QStringList handleSpam(keys::KeysContext& ctx, MailTransport& transport, const QStringList& files,
                       const QStringList& senders, const ImapRequest& request,
                       const QStringList& uids, bool closeConnection) {
    // A sender whose mail turned out to be spam is no longer trusted.
    for (const QString& sender : senders) {
        auto& white = ctx.lists.whiteList;
        for (qsizetype i = 0; i < white.lines.size(); ++i) {
            if (white.lines[i].compare(sender, Qt::CaseInsensitive) == 0) {
                white.lines.removeAt(i);
                white.changed = true;
                break;
            }
        }
    }
    // Files listed with a UID are the server's messages; the rest are only here (POP3, or
    // offline copies of messages the server no longer lists).
    QStringList local, online;
    for (qsizetype i = 0; i < files.size(); ++i)
        (i < uids.size() && !uids[i].isEmpty() ? online : local).append(files[i]);
    QStringList filed = local;
    if (!local.isEmpty()) {
        store::ensureSpecialFolders(ctx);
        store::copyMessagesToFolder(ctx, local, store::getLocalSpecialFolder(ctx, u"Spam"_s), true);
    }
    if (request.n >= 0 && !online.isEmpty()) {
        QStringList onlineUids = uids;
        onlineUids.removeAll(QString());
        filed += fileOnlineSpam(ctx, transport, {request.n, request.folder, request.actualfolder},
                                online, onlineUids, closeConnection);
    }
    return filed;
}

qint64 uidOfFile(const QString& file) {
    static const QRegularExpression leadingDigits(u"^(\\d+)"_s);
    const auto m = leadingDigits.match(QFileInfo(file).fileName());
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace

int checkSpamList(keys::KeysContext& ctx, MailTransport& transport, const spam::BayesFilter& filter,
                  QStringList& files, ImapRequest& request) {
    request.result = 0;
    if (!filter.isLoaded() || !ctx.options.CheckSPAM)
        return 0;
    const spam::SpamLists lists = spamListsOf(ctx);
    const spam::SpamSettings settings = spam::SpamSettings::fromOptions(ctx.options);
    // Everything retrieved now is looked at here: showing the INBOX later judges only what
    // arrives after it.
    const bool online = request.n >= 0 && request.n < int(ctx.accounts.size());
    if (online) {
        qint64 newest = 0;
        for (const QString& f : files)
            newest = std::max(newest, uidOfFile(f));
        noteChecked(ctx, ctx.accounts[size_t(request.n)], request.folder,
                    transport.folderUidValidity(request.n, request.folder), newest);
    }
    QStringList senders, unsure;
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        QString sender;
        const spam::SpamVerdict verdict = judge(ctx, filter, lists, settings, files[i], &sender);
        if (verdict == spam::SpamVerdict::Spam) {
            senders.prepend(sender);
        } else {
            if (verdict == spam::SpamVerdict::Unsure)
                unsure.append(files[i]);
            files.removeAt(i);
        }
        // A large retrieval is scored without freezing the window.
        QCoreApplication::processEvents();
    }
    markPossibleSpam(ctx, unsure);
    if (files.isEmpty())
        return 0;
    QStringList uids;
    for (const QString& f : files) {
        const qint64 uid = online ? uidOfFile(f) : 0;
        uids.append(uid > 0 ? uidText(uid) : QString());
    }
    files = handleSpam(ctx, transport, files, senders, request, uids, true);
    request.result = int(files.size());
    return int(files.size());
}

QStringList checkShownFolder(keys::KeysContext& ctx, MailTransport& transport,
                             const spam::BayesFilter& filter,
                             const std::vector<display::MessageListRow>& rows,
                             ImapRequest& request) {
    request.result = 0;
    if (!filter.isLoaded() || !ctx.options.CheckSPAM || request.n < 0 ||
        request.n >= int(ctx.accounts.size()))
        return {};
    const config::Account& account = ctx.accounts[size_t(request.n)];
    const QString email = account.UserEmail;
    const qint64 uidValidity = transport.folderUidValidity(request.n, request.folder);
    const qint64 checkedBefore = checkedUid(checkedUpTo(ctx, account, request.folder), uidValidity);
    const auto arrivedSince = [&](const display::MessageListRow& row) {
        const qint64 uid = row.info.uid.toLongLong();
        return uid <= 0 || uid > checkedBefore;
    };
    if (std::none_of(rows.cbegin(), rows.cend(), arrivedSince))
        return {};
    // The Junk folder holds what is spam already.
    const QString junk = transport.imapConnected() ? transport.junkFolder(request.n, false)
                                                   : transport.knownJunkFolder(request.n);
    if (!junk.isEmpty() && junk.compare(request.folder, Qt::CaseInsensitive) == 0)
        return {};
    qint64 newest = checkedBefore, firstMissing = 0;
    const spam::SpamLists lists = spamListsOf(ctx);
    const spam::SpamSettings settings = spam::SpamSettings::fromOptions(ctx.options);
    QStringList spamRows, files, senders, uids, unsure;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        // Mail that was here at the last check has been judged, and perhaps read, since.
        if (!arrivedSince(*it))
            continue;
        const qint64 uid = it->info.uid.toLongLong();
        // Rows of the server's listing are named by UID, rows from the offline cache by their
        // copy's path. The listing fetched every new message whole, so a missing copy is one
        // the connection dropped before; it is looked at when the folder is listed again.
        const bool byUid = !it->address.contains(u'/');
        const QString path =
            byUid ? store::getOnlineCacheFile(ctx, it->address, email, request.actualfolder)
                  : it->address;
        if (!QFileInfo::exists(path)) {
            if (uid > 0)
                firstMissing = firstMissing > 0 ? std::min(firstMissing, uid) : uid;
            continue;
        }
        newest = std::max(newest, uid);
        QString sender;
        const spam::SpamVerdict verdict = judge(ctx, filter, lists, settings, path, &sender);
        if (verdict == spam::SpamVerdict::Unsure)
            unsure.append(path);
        if (verdict != spam::SpamVerdict::Spam)
            continue;
        spamRows.append(it->address);
        files.append(path);
        senders.append(sender);
        // Only what the server still lists moves there.
        uids.append(it->online ? it->info.uid : QString());
        QCoreApplication::processEvents();
    }
    markPossibleSpam(ctx, unsure);
    // A message whose copy is missing is looked at when the folder is listed again.
    if (firstMissing > 0)
        newest = std::min(newest, firstMissing - 1);
    noteChecked(ctx, account, request.folder, uidValidity, newest);
    if (files.isEmpty())
        return {};
    const QStringList filed = handleSpam(ctx, transport, files, senders, request, uids, false);
    // What the server kept stays listed.
    QStringList filedRows;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (filed.contains(files[i]))
            filedRows.append(spamRows[i]);
    }
    request.result = int(filed.size());
    return filedRows;
}

QString junkOriginText(const JunkOrigin& origin) {
    // The folder's name last and in modified UTF-7, so that the value is ASCII and splits at
    // its first three spaces.
    return origin.email + u' ' + QString::number(origin.uidValidity) + u' ' +
           QString::number(origin.uid) + u' ' +
           QString::fromLatin1(transport::imap::encodeMailboxName(origin.junkFolder));
}

std::optional<JunkOrigin> parseJunkOrigin(const QString& text) {
    const QStringList f = text.trimmed().split(u' ');
    if (f.size() < 4 || !f[0].contains(u'@'))
        return std::nullopt;
    JunkOrigin o;
    bool okValidity = false, okUid = false;
    o.email = f[0];
    o.uidValidity = f[1].toLongLong(&okValidity);
    o.uid = f[2].toLongLong(&okUid);
    o.junkFolder = transport::imap::decodeMailboxName(f.mid(3).join(u' ').toLatin1());
    if (!okValidity || !okUid || o.uidValidity < 0 || o.uid < 0 || o.junkFolder.isEmpty())
        return std::nullopt;
    return o;
}

std::optional<JunkOrigin> junkOriginOf(keys::KeysContext& ctx, const QString& messageFile) {
    mime::MailMessage message;
    const QString name = QString::fromUtf16(mime::kHeaderJunkOrigin);
    if (!store::loadMessageFile(ctx, messageFile, message) || !message.hasHeader(name))
        return std::nullopt;
    return parseJunkOrigin(message.header(name));
}

QStringList fileOnlineSpam(keys::KeysContext& ctx, MailTransport& transport,
                           const ImapTarget& source, const QStringList& copies,
                           const QStringList& uids, bool close) {
    if (source.account < 0 || source.account >= int(ctx.accounts.size()) || copies.isEmpty())
        return {};
    const config::Account& account = ctx.accounts[size_t(source.account)];
    const ImapMoveResult moved = transport.moveToJunk(source, uids, close);
    QStringList filed;
    QString kept;
    for (qsizetype i = 0; i < copies.size() && i < uids.size(); ++i) {
        if (!moved.moved.contains(uids[i])) {
            kept += messageLine(ctx, copies[i]);
            continue;
        }
        // Without this note the copy still goes to Spam; "Mark as Not Spam" then finds the
        // message by its Message-ID, or appends the copy.
        stampOrigin(ctx, copies[i],
                    {account.UserEmail, moved.target,
                     moved.placed.contains(uids[i]) ? moved.uidValidity : 0,
                     moved.placed.value(uids[i])});
        filed.append(copies[i]);
    }
    if (!filed.isEmpty()) {
        store::ensureSpecialFolders(ctx);
        store::copyMessagesToFolder(ctx, filed, store::getLocalSpecialFolder(ctx, u"Spam"_s), true);
    }
    if (!kept.isEmpty()) {
        const QString why = moved.error.isEmpty() ? QString() : u" ("_s + moved.error + u')';
        tell(ctx, transport, kImapJunkMoveFailure, account, moved.error,
             u"These messages are spam but stay in %1, on the server and here, because they "
             "could not be moved to the Junk folder of %2%3:"_s.arg(source.folder,
                                                                    account.UserEmail, why) +
                 kept);
    }
    return filed;
}

int returnSpamToInbox(keys::KeysContext& ctx, MailTransport& transport, const QStringList& files) {
    // Per account and Junk folder, in the order given.
    QMap<std::pair<int, QString>, std::vector<JunkReturn>> groups;
    for (const QString& file : files) {
        const std::optional<JunkOrigin> origin = junkOriginOf(ctx, file);
        const int account = origin ? accountOfEmail(ctx, origin->email) : -1;
        if (account < 0)
            continue;
        JunkReturn m;
        m.uidValidity = origin->uidValidity;
        m.uid = origin->uid;
        m.messageId = messageIdOf(ctx, file);
        m.localCopy = file;
        groups[{account, origin->junkFolder}].push_back(m);
    }
    int returned = 0;
    for (auto it = groups.begin(); it != groups.end(); ++it)
        returned += returnMessages(ctx, transport, it.key().first, it.key().second, *it, true);
    return returned;
}

int returnJunkToInbox(keys::KeysContext& ctx, MailTransport& transport, const ImapTarget& junk,
                      const QStringList& copies, const QStringList& uids) {
    if (junk.account < 0 || junk.account >= int(ctx.accounts.size()))
        return 0;
    // The UIDs as the Junk folder was listed.
    const qint64 validity = transport.folderUidValidity(junk.account, junk.folder);
    std::vector<JunkReturn> messages;
    for (qsizetype i = 0; i < copies.size() && i < uids.size(); ++i) {
        JunkReturn m;
        m.uid = uids[i].toLongLong();
        m.uidValidity = validity;
        m.messageId = messageIdOf(ctx, copies[i]);
        m.localCopy = copies[i];
        messages.push_back(m);
    }
    const int returned = returnMessages(ctx, transport, junk.account, junk.folder, messages, false);
    // Their copies filed in Spam when they went to Junk would list them a second time.
    QList<qint64> gone;
    for (const JunkReturn& m : messages) {
        if (m.returned && m.uid > 0)
            gone.append(m.uid);
    }
    if (!gone.isEmpty()) {
        const QString spamFolder = store::getLocalSpecialFolder(ctx, u"Spam"_s);
        const config::Account& account = ctx.accounts[size_t(junk.account)];
        QStringList copies;
        for (const QString& name : QDir(spamFolder).entryList({u"*.msg"_s}, QDir::Files)) {
            const std::optional<JunkOrigin> o = junkOriginOf(ctx, spamFolder + name);
            if (o && o->email.compare(account.UserEmail, Qt::CaseInsensitive) == 0 &&
                o->junkFolder == junk.folder && gone.contains(o->uid) &&
                (o->uidValidity == 0 || validity == 0 || o->uidValidity == validity))
                copies.append(spamFolder + name);
        }
        for (int i = 0; i < copies.size(); ++i)
            store::deleteMessage(ctx, copies[i], true, i, true, int(copies.size()));
    }
    return returned;
}

void installSpamChecks(keys::KeysContext& ctx, MailTransport& transport,
                       const spam::BayesFilter& filter) {
    transport.steps.spamFilterLoaded = [&filter] { return filter.isLoaded(); };
    transport.steps.spamPass = [&ctx, &transport, &filter](const QStringList& files,
                                                           ImapRequest& request) {
        QStringList spamFiles = files;
        return checkSpamList(ctx, transport, filter, spamFiles, request);
    };
    transport.steps.folderSpamPass = [&ctx, &transport,
                                      &filter](const std::vector<display::MessageListRow>& rows,
                                               ImapRequest& request) {
        return checkShownFolder(ctx, transport, filter, rows, request);
    };
}

} // namespace qp::retrieval
