// SPDX-License-Identifier: GPL-3.0-or-later
// The server's SIZE limit (RFC 1870) and a send whose fate is unknown: the connection ended
// after the whole message but before the server's answer.
#include "RetrievalSupport.h"
#include "ScriptedServer.h"
#include "mime/MailMessage.h"
#include "retrieval/MailSending.h"
#include "retrieval/QueuedCopies.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/smtp/SmtpClient.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using Step = test::ScriptedServer::Step;
using After = test::ScriptedServer::After;
using Script = std::vector<Step>;
using transport::smtp::SmtpClient;

namespace {

// The left script is taken by value and grown, so chains such as greeting + transaction + QUIT
// leave the named parts untouched. Order matters: the steps follow one another just as the
// conversation does.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The banner step comes first because an SMTP server speaks before the client does. `ehloReply` is
// the complete reply, line ends included, so a caller with several lines writes "250-" on all but
// the last.
Script greeting(const QByteArray& ehloReply) {
    return {{"", "220 fake ESMTP\r\n"}, {"EHLO", ehloReply}};
}

// MAIL, RCPT and DATA accepted; each line of `message` taken in silence; `end` for the final
// ".".
Script transaction(const QByteArray& message, Step end) {
    Script s{{"MAIL", "250 ok\r\n"}, {"RCPT", "250 ok\r\n"}, {"DATA", "354 go on\r\n"}};
    // An unterminated last line still counts as one. "Subject: x\n\nbody\n.dot\n" has four
    // newlines and ends with one, so it gives 4; "a\nb" gives 1 + 1 = 2; an empty message gives 1.
    const qsizetype lines = message.count('\n') + (message.endsWith('\n') ? 0 : 1);
    // One silent step stands for each line, so the count has to agree with what the client writes,
    // or `end` would no longer line up with the final dot. A line starting with a dot gets a
    // second one on the way but stays one line.
    for (qsizetype i = 0; i < lines; ++i)
        s.push_back({"", ""});
    s.push_back(std::move(end));
    return s;
}

transport::net::ServerSettings loopback(int port) {
    transport::net::ServerSettings s;
    s.host = u"127.0.0.1"_s;
    s.port = port;
    s.timeoutMs = 20000;
    return s;
}

// Matches keep the order in which they arrived and are whole lines, so callers can compare
// complete commands as well as check that there are none.
QList<QByteArray> linesStartingWith(const QList<QByteArray>& lines, const QByteArray& prefix) {
    QList<QByteArray> out;
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix))
            out.append(line);
    }
    return out;
}

} // namespace

// Each case has its own server and client. An empty `mailFrom` selects the refusal path throughout
// the loop: a shorter script, a failed send and the checks on the error text.
TEST(SmtpSize, ALargerMessageFailsBeforeMailFromAndTheSizeIsAnnounced) {
    // Sizes as the message travels, CR LF line ends: counted by hand, not by the client.
    const QByteArray small = "Subject: x\n\nbody\n.dot\n";
    // The message has bare LF ends, 22 bytes, but the announced size must be that of the CR LF
    // form: 10 + 2 + 2 + 4 + 2 + 4 + 2 = 26. The dot that SMTP adds in front of ".dot" is not part
    // of it.
    const qint64 smallSize = QByteArray("Subject: x\r\n\r\nbody\r\n.dot\r\n").size();
    const QByteArray big = "Subject: big\r\n\r\n" + QByteArray(1200, 'a') + "\r\n";
    // 12 bytes of subject line, 4 for two line ends, 1200 of body and 2 for the last line end make
    // 1218, just over the limit of 1000 used below.
    const qint64 bigSize = big.size();
    const struct {
        const char* name;
        QByteArray ehlo;
        QByteArray message;
        QByteArray mailFrom; // empty: refused before MAIL FROM
    } cases[] = {
        {"under the limit", "250-fake\r\n250-SIZE 1000\r\n250 8BITMIME\r\n", small,
         "MAIL FROM:<me@example.test> SIZE=" + QByteArray::number(smallSize)},
        {"over the limit", "250-fake\r\n250-SIZE 1000\r\n250 8BITMIME\r\n", big, {}},
        {"SIZE without a limit", "250-fake\r\n250 SIZE\r\n", big,
         "MAIL FROM:<me@example.test> SIZE=" + QByteArray::number(bigSize)},
        {"SIZE 0, no limit either", "250-fake\r\n250 SIZE 0\r\n", big,
         "MAIL FROM:<me@example.test> SIZE=" + QByteArray::number(bigSize)},
        {"no SIZE", "250 fake\r\n", big, "MAIL FROM:<me@example.test>"},
    };
    for (const auto& c : cases) {
        // For a refused message the script stops after the EHLO reply, so there is no step for a
        // MAIL command to match.
        Script script = greeting(c.ehlo);
        if (!c.mailFrom.isEmpty())
            script = script + transaction(c.message, {".", "250 queued\r\n"});
        test::ScriptedServer server(script);
        SmtpClient client(loopback(server.port()), nullptr, u"me.test"_s, false);
        ASSERT_TRUE(client.connect()) << c.name;
        const bool sent = client.send(u"me@example.test"_s, {u"you@example.test"_s}, c.message);
        EXPECT_EQ(sent, !c.mailFrom.isEmpty())
            << c.name << ": " << client.errorText().toStdString();
        EXPECT_TRUE(server.mismatches.isEmpty())
            << c.name << ": " << server.mismatches.join(u"; "_s).toStdString();
        // The whole MAIL line is compared further down, which also catches a SIZE parameter sent
        // to a server that did not offer the extension.
        const QList<QByteArray> mail = linesStartingWith(server.received, "MAIL");
        if (c.mailFrom.isEmpty()) {
            EXPECT_TRUE(mail.isEmpty()) << c.name << ": nothing of the message goes";
            // The figures are in units of 1048576 bytes with three significant digits: 1218 /
            // 1048576 = 0.00116 and 1000 / 1048576 = 0.000954.
            EXPECT_EQ(client.errorText(),
                      u"The message cannot be sent: it is 0.00116 MB large, and the server "
                      "takes messages of at most 0.000954 MB (1000 bytes)."_s)
                << c.name;
            EXPECT_TRUE(client.isConnected()) << c.name << ": the session stays usable";
            // The refusal comes before any part of the message has gone, so it must not count as a
            // send in doubt.
            EXPECT_FALSE(client.mayHaveBeenSent()) << c.name;
        } else {
            EXPECT_EQ(mail, QList<QByteArray>{c.mailFrom}) << c.name;
        }
    }
}

// The cases differ in when and how the exchange ends. Doubt is expected where the final dot was
// received and no answer came; a clear answer, good or bad, and a cut in the middle of the data
// both leave none.
TEST(SmtpDoubt, OnlyAnEndAfterTheFinalDotLeavesTheMessageInDoubt) {
    const QByteArray message = "Subject: doubt\r\n\r\nbody\r\n";
    // More than the loopback's buffers hold: the client is still writing when the server cuts.
    const QByteArray huge =
        "Subject: huge\r\n\r\n" + QByteArray(76, 'a').append("\r\n").repeated(400000);
    // Declared ahead of the table because the Cancel step captures it by reference, while the
    // client it points to is made anew in each pass of the loop.
    SmtpClient* client = nullptr;
    const struct {
        const char* name;
        QByteArray message;
        Script afterData; // from the first data line on
        bool doubt;
        QString error; // errorText() starts with it
    } cases[] = {
        {"the server cuts after the final dot",
         message,
         {{"", ""}, {"", ""}, {"", ""}, {".", "", After::Drop}},
         true,
         QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)},
        {"Cancel while the answer is awaited",
         message,
         {{"", ""},
          {"", ""},
          {"", ""},
          {".", "", After::Silence,
           [&client] {
               // Cancels the client while it waits in send(); the empty return value gives the
               // client no reply, so the abort is what ends the wait.
               client->abort();
               return QByteArray();
           }}},
         true,
         QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)},
        {"refused after the final dot",
         message,
         {{"", ""}, {"", ""}, {"", ""}, {".", "554 5.7.1 no\r\n"}},
         false,
         u"554 5.7.1 no"_s},
        {"accepted", message, {{"", ""}, {"", ""}, {"", ""}, {".", "250 ok\r\n"}}, false, {}},
        {"the server cuts while the data still goes",
         huge,
         {{"Subject", "", After::Drop}},
         false,
         {}},
    };
    // `message` has three lines (subject, blank, body), hence the three silent steps before the
    // final dot in the table. The `huge` message is 17 + 400000 x 78 = 31200017 bytes, and its
    // script ends at the first of its lines.
    for (const auto& c : cases) {
        test::ScriptedServer server(
            greeting("250 fake\r\n") +
            Script{{"MAIL", "250 ok\r\n"}, {"RCPT", "250 ok\r\n"}, {"DATA", "354 go on\r\n"}} +
            c.afterData);
        SmtpClient smtp(loopback(server.port()), nullptr, u"me.test"_s, false);
        // Must be set before send(), since the Cancel step calls through this pointer during the
        // send.
        client = &smtp;
        ASSERT_TRUE(smtp.connect()) << c.name;
        const bool sent = smtp.send(u"me@example.test"_s, {u"you@example.test"_s}, c.message);
        // "accepted" and the cut during the data both have an empty error and no doubt; the
        // comparison with `message` is what tells them apart, so that only the former is expected
        // to succeed.
        EXPECT_EQ(sent, c.error.isEmpty() && !c.doubt && c.message == message) << c.name;
        EXPECT_EQ(smtp.mayHaveBeenSent(), c.doubt) << c.name;
        // An empty `error` matches whatever text there is, so the wording is pinned just for the
        // cases that give one.
        EXPECT_TRUE(smtp.errorText().startsWith(c.error))
            << c.name << ": " << smtp.errorText().toStdString();
        // Cleared while `smtp` still exists, so the pointer does not outlive the client of this
        // pass.
        client = nullptr;
    }
}

// One stored message goes through three rounds: a cut that leaves it in doubt, a "No" and a "Yes".
// The state carried from round to round is the file at `path`, so the order of the blocks matters.
TEST(SmtpDoubt, TheQueueMarksTheMessageAndAsksBeforeSendingItAgain) {
    test::RetrievalFixture f;
    store::ensureSpecialFolders(*f.tc);
    config::Account a;
    a.UserEmail = u"me@example.test"_s;
    a.helo = u"client.test"_s;
    const QByteArray raw = test::sampleMessage(u"In doubt"_s, u"you@example.test"_s);
    const QString queue = store::getLocalSpecialFolder(*f.tc, u"Queue"_s);
    mime::MailMessage m;
    m.loadFromBytes(raw);
    QString path;
    store::StoreOptions o;
    o.read = true;
    // storeMessage() reports the file's place through this pointer; each later round finds the
    // message by it.
    o.storedPath = &path;
    ASSERT_EQ(store::storeMessage(*f.tc, queue, m, o), store::StoreResult::Stored);
    const QString header = QString::fromUtf16(retrieval::kMayHaveBeenSentHeader);
    // Reads the file again on each call, so the checks see what sendQueue() left on disk and not
    // the message `m` still in memory.
    const auto queued = [&] {
        mime::MailMessage q;
        EXPECT_TRUE(store::loadMessageFile(*f.tc, path, q));
        return q;
    };

    // The server takes the whole message and is gone before it answers.
    {
        // The silent steps are counted from `raw`, as the message carries no mark before its first
        // send.
        test::ScriptedServer server(greeting("250 fake\r\n") +
                                    transaction(raw, {".", "", After::Drop}));
        a.SmtpServerName = u"127.0.0.1"_s;
        a.SmtpServerPort = server.port();
        f.tc->accounts = {a};
        const retrieval::QueueSendResult r =
            retrieval::sendQueue(*f.tc, *f.transport, {QFileInfo(path).fileName()}, 0, nullptr);
        EXPECT_EQ(r.sent, 0);
        EXPECT_TRUE(r.outcomes.value(path).startsWith(
            QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)))
            << r.outcomes.value(path).toStdString();
        EXPECT_TRUE(queued().hasHeader(header));
        // The mark is added to the stored file, and the store's own information about that file
        // must still be readable afterwards.
        EXPECT_EQ(store::readInfo(*f.tc, path).subject, u"In doubt"_s);
    }
    // "No": nothing goes, the mark stays.
    f.tc.prompter.log.clear();
    // The first round's server is gone by now and none replaces it: with this answer the message
    // must not get as far as a connection.
    f.tc.prompter.answer(false);
    {
        const retrieval::QueueSendResult r =
            retrieval::sendQueue(*f.tc, *f.transport, {QFileInfo(path).fileName()}, 0, nullptr);
        EXPECT_EQ(r.sent, 0);
        ASSERT_FALSE(f.tc.prompter.log.isEmpty());
        EXPECT_EQ(f.tc.prompter.log.first(),
                  u"yesno: \"In doubt\" may already have been sent. Send it again?"_s);
        EXPECT_TRUE(queued().hasHeader(header));
    }
    // "Yes": it goes, without the mark, and its Sent copy has none either.
    f.tc.prompter.log.clear();
    f.tc.prompter.answer(true);
    {
        // Works out the bytes expected on the wire from the queued file less its mark. This has to
        // come before the send, which removes the file, and the header has to go, or the script
        // would have a silent step too many.
        QByteArray again;
        {
            mime::MailMessage q = queued();
            q.removeHeader(header);
            again = q.saveToBytes();
        }
        test::ScriptedServer server(greeting("250 fake\r\n") +
                                    transaction(again, {".", "250 queued\r\n"}) +
                                    Script{{"QUIT", "221 bye\r\n"}});
        // Each ScriptedServer has its own port, so the account must be pointed at the new one
        // before the Queue is sent again.
        f.tc->accounts[0].SmtpServerPort = server.port();
        const retrieval::QueueSendResult r =
            retrieval::sendQueue(*f.tc, *f.transport, {QFileInfo(path).fileName()}, 0, nullptr);
        EXPECT_EQ(r.sent, 1) << r.outcomes.value(path).toStdString();
        // Comparing the whole log shows that the question came once and that nothing else was
        // asked.
        EXPECT_EQ(f.tc.prompter.log,
                  QStringList{u"yesno: \"In doubt\" may already have been sent. Send it again?"_s});
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u"; "_s).toStdString();
        // The mark is local bookkeeping and must not reach the recipient.
        EXPECT_TRUE(linesStartingWith(server.received, "X-Quillpost-May").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));
        const QString sent = store::getLocalSpecialFolder(*f.tc, u"Sent"_s);
        const QStringList files = QDir(sent).entryList({u"*.msg"_s}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        mime::MailMessage copy;
        // The folder path and the file name are joined without a separator, which relies on
        // getLocalSpecialFolder() returning a path that ends in one.
        ASSERT_TRUE(store::loadMessageFile(*f.tc, sent + files[0], copy));
        EXPECT_FALSE(copy.hasHeader(header));
    }
}

// Here MailSender is used directly, without the Queue, so the caller learns of the doubt from the
// sender and the error text instead of from a mark on a stored file.
TEST(SmtpDoubt, OneMessageFromTheEditorReportsTheDoubtAfterTheConnectionIsClosed) {
    test::RetrievalFixture f;
    store::ensureSpecialFolders(*f.tc);
    const QByteArray raw = test::sampleMessage(u"Once"_s, u"you@example.test"_s);
    mime::MailMessage m;
    m.loadFromBytes(raw);
    retrieval::MailSender::prepareOutgoing(m);
    // Taken after prepareOutgoing(), so that the script is counted from the message in the state
    // in which it is handed to sendSMTP().
    const QByteArray sentBytes = SmtpClient::messageBytes(m);
    test::ScriptedServer server(greeting("250 fake\r\n") +
                                transaction(sentBytes, {".", "", After::Drop}));
    config::Account a;
    a.UserEmail = u"me@example.test"_s;
    a.SmtpServerName = u"127.0.0.1"_s;
    a.SmtpServerPort = server.port();
    f.tc->accounts = {a};
    retrieval::MailSender sender(*f.tc, *f.transport);
    QString error;
    EXPECT_EQ(sender.sendSMTP(0, retrieval::MailSender::Kind::Send, m, error, true), 0);
    // Asked after sendSMTP() has returned, so the answer has to survive the end of the SMTP
    // session.
    EXPECT_TRUE(sender.mayHaveBeenSent());
    EXPECT_TRUE(error.startsWith(QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)))
        << error.toStdString();
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u"; "_s).toStdString();
}

// A message that goes as one copy per recipient: only the copy whose send was cut is in doubt.
// The Queue names it when it asks, sends the other copies without asking, never sends again a
// copy that went, and keeps the message until the copy in doubt has gone or been let go.
TEST(SmtpDoubt, TheCopyInDoubtIsMarkedAndTheQueueAsksForItAlone) {
    test::RetrievalFixture f;
    store::ensureSpecialFolders(*f.tc);
    config::Account a;
    a.UserEmail = u"me@example.test"_s;
    a.helo = u"client.test"_s;
    a.SmtpServerName = u"127.0.0.1"_s;
    f.tc->accounts = {a};
    const QString queue = store::getLocalSpecialFolder(*f.tc, u"Queue"_s);
    // Two copies for contacts with keys (any content does for the Queue), one for the rest.
    QList<compose::OutgoingCopy> copies;
    // These two become copies 1 and 2 of the group, Bob's and Dave's. The shared message for Carol
    // goes by index 0 in the checks below, although it is appended last.
    for (const QString& who : {u"bob@example.test"_s, u"dave@example.test"_s}) {
        compose::OutgoingCopy c;
        c.message.loadFromBytes(test::sampleMessage(u"Copy for "_s + who, who));
        c.envelope = {who};
        c.keyFile = u"key of "_s + who;
        copies.append(std::move(c));
    }
    // No message and no key file are set here: what Carol gets is `readable`, passed separately to
    // storeQueuedGroup().
    compose::OutgoingCopy plain;
    plain.envelope = {u"carol@example.test"_s};
    copies.append(std::move(plain));
    mime::MailMessage readable;
    readable.loadFromBytes(test::sampleMessage(u"Shared"_s, u"carol@example.test"_s));
    const QString path = retrieval::storeQueuedGroup(*f.tc, queue, readable, copies);
    ASSERT_FALSE(path.isEmpty());
    const QString header = QString::fromUtf16(retrieval::kMayHaveBeenSentHeader);
    const auto queued = [&] {
        mime::MailMessage q;
        EXPECT_TRUE(store::loadMessageFile(*f.tc, path, q));
        return q;
    };
    // What goes for each copy, for the lines the server takes in silence.
    const auto copyBytes = [&](int index) {
        // Loads the copy from the Queue's files, so it has to be called before the send that uses
        // it up.
        mime::MailMessage c;
        EXPECT_TRUE(retrieval::loadQueuedCopy(*f.tc, path, index, c));
        return SmtpClient::messageBytes(c);
    };
    // The shared file also carries the Queue's own headers. They are removed before the lines are
    // counted because they do not go out.
    const auto plainBytes = [&] {
        mime::MailMessage p = queued();
        retrieval::removeQueueHeaders(p);
        return SmtpClient::messageBytes(p);
    };
    // Points the account at the server of this round and sends just this one group, so `server`
    // must stay alive until the call returns.
    const auto send = [&](test::ScriptedServer& server) {
        f.tc->accounts[0].SmtpServerPort = server.port();
        return retrieval::sendQueue(*f.tc, *f.transport, {QFileInfo(path).fileName()}, 0, nullptr);
    };
    const auto recipients = [](const test::ScriptedServer& server) {
        return linesStartingWith(server.received, "RCPT");
    };
    const QString question =
        u"yesno: \"Shared\" may already have been sent to dave@example.test. Send it again?"_s;

    // Bob's copy is taken; the server is gone after the whole of Dave's.
    {
        // Both copies are read before the send starts. Carol's message has no step here: the
        // connection is lost at Dave's, and the check on RCPT below shows that nothing was tried
        // for her in this round.
        const QByteArray bob = copyBytes(1), dave = copyBytes(2);
        test::ScriptedServer server(greeting("250 fake\r\n") +
                                    transaction(bob, {".", "250 queued\r\n"}) +
                                    transaction(dave, {".", "", After::Drop}));
        const retrieval::QueueSendResult r = send(server);
        // The count is of messages whose copies have all gone, so Bob's accepted copy does not
        // raise it. It becomes 1 in the last round, when Dave's copy completes the group.
        EXPECT_EQ(r.sent, 0);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u"; "_s).toStdString();
        EXPECT_EQ(recipients(server),
                  (QList<QByteArray>{"RCPT TO:<bob@example.test>", "RCPT TO:<dave@example.test>"}));
        EXPECT_TRUE(r.outcomes.value(path).startsWith(
            u"To dave@example.test: "_s +
            QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)))
            << r.outcomes.value(path).toStdString();
        // The value is the index of the copy in doubt, 2 for Dave, which is how the next round
        // knows whom to name in its question.
        EXPECT_EQ(queued().header(header), u"2"_s);
        // A separate mark file records that copy 1 went, which keeps it from going twice. Copy 2
        // has none, and its content stays on disk so that it can be sent again.
        EXPECT_TRUE(QFileInfo::exists(retrieval::queuedCopySentMark(path, 1)));
        EXPECT_FALSE(QFileInfo::exists(retrieval::queuedCopySentMark(path, 2)));
        EXPECT_TRUE(QFileInfo::exists(retrieval::queuedCopyPath(path, 2)));
    }
    // "No" for Dave's copy: Carol's goes, Bob's does not go again, Dave's waits.
    f.tc.prompter.log.clear();
    f.tc.prompter.answer(false);
    {
        // The script has one transaction, Carol's, followed by a normal QUIT; a second send to Bob
        // or Dave would show up as a mismatch.
        test::ScriptedServer server(greeting("250 fake\r\n") +
                                    transaction(plainBytes(), {".", "250 queued\r\n"}) +
                                    Script{{"QUIT", "221 bye\r\n"}});
        const retrieval::QueueSendResult r = send(server);
        EXPECT_EQ(r.sent, 0);
        EXPECT_EQ(f.tc.prompter.log.value(0), question);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u"; "_s).toStdString();
        EXPECT_EQ(recipients(server), QList<QByteArray>{"RCPT TO:<carol@example.test>"});
        EXPECT_TRUE(linesStartingWith(server.received, "X-Quillpost").isEmpty());
        EXPECT_EQ(r.outcomes.value(path),
                  u"The message was not sent: it may already have been sent to "
                  "dave@example.test; it waits in the Queue for them."_s);
        // Sending Carol's message rewrites nothing about Dave: the doubt has to outlast a "No" and
        // a successful send of another copy.
        EXPECT_EQ(queued().header(header), u"2"_s);
        EXPECT_TRUE(QFileInfo::exists(retrieval::queuedCopySentMark(path, 0)));
    }
    // "No" again: nothing is left to go, and no connection is made for it.
    f.tc.prompter.log.clear();
    f.tc.prompter.answer(false);
    {
        // The empty script goes with the check on `connections`: Bob's and Carol's copies are
        // already marked as sent and Dave's is declined, so there is no reason to connect.
        test::ScriptedServer server(Script{});
        const retrieval::QueueSendResult r = send(server);
        EXPECT_EQ(r.sent, 0);
        EXPECT_EQ(server.connections, 0);
        EXPECT_EQ(f.tc.prompter.log.value(0), question);
        EXPECT_EQ(queued().header(header), u"2"_s);
    }
    // "Yes": Dave's copy goes, alone, and the message is filed without its local marks.
    f.tc.prompter.log.clear();
    f.tc.prompter.answer(true);
    {
        // copyBytes(2) still finds Dave's copy, since two refusals have left its file in place.
        test::ScriptedServer server(greeting("250 fake\r\n") +
                                    transaction(copyBytes(2), {".", "250 queued\r\n"}) +
                                    Script{{"QUIT", "221 bye\r\n"}});
        const retrieval::QueueSendResult r = send(server);
        EXPECT_EQ(r.sent, 1) << r.outcomes.value(path).toStdString();
        EXPECT_EQ(f.tc.prompter.log.value(0), question);
        EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u"; "_s).toStdString();
        EXPECT_EQ(recipients(server), QList<QByteArray>{"RCPT TO:<dave@example.test>"});
        EXPECT_FALSE(QFileInfo::exists(path));
        // Besides the message itself, the files that belonged to its copies must be gone from the
        // Queue folder.
        EXPECT_TRUE(QDir(queue).entryList(QDir::Files).filter(u".qcopy"_s).isEmpty());
        const QString sent = store::getLocalSpecialFolder(*f.tc, u"Sent"_s);
        const QStringList files = QDir(sent).entryList({u"*.msg"_s}, QDir::Files);
        // Three deliveries leave one file in Sent: the readable shared message, as its subject
        // shows, and not one file per copy.
        ASSERT_EQ(files.size(), 1);
        mime::MailMessage copy;
        ASSERT_TRUE(store::loadMessageFile(*f.tc, sent + files[0], copy));
        EXPECT_EQ(copy.subject(), u"Shared"_s);
        EXPECT_FALSE(copy.hasHeader(header));
        EXPECT_FALSE(copy.hasHeader(QString::fromUtf16(retrieval::kQueuedCopiesHeader)));
    }
}
