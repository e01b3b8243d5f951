// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ImportExport.h"

#include "crypto/SecureWipe.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;
using mime::MailMessage;
using resources::loadMessage;

namespace {

// A To recipient: a parsed address, or, for the malformed headers spam carries
// ("<Undisclosed Recipients@host>"), any text with something on both sides of an "@".
bool hasRecipient(const MailMessage& message) {
    // Any address the parser accepted is enough; the raw header is looked at only when there is
    // none.
    if (!message.toAddresses().isEmpty())
        return true;
    // One ordinary character on each side of the "@" suffices: "<Undisclosed Recipients@host>"
    // matches at "s@h", while "undisclosed-recipients:;" has no "@" and fails.
    static const QRegularExpression addressLike(u"[^\\s<>@,;:]@[^\\s<>@,;:]"_s);
    return addressLike.match(message.header(u"To"_s)).hasMatch();
}

} // namespace

bool convertToMimeFile(const QString& source, const QString& target, QString* reason) {
    // Stores the reason if the caller wants one and returns false, so each check can end with a
    // single return.
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    auto bytes = platform::readWholeFile(source);
    if (!bytes)
        return fail(u"the file cannot be read"_s);
    // The space matters: the mbox separator starts with "From ", while a normal header starts with
    // "From:" and must stay.
    if (bytes->startsWith("From ")) {
        const qsizetype eol = bytes->indexOf('\n');
        // If the separator line has no line end, everything is dropped and the next check reports
        // a file without a message.
        bytes->remove(0, eol < 0 ? bytes->size() : eol + 1);
    }
    // Trimming serves this test only; the bytes are written with their outer blank lines intact.
    if (bytes->trimmed().isEmpty())
        return fail(u"the file holds no message"_s);
    // The plain text of the message: no other user may read it, not even while it is written.
    if (!platform::writeOwnerOnlyFile(target, *bytes))
        return fail(u"the converted message cannot be written"_s);
    return true;
}

// Takes each file through a temporary copy: convert, load, check for a recipient, store. The first
// step that fails puts the file and its reason into the report, and the loop goes on with the next
// file.
ImportReport importMessageFiles(store::StoreContext& ctx, const QStringList& files,
                                const QString& folder) {
    ImportReport report;
    platform::Prompter& prompter = ctx.prompter();
    // A cancel request left from an earlier command would otherwise end this one at the first
    // file.
    ctx.cancel.reset();
    prompter.beginProgress(
        {int(files.size()), loadMessage(resources::MsgImportingMessages), false, false, true});
    const QString target = folder.endsWith(u'/') ? folder : folder + u'/';
    for (qsizetype n = 0; n < files.size(); ++n) {
        // Cancelling takes effect between files, so messages already stored stay and remain in the
        // report.
        if (!prompter.stepProgress(int(n)) || ctx.cancel.isRequested()) {
            report.cancelled = true;
            break;
        }
        const QString& file = files[n];
        const QString temp = makeTempFileName(ctx, u".tmp"_s);
        QString reason;
        MailMessage message;
        const bool converted = convertToMimeFile(file, temp, &reason);
        ctx.crashPoint("import.converted");
        if (!converted) {
            // The order of this chain matters: the temporary file is loaded only after a
            // successful conversion, and the recipient is checked only on a loaded message.
            report.failed.append({file, reason});
        } else if (!message.loadFromFile(temp)) {
            report.failed.append({file, u"not a message"_s});
        } else if (!hasRecipient(message)) {
            report.failed.append({file, u"no To recipient"_s});
        } else {
            // A file from outside must not claim that this client decrypted or verified it.
            mime::removeLocalHeaders(message);
            const QDateTime date = message.date();
            StoreOptions options;
            QString storedPath;
            // storeMessage reports the path through this pointer, so storedPath has to live until
            // the call is over.
            options.storedPath = &storedPath;
            // The folder cache is written once, after the loop.
            options.batch = false;
            // A message without a valid Date is named after the moment of import.
            options.baseName =
                makeMessageBaseName(date.isValid() ? date : QDateTime::currentDateTime());
            switch (storeMessage(ctx, target, message, options)) {
            case StoreResult::Stored:
                ++report.imported;
                report.stored.append({file, storedPath});
                break;
            // A message the folder already has is listed among the failures, so that the user
            // learns why the count is lower.
            case StoreResult::Duplicate:
                report.failed.append({file, u"already in the folder"_s});
                break;
            case StoreResult::Failed:
                report.failed.append({file, u"the message could not be written"_s});
                break;
            }
        }
        // Every outcome above ends up here, as the breaks leave only the switch. The plain text
        // copy is thus removed after failures too; if the conversion wrote nothing, there is
        // nothing to remove.
        if (QFileInfo::exists(temp))
            platform::secureRemoveFile(temp);
    }
    // A cancelled run passes here as well, so the cache also learns of the messages stored before
    // the cancel.
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    prompter.endProgress();
    return report;
}

ImportReport importMessagesCommand(store::StoreContext& ctx, const QString& folder) {
    platform::Prompter& prompter = ctx.prompter();
    const QString local = getLocalFoldersRoot(ctx);
    // Refuses anything outside the local folders, their root itself, and the Searches folder. The
    // root is compared as a QDir, so a closing slash makes no difference.
    if (!folder.startsWith(local) || QDir(folder) == QDir(local) ||
        folder.startsWith(getLocalSpecialFolder(ctx, u"Searches"_s))) {
        prompter.warning(loadMessage(resources::MsgImportNeedsLocalFolder));
        return {};
    }
    const QString ext = ctx.options.MExt;
    const QString emailFiles = loadMessage(resources::MsgEmailFiles);
    // The filter is a chain of label and pattern pairs separated by "|". With ".msg" as the
    // extension, the first pattern is "*.msg" and the second "*.eml"; with ".eml" the second pair
    // would repeat the first and is left out.
    QString filter = emailFiles + ext + u")|*"_s + ext;
    if (ext != u".eml"_s)
        filter += u"|EML "_s + emailFiles + u".eml)|*.eml"_s;
    filter += u"|"_s + loadMessage(resources::MsgAllFiles);
    const QStringList files = prompter.chooseOpenFiles(
        loadMessage(resources::MsgSelectNonEncryptedMessages) + QDir(folder).dirName(), filter);
    if (files.isEmpty())
        return {};
    ImportReport report = importMessageFiles(ctx, files, folder);
    // With nothing imported the user sees only this warning, but the caller still receives the
    // reasons in the report.
    if (report.imported == 0) {
        prompter.warning(loadMessage(resources::MsgNoMessagesWereImported));
        return report;
    }
    QString text = report.imported == 1 ? loadMessage(resources::MsgOneMessageImported)
                                        : QString::number(report.imported) +
                                              loadMessage(resources::MsgMessageSWereImported);
    text += u' ';
    // A single failure continues the same line, several start a new one, and none adds nothing.
    if (report.failed.size() == 1)
        text += loadMessage(resources::MsgOneMessageNotImported);
    else if (report.failed.size() > 1)
        text += u'\n' + loadMessage(resources::MsgSomeMessagesNotImported);
    prompter.information(text);
    if (!report.failed.isEmpty() &&
        prompter.confirmYesNo(loadMessage(resources::MsgShowFailedImports))) {
        QStringList lines;
        for (const auto& [file, reason] : report.failed)
            lines.append(file + u" - "_s + reason);
        // In the client's own window: a desktop without a text viewer showed nothing.
        prompter.showText(loadMessage(resources::MsgSomeMessagesNotImported), lines.join(u'\n'));
    }
    return report;
}

namespace {

// ".*" is a pattern that fits any extension and cannot name a file, so exports then use ".eml".
QString exportExtension(const store::StoreContext& ctx) {
    return ctx.options.MExt == u".*"_s ? u".eml"_s : ctx.options.MExt;
}

bool writePlain(store::StoreContext& ctx, const QString& messagePath, const QString& target) {
    MailMessage message;
    if (!loadMessageFile(ctx, messagePath, message))
        return false;
    // Not const, because wipe has to overwrite this plain text in place.
    QByteArray bytes = message.saveToBytes();
    const bool ok = platform::writeFileAtomically(target, bytes);
    // The result is kept first, so the buffer is wiped whether or not the write succeeded.
    crypto::wipe(bytes);
    return ok;
}

} // namespace

bool exportMessageTo(store::StoreContext& ctx, const QString& messagePath, const QString& target) {
    return writePlain(ctx, messagePath, target);
}

ExportReport exportMessages(store::StoreContext& ctx, const QStringList& messagePaths,
                            const QString& targetFolder) {
    ExportReport report;
    platform::Prompter& prompter = ctx.prompter();
    const QString folder = targetFolder.endsWith(u'/') ? targetFolder : targetFolder + u'/';
    const QString ext = exportExtension(ctx);
    // Empty until the first clash; the answer given then holds for the rest of this run, and the
    // next run asks again.
    std::optional<bool> overwrite;
    ctx.cancel.reset();
    prompter.beginProgress({int(messagePaths.size()), loadMessage(resources::MsgExportingMessages),
                            false, false, true});
    for (qsizetype n = 0; n < messagePaths.size(); ++n) {
        if (!prompter.stepProgress(int(n)) || ctx.cancel.isRequested()) {
            report.cancelled = true;
            break;
        }
        // Messages from different folders can share a base name, so a clash may also be with a
        // file written earlier in this run.
        const QString target = folder + QFileInfo(messagePaths[n]).completeBaseName() + ext;
        if (QFileInfo::exists(target)) {
            if (!overwrite)
                overwrite = prompter.confirmYesNo(loadMessage(resources::MsgDoWantOverwriteAny));
            if (!*overwrite) {
                ++report.skipped;
                continue;
            }
        }
        // A message that cannot be loaded or written counts as skipped, so in a run that is not
        // cancelled written and skipped add up to the number of messages given.
        if (writePlain(ctx, messagePaths[n], target))
            ++report.written;
        else
            ++report.skipped;
    }
    prompter.endProgress();
    return report;
}

ExportReport exportMessagesCommand(store::StoreContext& ctx, const QStringList& messagePaths) {
    platform::Prompter& prompter = ctx.prompter();
    const QString folder =
        prompter.chooseFolder(loadMessage(resources::MsgSelectFolderWhereMessages));
    if (folder.isEmpty())
        return {};
    ExportReport report = exportMessages(ctx, messagePaths, folder);
    // After a cancel no summary is shown; the counts go back to the caller only.
    if (report.cancelled)
        return report;
    // One skipped message is enough to miss this case: four of five written leads to the last
    // warning.
    if (report.written == messagePaths.size())
        prompter.information(loadMessage(resources::MsgAllMessagesWereSuccessfully));
    else if (report.written == 0)
        prompter.warning(loadMessage(resources::MsgNoMessagesWereExported));
    else
        prompter.warning(loadMessage(resources::MsgSomeMessagesWereExported));
    return report;
}

} // namespace qp::store
