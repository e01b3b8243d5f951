// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/RsaEnvelope.h"

#include "crypto/CryptoContext.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaCodec.h"
#include "crypto/Scrambler.h"
#include "crypto/SecureWipe.h"
#include "crypto/SymmetricCodec.h"
#include "platform/TextLines.h"
#include "resources/MessageStrings.h"

#include <QtEndian>
#include <iterator>
#include <openssl/rand.h>

namespace qp::crypto {

using namespace Qt::Literals::StringLiterals;

namespace {

// The 64 characters of per-message passwords, kept scrambled like the client's other
// constant texts. 64 entries let six random bits pick one without bias.
constexpr char16_t kAlphabet[] = {
    0x008F, 0x0081, 0x0089, 0x008C, 0x0065, 0x008F, 0x0053, 0x00A0, 0x0096, 0x009D, 0x0054,
    0x007C, 0x0095, 0x00AC, 0x0085, 0x006A, 0x006F, 0x0055, 0x0060, 0x0094, 0x0078, 0x00B4,
    0x0080, 0x009F, 0x0071, 0x0064, 0x00A6, 0x007C, 0x00AC, 0x0072, 0x0094, 0x00B0, 0x009C,
    0x0084, 0x00A2, 0x0092, 0x0094, 0x0078, 0x00B9, 0x00BF, 0x00C8, 0x00B6, 0x0092, 0x00BF,
    0x00D5, 0x00B5, 0x00B0, 0x0086, 0x00AF, 0x0094, 0x00CE, 0x008C, 0x003C, 0x0035, 0x0091,
    0x0053, 0x0048, 0x0093, 0x005B, 0x0079, 0x007C, 0x0078, 0x0074, 0x0061};
// newMessagePassword masks with 0x3F, which gives indexes 0 to 63: a shorter table would be read
// past its end, a longer one would have characters that are never picked.
static_assert(std::size(kAlphabet) == 64);

constexpr char kTag[] = "QVK-UNICODE-TEXT-UTF16LE";
// sizeof counts the terminating zero, which is not part of the tag, hence the minus one.
static_assert(sizeof(kTag) - 1 == RsaEnvelope::kTagSize);

// Shows the progress window for the length of one RSA operation.
class ProgressScope {
public:
    // Holds only a reference, so the context must outlive the scope; the destructor closes the
    // window on whichever path the caller returns.
    ProgressScope(crypto::CryptoContext& ctx, int titleId) : ctx_(ctx) {
        platform::Prompter::ProgressSpec spec;
        spec.steps = 100;
        spec.title = resources::loadMessage(titleId);
        spec.automatic = true;
        spec.cancelEnabled = false;
        ctx_.prompter().beginProgress(spec);
    }
    ~ProgressScope() { ctx_.prompter().endProgress(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    crypto::CryptoContext& ctx_;
};

} // namespace

namespace RsaEnvelope {

QByteArray unicodeTag() {
    return QByteArray(kTag, kTagSize);
}

// Returns an empty string when the random generator fails, which seal and sealWithPassword treat
// as an error.
QString newMessagePassword() {
    const QString alphabet = unscrambleText(kAlphabet, qsizetype(std::size(kAlphabet)));
    unsigned char random[kPasswordLength];
    // One random byte per character; the mask keeps the low six bits, so 0xC5 (197) picks entry 5.
    // Four byte values map to each entry, which keeps the choice even.
    if (RAND_priv_bytes(random, kPasswordLength) != 1)
        return {};
    QString password(kPasswordLength, Qt::Uninitialized);
    for (int i = 0; i < kPasswordLength; ++i)
        password[i] = alphabet[random[i] & 0x3F];
    OPENSSL_cleanse(random, sizeof random);
    return password;
}

std::optional<QByteArray> sealWithPassword(const RsaKey& publicKey, QByteArrayView data,
                                           bool unicode, const QString& password) {
    // open refuses an empty password, so an envelope made with one could not be read back.
    if (password.isEmpty())
        return std::nullopt;
    // open turns these bytes back with fromLatin1, so the password must consist of Latin-1
    // characters to survive the round trip.
    QByteArray passwordBytes = password.toLatin1();
    auto passwordBlock = RsaCodec::encrypt(publicKey, passwordBytes);
    wipe(passwordBytes);
    if (!passwordBlock)
        return std::nullopt;
    QByteArray body;
    if (!SymmetricCodec::encrypt(data, body, password))
        return std::nullopt;
    QByteArray out;
    out.reserve(4 + passwordBlock->size() + body.size() + kTagSize);
    char length[4];
    // N covers the whole RSA codec output, not just its RSA blocks: for a 1024-bit key that is 4 +
    // 128 bytes plus the symmetric ciphertext of the password.
    qToLittleEndian(std::uint32_t(passwordBlock->size()), length);
    out.append(length, 4);
    out.append(*passwordBlock);
    out.append(body);
    // The tag follows the ciphertext unencrypted and is not counted in N; open recognises it by
    // looking at the last 24 bytes.
    if (unicode)
        out.append(kTag, kTagSize);
    return out;
}

std::optional<QByteArray> seal(const RsaKey& publicKey, QByteArrayView data, bool unicode) {
    QString password = newMessagePassword();
    if (password.isEmpty())
        return std::nullopt;
    auto out = sealWithPassword(publicKey, data, unicode, password);
    wipe(password);
    return out;
}

// Reverses sealWithPassword: the password comes out of the first N bytes, the optional tag is cut
// from the end, and what lies between is decrypted with the password. A failure at any stage gives
// nullopt, without saying which.
std::optional<Opened> open(const RsaKey& privateKey, QByteArrayView envelope) {
    if (envelope.size() < 4)
        return std::nullopt;
    const std::uint32_t n = qFromLittleEndian<std::uint32_t>(envelope.data());
    // N may equal the remaining size exactly, which leaves an empty body for the symmetric codec
    // to judge.
    if (qsizetype(n) > envelope.size() - 4)
        return std::nullopt;
    auto passwordBytes = RsaCodec::decrypt(privateKey, envelope.sliced(4, n));
    if (!passwordBytes || passwordBytes->isEmpty())
        return std::nullopt;
    QString password = QString::fromLatin1(*passwordBytes);
    wipe(*passwordBytes);
    Opened opened;
    qsizetype end = envelope.size();
    // The comparison looks at the end of the whole envelope, so in a very short one the match can
    // reach back into the password block.
    if (envelope.size() > kTagSize && envelope.last(kTagSize) == QByteArrayView(kTag, kTagSize)) {
        opened.unicode = true;
        end -= kTagSize;
    }
    const qsizetype start = 4 + qsizetype(n);
    // With N = 200 and a tagged envelope of 500 bytes, start is 204 and end 476, giving 272 bytes
    // of data. The test keeps the length passed to sliced from being negative when the tag
    // overlaps the password block.
    const QByteArrayView data =
        start < end ? envelope.sliced(start, end - start) : QByteArrayView();
    const bool ok = SymmetricCodec::decrypt(data, opened.data, password);
    wipe(password);
    if (!ok)
        return std::nullopt;
    return opened;
}

} // namespace RsaEnvelope

bool encryptBinaryStream(crypto::CryptoContext& ctx, const QString& publicKeyFile,
                         QByteArray& stream, bool unicode) {
    const auto pair = loadPublicKeyFile(ctx, publicKeyFile);
    if (!pair)
        return false;
    // Created after the key has loaded, so no progress window appears when the key file cannot be
    // used.
    ProgressScope progress(ctx, resources::MsgEncryptingData);
    auto sealed = RsaEnvelope::seal(pair->encryption, stream, unicode);
    if (!sealed)
        return false;
    // The plaintext is wiped only once the envelope exists, so a failed seal leaves the caller's
    // data intact.
    wipe(stream);
    stream = std::move(*sealed);
    return true;
}

bool deCryptBinaryStream(crypto::CryptoContext& ctx, const QString& privateKeyFile,
                         QByteArray& stream, bool& unicode) {
    const auto pair = loadPrivateKeyFile(ctx, privateKeyFile);
    if (!pair)
        return false;
    auto opened = RsaEnvelope::open(pair->encryption, stream);
    if (!opened)
        return false;
    // Both outputs are written only after the envelope has opened, so the caller's flag and stream
    // keep their values on failure.
    unicode = opened->unicode;
    stream = std::move(opened->data);
    return true;
}

QByteArray encodeEnvelopeText(const QString& text, bool unicode) {
    if (!unicode)
        return text.toLatin1();
    // Two bytes per UTF-16 unit, so a character outside the basic plane takes four. The conversion
    // below counts units, not bytes: \"A\" becomes 41 00 on any host byte order.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QString decodeEnvelopeText(QByteArrayView bytes, bool unicode) {
    if (!unicode)
        return QString::fromLatin1(bytes);
    // The division drops an odd trailing byte: 7 bytes give 3 units.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

bool encryptTextStream(crypto::CryptoContext& ctx, const QString& publicKeyFile,
                       const QString& text, QByteArray& stream, bool unicode) {
    if (text.isEmpty())
        return false;
    // The stream may already hold data, and that data is enveloped together with the text. The old
    // size lets a failure cut off just the appended bytes.
    const qsizetype before = stream.size();
    stream.append(encodeEnvelopeText(text, unicode));
    if (encryptBinaryStream(ctx, publicKeyFile, stream, unicode))
        return true;
    stream.truncate(before);
    return false;
}

bool deCryptTextStream(crypto::CryptoContext& ctx, const QString& privateKeyFile,
                       QByteArray& stream, QStringList& lines) {
    bool unicode = false;
    if (!deCryptBinaryStream(ctx, privateKeyFile, stream, unicode))
        return false;
    // The stream now holds the decrypted bytes, and the flag taken from the envelope chooses how
    // they are decoded.
    lines = platform::splitLines(decodeEnvelopeText(stream, unicode));
    return true;
}

} // namespace qp::crypto
