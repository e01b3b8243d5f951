// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/RsaKey.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qp::crypto {

// The binary key record: "N\nLockBox3", a 32-bit little-endian version (1), a flags byte
// (bit 0 n, bit 1 e, bit 2 d, bit 3 the CRT values), then each present number as a 32-bit
// little-endian byte count and its magnitude, least significant byte first.
namespace KeyParts {
inline constexpr std::uint8_t N = 0x01;
inline constexpr std::uint8_t E = 0x02;
inline constexpr std::uint8_t D = 0x04;
inline constexpr std::uint8_t Crt = 0x08;
inline constexpr std::uint8_t Public = N | E;        // 3
inline constexpr std::uint8_t Private = N | D | Crt; // 13
} // namespace KeyParts

// A named key pair: the encryption key (RSA codec) and the signing key (signatures).
struct KeyPair {
    RsaKey encryption;
    RsaKey signing;
};

// The record of the parts asked for; empty when a part is missing from the key.
QByteArray encodeKeyRecord(const RsaKey& key, std::uint8_t parts);

struct KeyRecordResult {
    std::optional<RsaKey> key;
    qsizetype end = 0; // offset just after the record
    QString error;     // set when the record was refused
};

// Reads one record at `offset`. Refused: a wrong signature, a version above 1, unknown flag
// bits, a truncated number, a number longer than the limit, or a record that lacks a part of
// `required`.
KeyRecordResult decodeKeyRecord(QByteArrayView bytes, qsizetype offset, std::uint8_t required);

// Blocks: the encryption key's record followed by the signing key's.
QByteArray encodePublicKeyBlock(const KeyPair& pair);
QByteArray encodePrivateKeyBlock(const KeyPair& pair);
// Each record must be readable and have the block's parts; private keys are checked (p q = n)
// and get their public exponent back. With `exact`, bytes after the second record refuse it.
std::optional<KeyPair> decodePublicKeyBlock(QByteArrayView bytes, bool exact = false);
std::optional<KeyPair> decodePrivateKeyBlock(QByteArrayView bytes);

// The text of the refusal.
QString invalidKeyFormatText();

} // namespace qp::crypto
