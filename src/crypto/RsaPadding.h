// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <optional>

namespace qp::crypto {

inline constexpr int kSha1Size = 20;

QByteArray sha1(QByteArrayView data);

// The client's mask generation function: H0 || H1 || ... cut to `length`, where
// Hi = SHA-1(i as 32-bit little-endian || seed). The counter goes before the seed and is
// little-endian; this is not MGF1 and must stay as it is for messages to be exchanged.
QByteArray mgf(QByteArrayView seed, qsizetype length);

// EME-OAEP with SHA-1 and an empty label over k bytes (RFC 3447 7.1), with the MGF above.
// The message may be at most k - 42 bytes. An empty seed draws 20 random bytes.
std::optional<QByteArray> oaepEncode(QByteArrayView message, int k, QByteArrayView seed = {});
// The message, or nullopt for a block that does not decode. All checks run before the
// result is judged, so the time taken does not tell which check failed.
std::optional<QByteArray> oaepDecode(QByteArrayView encoded, int k);

// EMSA-PSS with SHA-1 and the MGF above (RFC 3447 9.1). The salt length is
// min(20, emLen - 22), not below 0. An empty salt draws random bytes (when sLen > 0).
int pssSaltLength(int emBits);
std::optional<QByteArray> pssEncode(QByteArrayView messageHash, int emBits,
                                    QByteArrayView salt = {});
bool pssVerify(QByteArrayView messageHash, QByteArrayView encoded, int emBits);

} // namespace qp::crypto
