// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Attachments.h"

#include "crypto/RsaEnvelope.h"
#include "keys/KeysContext.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

bool activePrivateKeyExists(const keys::KeysContext& ctx) {
    const QString key = ctx.options.ActiveKey;
    return !key.isEmpty() && QFileInfo::exists(ctx.configPath() + key + u".prirsa"_s);
}

bool saveAttachmentPart(keys::KeysContext& ctx, const mime::MailMessage& message, int partIndex,
                        const QString& target, bool encrypted, bool transient) {
    const auto parts = message.parts();
    if (partIndex < 0 || partIndex >= parts.size())
        return false;
    if (QFileInfo::exists(target)) {
        if (!ctx.prompter().confirmYesNo(
                formatMessage(resources::MsgDoWantOverwriteFile, {QFileInfo(target).fileName()})))
            return false;
        platform::secureRemoveFile(target);
    }
    if (encrypted) {
        if (!activePrivateKeyExists(ctx)) {
            ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed) + u' ' +
                                   loadMessage(resources::MsgRsaPrivateKeyFailed));
            return false;
        }
        QByteArray content = parts[partIndex].data;
        bool unicode = false;
        if (!crypto::deCryptBinaryStream(
                ctx, ctx.configPath() + ctx.options.ActiveKey + u".prirsa"_s, content, unicode))
            return false;
        return transient ? platform::writeOwnerOnlyFile(target, content)
                         : platform::writeFileAtomically(target, content);
    }
    return transient ? platform::writeOwnerOnlyFile(target, parts[partIndex].data)
                     : platform::writeFileAtomically(target, parts[partIndex].data);
}

} // namespace qp::display
