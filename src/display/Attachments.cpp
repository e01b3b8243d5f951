#include "display/Attachments.h"

#include "app/Context.h"
#include "platform/FileIo.h"
#include "resources/MessageStrings.h"
#include "store/SecureRemove.h"

#include <QFileInfo>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;
using resources::FormatMessage;
using resources::LoadMessage;

bool ActivePrivateKeyExists(const app::Context& ctx) {
    const QString key = ctx.options.ActiveKey;
    return !key.isEmpty() && QFileInfo::exists(ctx.configPath() + key + u".prirsa"_s);
}

bool SaveAttachmentPart(app::Context& ctx, const transport::protocol::MailMessage& message, int partIndex,
                        const QString& target, bool encrypted) {
    const auto parts = message.parts();
    if (partIndex < 0 || partIndex >= parts.size())
        return false;
    if (QFileInfo::exists(target)) {
        if (!ctx.prompter().confirmYesNo(
                FormatMessage(resources::MsgDoWantOverwriteFile, {QFileInfo(target).fileName()})))
            return false;
        store::SecureRemoveFile(target);
    }
    if (encrypted) {
        if (!ActivePrivateKeyExists(ctx)) {
            ctx.prompter().warning(LoadMessage(resources::MsgDecryptionFailed) + u' ' +
                                   LoadMessage(resources::MsgRsaPrivateKeyFailed));
        }
        // Parts of a message that still carries its encrypted body are only written once
        // they can be decrypted; the ciphertext is of no use to the user.
        return false;
    }
    return platform::writeFileAtomically(target, parts[partIndex].data);
}

} // namespace qp::display
