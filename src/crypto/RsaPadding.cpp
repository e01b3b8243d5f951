// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaPadding.h"

#include "crypto/SecureWipe.h"

#include <QtEndian>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace qp::crypto {
namespace {

// Builds and checks the OAEP and PSS blocks for RSA; the RSA arithmetic itself happens elsewhere.
// Both schemes rest on sha1Of, which hashes several pieces without joining them, and on mgf, which
// stretches a short seed into a mask that xorInto applies. As XOR undoes itself, the decoding side
// computes the same masks again and takes them off in the reverse order. Encoders answer nullopt
// and pssVerify answers false when an argument has the wrong size or the block does not fit.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-1 over the concatenation of the pieces.
QByteArray sha1Of(std::initializer_list<QByteArrayView> pieces) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    QByteArray digest(kSha1Size, Qt::Uninitialized);
    unsigned int size = 0;
    // From here on an empty array stands for failure; a real digest has 20 bytes, so callers can
    // tell the two apart by size.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
        return {};
    for (QByteArrayView piece : pieces) {
        // An empty piece adds nothing to the hash, so it is skipped and its possibly null pointer
        // is not handed to OpenSSL. pssEncode relies on this when the salt has length 0.
        if (!piece.isEmpty() &&
            EVP_DigestUpdate(ctx.get(), piece.data(), size_t(piece.size())) != 1)
            return {};
    }
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) !=
            1 ||
        size != kSha1Size)
        return {};
    return digest;
}

// The mask sets the length, so target must have room for mask.size() bytes. An empty mask changes
// nothing.
void xorInto(char* target, const QByteArray& mask) {
    for (qsizetype i = 0; i < mask.size(); ++i)
        target[i] = char(target[i] ^ mask[i]);
}

// All ones when a == b, else zero, without a branch on the values.
unsigned int constEq(unsigned int a, unsigned int b) {
    unsigned int x = a ^ b;
    // For x != 0 either x or its negation has the top bit set. With a = 1, b = 3: x = 2, x | -x =
    // 0xFFFFFFFE, the shift gives 1, the XOR 0, the result 0. With a == b the shift gives 0, the
    // XOR 1, and 0 - 1 is all ones.
    return 0u - (((x | (0u - x)) >> 31) ^ 1u);
}

} // namespace

QByteArray sha1(QByteArrayView data) {
    return sha1Of({data});
}

QByteArray mgf(QByteArrayView seed, qsizetype length) {
    QByteArray out;
    // Whole digests are appended, so the buffer can overshoot by up to 19 bytes before the cut. A
    // length of 107 takes six digests, 120 bytes.
    out.reserve(length + kSha1Size);
    for (std::uint32_t counter = 0; out.size() < length; ++counter) {
        char c[4];
        qToLittleEndian(counter, c);
        const QByteArray h = sha1Of({QByteArrayView(c, 4), seed});
        if (h.isEmpty())
            return {};
        out.append(h);
    }
    out.truncate(length);
    return out;
}

std::optional<QByteArray> oaepEncode(QByteArrayView message, int k, QByteArrayView seedIn) {
    // The first test keeps the subtraction in the second from going negative. With k = 128 the
    // longest message is 86 bytes.
    if (k < 2 * kSha1Size + 2 || message.size() > k - 2 * kSha1Size - 2)
        return std::nullopt;
    QByteArray seed;
    if (seedIn.isEmpty()) {
        seed.resize(kSha1Size);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), kSha1Size) != 1)
            return std::nullopt;
    } else if (seedIn.size() == kSha1Size) {
        seed = seedIn.toByteArray();
    } else {
        return std::nullopt;
    }
    const qsizetype dbLength = k - kSha1Size - 1;
    // Layout for k = 128: a zero byte, the seed at 1..20, db at 21..127. The zero fill also
    // supplies the run of zeros between lHash and the 01 byte.
    QByteArray em(k, '\0');
    char* db = em.data() + 1 + kSha1Size;
    const QByteArray lHash = sha1({});
    std::copy(lHash.cbegin(), lHash.cend(), db);
    // The message sits at the right end, with the 01 just before it. For dbLength 107 and 10
    // message bytes, the 01 is at 96 and the message at 97..106.
    db[dbLength - message.size() - 1] = 0x01;
    std::copy(message.begin(), message.end(), db + dbLength - message.size());
    const QByteArray dbMask = mgf(seed, dbLength);
    if (dbMask.size() != dbLength)
        return std::nullopt;
    xorInto(db, dbMask);
    // The seed mask comes from db after masking, so this must follow the XOR above; the decoder
    // has just the masked db to start from.
    const QByteArray seedMask = mgf(QByteArrayView(db, dbLength), kSha1Size);
    if (seedMask.size() != kSha1Size)
        return std::nullopt;
    std::copy(seed.cbegin(), seed.cend(), em.data() + 1);
    xorInto(em.data() + 1, seedMask);
    wipe(seed);
    return em;
}

std::optional<QByteArray> oaepDecode(QByteArrayView encoded, int k) {
    if (k < 2 * kSha1Size + 2 || encoded.size() != k)
        return std::nullopt;
    QByteArray em = encoded.toByteArray();
    const qsizetype dbLength = k - kSha1Size - 1;
    char* seed = em.data() + 1;
    char* db = em.data() + 1 + kSha1Size;
    // The seed has to be recovered first, because the mask for db is derived from the plain seed.
    xorInto(seed, mgf(QByteArrayView(db, dbLength), kSha1Size));
    xorInto(db, mgf(QByteArrayView(seed, kSha1Size), dbLength));

    // Every check is folded into one flag, and the position of the 01 byte is found by a scan
    // of the whole block, so that no branch depends on where decoding went wrong.
    unsigned int good = constEq(std::uint8_t(em[0]), 0);
    const QByteArray lHash = sha1({});
    good &= 0u - unsigned(CRYPTO_memcmp(lHash.constData(), db, kSha1Size) == 0);
    // All ones until the first 01 byte has been seen, then zero. It gates both updates in the
    // loop, so later bytes, including further 01 bytes of the message, change neither the position
    // nor the padding flag.
    unsigned int lookingForOne = ~0u;
    unsigned int onePosition = 0;
    unsigned int badPadding = 0;
    for (qsizetype i = kSha1Size; i < dbLength; ++i) {
        const unsigned int byte = std::uint8_t(db[i]);
        const unsigned int isOne = constEq(byte, 1);
        const unsigned int isZero = constEq(byte, 0);
        onePosition |= unsigned(i) & lookingForOne & isOne;
        badPadding |= lookingForOne & ~isOne & ~isZero;
        lookingForOne &= ~isOne;
    }
    good &= ~lookingForOne & ~badPadding;
    // A 01 byte at the very end leaves no message, which the format refuses.
    good &= ~constEq(onePosition + 1, unsigned(dbLength));
    std::optional<QByteArray> result;
    if (good)
        result = QByteArray(db + onePosition + 1, dbLength - onePosition - 1);
    // The buffer now holds the unmasked seed and message, so it is wiped whether or not decoding
    // succeeded.
    wipe(em);
    return result;
}

// The 22 bytes taken off are the hash, the 01 byte and the final BC. With emBits = 1023, emLen is
// 128 and the salt 20 bytes; with 287, emLen is 36 and the salt 14. Encoder and verifier both call
// this, so the length need not be stored.
int pssSaltLength(int emBits) {
    const int emLen = (emBits + 7) / 8;
    return std::max(0, std::min(kSha1Size, emLen - 22));
}

std::optional<QByteArray> pssEncode(QByteArrayView messageHash, int emBits, QByteArrayView saltIn) {
    const int emLen = (emBits + 7) / 8;
    const int sLen = pssSaltLength(emBits);
    if (messageHash.size() != kSha1Size || emBits < 1 || emLen < kSha1Size + sLen + 2)
        return std::nullopt;
    QByteArray salt;
    if (!saltIn.isEmpty()) {
        if (saltIn.size() != sLen)
            return std::nullopt;
        salt = saltIn.toByteArray();
    } else if (sLen > 0) {
        salt.resize(sLen);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), sLen) != 1)
            return std::nullopt;
    }
    const QByteArray h = sha1Of({QByteArrayView("\0\0\0\0\0\0\0\0", 8), messageHash, salt});
    if (h.isEmpty())
        return std::nullopt;
    const qsizetype dbLength = emLen - kSha1Size - 1;
    QByteArray em(emLen, '\0');
    char* db = em.data();
    // With emLen 128 and a 20-byte salt: 01 at 86, salt at 87..106, hash at 107..126, BC at 127.
    db[dbLength - sLen - 1] = 0x01;
    std::copy(salt.cbegin(), salt.cend(), db + dbLength - sLen);
    xorInto(db, mgf(h, dbLength));
    // Clears the bits above emBits, for 1023 bits just the top one (mask 0x7F). It must come after
    // the XOR, which could set them again.
    db[0] = char(std::uint8_t(db[0]) & (0xFF >> (8 * emLen - emBits)));
    std::copy(h.cbegin(), h.cend(), em.data() + dbLength);
    em[emLen - 1] = char(0xBC);
    return em;
}

bool pssVerify(QByteArrayView messageHash, QByteArrayView encoded, int emBits) {
    const int emLen = (emBits + 7) / 8;
    const int sLen = pssSaltLength(emBits);
    if (messageHash.size() != kSha1Size || emBits < 1 || encoded.size() != emLen ||
        emLen < kSha1Size + sLen + 2 || std::uint8_t(encoded[emLen - 1]) != 0xBC)
        return false;
    const qsizetype dbLength = emLen - kSha1Size - 1;
    const std::uint8_t topMask = std::uint8_t(0xFF >> (8 * emLen - emBits));
    if ((std::uint8_t(encoded[0]) & ~topMask) != 0)
        return false;
    const QByteArrayView h = encoded.sliced(dbLength, kSha1Size);
    QByteArray db = encoded.first(dbLength).toByteArray();
    xorInto(db.data(), mgf(h, dbLength));
    // The encoder cleared these bits after masking, so the XOR leaves mask bits in them; they must
    // go before the zero run is checked.
    db[0] = char(std::uint8_t(db[0]) & topMask);
    const qsizetype onePosition = dbLength - sLen - 1;
    for (qsizetype i = 0; i < onePosition; ++i) {
        if (db[i] != 0)
            return false;
    }
    if (db[onePosition] != 0x01)
        return false;
    const QByteArray expected =
        sha1Of({QByteArrayView("\0\0\0\0\0\0\0\0", 8), messageHash, db.sliced(dbLength - sLen)});
    // The size test comes first so that a failed, empty hash is not read by the comparison.
    return expected.size() == kSha1Size &&
           CRYPTO_memcmp(expected.constData(), h.data(), kSha1Size) == 0;
}

} // namespace qp::crypto
