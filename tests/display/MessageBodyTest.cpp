// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageBody.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::display;
using namespace Qt::Literals::StringLiterals;

namespace {

// Test messages are written with bare line feeds and turned into the CRLF that mail uses. The text
// must not contain CRLF already, or its carriage returns would be doubled.
MailMessage parse(const QByteArray& text) {
    MailMessage m;
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    EXPECT_TRUE(m.loadFromBytes(crlf));
    return m;
}

} // namespace

TEST(MessageBody, LooksLikeHtmlOnlyWithinTheFirstThirtyTextLines) {
    EXPECT_TRUE(looksLikeHtml({u""_s, u"Hello<BR>"_s}));
    // Neither a comparison with spaces nor a lone link counts as HTML, since both occur in
    // ordinary plain text.
    EXPECT_FALSE(looksLikeHtml({u"a < b and c > d"_s, u"<a href=x>"_s}));
    // With 30 lines of text the tag is the 31st that counts and is not looked at. Removing one
    // line below makes it the 30th, and it is found.
    QStringList late(30, u"text"_s);
    late.insert(10, QString()); // empty lines do not count
    late.append(u"<div>"_s);
    EXPECT_FALSE(looksLikeHtml(late));
    late.removeAt(0);
    EXPECT_TRUE(looksLikeHtml(late));
}

TEST(MessageBody, PlainTextBecomesHtmlLineByLine) {
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{u"From: Ann <ann@example.org>"_s}, {u"From: Ann &lt;ann@example.org&gt;<br>"_s}},
        // Markup in plain text shows as written; only the address the client finds is a link,
        // and a leading link gets a "<p>" first.
        {{u"<a href=\"http://x.org\">x</a>"_s},
         {u"<p>"_s,
          u"&lt;a href=&quot;<a href=\"http://x.org\">http://x.org</a>&quot;&gt;x&lt;/a&gt;<br>"_s}},
        {{u"<table><tr><td>From: <img src=\"cid:x\"></td></tr></table>"_s},
         {u"&lt;table&gt;&lt;tr&gt;&lt;td&gt;From: &lt;img src=&quot;cid:x&quot;&gt;&lt;/td&gt;"
          u"&lt;/tr&gt;&lt;/table&gt;<br>"_s}},
        // Only the address becomes a link, only "http:", only the first.
        {{u"see http://a.org/p now"_s},
         {u"<p>"_s, u"see <a href=\"http://a.org/p\">http://a.org/p</a> now<br>"_s}},
        {{u"see https://a.org"_s}, {u"see https://a.org<br>"_s}},
        {{u"http://a http://b"_s}, {u"<p>"_s, u"<a href=\"http://a\">http://a</a> http://b<br>"_s}},
        // A quote ends the address; "&" is escaped.
        {{u"http://a\"onx=1 & b"_s},
         {u"<p>"_s, u"<a href=\"http://a\">http://a</a>&quot;onx=1 &amp; b<br>"_s}},
        {{u"a<p>b"_s, u"x <y>"_s}, {u"a&lt;p&gt;b<br>"_s, u"x &lt;y&gt;<br>"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainTextToHtml(c.in), c.out) << c.in.join(u'|').toStdString();
}

// The display name is chosen by the sender, so it must not pass for the address: a name equal to
// the address is dropped, and one containing another address is put in brackets behind the real
// one. An empty group adds nothing to the list.
TEST(MessageBody, HeaderBarsShowOneLineAndTheRealAddress) {
    const struct {
        QByteArray header;
        QString shown;
    } cases[] = {
        {"From: Ann <ann@example.org>", u"Ann <ann@example.org>"_s},
        {"From: ann@example.org", u"ann@example.org"_s},
        {"From: \"ann@example.org\" <ann@example.org>", u"ann@example.org"_s},
        // A name that looks like an address goes after the real one.
        {"From: \"ceo@example.org (verified)\" <mallory@evil.example>",
         u"mallory@evil.example (ceo@example.org (verified))"_s},
        {"From: \"<ann@example.org>\" <mallory@evil.example>",
         u"mallory@evil.example (<ann@example.org>)"_s},
        // Encoded line breaks and tabs become spaces; bidi controls go.
        {"From: =?UTF-8?Q?Ann=0D=0AFrom=3A_Boss?= <ann@example.org>",
         u"Ann From: Boss <ann@example.org>"_s},
        // "Ann", a right-to-left override, "gro.elive@": drawn as "Ann@evil.org".
        {"From: =?UTF-8?B?QW5u4oCuZ3JvLmVsaXZlQA==?= <ann@example.org>",
         u"ann@example.org (Anngro.elive@)"_s},
        {"To: a@example.org, \"B, C\" <b@example.org>, undisclosed-recipients:;",
         u"a@example.org, B, C <b@example.org>"_s},
        {"To: not an address at all", u"not an address at all"_s},
    };
    for (const auto& c : cases) {
        MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(c.header + "\r\nSubject: s\r\n\r\nx\r\n"));
        // The field name is the part before the colon, so "From" and "To" cases can share the
        // table.
        const QString name = QString::fromLatin1(c.header.left(c.header.indexOf(':')));
        EXPECT_EQ(headerBarMailboxes(m.mailboxes(name)), c.shown) << c.header.constData();
    }
    // Line breaks and tabs turn into one space apiece, so "\r\t" gives two, while direction
    // controls vanish without a gap: "boss" and "x" join to "bossx".
    EXPECT_EQ(headerBarText(u"Invoice\nFrom: boss\u202e\u2066x\r\ty\u2028z"_s),
              u"Invoice From: bossx  y z"_s);
}

TEST(MessageBody, LongTextsAreShownInPartWithALinkToTheWhole) {
    // One line of three times the limit and many lines of ten characters check that the cut works
    // inside a line as well as between lines.
    const QString line(kMaxShownText * 3, u'x');
    for (const QStringList& lines :
         {QStringList{line}, QStringList(int(kMaxShownText / 10), u"0123456789"_s)}) {
        const QString page = plainTextToHtml(lines).join(QString());
        // The factor of two leaves room for markup: a ten-character line grows to 14 with its
        // "<br>".
        EXPECT_LT(page.size(), kMaxShownText * 2); // the text and its markup
        EXPECT_TRUE(page.contains(u"<a href=\"quillpost-whole-text:plain\">"_s));
    }
    EXPECT_FALSE(plainTextToHtml({u"short"_s}).join(QString()).contains(u"quillpost-whole-text"_s));

    QByteArray source;
    // The loop stops with the first line that passes the limit, so the source is too long by less
    // than one line and must still be cut.
    for (int i = 0; source.size() <= kMaxShownText; ++i)
        source += "Line " + QByteArray::number(i) + " of the source\r\n";
    const QString html = sourceToHtml(source);
    EXPECT_LT(html.size(), kMaxShownText * 2);
    EXPECT_TRUE(html.contains(u"<a href=\"quillpost-whole-text:source\">"_s));
    // The last line shown has to be complete; a cut in the middle of a line would not leave this
    // ending.
    EXPECT_TRUE(html.contains(u" of the source<br><br></div>"_s)) << "cut at a line end";
}

// Nesting 500 deep with a limit of 100 must lose 400 opening tags together with their closing
// tags. If the surplus closing tags stayed, they would close outer elements too early; the text
// itself has to survive.
TEST(MessageBody, DeepNestingIsFlattenedAndTheTextKept) {
    QString deep;
    for (int i = 0; i < 500; ++i)
        deep += u"<div>"_s;
    deep += u"<p>deep text<p>more";
    for (int i = 0; i < 500; ++i)
        deep += u"</div>"_s;
    deep += u"<span>after</span>";
    const QString flat = limitNesting(deep, 100);
    EXPECT_EQ(flat.count(u"<div>"_s), 100);
    EXPECT_EQ(flat.count(u"</div>"_s), 100);
    EXPECT_TRUE(flat.contains(u"<p>deep text<p>more"_s));
    EXPECT_TRUE(flat.endsWith(u"<span>after</span>"_s));
    // Elements left open inside a closed one do not count as nesting afterwards, and optional
    // end tags (p, li, td) never count.
    QString shallow;
    // Each round leaves a "<b>" open inside a closed "<div>". If those were still counted, the
    // depth would pass 100 after some 100 rounds and tags would be dropped, although the real
    // nesting stays small.
    for (int i = 0; i < 500; ++i)
        shallow += u"<div><b>bold<li>item<td>cell</div>"_s;
    // Markup within the limit comes back unchanged, character for character.
    EXPECT_EQ(limitNesting(shallow, 100), shallow);
}

// The parts are numbered from 0: the text, the JPEG, "run" and the PNG. The results below refer to
// these numbers.
TEST(MessageBody, BodyListsAttachmentsAndViewKind) {
    // HTML filed as plain text shows as HTML; two image attachments are listed and appended.
    const MailMessage m = parse(
        "From: a@b.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; "
        "boundary=\"B\"\n\n"
        "--B\nContent-Type: text/plain\n\n<p>Hello</p>\n"
        "--B\nContent-Type: image/jpeg\nContent-Disposition: attachment; filename=\"one.JPG\"\n"
        "Content-Transfer-Encoding: base64\n\nAAEC\n"
        "--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
        "filename=\"run\"\n"
        "Content-Transfer-Encoding: base64\n\nAAEC\n"
        "--B\nContent-Type: image/png; name=\"<b>.png\"\nContent-ID: <pic@host>\n"
        "Content-Disposition: inline; filename=\"<b>.png\"\nContent-Transfer-Encoding: "
        "base64\n\nAAEC\n"
        "--B--\n");
    const DisplayContent c = fillBodyLists(m, 1);
    EXPECT_TRUE(c.plain.isEmpty());
    // In these tests kind is 2 where the HTML list was filled and 1 where the plain text was.
    EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(c.attachments, (QStringList{u"one.JPG"_s, u"run"_s, u"<b>.png"_s}));
    // ata maps a row of the attachment list to its part number, and -1 ends the rows. Row 0 is
    // part 1, because part 0 is the body.
    EXPECT_EQ(c.ata.mid(0, 4), (QList<int>{1, 2, 3, -1}));
    // The images are appended by name as "cid:" references. The name comes from the message, so
    // "<b>.png" must be escaped, and "run" is left out as it is not an image.
    const QString page = getimagestext(c.html, m.parts(), true);
    EXPECT_TRUE(page.contains(u"<img src=\"cid:one.JPG\"><br>one.JPG<p>"_s));
    EXPECT_TRUE(page.contains(u"<img src=\"cid:&lt;b&gt;.png\">"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"cid:run"_s));
    // A page that already refers to a "cid:" image is left as it is, even though this one matches
    // no part.
    EXPECT_EQ(getimagestext({u"<img src=\"cid:x\">"_s}, m.parts(), true), u"<img src=\"cid:x\">"_s);
    EXPECT_EQ(getimagestext({u"a"_s, u"b"_s}, m.parts(), false), u"a\r\nb"_s);

    // A name match, in another letter case, wins over a content ID that merely contains it.
    EXPECT_EQ(findCidPart(m.parts(), u"cid:ONE.jpg@x"_s), 1);
    EXPECT_EQ(findCidPart(m.parts(), u"cid:pic@host"_s), 3);
    EXPECT_EQ(findCidPart(m.parts(), u"cid:none@host"_s), -1);
    // The result is the part number, not the row: "run" is row 1 of the attachments but part 2.
    // Letter case does not matter.
    EXPECT_EQ(findAttachment(m.parts(), u"RUN"_s), 2);
    EXPECT_EQ(findAttachment({}, u"run"_s), -1);
}

// An attachment with the marker name makes the message count as encrypted. The notice replaces the
// body text, and the marker is kept out of the attachment list so that it is not offered as a
// file.
TEST(MessageBody, EncryptedBodyShowsTheNoticeAndNoEntry) {
    const MailMessage m =
        parse("From: a@b.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
              "--B\nContent-Type: text/plain\n\nciphertext follows\n"
              "--B\nContent-Type: application/octet-stream\n"
              "Content-Disposition: attachment; filename=\"VextralQP_ENCRYPTED_BODY\"\n"
              "Content-Transfer-Encoding: base64\n\njuNPcw==\n--B--\n");
    const DisplayContent c = fillBodyLists(m, 2);
    EXPECT_TRUE(c.encrypted);
    EXPECT_TRUE(c.attachments.isEmpty());
    // This must stop the test on failure, since the next line reads element 0.
    ASSERT_EQ(c.plain.size(), 1);
    EXPECT_TRUE(c.plain[0].startsWith(u"This message was not unencrypted automatically"_s));
    EXPECT_EQ(c.kind, 1);
}

// The name is cut to its last component, with "\\" taken as a separator too, then freed of leading
// dots and control characters. "../../.bashrc" becomes "bashrc", which has no extension and so
// counts as executable. A reserved device name gets a prefix, and a name with nothing left becomes
// "attachment".
TEST(MessageBody, AttachmentNamesAreGuarded) {
    const struct {
        QString name;
        bool executable;
        QString safe;
    } cases[] = {
        {u"photo.JPG"_s, false, u"photo.JPG"_s},
        {u"setup.exe"_s, true, u"setup.exe"_s},
        {u"README"_s, true, u"README"_s}, // no extension: cannot be opened, only saved
        {u"x.Js"_s, true, u"x.Js"_s},
        {u"../../.bashrc"_s, true, u"bashrc"_s},
        {u"C:\\Windows\\evil.doc"_s, false, u"evil.doc"_s},
        {u"/etc/passwd"_s, true, u"passwd"_s},
        {u"CON.txt"_s, false, u"attachment_CON.txt"_s},
        {u".."_s, true, u"attachment"_s},
        {u"a\nb.pdf"_s, false, u"ab.pdf"_s},
    };
    for (const auto& c : cases) {
        // The guard looks at the name the file is saved under.
        EXPECT_EQ(isExecutableFileName(safeAttachmentFileName(c.name)), c.executable)
            << c.name.toStdString();
        EXPECT_EQ(safeAttachmentFileName(c.name), c.safe) << c.name.toStdString();
    }
}

// The steps share one allow list, so their order matters: a message entry first, then a domain
// entry, its removal, and last the option that overrides the list.
TEST(MessageBody, ImagePolicyByMessageSenderAndDomain) {
    test::TestContext t;
    const QString from = u"Ann <Ann@Example.org>"_s;
    EXPECT_EQ(senderAddress(from), u"ann@example.org"_s);
    // The entry keeps its "@", which tells a domain from a message file name in the same list.
    EXPECT_EQ(senderDomainEntry(senderAddress(from)), u"@example.org"_s);
    EXPECT_FALSE(imagesAllowed(*t, u"/f/ABC.msg"_s, from));
    allowImages(*t, u"/f/ABC.msg"_s);
    // A message is entered by its file name in lower case, without the folder, so it is still
    // recognised after a move.
    EXPECT_EQ(t->lists.imageAllowList.lines, QStringList{u"abc.msg"_s});
    EXPECT_TRUE(imagesAllowed(*t, u"/f/abc.msg"_s, from));
    EXPECT_FALSE(imagesAllowed(*t, u"/f/other.msg"_s, from));
    allowImages(*t, u"@example.org"_s);
    allowImages(*t, u"@example.org "_s); // already there
    // The trailing space was ignored in the comparison; the list holds the message and one domain
    // entry.
    EXPECT_EQ(t->lists.imageAllowList.lines.size(), 2);
    // Bob has no entry of his own and the message is not listed, so the domain alone allows the
    // images.
    EXPECT_TRUE(imagesAllowed(*t, u"/f/other.msg"_s, u"bob@example.org"_s));
    disallowImages(*t, u"@example.org"_s);
    EXPECT_FALSE(imagesAllowed(*t, u"/f/other.msg"_s, u"bob@example.org"_s));
    // With this option set, images are shown although neither the message nor the domain is
    // listed.
    t->options.verImages = true;
    EXPECT_TRUE(imagesAllowed(*t, u"/f/other.msg"_s, u"bob@example.org"_s));
}

// The empty text part comes last, after an attachment. It must not replace the body found in the
// first part.
TEST(MessageBody, AnEmptyTrailingTextPartKeepsTheBody) {
    const MailMessage m =
        parse("From: a@b.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
              "--B\nContent-Type: text/plain\n\nThe body\n"
              "--B\nContent-Type: application/octet-stream; "
              "name=\"l.lst\"\nContent-Transfer-Encoding: base64\n\nAAEC\n"
              "--B\nContent-Type: text/plain\n\n\n--B--\n");
    // value(0) gives an empty string for an empty list, so a lost body shows as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(fillBodyLists(m, 2).plain.value(0), u"The body"_s);
}
