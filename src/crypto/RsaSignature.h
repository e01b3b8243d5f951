#pragma once

#include "crypto/RsaKey.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qp::app {
class Context;
}

namespace qp::crypto {

// RSASSA-PSS with SHA-1 and the client's MGF: emBits = bits(n) - 1, salt of
// min(20, emLen - 22) bytes, the signature as k big-endian bytes.
std::optional<QByteArray> pssSign(const RsaKey& signingKey, QByteArrayView document,
                                  QByteArrayView salt = {});
bool pssVerifySignature(const RsaKey& signingKey, QByteArrayView document,
                        QByteArrayView signature);

enum SignResult { SignFailed = 0, Signed = 1, NoActiveKey = 2 };
// Signs with the active key pair's signing key.
int signDocument(app::Context& ctx, QByteArrayView document, QByteArray& signature);

enum VerifyResult { SignatureValid = 0, SignatureInvalid = 1, VerifyAborted = 2 };
// With the signing key of a public key block; 2 when the block cannot be read as keys.
int verifyDocument(QByteArrayView document, QByteArrayView signature, QByteArrayView publicKeyBlock);

enum VerifyPartResult { PartValid = 0, PartInvalid = 1, PartNoContactKey = 2 };
// With the contact key that the address book links to the sender; any error is "invalid".
int verifyDocumentPart(app::Context& ctx, QByteArrayView document, QByteArrayView signature,
                       const QString& sender);

} // namespace qp::crypto
