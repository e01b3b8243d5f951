// SPDX-License-Identifier: GPL-3.0-or-later
// Replies and forwards: the text conversions, the reply's content and the forward's structure.
#include "compose/ReplyForward.h"
#include "Users.h"
#include "compose/ReceivedDecryption.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::compose;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each row feeds one input to a conversion and compares the exact result, line ends and trailing
// blanks included, so a change in whitespace alone fails the test.
TEST(ReplyText, Conversions) {
    // HTML to text; signature as text and as HTML.
    const struct {
        QString html, text;
    } html[] = {
        // The blanks before the line end go; the one added after "<br>" stays.
        {u"a<br>b"_s, u"a\r\n b"_s},
        {u"<p>One</p><p>Two</p>"_s, u"\r\nOne\r\nTwo "_s},
        {u"x > y <b>bold</b> &amp; &lt;tag&gt; &quot;q&quot;"_s, u"x > y bold & <tag> \"q\""_s},
        // With CR LF in the text, the break is two blanks.
        {u"line\r\nnext<br>end"_s, u"line\r\nnext     end"_s},
        {u"<unclosed"_s, u"<unclosed"_s},
    };
    // The input is printed on failure because the rows have no names of their own.
    for (const auto& c : html)
        EXPECT_EQ(htmlToText(c.html), c.text) << c.html.toStdString();
    // A signature without markup passes through with its bare line feed. Only markup, as in the
    // next line, is taken out.
    EXPECT_EQ(signatureAsText(u"Ann\nExample"_s), u"Ann\nExample"_s);
    EXPECT_EQ(signatureAsText(u"<b>Ann</b>"_s), u"Ann"_s);
    // Without tags, a signature of several lines gets a break after each line, the last included.
    // One line alone stays as it is, and a signature that already has tags is left untouched, its
    // line feed too.
    EXPECT_EQ(signatureAsHtml(u"Ann\nExample"_s), u"Ann<br>\r\nExample\r\n"_s);
    EXPECT_EQ(signatureAsHtml(u"Ann"_s), u"Ann"_s);
    EXPECT_EQ(signatureAsHtml(u"<i>Ann</i>\nX"_s), u"<i>Ann</i>\nX"_s);
    // Attributes on the body tag do not matter and the markup inside is kept. Text without a body
    // tag comes back whole.
    EXPECT_EQ(bodyContent(u"<html><body bgcolor=x>Hi<p>there</body></html>"_s), u"Hi<p>there"_s);
    EXPECT_EQ(bodyContent(u"no body"_s), u"no body"_s);
    // Only the angle brackets are replaced; the ampersand stays as it is.
    EXPECT_EQ(escapeAngles(u"Ann <a@x.org> & co"_s), u"Ann &lt;a@x.org&gt; & co"_s);
}

// The limit counts the text without the "  > " prefix, and a line breaks only at a blank.
TEST(ReplyText, QuotingWrapsAfterEightyCharacters) {
    const QString eighty(80, u'a');
    // In the row that uses it, the word starts at the 7th character and runs far past the 81st, so
    // the first break comes at the blank after it, 206 characters in, and "tail" moves to the next
    // line.
    const QString word200(200, u'w');
    const struct {
        QString in, out;
    } cases[] = {
        {eighty, u"  > "_s + eighty + u"\r\n"_s},
        // The 81st character is a blank: the line breaks there and the blank goes.
        {eighty + u' ' + QString(19, u'b'),
         u"  > "_s + eighty + u"\r\n  > "_s + QString(19, u'b') + u"\r\n"_s},
        // A long word that starts before the 81st character stays whole.
        {u"start "_s + word200 + u" tail"_s, u"  > start "_s + word200 + u"\r\n  > tail\r\n"_s},
        // Blank lines stay without the prefix.
        {u"one\r\n\r\ntwo"_s, u"  > one\r\n\r\n  > two\r\n"_s},
        {u""_s, u"\r\n"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyQuoting(c.in), c.out) << c.in.left(30).toStdString();
}

// accountOfRecipients returns an index into the accounts list, here 0 for ann and 1 for bob, or -1
// when no recipient is one of the user's addresses.
TEST(ReplyText, RecipientsAccountAndSender) {
    test::TestContext t;
    config::Account a, b;
    a.UserEmail = u"ann@example.org"_s;
    b.UserEmail = u"bob@example.org"_s;
    b.signature = u"Bob"_s;
    t->accounts = {a, b};
    // The display name is ignored and the address matches whatever its case.
    EXPECT_EQ(accountOfRecipients(*t, u"Bob <BOB@example.org>"_s), 1);
    // A stranger in first place does not end the search; the second recipient decides.
    EXPECT_EQ(accountOfRecipients(*t, u"x@y.org, ann@example.org"_s), 0);
    EXPECT_EQ(accountOfRecipients(*t, u"undisclosed-recipients"_s), -1);
    EXPECT_EQ(accountOfRecipients(*t, u""_s), -1);
    EXPECT_EQ(accountSignature(*t, u"bob@example.org"_s), u"Bob"_s);
    EXPECT_EQ(accountSignature(*t, u"ann@example.org"_s), u""_s);
    // The encoded word holds the UTF-8 name in base64. Only the name is decoded; the address after
    // it stays.
    EXPECT_EQ(decodedSender(u"=?UTF-8?B?QmrDuHJu?= <bj@x.org>"_s), u"Bjørn <bj@x.org>"_s);
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed parse is recorded and the
// caller still goes on with the message.
MailMessage message(const QByteArray& bytes) {
    MailMessage m;
    EXPECT_TRUE(m.loadFromBytes(bytes));
    return m;
}

// The subject already has a "Re:" and holds markup characters, and both kinds of body are present,
// so one message serves the plain and the HTML reply.
const QByteArray kHtmlMessage =
    "From: =?UTF-8?B?QmrDuHJu?= <bj@x.org>\r\nTo: Ann <ann@example.org>\r\n"
    "Subject: Re: Plans & <ideas>\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain hello\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><body><p>HTML <b>hello</b></p></body></html>\r\n--b--\r\n";

TEST(Reply, PlainAndHtmlContent) {
    test::TestContext t;
    config::Account a;
    a.UserEmail = u"ann@example.org"_s;
    a.signature = u"Ann\nExample"_s;
    t->accounts = {a};
    const MailMessage m = message(kHtmlMessage);
    // Both bodies are passed, so it is the last argument that makes this reply plain.
    const ReplyContent plain = buildReply(*t, m, u"Plain hello\r\n"_s, {u"<b>x</b>"_s}, true);
    EXPECT_TRUE(plain.plain);
    EXPECT_EQ(plain.to, u"Bjørn <bj@x.org>"_s);
    EXPECT_EQ(plain.subject, u"Re: Re: Plans & <ideas>"_s); // always added
    EXPECT_EQ(plain.account, 0);
    // The order is fixed: two line ends, the signature with its line feed unchanged, an empty
    // line, then the attribution and the quoted text.
    EXPECT_TRUE(plain.document.startsWith(u"\r\n\r\nAnn\nExample\r\n\r\nOn "_s))
        << plain.document.toStdString();
    EXPECT_TRUE(plain.document.contains(u"Bjørn <bj@x.org> wrote:\r\n\r\n  > Plain hello"_s));

    const ReplyContent html =
        buildReply(*t, m, {}, {u"<html><body><p>HTML <b>hello</b></p></body></html>"_s}, false);
    EXPECT_FALSE(html.plain);
    // The sender's name and address are text in the attribution, not markup.
    EXPECT_TRUE(html.document.contains(u"Bjørn &lt;bj@x.org&gt; wrote:"_s));
    // This is the signature in the form signatureAsHtml gives for two lines, followed by an empty
    // paragraph.
    EXPECT_TRUE(html.document.contains(u"Ann<br>\r\nExample\r\n<p>&nbsp;<p>"_s));
    // Only the content of the quoted body is taken over; its html and body tags would otherwise
    // end up inside the reply's document.
    EXPECT_TRUE(html.document.endsWith(u"<p>HTML <b>hello</b></p>"_s));
    // No HTML body: a plain reply whatever was chosen.
    EXPECT_TRUE(buildReply(*t, m, u"x"_s, {}, false).plain);
}

// A user with one configured account, so that account index 0 in the forward tests stands for
// Ann's address.
struct Sender : test::User {
    Sender() : User(u"annkey"_s, u"Ann"_s, u"ann@example.org"_s, 512) {
        config::Account a;
        a.UserName = u"Ann"_s;
        a.UserEmail = u"ann@example.org"_s;
        tc->accounts = {a};
    }
};

TEST(Forward, StructureHeaderBlocksAndAttachments) {
    Sender s;
    // The two bodies sit in a multipart/alternative nested in the multipart/mixed, beside the
    // attachments. The base64 decodes to the bytes 00 01 02 03 for A.bin and FF for B.bin.
    const QByteArray withAttachments =
        "From: Bob <bob@x.org>\r\nTo: ann@example.org\r\nCc: secret-list@x.org\r\n"
        "Subject: Fwd: <script>alert(1)</script>\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain\r\n"
        "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Html</p>\r\n--b--\r\n"
        "--m\r\nContent-Type: application/octet-stream; name=A.bin\r\n"
        "Content-Disposition: attachment; filename=A.bin\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\nAAECAw==\r\n"
        "--m\r\nContent-Type: application/octet-stream; name=B.bin\r\n"
        "Content-Disposition: attachment; filename=B.bin\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\n/w==\r\n--m--\r\n";
    const MailMessage source = message(withAttachments);
    ForwardRequest request;
    request.account = 0;
    request.destination = u"carol@y.org"_s;
    MailMessage out;
    ASSERT_TRUE(buildForward(*s.tc, s.dialogs, source, request, out));
    // As with replies, the prefix is added even when the subject already has one.
    EXPECT_EQ(out.subject(), u"Fwd: Fwd: <script>alert(1)</script>"_s);
    EXPECT_EQ(out.from(), u"Ann <ann@example.org>"_s);
    EXPECT_EQ(out.header(u"Sender"_s), u"Ann <ann@example.org>"_s);
    EXPECT_EQ(out.to(), QStringList{u"carol@y.org"_s});
    EXPECT_TRUE(out.cc().isEmpty()) << "the source's other recipients are not carried";
    EXPECT_EQ(out.contentType(), u"multipart/mixed"_s);
    const auto parts = out.parts();
    // Two bodies and two attachments. The checks below index the list, so a different count has to
    // stop the test here.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].contentType, u"text/plain"_s);
    // The replacement works on a copy, since the parts are const, and lets the expected texts use
    // plain line feeds.
    const QString plain = QString(parts[0].text).replace(u"\r\n"_s, u"\n"_s);
    EXPECT_TRUE(plain.startsWith(u"-------- Forwarded Message --------\nSubject: "_s));
    // The To line must be followed directly by the empty line and the body, so a Cc line naming
    // the source's other recipients would fail here too.
    EXPECT_TRUE(plain.contains(u"From: Bob <bob@x.org>\nTo: ann@example.org\n\nPlain"_s))
        << plain.toStdString();
    EXPECT_EQ(parts[1].contentType, u"text/html"_s);
    // The subject and the names are text in the HTML block.
    EXPECT_FALSE(parts[1].text.contains(u"<script>"_s));
    EXPECT_TRUE(parts[1].text.contains(u"&lt;script&gt;"_s));
    EXPECT_TRUE(parts[1].text.contains(u"Bob &lt;bob@x.org&gt;"_s));
    // The attachments byte for byte, B before A.
    EXPECT_EQ(parts[2].fileName, u"B.bin"_s);
    EXPECT_EQ(parts[2].data, QByteArray("\xff", 1));
    EXPECT_EQ(parts[3].fileName, u"A.bin"_s);
    // The length is given because the first byte is zero; without it the literal would be read as
    // an empty string.
    EXPECT_EQ(parts[3].data, QByteArray("\x00\x01\x02\x03", 4));

    // Neither body: no header block, an empty plain body.
    const MailMessage bare = message("From: b@x.org\r\nTo: a@y.org\r\nSubject: s\r\n\r\n");
    // The same output object still holds the four-part forward, so the type and body checked next
    // must have been replaced.
    ASSERT_TRUE(buildForward(*s.tc, s.dialogs, bare, request, out));
    EXPECT_EQ(out.contentType(), u"text/plain"_s);
    EXPECT_EQ(out.bodyLines().join(QString()).trimmed(), u""_s);
}

// Two users: the forward to a contact who takes encrypted mail is encrypted and opens at the
// other end with its attachments.
TEST(Forward, EncryptedForwardIsReadByTheContact) {
    // Keys are linked in both directions: Ann needs Carol's to encrypt, and Carol needs Ann's to
    // check the signature, without which the automatic decryption below would not return
    // Decrypted.
    Sender ann;
    test::User carol(u"carolkey"_s, u"Carol"_s, u"carol@y.org"_s, 512);
    test::linkKey(carol, ann, u"carol"_s);
    test::linkKey(ann, carol, u"ann"_s);
    ann.dialogs.bodyTextAnswer = u"Encrypted."_s;
    const MailMessage source = message(
        "From: Bob <bob@x.org>\r\nTo: ann@example.org\r\nSubject: Numbers\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe numbers\r\n"
        "--m\r\nContent-Type: application/octet-stream; name=n.bin\r\n"
        "Content-Disposition: attachment; filename=n.bin\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\nAAECAw==\r\n--m--\r\n");
    // Answers are queued before the call that asks for them and are used up in order.
    ann.prompter().answer(true); // encrypt for this contact
    QList<OutgoingCopy> copies;
    MailMessage readable;
    ASSERT_TRUE(buildForwardCopies(*ann.tc, ann.dialogs, source, 0, carol.entry, copies, readable))
        << ann.prompter().log.join(u'|').toStdString();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].envelope, QStringList{u"carol@y.org"_s});
    const MailMessage& out = copies[0].message;
    EXPECT_FALSE(out.saveToBytes().contains("The numbers"));
    MailMessage received;
    // Carol reads the message from its written bytes, not from the object Ann built.
    ASSERT_TRUE(received.loadFromBytes(out.saveToBytes()));
    ASSERT_EQ(decryptReceivedMessage(*carol.tc, received, false, DecryptMode::Automatic), Decrypted)
        << carol.prompter().log.join(u'|').toStdString();
    EXPECT_EQ(received.subject(), u"Fwd: Numbers"_s);
    bool body = false;
    // Every part is searched, so the test does not depend on where the text lands.
    for (const auto& p : received.parts())
        body = body || p.text.contains(u"The numbers"_s);
    EXPECT_TRUE(body);
    ASSERT_EQ(received.attachments().size(), 1);
    EXPECT_EQ(received.attachments()[0].data, QByteArray("\x00\x01\x02\x03", 4));
    // Sent keeps the readable forward, saying who got it how.
    EXPECT_TRUE(readable.hasHeader(QString::fromUtf16(kHeaderEncryption)));
    EXPECT_EQ(readable.header(QString::fromUtf16(kDeliveryHeader)), u"encrypted: carol@y.org"_s);

    // A message that arrived encrypted is forwarded in plain only after a question that says so.
    MailMessage arrived = source;
    // The header alone marks the message as one that arrived encrypted; its content is still the
    // plain source.
    arrived.setHeader(QString::fromUtf16(kHeaderEncryption), QString::fromUtf16(kLocalHeaderValue));
    // With the log emptied, entry 0 is the first question of the next call. value() gives an empty
    // string if nothing was asked, so the check fails instead of stopping the program.
    ann.prompter().log.clear();
    ann.prompter().answer(false);
    EXPECT_FALSE(
        buildForwardCopies(*ann.tc, ann.dialogs, arrived, 0, u"eve@z.org"_s, copies, readable));
    EXPECT_TRUE(ann.prompter().log.value(0).startsWith(u"yescancel: This message arrived "
                                                       "encrypted"_s));
    // Beside a contact with a key, the stranger is named and can be left out.
    ann.prompter().log.clear();
    ann.prompter().answer(true); // encrypt for carol
    // The second answer goes to the question about eve. No leaves her out and the forward to Carol
    // is still built.
    ann.prompter().answer(qp::platform::Prompter::Answer::No);
    ASSERT_TRUE(buildForwardCopies(*ann.tc, ann.dialogs, arrived, 0, carol.entry + u", eve@z.org"_s,
                                   copies, readable));
    // The list was already filled by the first forward, so a count of one also shows that old
    // copies do not pile up.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].envelope, QStringList{u"carol@y.org"_s});
    EXPECT_TRUE(ann.prompter().log.value(1).contains(u"eve@z.org has no key"_s));
    EXPECT_TRUE(ann.prompter().log.value(1).contains(u"arrived encrypted"_s));
    // Both outcomes are recorded in one header value, separated by a semicolon.
    EXPECT_EQ(readable.header(QString::fromUtf16(kDeliveryHeader)),
              u"encrypted: carol@y.org; left out: eve@z.org"_s);
}

} // namespace
