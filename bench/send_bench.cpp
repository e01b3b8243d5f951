// SPDX-License-Identifier: GPL-3.0-or-later
// Sending through Postfix on loopback, beside msmtp sending the same bytes in the same run.
//
//   ./build/bench/send_bench        (as root: the test harness starts its own Postfix)
//
// Both clients connect with STARTTLS and log in (AUTH), as to a provider. Rounds (3, or
// QP_SEND_ROUNDS) run in turn and the medians are compared:
//  - a message with a 10 MiB attachment, plain: our SendSMTP (connect, send, Sent copy filed,
//    QUIT) beside msmtp with the same bytes;
//  - the same message encrypted for a contact key (built once by the editor's builder, the
//    build timed apart): SendSMTP of the encrypted message and the filing of its plain Sent
//    copy, as the editor does, beside the plain send;
//  - the queue of 200 small messages (QP_SEND_QUEUE) over one connection, each moved to Sent,
//    beside 200 runs of msmtp.
#include "BenchHarness.h"
#include "BenchSupport.h"

#include "app/Context.h"
#include "compose/MessageBuilders.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "mime/LocalHeaders.h"
#include "retrieval/MailSending.h"
#include "retrieval/MailTransport.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using bench::Clock;
using bench::Harness;
using bench::Servers;

namespace {

// Measures wall-clock time of mail sends against a private Postfix and prints medians beside their
// goals. Everything hangs on main: the harness starts the server, the attachment and the encrypted
// message are prepared once, then a first loop times the big message and a second one the queue. A
// Client bundles a data folder, context and transport. Plain and queue rounds get a new one, while
// the encrypted sends share the one that holds the keys. One variable, t, serves as the stopwatch
// throughout, so it has to be reset directly before each timed step.
const QString kFrom = u"Bench Sender <bench@example.test>"_s;
const QString kTo = u"Bench Reader <benchto@example.test>"_s;

// A client with a fresh data folder, the harness's Postfix as its outgoing server.
struct Client {
    // The order of these members matters. The context is built from the folder's path and the
    // prompter, and the transport from the context. Destruction runs the other way, so the folder
    // is removed from disk last, after everything that refers to it.
    QTemporaryDir dir;
    bench::SilentPrompter prompter;
    app::Context ctx;
    retrieval::MailTransport transport;
    explicit Client(const Servers& s)
        : ctx(dir.path() + u"/Config"_s, prompter, dir.path()), transport(ctx) {
        ctx.setMainPassword(u"benchmark main password"_s);
        ctx.options.timeout = 60000;
        config::Account a;
        a.UserEmail = u"bench@example.test"_s;
        a.SmtpServerName = u"localhost"_s;
        a.SmtpServerPort = s.smtp;
        a.SmtpServerUser = u"bench"_s;
        a.SmtpServerPassword = s.password;
        a.SmtpSecurity = 3;
        a.SmtpAuthenticate = true;
        a.helo = u"bench.test"_s;
        ctx.accounts = {a};
        // Read once and captured by value below: the lambda stays in the transport after this
        // constructor has returned, when a reference to this local would dangle.
        const auto authority = QSslCertificate::fromPath(s.caCertificate);
        transport.adjustSettings = [authority](transport::net::ServerSettings& settings) {
            settings.extraAuthorities = authority;
        };
        store::ensureSpecialFolders(ctx);
        keys::loadAddressBooks(ctx, 0);
    }
};

// Writes the file into the given folder and returns its path, or an empty string if it cannot be
// opened. The folder belongs to the caller and must last as long as msmtp is run.
QString msmtpConfig(const QString& dir, const Servers& s) {
    const QString path = dir + u"/msmtprc"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The port fills %1 first. The path and the password then go in together in one pass, so a
    // "%3" that happened to stand in the path would stay as it is and not be replaced by the
    // password.
    f.write(QStringLiteral("account bench\nhost localhost\nport %1\ntls on\ntls_starttls on\n"
                           "tls_trust_file %2\nauth on\nuser bench\npassword %3\n"
                           "from bench@example.test\ndomain bench.test\n")
                .arg(s.smtp)
                .arg(s.caCertificate, s.password)
                .toUtf8());
    // Closing flushes what QFile still buffers, so msmtp finds the whole configuration.
    f.close();
    // msmtp refuses a configuration file that others may read.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// Runs one msmtp process for one message, fed through standard input, so every call pays for
// process start, connection, TLS and log-in. Returns false if the process does not start or exits
// with a code other than 0.
bool msmtpSend(const QString& msmtp, const QString& config, const QByteArray& message) {
    QProcess p;
    // With the channels merged, readAll() below also returns what msmtp wrote to its error output,
    // which is where its reason for a failure appears.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(msmtp, {u"-C"_s, config, u"-a"_s, u"bench"_s, u"benchto@example.test"_s});
    if (!p.waitForStarted())
        return false;
    p.write(message);
    // msmtp reads the message up to the end of its input. Without this it would wait for more, and
    // the wait below, which has no time limit, would not return. QProcess closes the channel once
    // the queued bytes are written.
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "msmtp failed: %s\n", p.readAll().constData());
        return false;
    }
    return true;
}

// The same fields feed the plain message, the encrypted one and its Sent copy, so the three differ
// by how they are built and not by what they say.
compose::EditorFields bigLetter(const QByteArray& attachment) {
    compose::EditorFields f;
    f.accountEntry = kFrom;
    f.accountEntries = {kFrom};
    f.to = kTo;
    f.subject = u"A 10 MiB attachment"_s;
    f.usePlainText = true;
    f.plainText = u"The file is attached.\nRegards"_s;
    // The attachment is handed over as bytes and its last field, the path of a file, stays empty,
    // so building the message reads no attachment from disk.
    f.attachments = {{u"data.bin"_s, attachment, {}}};
    return f;
}

// The encryption dialogs of a send, answered as a user who takes the defaults.
struct DefaultDialogs : compose::EncryptionDialogs {
    std::optional<Fakes> askFakes(const QString&, const QStringList&, const QString&,
                                  const QStringList&) override {
        return std::nullopt;
    }
    // Gives the proposed text back unchanged, without a window: this process has a
    // QCoreApplication, which cannot show any.
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString&, bool,
                                                  bool& alwaysAsk) override {
        alwaysAsk = false;
        return text;
    }
    bool showNotice(const QString&, const QString&) override { return true; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one round is needed, since the loops print the last figure and the medians need a
    // value. A setting that is not a number reads as 0 and so becomes 1.
    const int rounds = std::max(1, qEnvironmentVariableIsSet("QP_SEND_ROUNDS")
                                       ? qEnvironmentVariableIntValue("QP_SEND_ROUNDS")
                                       : 3);
    const int queueCount = qEnvironmentVariableIsSet("QP_SEND_QUEUE")
                               ? qEnvironmentVariableIntValue("QP_SEND_QUEUE")
                               : 200;
    Harness harness;
    if (!harness.start()) {
        std::printf("send_bench: the mail servers did not start\n");
        return 1;
    }
    // Valid once start() has succeeded. The harness is declared ahead of the clients, so it is
    // destroyed after them.
    const Servers& s = *harness.servers;
    QTemporaryDir work;
    const QString msmtp = QStandardPaths::findExecutable(u"msmtp"_s);
    // An empty msmtp path switches the comparison off everywhere: no configuration is written, the
    // two "theirs" lists stay empty, and the reports test for that before taking a median.
    const QString config = msmtp.isEmpty() ? QString() : msmtpConfig(work.path(), s);
    if (msmtp.isEmpty())
        std::printf("msmtp: not installed, no comparison (apt-get install msmtp)\n");

    // Left uninitialized because the generator overwrites all of it: 10,485,760 bytes are
    // 2,621,440 values of four bytes with nothing left over.
    QByteArray attachment(10 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so runs can be compared with one another.
    QRandomGenerator generator(20241210);
    generator.fillRange(reinterpret_cast<quint32*>(attachment.data()),
                        attachment.size() / qsizetype(sizeof(quint32)));
    const compose::EditorFields letter = bigLetter(attachment);

    // The encrypted message: a key pair of our own, and the reader's contact key (our own
    // public key, linked to the reader's address).
    Client keyed(s);
    auto t = Clock::now();
    const auto pair = crypto::generateKeyPair(2048, {});
    if (!pair || !crypto::saveKeys(keyed.ctx, u"bench"_s, *pair)) {
        std::printf("send_bench: no key pair\n");
        return 1;
    }
    keyed.ctx.options.ActiveKey = u"bench"_s;
    const QString contactKey = crypto::contactKeyPath(keyed.ctx, u"reader"_s);
    const auto publicBlock =
        crypto::readKeyFile(keyed.ctx, crypto::publicKeyPath(keyed.ctx, u"bench"_s));
    if (!publicBlock || !crypto::writeKeyFile(keyed.ctx, contactKey, *publicBlock)) {
        std::printf("send_bench: no contact key\n");
        return 1;
    }
    keys::linkKeyToAddress(keyed.ctx, u"reader"_s, kTo);
    std::printf("key pair (2048 bits) and contact key: %.0f ms\n", bench::ms(t));
    DefaultDialogs dialogs;
    mime::MailMessage encrypted;
    t = Clock::now();
    if (!compose::loadEncMessageFields(keyed.ctx, dialogs, letter, contactKey, encrypted)) {
        std::printf("send_bench: the encrypted message was not built\n");
        return 1;
    }
    // Taken before the message is turned into bytes, so the figure covers the builder alone.
    const double buildMs = bench::ms(t);
    const QByteArray encryptedBytes = encrypted.saveToBytes();
    std::printf("encrypted message built (loadEncMessageFields): %.0f ms, %.1f MB\n", buildMs,
                double(encryptedBytes.size()) / 1e6);

    std::vector<double> plainOurs, plainTheirs, encOurs;
    qint64 plainBytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Plain: the editor's message, sent and filed.
        Client c(s);
        mime::MailMessage plain;
        compose::loadMessageFields(c.ctx, letter, plain);
        // Done before the bytes are taken, so msmtp gets the message in the same state as sendSMTP
        // does below.
        retrieval::MailSender::prepareOutgoing(plain);
        const QByteArray bytes = plain.saveToBytes();
        plainBytes = bytes.size();
        if (!msmtp.isEmpty()) {
            t = Clock::now();
            if (!msmtpSend(msmtp, config, bytes))
                return 1;
            plainTheirs.push_back(bench::ms(t));
        }
        retrieval::MailSender sender(c.ctx, c.transport);
        QString error;
        t = Clock::now();
        // A result of 1 is success. With false as the last argument the call files the Sent copy
        // itself, so that work is within the measured time. The encrypted send passes true and
        // files its copy separately.
        if (sender.sendSMTP(0, retrieval::MailSender::Kind::Send, plain, error, false) != 1) {
            std::printf("send_bench: %s\n", qPrintable(error));
            return 1;
        }
        plainOurs.push_back(bench::ms(t));

        // Encrypted: the message as the editor built it, and its plain copy filed.
        mime::MailMessage wire;
        // Each round loads a new message from the saved bytes, and the plain copy is built here as
        // well. Both happen before the clock starts, so the encrypted figure holds sending and
        // filing but neither encryption nor building.
        wire.loadFromBytes(encryptedBytes);
        mime::MailMessage copy;
        compose::buildSentCopy(keyed.ctx, letter, copy);
        retrieval::MailSender encSender(keyed.ctx, keyed.transport);
        t = Clock::now();
        // The copy is filed only if the send succeeded, since || stops at the first failure. The
        // empty path says that no queued file stands behind this copy.
        if (encSender.sendSMTP(0, retrieval::MailSender::Kind::Send, wire, error, true) != 1 ||
            encSender.fileSentMessage(copy, {}, 0).isEmpty()) {
            std::printf("send_bench: encrypted: %s\n", qPrintable(error));
            return 1;
        }
        encOurs.push_back(bench::ms(t));
        std::printf("round %d: plain %.0f ms", round, plainOurs.back());
        if (!plainTheirs.empty())
            std::printf(" (msmtp %.0f ms)", plainTheirs.back());
        std::printf(", encrypted %.0f ms\n", encOurs.back());
    }
    const double plainMs = bench::median(plainOurs);
    std::printf("10 MiB attachment, plain:     %7.0f ms  median of %d (%.1f MB sent, Sent copy "
                "filed)\n",
                plainMs, rounds, double(plainBytes) / 1e6);
    if (!plainTheirs.empty()) {
        // Above 1 means slower than msmtp: 480 ms against 400 ms prints 1.20, just at the goal.
        const double m = bench::median(plainTheirs);
        std::printf("msmtp, same bytes:            %7.0f ms  median: ours is %.2f x msmtp (goal "
                    "1.2 at most)\n",
                    m, plainMs / m);
    }
    // The difference is between two medians, not the median of the differences per round. With 600
    // ms against 480 ms it prints +120, and a minus sign would mean that the encrypted send was
    // the faster one.
    const double encMs = bench::median(encOurs);
    std::printf("10 MiB attachment, encrypted: %7.0f ms  median (%.1f MB sent, plain copy filed): "
                "%+.0f ms over plain (goal 150 at most)\n",
                encMs, double(encryptedBytes.size()) / 1e6, encMs - plainMs);

    // The queue: small messages over one connection, each moved to Sent once accepted.
    std::vector<double> queueOurs, queueTheirs;
    for (int round = 1; round <= rounds; ++round) {
        // A new client starts with nothing in Queue or Sent, so the files counted after the send
        // all come from this round.
        Client c(s);
        const QString queue = store::getLocalSpecialFolder(c.ctx, u"Queue"_s);
        QList<QByteArray> messages;
        // Building and storing happen before either clock starts. The number in subject and text
        // keeps the messages distinct, and any store result other than Stored ends the run.
        for (int n = 0; n < queueCount; ++n) {
            compose::EditorFields f;
            f.accountEntry = kFrom;
            f.to = kTo;
            f.subject = u"Queued message %1"_s.arg(n);
            f.usePlainText = true;
            f.plainText = u"A short note, number %1.\nRegards"_s.arg(n);
            mime::MailMessage m;
            compose::loadMessageFields(c.ctx, f, m);
            store::StoreOptions o;
            o.read = true;
            if (store::storeMessage(c.ctx, queue, m, o) != store::StoreResult::Stored)
                return 1;
            messages.append(m.saveToBytes());
        }
        if (!msmtp.isEmpty()) {
            t = Clock::now();
            for (const QByteArray& m : messages) {
                if (!msmtpSend(msmtp, config, m))
                    return 1;
            }
            queueTheirs.push_back(bench::ms(t));
        }
        t = Clock::now();
        // The names are listed as an argument of the call, so reading the Queue folder is part of
        // the measured time.
        const retrieval::QueueSendResult r = retrieval::sendQueue(
            c.ctx, c.transport, retrieval::queuedMessageNames(c.ctx), 0, nullptr);
        queueOurs.push_back(bench::ms(t));
        // Counted on disk after the clock was read, as a check on r.sent that does not depend on
        // the sender's own tally. With the default queue both should show 200.
        const int filed = int(
            QDir(store::getLocalSpecialFolder(c.ctx, u"Sent"_s)).entryList({u"*.msg"_s}).size());
        std::printf("round %d: queue of %d: %.0f ms (%d sent, %d filed)", round, queueCount,
                    queueOurs.back(), r.sent, filed);
        if (!queueTheirs.empty())
            std::printf(", %d msmtp runs %.0f ms", queueCount, queueTheirs.back());
        std::printf("\n");
    }
    const double queueMs = bench::median(queueOurs);
    std::printf("queue of %d, one connection: %7.0f ms  median (goal under 2000 ms)\n", queueCount,
                queueMs);
    if (!queueTheirs.empty()) {
        // A ratio without a goal: 1500 ms against 6000 ms prints 0.25.
        const double m = bench::median(queueTheirs);
        std::printf("%d msmtp runs:               %7.0f ms  median: ours is %.2f x\n", queueCount,
                    m, queueMs / m);
    }
    // The goals are printed for the reader and do not affect the exit code. Only a step that
    // failed returns 1.
    return 0;
}
