// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/PublicKeyExchange.h"
#include "keys/ActiveKeys.h"

#include "crypto/KeyFiles.h"
#include "crypto/KeyRecords.h"
#include "crypto/RsaEnvelope.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

QString keyAttachmentName() {
    return QString::fromUtf16(kPublicKeyAttachmentName);
}

} // namespace

QString attachKeyNoticeHtml() {
    return u"<html><body><blockquote><p>"_s + loadMessage(resources::MsgAskPersonWhoReceive) +
           u"</p><p></p><p>"_s + loadMessage(resources::MsgHighlyRecommendedRecipientValidates) +
           u"</p></blockquote><p></p><p align=\"center\">"_s +
           loadMessage(resources::MsgClickHrefPkHere) +
           u"</p><table align=\"center\"><tr><td><form method=\"Get\" action=\"OK\">"
           u"<input type=\"submit\" value=\""_s +
           loadMessage(resources::MsgOk) +
           u"\"></form></td><td><form method=\"Get\" action=\"CANCEL\">"
           u"<input type=\"submit\" value=\""_s +
           loadMessage(resources::MsgCancel) + u"\"></form></td></tr></table></body></html>"_s;
}

bool attachPublicKey(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                     QList<OutgoingAttachment>& attachments,
                     const std::function<void()>& showGenerator) {
    for (const OutgoingAttachment& attachment : attachments) {
        if (attachment.fileName == keyAttachmentName()) {
            ctx.prompter().information(loadMessage(resources::MsgRsaPublicKeyAlready));
            return false;
        }
    }
    while (crypto::ownKeyNames(ctx).isEmpty()) {
        if (!ctx.prompter().confirmYesCancel(loadMessage(resources::MsgNeedCreateRsaPublic)))
            return false;
        if (!showGenerator)
            return false;
        showGenerator();
    }
    const QString publicKey = keys::activePublicKeyPath(ctx);
    if (publicKey.isEmpty()) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    if (!dialogs.showNotice(loadMessage(resources::MsgAttachRsaPublicKey), attachKeyNoticeHtml()))
        return false;
    const auto block = crypto::readKeyFile(ctx, publicKey);
    if (!block) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    attachments.append({keyAttachmentName(), *block, {}});
    return true;
}

int publicKeyPartIndex(const MailMessage& message) {
    const auto parts = message.parts();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == mime::MessagePart::Kind::Attachment &&
            parts[i].fileName == keyAttachmentName())
            return int(i);
    }
    return -1;
}

bool importPublicKey(keys::KeysContext& ctx, const MailMessage& message, int partIndex,
                     bool encryptedBody) {
    const auto parts = message.parts();
    if (partIndex < 0 || partIndex >= parts.size())
        return false;
    const QString from = message.from();
    QString keyName = keys::linkedKeyName(ctx, from);
    // A linked name that could not be a file name is treated as no link at all.
    if (!crypto::isValidKeyName(keyName))
        keyName.clear();
    const bool asked =
        keyName.isEmpty()
            ? ctx.prompter().confirmYesCancel(loadMessage(resources::MsgDoWantAddAddress))
            : ctx.prompter().confirmYesCancel(
                  formatMessage(resources::MsgThereAlreadyPublicRsa, {keyName, from}));
    if (!asked)
        return false;

    QByteArray content = parts[partIndex].data;
    if (encryptedBody) {
        const QString privateKey = keys::activePrivateKeyPath(ctx);
        if (privateKey.isEmpty()) {
            ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed) + u' ' +
                                   loadMessage(resources::MsgRsaPrivateKeyFailed));
            return false;
        }
        bool unicode = false;
        if (!crypto::deCryptBinaryStream(ctx, privateKey, content, unicode)) {
            ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed));
            return false;
        }
    }
    // A damaged or foreign attachment would give a contact key that never loads.
    if (!crypto::decodePublicKeyBlock(content, true)) {
        ctx.prompter().warning(loadMessage(resources::MsgKeyAttachmentInvalid));
        return false;
    }

    while (keyName.isEmpty()) {
        const auto name = ctx.prompter().inputText(loadMessage(resources::MsgAddNewRsaPublic),
                                                   loadMessage(resources::MsgKeyName), {});
        if (!name)
            return false;
        const QString candidate = name->trimmed();
        // The name becomes a file name in the data folder; it must not lead anywhere else.
        if (!crypto::isValidKeyName(candidate)) {
            ctx.prompter().warning(loadMessage(resources::MsgFileNameInvalid));
            continue;
        }
        if (QFileInfo::exists(crypto::contactKeyPath(ctx, candidate)) &&
            !ctx.prompter().confirmYesNo(
                formatMessage(resources::MsgDoWantReplacePublic, {candidate})))
            continue;
        keyName = candidate;
    }
    if (!crypto::writeKeyFile(ctx, crypto::contactKeyPath(ctx, keyName), content))
        return false;
    keys::removeValidated(ctx, keyName + QString::fromUtf16(crypto::kContactKeyExt));
    keys::linkKeyToAddress(ctx, keyName, from);
    ctx.prompter().information(loadMessage(resources::MsgRsaPublikKeyAdded));
    return true;
}

bool offerPublicKeyImport(keys::KeysContext& ctx, const MailMessage& message, bool encryptedBody) {
    const int part = publicKeyPartIndex(message);
    if (part < 0 || !keys::linkedKeyName(ctx, message.from()).isEmpty())
        return false;
    return importPublicKey(ctx, message, part, encryptedBody);
}

} // namespace qp::compose
