// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 retrieval and the Get Messages driver of MailTransport.
#include "retrieval/MailTransport.h"

#include "display/GlobalInbox.h"
#include "keys/KeysContext.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "resources/MessageStrings.h"
#include "retrieval/ErrorLog.h"
#include "retrieval/RetrievalView.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/pop3/Pop3Client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {
// Counts the .msg files directly inside the folder; a folder that does not exist counts as 0. The
// all-accounts driver calls it before and after a run and takes the difference as the number of
// spam messages.
int messageFilesIn(const QString& folder) {
    return int(QDir(folder).entryList({u"*.msg"_s}, QDir::Files).size());
}

// A log-in the server refused for the moment (its mailbox held by another session).
constexpr char16_t kPop3MailboxInUse[] = u"POP3 MAILBOX IN USE";
// How far POP3 asks ahead of the message being stored when the server pipelines: the replies
// wait in memory, so the window is bounded in bytes (LIST's sizes) as well as in commands.
constexpr qint64 kPop3PipelineBytes = 4 * 1024 * 1024;
// Both limits apply together: many small messages stop at 32 outstanding commands, large ones stop
// earlier at the byte limit.
constexpr int kPop3PipelineCount = 32;
// Size assumed for a message that LIST gave no size for. At 256 KB each, 16 such messages fill the
// 4 MB window, so the byte limit is reached before the limit of 32 commands.
constexpr qint64 kPop3UnlistedSize = 256 * 1024;
} // namespace

// ----------------------------------------------------------------------------------------
// POP3

bool MailTransport::pop3Connected() const {
    return pop_ && pop_->isConnected();
}

// Ends the session so that the server keeps its mail: RSET first withdraws the deletions queued so
// far. It destroys the client, so whatever is needed from pop_, such as its error text, must be
// read before the call. Calling it without a session just clears the busy state.
void MailTransport::disconnectPOP3() {
    if (pop_) {
        // A client whose connection is already gone gets no commands; it is simply destroyed
        // below.
        if (pop_->isConnected()) {
            // After RSET, QUIT deletes nothing (RFC 1939 section 6) and lets the server release
            // the mailbox at once; a server that keeps it locked until its own time-out would
            // refuse the next log-in with [IN-USE]. When RSET gets no clean +OK, the connection
            // is dropped instead, since QUIT could then commit a deletion.
            if (pop_->rset())
                pop_->quit();
            pop_->close();
            if (view_) {
                view_->setDeleteActionEnabled(false);
                view_->showStatus(1, loadMessage(resources::MsgNotConnected));
            }
        }
        pop_.reset();
    }
    if (view_)
        view_->setBusy(false);
}

// Takes one message reply, stores the message and queues its deletion. The caller must already
// have asked for this number with queueRetrieve, and must call in the order of asking, because
// takeMessage is given no number. A false result makes the caller end the session with RSET, which
// also withdraws the deletions queued for earlier messages.
bool MailTransport::savePOPEmail(int number, int acac, bool grabar, const QString& dir) {
    mime::MailMessage Msg;
    view().clearMessageHeaderBar();
    status(loadMessage(resources::MsgRetrievingMessage) + QString::number(number) +
           loadMessage(resources::MsgOfWord) + QString::number(FMsgCount) +
           loadMessage(resources::MsgPressEscapeCancel));
    auto raw = pop_->takeMessage();
    if (!raw)
        return false;
    Msg.loadFromBytes(*raw);
    // Nothing below reads the raw bytes, so they are let go before the message is prepared and
    // stored.
    raw->clear();
    prepareDownloaded(Msg, acac, nullptr);
    const config::Account& account = ctx_.accounts[size_t(acac)];
    const QDateTime date = Msg.date();
    store::StoreOptions o;
    // The file's base name is built from a date, so a message whose own date is missing or
    // unreadable is named after the moment of retrieval.
    o.baseName = store::makeMessageBaseName(date.isValid() ? date : QDateTime::currentDateTime());
    o.defaultRecipients = account.UserEmail;
    // True for the message the caller expects to be the last one of this session: the highest
    // number, or the current one when a cancel has already been requested.
    o.batch = grabar;
    // The written files are recorded only while a Get Messages driver is collecting them; the list
    // is what the spam pass later works through.
    o.written = collecting ? &retrievalFiles : nullptr;
    // The message file reaches the disk with the others, before QUIT lets the server delete.
    o.durability = platform::Durability::Deferred;
    if (Msg.to().isEmpty())
        Msg.setTo(mime::MailMessage::splitRecipients(account.UserEmail));
    // The store compares it with every stored message of the same second: after a broken
    // session the server hands out again what was already stored.
    const store::StoreResult stored = store::storeMessage(ctx_, dir, Msg, o);
    if (stored == store::StoreResult::Failed)
        return false; // not written: the server keeps it (no DELE, the session ends with RSET)
    // A duplicate still counts as handled: its deletion is queued like that of a new message,
    // since a copy is already in the store, and the caller adds it to its result. The all-accounts
    // driver subtracts failedStore from its total afterwards.
    if (stored == store::StoreResult::Duplicate)
        ++failedStore;
    // Its reply is read with the next message's, or before QUIT.
    pop_->queueDele(number);
    return true;
}

// Runs one whole POP3 session. It returns -1 for an index out of range or a failure, 1 for a
// passed test, the server's message count for countOnly, and otherwise the number of messages
// handled, duplicates included. Deletions are committed by the QUIT at the very end, so a failure
// anywhere before it leaves the mail on the server.
int MailTransport::retrievePOP3Email(int acc, bool test, bool countOnly) {
    if (acc < 0 || acc >= int(ctx_.accounts.size()))
        return -1;
    RetrievalView& v = view();
    // A session left open is ended before the new log-in, which could otherwise be refused because
    // the mailbox is still held.
    if (pop_) {
        disconnectPOP3();
        QCoreApplication::processEvents();
    }
    config::Account& account = ctx_.accounts[size_t(acc)];
    pop_ = std::make_unique<transport::pop3::Pop3Client>(incomingSettings(account), &trust_);
    v.setBusy(true);
    const bool normal = !test && !countOnly;
    if (normal) {
        status(loadMessage(resources::MsgGettingMailFor) + account.UserEmail);
        v.showStatus(0, account.UserEmail);
    }
    // Both values describe the latest attempt only. The drivers read pop3LoginDeferred_ after a -1
    // to choose their message, so a value from an earlier account must not survive.
    pop3LoginDeferred_ = false;
    connectionError_.clear();
    // Common exit for a failed session. The error text is copied first because disconnectPOP3
    // destroys the client. The nError count raised here goes back to 0 when a session succeeds,
    // and the all-accounts driver uses it to decide whether a failure is worth reporting.
    const auto failure = [&] {
        ++account.nError;
        if (pop_)
            connectionError_ = pop_->errorText();
        addErrorLogEntry(ctx_, pop3LoginDeferred_ ? kPop3MailboxInUse : kPop3ConnectionFailure,
                         account.UserEmail);
        disconnectPOP3();
        v.setBusy(false);
        if (normal && pop3LoginDeferred_)
            status(formatMessage(resources::MsgMailboxInUse, {account.UserEmail}));
        else if (normal)
            status(loadMessage(resources::MsgErrorConnectingTo) + account.Pop3ServerName);
        return -1;
    };
    if (!pop_->connectAndLogin()) {
        // Not a wrong password nor a broken connection: the server asks to come back shortly.
        pop3LoginDeferred_ = pop_->loginDeferred();
        return failure();
    }
    if (test) {
        // The check ends its session at once: a server that locks the mail drop for a session
        // (RFC 1939 section 8) would otherwise refuse the next retrieval, from here or from
        // another program, until its own time-out. It ends as every session that keeps the
        // mail does: RSET, then QUIT.
        disconnectPOP3();
        account.nError = 0;
        return 1;
    }
    v.setDeleteActionEnabled(true);
    status(loadMessage(resources::MsgConnected));
    const auto st = pop_->stat();
    if (!st)
        return failure();
    FMsgCount = st->first;
    // The server gives the size in bytes; the integer division keeps whole kilobytes, so 2047
    // bytes become 1.
    FMailBoxSize = st->second / 1024;
    // A plain QUIT is enough here: no deletion has been queued, so there is nothing for RSET to
    // withdraw.
    if (countOnly) {
        pop_->quit();
        pop_.reset();
        v.setBusy(false);
        account.nError = 0;
        return FMsgCount;
    }
    const QString dir = store::getLocalFoldersRoot(ctx_) + account.UserEmail + u'/';
    if (!QFileInfo(dir).isDir()) {
        QDir().mkpath(dir);
        v.pop3FolderCreated(account.UserEmail);
    }
    int result = 0;
    if (FMsgCount <= 0) {
        status(loadMessage(resources::MsgNoNewMessagesIn) + account.UserEmail);
    } else {
        // The address is also the name of the local folder. It is added once, so that several
        // retrievals do not list the same folder twice.
        if (!ctx_.newMailFolders.contains(account.UserEmail))
            ctx_.newMailFolders.append(account.UserEmail);
        // Where the server pipelines, the next messages are asked for while one is stored, so
        // that neither side waits for the other; a message is deleted (DELE) only once stored.
        QList<qint64> sizes;
        // The sizes serve only to limit the window, so LIST is skipped when the server does not
        // pipeline. A refused LIST on a live connection is tolerated: the list stays empty and
        // each message counts as kPop3UnlistedSize. A lost connection ends the session.
        if (pop_->pipelining()) {
            auto listed = pop_->list();
            if (!listed && pop_->connectionLost())
                return failure();
            sizes = listed.value_or(QList<qint64>());
        }
        // Message numbers start at 1 and list positions at 0. A number beyond the list, or a
        // negative entry, gets the assumed size. The list does not change during the loop, so the
        // amount subtracted after storing equals the amount added when asking.
        const auto sizeOf = [&](int number) {
            const qint64 size = sizes.value(number - 1, -1);
            return size >= 0 ? size : kPop3UnlistedSize;
        };
        // next is the first number not yet asked for; ahead and aheadBytes count the messages
        // asked for but not yet stored, and their sizes.
        int next = 1, ahead = 0;
        qint64 aheadBytes = 0;
        // Fills the window. With nothing outstanding one message is asked for whatever its size,
        // so a message above 4 MB still gets through and a server without pipelining is served one
        // at a time. With sizes of 3, 2 and 1 MB, the first call asks for message 1 alone, as 5 MB
        // would exceed the limit; once it is stored, messages 2 and 3 are asked for together.
        const auto askAhead = [&] {
            while (next <= FMsgCount && !ctx_.cancel.isRequested() &&
                   (ahead == 0 || (pop_->pipelining() && ahead < kPop3PipelineCount &&
                                   aheadBytes + sizeOf(next) <= kPop3PipelineBytes))) {
                pop_->queueRetrieve(next);
                aheadBytes += sizeOf(next++);
                ++ahead;
            }
        };
        askAhead();
        for (int number = 1; number <= FMsgCount; ++number) {
            const bool last = ctx_.cancel.isRequested() || number == FMsgCount;
            if (!savePOPEmail(number, acc, last, dir))
                return failure();
            // The stored message gives its share of the window back before askAhead looks for room
            // again.
            --ahead;
            aheadBytes -= sizeOf(number);
            ++result;
            // Handling events here lets a cancel from the user take effect between two messages.
            // The message just stored is already counted, and its deletion stays queued.
            QCoreApplication::processEvents();
            if (ctx_.cancel.isRequested())
                break;
            askAhead();
        }
        // The replies to the last DELEs, and to messages asked for before a cancel (they stay
        // on the server).
        if (!pop_->settle())
            return failure();
        // The folder cache and the message files are written out before QUIT. If the sync fails,
        // the session ends through failure() and the server keeps the mail.
        if (ctx_.folderCache.dirty())
            ctx_.folderCache.save(ctx_);
        if (!platform::syncFileSystemOf(dir))
            return failure();
        status(QString::number(FMsgCount) + loadMessage(resources::MsgMessagesWereRetrieved));
    }
    // QUIT commits the deletions; when it fails they did not happen, and the copies stored
    // now are recognised as duplicates next time.
    if (!pop_->quit())
        return failure();
    // The session is already over, so the client is dropped directly, without the RSET and QUIT of
    // disconnectPOP3.
    pop_.reset();
    v.setDeleteActionEnabled(false);
    v.setBusy(false);
    account.nError = 0;
    return result;
}

// ----------------------------------------------------------------------------------------
// Retrieval driver

int MailTransport::retrieveIMAPEmail(int acc, SyncMode mode) {
    // Synchronises the account's INBOX with the local folder named address/INBOX and returns the
    // number of fresh messages. Only a bad index or an unreachable server gives -1; with another
    // status the fresh count is returned as it stands.
    if (acc < 0 || acc >= int(ctx_.accounts.size()))
        return -1;
    const config::Account& account = ctx_.accounts[size_t(acc)];
    if (mode != SyncMode::Quiet) {
        status(loadMessage(resources::MsgGettingMailFor) + account.UserEmail);
        view().showStatus(0, account.UserEmail);
    }
    closeIMAP();
    const QString inbox = account.UserEmail + u"/INBOX"_s;
    const ImapSyncResult synced = synchroniseFolder({acc, u"INBOX"_s, inbox}, mode);
    if (synced.status == ImapStatus::Unreachable)
        return -1;
    // A quiet run leaves no trace in the status or in the list of folders with new mail.
    if (mode != SyncMode::Quiet && synced.fresh > 0 && !ctx_.newMailFolders.contains(inbox))
        ctx_.newMailFolders.append(inbox);
    return synced.fresh;
}

// Tries each eligible account up to twice, runs the spam pass per account, then corrects the total
// and updates the view. It returns the total, -1 when an account failed, or 2 when the failure is
// held back for now; totalFMsgCount and spamCount are filled in each case.
int MailTransport::retrieveEmailFromAllAccounts(bool onlyActive, int& totalFMsgCount,
                                                int& spamCount) {
    RetrievalView& v = view();
    // Its destructor clears the running flag and re-enables the online controls however the
    // function is left, including by an exception.
    struct Running {
        MailTransport& t;
        ~Running() {
            t.retrievalRunning = false;
            t.view().enableOnlineControls(true);
        }
    } running{*this};
    v.enableOnlineControls(false);
    offlineMode_ = false;
    v.setOfflineModeTicked(false);
    retrievalRunning = true;
    ctx_.cancel.reset();
    QString failedText;
    int total = 0;
    retrievalFiles.clear();
    collecting = true;
    failedStore = 0;
    const QString spamFolder = store::getLocalSpecialFolder(ctx_, u"Spam"_s);
    const int spamBefore = messageFilesIn(spamFolder);
    // The option is forced on for the duration of the run; the user's own value is put back after
    // the loop.
    const bool autoCheckImap = ctx_.options.autoCheckIMAP;
    ctx_.options.autoCheckIMAP = true;
    int retrieved = 0, failed = 0, succeeded = 0;
    for (size_t i = 0; i < ctx_.accounts.size() && !ctx_.cancel.isRequested(); ++i) {
        const config::Account& account = ctx_.accounts[i];
        // A dormant account is skipped in both modes, an inactive one only when just the active
        // accounts are wanted.
        if (account.dormant || (onlyActive && !account.POPActive))
            continue;
        // Counts accounts tried, not messages; the choice of wording and views below depends on
        // whether it is above 1.
        ++retrieved;
        const auto attempt = [&] {
            return account.Pop3ServerIMAP ? retrieveIMAPEmail(int(i), SyncMode::Background)
                                          : retrievePOP3Email(int(i));
        };
        FMsgCountLast = attempt();
        if (FMsgCountLast == -1) {
            if (pop_)
                disconnectPOP3();
            else
                closeIMAP();
            // The pause keeps handling events, so the window stays responsive before the second
            // and last attempt.
            waitPumping(retryDelayMs);
            if (!ctx_.errorLog.isEmpty())
                ctx_.errorLog.removeLast(); // only the second failure stays in the log
            FMsgCountLast = attempt();
        }
        if (FMsgCountLast != -1) {
            // This sum still includes spam and duplicates; both are taken off after the loop.
            total += FMsgCountLast;
            ++succeeded;
        } else {
            failedText += u"\n   "_s + account.UserEmail;
            if (!account.Pop3ServerIMAP && pop3LoginDeferred_)
                failedText += loadMessage(resources::MsgMailboxInUseNote);
            ++failed;
        }
        // The spam steps are optional hooks, so each is tested for presence before it is called.
        if (FMsgCountLast > 0 && steps.spamFilterLoaded && steps.spamFilterLoaded() &&
            ctx_.options.CheckSPAM && steps.spamPass) {
            ImapRequest request;
            request.actualfolder = account.UserEmail + u"/INBOX"_s;
            request.folder = u"INBOX"_s;
            // Carries the account index for IMAP only; a POP3 account passes -1.
            request.n = account.Pop3ServerIMAP ? int(i) : -1;
            const int spam = steps.spamPass(retrievalFiles, request);
            // When the whole batch turned out to be spam, for example 3 of 3 messages, the folder
            // entry added last is removed, so that the folder is not presented as having new mail.
            if (spam >= FMsgCountLast && !ctx_.newMailFolders.isEmpty())
                ctx_.newMailFolders.removeLast();
        }
        // Emptied per account, so that the next spam pass sees only the files of its own account.
        retrievalFiles.clear();
        QCoreApplication::processEvents();
    }
    ctx_.options.autoCheckIMAP = autoCheckImap;
    collecting = false;
    v.showStatus(0, QString());
    // Messages may also have left the spam folder during the run, so a negative difference is
    // taken as 0.
    spamCount = std::max(0, messageFilesIn(spamFolder) - spamBefore);
    // For example, 10 messages handled with 3 in the spam folder and 2 duplicates leave 5 to
    // report. The result can be zero or negative.
    total = total - spamCount - failedStore;
    totalFMsgCount = total;
    const bool visible = v.windowVisible();
    if (total <= 0) {
        ctx_.newMailFolders.clear();
    } else {
        for (const QString& entry : ctx_.newMailFolders)
            v.expandInboxOf(entry);
        if (visible && retrieved > 1)
            v.showGlobalInbox();
    }
    // Added after the loop above, so that expandInboxOf is not called for it, and after the
    // clearing, so that it remains listed when spam is all that arrived.
    if (spamCount > 0) {
        ctx_.newMailFolders.append(u"Spam"_s);
        v.refreshSpamCaption();
    }
    if (visible && (retrieved > 0 || spamCount > 0))
        v.enableAndRedrawTree();
    if (total <= 0 && spamCount > 0)
        v.relistSpamFolderIfShown();
    if (retrieved > 1 && total > 1)
        v.useMultiFolderCaptionsAndSort();
    QString line;
    if (total == 1)
        line = loadMessage(resources::MsgOneMessageRetrieved);
    else if (retrieved < 2)
        line = QString::number(total) + loadMessage(resources::MsgMessagesWereRetrieved);
    else
        line = formatMessage(resources::MsgMessagesRetrievedFromAccounts,
                             {QString::number(total), QString::number(retrieved)});
    // Replaces the line chosen above, which is meant for a positive total.
    if (total <= 0)
        line = loadMessage(resources::MsgNoNewMessagesIn) + loadMessage(resources::MsgAnyAccount);
    status(line);
    if (spamCount > 0 && steps.spamFilterLoaded && steps.spamFilterLoaded() &&
        ctx_.options.CheckSPAM)
        v.showSpamNotice(spamCount);
    if (failedStore > 0 && visible) {
        ctx_.prompter().warning(failedStore == 1 ? loadMessage(resources::MsgOneDuplicateNotSaved)
                                                 : formatMessage(resources::MsgDuplicatesNotSaved,
                                                                 {QString::number(failedStore)}));
    }
    v.enableOnlineControls(true);
    if (visible && failed > 0) {
        // Three cases: some accounts worked and the failed ones are listed; the only account tried
        // failed; or several were tried and none worked.
        if (succeeded > 0)
            ctx_.prompter().warning(
                formatMessage(resources::MsgCannotConnectMailboxes, {failedText}));
        else if (retrieved == 1)
            ctx_.prompter().warning(
                formatMessage(resources::MsgCannotConnectMailboxesCheck, {failedText}));
        else
            ctx_.prompter().warning(loadMessage(resources::MsgCannotConnectAnyMailbox));
    }
    int ret = failed > 0 ? -1 : total;
    if (ret == -1 && v.autoCheckTimerEnabled()) {
        bool reported = false;
        // For an automatic check, a failure is held back until an account's nError exceeds 2. A
        // POP3 account failing both attempts adds 2 per check, so starting from 0 the first
        // failing check returns 2 and the next, at 4, returns -1.
        for (const auto& a : ctx_.accounts)
            reported = reported || a.nError > 2;
        if (!reported)
            ret = 2;
    }
    return ret;
}

// Retrieves one account at the user's request, with a single attempt. It returns 0 for a bad
// index, -1 for a failure and otherwise the count from the retrieval.
int MailTransport::getMessagesForAccount(int acc) {
    RetrievalView& v = view();
    if (acc < 0 || acc >= int(ctx_.accounts.size()))
        return 0;
    v.freeSecondaryViewer();
    v.enableOnlineControls(false);
    ctx_.cancel.reset();
    collecting = true;
    retrievalFiles.clear();
    failedStore = 0;
    const bool autoCheckImap = ctx_.options.autoCheckIMAP;
    ctx_.options.autoCheckIMAP = true;
    offlineMode_ = false;
    v.setOfflineModeTicked(false);
    // Cleared beforehand so that the first entry, used below to select a folder, belongs to this
    // account.
    ctx_.newMailFolders.clear();
    const config::Account& account = ctx_.accounts[size_t(acc)];
    const int result = account.Pop3ServerIMAP ? retrieveIMAPEmail(acc, SyncMode::Background)
                                              : retrievePOP3Email(acc);
    int spam = 0;
    if (result > 0 && steps.spamFilterLoaded && steps.spamFilterLoaded() &&
        ctx_.options.CheckSPAM && steps.spamPass) {
        ImapRequest request;
        request.actualfolder = account.UserEmail + u"/INBOX"_s;
        request.folder = u"INBOX"_s;
        request.n = account.Pop3ServerIMAP ? acc : -1;
        spam = steps.spamPass(retrievalFiles, request);
    }
    v.enableAndRedrawTree();
    if (result > 0 && !ctx_.newMailFolders.isEmpty())
        v.selectAndListFolder(ctx_.newMailFolders.first());
    if (result == -1 && !account.Pop3ServerIMAP && pop3LoginDeferred_)
        ctx_.prompter().warning(formatMessage(resources::MsgMailboxInUse, {account.UserEmail}));
    else if (result == -1)
        ctx_.prompter().warning(formatMessage(resources::MsgCannotConnectTo, {account.UserEmail}));
    v.enableOnlineControls(true);
    retrievalFiles.clear();
    collecting = false;
    ctx_.options.autoCheckIMAP = autoCheckImap;
    v.showStatus(0, QString());
    v.refreshSpamCaption();
    // An unreachable account keeps the status its retrieval left; "-1 messages were
    // retrieved." would tell the user something false.
    if (result == 0)
        status(loadMessage(resources::MsgNoNewMessagesIn) + account.UserEmail + u" INBOX"_s);
    else if (result == 1)
        status(loadMessage(resources::MsgOneMessageRetrieved));
    else if (result > 1)
        status(QString::number(result) + loadMessage(resources::MsgMessagesWereRetrieved));
    // The Spam entry is added only now, after the first entry has been used to select the
    // account's folder.
    if (spam > 0) {
        v.showSpamNotice(spam);
        ctx_.newMailFolders.append(u"Spam"_s);
        v.enableAndRedrawTree();
    }
    if (failedStore > 0) {
        ctx_.prompter().warning(failedStore == 1 ? loadMessage(resources::MsgOneDuplicateNotSaved)
                                                 : formatMessage(resources::MsgDuplicatesNotSaved,
                                                                 {QString::number(failedStore)}));
    }
    return result;
}

// Checks the active accounts and turns the result into a status: 2 when no failure is reported, 1
// when an account failed but new mail came in, 0 when one failed and nothing new arrived. The
// count returned is at least 0, though the total itself can be negative.
int MailTransport::checkForNewEmail(int& statusOut) {
    ctx_.newMailFolders.clear();
    int total = 0, spam = 0;
    const int result = retrieveEmailFromAllAccounts(true, total, spam);
    if (result == -1)
        statusOut = total > 0 ? 1 : 0;
    else
        statusOut = 2;
    return std::max(0, total);
}

AutoCheckNotice MailTransport::autoCheckTick() {
    AutoCheckNotice notice;
    notice.newMessages = checkForNewEmail(notice.status);
    // With the window visible, only the count and the status are returned; no balloon, sound or
    // notification window is requested.
    if (view().windowVisible())
        return notice;
    const QString restore = loadMessage(resources::MsgDoubleClickTrayIcon);
    if (notice.status == 0) {
        notice.balloonTitle = loadMessage(resources::MsgCouldntReadSomeMailboxes);
        notice.balloonText = loadMessage(resources::MsgLowBandwidthNote) + u'\n' + restore;
    }
    QString note;
    if (notice.status == 1)
        note = (ctx_.options.notifyMethod == 0 ? u"\n"_s : QString()) +
               loadMessage(resources::MsgSomeMailboxesNotRead);
    if (notice.newMessages > 0) {
        if (ctx_.options.playsoundonNewMail) {
            const QString inExeDir = ctx_.exeDir() + u'/' + ctx_.options.playsoundfile;
            // A sound file found beside the program has precedence; otherwise the configured name
            // is used as it stands.
            notice.soundFile = !ctx_.exeDir().isEmpty() && QFileInfo(inExeDir).isFile()
                                   ? inExeDir
                                   : ctx_.options.playsoundfile;
        }
        if (ctx_.options.notifyMethod == 0) {
            notice.balloonTitle = formatMessage(resources::MsgYouHaveGotEmail,
                                                {QString::number(notice.newMessages)}) +
                                  note;
            notice.balloonText = loadMessage(resources::MsgDoubleClickVextralQuillpost);
        } else {
            notice.showNotifyWindow = true;
            notice.notifyCaption = loadMessage(resources::MsgYouHaveGotNewEmail) + u' ' + note;
        }
    }
    return notice;
}

// Builds three fixed entries, the third with an empty caption, followed by one entry per account.
// An account that is both active and dormant carries both marks, (A) (D).
std::vector<GetMailMenuItem> MailTransport::getMailMenuItems(const keys::KeysContext& ctx) {
    std::vector<GetMailMenuItem> items;
    items.push_back({loadMessage(resources::MsgGetMessagesAllAccounts), 0, false, true, true});
    items.push_back({loadMessage(resources::MsgGetMessagesActiveAccounts), 1, false, true, true});
    items.push_back({QString(), -1, true, true, true});
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        const auto& a = ctx.accounts[i];
        QString caption = a.UserEmail;
        if (a.POPActive)
            caption += u" (A)"_s;
        if (a.dormant)
            caption += u" (D)"_s;
        items.push_back({caption, int(i), false, true, false});
    }
    // Three entries are fixed, so more than 4 means at least two accounts. With one account or
    // none the fixed entries are hidden, as a choice between groups of accounts would be
    // pointless.
    const bool several = items.size() > 4;
    for (auto& item : items) {
        if (item.fixed)
            item.visible = several;
    }
    return items;
}

std::vector<display::MessageListRow> MailTransport::loadNotifyInbox() {
    return display::globalInboxRows(ctx_);
}

} // namespace qp::retrieval
