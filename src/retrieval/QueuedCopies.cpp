// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/QueuedCopies.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "keys/KeysContext.h"
#include "mime/LocalHeaders.h"
#include "platform/SecureRemove.h"
#include "retrieval/MailSending.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qp::retrieval {

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps a queued message and its encrypted copies together as files that share one base name.
// Storing writes the copies first, then the readable message with a header that lists their
// numbers and addresses. Reading goes the other way: the header gives the numbers, and number plus
// message path give each copy's file. No other index exists, so header, file names and clean-up
// patterns must agree on this suffix.
const QString kCopySuffix = u".qcopy"_s;

QString withoutExtension(const QString& messageFile) {
    const QFileInfo info(messageFile);
    return info.absolutePath() + u'/' + info.completeBaseName();
}

} // namespace

// A message without the header gives nullopt, while a header with no usable entry still gives a
// group, an empty one. Malformed entries are skipped one by one and do not spoil the rest.
std::optional<QueuedGroup> queuedGroupOf(const mime::MailMessage& message) {
    const QString name = QString::fromUtf16(kQueuedCopiesHeader);
    if (!message.hasHeader(name))
        return std::nullopt;
    QueuedGroup group;
    for (const QString& entry : message.header(name).split(u';', Qt::SkipEmptyParts)) {
        const QString item = entry.trimmed();
        const qsizetype space = item.indexOf(u' ');
        // An entry without a space has a number or a word but no address, so it is dropped.
        if (space <= 0)
            continue;
        const QString head = item.left(space);
        const QString rest = item.mid(space + 1).trimmed();
        if (head == u"plain"_s) {
            for (const QString& a : rest.split(u',', Qt::SkipEmptyParts))
                group.plain.append(a.trimmed());
            continue;
        }
        bool number = false;
        const int index = head.toInt(&number);
        // Numbers start at 1 because 0 stands for the plain recipients in the sent marks.
        if (number && index > 0 && !rest.isEmpty())
            group.encrypted.append({index, rest});
    }
    return group;
}

QString queuedGroupHeader(const QueuedGroup& group) {
    QStringList entries;
    for (const QueuedGroup::Copy& c : group.encrypted)
        entries.append(QString::number(c.index) + u' ' + c.address);
    if (!group.plain.isEmpty())
        entries.append(u"plain "_s + group.plain.join(u", "_s));
    return entries.join(u"; "_s);
}

// Only the last extension is replaced: "/q/a.b.msg" with index 2 becomes "/q/a.b.qcopy2".
QString queuedCopyPath(const QString& messageFile, int index) {
    return withoutExtension(messageFile) + kCopySuffix + QString::number(index);
}

QString queuedCopySentMark(const QString& messageFile, int index) {
    return queuedCopyPath(messageFile, index) + u".sent"_s;
}

namespace {

// storeQueuedGroup: the copies' messages are let go once written when `release` is the list
// itself; `stored` gets the readable message back, stored or not, once it was built.
QString storeGroup(keys::KeysContext& ctx, const QString& folder,
                   const std::function<bool(mime::MailMessage&)>& buildReadable,
                   const QList<compose::OutgoingCopy>& copies,
                   QList<compose::OutgoingCopy>* release, const QString& baseName,
                   mime::MailMessage* stored) {
    QDir().mkpath(folder);
    const QString base = baseName.isEmpty()
                             ? QFileInfo(store::newMessageBaseName(folder)).fileName() + u'S'
                             : baseName;
    // The copies are written before the message exists, so their names rest on the path it is
    // expected to get.
    const QString planned = QDir(folder).filePath(base + u".msg"_s);
    QueuedGroup group;
    QStringList written;
    const auto undo = [&written] {
        for (const QString& f : written)
            platform::secureRemoveFile(f);
        return QString();
    };
    int index = 0;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const compose::OutgoingCopy& copy = copies[i];
        // A copy without a key file is not written; its recipients get the readable message. It
        // uses up no number either: key, no key, key gives copies 1 and 2.
        if (copy.keyFile.isEmpty()) {
            group.plain += copy.envelope;
            continue;
        }
        ++index;
        const QString path = queuedCopyPath(planned, index);
        QByteArray bytes = copy.message.saveToBytes();
        // On disk now: the copy is not held while the next one or the readable message is made.
        if (release)
            (*release)[i].message.clear();
        const bool ok = crypto::writeEncryptedFile(path, bytes, ctx.mainPassword());
        crypto::wipe(bytes);
        if (!ok)
            return undo();
        written.append(path);
        // The envelope is still there after the release above, which clears only the message.
        group.encrypted.append({index, copies[i].envelope.value(0)});
    }
    mime::MailMessage readable;
    if (!buildReadable(readable))
        return undo();
    // Called on both outcomes of the store, since the caller's message may have been moved into
    // `readable`.
    const auto handBack = [&readable, stored] {
        if (stored)
            *stored = std::move(readable);
    };
    readable.setHeader(QString::fromUtf16(kQueuedCopiesHeader), queuedGroupHeader(group));
    // Written once, and stored from that text (a large message is not held twice).
    readable.reloadFromSaved();
    store::StoreOptions o;
    o.baseName = base;
    o.skipDuplicateCheck = true;
    o.read = true;
    QString path;
    o.storedPath = &path;
    if (store::storeMessage(ctx, folder, readable, o) != store::StoreResult::Stored) {
        handBack();
        return undo();
    }
    // Absolute paths are compared, so a different spelling of the same file does not count as a
    // new name. The header needs no change after the renames because it holds numbers, not file
    // names.
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(planned).absoluteFilePath()) {
        // The store chose another name: the copies follow it.
        for (const QueuedGroup::Copy& c : group.encrypted)
            QFile::rename(queuedCopyPath(planned, c.index), queuedCopyPath(path, c.index));
    }
    handBack();
    return path;
}

} // namespace

QString storeQueuedGroup(keys::KeysContext& ctx, const QString& folder, mime::MailMessage& readable,
                         const QList<compose::OutgoingCopy>& copies, const QString& baseName) {
    // The builder only moves the caller's message in and cannot fail, so storeGroup reaches the
    // point where it moves the message back. If writing a copy fails earlier, the message was
    // never taken. The copies keep their messages, as no release list is passed.
    return storeGroup(
        ctx, folder,
        [&readable](mime::MailMessage& out) {
            out = std::move(readable);
            return true;
        },
        copies, nullptr, baseName, &readable);
}

QString storeQueuedGroup(keys::KeysContext& ctx, const QString& folder,
                         const std::function<bool(mime::MailMessage&)>& buildReadable,
                         QList<compose::OutgoingCopy>& copies, const QString& baseName) {
    // The same list goes in twice, once to read and once to clear, so afterwards the caller's
    // copies have envelopes but no messages for those written.
    return storeGroup(ctx, folder, buildReadable, copies, &copies, baseName, nullptr);
}

bool loadQueuedCopy(const keys::KeysContext& ctx, const QString& messageFile, int index,
                    mime::MailMessage& copy) {
    auto bytes = crypto::readEncryptedFile(queuedCopyPath(messageFile, index), ctx.mainPassword());
    if (!bytes)
        return false;
    // The result is held so that the decrypted bytes are wiped whether or not they parse.
    const bool ok = copy.loadFromBytes(*bytes);
    crypto::wipe(*bytes);
    return ok;
}

void removeQueuedCopies(const QString& messageFile) {
    const QFileInfo info(messageFile);
    const QDir dir(info.absolutePath());
    // The trailing wildcard takes in the ".sent" marks too, including the one numbered 0, which
    // has no copy file.
    for (const QString& name :
         dir.entryList({info.completeBaseName() + kCopySuffix + u'*'}, QDir::Files))
        platform::secureRemoveFile(dir.filePath(name));
}

void removeOrphanQueuedCopies(const QString& folder) {
    const QDir dir(folder);
    static const QRegularExpression copyName(u"^(.+)\\.qcopy\\d+(\\.sent)?$"_s);
    for (const QString& name : dir.entryList({u"*"_s + kCopySuffix + u'*'}, QDir::Files)) {
        const auto m = copyName.match(name);
        // For "12S.qcopy3.sent" the pattern captures "12S", and the file goes only if "12S.msg" is
        // not in the folder. Names that pass the wildcard but have no number after the suffix are
        // left alone.
        if (m.hasMatch() && !QFileInfo::exists(dir.filePath(m.captured(1) + u".msg"_s)))
            platform::secureRemoveFile(dir.filePath(name));
    }
}

void removeQueueHeaders(mime::MailMessage& message) {
    // Once the first of these is gone, queuedGroupOf takes the message for an ordinary one, so the
    // group has to be read before this call.
    for (const char16_t* name :
         {kQueuedCopiesHeader, compose::kDeliveryHeader, kMayHaveBeenSentHeader,
          mime::kHeaderEncryption, mime::kHeaderInvalidSignature, mime::kHeaderMissingPublicKey,
          mime::kHeaderMalformedMessage})
        message.removeHeader(QString::fromUtf16(name));
}

} // namespace qp::retrieval
