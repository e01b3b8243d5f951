// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileIo.h"
#include <QByteArray>
#include <QString>

#include <QStringList>
#include <optional>

namespace qp::crypto {
class CryptoContext;
class Secrets;
} // namespace qp::crypto

namespace qp::crypto {

// In place: the buffer becomes its ciphertext (or plaintext), without a second copy of the
// data. A failed encryption leaves the plaintext as it was and returns false; callers must not
// write the buffer out then.
bool encryptWithPassword(QByteArray& data, const QString& password);
bool decryptWithPassword(QByteArray& data, const QString& password);
bool encryptWithMainPassword(const Secrets& secrets, QByteArray& data);
bool decryptWithMainPassword(const Secrets& secrets, QByteArray& data);

// Reads and decrypts a whole file. nullopt when it is missing, unreadable or cannot be
// decrypted.
std::optional<QByteArray> readEncryptedFile(const QString& path, const QString& password);
// Encrypts and writes a whole file by atomic replace. False when nothing was written.
bool writeEncryptedFile(const QString& path, QByteArrayView plain, const QString& password,
                        platform::Durability durability = platform::Durability::Synced);

// A missing file returns false and leaves the list alone; otherwise the list becomes the
// decrypted lines (encoding from the byte-order mark, else Windows-1252).
bool loadEncryptedList(QStringList& list, const QString& path, const QString& password);
bool loadEncryptedList(const crypto::CryptoContext& ctx, QStringList& list, const QString& path);
// A list as saveEncryptedList writes it: nullopt unless the file decrypts to UTF-16 with its
// mark, which garbage or another password's output does not (the codec has no check of its own).
std::optional<QStringList> loadWrittenList(const QString& path, const QString& password);
// UTF-16LE with mark FF FE, CR LF after each line. An empty list securely removes the file
// and returns the result of that removal.
bool saveEncryptedList(const QStringList& list, const QString& path, const QString& password,
                       platform::Durability durability = platform::Durability::Synced);
bool saveEncryptedList(const crypto::CryptoContext& ctx, const QStringList& list,
                       const QString& path,
                       platform::Durability durability = platform::Durability::Synced);

} // namespace qp::crypto
