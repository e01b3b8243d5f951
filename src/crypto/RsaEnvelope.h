// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "crypto/RsaKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::crypto {
class CryptoContext;
}

namespace qp::crypto {

// The RSA envelope, the form in which bodies and attachments travel:
//   4 bytes  N, 32-bit little-endian
//   N bytes  RSA codec ciphertext of a random 35-character per-message password
//   rest     symmetric codec ciphertext of the data under that password
//   24 bytes the Unicode tag, only for text enciphered as UTF-16LE
namespace RsaEnvelope {

inline constexpr int kPasswordLength = 35;
inline constexpr int kTagSize = 24;
QByteArray unicodeTag();
// A new per-message password drawn from the client's alphabet.
QString newMessagePassword();

// Key-object forms (no files, no progress window).
std::optional<QByteArray> seal(const RsaKey& publicKey, QByteArrayView data, bool unicode);
std::optional<QByteArray> sealWithPassword(const RsaKey& publicKey, QByteArrayView data,
                                           bool unicode, const QString& password);
struct Opened {
    QByteArray data;
    bool unicode = false;
};
std::optional<Opened> open(const RsaKey& privateKey, QByteArrayView envelope);

} // namespace RsaEnvelope

// The file-based operations the message format uses. Each loads the key it needs from the
// key file (decrypted under the main password); no key stays loaded between calls.
// In place: the stream's content becomes its envelope. False (stream unchanged) when the key
// file cannot be read or loaded.
bool encryptBinaryStream(crypto::CryptoContext& ctx, const QString& publicKeyFile,
                         QByteArray& stream, bool unicode);
// In place: the envelope becomes its plaintext. False (stream unchanged) when the key file
// cannot be read or the password block does not decrypt.
bool deCryptBinaryStream(crypto::CryptoContext& ctx, const QString& privateKeyFile,
                         QByteArray& stream, bool& unicode);
// The text as UTF-16LE (unicode) or one byte per character (ISO-8859-1), appended to the
// stream, then enveloped. False for an empty text.
bool encryptTextStream(crypto::CryptoContext& ctx, const QString& publicKeyFile,
                       const QString& text, QByteArray& stream, bool unicode);
// The envelope's text as lines: UTF-16LE when it carried the Unicode tag, else ISO-8859-1.
bool deCryptTextStream(crypto::CryptoContext& ctx, const QString& privateKeyFile,
                       QByteArray& stream, QStringList& lines);

// Text bytes as the envelope carries them.
QByteArray encodeEnvelopeText(const QString& text, bool unicode);
QString decodeEnvelopeText(QByteArrayView bytes, bool unicode);

} // namespace qp::crypto
