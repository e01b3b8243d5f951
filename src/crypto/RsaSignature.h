// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/RsaKey.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qp::crypto {
class CryptoContext;
}

namespace qp::crypto {

// RSASSA-PSS with SHA-1 and the client's MGF: emBits = bits(n) - 1, salt of
// min(20, emLen - 22) bytes, the signature as k big-endian bytes.
std::optional<QByteArray> pssSign(const RsaKey& signingKey, QByteArrayView document,
                                  QByteArrayView salt = {});
bool pssVerifySignature(const RsaKey& signingKey, QByteArrayView document,
                        QByteArrayView signature);

enum VerifyResult { SignatureValid = 0, SignatureInvalid = 1, VerifyAborted = 2 };
// With the signing key of a public key block; 2 when the block cannot be read as keys.
int verifyDocument(QByteArrayView document, QByteArrayView signature,
                   QByteArrayView publicKeyBlock);

} // namespace qp::crypto
