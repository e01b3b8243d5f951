// SPDX-License-Identifier: GPL-3.0-or-later
// The codec's bytes are checked against the openssl command run at test time, from the
// construction's definition: AES-256-CFB8 for short bodies, AES-256-CBC for whole blocks, and
// two AES-256-ECB block encryptions for the last block with a tail.
#include "crypto/SymmetricCodec.h"

#include "support/QtPrinters.h"
#include <QBuffer>
#include <QProcess>

#include <gtest/gtest.h>

using qp::crypto::SymmetricCodec;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the openssl command with the key and IV as hex arguments, feeds it the input and returns
// what it prints. A failed run marks the test as failed but still returns, so callers may get
// short or empty output. With -nopad the output is as long as the input, so callers using CBC or
// ECB must pass whole 16-byte blocks.
QByteArray opensslEnc(const QString& cipher, const QByteArray& key, const QByteArray& iv,
                      const QByteArray& input) {
    QStringList args{u"enc"_s,     u"-"_s + cipher, u"-nopad"_s,
                     u"-nosalt"_s, u"-K"_s,         QString::fromLatin1(key.toHex())};
    // ECB has no IV; its callers pass an empty array and the option is left out.
    if (!iv.isEmpty())
        args << u"-iv"_s << QString::fromLatin1(iv.toHex());
    QProcess p;
    p.start(u"openssl"_s, args);
    p.write(input);
    // Closing the write channel gives openssl its end of input. Without it the process would wait
    // for more and waitForFinished would run into its 30 seconds.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// With -binary the digest comes back as 20 raw bytes instead of hex text, ready to be used as key
// material.
QByteArray opensslSha1(const QByteArray& data) {
    QProcess p;
    p.start(u"openssl"_s, {u"dgst"_s, u"-sha1"_s, u"-binary"_s});
    p.write(data);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.readAllStandardOutput();
}

// Both arguments must hold at least 16 bytes, since the loop reads exactly one AES block from each
// without checking.
QByteArray xorBlock(const QByteArray& a, const QByteArray& b) {
    QByteArray out(16, 0);
    for (int i = 0; i < 16; ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// The expected ciphertext, assembled from openssl's primitives.
QByteArray referenceEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& p) {
    // The 8-byte nonce is the front half of the IV and the other half is zero. Just the nonce goes
    // into the output, which is why a non-empty ciphertext is 8 bytes longer than its text.
    const QByteArray iv = nonce + QByteArray(8, 0);
    if (p.isEmpty())
        return {};
    if (p.size() < 16)
        return nonce + opensslEnc(u"aes-256-cfb8"_s, key, iv, p);
    const qsizetype t = p.size() % 16;
    if (t == 0)
        return nonce + opensslEnc(u"aes-256-cbc"_s, key, iv, p);
    // From here on the text has a tail: m whole blocks and t further bytes, 1 to 15. For 47 bytes
    // t is 15 and m is 2, so head covers bytes 0 to 15, pm bytes 16 to 31 and tail bytes 32 to 46.
    const qsizetype m = p.size() / 16;
    QByteArray head;
    QByteArray chain = iv;
    // The blocks before the last whole one are plain CBC, and their last ciphertext block chains
    // into the next step. With m at 1 (17 to 31 bytes) there are none, so the IV itself is the
    // chain.
    if (m > 1) {
        head = opensslEnc(u"aes-256-cbc"_s, key, iv, p.left((m - 1) * 16));
        chain = head.right(16);
    }
    const QByteArray pm = p.mid((m - 1) * 16, 16);
    const QByteArray tail = p.right(t);
    // The last whole block is encrypted first. Its first t bytes end the message; the other 16 - t
    // fill up the tail to a block, which is encrypted with the same chain. For 33 bytes the result
    // is 8 + 16 + 16 + 1 = 41 bytes.
    const QByteArray cPrime = opensslEnc(u"aes-256-ecb"_s, key, {}, xorBlock(pm, chain));
    const QByteArray x =
        opensslEnc(u"aes-256-ecb"_s, key, {}, xorBlock(tail + cPrime.mid(t), chain));
    return nonce + head + x + cPrime.left(t);
}

// The bytes are the same on every run, so a failure can be repeated. The i >> 8 term keeps the
// pattern from repeating after 256 bytes, which could hide blocks that are swapped or repeated.
QByteArray sample(qsizetype n, int salt) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + salt * 17 + (i >> 8)) & 0xFF);
    return b;
}

// The array must hold at least 8 bytes; the copy does not check its length.
SymmetricCodec::Nonce nonceOf(const QByteArray& b) {
    SymmetricCodec::Nonce n{};
    std::copy_n(b.constData(), 8, n.begin());
    return n;
}

QByteArray keyBytes(const SymmetricCodec::Key& k) {
    return QByteArray(reinterpret_cast<const char*>(k.data()), qsizetype(k.size()));
}

} // namespace

TEST(SymmetricCodec, KeyDerivationMatchesSha1AndRawUtf16Rules) {
    // 16 code units: the UTF-16LE bytes themselves. Others: SHA-1 of UTF-8, 20 + first 12.
    const QString sixteen = u"Sixteen chars ok"_s;
    ASSERT_EQ(sixteen.size(), 16);
    QByteArray raw;
    // The low byte goes first: "S" gives 53 00. Sixteen units thus fill the 32-byte key exactly,
    // which is why this length needs no hash.
    for (QChar c : sixteen)
        raw += char(c.unicode() & 0xFF), raw += char(c.unicode() >> 8);
    EXPECT_EQ(keyBytes(SymmetricCodec::deriveKey(sixteen)), raw);

    // Lengths 15 and 17 lie on both sides of the special case, and the accented letters and the
    // emoji show that the hash is taken over UTF-8, not over the string's own UTF-16.
    for (const QString& pw :
         {u"fifteen chars!!"_s, u"seventeen chars!!"_s, u"pässwörd 🔑"_s, u"x"_s}) {
        const QByteArray h = opensslSha1(pw.toUtf8());
        ASSERT_EQ(h.size(), 20);
        EXPECT_EQ(keyBytes(SymmetricCodec::deriveKey(pw)), h + h.left(12)) << pw.toStdString();
    }
}

// The lengths reach each branch of referenceEncrypt: below one block, whole blocks, a tail after a
// single block (17, 31) and a tail after several, such as 1039 = 64 * 16 + 15.
TEST(SymmetricCodec, EncryptionMatchesOpensslReferenceForEveryLengthClass) {
    const QString password = u"correct horse battery"_s;
    const SymmetricCodec::Key key = SymmetricCodec::deriveKey(password);
    const QByteArray nonce = QByteArray::fromHex("0123456789abcdef");
    for (qsizetype n : {1, 7, 15, 16, 17, 31, 32, 33, 47, 48, 63, 100, 1024, 1039, 4097}) {
        const QByteArray plain = sample(n, int(n));
        QByteArray ours;
        // The nonce is fixed here because the reference can be compared byte by byte just when
        // both sides start from the same IV.
        ASSERT_TRUE(SymmetricCodec::encryptWithNonce(plain, ours, key, nonceOf(nonce)));
        EXPECT_EQ(ours.size(), n + 8);
        EXPECT_EQ(ours.toHex(), referenceEncrypt(keyBytes(key), nonce, plain).toHex())
            << "length " << n;
        QByteArray back;
        // No nonce is passed: decrypt takes it from the front of the ciphertext and derives the
        // key from the password.
        ASSERT_TRUE(SymmetricCodec::decrypt(ours, back, password));
        EXPECT_EQ(back, plain) << "length " << n;

        // The in-place forms give the same bytes without a second buffer.
        QByteArray inPlace = ours;
        ASSERT_TRUE(SymmetricCodec::decryptInPlace(inPlace, password));
        EXPECT_EQ(inPlace, plain) << "length " << n;
        // This form accepts no nonce, so its output is judged by length and by decrypting it, not
        // by comparing it with ours.
        ASSERT_TRUE(SymmetricCodec::encryptInPlace(inPlace, password));
        EXPECT_EQ(inPlace.size(), n + 8);
        ASSERT_TRUE(SymmetricCodec::decrypt(inPlace, back, password));
        EXPECT_EQ(back, plain) << "length " << n;
    }
}

// Until finish is called the codec cannot know whether the bytes it holds are the end, and the
// last block with a tail is built differently. The lengths around 16 and 32 test that decision,
// and update must append to the output, not replace it.
TEST(SymmetricCodec, FeedingOneByteAtATimeGivesTheSameBytes) {
    const SymmetricCodec::Key key = SymmetricCodec::deriveKey(u"k"_s);
    const SymmetricCodec::Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8};
    for (qsizetype n : {5, 16, 30, 31, 32, 33, 64, 79}) {
        const QByteArray plain = sample(n, 3);
        QByteArray whole;
        ASSERT_TRUE(SymmetricCodec::encryptWithNonce(plain, whole, key, nonce));
        SymmetricCodec enc(SymmetricCodec::Direction::Encrypt, key);
        enc.setNonce(nonce);
        QByteArray pieces;
        for (char c : plain)
            ASSERT_TRUE(enc.update(QByteArrayView(&c, 1), pieces));
        ASSERT_TRUE(enc.finish(pieces));
        EXPECT_EQ(pieces, whole) << "length " << n;

        // The encryptor needs setNonce before its first byte; the decryptor gets none, as the
        // first 8 bytes of the input supply it.
        SymmetricCodec dec(SymmetricCodec::Direction::Decrypt, key);
        QByteArray back;
        for (char c : whole)
            ASSERT_TRUE(dec.update(QByteArrayView(&c, 1), back));
        ASSERT_TRUE(dec.finish(back));
        EXPECT_EQ(back, plain) << "length " << n;
    }
}

// An empty text encrypts to nothing at all, without a nonce, and 0 to 8 bytes decrypt to an empty
// text with success. The outputs start filled to show that they are cleared.
TEST(SymmetricCodec, EmptyAndNonceOnlyCiphertexts) {
    QByteArray out = "untouched";
    ASSERT_TRUE(SymmetricCodec::encrypt({}, out, u"pw"_s));
    EXPECT_TRUE(out.isEmpty());
    for (int n = 0; n <= 8; ++n) {
        QByteArray plain = "x";
        ASSERT_TRUE(SymmetricCodec::decrypt(QByteArray(n, 'a'), plain, u"pw"_s));
        EXPECT_TRUE(plain.isEmpty()) << n;
    }
}

TEST(SymmetricCodec, RandomNonceWrongPasswordAndEmptyPassword) {
    const QByteArray plain = sample(40, 9);
    QByteArray a, b;
    ASSERT_TRUE(SymmetricCodec::encrypt(plain, a, u"pw"_s));
    ASSERT_TRUE(SymmetricCodec::encrypt(plain, b, u"pw"_s));
    // Encrypting the same text with the same password twice must give another nonce and, through
    // the IV, another body.
    EXPECT_NE(a.left(8), b.left(8));
    EXPECT_NE(a.mid(8), b.mid(8));

    QByteArray garbage;
    // A wrong password is not reported: the call succeeds with bytes of the right length, so a
    // caller has to recognise the result by its content.
    ASSERT_TRUE(SymmetricCodec::decrypt(a, garbage, u"other"_s));
    EXPECT_EQ(garbage.size(), plain.size());
    EXPECT_NE(garbage, plain);

    // An empty password is refused in both directions, and the output keeps what it held before
    // the call.
    QByteArray kept = "kept";
    EXPECT_FALSE(SymmetricCodec::encrypt(plain, kept, QString()));
    EXPECT_FALSE(SymmetricCodec::decrypt(a, kept, QString()));
    EXPECT_EQ(kept, "kept");
}

TEST(SymmetricCodec, StreamsAppendAtPositionAndRewind) {
    // Sizes around the stream's 1 MiB read size exercise the held-back tail across reads.
    for (qsizetype n : {qsizetype(0), qsizetype(20), qsizetype(1 << 20) - 3, qsizetype(1 << 20),
                        qsizetype(1 << 20) + 17}) {
        QByteArray plainBytes = sample(n, 5);
        QBuffer plain(&plainBytes);
        plain.open(QIODevice::ReadOnly);
        QByteArray cipherBytes = "HEADER";
        QBuffer cipher(&cipherBytes);
        cipher.open(QIODevice::ReadWrite);
        // Encryption starts at the device's current position. Without this seek it would overwrite
        // the header.
        cipher.seek(6);
        ASSERT_TRUE(qp::crypto::encryptStreamWithPassword(plain, cipher, u"stream"_s));
        // The rewind goes to the start of the device, not to where the ciphertext began. That is
        // why the header is cut off before decrypting; otherwise its bytes would be read as part
        // of the nonce.
        EXPECT_EQ(cipher.pos(), 0);
        EXPECT_EQ(cipherBytes.left(6), "HEADER");
        EXPECT_EQ(cipherBytes.size(), 6 + (n == 0 ? 0 : n + 8));

        QByteArray body = cipherBytes.mid(6);
        QBuffer in(&body);
        in.open(QIODevice::ReadOnly);
        QByteArray outBytes;
        QBuffer out(&outBytes);
        out.open(QIODevice::ReadWrite);
        ASSERT_TRUE(qp::crypto::decryptStreamWithPassword(in, out, u"stream"_s));
        EXPECT_EQ(out.pos(), 0);
        EXPECT_EQ(outBytes, plainBytes) << "length " << n;
    }
}
