// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/KeyRecords.h"

#include <functional>
#include <optional>

namespace qp::crypto {

// Called with the number of prime candidates tested so far; returning false abandons the
// generation.
using KeyGenerationProgress = std::function<bool(long candidates)>;

// One RSA key of `bits` bits: p of bits/2 + 2 bits and q of bits/2 - 2 bits, e = 65537 coprime
// to lcm(p - 1, q - 1), d = e^-1 mod that lcm with at least bits(n)/4 + 4 bits, n within 16 bits
// of the size asked for; a failing candidate pair is discarded and the search goes on.
// `candidates` counts across calls so a key pair reports one running total.
std::optional<RsaKey> generateRsaKey(int bits, const KeyGenerationProgress& progress,
                                     long& candidates);

// A key pair: the signing key first, then the encryption key. nullopt when cancelled or on
// failure; `cancelled` tells the two apart.
std::optional<KeyPair> generateKeyPair(int bits, const KeyGenerationProgress& progress,
                                       bool* cancelled = nullptr);

} // namespace qp::crypto
