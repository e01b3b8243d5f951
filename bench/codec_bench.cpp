// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the symmetric codec on 256 MiB, encrypt and decrypt, beside
// `openssl enc -aes-256-cbc -nopad` on the same data in the same run. The file-to-file figures
// are the like-for-like comparison (both read a file and write to /dev/null); the in-memory
// figures show the codec alone.
#include "crypto/SymmetricCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <openssl/rand.h>
#include <vector>

using qp::crypto::SymmetricCodec;
using Clock = std::chrono::steady_clock;

namespace {

// Times one block of random data through the codec in three ways (reused buffer, fresh buffer,
// file to /dev/null) and sets each beside the openssl command line tool. main() prepares the
// plaintext, the ciphertext and a file of each, then passes each job to medianSeconds(), and
// report() turns the medians into rates. The openssl figures are taken once per direction and
// reused in all three tables, so the in-memory rows compare against a program that also reads a
// file.
constexpr qsizetype kSize = qsizetype(256) << 20;
constexpr int kRuns = 5;

// Runs the work kRuns times and returns the middle time: with five sorted values that is index 2,
// so one slow run does not shift the result. A failed run ends the whole program, since its time
// would mean nothing.
double medianSeconds(const std::function<bool()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (!work()) {
            std::fprintf(stderr, "run failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// False when the program can't be started or exits with an error. The time measured around this
// call includes starting the process.
bool runOpenssl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// The work is assumed to cover kSize bytes: 0.5 s for 256 MiB gives 512 MiB/s.
double mibPerSecond(double seconds) {
    return double(kSize) / double(1 << 20) / seconds;
}

// Both arguments are seconds, so the ratio is openssl's time over the codec's: 1.0 s against 0.5 s
// prints 2.00, and above 1 the codec is the faster.
void report(const char* what, double ours, double openssl) {
    std::printf("%-10s codec %8.1f MiB/s   openssl enc %8.1f MiB/s   ratio %.2f\n", what,
                mibPerSecond(ours), mibPerSecond(openssl), openssl / ours);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));
    const QString cipherPath = dir.filePath(QStringLiteral("cipher.bin"));

    QByteArray plain(kSize, Qt::Uninitialized);
    // RAND_bytes takes an int length; 256 MiB is 268,435,456 and fits, but a kSize of 2 GiB would
    // not.
    RAND_bytes(reinterpret_cast<unsigned char*>(plain.data()), int(plain.size()));
    const QString password = QStringLiteral("benchmark password");
    // Derived once here, so the engine runs below start from a ready key, and openssl gets the
    // same key as hex.
    const SymmetricCodec::Key key = SymmetricCodec::deriveKey(password);
    const QString keyHex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toHex());
    // 16 digits plus 16 zeros make 32 hex digits, the 16 bytes of an AES block that -iv expects.
    const QString ivHex = QStringLiteral("0011223344556677") + QString(16, u'0');

    QByteArray cipher;
    if (!SymmetricCodec::encrypt(plain, cipher, password))
        return 1;
    {
        // The scope closes both files, which flushes their buffered data before any timed run
        // reads them.
        QFile p(plainPath), c(cipherPath);
        if (!p.open(QIODevice::WriteOnly) || p.write(plain) != plain.size() ||
            !c.open(QIODevice::WriteOnly) || c.write(cipher) != cipher.size())
            return 1;
    }

    // A fresh 256 MiB output buffer costs about as much in page faults as the cipher work on
    // this kind of VM, so "codec alone" reuses one pre-touched buffer; "fresh buffer" is the
    // whole-buffer API as callers use it.
    const auto engine = [&](SymmetricCodec::Direction d, const QByteArray& in, QByteArray& out) {
        // Empties the buffer but keeps its memory, so update() appends into pages already touched.
        out.resize(0);
        SymmetricCodec codec(d, key);
        return codec.update(in, out) && codec.finish(out);
    };
    // Filling with zeros touches the pages before the first timed run; the 8 extra bytes leave
    // room for output slightly longer than the plaintext.
    QByteArray reused(kSize + 8, '\0');
    const double memEnc =
        medianSeconds([&] { return engine(SymmetricCodec::Direction::Encrypt, plain, reused); });
    const double memDec =
        medianSeconds([&] { return engine(SymmetricCodec::Direction::Decrypt, cipher, reused); });
    const double freshEnc = medianSeconds([&] {
        QByteArray out;
        return SymmetricCodec::encrypt(plain, out, password);
    });
    const double freshDec = medianSeconds([&] {
        QByteArray out;
        return SymmetricCodec::decrypt(cipher, out, password);
    });
    // Opens both files anew on each run, so every run reads its input from the start.
    const auto streamFile = [&](bool encrypt) {
        QFile in(encrypt ? plainPath : cipherPath), out(QStringLiteral("/dev/null"));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        return encrypt ? qp::crypto::encryptStreamWithPassword(in, out, password)
                       : qp::crypto::decryptStreamWithPassword(in, out, password);
    };
    const double fileEnc = medianSeconds([&] { return streamFile(true); });
    const double fileDec = medianSeconds([&] { return streamFile(false); });

    const QStringList common = {QStringLiteral("enc"),
                                QStringLiteral("-aes-256-cbc"),
                                QStringLiteral("-nopad"),
                                QStringLiteral("-K"),
                                keyHex,
                                QStringLiteral("-iv"),
                                ivHex,
                                QStringLiteral("-out"),
                                QStringLiteral("/dev/null")};
    const double sslEnc = medianSeconds([&] {
        return runOpenssl(common + QStringList{QStringLiteral("-in"), plainPath});
    });
    // openssl decrypts the whole-block part of the same plaintext size.
    const double sslDec = medianSeconds([&] {
        // With -nopad openssl accepts any input of whole blocks, and 256 MiB is a multiple of 16,
        // so the random plaintext file can stand as ciphertext. The result is meaningless, but the
        // amount of work is the same.
        return runOpenssl(common +
                          QStringList{QStringLiteral("-d"), QStringLiteral("-in"), plainPath});
    });

    std::printf("symmetric codec, %lld MiB, median of %d runs\n", (long long)(kSize >> 20), kRuns);
    std::printf("file to /dev/null (like for like):\n");
    report("encrypt", fileEnc, sslEnc);
    report("decrypt", fileDec, sslDec);
    std::printf("in memory, codec alone:\n");
    report("encrypt", memEnc, sslEnc);
    report("decrypt", memDec, sslDec);
    std::printf("in memory, fresh output buffer each time:\n");
    report("encrypt", freshEnc, sslEnc);
    report("decrypt", freshDec, sslDec);

    return 0;
}
