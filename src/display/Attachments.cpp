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

// Fetches the bytes of one message part and puts them in a file. saveAttachmentPart settles the
// index and the overwrite question, then gets the content from attachmentData, which for an
// encrypted message runs it through the active key's private file. activePrivateKeyExists is asked
// before that, so that a missing key gives the user a warning; an empty ActiveKey counts as
// missing.
bool activePrivateKeyExists(const keys::KeysContext& ctx) {
    const QString key = ctx.options.ActiveKey;
    return !key.isEmpty() && QFileInfo::exists(ctx.configPath() + key + u".prirsa"_s);
}

std::optional<QByteArray> attachmentData(keys::KeysContext& ctx,
                                         const QList<mime::MessagePart>& parts, int partIndex,
                                         bool encrypted) {
    if (partIndex < 0 || partIndex >= parts.size())
        return std::nullopt;
    // A copy: whatever decryption does to it, the message's own part keeps its bytes.
    QByteArray content = parts[partIndex].data;
    if (!encrypted)
        return content;
    if (!activePrivateKeyExists(ctx)) {
        ctx.prompter().warning(loadMessage(resources::MsgDecryptionFailed) + u' ' +
                               loadMessage(resources::MsgRsaPrivateKeyFailed));
        return std::nullopt;
    }
    bool unicode = false;
    if (!crypto::deCryptBinaryStream(ctx, ctx.configPath() + ctx.options.ActiveKey + u".prirsa"_s,
                                     content, unicode))
        return std::nullopt;
    return content;
}

bool saveAttachmentPart(keys::KeysContext& ctx, const QList<mime::MessagePart>& parts,
                        int partIndex, const QString& target, bool encrypted, bool transient) {
    // Checked here too, so that a bad index never leads to the question or to the removal of a
    // file.
    if (partIndex < 0 || partIndex >= parts.size())
        return false;
    if (QFileInfo::exists(target)) {
        if (!ctx.prompter().confirmYesNo(
                formatMessage(resources::MsgDoWantOverwriteFile, {QFileInfo(target).fileName()})))
            return false;
        platform::secureRemoveFile(target);
    }
    const std::optional<QByteArray> content = attachmentData(ctx, parts, partIndex, encrypted);
    // Tests for presence, not size: an empty attachment is still written, as an empty file.
    if (!content)
        return false;
    return transient ? platform::writeOwnerOnlyFile(target, *content)
                     : platform::writeFileAtomically(target, *content);
}

} // namespace qp::display
