// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaCodec.h"

#include "crypto/RsaPadding.h"
#include "crypto/SecureWipe.h"

#include <QtEndian>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace qp::crypto::RsaCodec {
namespace {

// Encrypts data of any length under an RSA key by letting RSA carry only a short symmetric key.
// encrypt draws that key and a nonce and hands them to encryptWith, which lays out the length
// field, the RSA blocks and the symmetric ciphertext in one buffer. decrypt walks the same layout
// backwards and recomputes the block count from the length and the key size, since the count
// itself is not stored. Both directions must therefore derive the same chunk size from the
// modulus.
std::optional<QByteArray> encryptChunks(const RsaKey& key, QByteArrayView secret) {
    const int k = key.byteLength();
    const int chunk = k - 2 * kSha1Size - 2;
    if (!key.hasPublic() || chunk < 1)
        return std::nullopt;
    QByteArray out;
    for (qsizetype at = 0; at < secret.size(); at += chunk) {
        auto em = oaepEncode(secret.sliced(at, std::min<qsizetype>(chunk, secret.size() - at)), k);
        if (!em)
            return std::nullopt;
        auto block = key.publicOperation(*em);
        // Wiped before the result is tested, so the padded secret is cleared on failure too.
        wipe(*em);
        if (!block)
            return std::nullopt;
        out.append(*block);
    }
    return out;
}

} // namespace

std::optional<QByteArray> encryptWith(const RsaKey& publicKey, QByteArrayView plain,
                                      const SymmetricCodec::Key& transportKey,
                                      const SymmetricCodec::Nonce& nonce) {
    const auto blocks =
        encryptChunks(publicKey, QByteArrayView(reinterpret_cast<const char*>(transportKey.data()),
                                                kTransportKeySize));
    if (!blocks)
        return std::nullopt;
    QByteArray out;
    out.reserve(4 + blocks->size() + plain.size() + SymmetricCodec::NonceSize);
    char length[4];
    qToLittleEndian<std::uint32_t>(kTransportKeySize, length);
    out.append(length, 4);
    out.append(*blocks);
    QByteArray body;
    // Only body is appended, so whatever decryption needs besides the key must be inside it.
    if (!SymmetricCodec::encryptWithNonce(plain, body, transportKey, nonce))
        return std::nullopt;
    out.append(body);
    return out;
}

std::optional<QByteArray> encrypt(const RsaKey& publicKey, QByteArrayView plain) {
    SymmetricCodec::Key transportKey;
    SymmetricCodec::Nonce nonce;
    if (RAND_priv_bytes(transportKey.data(), int(transportKey.size())) != 1 ||
        RAND_bytes(nonce.data(), int(nonce.size())) != 1)
        return std::nullopt;
    auto out = encryptWith(publicKey, plain, transportKey, nonce);
    // The result is already held in out, so the key is cleared whether encryptWith succeeded or
    // not.
    OPENSSL_cleanse(transportKey.data(), transportKey.size());
    return out;
}

std::optional<QByteArray> decrypt(const RsaKey& privateKey, QByteArrayView cipher) {
    const int k = privateKey.byteLength();
    const int chunk = k - 2 * kSha1Size - 2;
    if (!privateKey.hasPrivate() || chunk < 1 || cipher.size() < 4)
        return std::nullopt;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(cipher.data());
    // Only an AES-256 key can follow; any other length is a damaged or foreign block.
    if (length != kTransportKeySize)
        return std::nullopt;
    // Rounds up: with k = 64 the chunk is 22, so (32 + 21) / 22 = 2 blocks; with k = 128 it is 86
    // and one block is enough.
    const qsizetype blocks = (length + chunk - 1) / chunk;
    if (cipher.size() - 4 < blocks * k)
        return std::nullopt;
    QByteArray joined;
    bool ok = true;
    for (qsizetype i = 0; i < blocks && ok; ++i) {
        // With chunks of 22 the two parts must hold 22 and 10 bytes; another split is refused even
        // if the total fits.
        const qsizetype expected = std::min<qsizetype>(chunk, length - i * chunk);
        auto em = privateKey.privateOperation(cipher.sliced(4 + i * k, k));
        std::optional<QByteArray> part;
        if (em) {
            part = oaepDecode(*em, k);
            wipe(*em);
        }
        ok = part && part->size() == expected;
        if (part) {
            joined.append(*part);
            wipe(*part);
        }
    }
    std::optional<QByteArray> result;
    // The size must be exact because the copy below fills a fixed-size key without its own bounds
    // check.
    if (ok && joined.size() == kTransportKeySize) {
        SymmetricCodec::Key key;
        std::copy(joined.cbegin(), joined.cend(), reinterpret_cast<char*>(key.data()));
        QByteArray plain;
        if (SymmetricCodec::decryptWithKey(cipher.sliced(4 + blocks * k), plain, key))
            result = std::move(plain);
        OPENSSL_cleanse(key.data(), key.size());
    }
    wipe(joined);
    return result;
}

} // namespace qp::crypto::RsaCodec
