// SPDX-License-Identifier: GPL-3.0-or-later
// What sending a large attachment costs in memory: the file's content is held once, the
// message's bytes are made once, and the DATA section goes out in pieces rather than as
// another whole copy.
#include "mime/MailMessage.h"
#include "transport/smtp/SmtpClient.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// An SMTP server that takes everything and keeps nothing of the data, so that what the
// process holds is the client's.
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
    qint64 dataBytes = 0;
    bool ended = false;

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
                    dataBytes += piece.size();
                    *tail = (*tail + piece).right(5);
                    if (*tail == "\r\n.\r\n") {
                        *inData = false;
                        ended = true;
                        s->write("250 ok\r\n");
                    }
                    continue;
                }
                if (!s->canReadLine())
                    return;
                const QByteArray line = s->readLine();
                if (line.startsWith("EHLO"))
                    s->write("250-sink\r\n250 SIZE 1000000000\r\n");
                else if (line.startsWith("DATA")) {
                    *inData = true;
                    *tail = "\r\n";
                    s->write("354 go on\r\n");
                } else if (line.startsWith("QUIT"))
                    s->write("221 bye\r\n");
                else
                    s->write("250 ok\r\n");
            }
        });
    }
    QTcpServer server_;
};

qint64 statusKb(const QByteArray& field) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak of the resident set (Linux 4.0 and later).
bool resetPeak() {
    QFile f(u"/proc/self/clear_refs"_s);
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace

TEST(SmtpMemory, ASendOfA50MBAttachmentStaysWithinThreeTimesItsSize) {
    constexpr qint64 kSize = 50 * 1024 * 1024;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"big.bin"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (qint64 written = 0; written < kSize; written += block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            ASSERT_EQ(f.write(block), block.size());
        }
    }
    SinkServer sink;
    transport::net::ServerSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = sink.port();
    settings.timeoutMs = 60000;
    transport::smtp::SmtpClient client(settings, nullptr, u"me.test"_s, false);
    ASSERT_TRUE(client.connect());

    if (!resetPeak())
        GTEST_SKIP() << "no /proc/self/clear_refs here to measure the peak";
    const qint64 before = statusKb("VmRSS");
    qint64 messageSize = 0, wholePeak = 0, sendPeak = 0;
    {
        mime::MailMessage message;
        message.setFrom(u"me@example.test"_s);
        message.setTo({u"you@example.test"_s});
        message.setSubject(u"Big"_s);
        message.addTextPart(u"The file."_s);
        message.addFileAttachment(file);
        const QByteArray bytes = transport::smtp::SmtpClient::messageBytes(message);
        messageSize = bytes.size();
        ASSERT_GT(messageSize, kSize); // base64: four bytes for three
        wholePeak = statusKb("VmHWM");
        // The send itself, with the message and its bytes already in memory.
        ASSERT_TRUE(resetPeak());
        const qint64 ready = statusKb("VmRSS");
        ASSERT_TRUE(client.sendMessage(message, bytes)) << client.errorText().toStdString();
        sendPeak = (statusKb("VmHWM") - ready) * 1024;
        wholePeak = std::max(wholePeak, statusKb("VmHWM"));
        EXPECT_TRUE(sink.ended);
        EXPECT_GT(sink.dataBytes, messageSize);
    }
    wholePeak = (wholePeak - before) * 1024;
    // The message object (which holds the file's content once), its bytes and what making
    // them took: within three times the size of the attachment.
    EXPECT_LT(wholePeak, 3 * kSize)
        << "peak " << double(wholePeak) / double(kSize) << " x the attachment";
    // Sending adds pieces of the DATA section, never another copy of the message.
    EXPECT_LT(sendPeak, messageSize / 10) << "sending " << sendPeak / (1024 * 1024) << " MB";
}
