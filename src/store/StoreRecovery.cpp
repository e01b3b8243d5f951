// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StoreRecovery.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "mime/MailMessage.h"
#include "platform/SecureRemove.h"
#include "store/FolderCache.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// Decrypted and loaded, and holding at least one header: a file cut short, or written under
// another key, decrypts to bytes that are no message at all.
bool readMessage(const store::StoreContext& ctx, const QString& path, mime::MailMessage& message) {
    auto plain = crypto::readEncryptedFile(path, ctx.mainPassword());
    if (!plain)
        return false;
    const bool loaded = !plain->isEmpty() && message.loadFromBytes(*plain);
    // The decrypted text is overwritten whether or not loading worked, which is why the result is
    // held in a variable instead of being returned at once.
    crypto::wipe(*plain);
    return loaded && !message.rawHeaders().isEmpty();
}

void setAside(store::StoreContext& ctx, const QString& path) {
    const QString target = getUnreadableFolder(ctx);
    QDir().mkpath(target);
    // completeBaseName drops only the last suffix, so "a.b.msg" gives "a.b" and gets ".msg" back.
    const QString name = uniqueBaseName(target, QFileInfo(path).completeBaseName()) + u".msg"_s;
    const QString moved = target + name;
    // QFile::rename does not overwrite an existing file. When it fails, the message stays in its
    // folder and the log entry lacks the "moved to" part, yet settleMessagePair still returns
    // MessageSetAside.
    const bool ok = QFile::rename(path, moved);
    // The entry is HTML (it ends in a line break tag), so both paths are escaped before they go
    // in.
    ctx.errorLog.append(
        QString::fromUtf16(kUnreadableMessageFile) + u": "_s + path.toHtmlEscaped() +
        (ok ? u" (moved to "_s + moved.toHtmlEscaped() + u")"_s : QString()) + u' ' +
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + u"<br>"_s);
}

} // namespace

QString getUnreadableFolder(const store::StoreContext& ctx) {
    return getMailRoot(ctx) + u"Unreadable/"_s;
}

PairRepair settleMessagePair(store::StoreContext& ctx, const QString& folder,
                             const QString& baseName) {
    const QString base = (folder.endsWith(u'/') ? folder : folder + u'/') + baseName;
    const QString messagePath = base + u".msg"_s;
    const QString recordPath = base + u".inf"_s;
    const bool hasMessage = QFileInfo::exists(messagePath);
    const bool hasRecord = QFileInfo::exists(recordPath);
    // Both files present or both missing: there is nothing to settle.
    if (hasMessage == hasRecord)
        return PairRepair::None;
    if (hasRecord) {
        platform::secureRemoveFile(recordPath);
        return PairRepair::RecordRemoved;
    }
    mime::MailMessage message;
    if (!readMessage(ctx, messagePath, message)) {
        setAside(ctx, messagePath);
        return PairRepair::MessageSetAside;
    }
    // Only the message is left, so the record is derived from it. The copy date comes from the
    // file's modification time, the nearest trace of when it entered the folder.
    MessageRecord info = buildInfo(message);
    info.unseen = u'U';
    info.copyDate = recordDate(QFileInfo(messagePath).lastModified());
    // A failed write reports None, the same as an intact pair. The message file is untouched, so a
    // later call can try again.
    return writeRecordFile(ctx, recordPath, info) ? PairRepair::RecordRebuilt : PairRepair::None;
}

void recoverInterruptedWrites(store::StoreContext& ctx, const QStringList& folders) {
    const QString journal = QString::fromUtf16(kFolderJournalFile);
    for (const QString& folder : folders) {
        const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
        // The journal's presence is the sole test here; the repair itself is left to the folder
        // cache.
        if (QFileInfo::exists(dir + journal))
            ctx.folderCache.finishInterruptedChanges(ctx, dir);
    }
}

} // namespace qp::store
