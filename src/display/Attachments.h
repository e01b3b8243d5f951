// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/MailMessage.h"

#include <QString>
#include <optional>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

// Writes one part of a message to a file chosen by the user: asks before replacing an existing
// file (which is then removed securely); an encrypted message's part needs the active private
// key. A transient copy (one opened from the temporary folder) is readable by its owner only.
// False when nothing was written.
bool saveAttachmentPart(keys::KeysContext& ctx, const QList<mime::MessagePart>& parts,
                        int partIndex, const QString& target, bool encrypted,
                        bool transient = false);

// The content of one part, decrypted for an encrypted message (which needs the active private
// key; the user is told when it is missing); none when it cannot be had.
std::optional<QByteArray> attachmentData(keys::KeysContext& ctx,
                                         const QList<mime::MessagePart>& parts, int partIndex,
                                         bool encrypted);

// Whether the active key pair's private key file is there.
bool activePrivateKeyExists(const keys::KeysContext& ctx);

} // namespace qp::display
