// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/EncryptedFiles.h"

#include "crypto/CryptoContext.h"
#include "crypto/SecureWipe.h"
#include "crypto/SymmetricCodec.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "platform/TextLines.h"

#include <QFileInfo>

namespace qp::crypto {

// Ties the codec to whole files and line lists. Reading goes from file bytes through in-place
// decryption to decoded, split lines; writing joins the lines, encrypts them into a new buffer and
// replaces the file. The overloads taking a context only supply its main password. The plaintext
// buffer of a list is wiped once its lines are extracted or written, while the list itself stays
// in memory with the caller.
bool encryptWithPassword(QByteArray& data, const QString& password) {
    return SymmetricCodec::encryptInPlace(data, password);
}

bool decryptWithPassword(QByteArray& data, const QString& password) {
    return SymmetricCodec::decryptInPlace(data, password);
}

bool encryptWithMainPassword(const Secrets& secrets, QByteArray& data) {
    return encryptWithPassword(data, secrets.mainPassword());
}

bool decryptWithMainPassword(const Secrets& secrets, QByteArray& data) {
    return decryptWithPassword(data, secrets.mainPassword());
}

// Decrypts in the buffer just read, so the returned bytes are the plaintext and wiping them is up
// to the caller.
std::optional<QByteArray> readEncryptedFile(const QString& path, const QString& password) {
    auto data = platform::readWholeFile(path);
    if (!data || !decryptWithPassword(*data, password))
        return std::nullopt;
    return data;
}

bool writeEncryptedFile(const QString& path, QByteArrayView plain, const QString& password,
                        platform::Durability durability) {
    QByteArray cipher;
    if (!SymmetricCodec::encrypt(plain, cipher, password))
        return false;
    return platform::writeFileAtomically(path, cipher, durability);
}

bool loadEncryptedList(QStringList& list, const QString& path, const QString& password) {
    if (!QFileInfo::exists(path))
        return false;
    auto plain = readEncryptedFile(path, password);
    if (!plain)
        return false;
    list = platform::splitLines(platform::decodeText(*plain));
    wipe(*plain);
    return true;
}

bool loadEncryptedList(const crypto::CryptoContext& ctx, QStringList& list, const QString& path) {
    return loadEncryptedList(list, path, ctx.mainPassword());
}

std::optional<QStringList> loadWrittenList(const QString& path, const QString& password) {
    auto plain = readEncryptedFile(path, password);
    // loadEncryptedList takes text without the mark as Windows-1252; here such a file is refused,
    // even if the password was right.
    if (!plain || !plain->startsWith("\xff\xfe"))
        return std::nullopt;
    QStringList list = platform::splitLines(platform::decodeText(*plain));
    wipe(*plain);
    return list;
}

bool saveEncryptedList(const QStringList& list, const QString& path, const QString& password,
                       platform::Durability durability) {
    // No file stands for an empty list. The removal's result is passed on, and saveChangedLists
    // checks for an already missing file itself.
    if (list.isEmpty())
        return platform::secureRemoveFile(path);
    QByteArray plain = platform::joinLinesUtf16(list);
    // The result is held so that the plaintext is wiped after a failed write too.
    const bool ok = writeEncryptedFile(path, plain, password, durability);
    wipe(plain);
    return ok;
}

bool saveEncryptedList(const crypto::CryptoContext& ctx, const QStringList& list,
                       const QString& path, platform::Durability durability) {
    return saveEncryptedList(list, path, ctx.mainPassword(), durability);
}

} // namespace qp::crypto
