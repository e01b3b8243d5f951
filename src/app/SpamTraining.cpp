// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpamTraining.h"

#include "app/Context.h"
#include "app/Session.h"
#include "crypto/EncryptedFiles.h"
#include "mime/EncodedWords.h"
#include "mime/MailMessage.h"
#include "retrieval/ImapRequest.h"
#include "retrieval/MailTransport.h"
#include "retrieval/SpamChecks.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/FolderOperations.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;

namespace {

// The sender of a stored message: its record's From, else the message's own.
QString senderOf(Context& ctx, const QString& file) {
    // The message itself is loaded only when the record's From is blank after decoding. If that
    // load fails too, the text stays blank, and callers have to expect an empty sender.
    const store::MessageRecord record = store::readInfo(ctx, file);
    QString from = mime::decodeEncodedWords(record.from);
    if (from.trimmed().isEmpty()) {
        mime::MailMessage m;
        if (store::loadMessageFile(ctx, file, m))
            from = m.from();
    }
    return spam::senderAddress(from);
}

// Takes out at most one entry, ignoring case. The changed flag is raised only on a hit, so a list
// that never held the value is not marked for saving.
void removeFirstEqual(config::TrackedList& list, const QString& value) {
    for (qsizetype i = 0; i < list.lines.size(); ++i) {
        if (list.lines[i].compare(value, Qt::CaseInsensitive) == 0) {
            list.lines.removeAt(i);
            list.changed = true;
            return;
        }
    }
}

// An offline copy of an online folder's message, as the Global Inbox and search results list
// them: its name is the UID, the digest of the account's address and that of the folder's
// tree path.
struct CopyOrigin {
    retrieval::ImapTarget folder;
    QString uid;
};

// Works backwards from the file name. Digests cannot be turned back into names, so each IMAP
// account and each of its known folders is digested and compared with the part that follows the
// UID. A file outside the temp folder, without a UID or without a matching folder gives nullopt,
// and the caller treats it as a local message.
std::optional<CopyOrigin> originOfCopy(Context& ctx, const QString& path) {
    if (QDir(QFileInfo(path).absolutePath()) != QDir(store::getTempFolder(ctx)))
        return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    const QString uid = store::getUidOfCacheFile(path);
    if (uid.isEmpty())
        return std::nullopt;
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        const config::Account& a = ctx.accounts[i];
        const QString accountDigest = store::nameDigest(a.UserEmail.toUpper());
        // Only IMAP accounts have server folders to match. The account's digest must stand
        // directly behind the UID, which spares reading the folder lists of all other accounts.
        if (!a.Pop3ServerIMAP || name.mid(uid.size(), accountDigest.size()) != accountDigest)
            continue;
        // INBOX is tried even when the account has no readable folder list.
        QStringList folders{u"INBOX"_s};
        QStringList listed;
        if (crypto::loadEncryptedList(ctx, listed, store::getOnlineFolderListFile(ctx, a)))
            folders += listed;
        for (const QString& folder : folders) {
            // The digest was made from the path shown in the tree, where "[Gmail]/Work" reads
            // "Gmail/Work". The changed name therefore serves only the comparison, while the
            // result keeps the server's own name for later commands.
            QString shown = folder;
            if (shown.startsWith(u"[Gmail]"_s))
                shown.replace(0, 7, u"Gmail"_s);
            const QString treePath = a.UserEmail + u'/' + shown;
            if (name.mid(uid.size() + accountDigest.size())
                    .startsWith(store::nameDigest(treePath.toUpper())))
                return CopyOrigin{{int(i), folder, treePath}, uid};
        }
    }
    return std::nullopt;
}

// Spam out of the way: offline copies of online messages with their messages into the
// accounts' Junk folders, everything else into the local Spam folder.
void fileAsSpam(Context& ctx, retrieval::MailTransport& transport, const QStringList& files) {
    struct Group {
        retrieval::ImapTarget folder;
        QStringList copies, uids;
    };
    // Grouping by account and folder means one server operation per folder, however the files are
    // mixed: five copies from two folders make two calls.
    QMap<std::pair<int, QString>, Group> groups; // per account and server folder
    QStringList local;
    for (const QString& f : files) {
        const std::optional<CopyOrigin> origin = originOfCopy(ctx, f);
        if (!origin) {
            local.append(f);
            continue;
        }
        Group& g = groups[{origin->folder.account, origin->folder.folder}];
        g.folder = origin->folder;
        g.copies.append(f);
        g.uids.append(origin->uid);
    }
    if (!local.isEmpty()) {
        // The Spam folder has to exist before messages are put into it.
        store::ensureSpecialFolders(ctx);
        store::copyMessagesToFolder(ctx, local, store::getLocalSpecialFolder(ctx, u"Spam"_s), true);
    }
    for (const Group& g : groups)
        retrieval::fileOnlineSpam(ctx, transport, g.folder, g.copies, g.uids, true);
}

bool inLocalSpam(Context& ctx, const QString& file) {
    return QDir(QFileInfo(file).absolutePath()) ==
           QDir(store::getLocalSpecialFolder(ctx, u"Spam"_s));
}

} // namespace

TrainingOutcome markMessages(Context& ctx, retrieval::MailTransport& transport,
                             const TrainingRequest& r, int* returnedToInbox) {
    if (returnedToInbox)
        *returnedToInbox = 0;
    // Rows count as online only with both an account and UIDs. Mixed listings such as the Global
    // Inbox come without them, and their origin is worked out file by file in fileAsSpam.
    const bool online = r.account >= 0 && !r.uids.isEmpty();
    const retrieval::ImapTarget target{r.account, r.serverFolder, r.treePath};
    if (online) {
        const QString email = ctx.accounts[size_t(r.account)].UserEmail;
        // Fetching comes before any change to corpora or lists, so a failed fetch returns with
        // those untouched. Copies fetched up to then stay, and a second attempt skips them.
        for (qsizetype i = 0; i < r.files.size() && i < r.uids.size(); ++i) {
            if (QFileInfo::exists(r.files[i]))
                continue;
            mime::MailMessage message;
            if (transport.fetchMessage(target, r.uids[i], message) != retrieval::ImapStatus::Done)
                return TrainingOutcome::FetchFailed;
            store::StoreOptions o;
            // The copy must get exactly the name the row expects, because the existence test below
            // looks for that path and would drop the row otherwise.
            o.baseName = QFileInfo(r.files[i]).completeBaseName();
            o.defaultRecipients = email;
            o.skipDuplicateCheck = true;
            o.writeRecord = true;
            store::storeMessage(ctx, QFileInfo(r.files[i]).absolutePath() + u'/', message, o);
        }
    }
    QStringList existing;
    for (const QString& f : r.files) {
        if (QFileInfo::exists(f))
            existing.append(f);
    }
    // The user decided: what the filter was unsure of is no longer in doubt.
    bool unmarked = false;
    // remove has to stand first: with `unmarked` in front, the || would skip the call for every
    // file after the first hit. Missing files are taken off the list as well.
    for (const QString& f : r.files)
        unmarked = ctx.possibleSpam.remove(f) || unmarked;
    if (unmarked)
        ctx.possibleSpam.save(ctx);
    // An online folder's rows whose copy is here, copies and UIDs in the same order.
    QStringList copies, uids;
    // Pairs are kept or dropped together: with files a, b, c and no copy of b, the lists hold a, c
    // and the UIDs of a, c.
    for (qsizetype i = 0; online && i < r.files.size() && i < r.uids.size(); ++i) {
        if (existing.contains(r.files[i])) {
            copies.append(r.files[i]);
            uids.append(r.uids[i]);
        }
    }
    // Senders are read now, as is the text for the corpus below, because the later steps may move
    // the files away from these paths.
    QStringList senders;
    for (const QString& f : existing)
        senders.append(senderOf(ctx, f));
    const QString corpus = ctx.configPath() + QString::fromUtf16(r.spam ? spam::kBadCorpusFile
                                                                        : spam::kGoodCorpusFile);
    spam::addToCorpus(ctx, corpus, existing, false, ctx.corpusFullWarned);

    // The account's Junk folder holds spam already: marking there teaches the filter and, as
    // not spam, puts messages back into the INBOX.
    const bool inJunk =
        online &&
        transport.junkFolder(r.account, false).compare(r.serverFolder, Qt::CaseInsensitive) == 0;
    // Marking as spam takes the senders off the white list but does not put them on the black
    // list; from here on the filter has to recognise them.
    if (r.spam) {
        for (const QString& sender : senders) {
            if (!sender.isEmpty() && !ctx.lists.whiteList.lines.isEmpty())
                removeFirstEqual(ctx.lists.whiteList, sender);
        }
        // Rows of an online folder are moved on the server, other files are sorted by origin in
        // fileAsSpam. Messages already in Junk or in Trash stay where they are.
        if (online && !inJunk) {
            retrieval::fileOnlineSpam(ctx, transport, target, copies, uids, false);
        } else if (!online && !r.inTrash) {
            fileAsSpam(ctx, transport, existing);
        }
    }
    // Has to follow addToCorpus, since the filter is loaded from the files just extended.
    initSpamFilter(ctx);
    if (!r.spam) {
        for (const QString& sender : senders) {
            if (sender.isEmpty())
                continue;
            // Checked first so that a sender marked twice is listed once. The black list is
            // cleaned in either case.
            const bool present = std::any_of(
                ctx.lists.whiteList.lines.cbegin(), ctx.lists.whiteList.lines.cend(),
                [&](const QString& e) { return e.compare(sender, Qt::CaseInsensitive) == 0; });
            if (!present)
                ctx.lists.whiteList.add(sender);
            removeFirstEqual(ctx.lists.blackList, sender);
        }
        int returned = 0;
        if (inJunk) {
            returned = retrieval::returnJunkToInbox(ctx, transport, target, copies, uids);
        } else if (!online) {
            QStringList inSpam = existing;
            // Only files in the local Spam folder can go back; a message marked as not spam
            // elsewhere teaches the filter and stays put. Rows of an online folder other than Junk
            // match neither branch, so the count stays 0.
            inSpam.removeIf([&](const QString& f) { return !inLocalSpam(ctx, f); });
            returned = retrieval::returnSpamToInbox(ctx, transport, inSpam);
        }
        if (returnedToInbox)
            *returnedToInbox = returned;
    }
    return TrainingOutcome::Done;
}

} // namespace qp::app
