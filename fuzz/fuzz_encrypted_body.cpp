// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypted-body attachment of any shape: the check and the rebuild never crash, a
// message that is not decrypted keeps its encrypted body and names what failed, and the RSA
// envelope and codec readers take any bytes. The seeds are made with the test key below.
#include "app/Context.h"
#include "compose/ReceivedDecryption.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaCodec.h"
#include "crypto/RsaEnvelope.h"
#include "keys/AddressBooks.h"
#include "mime/MailMessage.h"
#include "platform/QuietPrompter.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qp;

namespace {

// abort() ends the run in a way the fuzzer records as a crash, so a broken rule is reported just
// like a memory error. Because it never returns, code after a failed check can rely on the
// condition, as the constructor below does when it dereferences decoded.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_encrypted_body: %s\n", what);
    std::abort();
}

// A 512-bit test key pair made for the fuzz seeds; it protects nothing.
constexpr char kTestPrivateBlock[] =
    "4e0a4c6f636b426f7833010000000d4000000057a6b79a7e330d43ef060e4d288eecf2ddf373d7d6fa1474a6703cc8"
    "35"
    "14d1e3088c851bd20a4badc8ce51568a6f5f77d0a4e59152a06856c5310882efa3c9a1400000003131b466a06a9d92"
    "78"
    "89480d8ddcfdacbab26998db6442793df161081b5aa04432d1831a4571226694f502e347d3284e36a2b5427b2c0e76"
    "da"
    "a732e8ad3e393720000000ad1b61e662620c08c75e94da9869015765e8134d167d4a550cf0039b00d100d220000000"
    "93"
    "0a6059b7887c5f534d99a0a5867856d62cdc25d50ab88579cb71a9234f39c520000000392ccdd98f97762784bca716"
    "7c"
    "63903bbba8616c7ef8ba2f6f97a5b366730d7e20000000c1135be1265eb3d4f24b0bcc30d7f10f62f0d28c86939c1e"
    "4d"
    "43ef8e7a4fb414200000006f232c62d61c4d521ce090f1b59b3d7e470d8159bf95d7513e65cde9eb27bc844e0a4c6f"
    "63"
    "6b426f7833010000000d40000000f997d038b5b52232dee3f5d1b9db211a120cc9a8ca95a62246b6457cb547a3d256"
    "f4"
    "526014cb5096390c4234acc86f0efbb69b5b180fe0ccb1d4db189b3197e5400000001d98e9f2a2da746fbb341f5038"
    "d4"
    "34c66498988775721c80245bc7e1edbc7659006c0e4e1a006f460ba845ef51173d99eeb26652d3adbc26cbb0c9ef7f"
    "ba"
    "8fb5200000008f4242e71dc8ffed2f3a832c469603cc3b2f1d872f1005fa2413643aca9431fc20000000f7a0a70d59"
    "bd"
    "17b9941e34b0f028c34e62cb9bf8c3636c4ed5bd933089470ee9200000003b05a779f151d8e829bac6b4b78e2776a3"
    "04"
    "2da55e96925b5dec5fd64a38da8c20000000bf22cf7593f38dcb3721a8aacee7ab8855a0cf116cfe836d2b8b2a380b"
    "75"
    "1dc420000000c036e34a8934043342a53e5834e1206de6d5ff6b8d2b086f46363fb86d9b6958";

using platform::QuietPrompter;

// Member order matters: ctx is built from the folder path and keeps working with the prompter, so
// both must be constructed before it, and being declared last of the three it is destroyed before
// they are.
struct Setup {
    QTemporaryDir dir;
    QuietPrompter prompter;
    app::Context ctx{dir.path() + QStringLiteral("/Config"), prompter};
    crypto::KeyPair pair;

    Setup() {
        const QByteArray block = QByteArray::fromHex(kTestPrivateBlock);
        auto decoded = crypto::decodePrivateKeyBlock(block);
        if (!decoded)
            fail("test key");
        pair = std::move(*decoded);
        ctx.setMainPassword(QStringLiteral("fuzz"));
        crypto::saveKeys(ctx, QStringLiteral("fuzz"), pair);
        ctx.options.ActiveKey = QStringLiteral("fuzz");
        // The public half of the same pair is filed as the contact "sender", so one key pair
        // serves both as the recipient's own key and as the sender's key, and seeds need only that
        // pair.
        crypto::writeKeyFile(ctx, crypto::contactKeyPath(ctx, QStringLiteral("sender")),
                             crypto::encodePublicKeyBlock(pair));
        // The address here must equal the From address set on each message below, and the name at
        // the end must equal the one given to contactKeyPath above. Change one alone and the entry
        // no longer ties the sender to the stored key.
        ctx.personalBook = QStringList{QStringLiteral("Fuzz") + QChar(0x0F) +
                                       QStringLiteral("fuzz@example.org\t") + QChar(0x07) +
                                       QStringLiteral("2sender")};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole run, so key decoding and file writing happen
    // once. Later inputs share this context.
    static Setup setup;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)crypto::RsaEnvelope::open(setup.pair.encryption, bytes);
    (void)crypto::RsaCodec::decrypt(setup.pair.encryption, bytes);

    // Each pass builds a fresh message, because a successful decryption rewrites the one it is
    // given.
    for (bool skip : {false, true}) {
        mime::MailMessage message;
        message.setFrom(QStringLiteral("Fuzz <fuzz@example.org>"));
        message.setSubject(QStringLiteral("fuzz"));
        message.setBodyLines({QStringLiteral("notice")});
        message.addMemoryAttachment(QString::fromUtf16(compose::kEncryptedBodyName), bytes);
        // The result is sorted three ways: NotEncrypted is impossible as the attachment was just
        // added, NotDecrypted must leave that attachment in place, and any other value counts as
        // decrypted.
        const int result = compose::decryptReceivedMessage(setup.ctx, message, skip,
                                                           compose::DecryptMode::Automatic);
        if (result == compose::NotEncrypted)
            fail("a message with the attachment is encrypted");
        if (result == compose::NotDecrypted) {
            if (!compose::hasEncryptedBody(message))
                fail("an undecrypted message lost its encrypted body");
        } else {
            // Starts at -1 and is filled by readEncryptionHeaders, which must succeed on a
            // decrypted message. The pass then decides what is accepted: with skip false only
            // StatusValid will do, with skip true any status except StatusValid.
            int status = -1;
            if (!compose::readEncryptionHeaders(message, status) ||
                compose::hasEncryptedBody(message))
                fail("a decrypted message is not in the plain form");
            // A forced decryption never claims a verified signature.
            if (skip ? status == compose::StatusValid : status != compose::StatusValid)
                fail("a decrypted message reports the wrong signature status");
        }
    }
    return 0;
}
