// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpamTraining.h"

#include "app/Context.h"
#include "app/Session.h"
#include "mime/EncodedWords.h"
#include "mime/MailMessage.h"
#include "retrieval/ImapRequest.h"
#include "retrieval/MailTransport.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/FolderOperations.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QFileInfo>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;

namespace {

// The sender of a stored message: its record's From, else the message's own.
QString senderOf(Context& ctx, const QString& file) {
    const store::MessageRecord record = store::readInfo(ctx, file);
    QString from = mime::decodeEncodedWords(record.from);
    if (from.trimmed().isEmpty()) {
        mime::MailMessage m;
        if (store::loadMessageFile(ctx, file, m))
            from = m.from();
    }
    return spam::senderAddress(from);
}

void removeFirstEqual(config::TrackedList& list, const QString& value) {
    for (qsizetype i = 0; i < list.lines.size(); ++i) {
        if (list.lines[i].compare(value, Qt::CaseInsensitive) == 0) {
            list.lines.removeAt(i);
            list.changed = true;
            return;
        }
    }
}

} // namespace

TrainingOutcome markMessages(Context& ctx, retrieval::MailTransport& transport,
                             const TrainingRequest& r) {
    const bool online = r.account >= 0 && !r.uids.isEmpty();
    const retrieval::ImapTarget target{r.account, r.serverFolder, r.treePath};
    if (online) {
        const QString email = ctx.accounts[size_t(r.account)].UserEmail;
        for (qsizetype i = 0; i < r.files.size() && i < r.uids.size(); ++i) {
            if (QFileInfo::exists(r.files[i]))
                continue;
            mime::MailMessage message;
            if (transport.fetchMessage(target, r.uids[i], message) != retrieval::ImapStatus::Done)
                return TrainingOutcome::FetchFailed;
            store::StoreOptions o;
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
    for (const QString& f : r.files)
        unmarked = ctx.possibleSpam.remove(f) || unmarked;
    if (unmarked)
        ctx.possibleSpam.save(ctx);
    QStringList senders;
    for (const QString& f : existing)
        senders.append(senderOf(ctx, f));
    const QString corpus = ctx.configPath() + QString::fromUtf16(r.spam ? spam::kBadCorpusFile
                                                                        : spam::kGoodCorpusFile);
    spam::addToCorpus(ctx, corpus, existing, false, ctx.corpusFullWarned);

    TrainingOutcome outcome = TrainingOutcome::Done;
    if (r.spam) {
        for (const QString& sender : senders) {
            if (!sender.isEmpty() && !ctx.lists.whiteList.lines.isEmpty())
                removeFirstEqual(ctx.lists.whiteList, sender);
        }
        if (!r.inTrash) {
            store::ensureSpecialFolders(ctx);
            store::copyMessagesToFolder(ctx, existing, store::getLocalSpecialFolder(ctx, u"Spam"_s),
                                        true);
        }
        if (online &&
            transport.deleteMessages(target, r.uids, false) != retrieval::ImapStatus::Done)
            outcome = TrainingOutcome::DeleteFailed;
    }
    initSpamFilter(ctx);
    if (!r.spam) {
        for (const QString& sender : senders) {
            if (sender.isEmpty())
                continue;
            const bool present = std::any_of(
                ctx.lists.whiteList.lines.cbegin(), ctx.lists.whiteList.lines.cend(),
                [&](const QString& e) { return e.compare(sender, Qt::CaseInsensitive) == 0; });
            if (!present)
                ctx.lists.whiteList.add(sender);
            removeFirstEqual(ctx.lists.blackList, sender);
        }
    }
    return outcome;
}

} // namespace qp::app
