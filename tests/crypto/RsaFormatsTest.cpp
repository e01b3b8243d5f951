// SPDX-License-Identifier: GPL-3.0-or-later
// The RSA formats against an independent implementation: tests/tools/rsa_oracle.py (Python
// integers and pow() for RSA, hashlib for SHA-1 and MD5, the openssl command for AES) and
// `openssl pkeyutl` in raw mode for the key arithmetic. Nothing is checked against our own
// output alone.
#include "crypto/KeyFiles.h"
#include "crypto/KeyRecords.h"
#include "crypto/RsaCodec.h"
#include "crypto/RsaEnvelope.h"
#include "crypto/RsaKeyGenerator.h"
#include "crypto/RsaPadding.h"
#include "crypto/RsaSignature.h"
#include "support/QtPrinters.h"
#include "support/RsaOracle.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp::crypto;
using qp::test::hex;
using qp::test::rsaOracle;
using qp::test::unhex;

// Repeatable test data. With salt 1 the bytes start 11, 48. The i >> 7 term keeps the pattern from
// repeating after 256 bytes: byte 256 is 13, not 11 again, so swapped or repeated blocks show up
// in a comparison.
QByteArray bytesOf(qsizetype n, int salt) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 37 + salt * 11 + (i >> 7)) & 0xFF);
    return b;
}

// Brings a number into the form the oracle prints. BN_bn2hex writes whole bytes, so 65537 comes
// out as 010001 and must become 10001 to compare equal.
QString bnHex(const Bignum& n) {
    char* text = BN_bn2hex(n.get());
    QString out = QString::fromLatin1(text).toLower();
    // BN_bn2hex allocates the text with OpenSSL's allocator, so it has to be released with
    // OPENSSL_free and not with free or delete.
    OPENSSL_free(text);
    // The size check keeps one digit, so zero stays "0" and does not become an empty string.
    while (out.startsWith(u'0') && out.size() > 1)
        out.remove(0, 1);
    return out;
}

// Key pairs shared by the tests: generated once per size by our generator.
const KeyPair& ownPair(int bits) {
    // Callers keep references into this map while other sizes are added. That works because
    // inserting into a std::map never moves its existing elements.
    static std::map<int, KeyPair> pairs;
    auto it = pairs.find(bits);
    if (it == pairs.end()) {
        auto pair = generateKeyPair(bits, {});
        EXPECT_TRUE(pair.has_value());
        it = pairs.emplace(bits, std::move(*pair)).first;
    }
    return it->second;
}

// Two keys made by `openssl genrsa`, as private and public blocks written by the oracle.
struct OpensslPair {
    // Owns the folder with the PEM files and deletes it when destroyed, so a pair must live as
    // long as its paths are handed to openssl.
    QTemporaryDir dir;
    // The encryption key comes first and the signing key second, the same order as the records in
    // a block.
    QStringList pems;
    QByteArray privateBlock;
    QByteArray publicBlock;
};

const OpensslPair& opensslPair(int bits) {
    static std::map<int, std::unique_ptr<OpensslPair>> pairs;
    // operator[] creates an empty slot for a new size, which the branch below fills. Later calls
    // find it filled and start no more tools.
    auto& slot = pairs[bits];
    if (!slot) {
        slot = std::make_unique<OpensslPair>();
        // The order matters: the oracle builds the block from it, and the arithmetic test sets
        // pems[0] against the encryption key.
        for (const char* name : {"enc.pem", "sig.pem"}) {
            const QString path = slot->dir.filePath(QString::fromLatin1(name));
            qp::test::runTool(u"openssl"_s, {u"genrsa"_s, u"-out"_s, path, QString::number(bits)});
            slot->pems.append(path);
        }
        const QJsonObject made = rsaOracle({{u"op"_s, u"block_from_openssl"_s},
                                            {u"pems"_s, QJsonArray::fromStringList(slot->pems)}});
        slot->privateBlock = unhex(made[u"private"_s]);
        slot->publicBlock = unhex(made[u"public"_s]);
    }
    return *slot;
}

TEST(RsaPadding, MaskGenerationPutsALittleEndianCounterBeforeTheSeed) {
    struct Case {
        QByteArray seed;
        qsizetype length;
    };
    // The mask is built from 20-byte SHA-1 blocks. The lengths cover part of one block, exactly
    // one, one byte into the second (21), five blocks and 7 bytes (107), and 11 blocks and 15
    // bytes (235). The first case also has an empty seed.
    const Case cases[] = {{QByteArray(), 1},
                          {bytesOf(20, 1), 20},
                          {bytesOf(20, 2), 21},
                          {bytesOf(7, 3), 107},
                          {bytesOf(235, 4), 235}};
    for (const Case& c : cases) {
        const QJsonObject expected =
            rsaOracle({{u"op"_s, u"mgf"_s}, {u"seed"_s, hex(c.seed)}, {u"length"_s, c.length}});
        EXPECT_EQ(hex(mgf(c.seed, c.length)), expected[u"mask"_s].toString()) << c.length;
    }
    // Not MGF1: the first block hashes 00 00 00 00 before the seed in both, the second tells
    // them apart (01 00 00 00 here, 00 00 00 01 there).
    const QByteArray seed = bytesOf(20, 9);
    // The length is given because the bytes contain zeros. Read as a C string the counter would be
    // a single byte.
    QByteArray second("\x01\0\0\0", 4);
    // mid(20) skips the first block, which is the same in both schemes and would prove nothing.
    EXPECT_EQ(mgf(seed, 40).mid(20), sha1(second + seed));
}

TEST(RsaPadding, OaepEncodingMatchesTheOracleByteForByte) {
    const QByteArray seed = bytesOf(20, 5);
    for (int k : {64, 128, 129, 256}) {
        // The longest message is k - 42: one leading zero byte, 20 of seed, 20 of label hash and
        // the 01 separator leave 22 bytes at k = 64 and 214 at k = 256.
        for (qsizetype len : {qsizetype(1), qsizetype(10), qsizetype(22), qsizetype(k - 42)}) {
            const QByteArray message = bytesOf(len, k);
            const QJsonObject expected = rsaOracle({{u"op"_s, u"oaep_encode"_s},
                                                    {u"k"_s, k},
                                                    {u"message"_s, hex(message)},
                                                    {u"seed"_s, hex(seed)}});
            // The seed is passed in because the encoding depends on it. Only with equal seeds can
            // the two outputs be compared byte for byte.
            const auto ours = oaepEncode(message, k, seed);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(hex(*ours), expected[u"encoded"_s].toString()) << k << " " << len;
            EXPECT_EQ(oaepDecode(*ours, k), message);
        }
    }
    EXPECT_FALSE(oaepEncode(bytesOf(23, 0), 64, seed).has_value()); // k - 42 = 22
}

TEST(RsaPadding, OaepDecodingRefusesEveryMalformedBlock) {
    const int k = 64;
    const QByteArray seed = bytesOf(20, 6);
    const QByteArray good = *oaepEncode(bytesOf(10, 1), k, seed);
    // Rebuilds a block from a chosen DB so each fault can be planted exactly.
    const auto withDb = [&](QByteArray db, char first = 0) {
        // The DB fills what remains after the first byte and the 20-byte seed: 64 - 21 = 43 bytes.
        const QByteArray dbMask = mgf(seed, k - 21);
        for (int i = 0; i < db.size(); ++i)
            db[i] = char(db[i] ^ dbMask[i]);
        QByteArray s = seed;
        // db is already masked at this point, and it has to be: OAEP derives the seed mask from
        // the masked DB. With the two steps swapped no block would decode.
        const QByteArray seedMask = mgf(db, 20);
        for (int i = 0; i < 20; ++i)
            s[i] = char(s[i] ^ seedMask[i]);
        return QByteArray(1, first) + s + db;
    };
    // The DB starts with the hash of the label, which is empty here.
    const QByteArray lHash = sha1({});
    // 64 - 21 - 20 - 11 = 12 zeros. With the 20-byte hash, the 01 and a 10-byte message that gives
    // the full 43 bytes.
    const QByteArray zeros(k - 21 - 20 - 11, 0);
    // The control: a block built by withDb without a fault decodes and equals the output of
    // oaepEncode. The refusals below therefore come from the planted fault and not from the
    // helper.
    EXPECT_EQ(oaepDecode(withDb(lHash + zeros + '\x01' + bytesOf(10, 1)), k), bytesOf(10, 1));
    EXPECT_EQ(withDb(lHash + zeros + '\x01' + bytesOf(10, 1)), good);
    // Each DB here is still 43 bytes long, for example 20 + 22 + 1 in the fourth, so a block is
    // not refused merely for its length.
    const QByteArray bad[] = {
        withDb(lHash + zeros + '\x01' + bytesOf(10, 1), 1),  // first byte not 0
        withDb(sha1("x") + zeros + '\x01' + bytesOf(10, 1)), // label hash
        withDb(lHash + zeros + '\x02' + bytesOf(10, 1)),     // not 01 after zeros
        withDb(lHash + QByteArray(k - 21 - 21, 0) + '\x01'), // no message byte
        withDb(lHash + QByteArray(k - 21 - 20, 0)),          // no 01 at all
    };
    for (const QByteArray& block : bad)
        EXPECT_FALSE(oaepDecode(block, k).has_value());
    // The length is checked on its own: an otherwise good block of 63 bytes is refused at k = 64.
    EXPECT_FALSE(oaepDecode(good.left(k - 1), k).has_value());
}

TEST(KeyRecords, RecordsAndBlocksHaveTheExactLayout) {
    const KeyPair& pair = ownPair(512);
    const QByteArray publicBlock = encodePublicKeyBlock(pair);
    const QByteArray privateBlock = encodePrivateKeyBlock(pair);
    // Ten bytes spell "N", a line feed and "LockBox3". Then come the version as a little-endian 1
    // and the flags. The flags are 3 for public and 0d, or 13, for private, where the bit with
    // value 2 that stands for e is clear.
    EXPECT_EQ(publicBlock.left(15).toHex(' '), "4e 0a 4c 6f 63 6b 42 6f 78 33 01 00 00 00 03");
    EXPECT_EQ(privateBlock.left(15).toHex(' '), "4e 0a 4c 6f 63 6b 42 6f 78 33 01 00 00 00 0d");
    for (const QByteArray& block : {publicBlock, privateBlock}) {
        const QJsonObject read = rsaOracle({{u"op"_s, u"read_block"_s}, {u"block"_s, hex(block)}});
        // The oracle stops reading exactly at the end, so the two records fill the block with
        // nothing after them.
        EXPECT_EQ(read[u"end"_s].toInt(), block.size());
        const bool isPrivate = block == privateBlock;
        // One value for each record: a block holds the encryption key and then the signing key,
        // both with the same flags.
        EXPECT_EQ(read[u"flags"_s].toArray(), (QJsonArray{isPrivate ? 13 : 3, isPrivate ? 13 : 3}));
        EXPECT_EQ(read[u"versions"_s].toArray(), (QJsonArray{1, 1}));
        const QJsonObject first = read[u"first"_s].toObject();
        const QJsonObject second = read[u"second"_s].toObject();
        EXPECT_EQ(first[u"n"_s].toString(), bnHex(pair.encryption.n));
        EXPECT_EQ(second[u"n"_s].toString(), bnHex(pair.signing.n));
        // 512 bits take 64 bytes. n is stored without a leading zero byte.
        EXPECT_EQ(read[u"lengths"_s].toArray()[0].toObject()[u"n"_s].toInt(), 64);
        if (isPrivate) {
            // Private records carry no e, so a reader has to work it out from the other values.
            EXPECT_FALSE(first.contains(u"e"_s));
            EXPECT_EQ(first[u"d"_s].toString(), bnHex(pair.encryption.d));
            EXPECT_EQ(second[u"qinv"_s].toString(), bnHex(pair.signing.qinv));
            EXPECT_EQ(first[u"dq"_s].toString(), bnHex(pair.encryption.dq));
        } else {
            EXPECT_EQ(first[u"e"_s].toString(), u"10001"_s);
            EXPECT_FALSE(first.contains(u"d"_s));
        }
    }
}

TEST(KeyRecords, BlocksWrittenByTheOracleReadBackAndZeroHasNoBytes) {
    const OpensslPair& keys = opensslPair(1024);
    const auto priv = decodePrivateKeyBlock(keys.privateBlock);
    const auto pub = decodePublicKeyBlock(keys.publicBlock, true);
    ASSERT_TRUE(priv && pub);
    EXPECT_EQ(BN_cmp(priv->signing.n.get(), pub->signing.n.get()), 0);
    EXPECT_EQ(BN_get_word(priv->encryption.e.get()), 65537u); // recovered from d, p and q
    // Writing the decoded keys again must give the same bytes. This catches a changed field order
    // or padding that a comparison of numbers would miss.
    EXPECT_EQ(encodePrivateKeyBlock(*priv), keys.privateBlock);
    EXPECT_EQ(encodePublicKeyBlock(*pub), keys.publicBlock);

    RsaKey zero;
    zero.n = newBignum();
    zero.e = newBignum();
    BN_set_word(zero.e.get(), 0);
    BN_set_word(zero.n.get(), 0x0102);
    // mid(15) skips signature, version and flags. n = 0x0102 is stored as length 2 and then 02 01,
    // lowest byte first. e = 0 is just the length 0 with no bytes after it.
    EXPECT_EQ(encodeKeyRecord(zero, KeyParts::Public).mid(15).toHex(' '),
              "02 00 00 00 02 01 00 00 00 00");
}

TEST(KeyRecords, DamagedRecordsAreRefused) {
    const QByteArray block = opensslPair(1024).publicBlock;
    // Overwrites bytes at an offset in a copy, so the cases do not affect each other. The
    // signature starts at 0, the version at 10, the flags are at 14 and the first length field
    // starts at 15.
    const auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray b = block;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each case breaks one thing in a good block. 0x13 keeps the valid value 3 and adds 16, and
    // the huge length is 0x7FFFFFFF, far beyond the data. The version case must stay second
    // because it is used again by index below.
    const Case cases[] = {
        {"signature", patched(1, "\r")},
        {"version 2", patched(10, QByteArray("\x02\0\0\0", 4))},
        {"unknown flag", patched(14, "\x13")},
        {"public lacking e", patched(14, "\x01")},
        {"truncated", block.left(block.size() - 1)},
        {"huge length", patched(15, QByteArray("\xff\xff\xff\x7f", 4))},
        {"second record missing", block.left(block.indexOf("N\nLockBox3", 10))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decodePublicKeyBlock(c.bytes).has_value()) << c.what;
    // Reads the single record to get the error text, which decodePublicKeyBlock does not pass on
    // here.
    const auto v2 = decodeKeyRecord(cases[1].bytes, 0, KeyParts::Public);
    EXPECT_FALSE(v2.key.has_value());
    EXPECT_EQ(v2.error, u"Invalid or unrecognised format for RSA key"_s);
    // A private record whose CRT values do not belong to its d and primes is refused.
    QByteArray damaged = opensslPair(1024).privateBlock;
    // The search starts behind the first signature, so it finds the start of the second record.
    // The byte before it is the last of the first record, and as numbers are stored lowest byte
    // first, it is the top byte of qinv.
    const qsizetype firstEnd = damaged.indexOf("N\nLockBox3", 10);
    damaged[firstEnd - 1] = char(damaged[firstEnd - 1] ^ 0x01); // top byte of qinv
    // The control: the same block is accepted without the changed byte.
    EXPECT_TRUE(decodePrivateKeyBlock(opensslPair(1024).privateBlock).has_value());
    EXPECT_FALSE(decodePrivateKeyBlock(damaged).has_value());
    // A public block is not a private one, and trailing bytes fail the exact reading only.
    EXPECT_FALSE(decodePrivateKeyBlock(block).has_value());
    EXPECT_TRUE(decodePublicKeyBlock(block + "x").has_value());
    EXPECT_FALSE(decodePublicKeyBlock(block + "x", true).has_value());
}

TEST(RsaArithmetic, RawOperationsMatchOpensslPkeyutl) {
    // 1033 is not a multiple of 8: n takes 130 bytes and its top byte holds a single bit. Code
    // that takes bits / 8 for the length would fail there.
    for (int bits : {512, 1033, 2048}) {
        const OpensslPair& keys = opensslPair(bits);
        const auto pair = decodePrivateKeyBlock(keys.privateBlock);
        ASSERT_TRUE(pair.has_value());
        const int k = pair->encryption.byteLength();
        QByteArray x = bytesOf(k, bits);
        // Numbers are big-endian here, so this clears the top byte. The top byte of n is not zero,
        // not even at 1033 bits where it is 1, so x stays smaller.
        x[0] = 0; // below n for every size
        // With padding mode none, pkeyutl does the bare modular power on k bytes, which is what
        // privateOperation and publicOperation are compared with.
        const QByteArray viaOpensslDecrypt =
            qp::test::runTool(u"openssl"_s,
                              {u"pkeyutl"_s, u"-decrypt"_s, u"-inkey"_s, keys.pems[0],
                               u"-pkeyopt"_s, u"rsa_padding_mode:none"_s},
                              x);
        const QByteArray viaOpensslEncrypt =
            qp::test::runTool(u"openssl"_s,
                              {u"pkeyutl"_s, u"-encrypt"_s, u"-inkey"_s, keys.pems[0],
                               u"-pkeyopt"_s, u"rsa_padding_mode:none"_s},
                              x);
        EXPECT_EQ(pair->encryption.privateOperation(x), viaOpensslDecrypt) << bits;
        EXPECT_EQ(pair->encryption.publicOperation(x), viaOpensslEncrypt) << bits;
        // Out-of-range input is refused, never reduced.
        EXPECT_FALSE(pair->encryption.privateOperation(QByteArray(k, '\xff')).has_value());
        // Input of k - 1 bytes is refused, not padded with a zero.
        EXPECT_FALSE(pair->encryption.publicOperation(x.left(k - 1)).has_value());
    }
}

TEST(KeyGeneration, GeneratedKeysHaveEveryRequiredProperty) {
    for (int bits : {512, 1024}) {
        const KeyPair& pair = ownPair(bits);
        const QJsonObject result = rsaOracle({{u"op"_s, u"check_private_block"_s},
                                              {u"bits"_s, bits},
                                              {u"block"_s, hex(encodePrivateKeyBlock(pair))}});
        // The oracle answers with one array for each key, and a good key gives an empty one. On a
        // failure the printed array shows what it objected to.
        EXPECT_EQ(result[u"encryption"_s].toArray(), QJsonArray()) << bits;
        EXPECT_EQ(result[u"signing"_s].toArray(), QJsonArray()) << bits;
        EXPECT_EQ(pair.signing.bits(), bits);
        // The encryption and signing keys must be two separate keys, not one key stored twice.
        EXPECT_EQ(BN_cmp(pair.signing.n.get(), pair.encryption.n.get()) != 0, true);
    }
}

TEST(KeyGeneration, ProgressCountsCandidatesAndCancelStopsIt) {
    long last = 0;
    int calls = 0;
    bool cancelled = false;
    auto pair = generateKeyPair(
        512,
        [&](long n) {
            // The count starts at 1 and rises by one with each call, without gaps.
            EXPECT_EQ(n, last + 1);
            last = n;
            // True means go on. Calls 1 to 4 return true and the fifth returns false, so
            // generation must end without a sixth call.
            return ++calls < 5;
        },
        &cancelled);
    EXPECT_FALSE(pair.has_value());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(calls, 5);
    // Uses the same flag, still true from the cancelled run, so the check below shows that a
    // completed run sets it back to false.
    auto done = generateKeyPair(
        512, [&](long) { return true; }, &cancelled);
    EXPECT_TRUE(done.has_value());
    EXPECT_FALSE(cancelled);
}

TEST(RsaCodecFormat, TransportKeyTakesTwoBlocksAt512BitsAndOneAbove) {
    for (int bits : {512, 1024}) {
        const KeyPair& pair = ownPair(bits);
        const QByteArray plain = bytesOf(1000 + bits, 3);
        const auto cipher = RsaCodec::encrypt(pair.encryption, plain);
        ASSERT_TRUE(cipher.has_value());
        const int k = bits / 8;
        // The transport key has 32 bytes. OAEP leaves 64 - 42 = 22 bytes in a block at 512 bits,
        // so it takes two, and 128 - 42 = 86 at 1024, where one is enough.
        const int blocks = bits == 512 ? 2 : 1;
        // The little-endian length of the transport key: 0x20 is 32.
        EXPECT_EQ(cipher->left(4).toHex(), "20000000");
        // At 512 bits this is 4 + 2 * 64 + 8 + 1512 = 1652. The data part is exactly as long as
        // the plain text, with no padding.
        EXPECT_EQ(cipher->size(), 4 + blocks * k + 8 + plain.size());
        const QJsonObject opened = rsaOracle({{u"op"_s, u"codec_open"_s},
                                              {u"private"_s, hex(encodePrivateKeyBlock(pair))},
                                              {u"data"_s, hex(*cipher)}});
        EXPECT_EQ(opened[u"blocks"_s].toInt(), blocks);
        EXPECT_EQ(unhex(opened[u"plain"_s]), plain);
        EXPECT_EQ(RsaCodec::decrypt(pair.encryption, *cipher), plain);
    }
}

TEST(RsaEnvelopeFormat, OurEnvelopesOpenInTheOracleAndTheOraclesInOurs) {
    const KeyPair& pair = ownPair(512);
    const QByteArray privateBlock = encodePrivateKeyBlock(pair);
    const QByteArray publicBlock = encodePublicKeyBlock(pair);
    const QString tag = hex(RsaEnvelope::unicodeTag());
    struct Case {
        QByteArray data;
        bool unicode;
    };
    // The cases include empty data with and without the Unicode tag, and 16 bytes, a whole AES
    // block.
    const Case cases[] = {{bytesOf(5, 1), false},
                          {bytesOf(333, 2), true},
                          {QByteArray(), false},
                          {QByteArray(), true},
                          {bytesOf(16, 3), false}};
    for (const Case& c : cases) {
        const auto ours = RsaEnvelope::seal(pair.encryption, c.data, c.unicode);
        ASSERT_TRUE(ours.has_value());
        const QJsonObject opened = rsaOracle({{u"op"_s, u"envelope_open"_s},
                                              {u"private"_s, hex(privateBlock)},
                                              {u"data"_s, hex(*ours)},
                                              {u"tag"_s, tag}});
        EXPECT_EQ(unhex(opened[u"data"_s]), c.data);
        EXPECT_EQ(opened[u"unicode"_s].toBool(), c.unicode);
        EXPECT_EQ(opened[u"password"_s].toString().size(), 35);
        EXPECT_EQ(opened[u"blocks"_s].toInt(), 2);
        if (c.data.isEmpty()) {
            // Nothing after the password block but the tag.
            const qsizetype n = qFromLittleEndian<quint32>(ours->constData());
            // Empty data adds no bytes of its own, so the size is 4 + n, or 24 more when the tag
            // marks it as Unicode.
            EXPECT_EQ(ours->size(), 4 + n + (c.unicode ? 24 : 0));
        }

        // The other direction: the oracle seals with the public block alone and our code opens the
        // result with the private key.
        const QJsonObject sealed = rsaOracle({{u"op"_s, u"envelope_seal"_s},
                                              {u"public"_s, hex(publicBlock)},
                                              {u"data"_s, hex(c.data)},
                                              {u"unicode"_s, c.unicode},
                                              {u"tag"_s, tag}});
        const auto back = RsaEnvelope::open(pair.encryption, unhex(sealed[u"envelope"_s]));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->data, c.data);
        EXPECT_EQ(back->unicode, c.unicode);
    }
    // The tag is fixed ASCII; 24 bytes or fewer never carry it.
    EXPECT_EQ(RsaEnvelope::unicodeTag().size(), 24);
    EXPECT_FALSE(RsaEnvelope::open(pair.encryption, RsaEnvelope::unicodeTag()).has_value());
}

TEST(RsaEnvelopeFormat, PasswordsUseTheAlphabetAndDiffer) {
    const QString a = RsaEnvelope::newMessagePassword();
    const QString b = RsaEnvelope::newMessagePassword();
    EXPECT_EQ(a.size(), 35);
    EXPECT_NE(a, b);
    for (QChar c : a + b)
        EXPECT_TRUE(c.isLetterOrNumber() || c == u'+' || c == u'-') << int(c.unicode());
}

TEST(Signatures, PssMatchesTheOracleInBothDirections) {
    for (int bits : {512, 1033, 2048}) {
        const OpensslPair& keys = opensslPair(bits);
        const auto pair = decodePrivateKeyBlock(keys.privateBlock);
        ASSERT_TRUE(pair.has_value());
        const QByteArray document = bytesOf(777, bits);
        // The encoded message covers bits - 1 bits, rounded up to bytes: 64 for 512, 129 for 1033
        // and 256 for 2048. At 1033 it is one byte shorter than the signature.
        const int emLen = (bits - 1 + 7) / 8;
        // The hash and two fixed bytes take 22 bytes, and the salt gets what is left, up to 20.
        // All three sizes have room for the full 20: the smallest leaves 64 - 22 = 42.
        const QByteArray salt = bytesOf(std::max(0, std::min(20, emLen - 22)), 4);
        // With the same salt PSS is deterministic: the bytes must be equal.
        const QJsonObject theirs = rsaOracle({{u"op"_s, u"pss_sign"_s},
                                              {u"private"_s, hex(keys.privateBlock)},
                                              {u"document"_s, hex(document)},
                                              {u"salt"_s, hex(salt)}});
        EXPECT_EQ(hex(*pssSign(pair->signing, document, salt)), theirs[u"signature"_s].toString());

        // No salt is given this time, so the bytes are not compared. The oracle verifies the
        // signature instead.
        const QByteArray ours = *pssSign(pair->signing, document);
        // A signature has the length of n, 130 bytes at 1033 bits, and not the 129 of the encoded
        // message.
        EXPECT_EQ(ours.size(), (bits + 7) / 8);
        const auto oracleVerifies = [&](const QByteArray& doc, const QByteArray& sig) {
            return rsaOracle({{u"op"_s, u"pss_verify"_s},
                              {u"public"_s, hex(keys.publicBlock)},
                              {u"document"_s, hex(doc)},
                              {u"signature"_s, hex(sig)}})[u"valid"_s]
                .toBool();
        };
        EXPECT_TRUE(oracleVerifies(document, ours)) << bits;
        EXPECT_EQ(verifyDocument(document, ours, keys.publicBlock), SignatureValid);
        QByteArray tampered = ours;
        // Flips a single bit in the middle and leaves the length alone, so the refusal comes from
        // the signature's value. The shortened signature below covers the length.
        tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
        EXPECT_FALSE(oracleVerifies(document, tampered));
        EXPECT_EQ(verifyDocument(document, tampered, keys.publicBlock), SignatureInvalid);
        EXPECT_EQ(verifyDocument(document + "x", ours, keys.publicBlock), SignatureInvalid);
        EXPECT_EQ(verifyDocument(document, ours.left(ours.size() - 1), keys.publicBlock),
                  SignatureInvalid);
        // Signed with the encryption key instead of the signing key.
        EXPECT_EQ(verifyDocument(document, *pssSign(pair->encryption, document), keys.publicBlock),
                  SignatureInvalid);
    }
    // A key block that does not read gives VerifyAborted and not SignatureInvalid: nothing was
    // checked, so it says nothing about the signature.
    EXPECT_EQ(verifyDocument("doc", "sig", "not a key block"), VerifyAborted);
}

TEST(Fingerprints, Md5InEightGroupsOfUpperCaseHex) {
    const QByteArray block = opensslPair(1024).publicBlock;
    const QString ours = keyFingerprint(block);
    EXPECT_EQ(ours,
              rsaOracle({{u"op"_s, u"fingerprint"_s}, {u"block"_s, hex(block)}})[u"fingerprint"_s]
                  .toString());
    // An MD5 hash has 32 hex digits. Eight groups of four with seven dashes between them make 39
    // characters.
    EXPECT_EQ(ours.size(), 39);
    EXPECT_EQ(ours.count(u'-'), 7);
    EXPECT_EQ(ours, ours.toUpper());
}

TEST(KeyNames, ForbiddenCharactersAreRefused) {
    // Spaces and letters outside ASCII are allowed.
    for (const QString& name : {u"Alice"_s, u"My key 2"_s, u"Ĳssel ключ"_s})
        EXPECT_TRUE(isValidKeyName(name)) << name.toStdString();
    // Key names also serve as file names, as kept.pubrsa does in the options test. Refused are the
    // characters that Windows does not allow there, control characters such as a line feed, a
    // leading dot and the empty name.
    for (const QString& name : {u""_s, u"a\"b"_s, u"a*b"_s, u"a/b"_s, u"a:b"_s, u"a<b"_s, u"a>b"_s,
                                u"a?b"_s, u"a\\b"_s, u"a|b"_s, u".hidden"_s, u"a\nb"_s})
        EXPECT_FALSE(isValidKeyName(name)) << name.toStdString();
}

} // namespace
