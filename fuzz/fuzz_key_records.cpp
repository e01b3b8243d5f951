// SPDX-License-Identifier: GPL-3.0-or-later
// Key records and blocks of any shape: reading never crashes, and whatever reads as keys
// writes back as records that read to the same numbers. A private block that reads works:
// its private operation is undone by its public one.
#include "crypto/KeyRecords.h"

#include <cstdio>
#include <cstdlib>

using namespace qp::crypto;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_key_records: %s\n", what);
    std::abort();
}

// Compares all eight numbers pairwise, presence first. Two public-only keys whose private numbers
// are both absent are therefore equal, while a key that lost its d differs from one that has it,
// and BN_cmp is reached only when both sides exist.
bool sameNumbers(const RsaKey& a, const RsaKey& b) {
    const Bignum* left[] = {&a.n, &a.e, &a.d, &a.p, &a.q, &a.dp, &a.dq, &a.qinv};
    const Bignum* right[] = {&b.n, &b.e, &b.d, &b.p, &b.q, &b.dp, &b.dq, &b.qinv};
    for (int i = 0; i < 8; ++i) {
        if (bool(*left[i]) != bool(*right[i]))
            return false;
        if (*left[i] && BN_cmp(left[i]->get(), right[i]->get()) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (std::uint8_t required : {std::uint8_t(0), KeyParts::Public, KeyParts::Private}) {
        const KeyRecordResult record = decodeKeyRecord(bytes, 0, required);
        // Fails when both a key and an error text are present, and also when neither is.
        if (record.key.has_value() != record.error.isEmpty())
            fail("a record is either read or refused with the text");
        if (!record.key)
            continue;
        if (record.end <= 0 || record.end > bytes.size())
            fail("record end outside the input");
        // Byte 14 of the input is used twice: as the flags of the rewritten record and as the
        // parts demanded when it is read back, so a part dropped in writing makes the second read
        // fail.
        const std::uint8_t flags = std::uint8_t(bytes[14]);
        const KeyRecordResult again =
            decodeKeyRecord(encodeKeyRecord(*record.key, flags), 0, flags);
        if (!again.key || !sameNumbers(*record.key, *again.key))
            fail("a record does not survive writing");
    }
    if (const auto pair = decodePublicKeyBlock(bytes)) {
        const auto again = decodePublicKeyBlock(encodePublicKeyBlock(*pair), true);
        if (!again || !sameNumbers(pair->encryption, again->encryption) ||
            !sameNumbers(pair->signing, again->signing))
            fail("a public block does not survive writing");
    }
    if (const auto pair = decodePrivateKeyBlock(bytes)) {
        const int k = pair->signing.byteLength();
        QByteArray x(k, '\x5A');
        // RSA needs its input below the modulus. With a 64-byte key, x is one zero byte and 63
        // bytes of 5A, which is smaller than any modulus whose top byte is not zero.
        x[0] = 0;
        const auto s = pair->signing.privateOperation(x);
        // The comparison covers the leading zero too, so the public operation must return the full
        // k bytes and not a shortened number.
        if (!s || pair->signing.publicOperation(*s) != x)
            fail("a private key that reads does not work");
    }
    return 0;
}
