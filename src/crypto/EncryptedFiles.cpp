#include "crypto/EncryptedFiles.h"

#include "crypto/CryptoContext.h"
#include "crypto/SecureWipe.h"
#include "crypto/SymmetricCodec.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"
#include "platform/SecureRemove.h"

#include <QFileInfo>

namespace qp::crypto {

bool EncryptWithPassword(QByteArray& data, const QString& password) {
    return SymmetricCodec::encryptInPlace(data, password);
}

bool DecryptWithPassword(QByteArray& data, const QString& password) {
    return SymmetricCodec::decryptInPlace(data, password);
}

bool EncryptWithMainPassword(const crypto::CryptoContext& ctx, QByteArray& data) {
    return EncryptWithPassword(data, ctx.mainPassword());
}

bool DecryptWithMainPassword(const crypto::CryptoContext& ctx, QByteArray& data) {
    return DecryptWithPassword(data, ctx.mainPassword());
}

std::optional<QByteArray> readEncryptedFile(const QString& path, const QString& password) {
    auto data = platform::readWholeFile(path);
    if (!data || !DecryptWithPassword(*data, password))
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

bool LoadEncryptedList(QStringList& list, const QString& path, const QString& password) {
    if (!QFileInfo::exists(path))
        return false;
    auto plain = readEncryptedFile(path, password);
    if (!plain)
        return false;
    list = platform::splitLines(platform::decodeText(*plain));
    wipe(*plain);
    return true;
}

bool LoadEncryptedList(const crypto::CryptoContext& ctx, QStringList& list, const QString& path) {
    return LoadEncryptedList(list, path, ctx.mainPassword());
}

bool SaveEncryptedList(const QStringList& list, const QString& path, const QString& password,
                       platform::Durability durability) {
    if (list.isEmpty())
        return platform::SecureRemoveFile(path);
    QByteArray plain = platform::joinLinesUtf16(list);
    const bool ok = writeEncryptedFile(path, plain, password, durability);
    wipe(plain);
    return ok;
}

bool SaveEncryptedList(const crypto::CryptoContext& ctx, const QStringList& list, const QString& path,
                       platform::Durability durability) {
    return SaveEncryptedList(list, path, ctx.mainPassword(), durability);
}

} // namespace qp::crypto
