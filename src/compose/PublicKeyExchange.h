// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/EncryptionDialogs.h"
#include "compose/MessageBuilders.h"
#include "mime/MailMessage.h"

#include <QList>
#include <QString>
#include <functional>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

inline constexpr char16_t kPublicKeyAttachmentName[] = u"QVK_RSA_PUB_KEY";

// The page of the notice shown before the key is attached.
QString attachKeyNoticeHtml();

// "Attach your Public Key" of the message editor: after the notice, the active key pair's
// public key block (decrypted) joins the attachments as "QVK_RSA_PUB_KEY". Without an own
// key pair the user may create one: `showGenerator` opens the generation window modally.
// True when the key was attached.
bool attachPublicKey(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                     QList<OutgoingAttachment>& attachments,
                     const std::function<void()>& showGenerator);

// Stores the key attachment of a received message as a contact key and links it to the
// sender. With `encryptedBody` the attachment is still an RSA envelope and is decrypted with
// the active private key first. A key that would take the place of a stored one (the sender's
// linked key, or a key of the name the user chose) is stored only when the user chooses to
// replace it in `dialogs.confirmKeyReplacement`, which shows the contact and both fingerprints;
// the new key is then not validated and marked as replaced. True when a contact key was stored.
bool importPublicKey(keys::KeysContext& ctx, const MailMessage& message, int partIndex,
                     bool encryptedBody, EncryptionDialogs& dialogs);

// The question before a key replaces another: `question` first, then the contact, the sender
// of the message, both fingerprints, whether the current key is validated, and how to check.
QString keyReplacementText(const QString& question, const QString& contact, const QString& from,
                           const QString& currentFingerprint, bool currentValidated,
                           const QString& newFingerprint);
inline constexpr char16_t kKeyReplacementCaption[] = u"A new Public Key for your contact";

// The first part named "QVK_RSA_PUB_KEY", or -1.
int publicKeyPartIndex(const MailMessage& message);

// After a message is shown: imports its key attachment when its sender has no linked key.
// True when a key was stored.
bool offerPublicKeyImport(keys::KeysContext& ctx, const MailMessage& message, bool encryptedBody,
                          EncryptionDialogs& dialogs);

} // namespace qp::compose
