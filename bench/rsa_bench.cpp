// SPDX-License-Identifier: GPL-3.0-or-later
// Key-pair generation at 1024, 2048 and 4096 bits (median of several runs) beside
// `openssl genrsa` of the same size in the same run, and an encrypted message with a 10 MB
// attachment: the RSA envelope against the symmetric codec's own throughput, then the whole
// build and decryption of the message between two users.
#include "BenchSupport.h"
#include "app/Context.h"
#include "compose/MessageBuilders.h"
#include "compose/ReceivedDecryption.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaEnvelope.h"
#include "crypto/RsaKeyGenerator.h"
#include "crypto/SymmetricCodec.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <openssl/rand.h>
#include <vector>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using bench::Clock;

namespace {

// Times whole calls of the given work and returns the middle one after sorting, index 2 of 5. It
// needs at least one run; an even count gives the upper of the two middle values.
double median(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(bench::ms(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The time taken here includes starting the openssl process and writing the key file, on top of
// the generation itself.
void opensslGenrsa(int bits, const QString& out) {
    QProcess p;
    p.start(u"openssl"_s, {u"genrsa"_s, u"-out"_s, out, QString::number(bits)});
    // A wait of -1 has no time limit. The call returns false if the program could not be started,
    // so a missing openssl ends the benchmark instead of giving a very short time.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "openssl genrsa failed\n");
        std::exit(1);
    }
}

// Dialogs that accept the defaults.
struct AcceptingDialogs : compose::EncryptionDialogs {
    // Hands back two of the proposed strings unchanged and never an empty optional, so the build
    // goes on without a person to answer.
    std::optional<Fakes> askFakes(const QString& s, const QStringList&, const QString& f,
                                  const QStringList&) override {
        return Fakes{s, f};
    }
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString&, bool,
                                                  bool&) override {
        return text;
    }
    bool showNotice(const QString&, const QString&) override { return true; }
};

// One side of the exchange, with a config folder, key pair and address books of its own. Members
// are constructed in the order declared, so prompter has to stay above ctx, whose constructor
// takes it.
struct User {
    bench::SilentPrompter prompter;
    app::Context ctx;
    QString entry;
    User(const QString& folder, const QString& name, const crypto::KeyPair& pair)
        : ctx(folder, prompter), entry(name + u" <"_s + name + u"@example.org>"_s) {
        ctx.setMainPassword(name + u" main password"_s);
        keys::loadAddressBooks(ctx, 0);
        crypto::saveKeys(ctx, name, pair);
        ctx.options.ActiveKey = name;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    std::printf("Key-pair generation (median; a pair is two keys, genrsa makes one)\n");
    struct Size {
        int bits;
        int runs;
    };
    // Larger sizes get fewer runs because they take longer; the counts stay odd so that the median
    // is a measured middle value.
    for (const Size s : {Size{1024, 7}, Size{2048, 5}, Size{4096, 3}}) {
        // Times a whole pair, which is two keys, so half of it is what the table sets against one
        // genrsa key.
        const double ours = median(s.runs, [&] {
            if (!crypto::generateKeyPair(s.bits, {})) {
                std::fprintf(stderr, "generation failed\n");
                std::exit(1);
            }
        });
        const double theirs =
            median(s.runs, [&] { opensslGenrsa(s.bits, dir.filePath(u"k.pem"_s)); });
        std::printf("%5d bits  pair %9.1f ms  (%8.1f ms per key)   openssl genrsa %9.1f ms per key"
                    "   runs %d\n",
                    s.bits, ours, ours / 2, theirs, s.runs);
    }

    // A 10 MB attachment through the envelope, beside the codec alone.
    constexpr qsizetype kSize = 10 * 1000 * 1000;
    // Left uninitialized because the random bytes overwrite it at once. Random content also means
    // that no compression on the way could shrink the work.
    QByteArray data(kSize, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), int(kSize));
    const auto pair = crypto::generateKeyPair(2048, {});
    const auto otherPair = crypto::generateKeyPair(2048, {});
    QByteArray out;
    const double codecEncrypt =
        median(5, [&] { crypto::SymmetricCodec::encrypt(data, out, u"a per-message password"_s); });
    // Keeps the ciphertext under its own name, because the decryption below writes its result into
    // out.
    const QByteArray codecCipher = out;
    const double codecDecrypt = median(
        5, [&] { crypto::SymmetricCodec::decrypt(codecCipher, out, u"a per-message password"_s); });
    QByteArray envelope;
    // The sealed result is dereferenced, so sealing has to succeed. The last envelope stays behind
    // as the input for the timing of open.
    const double sealMs =
        median(5, [&] { envelope = *crypto::RsaEnvelope::seal(pair->encryption, data, false); });
    const double openMs = median(5, [&] { crypto::RsaEnvelope::open(pair->encryption, envelope); });
    // Counts in decimal megabytes: 10,000,000 bytes in 50 ms is 10 MB / 0.05 s = 200 MB/s.
    const auto mbps = [&](double ms) { return double(kSize) / 1e6 / (ms / 1000); };
    std::printf("\n10 MB attachment, 2048-bit keys (median of 5)\n");
    std::printf("  codec    encrypt %7.1f ms (%6.1f MB/s)   decrypt %7.1f ms (%6.1f MB/s)\n",
                codecEncrypt, mbps(codecEncrypt), codecDecrypt, mbps(codecDecrypt));
    // The ratios divide envelope time by codec time, so 1.10 means that the envelope takes a tenth
    // longer than the codec alone.
    std::printf("  envelope seal    %7.1f ms (%6.1f MB/s)   open    %7.1f ms (%6.1f MB/s)   "
                "ratio %.2f / %.2f\n",
                sealMs, mbps(sealMs), openMs, mbps(openMs), sealMs / codecEncrypt,
                openMs / codecDecrypt);

    // The whole message: build (body and attachment envelopes, signatures, MIME) at the
    // sender, decryption and verification at the recipient.
    User alice(dir.filePath(u"alice/Config"_s), u"alice"_s, *pair);
    User bob(dir.filePath(u"bob/Config"_s), u"bob"_s, *otherPair);
    // The users swap public keys: each key file is read through its owner's context and written
    // through the other's as a contact key. This comes before the links and the build, which name
    // those contact keys.
    crypto::writeKeyFile(
        bob.ctx, crypto::contactKeyPath(bob.ctx, u"alice"_s),
        *crypto::readKeyFile(alice.ctx, crypto::publicKeyPath(alice.ctx, u"alice"_s)));
    crypto::writeKeyFile(alice.ctx, crypto::contactKeyPath(alice.ctx, u"bob"_s),
                         *crypto::readKeyFile(bob.ctx, crypto::publicKeyPath(bob.ctx, u"bob"_s)));
    keys::linkKeyToAddress(bob.ctx, u"alice"_s, alice.entry);
    keys::linkKeyToAddress(alice.ctx, u"bob"_s, bob.entry);
    // Bob is the sender and Alice the recipient, so the build uses Bob's context with Alice's
    // contact key, and the reading below uses Alice's context.
    compose::EditorFields fields;
    fields.accountEntry = bob.entry;
    fields.to = alice.entry;
    fields.subject = u"Report"_s;
    fields.usePlainText = true;
    fields.plainText = u"The report is attached."_s;
    fields.attachments = {{u"report.bin"_s, data, {}}};
    AcceptingDialogs dialogs;
    QByteArray wire;
    // Starts from an empty message in each run. The bytes of the last build stay in wire, which
    // the reading half needs, so the build has to be timed first.
    const double buildMs = median(3, [&] {
        mime::MailMessage message;
        compose::loadEncMessageFields(bob.ctx, dialogs, fields,
                                      crypto::contactKeyPath(bob.ctx, u"alice"_s), message);
        wire = message.saveToBytes();
    });
    // Parses wire again in each run, so decryption starts from the message as sent and parsing
    // counts towards the time. Any result but Decrypted stops the program, so a failed run gives
    // no figure.
    const double readMs = median(3, [&] {
        mime::MailMessage message;
        message.loadFromBytes(wire);
        if (compose::decryptReceivedMessage(
                alice.ctx, message, false, compose::DecryptMode::Automatic) != compose::Decrypted) {
            std::fprintf(stderr, "decryption failed\n");
            std::exit(1);
        }
    });
    std::printf("  message  build+sign+MIME %7.1f ms   load+verify+decrypt+rebuild %7.1f ms\n",
                buildMs, readMs);
    return 0;
}
