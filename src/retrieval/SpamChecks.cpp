// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/SpamChecks.h"

#include "compose/ReceivedDecryption.h"
#include "keys/AddressBooks.h"
#include "keys/KeysContext.h"
#include "mime/MailMessage.h"
#include "retrieval/ImapRequest.h"
#include "retrieval/MailTransport.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/FolderOperations.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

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
// list, the files move into the local Spam folder and the server's copies go. False when the
// server could not be reached for that.
bool handleSpam(keys::KeysContext& ctx, MailTransport& transport, const QStringList& files,
                const QStringList& senders, const ImapRequest& request, const QStringList& uids,
                bool closeConnection) {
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
    store::ensureSpecialFolders(ctx);
    store::copyMessagesToFolder(ctx, files, store::getLocalSpecialFolder(ctx, u"Spam"_s), true);
    if (request.n < 0 || uids.isEmpty())
        return true;
    // The copies are in the Spam folder already: the server's go without a Trash copy.
    return transport.deleteMessages({request.n, request.folder, request.actualfolder}, uids, false,
                                    closeConnection) != ImapStatus::Unreachable;
}

} // namespace

int checkSpamList(keys::KeysContext& ctx, MailTransport& transport, const spam::BayesFilter& filter,
                  QStringList& files, ImapRequest& request) {
    request.result = 0;
    if (!filter.isLoaded() || !ctx.options.CheckSPAM)
        return 0;
    const spam::SpamLists lists = spamListsOf(ctx);
    const spam::SpamSettings settings = spam::SpamSettings::fromOptions(ctx.options);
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
    static const QRegularExpression leadingDigits(u"^(\\d+)"_s);
    for (const QString& f : files) {
        const auto m = leadingDigits.match(QFileInfo(f).fileName());
        if (m.hasMatch())
            uids.append(m.captured(1));
    }
    handleSpam(ctx, transport, files, senders, request, uids, true);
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
    const QString email = ctx.accounts[size_t(request.n)].UserEmail;
    const spam::SpamLists lists = spamListsOf(ctx);
    const spam::SpamSettings settings = spam::SpamSettings::fromOptions(ctx.options);
    QStringList spamRows, files, senders, uids, unsure;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        // Rows of the server's listing are named by UID, rows from the offline cache by their
        // copy's path. The listing fetched every new message whole, so a missing copy is one
        // the connection dropped before; it is looked at when the folder is listed again.
        const bool byUid = !it->address.contains(u'/');
        const QString path =
            byUid ? store::getOnlineCacheFile(ctx, it->address, email, request.actualfolder)
                  : it->address;
        if (!QFileInfo::exists(path))
            continue;
        QString sender;
        const spam::SpamVerdict verdict = judge(ctx, filter, lists, settings, path, &sender);
        if (verdict == spam::SpamVerdict::Unsure)
            unsure.append(path);
        if (verdict != spam::SpamVerdict::Spam)
            continue;
        spamRows.append(it->address);
        files.append(path);
        senders.append(sender);
        // Only what the server still lists is deleted there.
        if (it->online)
            uids.append(it->info.uid);
        QCoreApplication::processEvents();
    }
    markPossibleSpam(ctx, unsure);
    if (files.isEmpty())
        return {};
    if (!handleSpam(ctx, transport, files, senders, request, uids, false)) {
        ctx.prompter().warning(
            u"The local messages marked as Spam were moved to the Spam folder but the online "
            "messages were not deleted because it was not possible connecting to your mailbox."_s);
    }
    request.result = int(files.size());
    return spamRows;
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
