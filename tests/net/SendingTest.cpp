// SPDX-License-Identifier: GPL-3.0-or-later
// Sending: one message and the outgoing queue through the harness's Postfix (delivered into
// Dovecot's maildir), refusals, dropped connections and Cancel against scripted servers, and
// where the Sent copy is filed.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "compose/MessageBuilders.h"
#include "mime/LocalHeaders.h"
#include "mime/MailMessage.h"
#include "retrieval/MailSending.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/smtp/SmtpClient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Step = test::ScriptedServer::Step;
using After = test::ScriptedServer::After;
using Script = std::vector<Step>;

namespace {

// Runs the sender and compares its result, the outcome texts, the error log and the Queue and Sent
// folders. The tests that send build a fresh SendFixture, add an SMTP account to it and pass its
// index to MailSender or sendQueue. Those that use the real servers begin with
// QP_REQUIRE_MAIL_SERVERS and read the delivered mail back from the maildir; the others put a
// script together from kGreeting, transaction and the + operator. A RecordingProgress learns its
// sender through attach, which lets a timer cancel a call that is still waiting.
QString email(const QString& user) {
    return user + u"@example.test"_s;
}

// What the sending window would have shown.
struct RecordingProgress : SendProgress {
    QStringList captions;
    qint64 maximum = 0, value = 0;
    int finishedCalls = 0;
    // Null until a MailSender has been built with this progress.
    MailSender* sender = nullptr;
    void setCaption(const QString& c) override { captions.append(c); }
    void setMaximum(qint64 m) override { maximum = m; }
    void setValue(qint64 v) override {
        // The maximum has to be set before the first value: while it is still 0, any positive
        // value fails here.
        EXPECT_LE(v, maximum);
        value = v;
    }
    // Counted rather than flagged, so that a test can demand exactly one call, after a success as
    // well as after a cancel.
    void finished() override { ++finishedCalls; }
    void attach(MailSender* s) override { sender = s; }
};

struct SendFixture : test::RetrievalFixture {
    // The special folders have to exist before a test stores into Queue or lists Sent.
    SendFixture() { store::ensureSpecialFolders(*tc); }
    int addSmtpAccount(const QString& address, const QString& user, int port, int security,
                       bool authenticate, const QString& host = u"localhost"_s) {
        config::Account a;
        a.UserEmail = address;
        a.SmtpServerName = host;
        a.SmtpServerPort = port;
        a.SmtpServerUser = user;
        a.SmtpServerPassword = u"secret"_s;
        a.SmtpSecurity = security;
        a.SmtpAuthenticate = authenticate;
        a.helo = u"client.test"_s;
        tc->accounts.push_back(a);
        return int(tc->accounts.size()) - 1;
    }
    // An account on the harness's Postfix: required STARTTLS and AUTH, as a provider has it.
    int harnessAccount(const MailServers* servers, const QString& user) {
        // Has to be set before the first connection, because the hook installed by the base
        // fixture copies this list into the server settings. It lets the client accept a
        // certificate issued by the harness's own authority.
        authorities = QSslCertificate::fromPath(servers->caCertificate);
        return addSmtpAccount(email(user), user, servers->smtp, 3, true);
    }
    // The path is used with a file name appended directly, so the callers count on a slash at its
    // end.
    QString folder(const QString& name) { return store::getLocalSpecialFolder(*tc, name); }
    // Stores the bytes in Queue as a message already read. The path comes back through storedPath
    // and is the key under which the tests look up the outcome of this message.
    QString queue(const QByteArray& bytes) {
        mime::MailMessage m;
        m.loadFromBytes(bytes);
        QString path;
        store::StoreOptions o;
        o.read = true;
        o.storedPath = &path;
        EXPECT_EQ(store::storeMessage(*tc, folder(u"Queue"_s), m, o), store::StoreResult::Stored);
        return path;
    }
    // The folder has to end in a slash, since the name is appended to it directly. A file that
    // cannot be loaded fails the test but does not stop the loop.
    QStringList subjectsIn(const QString& dir) {
        QStringList out;
        for (const QString& name : filesIn(dir)) {
            mime::MailMessage m;
            EXPECT_TRUE(store::loadMessageFile(*tc, dir + name, m));
            out.append(m.subject());
        }
        // Sorting makes the result independent of the file names, so expected lists have to be in
        // sorted order too.
        out.sort();
        return out;
    }
};

// The messages Postfix delivered into a user's maildir, once there are `count` of them.
QList<QByteArray> delivered(const MailServers* servers, const QString& user, int count) {
    // Delivery may finish after the client has had its reply, so the mailbox is polled every 50 ms
    // for up to 30 s. Running out of time is no failure here: the caller gets what has arrived,
    // and its own check of the size reports the gap.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && servers->inboxCount(user) < count)
        QThread::msleep(50);
    QList<QByteArray> out;
    // A maildir holds fresh deliveries in new and moves them to cur once a mail program has taken
    // note of them, so both are read.
    for (const QString& sub : {u"/new"_s, u"/cur"_s}) {
        const QDir dir(servers->mailDir + u'/' + user + sub);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out.append(f.readAll());
        }
    }
    return out;
}

// Counts the header lines that begin with the name and a colon, whatever their case. Folded
// continuation lines begin with white space and the body is cut off first, so neither can add to
// the count.
int headerCount(const QByteArray& message, const QByteArray& name) {
    // The header section ends at the first empty line, and the files may have LF or CRLF line
    // ends. CRLF is tried only when no two LFs stand side by side.
    const QByteArray head = message.left(message.indexOf("\n\n") < 0 ? message.indexOf("\r\n\r\n")
                                                                     : message.indexOf("\n\n"));
    int n = 0;
    for (const QByteArray& line : head.split('\n'))
        n += line.toLower().startsWith(name.toLower() + ':');
    return n;
}

// The steps of one SMTP transaction whose DATA carries `message`: each data line is taken in
// silence, and the final "." gets `endReply`.
Script transaction(const QByteArray& message, const QByteArray& endReply,
                   After afterEnd = After::Continue) {
    Script s{{"MAIL", "250 ok\r\n"}, {"RCPT", "250 ok\r\n"}, {"DATA", "354 go on\r\n"}};
    // A last line without a line break still counts: "a\nb\n" and "a\nb" both give 2. With a wrong
    // count, the steps would no longer line up with what the client sends.
    const qsizetype lines = message.count('\n') + (message.endsWith('\n') ? 0 : 1);
    for (qsizetype i = 0; i < lines; ++i)
        s.push_back({"", ""});
    s.push_back({".", endReply, afterEnd});
    return s;
}

// The left side is taken by value and extended, so scripts can be chained while shared ones such
// as kGreeting stay as they are.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The server offers neither STARTTLS nor AUTH, so the accounts that use it are set up with
// security 0 and without a login.
const Script kGreeting{{"", "220 fake ESMTP\r\n"}, {"EHLO", "250-fake\r\n250 8BITMIME\r\n"}};

// The body repeats the subject, so two messages with different subjects also differ in their text.
QByteArray rawMessage(const QString& subject, const QString& to) {
    return test::sampleMessage(subject, to, u"Body of "_s + subject);
}

// Follows one message through all its results: the progress calls, the delivered bytes, the filed
// copy and the collected recipient.
TEST(Sending, PlainMessageIsDeliveredAndItsSentCopyFiledReadWithTheMarker) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    SendFixture f;
    const QString from = MailServers::uniqueUser(u"s"_s), to = MailServers::uniqueUser(u"t"_s);
    const int acc = f.harnessAccount(servers, from);
    mime::MailMessage m;
    m.setFrom(u"Sender <"_s + email(from) + u'>');
    m.setTo({u"Tess Ter <"_s + email(to) + u'>'});
    m.setSubject(u"Plain über the wire"_s);
    // A line holding only a dot would end the data in SMTP. The client has to double it and the
    // receiver has to take the extra dot away, so it must come back as a single dot.
    m.setBodyLines({u"Hello,"_s, u"."_s, u"bye"_s});
    // A local status header never leaves the machine.
    m.setHeader(QString::fromUtf16(mime::kHeaderEncryption), u"1.05"_s);

    RecordingProgress progress;
    MailSender sender(*f.tc, *f.transport, &progress);
    // The constructor itself calls attach, so the window can cancel from the very start.
    EXPECT_EQ(progress.sender, &sender);
    QString error;
    // The return value is the number of messages sent, 1 or 0. The test stops here on a failure,
    // because what follows relies on a delivery.
    ASSERT_EQ(sender.sendSMTP(acc, MailSender::Kind::Send, m, error, false), 1)
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // A single message gets a caption without numbers, unlike the "3 of 3" shown for a queue.
    EXPECT_EQ(progress.captions.value(0), u"Sending Message "_s);
    EXPECT_GT(progress.maximum, 0);
    // The bar has to end exactly full. The check above it rules out the empty case where both are
    // 0.
    EXPECT_EQ(progress.value, progress.maximum);
    EXPECT_EQ(progress.finishedCalls, 1);
    EXPECT_TRUE(f.tc->errorLog.isEmpty()) << f.tc->errorLog.join(u'\n').toStdString();

    const QList<QByteArray> got = delivered(servers, to, 1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(headerCount(got[0], "X-Quillpost-Client"), 1);
    EXPECT_EQ(headerCount(got[0], "QVKEncryption"), 0);
    mime::MailMessage received;
    received.loadFromBytes(got[0]);
    EXPECT_EQ(received.subject(), u"Plain über the wire"_s);
    EXPECT_EQ(received.header(u"X-Quillpost-Client"_s), u"1.05"_s);
    // Only the first three lines are compared, so empty lines added at the end on the way do not
    // matter.
    EXPECT_EQ(received.bodyLines().mid(0, 3), (QStringList{u"Hello,"_s, u"."_s, u"bye"_s}));

    // The Sent copy: a "...S" name, read, the marker on it.
    const QStringList sent = f.filesIn(f.folder(u"Sent"_s));
    // Stops the test before sent[0] is read from an empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].endsWith(u"S.msg"_s)) << sent[0].toStdString();
    mime::MailMessage copy;
    ASSERT_TRUE(store::loadMessageFile(*f.tc, f.folder(u"Sent"_s) + sent[0], copy));
    EXPECT_EQ(copy.header(u"X-Quillpost-Client"_s), u"1.05"_s);
    // In spite of its name, the field holds the letter S for a copy that has been read.
    EXPECT_EQ(store::readInfo(*f.tc, f.folder(u"Sent"_s) + sent[0]).unseen, u'S');
    // The recipient went to the collected book.
    ASSERT_TRUE(f.tc->collectedBook.has_value());
    // The address is looked up in lower case, the form in which the book is expected to hold it.
    EXPECT_TRUE(f.tc->collectedBook->join(u'\n').contains(email(to).toLower()));
}

// Runs prepareOutgoing on a message without the marker and on one that already has it. Both have
// to end up with exactly one.
TEST(Sending, TheMarkerIsAddedOnceAndLocalHeadersGo) {
    for (const bool marked : {false, true}) {
        mime::MailMessage m;
        m.loadFromBytes(rawMessage(u"Marker"_s, u"a@example.test"_s));
        if (marked)
            m.setHeader(u"X-Quillpost-Client"_s, u"1.05"_s);
        // Each local header is put in first, so that a count of zero afterwards shows it was
        // removed and not merely absent.
        for (const char16_t* h : {mime::kHeaderEncryption, mime::kHeaderInvalidSignature,
                                  mime::kHeaderMissingPublicKey})
            m.setHeader(QString::fromUtf16(h), u"1.05"_s);
        MailSender::prepareOutgoing(m);
        const QByteArray bytes = m.saveToBytes();
        EXPECT_EQ(headerCount(bytes, "X-Quillpost-Client"), 1) << marked;
        // The counts are added up, so a single header left behind already makes the sum differ
        // from 0.
        EXPECT_EQ(headerCount(bytes, "QVKEncryption") + headerCount(bytes, "QVKInvalidSignature") +
                      headerCount(bytes, "QVKMissingPublicKey"),
                  0);
    }
}

// Each case spoils one spot of a message that is otherwise fine, so the refusal can be traced to
// that spot.
TEST(Sending, AMessageThatCannotGoIsRefusedBeforeAnyConnection) {
    const QByteArray good = "From: Me <me@example.test>\r\nTo: you@example.test\r\n"
                            "Subject: x\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\n\r\nx\r\n";
    // Works on a copy, so the cases do not affect each other. The replacement hits every
    // occurrence and does nothing when there is none, so the text to replace has to occur exactly
    // once in the good message.
    const auto with = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray b = good;
        b.replace(from, to);
        return b;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        // Text the error has to contain: the offending address, the field it stands in or the kind
        // of problem.
        QString mentions;
    } cases[] = {
        {"two at signs", with("To: you@example.test", "To: you@host@example.test"),
         u"you@host@example.test"_s},
        {"no domain in Cc", with("Subject:", "Cc: half@\r\nSubject:"), u"(Cc)"_s},
        {"no local part in Bcc", with("Subject:", "Bcc: @example.test\r\nSubject:"), u"(Bcc)"_s},
        {"bad domain label", with("you@example.test", "you@exa_mple.test"), u"you@exa_mple.test"_s},
        {"not an address", with("To: you@example.test", "To: just some words"),
         u"just some words"_s},
        {"no recipient", with("To: you@example.test\r\n", ""), u"no recipient"_s},
        {"bad sender", with("From: Me <me@example.test>", "From: Me <me@>"), u"sender"_s},
        // A lone CR in a value: a receiver may end the line there and read a new header.
        {"bare CR in a header", with("Subject: x", "Subject: x\rBcc: evil@example.test"),
         u"line break"_s},
    };
    for (const auto& c : cases) {
        // This server is there to show that nobody calls: its connection count has to stay 0. A
        // refusal that came only after connecting would be seen there.
        test::ScriptedServer server(kGreeting);
        SendFixture f;
        const int acc = f.addSmtpAccount(u"me@example.test"_s, u"me"_s, server.port(), 0, false,
                                         u"127.0.0.1"_s);
        mime::MailMessage m;
        m.loadFromBytes(c.bytes);
        QString error;
        MailSender sender(*f.tc, *f.transport);
        EXPECT_EQ(sender.sendSMTP(acc, MailSender::Kind::Send, m, error, false), 0) << c.name;
        EXPECT_TRUE(error.contains(c.mentions)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(server.connections, 0) << c.name;
        // A refusal made before connecting is logged once, under the same heading as a failed
        // connection and with the account's address.
        ASSERT_EQ(f.tc->errorLog.size(), 1) << c.name;
        EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"SMTP CONNECTION FAILURE: me@example.test "_s));
        // The log holds HTML, so the expected text is escaped before it is looked for.
        EXPECT_TRUE(f.tc->errorLog[0].contains(c.mentions.toHtmlEscaped())) << c.name;
        EXPECT_TRUE(f.filesIn(f.folder(u"Sent"_s)).isEmpty()) << c.name;
        // The book may be unset or empty; either shows that a refused message collects no
        // recipients.
        EXPECT_FALSE(f.tc->collectedBook && !f.tc->collectedBook->isEmpty()) << c.name;
    }
}

TEST(Sending, LineBreaksInHeaderValuesNeverBecomeHeaderLines) {
    // Whatever a caller puts into a value stays inside that value on the wire.
    const QString evil = u"x\r\nBcc: evil@example.test\nX-Evil: 1\r"_s;
    // The value holds a CRLF, a bare LF and a bare CR, and each entry takes it into the message by
    // another route. A new way to set a header value belongs in this list.
    const std::pair<const char*, std::function<void(mime::MailMessage&)>> setters[] = {
        {"subject", [&](mime::MailMessage& m) { m.setSubject(evil); }},
        {"own header", [&](mime::MailMessage& m) { m.setHeader(u"X-Note"_s, evil); }},
        {"display name", [&](mime::MailMessage& m) { m.setTo({evil + u" <a@example.test>"_s}); }},
        {"reply-to", [&](mime::MailMessage& m) { m.setReplyTo(evil + u" <r@example.test>"_s); }},
        {"raw header",
         [&](mime::MailMessage& m) {
             // The one entry with this flag set, so that the rule is also checked for a header
             // marked as not to be encoded.
             m.noEncode = true;
             m.setHeader(u"X-Raw"_s, evil);
         }},
        {"attachment name",
         [&](mime::MailMessage& m) { m.addMemoryAttachment(evil + u".txt"_s, "data"); }},
    };
    for (const auto& [name, set] : setters) {
        mime::MailMessage m;
        m.loadFromBytes(rawMessage(u"Injection"_s, u"a@example.test"_s));
        set(m);
        const QByteArray bytes = m.saveToBytes();
        // An empty string means that no problem was found. This check reads the finished bytes,
        // while outgoingProblem below takes the message object; both have to accept it.
        EXPECT_TRUE(transport::smtp::SmtpClient::headerSectionProblem(bytes).isEmpty()) << name;
        // The leading line feed matters: the text "Bcc:" may well survive inside a value, and only
        // at the start of a line would it be a header.
        EXPECT_FALSE(bytes.contains("\nBcc:")) << name;
        EXPECT_FALSE(bytes.contains("\nX-Evil:")) << name;
        EXPECT_TRUE(MailSender::outgoingProblem(m).isEmpty()) << name;
    }
    // The wire check itself.
    const std::pair<QByteArray, bool> sections[] = {
        {"Subject: a\r\n folded\r\nTo: b@example.test\r\n\r\nbody\r\nno header: here\r\n", true},
        {"Subject: a\rBcc: e@example.test\r\n\r\nx\r\n", false},
        {"Subject: a\r\nnot a header line\r\n\r\nx\r\n", false},
        {" continuation first\r\nSubject: a\r\n\r\nx\r\n", false},
        {"Sub ject: a\r\n\r\nx\r\n", false},
    };
    // The flag tells whether the section has to pass. A folded line passes, and so does the body,
    // which is not checked as headers. A bare CR, a line without a colon, a continuation with
    // nothing before it and a space inside a name all have to be reported.
    for (const auto& [bytes, fine] : sections)
        EXPECT_EQ(transport::smtp::SmtpClient::headerSectionProblem(bytes).isEmpty(), fine)
            << bytes.toStdString();
}

// One refused message in the middle must neither stop the batch nor affect the messages around it.
TEST(Sending, QueueOfThreeWhereTheServerRefusesTheSecond) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    SendFixture f;
    const QString from = MailServers::uniqueUser(u"s"_s), to = MailServers::uniqueUser(u"t"_s);
    const int acc = f.harnessAccount(servers, from);
    const QString first = f.queue(rawMessage(u"Queued 1"_s, email(to)));
    // The harness turns this recipient down, with the 550 reply that is checked below.
    const QString second = f.queue(rawMessage(u"Queued 2"_s, u"refused@example.test"_s));
    const QString third = f.queue(rawMessage(u"Queued 3"_s, email(to)));
    // The queue is sent by these names, while the outcomes are looked up by the paths that queue
    // returned.
    const QStringList names = queuedMessageNames(*f.tc);
    ASSERT_EQ(names.size(), 3);

    RecordingProgress progress;
    const QueueSendResult r = sendQueue(*f.tc, *f.transport, names, acc, &progress);
    EXPECT_EQ(r.listed, 3);
    EXPECT_EQ(r.sent, 2);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.warning, u"1 message failed to be sent."_s);
    // The warning is returned in the result and also shown to the user, exactly once.
    EXPECT_EQ(f.tc.prompter.log, QStringList{u"warning: 1 message failed to be sent."_s});
    // An empty outcome means that the message was sent. A missing path would give an empty string
    // as well, so this check needs the count of 2 sent messages above it.
    EXPECT_EQ(r.outcomes.value(first), QString());
    EXPECT_EQ(r.outcomes.value(third), QString());
    EXPECT_TRUE(r.outcomes.value(second).startsWith(u"550"_s))
        << r.outcomes.value(second).toStdString();
    // The numbering goes on past the refused message: the last one is still the third of three.
    EXPECT_TRUE(progress.captions.contains(u"Sending Message 3 of 3"_s));

    // The refused one stays queued; the others are in Sent, as stored (no marker added).
    EXPECT_EQ(f.subjectsIn(f.folder(u"Queue"_s)), QStringList{u"Queued 2"_s});
    EXPECT_EQ(f.subjectsIn(f.folder(u"Sent"_s)), (QStringList{u"Queued 1"_s, u"Queued 3"_s}));
    ASSERT_EQ(f.tc->errorLog.size(), 1);
    EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"SMTP CONNECTION FAILURE: "_s + email(from) + u' '));
    // The entry names the message by its subject. The log is HTML, so the quotation marks appear
    // as entities.
    EXPECT_TRUE(f.tc->errorLog[0].contains(u"&quot;Queued 2&quot;: 550 5.1.1 "_s) &&
                f.tc->errorLog[0].contains(u"this mailbox takes no mail"_s))
        << f.tc->errorLog[0].toStdString();
    // This is the password addSmtpAccount sets. It must not turn up in a log that the user may
    // pass on.
    EXPECT_FALSE(f.tc->errorLog[0].contains(u"secret"_s));

    const QList<QByteArray> got = delivered(servers, to, 2);
    ASSERT_EQ(got.size(), 2);
    for (const QByteArray& message : got)
        EXPECT_EQ(headerCount(message, "X-Quillpost-Client"), 0);
}

// Two messages are queued for one connection in each case. A refusal concerns one message and
// leaves the connection usable, so the second still goes. A 421, a dropped connection or a silent
// server ends the whole batch.
TEST(Sending, RefusalsAndLostConnectionsInABatch) {
    const QByteArray one = rawMessage(u"One"_s, u"a@example.test"_s);
    const QByteArray two = rawMessage(u"Two"_s, u"b@example.test"_s);
    // The usual end of a batch: the second message goes through and the client says goodbye.
    const Script second = transaction(two, "250 queued\r\n") + Script{{"QUIT", "221 bye\r\n"}};
    // After a refused recipient the transaction begun by MAIL is still open, so the script expects
    // RSET before the next MAIL. After a refusal that follows the data the transaction is over,
    // and the next MAIL comes at once. The two cases that end at "From:" stop at the first line of
    // the message itself.
    const struct {
        const char* name;
        Script script;
        QStringList sent;   // subjects that reach Sent
        QString firstError; // the first message's outcome starts with it
        // Empty when the second message goes, or when the test fixes no wording. Every text starts
        // with an empty string, so the check for an empty outcome then decides alone.
        QString secondError;
    } cases[] = {
        {"recipient refused, then the next goes",
         kGreeting +
             Script{{"MAIL", "250 ok\r\n"},
                    {"RCPT", "550 5.1.1 no such user\r\n"},
                    {"RSET", "250 ok\r\n"}} +
             second,
         {u"Two"_s},
         u"550 5.1.1 no such user"_s,
         {}},
        {"refused after the data, then the next goes",
         kGreeting + transaction(one, "554 5.7.1 looks like spam\r\n") + second,
         {u"Two"_s},
         u"554 5.7.1 looks like spam"_s,
         {}},
        {"server closes with 421",
         kGreeting +
             Script{{"MAIL", "250 ok\r\n"}, {"RCPT", "421 4.3.2 shutting down\r\n", After::Drop}},
         {},
         u"421 4.3.2 shutting down"_s,
         u"421 4.3.2 shutting down"_s},
        {"connection dropped during the data",
         kGreeting + Script{{"MAIL", "250 ok\r\n"},
                            {"RCPT", "250 ok\r\n"},
                            {"DATA", "354 go on\r\n"},
                            {"From:", "", After::Drop}},
         {},
         {},
         {}},
        {"no reply to the data",
         kGreeting + Script{{"MAIL", "250 ok\r\n"},
                            {"RCPT", "250 ok\r\n"},
                            {"DATA", "354 go on\r\n"},
                            {"From:", "", After::Silence}},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        test::ScriptedServer server(c.script);
        SendFixture f;
        // 1.5 s, so that the case with the silent server ends soon and not after the fixture's ten
        // seconds.
        f.tc->options.timeout = 1500;
        const int acc = f.addSmtpAccount(u"me@example.test"_s, u"me"_s, server.port(), 0, false,
                                         u"127.0.0.1"_s);
        const QString p1 = f.queue(one), p2 = f.queue(two);
        MailSender sender(*f.tc, *f.transport);
        EXPECT_EQ(sender.sendMultiple({p1, p2}, acc), int(c.sent.size())) << c.name;
        // The whole batch shares one connection, and a lost one is not opened again for the second
        // message.
        EXPECT_EQ(server.connections, 1) << c.name;
        // The server answers even when a line differs from the script, so a wrong order of
        // commands would show only here.
        EXPECT_TRUE(server.mismatches.isEmpty())
            << c.name << ": " << server.mismatches.join(u"; "_s).toStdString();
        EXPECT_EQ(f.subjectsIn(f.folder(u"Sent"_s)), c.sent) << c.name;
        // Whatever was not sent has to be in the queue still. With "Two" sent, "One" is left; with
        // nothing sent, both are.
        QStringList queued{u"One"_s, u"Two"_s};
        for (const QString& s : c.sent)
            queued.removeAll(s);
        EXPECT_EQ(f.subjectsIn(f.folder(u"Queue"_s)), queued) << c.name;
        const QString e1 = sender.outcomes().value(p1), e2 = sender.outcomes().value(p2);
        // The first message fails in every case, so it always has a reason.
        EXPECT_FALSE(e1.isEmpty()) << c.name;
        EXPECT_TRUE(e1.startsWith(c.firstError)) << c.name << ": " << e1.toStdString();
        // The second has an empty outcome exactly when it was sent. After a lost connection it
        // gets a reason although it was never tried.
        EXPECT_EQ(e2.isEmpty(), c.sent.contains(u"Two"_s)) << c.name;
        EXPECT_TRUE(e2.startsWith(c.secondError)) << c.name << ": " << e2.toStdString();
        // One entry per failed attempt, with the reason; none for what was never tried.
        ASSERT_EQ(f.tc->errorLog.size(), 1) << c.name;
        // Where no wording is fixed, this still checks that the entry names the first message.
        EXPECT_TRUE(f.tc->errorLog[0].contains(u"&quot;One&quot;: "_s + c.firstError))
            << c.name << ": " << f.tc->errorLog[0].toStdString();
    }
}

TEST(Sending, CancelEndsTheExchangeAtOnceAndKeepsTheMessageQueued) {
    // A server that accepts the connection and never says a word.
    QTcpServer silent;
    // No code takes up the connection, so the client connects and then waits for a greeting that
    // does not come.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QByteArray message = rawMessage(u"Cancelled"_s, u"a@example.test"_s);
    // Takes the message and then falls silent, so the cancel comes at the point where the client
    // cannot know whether the server has accepted it.
    test::ScriptedServer afterData(kGreeting + Script{{"MAIL", "250 ok\r\n"},
                                                      {"RCPT", "250 ok\r\n"},
                                                      {"DATA", "354 go on\r\n"},
                                                      {"From:", "", After::Silence}});
    const struct {
        const char* name;
        int port;
        bool queue; // through the queue command, else one message (or a test of the settings)
        // A test of the settings reports the cancel in other words than a real sending does.
        MailSender::Kind kind;
        QString text;
    } cases[] = {
        {"queue, silent at greeting", int(silent.serverPort()), true, MailSender::Kind::Send,
         u"The message sending was canceled."_s},
        // The whole message went: the server may have it.
        {"queue, silent after the data", afterData.port(), true, MailSender::Kind::Send,
         u"The message sending was canceled. The connection ended after the whole message was "
         "sent but before the server confirmed it: the message may have been sent."_s},
        {"one message", int(silent.serverPort()), false, MailSender::Kind::Send,
         u"The message sending was canceled."_s},
        {"settings test", int(silent.serverPort()), false, MailSender::Kind::Test,
         u"The process was cancelled."_s},
    };
    for (const auto& c : cases) {
        SendFixture f;
        // Twenty seconds, far above the limit checked at the end, so that only the cancel can
        // explain an early return.
        f.tc->options.timeout = 20000;
        const int acc =
            f.addSmtpAccount(u"me@example.test"_s, u"me"_s, c.port, 0, false, u"127.0.0.1"_s);
        RecordingProgress progress;
        // The window's Cancel, pressed while the exchange waits.
        QTimer::singleShot(300, [&] {
            // A failed assertion leaves just this lambda. Nothing would be cancelled then, and the
            // exchange would run into its time-out.
            ASSERT_NE(progress.sender, nullptr);
            progress.sender->cancel();
        });
        QElapsedTimer clock;
        clock.start();
        if (c.queue) {
            const QString path = f.queue(message);
            const QueueSendResult r =
                sendQueue(*f.tc, *f.transport, queuedMessageNames(*f.tc), acc, &progress);
            EXPECT_EQ(r.sent, 0) << c.name;
            EXPECT_TRUE(r.cancelled) << c.name;
            EXPECT_EQ(r.outcomes.value(path), c.text) << c.name;
            // The user asked for the cancel, so it does not count as a failure to warn about,
            // neither in the result nor in a prompt.
            EXPECT_TRUE(r.warning.isEmpty()) << c.name;
            EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << c.name;
            // A cancelled message stays in the queue even when the server may already have it, and
            // its outcome text says so.
            EXPECT_EQ(f.subjectsIn(f.folder(u"Queue"_s)), QStringList{u"Cancelled"_s}) << c.name;
        } else {
            mime::MailMessage m;
            m.loadFromBytes(message);
            MailSender sender(*f.tc, *f.transport, &progress);
            QString error;
            EXPECT_EQ(sender.sendSMTP(acc, c.kind, m, error, false), 0) << c.name;
            EXPECT_TRUE(sender.cancelled()) << c.name;
            EXPECT_EQ(error, c.text) << c.name;
        }
        EXPECT_LT(clock.elapsed(), 5000) << c.name; // not the 20 s time-out
        // The window is told about the end once after a cancel too; without that call it could not
        // know that it may close.
        EXPECT_EQ(progress.finishedCalls, 1) << c.name;
        EXPECT_TRUE(f.filesIn(f.folder(u"Sent"_s)).isEmpty()) << c.name;
        ASSERT_EQ(f.tc->errorLog.size(), 1) << c.name;
        EXPECT_TRUE(f.tc->errorLog[0].contains(c.text)) << c.name;
    }
}

// Only the first case files the copy beside the original. The others each break one condition and
// have to fall back to Sent.
TEST(Sending, TheSentCopyGoesToTheRepliedFolderOnlyWhenItIsAUserFolder) {
    SendFixture f;
    const QString archive = f.folder(u"Archive"_s) + u"Family/"_s;
    // Creates the one user folder of the test. The folder "Gone" in the table is never created,
    // which makes it the missing one.
    QDir().mkpath(archive);
    const struct {
        const char* name;
        bool option;
        QString origin;
        QString expected;
    } cases[] = {
        {"user folder", true, archive, archive},
        {"user folder, option off", false, archive, f.folder(u"Sent"_s)},
        {"no origin", true, {}, f.folder(u"Sent"_s)},
        {"missing folder", true, f.folder(u"Archive"_s) + u"Gone/"_s, f.folder(u"Sent"_s)},
        {"Drafts", true, f.folder(u"Drafts"_s), f.folder(u"Sent"_s)},
        {"Trash", true, f.folder(u"Trash"_s), f.folder(u"Sent"_s)},
        {"Spam", true, f.folder(u"Spam"_s), f.folder(u"Sent"_s)},
        {"online copy", true, store::getTempFolder(*f.tc), f.folder(u"Sent"_s)},
    };
    for (const auto& c : cases) {
        f.tc->options.saveRepliesInOriginFolder = c.option;
        MailSender sender(*f.tc, *f.transport);
        sender.replyOriginFolder = c.origin;
        mime::MailMessage m;
        m.loadFromBytes(rawMessage(u"Re: filing"_s, u"a@example.test"_s));
        // Without a queued path the message object itself is written, and the returned path tells
        // where it went.
        const QString stored = sender.fileSentMessage(m, {}, 0);
        // absolutePath gives no slash at its end while the folder paths have one, so it is added
        // for the comparison.
        EXPECT_EQ(QFileInfo(stored).absolutePath() + u'/', c.expected) << c.name;
        // The time's 19 digits and "S" (tick digits follow when that second is taken).
        EXPECT_EQ(QFileInfo(stored).completeBaseName().mid(19, 1), u"S"_s) << c.name;
        EXPECT_EQ(store::readInfo(*f.tc, stored).unseen, u'S') << c.name;

        // A queued message moves, with its record; nothing stays behind.
        const QString queued = f.queue(rawMessage(u"Queued reply"_s, u"a@example.test"_s));
        // The message object passed here is still the first one, with another subject. The last
        // check of the loop finds the queued subject in the moved file's record, so the file is
        // moved as it is and not written anew from the object.
        const QString moved = sender.fileSentMessage(m, queued, 0);
        EXPECT_EQ(QFileInfo(moved).absolutePath() + u'/', c.expected) << c.name;
        // The old base name stays as the start of the new one, and more may follow it.
        EXPECT_TRUE(QFileInfo(moved).fileName().startsWith(QFileInfo(queued).completeBaseName()))
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(queued)) << c.name;
        // Lists all files and keeps those with ".msg" anywhere in the name, so a companion file
        // with a longer ending would be noticed as well.
        EXPECT_TRUE(f.filesIn(f.folder(u"Queue"_s), u"*"_s).filter(u".msg"_s).isEmpty());
        EXPECT_EQ(store::readInfo(*f.tc, moved).subject, u"Queued reply"_s) << c.name;
    }
}

// Python's email package reads the delivered message: headers decoded, every part's type and
// charset, text bodies, and the SHA-256 of each attachment's decoded bytes.
QJsonObject parsedByPython(const QByteArray& message) {
    // Reads the message from standard input and prints one JSON object. Multipart containers are
    // skipped, so the list holds only the real parts in their order. Line ends become LF and those
    // at the end are dropped, so that a text can be compared directly with what was typed.
    static const char* script = R"(
import sys, json, hashlib, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
def boxes(h):
    return [[a.display_name, a.addr_spec] for a in (m[h].addresses if m[h] else [])]
out = {"subject": str(m["subject"]), "from": boxes("from"), "to": boxes("to"),
       "cc": boxes("cc"), "parts": []}
for p in m.walk():
    if p.is_multipart():
        continue
    d = {"type": p.get_content_type(), "charset": p.get_content_charset() or "",
         "filename": p.get_filename() or ""}
    if d["filename"]:
        d["sha256"] = hashlib.sha256(p.get_payload(decode=True)).hexdigest()
    else:
        d["text"] = p.get_content().replace("\r\n", "\n").rstrip("\n")
    out["parts"].append(d)
print(json.dumps(out))
)";
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, QString::fromUtf8(script)});
    // Without Python the result is an empty object, and the caller's check for that fails the
    // test.
    if (!python.waitForStarted())
        return {};
    python.write(message);
    // The script reads to the end of its input, so it would wait for ever if the channel stayed
    // open.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    // A Python error shows up here with its text. Its output is then no valid JSON, and the caller
    // gets an empty object.
    const QByteArray err = python.readAllStandardError();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Sends what the editor would hand over and lets an independent parser read the delivery, so that
// a mistake shared by the program's own writer and reader cannot hide.
TEST(Sending, AnEditorMessageWithAttachmentsReadsTheSameInPythonsEmailPackage) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    SendFixture f;
    const QString from = MailServers::uniqueUser(u"s"_s), to = MailServers::uniqueUser(u"t"_s),
                  cc = MailServers::uniqueUser(u"c"_s);
    const int acc = f.harnessAccount(servers, from);
    // Megabytes, so that the data outlasts what Qt's TLS layer takes in one go.
    QByteArray binary(6 * 1024 * 1024, Qt::Uninitialized);
    // The content differs on each run. That is fine because the test compares hashes and has no
    // fixed expected value.
    for (char& b : binary)
        b = char(QRandomGenerator::global()->bounded(256));
    QByteArray allBytes;
    // All 256 values, among them NUL, CR and LF, which a text transfer would damage if the
    // attachment were not encoded.
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    // The third attachment also has a line with only a dot between two runs of every byte, which
    // would cut the message short if it went out bare.
    const QList<compose::OutgoingAttachment> attachments = {
        {u"résumé 2024.pdf"_s, binary, {}},
        {u"日本語のメモ.txt"_s, u"メモ\r\nzweite Zeile\r\n"_s.toUtf8(), {}},
        {u"every byte.bin"_s, allBytes + "\r\n.\r\n" + allBytes, {}},
    };
    compose::EditorFields fields;
    fields.accountEntry = u"Jürgen Müller <"_s + email(from) + u'>';
    fields.to = u"Zoë Ångström <"_s + email(to) + u'>';
    // The comma would split the address list in two if the name were not quoted.
    fields.cc = u"\"Čapek, Karel\" <"_s + email(cc) + u'>';
    // Too long for one header line and full of characters outside ASCII, so it has to be encoded
    // in pieces and put together again without losing or adding any.
    fields.subject =
        u"Grüße aus Köln — 日本語のテスト ✓ and a rather long subject that must fold"_s;
    // Has a line with only a dot once more, this time in the text part.
    fields.plainText = u"Hallo Zoë,\nnäher am Ziel.\n.\n日本語の本文"_s;
    fields.html = u"<p>Hallo Zoë, näher am Ziel.</p><p>日本語の本文</p>"_s;
    fields.attachments = attachments;
    mime::MailMessage m;
    ASSERT_TRUE(compose::loadMessageFields(*f.tc, fields, m));
    MailSender sender(*f.tc, *f.transport);
    QString error;
    ASSERT_EQ(sender.sendSMTP(acc, MailSender::Kind::Send, m, error, false), 1)
        << error.toStdString();

    const QList<QByteArray> got = delivered(servers, to, 1);
    ASSERT_EQ(got.size(), 1);
    const QJsonObject p = parsedByPython(got[0]);
    ASSERT_FALSE(p.isEmpty());
    EXPECT_EQ(p[u"subject"_s].toString(), fields.subject);
    // Builds the shape the Python function boxes returns: a list of pairs, here with a single pair
    // of name and address.
    const auto box = [](const QString& name, const QString& address) {
        return QJsonArray{QJsonArray{name, address}};
    };
    EXPECT_EQ(p[u"from"_s].toArray(), box(u"Jürgen Müller"_s, email(from)));
    EXPECT_EQ(p[u"to"_s].toArray(), box(u"Zoë Ångström"_s, email(to)));
    // The quotation marks belong to the header syntax and not to the name, so they are gone after
    // parsing.
    EXPECT_EQ(p[u"cc"_s].toArray(), box(u"Čapek, Karel"_s, email(cc)));
    const QJsonArray parts = p[u"parts"_s].toArray();
    // Plain text, HTML and three attachments make five. The indexes below rely on this count.
    ASSERT_EQ(parts.size(), 5) << QJsonDocument(p).toJson().toStdString();
    EXPECT_EQ(parts[0][u"type"_s].toString(), u"text/plain"_s);
    EXPECT_EQ(parts[0][u"charset"_s].toString().toLower(), u"utf-8"_s);
    EXPECT_EQ(parts[0][u"text"_s].toString(), fields.plainText);
    EXPECT_EQ(parts[1][u"type"_s].toString(), u"text/html"_s);
    EXPECT_EQ(parts[1][u"text"_s].toString(), fields.html);
    // The two text parts come first, so attachment 0 is part 2 and attachment 2 is part 4.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject a = parts[2 + i].toObject();
        EXPECT_EQ(a[u"filename"_s].toString(), attachments[i].fileName);
        // Comparing hashes keeps the 6 MiB attachment out of the JSON, and a single changed byte
        // would still show.
        EXPECT_EQ(
            a[u"sha256"_s].toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(attachments[i].data, QCryptographicHash::Sha256).toHex()));
    }
    // Blind copies stay blind; the CC got its copy too.
    EXPECT_EQ(delivered(servers, cc, 1).size(), 1);
}

} // namespace
