// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/KeyRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::crypto {
class CryptoContext;
}

namespace qp::crypto {

// Own key pairs are name.pubrsa + name.prirsa, contact keys name.puorsa, all in the data
// folder and each the codec ciphertext of its key block under the main password.
inline constexpr char16_t kPublicKeyExt[] = u".pubrsa";
inline constexpr char16_t kPrivateKeyExt[] = u".prirsa";
inline constexpr char16_t kContactKeyExt[] = u".puorsa";

// A key name is non-empty and has none of " * / : < > ? \ |. Control characters and a
// leading "." are refused too: the first would break the line-based lists that hold key file
// names, and the listings skip names starting with ".".
bool isValidKeyName(const QString& name);
// Whether every character of the name is one of Windows-1252, the code page of the files that
// keep key names (the address book's links, the active key in the options file). Any other
// character would be written as "?", and the name would no longer lead to its key file.
bool fitsKeyNameCodePage(const QString& name);

QString publicKeyPath(const crypto::CryptoContext& ctx, const QString& name);
QString privateKeyPath(const crypto::CryptoContext& ctx, const QString& name);
QString contactKeyPath(const crypto::CryptoContext& ctx, const QString& name);

// The names (without extension) of the own key pairs (".prirsa" files) and of the contact
// keys (".puorsa" files), read from the folder each time, sorted ignoring case.
QStringList ownKeyNames(const crypto::CryptoContext& ctx);
QStringList contactKeyNames(const crypto::CryptoContext& ctx);

// A key file decrypted under the main password; nullopt when missing or unreadable.
std::optional<QByteArray> readKeyFile(const crypto::CryptoContext& ctx, const QString& path);
std::optional<KeyPair> loadPublicKeyFile(const crypto::CryptoContext& ctx, const QString& path);
std::optional<KeyPair> loadPrivateKeyFile(const crypto::CryptoContext& ctx, const QString& path);
// Encrypts the block under the main password and writes it by atomic replace.
bool writeKeyFile(const crypto::CryptoContext& ctx, const QString& path, QByteArrayView block);

// Writes a generated pair as name.pubrsa, then name.prirsa, replacing existing files.
bool saveKeys(const crypto::CryptoContext& ctx, const QString& name, const KeyPair& pair);

// MD5 of a public key block as 32 upper-case hex digits in eight groups of four joined by
// "-"; of a key file, after decryption (empty when the file is missing or unreadable).
QString keyFingerprint(QByteArrayView block);
QString keyFileFingerprint(const crypto::CryptoContext& ctx, const QString& path);

} // namespace qp::crypto
