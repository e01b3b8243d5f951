// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"

#include <QString>
#include <QStringList>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

using mime::MailMessage;

inline constexpr char16_t kEncryptedBodyName[] = u"VextralQP_ENCRYPTED_BODY";
inline constexpr char16_t kMarkerSubject[] = u"###SubSub&&&";
inline constexpr char16_t kMarkerSender[] = u"###SenSen&&&";
using mime::kHeaderEncryption;
using mime::kHeaderInvalidSignature;
using mime::kHeaderMalformedMessage;
using mime::kHeaderMissingPublicKey;
using mime::kLocalHeaderValue;

// The verification status of a received encrypted message.
enum VerificationStatus {
    StatusValid = 0,            // all signatures valid, or verification skipped
    StatusInvalidSignature = 1, // body not decryptable, or a signature did not verify
    StatusMissingPublicKey = 2, // no contact key linked to the sender
    StatusMalformed = 3,        // the encrypted-body attachment is not in the format
};

enum class DecryptMode { Automatic, Encrypted, Plain };
enum DecryptResult { NotDecrypted = 0, Decrypted = 1, NotEncrypted = 2 };

// The verification and decryption step. 1: the message now holds the plain form with the
// header "QVKEncryption"; 0: it keeps its encrypted-body attachment in the received layout
// (with a status header when the check failed); 2: not an encrypted message, unchanged.
int decryptReceivedMessage(keys::KeysContext& ctx, MailMessage& message, bool skipVerification,
                           DecryptMode mode);

// The check of the encrypted-body attachment; see the message format. On status 0 the
// attachment is replaced by the bare body envelope (as the last part); otherwise the status
// header is added. `markers` tells whether the body carried the real subject or sender.
int verifyEncryptedBody(keys::KeysContext& ctx, MailMessage& message, bool skipVerification,
                        bool& markers);
// The plain form of a checked message, into a message that holds only the received headers.
// `error` gets message 205 or 203 on failure.
bool buildDecryptedMessage(keys::KeysContext& ctx, const MailMessage& checked, bool markers,
                           MailMessage& into, QString& error);
// Removes the real subject and sender (and the markers) from the start of the body lists.
void stripMarkers(QStringList& plain, QStringList& html);

// Whether an attachment part is named "VextralQP_ENCRYPTED_BODY"; `others` gets the number
// of the other attachment parts.
bool hasEncryptedBody(const MailMessage& message, int* others = nullptr);
// True when the message has the header "QVKEncryption"; `status` is that of the last status
// header in header order (0 when none). Names compare exactly.
bool readEncryptionHeaders(const MailMessage& message, int& status);
// The status of the first status header in header order, 0 when none.
int readVerificationStatus(const MailMessage& message);
// The message string shown for a status (343, 344, 345), empty for 0.
QString verificationStatusText(int status);

// The header bar's line on who signed a stored message. A message decrypted after its
// signatures checked out: "Signed by <name> <address> — key validated" (or "— key not
// validated yet"), named by the address-book contact whose key is linked to its From address.
// An end-to-end message whose signature did not check out, whether still encrypted or
// decrypted by force: the not-verified line. Empty for any other message.
QString signatureLine(const keys::KeysContext& ctx, const MailMessage& message);
inline constexpr char16_t kSignedBy[] = u"Signed by ";
inline constexpr char16_t kKeyValidated[] = u" \u2014 key validated";
inline constexpr char16_t kKeyNotValidated[] = u" \u2014 key not validated yet";
inline constexpr char16_t kSignatureNotVerified[] =
    u"Signature not verified \u2014 the real sender could not be verified";

using mime::removeLocalHeaders;

} // namespace qp::compose
