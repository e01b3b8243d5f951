// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes that leave for the server, and that the Queue and Sent keep, for fixed messages:
// a guard that work on how messages are built and written (how many copies it makes, in
// what pieces) changes nothing of what is written. The digests were taken from the client's
// output before that work; the Date header and the boundaries, which change on every build,
// are replaced by fixed texts first.
#include "compose/MessageBuilders.h"
#include "mime/MailMessage.h"
#include "retrieval/MailSending.h"
#include "support/TestContext.h"
#include "transport/smtp/SmtpClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(random.bounded(256));
    return out;
}

// Boundaries in the order they first appear become BOUNDARY-1, -2, ...; the Date header's
// value becomes DATE.
QByteArray normalised(QByteArray bytes) {
    static const QRegularExpression boundary(u"boundary=\"?([^\";\\r\\n]+)"_s);
    QList<QByteArray> found;
    auto it = boundary.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
        const QByteArray b = it.next().captured(1).toLatin1();
        if (!found.contains(b))
            found.append(b);
    }
    for (qsizetype i = 0; i < found.size(); ++i)
        bytes.replace(found[i], "BOUNDARY-" + QByteArray::number(i + 1));
    static const QRegularExpression date(u"(?m)^Date: [^\\r\\n]*"_s);
    return QString::fromLatin1(bytes).replace(date, u"Date: DATE"_s).toLatin1();
}

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32);
}

struct Case {
    const char* name;
    qsizetype size;    // of the normalised bytes
    QByteArray sha256; // the first 32 hex digits of the normalised bytes' SHA-256
};

} // namespace

TEST(OutgoingBytes, MessagesAreWrittenAsBefore) {
    test::TestContext tc;
    QTemporaryDir dir;
    // An attachment the editor reads from its file when the message is built.
    const QString picture = dir.filePath(u"Fotografía.png"_s);
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        f.write(randomBytes(700 * 1024 + 13, 3));
    }
    const QByteArray binary = randomBytes(300 * 1024 + 1, 1);
    const QString sender = u"Ana Pérez <ana@example.test>"_s;

    QList<std::pair<QByteArray, QByteArray>> produced; // name, bytes
    // The editor's messages: built, made ready to go, and what goes (SmtpClient::messageBytes).
    const auto editor = [&](const char* name, compose::EditorFields f) {
        f.accountEntry = sender;
        f.accountEntries = {sender};
        f.to = u"Bob <bob@example.test>, carol@example.test"_s;
        f.cc = u"Dave <dave@example.test>"_s;
        f.subject = u"Zeugnisse für Ärzte, and a long subject line that has to be folded once "
                    "it passes the length of one line"_s;
        mime::MailMessage m;
        ASSERT_TRUE(compose::loadMessageFields(*tc, f, m)) << name;
        produced.append({QByteArray(name) + " built", m.saveToBytes()});
        retrieval::MailSender::prepareOutgoing(m);
        produced.append({QByteArray(name) + " queued", m.saveToBytes()});
        produced.append({QByteArray(name) + " sent", transport::smtp::SmtpClient::messageBytes(m)});
    };
    {
        compose::EditorFields f;
        f.usePlainText = true;
        f.plainText = u"Hello,\n.a line with a dot\n\nRegards"_s;
        editor("plain", f);
    }
    {
        compose::EditorFields f;
        f.usePlainText = true;
        f.plainText = u"Grüße – with a character beyond Latin-1: €\nFrom the start\n"_s;
        f.attachments = {{u"data.bin"_s, binary, {}},
                         {u"Fotografía.png"_s, QByteArray("stale content"), picture},
                         {u"empty.txt"_s, {}, {}},
                         {u"notes.txt"_s, "line one\nline two\n", {}}};
        editor("attachments", f);
    }
    {
        compose::EditorFields f;
        f.usePlainText = false;
        f.plainText = u"Text\n"_s;
        f.html = u"<html><body><p>Text</p></body></html>"_s;
        f.attachments = {{u"gone.bin"_s, binary.left(1000), dir.filePath(u"missing.bin"_s)}};
        editor("html", f);
    }
    // A message put together through the model, as the encrypted copies are.
    {
        mime::MailMessage m;
        m.setFrom(sender);
        m.setReplyTo(sender);
        m.setSubject(u"Model"_s);
        m.setTo({u"bob@example.test"_s});
        m.setBcc({u"hidden@example.test"_s});
        m.setDate(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone(7200)));
        m.setCharset(u"ISO-8859-1"_s);
        m.setTransferEncoding(u"base64"_s);
        m.setBodyLines({u"Notice for readers"_s, u"second line"_s});
        m.addMemoryAttachment(u"one.bin"_s, binary);
        m.addFileAttachment(picture);
        m.addMemoryAttachment(u"blob.dat"_s, binary.left(77));
        produced.append({"model", m.saveToBytes()});
        produced.append({"model sent", transport::smtp::SmtpClient::messageBytes(m)});
        mime::MailMessage copy = m;
        copy.setHeader(u"X-Extra"_s, u"1"_s);
        produced.append({"model copied and changed", copy.saveToBytes()});
    }
    // A message read from bytes and changed: the parts it keeps are written from what was read.
    {
        QFile f(QStringLiteral(QP_TEST_FIXTURES "/mime/mixed-attachment.eml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        mime::MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(f.readAll()));
        produced.append({"read", m.saveToBytes()});
        retrieval::MailSender::prepareOutgoing(m);
        m.addMemoryAttachment(u"more.bin"_s, binary.left(5000));
        produced.append({"read and changed", m.saveToBytes()});
    }

    const Case expected[] = {
        {"plain built", 489, "12a3596a2d39fb94269e12d92419193b"},
        {"plain queued", 515, "a3059956752ce4995b03e6a4fbbd0c6b"},
        {"plain sent", 515, "a3059956752ce4995b03e6a4fbbd0c6b"},
        {"attachments built", 1402585, "91a9c2ebf73f7327fd91ea4d214c678d"},
        {"attachments queued", 1402613, "969fda6ff4928092ac6d6238a480da42"},
        {"attachments sent", 1402613, "969fda6ff4928092ac6d6238a480da42"},
        {"html built", 2299, "7f8f9930a1b715dca6b92298cb241ce8"},
        {"html queued", 2327, "c31cec16262afe199cfacb0bb00f0c88"},
        {"html sent", 2327, "c31cec16262afe199cfacb0bb00f0c88"},
        {"model", 1402335, "c3183bc6832025def265cbad93dd4d26"},
        {"model sent", 1402309, "c4623aba3c20ef3b9f2f21a80263b40b"},
        {"model copied and changed", 1402347, "e28430d93c798c692faf554cdffc0bd1"},
        {"read", 558, "e98f22ec2e2769b5541bf1dde811a048"},
        {"read and changed", 7588, "1a1e39ff3e7c3b9d9d01a493f3d1cd4c"},
    };
    ASSERT_EQ(produced.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < produced.size(); ++i) {
        const Case& c = expected[i];
        const QByteArray bytes = normalised(produced[i].second);
        EXPECT_EQ(produced[i].first, QByteArray(c.name));
        // QP_DUMP_OUTGOING=<folder> writes what was produced, to compare with what was.
        if (qEnvironmentVariableIsSet("QP_DUMP_OUTGOING")) {
            QFile out(qEnvironmentVariable("QP_DUMP_OUTGOING") + u'/' +
                      QString::fromLatin1(produced[i].first).replace(u' ', u'-') + u".eml"_s);
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
        }
        EXPECT_EQ(bytes.size(), c.size) << c.name;
        EXPECT_EQ(digest(bytes), c.sha256) << c.name;
    }
}
