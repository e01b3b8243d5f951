// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for sending a large attachment, as the editor sends it: the highest resident size
// the send reaches above where it started, as a multiple of the attachment's size.
//
//   ./build/bench/send_memory_bench          (QP_SEND_MEMORY_MB: the attachment, default 50)
//
// The server is an SMTP sink in this process that keeps nothing of what it is sent, so what
// the process holds is the client's. Two sends, each in a fresh data folder:
//  - plain: the editor's message built from its fields (the attachment read from its file),
//    queued, sent (MailSender::sendSMTP) and moved to Sent, as MessageEditor::send does;
//  - encrypted: one recipient's copy encrypted to a contact key (RSA envelope), queued, then
//    the readable copy built and queued beside it, and the group sent from the Queue, as
//    MessageEditor::sendPlanned does.
// Each step's own peak is printed too, so that a figure that grows can be traced. The goal
// (three times the attachment at most) is for the plain send; the encrypted one is measured.
#include "BenchSupport.h"

#include "app/Context.h"
#include "compose/MessageBuilders.h"
#include "compose/RecipientPlan.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "mime/LocalHeaders.h"
#include "retrieval/MailSending.h"
#include "retrieval/MailTransport.h"
#include "retrieval/QueuedCopies.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFrom = u"Bench Sender <bench@example.test>"_s;
const QString kTo = u"Bench Reader <reader@example.test>"_s;

// An SMTP server that takes everything and keeps nothing of the data.
class SinkServer {
public:
    SinkServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s);
        });
    }
    int port() const { return int(server_.serverPort()); }
    int accepted = 0;

private:
    void serve(QTcpSocket* s) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->write("220 sink\r\n");
        auto inData = std::make_shared<bool>(false);
        auto tail = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, inData, tail] {
            while (s->bytesAvailable() > 0) {
                if (*inData) {
                    const QByteArray piece = s->read(64 * 1024);
                    *tail = (*tail + piece).right(5);
                    if (*tail == "\r\n.\r\n") {
                        *inData = false;
                        ++accepted;
                        s->write("250 ok\r\n");
                    }
                    continue;
                }
                if (!s->canReadLine())
                    return;
                const QByteArray line = s->readLine();
                if (line.startsWith("EHLO"))
                    s->write("250-sink\r\n250 SIZE 2000000000\r\n");
                else if (line.startsWith("DATA")) {
                    *inData = true;
                    *tail = "\r\n";
                    s->write("354 go on\r\n");
                } else if (line.startsWith("QUIT")) {
                    s->write("221 bye\r\n");
                } else {
                    s->write("250 ok\r\n");
                }
            }
        });
    }
    QTcpServer server_;
};

// A client with a fresh data folder, the sink as its outgoing server.
struct Client {
    QTemporaryDir dir;
    bench::SilentPrompter prompter;
    app::Context ctx;
    retrieval::MailTransport transport;
    Client(int port) : ctx(dir.path() + u"/Config"_s, prompter, dir.path()), transport(ctx) {
        ctx.setMainPassword(u"benchmark main password"_s);
        ctx.options.timeout = 120000;
        config::Account a;
        a.UserEmail = u"bench@example.test"_s;
        a.SmtpServerName = u"127.0.0.1"_s;
        a.SmtpServerPort = port;
        a.helo = u"bench.test"_s;
        ctx.accounts = {a};
        store::ensureSpecialFolders(ctx);
        keys::loadAddressBooks(ctx, 0);
    }
};

struct DefaultDialogs : compose::EncryptionDialogs {
    std::optional<Fakes> askFakes(const QString&, const QStringList&, const QString&,
                                  const QStringList&) override {
        return std::nullopt;
    }
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString&, bool,
                                                  bool& alwaysAsk) override {
        alwaysAsk = false;
        return text;
    }
    bool showNotice(const QString&, const QString&) override { return true; }
};

// The peaks of one send, step by step, above the resident size where it started.
class Meter {
public:
    Meter() {
        bench::resetPeakResident();
        start_ = bench::residentBytes();
        stepStart_ = start_;
    }
    // Ends a step: its peak above the send's start.
    void step(const char* name) {
        const qint64 peak = bench::peakResidentBytes() - start_;
        whole_ = std::max(whole_, peak);
        steps_.push_back({name, peak});
        bench::resetPeakResident();
    }
    qint64 whole() const { return whole_; }
    void print(double attachment) const {
        for (const auto& [name, peak] : steps_)
            std::printf("    %-34s peak %6.2f x the attachment\n", name, double(peak) / attachment);
    }

private:
    qint64 start_ = 0;
    qint64 stepStart_ = 0;
    qint64 whole_ = 0;
    std::vector<std::pair<const char*, qint64>> steps_;
};

compose::EditorFields letter(const QString& file) {
    compose::EditorFields f;
    f.accountEntry = kFrom;
    f.accountEntries = {kFrom};
    f.to = kTo;
    f.subject = u"A large attachment"_s;
    f.usePlainText = true;
    f.plainText = u"The file is attached.\nRegards"_s;
    // As the editor keeps an attachment added from disk: its path, read when the message is
    // built.
    f.attachments = {{QFileInfo(file).fileName(), {}, file}};
    return f;
}

// MessageEditor::send without the window.
bool sendPlain(int port, const compose::EditorFields& f, Meter& meter) {
    Client c(port);
    const QString queue = store::getLocalSpecialFolder(c.ctx, u"Queue"_s);
    meter.step("fresh data folder");
    mime::MailMessage outgoing;
    if (!compose::loadMessageFields(c.ctx, f, outgoing))
        return false;
    retrieval::MailSender::prepareOutgoing(outgoing);
    meter.step("message built");
    store::StoreOptions o;
    o.baseName = QFileInfo(store::newMessageBaseName(queue)).fileName() + u'S';
    o.skipDuplicateCheck = true;
    o.read = true;
    QString pending;
    o.storedPath = &pending;
    if (store::storeMessage(c.ctx, queue, outgoing, o) != store::StoreResult::Stored)
        return false;
    meter.step("queued");
    retrieval::MailSender sender(c.ctx, c.transport);
    QString error;
    if (sender.sendSMTP(0, retrieval::MailSender::Kind::Send, outgoing, error, true) != 1) {
        std::printf("send_memory_bench: %s\n", qPrintable(error));
        return false;
    }
    meter.step("sent");
    if (sender.fileSentMessage(outgoing, pending, 0).isEmpty())
        return false;
    meter.step("moved to Sent");
    return true;
}

// MessageEditor::sendPlanned without the window, for one recipient with a contact key.
bool sendEncrypted(int port, const compose::EditorFields& f, const QString& keyFolder,
                   Meter& meter) {
    Client c(port);
    // The key pair and the reader's contact key, made once, copied into this data folder.
    for (const QString& name : QDir(keyFolder).entryList(QDir::Files))
        QFile::copy(keyFolder + u'/' + name, c.ctx.configPath() + name);
    c.ctx.options.ActiveKey = u"bench"_s;
    const QString contactKey = crypto::contactKeyPath(c.ctx, u"reader"_s);
    meter.step("fresh data folder");
    DefaultDialogs dialogs;
    QList<compose::OutgoingCopy> copies;
    {
        compose::EncryptedDraft draft;
        if (!compose::prepareEncryptedMessage(c.ctx, dialogs, f, draft))
            return false;
        compose::OutgoingCopy copy;
        if (!compose::encryptDraft(c.ctx, draft, contactKey, copy.message))
            return false;
        retrieval::MailSender::prepareOutgoing(copy.message);
        copy.envelope = {u"reader@example.test"_s};
        copy.keyFile = contactKey;
        copies.append(std::move(copy));
    }
    meter.step("encrypted copy built");
    // The readable copy is made once the encrypted one is on disk, as the editor does.
    const QString pending = retrieval::storeQueuedGroup(
        c.ctx, store::getLocalSpecialFolder(c.ctx, u"Queue"_s),
        [&c, &f](mime::MailMessage& readable) {
            if (!compose::loadMessageFields(c.ctx, f, readable))
                return false;
            retrieval::MailSender::prepareOutgoing(readable);
            readable.setHeader(QString::fromUtf16(mime::kHeaderEncryption),
                               QString::fromUtf16(mime::kLocalHeaderValue));
            readable.setHeader(QString::fromUtf16(compose::kDeliveryHeader),
                               u"encrypted: reader@example.test"_s);
            return true;
        },
        copies);
    if (pending.isEmpty())
        return false;
    copies.clear();
    meter.step("readable copy built, queued");
    retrieval::MailSender sender(c.ctx, c.transport);
    if (sender.sendMultiple({pending}, 0) != 1) {
        std::printf("send_memory_bench: encrypted: %s\n",
                    qPrintable(sender.outcomes().value(pending)));
        return false;
    }
    meter.step("sent from the Queue, filed");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int megabytes = qEnvironmentVariableIsSet("QP_SEND_MEMORY_MB")
                              ? std::max(1, qEnvironmentVariableIntValue("QP_SEND_MEMORY_MB"))
                              : 50;
    const qint64 size = qint64(megabytes) * 1024 * 1024;
    QTemporaryDir work;
    const QString file = work.filePath(u"large.bin"_s);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(20241215);
        for (qint64 written = 0; written < size; written += block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const compose::EditorFields fields = letter(file);
    SinkServer sink;

    // The keys of the encrypted send, made before anything is measured.
    const QString keyFolder = work.filePath(u"keys"_s);
    {
        Client keyed(sink.port());
        const auto pair = crypto::generateKeyPair(2048, {});
        if (!pair || !crypto::saveKeys(keyed.ctx, u"bench"_s, *pair))
            return 1;
        const auto publicBlock =
            crypto::readKeyFile(keyed.ctx, crypto::publicKeyPath(keyed.ctx, u"bench"_s));
        if (!publicBlock ||
            !crypto::writeKeyFile(keyed.ctx, crypto::contactKeyPath(keyed.ctx, u"reader"_s),
                                  *publicBlock))
            return 1;
        QDir().mkpath(keyFolder);
        for (const QString& path : {crypto::publicKeyPath(keyed.ctx, u"bench"_s),
                                    crypto::privateKeyPath(keyed.ctx, u"bench"_s),
                                    crypto::contactKeyPath(keyed.ctx, u"reader"_s)})
            QFile::copy(path, keyFolder + u'/' + QFileInfo(path).fileName());
    }

    std::printf("attachment: %d MB, read from its file when the message is built\n", megabytes);
    const double attachment = double(size);
    {
        Meter meter;
        if (!sendPlain(sink.port(), fields, meter))
            return 1;
        std::printf("plain send:     peak %.2f x the attachment (goal: 3 at most)\n",
                    double(meter.whole()) / attachment);
        meter.print(attachment);
    }
    {
        Meter meter;
        if (!sendEncrypted(sink.port(), fields, keyFolder, meter))
            return 1;
        std::printf("encrypted send: peak %.2f x the attachment (measured, no goal)\n",
                    double(meter.whole()) / attachment);
        meter.print(attachment);
    }
    std::printf("messages the sink accepted: %d\n", sink.accepted);
    return 0;
}
