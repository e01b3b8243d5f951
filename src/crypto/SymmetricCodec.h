// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>

class QIODevice;

namespace qp::crypto {

// The store's symmetric construction: AES-256 with an 8-byte random nonce (IV = nonce
// followed by 8 zero bytes), CFB-8 for bodies shorter than one block, CBC for whole blocks,
// and a two-encryption rule for a trailing partial block. The output is always exactly
// 8 bytes longer than the input (empty stays empty); it carries no integrity check, so a
// wrong password decrypts to garbage of the right length.
//
// The class is an incremental engine so that files of any size stream through it; the
// static helpers cover the whole-buffer cases.
class SymmetricCodec {
public:
    static constexpr int NonceSize = 8;
    static constexpr int BlockSize = 16;
    static constexpr int KeySize = 32;
    using Key = std::array<unsigned char, KeySize>;
    using Nonce = std::array<unsigned char, NonceSize>;

    enum class Direction { Encrypt, Decrypt };

    // Sixteen UTF-16 code units are used as the key unhashed (UTF-16LE); any other length is
    // hashed: SHA-1 of the UTF-8 bytes, then the first 12 bytes of the digest again.
    static Key deriveKey(const QString& password);

    // Whole-buffer operations. They return false, leaving `out` untouched, when the password
    // is empty or a primitive fails.
    static bool encrypt(QByteArrayView plain, QByteArray& out, const QString& password);
    static bool decrypt(QByteArrayView cipher, QByteArray& out, const QString& password);
    // Encryption with a caller-chosen nonce, for reproducible vectors.
    static bool encryptWithNonce(QByteArrayView plain, QByteArray& out, const Key& key,
                                 const Nonce& nonce);
    static bool decryptWithKey(QByteArrayView cipher, QByteArray& out, const Key& key);
    // In place, without a second buffer of the data's size. On failure the buffer keeps its
    // content (encryption) or may hold partial output (decryption): callers must not use it.
    static bool encryptInPlace(QByteArray& data, const QString& password);
    static bool decryptInPlace(QByteArray& data, const QString& password);

    SymmetricCodec(Direction direction, const Key& key);
    ~SymmetricCodec();
    SymmetricCodec(const SymmetricCodec&) = delete;
    SymmetricCodec& operator=(const SymmetricCodec&) = delete;

    // Only for encryption, before the first update; otherwise a random nonce is drawn.
    void setNonce(const Nonce& nonce);

    // Appends the output for `input` to `out`. Up to 31 bytes are held back until finish()
    // because the last full block and the tail are enciphered together.
    bool update(QByteArrayView input, QByteArray& out);
    bool finish(QByteArray& out);

private:
    struct State;
    std::unique_ptr<State> d;
};

// Stream forms: the whole input stream from its first byte; the output is written at the
// output stream's current position and the output stream is left at its start.
bool encryptStreamWithPassword(QIODevice& plain, QIODevice& cipher, const QString& password);
bool decryptStreamWithPassword(QIODevice& cipher, QIODevice& plain, const QString& password);

// The OpenSSL library in use ("OpenSSL 3.0.15 3 Sep 2024"), for the About window.
QString openSslVersion();

// The SHA-256 digest of the bytes (OpenSSL's, which uses the processor's SHA instructions).
QByteArray sha256(QByteArrayView bytes);

} // namespace qp::crypto
