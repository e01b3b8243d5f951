// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/KeyFiles.h"

#include "crypto/CryptoContext.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "platform/Cp1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace qp::crypto {

using namespace Qt::Literals::StringLiterals;

// Maps key names to files in the data folder and moves key pairs between memory and those files.
// saveKeys checks the name, encodes both blocks and encrypts each under the main password; the
// load functions decrypt a file first and then decode its block. There is no index of keys: the
// listings scan the folder on each call and go by file names alone. The main password must be set
// before writing.
bool isValidKeyName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || u"\"*/:<>?\\|"_s.contains(c))
            return false;
    }
    return true;
}

// Converts there and back: "Müller" returns unchanged, while the "ł" in "łata" has no Windows-1252
// byte, so the result differs and the name does not fit.
bool fitsKeyNameCodePage(const QString& name) {
    return platform::fromCp1252(platform::toCp1252(name)) == name;
}

// The name is joined in unchecked; saveKeys validates it first, which keeps separators out of the
// path.
QString publicKeyPath(const crypto::CryptoContext& ctx, const QString& name) {
    return ctx.configPath() + name + QString::fromUtf16(kPublicKeyExt);
}

QString privateKeyPath(const crypto::CryptoContext& ctx, const QString& name) {
    return ctx.configPath() + name + QString::fromUtf16(kPrivateKeyExt);
}

QString contactKeyPath(const crypto::CryptoContext& ctx, const QString& name) {
    return ctx.configPath() + name + QString::fromUtf16(kContactKeyExt);
}

namespace {

QStringList namesWithExtension(const crypto::CryptoContext& ctx, const char16_t* ext) {
    const QString extension = QString::fromUtf16(ext);
    QStringList names;
    const QFileInfoList files =
        QDir(ctx.configPath()).entryInfoList({u"*"_s + extension}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        const QString fileName = file.fileName();
        // A file called just ".prirsa" would otherwise yield an empty name. Case is ignored, so
        // "Work.PRIRSA" loses its last 7 characters and is listed as "Work".
        if (fileName.startsWith(u'.') || !fileName.endsWith(extension, Qt::CaseInsensitive))
            continue;
        names.append(fileName.chopped(extension.size()));
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

} // namespace

QStringList ownKeyNames(const crypto::CryptoContext& ctx) {
    return namesWithExtension(ctx, kPrivateKeyExt);
}

QStringList contactKeyNames(const crypto::CryptoContext& ctx) {
    return namesWithExtension(ctx, kContactKeyExt);
}

std::optional<QByteArray> readKeyFile(const crypto::CryptoContext& ctx, const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return readEncryptedFile(path, ctx.mainPassword());
}

std::optional<KeyPair> loadPublicKeyFile(const crypto::CryptoContext& ctx, const QString& path) {
    auto block = readKeyFile(ctx, path);
    if (!block)
        return std::nullopt;
    return decodePublicKeyBlock(*block);
}

std::optional<KeyPair> loadPrivateKeyFile(const crypto::CryptoContext& ctx, const QString& path) {
    auto block = readKeyFile(ctx, path);
    if (!block)
        return std::nullopt;
    auto pair = decodePrivateKeyBlock(*block);
    // Runs whether or not decoding succeeded, since the block holds the private numbers in the
    // clear.
    wipe(*block);
    return pair;
}

bool writeKeyFile(const crypto::CryptoContext& ctx, const QString& path, QByteArrayView block) {
    return !ctx.mainPassword().isEmpty() && writeEncryptedFile(path, block, ctx.mainPassword());
}

bool saveKeys(const crypto::CryptoContext& ctx, const QString& name, const KeyPair& pair) {
    if (!isValidKeyName(name))
        return false;
    const QByteArray publicBlock = encodePublicKeyBlock(pair);
    QByteArray privateBlock = encodePrivateKeyBlock(pair);
    // Both blocks must encode before either file is touched. The private file goes last, so
    // ownKeyNames does not list a new name until both writes have succeeded.
    const bool ok = !publicBlock.isEmpty() && !privateBlock.isEmpty() &&
                    writeKeyFile(ctx, publicKeyPath(ctx, name), publicBlock) &&
                    writeKeyFile(ctx, privateKeyPath(ctx, name), privateBlock);
    wipe(privateBlock);
    return ok;
}

// The 16 digest bytes give 32 digits, cut at 0, 4 and so on up to 28; an empty block gives
// D41D-8CD9-8F00-B204-E980-0998-ECF8-427E.
QString keyFingerprint(QByteArrayView block) {
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex().toUpper());
    QStringList groups;
    for (qsizetype i = 0; i < hex.size(); i += 4)
        groups.append(hex.mid(i, 4));
    return groups.join(u'-');
}

// The hash covers the decrypted block, so the same key shows the same fingerprint whatever
// password its file is under.
QString keyFileFingerprint(const crypto::CryptoContext& ctx, const QString& path) {
    const auto block = readKeyFile(ctx, path);
    return block ? keyFingerprint(*block) : QString();
}

} // namespace qp::crypto
