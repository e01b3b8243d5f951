// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/FolderOperations.h"

#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/FolderCache.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Carries out the folder commands on local mail: copying and moving messages, creating, renaming
// and deleting folders, and emptying Trash and the temporary folder. A message is a pair of files
// with one base name, ".msg" for its bytes and ".inf" for its record, and copying keeps the two
// together. The folder cache in the context is shared state: a copy points it at the target before
// writing there and saves it at the end, while renaming, deleting or emptying clears it when it
// stands for the folder concerned. Steps that remove mail come last: sources go after the copies,
// a folder after its messages.
QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString copyBaseName(store::StoreContext& ctx, const QString& messagePath) {
    const QString base = QFileInfo(messagePath).completeBaseName();
    if (isDateFormedName(base))
        return base;
    MailMessage message;
    QDateTime date;
    // A message that cannot be loaded leaves the date invalid, just like one without a usable
    // Date, and both are then named after the current time.
    if (loadMessageFile(ctx, messagePath, message))
        date = message.date();
    return makeMessageBaseName(date.isValid() ? date : QDateTime::currentDateTime());
}

} // namespace

int copyMessagesToFolder(store::StoreContext& ctx, const QStringList& messagePaths,
                         const QString& targetFolder, bool move) {
    const QString target = withSlash(targetFolder);
    QStringList arrived;
    const int count = int(messagePaths.size());
    for (int n = 0; n < count; ++n) {
        // Only the last suffix is cut, so "a.b.msg" gives "a.b", and a path to either file of the
        // pair leads to the same source.
        const QString source = QFileInfo(messagePaths[n]).absolutePath() + u'/' +
                               QFileInfo(messagePaths[n]).completeBaseName();
        const auto bytes = platform::readWholeFile(source + u".msg"_s);
        if (!bytes)
            continue;
        // The name is checked against the files on disk, so copies written earlier in this loop
        // count as taken too.
        const QString name = uniqueBaseName(target, copyBaseName(ctx, source + u".msg"_s));
        // The target's cache first, then the note, then the files (see FolderCache).
        ctx.folderCache.use(ctx, target);
        FolderCache::noteChange(target, name + u".inf"_s);
        if (!platform::writeFileAtomically(target + name + u".msg"_s, *bytes))
            continue;
        MessageRecord info = readInfoFromFile(ctx, source + u".inf"_s);
        // Without a readable record the copy's record is built afresh from the message itself.
        if (!info.result) {
            MailMessage message;
            if (loadMessageFile(ctx, source + u".msg"_s, message))
                info = buildInfo(message);
        }
        info.copyDate = recordDate(QDateTime::currentDateTime());
        // A copy whose record cannot be written is taken back, so no message file stays behind
        // without its ".inf", and its source is not listed for removal.
        if (!writeInfo(ctx, target + name + u".inf"_s, info, n, count)) {
            platform::secureRemoveFile(target + name + u".msg"_s);
            continue;
        }
        arrived.append(source);
    }
    if (ctx.folderCache.dirty())
        ctx.folderCache.save(ctx);
    if (move) {
        // Positions count over the arrived messages only: with five given and two skipped,
        // deleteMessage sees 0 to 2 of 3.
        for (int n = 0; n < arrived.size(); ++n)
            deleteMessage(ctx, arrived[n] + u".msg"_s, true, n, true, int(arrived.size()));
    }
    return int(arrived.size());
}

bool createLocalFolder(store::StoreContext& ctx, const QString& parentFolder, const QString& name) {
    platform::Prompter& prompter = ctx.prompter();
    const QString trimmed = name.trimmed();
    // A true result from validateFolderName means the name is refused.
    if (trimmed.isEmpty() || validateFolderName(ctx, trimmed))
        return false;
    // discoverLocalFolders marks a folder as a POP3 inbox by the "@" in its name, so a folder made
    // here may not hold one.
    if (trimmed.contains(u'@')) {
        prompter.warning(loadMessage(resources::MsgAtSignInFolderName));
        return false;
    }
    const QString path = withSlash(parentFolder) + trimmed;
    // mkpath also succeeds when the directory is already there, so without this test an existing
    // folder would be reported as newly created.
    if (QFileInfo(path).isDir()) {
        prompter.warning(loadMessage(resources::MsgFolderSameNameAlready));
        return false;
    }
    if (!QDir().mkpath(path)) {
        prompter.warning(loadMessage(resources::MsgFolderCouldnTCreated));
        return false;
    }
    return true;
}

QString renameLocalFolder(store::StoreContext& ctx, const QString& folder, const QString& newName) {
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty() || validateFolderName(ctx, trimmed))
        return {};
    const QDir current(folder);
    // QDir gives the path without its closing slash, so QFileInfo steps up to the parent:
    // "/m/Old/" becomes "/m/Old", then "/m/".
    const QString parent = QFileInfo(current.absolutePath()).absolutePath() + u'/';
    const QString target = parent + trimmed + u'/';
    // An unchanged name is refused here too, since the folder finds itself.
    if (QFileInfo(target).exists()) {
        ctx.prompter().warning(loadMessage(resources::MsgFolderSameNameAlready));
        return {};
    }
    if (!QDir().rename(current.absolutePath(), parent + trimmed))
        return {};
    // The cache may stand for this folder or one below it, and both paths are gone now. The
    // closing slash keeps a sibling apart: "Work/" does not match "Work2/".
    if (ctx.folderCache.folder().startsWith(withSlash(current.absolutePath())))
        ctx.folderCache.clear();
    return target;
}

bool deleteLocalFolder(store::StoreContext& ctx, const QString& folder) {
    const QString root = withSlash(folder);
    // The paths are collected first, so that no file is removed while the iterator is still
    // walking the tree.
    QStringList messages, others;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = it.fileInfo().suffix().toLower();
        if (suffix == u"msg"_s || suffix == u"inf"_s)
            messages.append(path);
        else
            others.append(path);
    }
    bool ok = true;
    for (const QString& path : messages) {
        // The pair goes together: the ".inf" of a pair already moved is gone by now.
        if (!QFileInfo::exists(path))
            continue;
        const QString base =
            QFileInfo(path).absolutePath() + u'/' + QFileInfo(path).completeBaseName();
        // A result of 0 counts as a failure only while one of the two files is still there.
        if (deleteMessage(ctx, path, false, 0, false, 1) == 0 &&
            (QFileInfo::exists(base + u".msg"_s) || QFileInfo::exists(base + u".inf"_s)))
            ok = false;
    }
    if (!ok)
        return false; // keep the folder: some message could not be put into Trash
    // These files are removed one by one first, because removeRecursively would merely unlink
    // them.
    for (const QString& path : others)
        platform::secureRemoveFile(path);
    if (ctx.folderCache.folder().startsWith(root))
        ctx.folderCache.clear();
    return QDir(root).removeRecursively();
}

bool emptyLocalTrash(store::StoreContext& ctx) {
    if (!ctx.prompter().confirmYesNo(loadMessage(resources::MsgDeleteAllMessagesTrash)))
        return false;
    const QString trash = getLocalSpecialFolder(ctx, u"Trash"_s);
    bool ok = true;
    // Only files directly in Trash are listed, not subfolders. The removal stands left of "&&", so
    // one failure does not stop the rest.
    for (const QFileInfo& f : QDir(trash).entryInfoList(QDir::Files | QDir::Hidden))
        ok = platform::secureRemoveFile(f.absoluteFilePath()) && ok;
    if (QDir(ctx.folderCache.folder()) == QDir(trash))
        ctx.folderCache.clear();
    return ok;
}

bool purgeOfflineCache(store::StoreContext& ctx) {
    platform::Prompter& prompter = ctx.prompter();
    const QDir temp(getTempFolder(ctx));
    const auto messages = temp.entryList({u"*.msg"_s}, QDir::Files);
    const auto headerCaches = temp.entryList({u"*.hds"_s}, QDir::Files);
    // Only these two kinds decide whether the cache is empty; the removal below takes the folder's
    // other files as well.
    if (messages.isEmpty() && headerCaches.isEmpty()) {
        prompter.warning(loadMessage(resources::MsgCacheAlreadyEmpty));
        return false;
    }
    // Header caches alone are removed without a question.
    if (!messages.isEmpty()) {
        const QString what = messages.size() == 1 ? loadMessage(resources::MsgMessageWord)
                                                  : QString::number(messages.size()) +
                                                        loadMessage(resources::MsgMessagesWord);
        if (!prompter.confirmYesNo(
                resources::formatMessage(resources::MsgConfirmPurgeCache, {what})))
            return false;
    }
    bool ok = true;
    for (const QFileInfo& f : temp.entryInfoList(QDir::Files | QDir::Hidden))
        ok = platform::secureRemoveFile(f.absoluteFilePath()) && ok;
    return ok;
}

int deleteLocalMessages(store::StoreContext& ctx, const QStringList& messagePaths, bool inTrash) {
    int deleted = 0;
    const int count = int(messagePaths.size());
    // Each message adds at most one, whatever positive number deleteMessage returns.
    for (int n = 0; n < count; ++n)
        deleted += deleteMessage(ctx, messagePaths[n], inTrash, n, true, count) > 0 ? 1 : 0;
    return deleted;
}

} // namespace qp::store
