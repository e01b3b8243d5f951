// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/SymmetricCodec.h"

#include "crypto/SecureWipe.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qp::crypto {
namespace {

using Block = std::array<unsigned char, SymmetricCodec::BlockSize>;

// Owns one OpenSSL context. Copying is deleted because two owners would free it twice. Creation
// can fail and leave ctx null, which initCipher checks.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherCtx() = default;
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The ciphers looked up once: OpenSSL 3 otherwise looks each one up again at every use, which
// costs as much as decrypting a small message.
const EVP_CIPHER* fetched(const char* name) {
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
}
const EVP_CIPHER* aesCbc() {
    // Initialised once, even with several threads, and kept for the life of the process. A failed
    // lookup is remembered as null, and initCipher then refuses on each use.
    static const EVP_CIPHER* const cipher = fetched("AES-256-CBC");
    return cipher;
}
const EVP_CIPHER* aesCfb8() {
    static const EVP_CIPHER* const cipher = fetched("AES-256-CFB8");
    return cipher;
}
const EVP_CIPHER* aesEcb() {
    static const EVP_CIPHER* const cipher = fetched("AES-256-ECB");
    return cipher;
}

bool initCipher(CipherCtx& c, const EVP_CIPHER* cipher, bool encrypt,
                const SymmetricCodec::Key& key, const unsigned char* iv) {
    if (c.ctx == nullptr || cipher == nullptr)
        return false;
    if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return false;
    // Without padding the output is as long as the input, and the tail is handled by the code
    // below. With padding left on, decryption would hold back the last block and the length check
    // in run() would fail.
    return EVP_CIPHER_CTX_set_padding(c.ctx, 0) == 1;
}

// For CBC and ECB len must be a multiple of 16, or OpenSSL would buffer the rest and produced
// would fall short. CFB8 takes lengths down to single bytes.
bool run(CipherCtx& c, const unsigned char* in, int len, unsigned char* out) {
    int produced = 0;
    return EVP_CipherUpdate(c.ctx, out, &produced, in, len) == 1 && produced == len;
}

// EVP takes int lengths; feed big buffers in slices well below that limit.
constexpr qsizetype kSlice = qsizetype(1) << 28;

} // namespace

// Carries one message through the cipher in one of two ways: piecewise, with start(), body() and a
// final step chosen by finish(), or in one go with oneShot(). Both share the tail functions, which
// read pending and lastCipher, so these two must be right before a tail is processed.
struct SymmetricCodec::State {
    Direction direction;
    Key key;
    Nonce nonce{};
    int nonceBytes = 0; // nonce bytes emitted (encryption) or collected (decryption)
    bool nonceChosen = false;
    bool started = false;    // CBC context initialised
    bool blocksDone = false; // at least one CBC block went through
    // Once set, update() and finish() both refuse, so no output follows a broken chain.
    bool failed = false;
    Block iv{};
    Block lastCipher{}; // C(i-1) for the chaining of the final blocks
    QByteArray pending; // held-back bytes: always fewer than 32
    CipherCtx cbc;

    // The key and the held-back bytes can be secret. The nonce, and so the IV made from it, is
    // written in clear at the head of the ciphertext.
    ~State() {
        OPENSSL_cleanse(key.data(), key.size());
        wipe(pending);
    }

    // The IV is the nonce filled up with zeros to a full block. It also serves as the first
    // chaining block, which matters for messages of 17..31 bytes, where the tail is all there is.
    // The nonce must be complete before this is called.
    bool start() {
        std::memcpy(iv.data(), nonce.data(), NonceSize);
        std::fill(iv.begin() + NonceSize, iv.end(), 0);
        lastCipher = iv;
        started = initCipher(cbc, aesCbc(), direction == Direction::Encrypt, key, iv.data());
        return started;
    }

    // CBC over whole blocks, appended to out; remembers the last ciphertext block.
    bool cbcBlocks(const unsigned char* in, qsizetype len, QByteArray& out) {
        if (len == 0)
            return true;
        const qsizetype base = out.size();
        out.resize(base + len);
        // Taken after the resize, which may move the buffer.
        auto* dst = reinterpret_cast<unsigned char*>(out.data()) + base;
        // The slice size is a multiple of 16, so a cut never falls inside a block and the context
        // carries the chaining across slices.
        for (qsizetype done = 0; done < len; done += kSlice) {
            const int n = int(std::min(kSlice, len - done));
            if (!run(cbc, in + done, n, dst + done))
                return false;
        }
        // Chaining runs on ciphertext, which is the output when encrypting and the input when
        // decrypting.
        const unsigned char* cipherEnd = direction == Direction::Encrypt ? dst + len : in + len;
        std::memcpy(lastCipher.data(), cipherEnd - BlockSize, BlockSize);
        blocksDone = true;
        return true;
    }

    // Passes on as many whole blocks as it can and holds the rest in pending. Since the end of the
    // message is unknown here, at least 16 bytes stay back once blocks have gone through, and
    // finish() decides what to do with them.
    bool body(QByteArrayView input, QByteArray& out) {
        const qsizetype avail = pending.size() + input.size();
        if (avail < 2 * BlockSize) {
            pending.append(input.data(), input.size());
            return true;
        }
        // Keep 16..31 bytes back: the last full block may have to be combined with a tail.
        const qsizetype bytes = (avail - BlockSize) / BlockSize * BlockSize;
        const auto* in = reinterpret_cast<const unsigned char*>(input.data());
        // The blocks due lie wholly in the held-back bytes. With 20 pending and 15 new bytes, 35
        // are available and 16 go out; the remaining 4 and the 15 new ones make 19 pending.
        if (bytes <= pending.size()) {
            if (!cbcBlocks(reinterpret_cast<const unsigned char*>(pending.constData()), bytes, out))
                return false;
            pending.remove(0, bytes);
            pending.append(input.data(), input.size());
            return true;
        }
        // Example with 20 pending and 100 new bytes: 96 of the 120 are due. 12 input bytes fill
        // pending up to 32, the next 64 go straight from the input without a copy, and the last 24
        // are held back.
        qsizetype used = 0;
        if (!pending.isEmpty()) {
            // Complete the held-back bytes to whole blocks with the first input bytes.
            used = (BlockSize - pending.size() % BlockSize) % BlockSize;
            pending.append(input.data(), used);
            if (!cbcBlocks(reinterpret_cast<const unsigned char*>(pending.constData()),
                           pending.size(), out))
                return false;
        }
        // Needs the filled-up size of pending, so it must be computed before the clear. It can be
        // 0, which cbcBlocks accepts.
        const qsizetype direct = bytes - pending.size();
        pending.clear();
        if (!cbcBlocks(in + used, direct, out))
            return false;
        pending.append(input.data() + used + direct, input.size() - used - direct);
        return true;
    }

    // The whole body in one call; `in` and `out` may be the same buffer (in-place work).
    bool oneShot(const unsigned char* in, unsigned char* out, qsizetype n) {
        if (n == 0)
            return true;
        if (!start())
            return false;
        // Less than one block leaves nothing to steal from, so CFB8 is used, which keeps the
        // length. finish() makes the same choice, so both ways give the same bytes.
        if (n < BlockSize) {
            CipherCtx cfb;
            return initCipher(cfb, aesCfb8(), direction == Direction::Encrypt, key, iv.data()) &&
                   run(cfb, in, int(n), out);
        }
        const qsizetype t = n % BlockSize;
        // With a tail, the last full block is left out and handled together with it. For n = 50, t
        // is 2, 32 bytes go through CBC and 18 remain; for n = 20 nothing goes through CBC and the
        // tail functions chain from the IV.
        const qsizetype full = t == 0 ? n : (n / BlockSize - 1) * BlockSize;
        if (full > 0) {
            // Decrypting in place overwrites the chaining block; keep it first.
            if (direction == Direction::Decrypt)
                std::memcpy(lastCipher.data(), in + full - BlockSize, BlockSize);
            for (qsizetype done = 0; done < full; done += kSlice) {
                if (!run(cbc, in + done, int(std::min(kSlice, full - done)), out + done))
                    return false;
            }
            // When encrypting, the chaining block exists only after the loop has written it.
            if (direction == Direction::Encrypt)
                std::memcpy(lastCipher.data(), out + full - BlockSize, BlockSize);
        }
        if (t == 0)
            return true;
        // The tail functions take their input from pending and write to a separate buffer, so the
        // result can be copied over the same bytes when in and out are one buffer.
        pending = QByteArray(reinterpret_cast<const char*>(in + full), BlockSize + t);
        QByteArray last;
        const bool ok = direction == Direction::Encrypt ? encryptTail(last) : decryptTail(last);
        if (ok)
            std::memcpy(out + full, last.constData(), size_t(last.size()));
        wipe(pending);
        wipe(last);
        return ok;
    }

    // The bare block cipher, for the tail functions, which do the chaining XOR themselves. A
    // context of its own leaves the CBC context undisturbed.
    bool singleBlock(bool encrypt, const unsigned char* in, unsigned char* out) {
        CipherCtx ecb;
        return initCipher(ecb, aesEcb(), encrypt, key, nullptr) && run(ecb, in, BlockSize, out);
    }

    // Covers a whole message shorter than one block, starting from the IV, so it is right only
    // when no CBC block has gone before.
    bool cfb8(QByteArray& out) {
        CipherCtx cfb;
        if (!initCipher(cfb, aesCfb8(), direction == Direction::Encrypt, key, iv.data()))
            return false;
        const qsizetype base = out.size();
        out.resize(base + pending.size());
        return run(cfb, reinterpret_cast<const unsigned char*>(pending.constData()),
                   int(pending.size()), reinterpret_cast<unsigned char*>(out.data()) + base);
    }

    // Last full block Pm with tail T (t bytes): C' = E(Pm ^ C(m-1)),
    // X = E((T || C'[t..15]) ^ C(m-1)); emit X then C'[0..t-1].
    bool encryptTail(QByteArray& out) {
        // Pending holds 17..31 bytes here, so t is 1..15.
        const auto* p = reinterpret_cast<const unsigned char*>(pending.constData());
        const int t = int(pending.size()) - BlockSize;
        Block in{}, cPrime{}, x{};
        for (int i = 0; i < BlockSize; ++i)
            in[i] = p[i] ^ lastCipher[i];
        if (!singleBlock(true, in.data(), cPrime.data()))
            return false;
        // With t = 4, the block is made of 4 tail bytes and the last 12 bytes of C'. Those 12
        // travel inside X and need not be emitted, so 20 bytes in give 20 bytes out.
        for (int i = 0; i < BlockSize; ++i)
            in[i] = (i < t ? p[BlockSize + i] : cPrime[i]) ^ lastCipher[i];
        if (!singleBlock(true, in.data(), x.data()))
            return false;
        out.append(reinterpret_cast<const char*>(x.data()), BlockSize);
        out.append(reinterpret_cast<const char*>(cPrime.data()), t);
        OPENSSL_cleanse(in.data(), in.size());
        return true;
    }

    // The reverse: Y = D(X) ^ C(m-1) = T || C'[t..15]; C' = U || Y[t..15];
    // Pm = D(C') ^ C(m-1); emit Pm then Y[0..t-1].
    bool decryptTail(QByteArray& out) {
        const auto* c = reinterpret_cast<const unsigned char*>(pending.constData());
        const int t = int(pending.size()) - BlockSize;
        Block y{}, cPrime{}, pm{};
        if (!singleBlock(false, c, y.data()))
            return false;
        for (int i = 0; i < BlockSize; ++i)
            y[i] ^= lastCipher[i];
        // Puts C' together again: its first t bytes follow X in the ciphertext, and the others
        // were just recovered in Y. Only then can Pm be decrypted, so X must be handled first
        // although Pm is emitted first.
        for (int i = 0; i < BlockSize; ++i)
            cPrime[i] = i < t ? c[BlockSize + i] : y[i];
        if (!singleBlock(false, cPrime.data(), pm.data()))
            return false;
        for (int i = 0; i < BlockSize; ++i)
            pm[i] ^= lastCipher[i];
        out.append(reinterpret_cast<const char*>(pm.data()), BlockSize);
        out.append(reinterpret_cast<const char*>(y.data()), t);
        OPENSSL_cleanse(pm.data(), pm.size());
        OPENSSL_cleanse(y.data(), y.size());
        return true;
    }
};

// A password of exactly 16 UTF-16 units is taken as the raw key, low byte first, so U+0141 gives
// 41 01. For other lengths the SHA-1 of the UTF-8 form fills bytes 0..19 and its first 12 bytes
// are repeated in 20..31. Changing either path makes existing ciphertexts unreadable. The caller
// has to wipe the returned key.
SymmetricCodec::Key SymmetricCodec::deriveKey(const QString& password) {
    Key key{};
    if (password.size() * 2 == KeySize) {
        for (qsizetype i = 0; i < password.size(); ++i) {
            const char16_t u = password[i].unicode();
            key[size_t(2 * i)] = static_cast<unsigned char>(u & 0xFF);
            key[size_t(2 * i + 1)] = static_cast<unsigned char>(u >> 8);
        }
        return key;
    }
    QByteArray utf8 = password.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(utf8.constData(), size_t(utf8.size()), digest, &len, EVP_sha1(), nullptr);
    std::memcpy(key.data(), digest, 20);
    std::memcpy(key.data() + 20, digest, 12);
    OPENSSL_cleanse(digest, sizeof digest);
    wipe(utf8);
    return key;
}

// The codec keeps its own copy of the key, so callers can wipe theirs right after construction.
SymmetricCodec::SymmetricCodec(Direction direction, const Key& key) : d(std::make_unique<State>()) {
    d->direction = direction;
    d->key = key;
}

// Defined here because State is complete only in this file, and unique_ptr needs the full type to
// delete it.
SymmetricCodec::~SymmetricCodec() = default;

// Matters only for encryption and before the first non-empty update(), which copies the nonce into
// the IV. Decryption overwrites it with the one from the input.
void SymmetricCodec::setNonce(const Nonce& nonce) {
    d->nonce = nonce;
    d->nonceChosen = true;
}

bool SymmetricCodec::update(QByteArrayView input, QByteArray& out) {
    if (d->failed)
        return false;
    // Empty input does not even start the cipher, so an empty message gives empty output without a
    // nonce.
    if (input.isEmpty())
        return true;
    if (d->direction == Direction::Encrypt) {
        if (!d->started) {
            // A random nonce is drawn only if none was set. The failure returns in this method set
            // the flag and yield false in one expression.
            if (!d->nonceChosen && RAND_bytes(d->nonce.data(), NonceSize) != 1)
                return !(d->failed = true);
            if (!d->start())
                return !(d->failed = true);
            out.append(reinterpret_cast<const char*>(d->nonce.data()), NonceSize);
        }
    } else if (!d->started) {
        // The nonce may arrive in pieces: after a first call with 3 bytes, a second with 10 gives
        // 5 to the nonce and 5 to the body.
        const qsizetype take = std::min<qsizetype>(NonceSize - d->nonceBytes, input.size());
        std::memcpy(d->nonce.data() + d->nonceBytes, input.data(), size_t(take));
        d->nonceBytes += int(take);
        input = input.sliced(take);
        if (d->nonceBytes < NonceSize)
            return true;
        if (!d->start())
            return !(d->failed = true);
        if (input.isEmpty())
            return true;
    }
    if (!d->body(input, out))
        return !(d->failed = true);
    return true;
}

// Must be called once after the last update(), since up to 31 bytes of the message are still held
// back.
bool SymmetricCodec::finish(QByteArray& out) {
    if (d->failed)
        return false;
    if (!d->started || d->pending.isEmpty())
        return true; // empty input, or a ciphertext of at most 8 bytes: nothing to emit
    bool ok = false;
    const bool encrypt = d->direction == Direction::Encrypt;
    // The held-back size picks the ending: under 16 bytes with no block done is a short message
    // for CFB8, exactly 16 is a last CBC block, and 17..31 is a block with its tail. After a block
    // has gone through, pending holds at least 16 bytes, so a shorter rest counts as a failure.
    if (d->pending.size() < BlockSize && !d->blocksDone)
        ok = d->cfb8(out);
    else if (d->pending.size() == BlockSize)
        ok = d->cbcBlocks(reinterpret_cast<const unsigned char*>(d->pending.constData()), BlockSize,
                          out);
    else if (d->pending.size() > BlockSize)
        ok = encrypt ? d->encryptTail(out) : d->decryptTail(out);
    wipe(d->pending);
    d->failed = !ok;
    return ok;
}

bool SymmetricCodec::encryptWithNonce(QByteArrayView plain, QByteArray& out, const Key& key,
                                      const Nonce& nonce) {
    if (plain.isEmpty()) {
        out.clear();
        return true;
    }
    SymmetricCodec codec(Direction::Encrypt, key);
    codec.d->nonce = nonce;
    // Working in a separate buffer leaves out unchanged on failure and lets plain be a view into
    // out.
    QByteArray result(plain.size() + NonceSize, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(result.data());
    std::memcpy(dst, nonce.data(), NonceSize);
    if (!codec.d->oneShot(reinterpret_cast<const unsigned char*>(plain.data()), dst + NonceSize,
                          plain.size()))
        return false;
    out.swap(result);
    return true;
}

bool SymmetricCodec::decryptWithKey(QByteArrayView cipher, QByteArray& out, const Key& key) {
    // The nonce alone, or less, stands for an empty message and counts as success, matching the
    // empty output of encryption.
    if (cipher.size() <= NonceSize) {
        out.clear();
        return true;
    }
    // A true result says that the cipher ran, not that the key was the right one; the format
    // carries no check value.
    SymmetricCodec codec(Direction::Decrypt, key);
    std::memcpy(codec.d->nonce.data(), cipher.data(), NonceSize);
    QByteArray result(cipher.size() - NonceSize, Qt::Uninitialized);
    if (!codec.d->oneShot(reinterpret_cast<const unsigned char*>(cipher.data()) + NonceSize,
                          reinterpret_cast<unsigned char*>(result.data()), result.size()))
        return false;
    out.swap(result);
    return true;
}

bool SymmetricCodec::encrypt(QByteArrayView plain, QByteArray& out, const QString& password) {
    if (password.isEmpty())
        return false;
    Nonce nonce{};
    // A new nonce for each message keeps equal texts under the same password from giving equal
    // ciphertexts.
    if (RAND_bytes(nonce.data(), NonceSize) != 1)
        return false;
    Key key = deriveKey(password);
    const bool ok = encryptWithNonce(plain, out, key, nonce);
    OPENSSL_cleanse(key.data(), key.size());
    return ok;
}

bool SymmetricCodec::decrypt(QByteArrayView cipher, QByteArray& out, const QString& password) {
    if (password.isEmpty())
        return false;
    Key key = deriveKey(password);
    const bool ok = decryptWithKey(cipher, out, key);
    OPENSSL_cleanse(key.data(), key.size());
    return ok;
}

bool SymmetricCodec::encryptInPlace(QByteArray& data, const QString& password) {
    if (password.isEmpty())
        return false;
    const qsizetype n = data.size();
    if (n == 0)
        return true;
    Nonce nonce{};
    if (RAND_bytes(nonce.data(), NonceSize) != 1)
        return false;
    Key key = deriveKey(password);
    SymmetricCodec codec(Direction::Encrypt, key);
    OPENSSL_cleanse(key.data(), key.size());
    codec.d->nonce = nonce;
    data.resize(n + NonceSize);
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    // Source and target overlap, so memcpy would not do. A text of 5 bytes moves to 8..12 and the
    // nonce takes 0..7.
    std::memmove(p + NonceSize, p, size_t(n));
    std::memcpy(p, nonce.data(), NonceSize);
    if (codec.d->oneShot(p + NonceSize, p + NonceSize, n))
        return true;
    // Put the plaintext back so the caller's buffer is as it was.
    std::memmove(p, p + NonceSize, size_t(n));
    data.resize(n);
    return false;
}

bool SymmetricCodec::decryptInPlace(QByteArray& data, const QString& password) {
    if (password.isEmpty())
        return false;
    if (data.size() <= NonceSize) {
        data.clear();
        return true;
    }
    Key key = deriveKey(password);
    SymmetricCodec codec(Direction::Decrypt, key);
    OPENSSL_cleanse(key.data(), key.size());
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    // The nonce has to be saved from the buffer before the plaintext is moved over it at the end.
    std::memcpy(codec.d->nonce.data(), p, NonceSize);
    const qsizetype n = data.size() - NonceSize;
    // Only an internal OpenSSL failure stops this; the buffer may then hold partial output.
    if (!codec.d->oneShot(p + NonceSize, p + NonceSize, n))
        return false;
    std::memmove(p, p + NonceSize, size_t(n));
    data.resize(n);
    return true;
}

namespace {

// Pumps one device through the codec into the other in pieces of 1 MiB, so memory use does not
// grow with the length of the data.
bool streamThrough(SymmetricCodec::Direction direction, QIODevice& in, QIODevice& out,
                   const QString& password) {
    if (password.isEmpty())
        return false;
    SymmetricCodec::Key key = SymmetricCodec::deriveKey(password);
    SymmetricCodec codec(direction, key);
    OPENSSL_cleanse(key.data(), key.size());
    // A device with random access is read from its start wherever it stood; a sequential one is
    // read from where it is.
    if (!in.isSequential() && !in.seek(0))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray produced;
    bool ok = true;
    for (;;) {
        const qint64 n = in.read(chunk.data(), kChunk);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // update() appends, so without this the output of earlier rounds would be written again.
        produced.clear();
        if (!codec.update(QByteArrayView(chunk.constData(), n), produced) ||
            out.write(produced) != produced.size()) {
            ok = false;
            break;
        }
    }
    produced.clear();
    // The held-back end of the message comes out only here. After an earlier error it is skipped,
    // but the wiping below still runs.
    if (ok)
        ok = codec.finish(produced) && out.write(produced) == produced.size();
    wipe(chunk);
    wipe(produced);
    // Rewound on success and failure alike, so a caller can read the result without seeking.
    if (!out.isSequential())
        out.seek(0);
    return ok;
}

} // namespace

bool encryptStreamWithPassword(QIODevice& plain, QIODevice& cipher, const QString& password) {
    return streamThrough(SymmetricCodec::Direction::Encrypt, plain, cipher, password);
}

bool decryptStreamWithPassword(QIODevice& cipher, QIODevice& plain, const QString& password) {
    return streamThrough(SymmetricCodec::Direction::Decrypt, cipher, plain, password);
}

QString openSslVersion() {
    // Names the library loaded at run time, which may differ from the headers compiled against.
    return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
}

// An empty array signals failure; a real digest has 32 bytes, even for empty input.
QByteArray sha256(QByteArrayView bytes) {
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()),
                   reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != 32)
        return {};
    return digest;
}

} // namespace qp::crypto
