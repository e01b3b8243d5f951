// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/BulkDecryption.h"

#include "compose/ReceivedDecryption.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"

#include <QFileInfo>
#include <algorithm>

namespace qp::compose {

using resources::formatMessage;
using resources::loadMessage;

namespace {

// Decrypts the selected messages one after another and stores each result in place of its file.
// After one question for the whole selection, runStep decrypts a message in memory under a
// progress display, and storeDecrypted writes it back. A message that fails its check gets a
// second attempt if the user agrees. The state of each attempt goes into lastState, which together
// with the count of stored messages chooses the closing warnings.
int runStep(keys::KeysContext& ctx, int titleId, MailMessage& message, bool skip,
            DecryptMode mode) {
    platform::Prompter::ProgressSpec spec;
    spec.steps = 100;
    spec.title = loadMessage(titleId);
    spec.automatic = true;
    ctx.prompter().beginProgress(spec);
    const int result = decryptReceivedMessage(ctx, message, skip, mode);
    ctx.prompter().endProgress();
    return result;
}

bool storeDecrypted(keys::KeysContext& ctx, const SelectedMessage& selected,
                    const store::MessageRecord& before, MailMessage& message) {
    const QFileInfo file(selected.path);
    store::StoreOptions options;
    // Only the last suffix is cut, so "a.b.eml" gives "a.b" and the message keeps its base name.
    options.baseName = file.completeBaseName();
    options.read = false;
    // The message is already in this folder, so a duplicate check could take it for its own
    // duplicate.
    options.skipDuplicateCheck = true;
    if (selected.offlineCopy) {
        // The server's read mark and its encrypted copy stay as they are; an offline copy kept
        // without a record (fetched for display) stays without one.
        options.read = before.result && before.unseen != u'U';
        options.writeRecord = QFileInfo::exists(file.path() + u'/' + file.completeBaseName() +
                                                QStringLiteral(".inf"));
    }
    // Any result other than Stored counts as a failure, and the caller then leaves its count
    // alone.
    return store::storeMessage(ctx, file.path(), message, options) == store::StoreResult::Stored;
}

} // namespace

BulkDecryptionResult decryptSelected(keys::KeysContext& ctx, const QStringList& messagePaths,
                                     const std::function<void(const QString&)>& statusLine) {
    QList<SelectedMessage> selection;
    for (const QString& path : messagePaths)
        selection.append({path, false});
    return decryptSelected(ctx, selection, statusLine);
}

BulkDecryptionResult decryptSelected(keys::KeysContext& ctx,
                                     const QList<SelectedMessage>& selection,
                                     const std::function<void(const QString&)>& statusLine) {
    BulkDecryptionResult result;
    if (selection.isEmpty())
        return result;
    QString question = loadMessage(resources::MsgSureWantDecryptSelected);
    // The note is added once, even if only one of many selected messages is an offline copy.
    if (std::any_of(selection.begin(), selection.end(),
                    [](const SelectedMessage& s) { return s.offlineCopy; }))
        question += QString::fromUtf16(kOnlyOfflineCopiesNote);
    if (!ctx.prompter().confirmYesNo(question))
        return result;
    result.started = true;
    // Clears a cancel request left from earlier work, which would end the loop after the first
    // message.
    ctx.cancel.reset();
    const int n = int(selection.size());
    int p = 1;
    for (const SelectedMessage& selected : selection) {
        const QString& path = selected.path;
        if (statusLine)
            statusLine(formatMessage(resources::MsgProcessingMessageDD,
                                     {QString::number(p), QString::number(n)}) +
                       loadMessage(resources::MsgPressEscapeCancel));
        const store::MessageRecord info = store::readInfo(ctx, path);
        // A message without a usable record is tried too, since nothing says it is not encrypted.
        // One recorded as not encrypted is passed over and leaves lastState unchanged.
        if (!info.result || info.encrypted) {
            MailMessage message;
            store::loadMessageFile(ctx, path, message);
            int s = runStep(ctx, resources::MsgVerifyingDecryptingMessage, message, false,
                            DecryptMode::Automatic);
            // Remembers the first attempt's result before s is reused for the user's answer: 1 for
            // yes, 3 for no, 4 after a failed second attempt. The second attempt stores its own
            // result, so a message is stored and counted at most once.
            const bool checked = s == Decrypted;
            if (s == NotDecrypted) {
                // The status read from the message's headers supplies the first part of the
                // question.
                int status = 0;
                readEncryptionHeaders(message, status);
                s = ctx.prompter().confirmYesNo(verificationStatusText(status) +
                                                loadMessage(resources::MsgNdoStillWantDecrypt))
                        ? 1
                        : 3;
                if (s == 1) {
                    if (runStep(ctx, resources::MsgDecryptingMessage, message, true,
                                DecryptMode::Encrypted) == Decrypted) {
                        if (storeDecrypted(ctx, selected, info, message))
                            ++result.decrypted;
                    } else {
                        s = 4;
                    }
                }
            }
            if (checked && storeDecrypted(ctx, selected, info, message))
                ++result.decrypted;
            // Overwritten by each message tried, so the warnings below go by the last one.
            result.lastState = s;
        }
        ++p;
        // Checked after a message is finished: the current one is stored before the loop ends, and
        // earlier ones stay decrypted.
        if (ctx.cancel.isRequested())
            break;
    }
    if (statusLine && result.decrypted == 1)
        statusLine(loadMessage(resources::MsgOneMessageDecrypted));
    else if (statusLine && result.decrypted > 1)
        statusLine(QString::number(result.decrypted) +
                   loadMessage(resources::MsgMessagesWereDecrypted));
    // States 3 and 4 mean that a message was encrypted but was declined or failed, so this text
    // would not fit them. If all messages were passed over, the state is still 0 and the text is
    // shown.
    if (result.decrypted == 0 && result.lastState < 3)
        ctx.prompter().warning(loadMessage(resources::MsgNoneSelectedMessagesEncrypted));
    if (result.lastState == 4)
        ctx.prompter().warning(loadMessage(resources::MsgMessageFailedDecyptedNmost));
    return result;
}

} // namespace qp::compose
