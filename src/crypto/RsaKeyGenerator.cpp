// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaKeyGenerator.h"

#include <memory>

namespace qp::crypto {
namespace {

// Generates RSA keys by drawing prime pairs until one meets the size and exponent conditions, then
// deriving the private and CRT values from it. OpenSSL reports back through onPrimeEvent during
// the search, which counts candidates and passes the total to the caller's progress function. A
// false answer from that function makes the prime search fail, and the failure travels up as
// nullopt. generateKeyPair runs the search twice with one shared counter and notes whether the
// caller asked to stop.
struct CtxDeleter {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct GencbDeleter {
    void operator()(BN_GENCB* cb) const { BN_GENCB_free(cb); }
};

// Holds pointers to the caller's callback and counter, so it must stay alive while the prime
// search can call back; generateRsaKey keeps it on its stack for that time.
struct CallbackState {
    const KeyGenerationProgress* progress;
    long* candidates;
    bool cancelled = false;
};

// OpenSSL calls this with a = 0 for every candidate it tests; 0 back stops the search.
int onPrimeEvent(int a, int, BN_GENCB* cb) {
    auto* state = static_cast<CallbackState*>(BN_GENCB_get_arg(cb));
    // Other events, such as a passed primality round, neither count nor stop the search.
    if (a != 0)
        return 1;
    ++*state->candidates;
    // The counter is raised first, so the first report is 1. An empty function is tested for
    // because calling it would throw.
    if (*state->progress && !(*state->progress)(*state->candidates)) {
        state->cancelled = true;
        return 0;
    }
    return 1;
}

} // namespace

std::optional<RsaKey> generateRsaKey(int bits, const KeyGenerationProgress& progress,
                                     long& candidates) {
    if (bits < 512 || bits > 16384)
        return std::nullopt;
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_secure_new());
    std::unique_ptr<BN_GENCB, GencbDeleter> cb(BN_GENCB_new());
    if (!ctx || !cb)
        return std::nullopt;
    CallbackState state{&progress, &candidates};
    BN_GENCB_set(cb.get(), onPrimeEvent, &state);

    Bignum e = newBignum();
    if (!e || !BN_set_word(e.get(), 65537))
        return std::nullopt;
    // For 1024 bits p has 514 and q has 510, so n comes out at 1023 or 1024 bits. The different
    // lengths also ensure that p is larger than q.
    const int pBits = bits / 2 + 2;
    const int qBits = bits / 2 - 2;
    for (;;) {
        // A fresh key per round: when a condition below fails, both primes are dropped rather than
        // one being reused.
        RsaKey key;
        key.p = newBignum();
        key.q = newBignum();
        if (!key.p || !key.q)
            return std::nullopt;
        BN_set_flags(key.p.get(), BN_FLG_CONSTTIME);
        BN_set_flags(key.q.get(), BN_FLG_CONSTTIME);
        if (!BN_generate_prime_ex2(key.p.get(), pBits, 0, nullptr, nullptr, cb.get(), ctx.get()) ||
            !BN_generate_prime_ex2(key.q.get(), qBits, 0, nullptr, nullptr, cb.get(), ctx.get()))
            return std::nullopt; // cancelled, or the generator failed

        Bignum p1 = copyBignum(key.p.get());
        Bignum q1 = copyBignum(key.q.get());
        Bignum g = newBignum();
        Bignum phi = newBignum();
        Bignum lambda = newBignum();
        Bignum rem = newBignum();
        Bignum check = newBignum();
        key.n = newBignum();
        key.d = newBignum();
        // lambda is the least common multiple of p - 1 and q - 1, the same modulus completePrivate
        // uses to check or recover e.
        if (!p1 || !q1 || !g || !phi || !lambda || !rem || !check || !key.n || !key.d ||
            !BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) ||
            !BN_gcd(g.get(), p1.get(), q1.get(), ctx.get()) ||
            !BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) ||
            !BN_div(lambda.get(), rem.get(), phi.get(), g.get(), ctx.get()) ||
            !BN_mul(key.n.get(), key.p.get(), key.q.get(), ctx.get()))
            return std::nullopt;
        BN_set_flags(lambda.get(), BN_FLG_CONSTTIME);
        if (!BN_gcd(check.get(), e.get(), lambda.get(), ctx.get()))
            return std::nullopt;
        if (!BN_is_one(check.get()))
            continue; // e must be invertible modulo lambda
        if (!BN_mod_inverse(key.d.get(), e.get(), lambda.get(), ctx.get()))
            return std::nullopt;
        // For a 1024-bit request and a 1024-bit n, d needs at least 1024 / 4 + 4 = 260 bits, and n
        // may have 1008 to 1040.
        const int nBits = BN_num_bits(key.n.get());
        // A small d would fall to lattice attacks; n far from the size asked for is refused.
        if (BN_num_bits(key.d.get()) < nBits / 4 + 4 || nBits < bits - 16 || nBits > bits + 16)
            continue;
        key.e = copyBignum(e.get());
        key.dp = newBignum();
        key.dq = newBignum();
        key.qinv = newBignum();
        if (!key.e || !key.dp || !key.dq || !key.qinv)
            return std::nullopt;
        // Set before d is reduced, so the two reductions treat it as secret.
        BN_set_flags(key.d.get(), BN_FLG_CONSTTIME);
        // These follow the convention privateOperation relies on: qinv is the inverse of q modulo
        // p, not the other way round. Swapping the primes here would break its recombination step.
        if (!BN_mod(key.dp.get(), key.d.get(), p1.get(), ctx.get()) ||
            !BN_mod(key.dq.get(), key.d.get(), q1.get(), ctx.get()) ||
            !BN_mod_inverse(key.qinv.get(), key.q.get(), key.p.get(), ctx.get()))
            return std::nullopt;
        return key;
    }
}

std::optional<KeyPair> generateKeyPair(int bits, const KeyGenerationProgress& progress,
                                       bool* cancelled) {
    long candidates = 0;
    bool stopped = false;
    // Wraps the caller's function to record a refusal, since generateRsaKey returns nullopt for a
    // cancel and for an error alike. The wrapper also accepts an empty progress function.
    const KeyGenerationProgress watch = [&](long count) {
        if (progress && !progress(count)) {
            stopped = true;
            return false;
        }
        return true;
    };
    std::optional<KeyPair> pair;
    // If the second key fails, the finished signing key is discarded, so the caller gets both keys
    // or none. The initializer lists the encryption key first, although it is generated second.
    if (auto signing = generateRsaKey(bits, watch, candidates)) {
        if (auto encryption = generateRsaKey(bits, watch, candidates))
            pair = KeyPair{std::move(*encryption), std::move(*signing)};
    }
    // Written on success as well, so the caller need not initialise the flag.
    if (cancelled)
        *cancelled = stopped;
    return pair;
}

} // namespace qp::crypto
