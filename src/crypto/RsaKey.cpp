// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaKey.h"

#include <openssl/crypto.h>

namespace qp::crypto {
namespace {

// Carries out RSA arithmetic on OpenSSL big numbers, both on integers and on fixed-size byte
// blocks. The block forms convert to an integer, run the integer operation and pad the result back
// to the modulus length. A private key read without its public exponent must pass through
// completePrivate first, because privateOperation needs that exponent for blinding and for its
// final check. Failures, from allocation to a mismatched result, come back as a null number,
// nullopt or false. Working numbers are requested from OpenSSL's secure heap and are cleared when
// their owners go out of scope.
struct CtxDeleter {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, CtxDeleter>;

struct MontDeleter {
    void operator()(BN_MONT_CTX* mont) const { BN_MONT_CTX_free(mont); }
};
using MontCtx = std::unique_ptr<BN_MONT_CTX, MontDeleter>;

BnCtx newCtx() {
    return BnCtx(BN_CTX_secure_new());
}

// A constant-time view of a number for the exponentiation and reduction routines.
Bignum constTimeCopy(const BIGNUM* number) {
    // The flag goes on a copy because the source is const and may belong to a key in use. A null
    // source gives a null copy, so callers need only one test.
    Bignum copy = copyBignum(number);
    if (copy)
        BN_set_flags(copy.get(), BN_FLG_CONSTTIME);
    return copy;
}

// x^exponent mod prime with the secret exponent, in constant time. x is reduced first.
bool secretPower(BIGNUM* out, const BIGNUM* x, const BIGNUM* exponent, const BIGNUM* prime,
                 BN_CTX* ctx) {
    // The base is below n but usually above the prime, so it is brought into range before the
    // Montgomery step. That step needs an odd modulus, so an even prime makes the function return
    // false.
    Bignum reduced = newBignum();
    Bignum xc = constTimeCopy(x);
    Bignum pc = constTimeCopy(prime);
    Bignum ec = constTimeCopy(exponent);
    if (!reduced || !xc || !pc || !ec)
        return false;
    // Flagged before it is computed, since the residue is as secret as the base.
    BN_set_flags(reduced.get(), BN_FLG_CONSTTIME);
    if (!BN_nnmod(reduced.get(), xc.get(), pc.get(), ctx))
        return false;
    MontCtx mont(BN_MONT_CTX_new());
    if (!mont || !BN_MONT_CTX_set(mont.get(), pc.get(), ctx))
        return false;
    return BN_mod_exp_mont_consttime(out, reduced.get(), ec.get(), pc.get(), ctx, mont.get()) == 1;
}

} // namespace

Bignum newBignum() {
    return Bignum(BN_secure_new());
}

// Null means either that the source was missing or that the copy failed; callers that need the
// number must treat both as an error.
Bignum copyBignum(const BIGNUM* number) {
    if (!number)
        return {};
    Bignum copy = newBignum();
    if (copy && !BN_copy(copy.get(), number))
        copy.reset();
    return copy;
}

// A failed copy looks like a missing number, so check the clone with hasPublic or hasPrivate
// before relying on it.
RsaKey RsaKey::clone() const {
    RsaKey k;
    k.n = copyBignum(n.get());
    k.e = copyBignum(e.get());
    k.d = copyBignum(d.get());
    k.p = copyBignum(p.get());
    k.q = copyBignum(q.get());
    k.dp = copyBignum(dp.get());
    k.dq = copyBignum(dq.get());
    k.qinv = copyBignum(qinv.get());
    return k;
}

int RsaKey::bits() const {
    return n ? BN_num_bits(n.get()) : 0;
}

// Rounds up to whole bytes: 1024 bits give 128, 1025 give 129, and a key without a modulus gives
// 0.
int RsaKey::byteLength() const {
    return (bits() + 7) / 8;
}

RsaKey RsaKey::publicHalf() const {
    RsaKey k;
    k.n = copyBignum(n.get());
    k.e = copyBignum(e.get());
    return k;
}

// Checks that the stored numbers belong together, then either verifies an existing e or derives
// it. With p = 11, q = 5 and d = 7, lambda is 20 and e becomes 3, since 3 * 7 = 21 = 1 mod 20.
bool RsaKey::completePrivate() {
    if (!hasPrivate())
        return false;
    BnCtx ctx = newCtx();
    if (!ctx)
        return false;
    // n must be the product of the primes: a record whose factors do not match would make
    // the CRT arithmetic produce wrong results.
    Bignum product = newBignum();
    if (!product || BN_is_zero(p.get()) || BN_is_zero(q.get()) ||
        !BN_mul(product.get(), p.get(), q.get(), ctx.get()) || BN_cmp(product.get(), n.get()) != 0)
        return false;
    Bignum p1 = copyBignum(p.get());
    Bignum q1 = copyBignum(q.get());
    Bignum g = newBignum();
    Bignum phi = newBignum();
    Bignum lambda = newBignum();
    Bignum rem = newBignum();
    // lambda is (p - 1)(q - 1) divided by their common divisor: 10 * 4 / 2 = 20 for p = 11, q = 5.
    // The division is exact, so rem is not looked at. A factor of 1 makes p - 1 zero, and the
    // reduction of d below then fails.
    if (!p1 || !q1 || !g || !phi || !lambda || !rem || !BN_sub_word(p1.get(), 1) ||
        !BN_sub_word(q1.get(), 1) || !BN_gcd(g.get(), p1.get(), q1.get(), ctx.get()) ||
        !BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) ||
        !BN_div(lambda.get(), rem.get(), phi.get(), g.get(), ctx.get()))
        return false;
    BN_set_flags(lambda.get(), BN_FLG_CONSTTIME);
    // The CRT values must belong to d and the primes: a damaged record is refused here rather
    // than failing at every use.
    Bignum check = newBignum();
    if (!check || !BN_mod(check.get(), d.get(), p1.get(), ctx.get()) ||
        BN_cmp(check.get(), dp.get()) != 0 || !BN_mod(check.get(), d.get(), q1.get(), ctx.get()) ||
        BN_cmp(check.get(), dq.get()) != 0 || BN_cmp(qinv.get(), p.get()) >= 0 ||
        !BN_mod_mul(check.get(), qinv.get(), q.get(), p.get(), ctx.get()) ||
        !BN_is_one(check.get()))
        return false;
    if (e) {
        // e d = 1 mod lambda.
        return !BN_is_zero(e.get()) &&
               BN_mod_mul(check.get(), e.get(), d.get(), lambda.get(), ctx.get()) &&
               BN_is_one(check.get());
    }
    // e = d^-1 mod lcm(p - 1, q - 1).
    Bignum dc = constTimeCopy(d.get());
    Bignum found = newBignum();
    // No inverse exists when d shares a factor with lambda, and such a record is refused.
    if (!dc || !found || !BN_mod_inverse(found.get(), dc.get(), lambda.get(), ctx.get()))
        return false;
    e = std::move(found);
    // An exponent of 1 would make the public operation return its input unchanged.
    return !BN_is_zero(e.get()) && !BN_is_one(e.get());
}

Bignum RsaKey::publicOperation(const BIGNUM* x) const {
    // An x of n or more would be reduced and could not be recovered by the inverse operation, so
    // it is refused.
    if (!hasPublic() || !x || BN_is_negative(x) || BN_cmp(x, n.get()) >= 0)
        return {};
    BnCtx ctx = newCtx();
    Bignum out = newBignum();
    if (!ctx || !out || !BN_mod_exp(out.get(), x, e.get(), n.get(), ctx.get()))
        return {};
    return out;
}

Bignum RsaKey::privateOperation(const BIGNUM* x) const {
    // hasPrivate does not cover e, so it is tested separately.
    if (!hasPrivate() || !e || !x || BN_is_negative(x) || BN_cmp(x, n.get()) >= 0)
        return {};
    BnCtx ctx = newCtx();
    if (!ctx)
        return {};
    // Blinding: work on x * r^e, so the timing of the exponentiation says nothing about x.
    Bignum r = newBignum();
    Bignum rInverse = newBignum();
    Bignum blinded = newBignum();
    if (!r || !rInverse || !blinded)
        return {};
    // Zero, or an r sharing a factor with n, has no inverse and is drawn again. After eight
    // unsuccessful draws the operation gives up.
    for (int attempt = 0;; ++attempt) {
        if (attempt == 8 || !BN_priv_rand_range(r.get(), n.get()))
            return {};
        if (!BN_is_zero(r.get()) && BN_mod_inverse(rInverse.get(), r.get(), n.get(), ctx.get()))
            break;
    }
    Bignum rPower = newBignum();
    // Raising x * r^e to d gives x^d * r, which is why multiplying by the inverse of r at the end
    // restores the wanted result.
    if (!rPower || !BN_mod_exp(rPower.get(), r.get(), e.get(), n.get(), ctx.get()) ||
        !BN_mod_mul(blinded.get(), x, rPower.get(), n.get(), ctx.get()))
        return {};

    // CRT: m1 = c^dp mod p, m2 = c^dq mod q, h = qinv (m1 - m2) mod p, m = m2 + h q.
    Bignum m1 = newBignum();
    Bignum m2 = newBignum();
    Bignum h = newBignum();
    Bignum m = newBignum();
    if (!m1 || !m2 || !h || !m)
        return {};
    BN_set_flags(m1.get(), BN_FLG_CONSTTIME);
    BN_set_flags(m2.get(), BN_FLG_CONSTTIME);
    BN_set_flags(h.get(), BN_FLG_CONSTTIME);
    Bignum pc = constTimeCopy(p.get());
    Bignum qc = constTimeCopy(q.get());
    Bignum qinvc = constTimeCopy(qinv.get());
    // Leaving out the blinding, p = 11, q = 5, d = 7 and c = 17 give m1 = 8, m2 = 3, h = 9 * (8 -
    // 3) mod 11 = 1 and m = 3 + 1 * 5 = 8. BN_mod_sub keeps the difference non-negative even when
    // m2 is larger. As h < p and m2 < q, m stays below n without another reduction.
    if (!pc || !qc || !qinvc ||
        !secretPower(m1.get(), blinded.get(), dp.get(), p.get(), ctx.get()) ||
        !secretPower(m2.get(), blinded.get(), dq.get(), q.get(), ctx.get()) ||
        !BN_mod_sub(h.get(), m1.get(), m2.get(), pc.get(), ctx.get()) ||
        !BN_mod_mul(h.get(), h.get(), qinvc.get(), pc.get(), ctx.get()) ||
        !BN_mul(m.get(), h.get(), qc.get(), ctx.get()) || !BN_add(m.get(), m.get(), m2.get()))
        return {};
    // Unblind, then check the result against the public exponent.
    Bignum result = newBignum();
    Bignum check = newBignum();
    // The comparison uses the original x, not the blinded one, so it covers the blinding as well
    // as the CRT steps.
    if (!result || !check ||
        !BN_mod_mul(result.get(), m.get(), rInverse.get(), n.get(), ctx.get()) ||
        !BN_mod_exp(check.get(), result.get(), e.get(), n.get(), ctx.get()) ||
        BN_cmp(check.get(), x) != 0)
        return {};
    return result;
}

namespace {

std::optional<QByteArray> blockOperation(const RsaKey& key, QByteArrayView block, bool isPrivate) {
    const int k = key.byteLength();
    // The zero test matters because an empty block would otherwise match a key that has no
    // modulus.
    if (k == 0 || block.size() != k)
        return std::nullopt;
    Bignum x = newBignum();
    if (!x || !BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), int(block.size()),
                         x.get()))
        return std::nullopt;
    Bignum y = isPrivate ? key.privateOperation(x.get()) : key.publicOperation(x.get());
    if (!y)
        return std::nullopt;
    QByteArray out(k, Qt::Uninitialized);
    // Pads with leading zeros to exactly k bytes. A minimal encoding would be shorter for small
    // results and would shift the blocks that RsaCodec joins and later splits at multiples of k.
    if (BN_bn2binpad(y.get(), reinterpret_cast<unsigned char*>(out.data()), k) != k)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> RsaKey::publicOperation(QByteArrayView block) const {
    return blockOperation(*this, block, false);
}

std::optional<QByteArray> RsaKey::privateOperation(QByteArrayView block) const {
    return blockOperation(*this, block, true);
}

} // namespace qp::crypto
