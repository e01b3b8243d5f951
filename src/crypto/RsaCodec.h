// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/RsaKey.h"
#include "crypto/SymmetricCodec.h"

#include <QByteArray>
#include <optional>

namespace qp::crypto {

// The RSA codec: a random 32-byte transport key, its length (32) as a 32-bit little-endian
// integer, the key in OAEP blocks of k bytes (chunks of at most k - 42 bytes: two blocks for
// 512-bit keys, one for larger ones), then the symmetric codec's ciphertext of the plaintext
// under the transport key used directly as the AES-256 key.
namespace RsaCodec {

inline constexpr int kTransportKeySize = 32;

// `transportKey` and `seeds` fix the random values (tests); normally both are drawn.
std::optional<QByteArray> encrypt(const RsaKey& publicKey, QByteArrayView plain);
std::optional<QByteArray> encryptWith(const RsaKey& publicKey, QByteArrayView plain,
                                      const SymmetricCodec::Key& transportKey,
                                      const SymmetricCodec::Nonce& nonce);
std::optional<QByteArray> decrypt(const RsaKey& privateKey, QByteArrayView cipher);

} // namespace RsaCodec

} // namespace qp::crypto
