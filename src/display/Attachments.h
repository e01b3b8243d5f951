// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/MailMessage.h"

#include <QString>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

// Writes one part of a message to a file chosen by the user: asks before replacing an existing
// file (which is then removed securely); an encrypted message's part needs the active private
// key. A transient copy (one opened from the temporary folder) is readable by its owner only.
// False when nothing was written.
bool saveAttachmentPart(keys::KeysContext& ctx, const mime::MailMessage& message, int partIndex,
                        const QString& target, bool encrypted, bool transient = false);

// Whether the active key pair's private key file is there.
bool activePrivateKeyExists(const keys::KeysContext& ctx);

} // namespace qp::display
