// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/KeyRecords.h"

#include "crypto/SecureWipe.h"
#include "resources/MessageStrings.h"

#include <QtEndian>
#include <array>

namespace qp::crypto {
namespace {

// Converts RSA keys to and from a binary record, and key pairs to and from blocks of two such
// records. Encoding appends the header and then the chosen numbers; decoding walks the same order
// with one running position, which the read helpers advance past what they consumed. The end of
// the first record is where the second starts, so one misread length would spoil everything after
// it. Decoded pairs are returned only after usability tests, and private ones first have their
// public exponent restored.
constexpr char kSignature[] = {'N', '\n', 'L', 'o', 'c', 'k', 'B', 'o', 'x', '3'};
constexpr qsizetype kSignatureSize = sizeof(kSignature);
// 16384-bit numbers are far beyond any key the client makes; the limit keeps a damaged or
// hostile record from asking for gigabytes.
constexpr std::uint32_t kMaxNumberBytes = 2048;

void appendUint32(QByteArray& out, std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Writes the shortest form: 65537 becomes the count 03 00 00 00 and then 01 00 01. Zero has a
// count of 0 and no bytes.
bool appendNumber(QByteArray& out, const BIGNUM* number) {
    if (!number)
        return false;
    const int length = BN_num_bytes(number);
    appendUint32(out, std::uint32_t(length));
    if (length == 0)
        return true;
    const qsizetype at = out.size();
    // The number is written straight into the grown buffer, so its address is taken only after
    // resize, which may move the data.
    out.resize(at + length);
    return BN_bn2lebinpad(number, reinterpret_cast<unsigned char*>(out.data() + at), length) ==
           length;
}

std::optional<std::uint32_t> readUint32(QByteArrayView bytes, qsizetype& pos) {
    if (pos < 0 || bytes.size() - pos < 4)
        return std::nullopt;
    const std::uint32_t v = qFromLittleEndian<std::uint32_t>(bytes.data() + pos);
    pos += 4;
    return v;
}

Bignum readNumber(QByteArrayView bytes, qsizetype& pos) {
    const auto length = readUint32(bytes, pos);
    // The count is tested before the number is read: the limit keeps the int cast in range, and
    // the remaining size keeps the read inside the buffer. A count of 0 passes and gives the
    // number zero, not a failure.
    if (!length || *length > kMaxNumberBytes || bytes.size() - pos < qsizetype(*length))
        return {};
    Bignum number = newBignum();
    if (!number || !BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.data() + pos),
                                int(*length), number.get()))
        return {};
    pos += *length;
    return number;
}

} // namespace

QString invalidKeyFormatText() {
    return resources::loadMessage(resources::MsgInvalidRsaKeyFormat);
}

QByteArray encodeKeyRecord(const RsaKey& key, std::uint8_t parts) {
    QByteArray out(kSignature, kSignatureSize);
    appendUint32(out, 1);
    out.append(char(parts));
    bool ok = true;
    if (parts & KeyParts::N)
        ok = ok && appendNumber(out, key.n.get());
    if (parts & KeyParts::E)
        ok = ok && appendNumber(out, key.e.get());
    if (parts & KeyParts::D)
        ok = ok && appendNumber(out, key.d.get());
    if (parts & KeyParts::Crt) {
        for (const Bignum* number : {&key.p, &key.q, &key.dp, &key.dq, &key.qinv})
            ok = ok && appendNumber(out, number->get());
    }
    // Numbers appended before the failing one may be private, so the partial record is wiped
    // rather than just dropped.
    if (!ok) {
        wipe(out);
        return {};
    }
    return out;
}

KeyRecordResult decodeKeyRecord(QByteArrayView bytes, qsizetype offset, std::uint8_t required) {
    KeyRecordResult result;
    // Set in advance so that every early return reports the refusal; only the successful end
    // clears it.
    result.error = invalidKeyFormatText();
    qsizetype pos = offset;
    // The shortest possible record has 15 bytes: 10 of signature, 4 of version and 1 of flags.
    // With them present, the flags byte below can be read without another size test.
    if (offset < 0 || bytes.size() - offset < kSignatureSize + 5 ||
        QByteArrayView(bytes.data() + offset, kSignatureSize) !=
            QByteArrayView(kSignature, kSignatureSize))
        return result;
    pos += kSignatureSize;
    const auto version = readUint32(bytes, pos);
    if (!version || *version > 1)
        return result;
    // Required bits are a minimum: with 13 required, flags 15 pass, but 5 lacks bit 3 and is
    // refused.
    const auto flags = std::uint8_t(bytes[pos++]);
    // Unknown bits would mean numbers this reader cannot skip, and the next record of the
    // block would be read from the wrong place.
    if ((flags & ~0x0F) != 0 || (flags & required) != required)
        return result;
    RsaKey key;
    const auto take = [&](Bignum& into) {
        into = readNumber(bytes, pos);
        return bool(into);
    };
    // The numbers carry no labels, so this order must match the one in encodeKeyRecord.
    if ((flags & KeyParts::N) && !take(key.n))
        return result;
    if ((flags & KeyParts::E) && !take(key.e))
        return result;
    if ((flags & KeyParts::D) && !take(key.d))
        return result;
    if (flags & KeyParts::Crt) {
        for (Bignum* number : {&key.p, &key.q, &key.dp, &key.dq, &key.qinv}) {
            if (!take(*number))
                return result;
        }
    }
    result.key = std::move(key);
    result.end = pos;
    result.error.clear();
    return result;
}

QByteArray encodePublicKeyBlock(const KeyPair& pair) {
    const QByteArray first = encodeKeyRecord(pair.encryption, KeyParts::Public);
    const QByteArray second = encodeKeyRecord(pair.signing, KeyParts::Public);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return first + second;
}

QByteArray encodePrivateKeyBlock(const KeyPair& pair) {
    QByteArray first = encodeKeyRecord(pair.encryption, KeyParts::Private);
    QByteArray second = encodeKeyRecord(pair.signing, KeyParts::Private);
    QByteArray out;
    if (!first.isEmpty() && !second.isEmpty())
        out = first + second;
    wipe(first);
    wipe(second);
    return out;
}

namespace {

// A public key that the arithmetic can use: an odd modulus of at least 344 bits (so that the
// 42 bytes of OAEP overhead leave room for a byte) and an exponent above 1.
bool usablePublic(const RsaKey& key) {
    // 344 bits are 43 bytes, one more than the overhead of 42. hasPublic is tested first because
    // the later calls use n and e.
    return key.hasPublic() && BN_is_odd(key.n.get()) && key.bits() >= 344 &&
           BN_cmp(key.e.get(), BN_value_one()) > 0 && BN_cmp(key.e.get(), key.n.get()) < 0;
}

} // namespace

std::optional<KeyPair> decodePublicKeyBlock(QByteArrayView bytes, bool exact) {
    KeyRecordResult first = decodeKeyRecord(bytes, 0, KeyParts::Public);
    if (!first.key)
        return std::nullopt;
    KeyRecordResult second = decodeKeyRecord(bytes, first.end, KeyParts::Public);
    if (!second.key || (exact && second.end != bytes.size()))
        return std::nullopt;
    KeyPair pair{first.key->publicHalf(), second.key->publicHalf()};
    if (!usablePublic(pair.encryption) || !usablePublic(pair.signing))
        return std::nullopt;
    return pair;
}

std::optional<KeyPair> decodePrivateKeyBlock(QByteArrayView bytes) {
    KeyRecordResult first = decodeKeyRecord(bytes, 0, KeyParts::Private);
    if (!first.key)
        return std::nullopt;
    KeyRecordResult second = decodeKeyRecord(bytes, first.end, KeyParts::Private);
    if (!second.key)
        return std::nullopt;
    KeyPair pair{std::move(*first.key), std::move(*second.key)};
    // The order matters: private records need not carry e, so completePrivate has to supply it
    // before usablePublic tests it.
    if (!pair.encryption.completePrivate() || !pair.signing.completePrivate() ||
        !usablePublic(pair.encryption) || !usablePublic(pair.signing))
        return std::nullopt;
    return pair;
}

} // namespace qp::crypto
