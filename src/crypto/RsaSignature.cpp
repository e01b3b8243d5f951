// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaSignature.h"

#include "crypto/CryptoContext.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaPadding.h"
#include "crypto/SecureWipe.h"
#include "resources/MessageStrings.h"

namespace qp::crypto {

// Signs and verifies documents with RSA by chaining three steps: the SHA-1 of the document, the
// PSS block built from it, and the RSA operation on that block read as a big-endian integer.
// Verification undoes the RSA step first and then lets pssVerify judge the recovered block. The
// block has one bit less than the modulus, which keeps its value below n. A step that fails ends
// the call with nullopt or false.
std::optional<QByteArray> pssSign(const RsaKey& signingKey, QByteArrayView document,
                                  QByteArrayView salt) {
    const int modBits = signingKey.bits();
    const int k = signingKey.byteLength();
    if (!signingKey.hasPrivate() || modBits < 2)
        return std::nullopt;
    auto em = pssEncode(sha1(document), modBits - 1, salt);
    if (!em)
        return std::nullopt;
    Bignum m = newBignum();
    if (!m || !BN_bin2bn(reinterpret_cast<const unsigned char*>(em->constData()), int(em->size()),
                         m.get()))
        return std::nullopt;
    Bignum s = signingKey.privateOperation(m.get());
    if (!s)
        return std::nullopt;
    QByteArray signature(k, Qt::Uninitialized);
    // Pads with leading zeros, so a small s still gives exactly k bytes, the size
    // pssVerifySignature insists on.
    if (BN_bn2binpad(s.get(), reinterpret_cast<unsigned char*>(signature.data()), k) != k)
        return std::nullopt;
    return signature;
}

bool pssVerifySignature(const RsaKey& signingKey, QByteArrayView document,
                        QByteArrayView signature) {
    const int modBits = signingKey.bits();
    const int k = signingKey.byteLength();
    if (!signingKey.hasPublic() || modBits < 2 || signature.size() != k)
        return false;
    Bignum s = newBignum();
    if (!s || !BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), k, s.get()))
        return false;
    Bignum m = signingKey.publicOperation(s.get()); // refuses s >= n
    if (!m)
        return false;
    const int emBits = modBits - 1;
    // Can be one byte less than the modulus: 1025 bits need 129 bytes, but the block of 1024 bits
    // has 128. A value too big for emLen bytes makes the conversion below fail, and the signature
    // is refused.
    const int emLen = (emBits + 7) / 8;
    QByteArray em(emLen, Qt::Uninitialized);
    if (BN_bn2binpad(m.get(), reinterpret_cast<unsigned char*>(em.data()), emLen) != emLen)
        return false;
    return pssVerify(sha1(document), em, emBits);
}

int verifyDocument(QByteArrayView document, QByteArrayView signature,
                   QByteArrayView publicKeyBlock) {
    const auto pair = decodePublicKeyBlock(publicKeyBlock);
    if (!pair)
        return VerifyAborted;
    // A block that decodes but holds no usable public signing key ends up as SignatureInvalid, not
    // VerifyAborted.
    return pssVerifySignature(pair->signing, document, signature) ? SignatureValid
                                                                  : SignatureInvalid;
}

} // namespace qp::crypto
