// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include <openssl/bn.h>

namespace qp::crypto {

struct BignumDeleter {
    // Every number of a key may be secret, so all of them are cleared before release.
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;

Bignum newBignum();
Bignum copyBignum(const BIGNUM* number);

// One RSA key: the public half n, e and, for a private key, d with the CRT values. Missing
// numbers are null. Private-key arithmetic runs in constant time with blinding, and every
// result is checked with the public exponent before it leaves, so a fault cannot leak a factor.
class RsaKey {
public:
    Bignum n, e, d, p, q, dp, dq, qinv;

    RsaKey() = default;
    RsaKey(RsaKey&&) noexcept = default;
    RsaKey& operator=(RsaKey&&) noexcept = default;
    RsaKey clone() const;

    bool hasPublic() const { return n && e; }
    bool hasPrivate() const { return n && d && p && q && dp && dq && qinv; }
    // Bit length of n, and k = the byte length of n.
    int bits() const;
    int byteLength() const;

    // The private records carry no e; it is recovered from d and the primes, which the
    // blinding and the result check need. False when the numbers do not form a key.
    bool completePrivate();
    // The public half only.
    RsaKey publicHalf() const;

    // x^e mod n and x^d mod n on k-byte big-endian blocks. nullopt when the input is not k
    // bytes or not below n, or the arithmetic fails.
    std::optional<QByteArray> publicOperation(QByteArrayView block) const;
    std::optional<QByteArray> privateOperation(QByteArrayView block) const;

    // Integer forms, for the padding layers that work below k bytes.
    Bignum publicOperation(const BIGNUM* x) const;
    Bignum privateOperation(const BIGNUM* x) const;
};

} // namespace qp::crypto
