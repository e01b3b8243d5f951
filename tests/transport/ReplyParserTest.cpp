// SPDX-License-Identifier: GPL-3.0-or-later
// Reply parsers of the three protocols: raw server bytes in, typed structures out.
#include "support/QtPrinters.h"
#include "transport/imap/ImapReply.h"
#include "transport/imap/MailboxName.h"
#include "transport/pop3/Pop3Reply.h"
#include "transport/smtp/SmtpReply.h"

#include <gtest/gtest.h>

using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;

namespace {

// Feeds bytes to a framer one at a time, as a slow network would, and returns where the first
// unit ends (0 when it never completes).
template <typename Framer> qsizetype frameByteByByte(Framer& framer, const QByteArray& bytes) {
    // Each call passes the whole prefix from byte 0, not just the new byte, as a growing receive
    // buffer would. A framer may remember how far it has looked, so it has to be a new one for
    // each input.
    for (qsizetype n = 1; n <= bytes.size(); ++n) {
        if (const qsizetype len = framer(QByteArrayView(bytes).first(n)))
            return len;
    }
    return 0;
}

// One input for the framer. The expected length counts the line end and any literals inside the
// response, so it is also the offset where the next response starts.
struct FrameCase {
    const char* bytes;
    qsizetype expected; // length of the first response, 0 = incomplete
};

TEST(ImapFramer, FindsEndOfFirstResponseWholeAndByteByByte) {
    const FrameCase cases[] = {
        {"* OK ready\r\n", 12},
        {"* OK ready\r\nA1 OK done\r\n", 12},
        {"* 1 FETCH (BODY[] {5}\r\nhello)\r\n", 31},
        {"* 1 FETCH (BODY[] {7}\r\nab\r\ncd\n UID 3)\r\nA1 OK\r\n", 39},
        {"* 1 FETCH (BODY[] {0}\r\n)\r\n", 26},
        {"* 1 FETCH (A {2}\r\nxy B {3}\r\nabc)\r\n", 34},
        {"* 1 FETCH (BODY[] {10}\r\nshort", 0},
        {"* OK no line end", 0},
        {"* LIST () \"/\" {99999999999999}\r\n", 32}, // unbelievable literal: the line ends there
        {"* OK bare line feed\n", 20},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        imap::ImapFramer whole;
        EXPECT_EQ(whole(bytes), c.expected) << c.bytes;
        // A second framer, so that nothing remembered from the whole input helps the byte-by-byte
        // run; both must find the same end.
        imap::ImapFramer slow;
        EXPECT_EQ(frameByteByByte(slow, bytes), c.expected) << c.bytes;
    }
}

// One response line and all the fields expected from it. Fields that don't apply are empty
// strings, so a case also proves that nothing leaked into them.
struct ResponseCase {
    const char* line;
    imap::ImapResponse::Kind kind;
    const char* tag;
    const char* status;
    const char* code;
    const char* text;
    // -1 when the response carries no number, since 0 is a valid count, as in 0 EXISTS.
    qint64 number;
    const char* name;
    // Counts top-level values only: the five flags in parentheses are one value, the three bare
    // capabilities are three.
    size_t values;
};

// Status words and response names come back in upper case, whatever the server sent, while the tag
// keeps its spelling. An unknown status word makes the line malformed but its tag is still
// reported, and a number too large for 64 bits is malformed rather than cut short.
TEST(ImapResponse, ParsesEveryKindOfResponse) {
    using K = imap::ImapResponse::Kind;
    const ResponseCase cases[] = {
        {"* OK [CAPABILITY IMAP4rev1 STARTTLS] Dovecot ready.\r\n", K::Untagged, "", "OK",
         "CAPABILITY IMAP4rev1 STARTTLS", "Dovecot ready.", -1, "", 0},
        {"A0001 OK [READ-WRITE] Select completed.\r\n", K::Tagged, "A0001", "OK", "READ-WRITE",
         "Select completed.", -1, "", 0},
        {"a2 no [AUTHENTICATIONFAILED] Authentication failed.\r\n", K::Tagged, "a2", "NO",
         "AUTHENTICATIONFAILED", "Authentication failed.", -1, "", 0},
        {"A3 BAD Error in IMAP command\r\n", K::Tagged, "A3", "BAD", "", "Error in IMAP command",
         -1, "", 0},
        {"* 172 EXISTS\r\n", K::Untagged, "", "", "", "", 172, "EXISTS", 0},
        {"* 3 expunge\r\n", K::Untagged, "", "", "", "", 3, "EXPUNGE", 0},
        {"* CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN\r\n", K::Untagged, "", "", "", "", -1,
         "CAPABILITY", 3},
        {"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n", K::Untagged, "", "", "", "",
         -1, "FLAGS", 1},
        {"* BYE Logging out\r\n", K::Untagged, "", "BYE", "", "Logging out", -1, "", 0},
        {"+ Ready for literal data\r\n", K::Continuation, "", "", "", "Ready for literal data", -1,
         "", 0},
        {"+\r\n", K::Continuation, "", "", "", "", -1, "", 0},
        {"A9 MAYBE later\r\n", K::Malformed, "A9", "", "", "", -1, "", 0},
        {"\r\n", K::Malformed, "", "", "", "", -1, "", 0},
        {"* 99999999999999999999 EXISTS\r\n", K::Malformed, "", "", "", "", -1, "", 0},
    };
    for (const auto& c : cases) {
        const auto r = imap::parseImapResponse(QByteArray(c.line));
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_EQ(r.tag, QByteArray(c.tag)) << c.line;
        EXPECT_EQ(r.status, QByteArray(c.status)) << c.line;
        EXPECT_EQ(r.code, QByteArray(c.code)) << c.line;
        EXPECT_EQ(r.text, QByteArray(c.text)) << c.line;
        EXPECT_EQ(r.number, c.number) << c.line;
        EXPECT_EQ(r.name, QByteArray(c.name)) << c.line;
        EXPECT_EQ(r.values.size(), c.values) << c.line;
    }
}

// The envelope is positional: date, subject, from, sender, reply-to, to, cc, bcc, in-reply-to,
// message id. NIL holds the place of a missing field, so a parser that skipped it would shift all
// later ones. The minutes address is in the cc place and must not show up in the recipients.
TEST(ImapFetch, EnvelopeFlagsSizeAndUid) {
    const QByteArray line =
        "* 12 FETCH (UID 4827313 FLAGS (\\Seen $Forwarded) RFC822.SIZE 4286 ENVELOPE "
        "(\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" \"=?utf-8?q?Caf=C3=A9?= plans\" "
        "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) NIL NIL "
        "((NIL NIL \"imap\" \"cac.washington.edu\") (\"Ann\" NIL \"ann\" \"x.org\")) "
        "((NIL NIL \"minutes\" \"CNRI.Reston.VA.US\")) NIL NIL "
        "\"<B27397-0100000@cac.washington.edu>\"))\r\n";
    const auto f = imap::parseFetch(imap::parseImapResponse(line));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sequence, 12);
    EXPECT_EQ(f->uid, 4827313);
    EXPECT_EQ(f->size, 4286);
    EXPECT_TRUE(f->seen());
    ASSERT_TRUE(f->envelope);
    // The encoded word is decoded here: the bytes C3 A9 are é in UTF-8.
    EXPECT_EQ(f->envelope->decodedSubject(), u"Café plans"_s);
    // The sender is shown with name and address, but the recipients below by address alone, even
    // where a name such as Ann is given.
    EXPECT_EQ(f->envelope->fromText(), u"Terry Gray <gray@cac.washington.edu>"_s);
    EXPECT_EQ(f->envelope->toText(), u"imap@cac.washington.edu, ann@x.org"_s);
    EXPECT_EQ(f->envelope->date, QByteArray("Wed, 17 Jul 1996 02:23:25 -0700 (PDT)"));
    EXPECT_EQ(f->envelope->messageId, QByteArray("<B27397-0100000@cac.washington.edu>"));
}

// One FETCH response and what is expected from it, with the items in varying order because servers
// may send them in any.
struct FetchCase {
    const char* bytes;
    qint64 uid;
    bool seen;
    // An empty string is a different case: the item was sent, but as NIL, so a message is present
    // with no bytes.
    const char* message; // nullptr: no message item
};

// The body may come as a literal, a quoted string with its backslashes removed, or a partial with
// an offset. Damaged input still gives what is there: a literal announced as 20 bytes with only 12
// left yields those 12, and an unclosed list keeps the items already read.
TEST(ImapFetch, MessageBodiesAndOddForms) {
    const FetchCase cases[] = {
        {"* 1 FETCH (UID 7 RFC822 {11}\r\nSubject: x\n)\r\n", 7, false, "Subject: x\n"},
        {"* 1 FETCH (RFC822 {5}\r\nab\r\nc UID 8 FLAGS (\\Seen))\r\n", 8, true, "ab\r\nc"},
        {"* 2 FETCH (UID 9 BODY[] \"quoted \\\"body\\\"\")\r\n", 9, false, "quoted \"body\""},
        {"* 3 FETCH (UID 10 BODY[]<0> {3}\r\nabc)\r\n", 10, false, "abc"},
        {"* 4 FETCH (FLAGS (\\Deleted) UID 11)\r\n", 11, false, nullptr},
        {"* 5 FETCH (UID 12 RFC822 NIL)\r\n", 12, false, ""},
        {"* 6 FETCH (UID 13 BODY[] {20}\r\ntruncated)\r\n", 13, false, "truncated)\r\n"},
        {"* 7 FETCH (UID 14 FLAGS (\\Seen)\r\n", 14, true, nullptr}, // unclosed list
    };
    for (const auto& c : cases) {
        const auto f = imap::parseFetch(imap::parseImapResponse(QByteArray(c.bytes)));
        // Stops the test here, since the checks below dereference the result.
        ASSERT_TRUE(f) << c.bytes;
        EXPECT_EQ(f->uid, c.uid) << c.bytes;
        EXPECT_EQ(f->seen(), c.seen) << c.bytes;
        EXPECT_EQ(f->message.has_value(), c.message != nullptr) << c.bytes;
        // The line above has already reported a mismatch; this only avoids reading an absent
        // message.
        if (c.message && f->message) {
            EXPECT_EQ(*f->message, QByteArray(c.message)) << c.bytes;
        }
    }
    // No result for a response of another name, or for a FETCH whose items aren't in a
    // parenthesised list.
    EXPECT_FALSE(imap::parseFetch(imap::parseImapResponse("* 3 EXISTS\r\n")));
    EXPECT_FALSE(imap::parseFetch(imap::parseImapResponse("* 3 FETCH UID 4\r\n")));
}

// A name may be an atom, a quoted string or a literal, and is decoded from modified UTF-7 in the
// end. The {7} literal keeps its inner quotes as part of the name. A NIL delimiter, meaning no
// hierarchy, becomes an empty one, and \Noselect is what makes a mailbox unselectable here.
TEST(ImapList, NamesDelimitersAndFlags) {
    struct {
        const char* line;
        const char* name;
        const char* delimiter;
        bool selectable;
    } cases[] = {
        {"* LIST (\\HasNoChildren) \"/\" INBOX\r\n", "INBOX", "/", true},
        {"* LIST (\\Noselect \\HasChildren) \"/\" \"[Gmail]\"\r\n", "[Gmail]", "/", false},
        {"* LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/Sent Mail\"\r\n", "[Gmail]/Sent Mail",
         "/", true},
        {"* LIST () \".\" INBOX.Trash\r\n", "INBOX.Trash", ".", true},
        {"* LIST () \"/\" \"Entw&APw-rfe\"\r\n", "Entwürfe", "/", true},
        {"* LIST () NIL {7}\r\nA \"B\" C\r\n", "A \"B\" C", "", true},
        {"* LIST () \"/\" \"&ZeVnLIqe-\"\r\n", "日本語", "/", true},
    };
    for (const auto& c : cases) {
        const auto e = imap::parseList(imap::parseImapResponse(QByteArray(c.line)));
        ASSERT_TRUE(e) << c.line;
        // The expected names are UTF-8 text in this source, not the encoded form from the wire.
        EXPECT_EQ(e->name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(e->delimiter, QByteArray(c.delimiter)) << c.line;
        EXPECT_EQ(e->selectable(), c.selectable) << c.line;
    }
}

// Capabilities arrive as a response of their own or inside the code of an OK, and both give the
// same kind of list. The names are in upper case so they can be compared directly, and the text
// after the code, hi, is not part of it.
TEST(ImapCapabilities, FromResponseAndFromCode) {
    EXPECT_EQ(
        imap::parseCapabilities(imap::parseImapResponse("* CAPABILITY IMAP4rev1 starttls\r\n")),
        (QList<QByteArray>{"IMAP4REV1", "STARTTLS"}));
    EXPECT_EQ(imap::parseCapabilities(
                  imap::parseImapResponse("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi\r\n")),
              (QList<QByteArray>{"IMAP4REV1", "LOGINDISABLED"}));
}

// Only neighbours that rise by one are joined, and the order given is kept: 9, 3, 4 becomes 9,3:4
// without sorting. No numbers give an empty string, which is not a valid set to send.
TEST(ImapUidSet, CompactsRuns) {
    EXPECT_EQ(imap::uidSet({1, 2, 3, 4, 7, 9, 10}), QByteArray("1:4,7,9:10"));
    EXPECT_EQ(imap::uidSet({5}), QByteArray("5"));
    EXPECT_EQ(imap::uidSet({9, 3, 4}), QByteArray("9,3:4"));
    EXPECT_EQ(imap::uidSet({}), QByteArray());
}

// Where copied, moved and appended messages went (UIDPLUS), and the numbers of codes: every
// malformed or oversized form is refused rather than half read.
TEST(ImapUidCodes, CopyUidAppendUidAndUidSets) {
    EXPECT_EQ(imap::parseUidSet("1:4,7,9:10"), (QList<qint64>{1, 2, 3, 4, 7, 9, 10}));
    // A range may be written backwards and is expanded upwards, but the parts stay in their order,
    // so 3 comes last.
    EXPECT_EQ(imap::parseUidSet("9:7,3"), (QList<qint64>{7, 8, 9, 3}));
    // Zero is not a UID, and 12345678901 doesn't fit the 32 bits of one. The last range has valid
    // ends but would expand to more than four billion numbers. The empty set is refused as well,
    // although uidSet produces it for an empty list.
    for (const char* bad :
         {"", "0", "1:", ":3", "1,,2", "a", "1:4294967296x", "12345678901", "1:4294967295"})
        EXPECT_FALSE(imap::parseUidSet(bad)) << bad;
    // The second argument limits the expanded count, not the number of parts: 1:3 and 5:6 make
    // five. Exactly four pass, as the next line shows.
    EXPECT_FALSE(imap::parseUidSet("1:3,5:6", 4)) << "five numbers, four allowed";
    EXPECT_EQ(imap::parseUidSet("1:3,5", 4), (QList<qint64>{1, 2, 3, 5}));

    // Source and destination belong together by position: 304 went to 3956, 319 to 3957 and 320 to
    // 3958. This works only if both sets expand in order and to the same length.
    const auto copied =
        imap::parseCopyUid(imap::parseImapResponse("Q1 OK [COPYUID 38505 304,319:320 3956:3958] "
                                                   "Done\r\n")
                               .code);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->uidValidity, 38505);
    EXPECT_EQ(copied->source, (QList<qint64>{304, 319, 320}));
    EXPECT_EQ(copied->destination, (QList<qint64>{3956, 3957, 3958}));
    // The untagged form a MOVE sends before its EXPUNGE responses (RFC 6851).
    EXPECT_TRUE(imap::parseCopyUid(imap::parseImapResponse("* OK [copyuid 9 5 1] moved\r\n").code));
    // Two sources for one destination can't be paired, a UIDVALIDITY of 0 is invalid, and the code
    // name must match as a whole word.
    for (const char* bad : {"COPYUID 9 5:6 1", "COPYUID 9 5", "COPYUID 0 5 1", "COPYUID x 5 1",
                            "APPENDUID 9 5", "COPYUIDX 9 5 1"})
        EXPECT_FALSE(imap::parseCopyUid(bad)) << bad;

    const auto appended = imap::parseAppendUid("APPENDUID 38505 3955");
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->uidValidity, 38505);
    EXPECT_EQ(appended->uid, 3955);
    // Exactly one UID is accepted here, and it can't be 0.
    for (const char* bad : {"APPENDUID 38505", "APPENDUID 1 2 3", "APPENDUID 1 0", "COPYUID 1 2"})
        EXPECT_FALSE(imap::parseAppendUid(bad)) << bad;

    // The value is above 2147483647, so it would not fit a signed 32-bit integer.
    EXPECT_EQ(imap::numberOfCode(
                  imap::parseImapResponse("* OK [UIDVALIDITY 3857529045] UIDs valid\r\n").code,
                  "UIDVALIDITY"),
              3857529045);
    // -1 means no number, either because the code is a different one or because nothing follows
    // its name.
    EXPECT_EQ(imap::numberOfCode("UIDNEXT 4392", "UIDVALIDITY"), -1);
    EXPECT_EQ(imap::numberOfCode("UIDVALIDITY", "UIDVALIDITY"), -1);
}

// A plain & is written as &-, and the base64 inside a shift uses a comma for the slash, which
// would otherwise look like a hierarchy delimiter. Characters outside the 16-bit range go in as
// surrogates: 😀 is D83D DE00, encoded as 2D3eAA.
TEST(MailboxName, ModifiedUtf7BothWays) {
    // Examples of RFC 3501 section 5.1.3 and names with '&', '/', CJK and astral characters.
    const std::pair<QString, const char*> cases[] = {
        {u"INBOX"_s, "INBOX"},
        {u"~peter/mail/台北/日本語"_s, "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {u"Tom & Jerry"_s, "Tom &- Jerry"},
        {u"Entwürfe"_s, "Entw&APw-rfe"},
        {u"a😀b"_s, "a&2D3eAA-b"},
        {u"Ünïcödé"_s, "&ANw-n&AO8-c&APY-d&AOk-"},
    };
    // Each pair is checked in both directions, so the encoder has to produce exactly this form and
    // not just one that decodes to the same text.
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(imap::encodeMailboxName(text), QByteArray(encoded)) << encoded;
        EXPECT_EQ(imap::decodeMailboxName(encoded), text) << encoded;
    }
    // Malformed shift sequences are kept as they are.
    EXPECT_EQ(imap::decodeMailboxName("bad&***-x"), u"bad&***-x"_s);
    // The shift is never closed with a hyphen, so it is not decoded.
    EXPECT_EQ(imap::decodeMailboxName("open&AAA"), u"open&AAA"_s);
}

// Framing and parsing are tested on the same bytes. In multi-line data the doubled dot at the
// start of a line is reduced to one, the final dot line is left out, and bare line feeds become CR
// LF.
TEST(Pop3Reply, StatusAndMultiLineData) {
    struct {
        const char* bytes;
        // Says whether the command expects data after the status line. An -ERR reply ends at its
        // first line even then, or the client would wait for a final dot that never comes.
        bool multi;
        // Length of the whole reply including the final dot line, 0 while that is missing: in the
        // dotted message, 21 + 12 + 2 + 7 + 3 gives 45.
        qsizetype frame;
        // A reply that starts with neither +OK nor -ERR is not valid, and its line is kept as the
        // text.
        bool valid, ok;
        const char* text;
        const char* data;
    } cases[] = {
        {"+OK POP3 ready\r\n", false, 16, true, true, "POP3 ready", ""},
        {"-ERR [AUTH] Authentication failed.\r\n", false, 36, true, false,
         "[AUTH] Authentication failed.", ""},
        {"+OK 2 320\r\n", false, 11, true, true, "2 320", ""},
        {"+OK message follows\r\nSubject: a\r\n\r\n..dot\r\n.\r\n", true, 45, true, true,
         "message follows", "Subject: a\r\n\r\n.dot\r\n"},
        {"+OK\r\n.\r\n", true, 8, true, true, "", ""},
        {"-ERR no such message\r\n", true, 22, true, false, "no such message", ""},
        {"+OK\nlf only\n.\n", true, 14, true, true, "", "lf only\r\n"},
        {"+OK partial\r\nline\r\n", true, 0, true, true, "partial", "line\r\n"},
        {"HELLO\r\n", false, 7, false, false, "HELLO", ""},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        pop3::Pop3Framer framer(c.multi);
        EXPECT_EQ(framer(bytes), c.frame) << c.bytes;
        pop3::Pop3Framer slow(c.multi);
        EXPECT_EQ(frameByteByByte(slow, bytes), c.frame) << c.bytes;
        // The parser doesn't check for completeness: the partial reply gives its one line although
        // the framer returned 0. Only the framer tells whether more has to be read.
        const auto r = pop3::parsePop3Reply(bytes, c.multi);
        EXPECT_EQ(r.valid, c.valid) << c.bytes;
        EXPECT_EQ(r.ok, c.ok) << c.bytes;
        EXPECT_EQ(r.text, QByteArray(c.text)) << c.bytes;
        EXPECT_EQ(r.data, QByteArray(c.data)) << c.bytes;
    }
}

TEST(Pop3Reply, ResponseCodesAndListings) {
    // The extended response code of RFC 2449 section 8, only at the start of the text.
    const std::pair<const char*, const char*> codes[] = {
        {"-ERR [IN-USE] Mailbox is locked\r\n", "IN-USE"},
        {"-ERR [sys/temp] later\r\n", "SYS/TEMP"},
        {"+OK [LOGIN-DELAY] 900\r\n", "LOGIN-DELAY"},
        {"-ERR no code [IN-USE]\r\n", ""},
        {"-ERR [not a code] text\r\n", ""},
        {"-ERR [unclosed\r\n", ""},
        {"-ERR []\r\n", ""},
        {"HELLO [IN-USE]\r\n", ""},
    };
    // Codes come back in upper case. One that contains spaces, is empty, is not closed or stands
    // later in the text gives no code, and neither does a line without a valid status.
    for (const auto& [bytes, code] : codes)
        EXPECT_EQ(pop3::parsePop3Reply(bytes, false).code, QByteArray(code)) << bytes;

    const std::pair<const char*, QList<qint64>> listings[] = {
        {"1 120\r\n2 3400\r\n", {120, 3400}},
        {"2 50\r\n1 10\r\n", {10, 50}},
        {"1 10\r\n3 30\r\n", {10, -1, 30}},
        {"1 10 extra\r\n  2   20  \r\n", {10, 20}},
        {"x 10\r\n1 y\r\n0 5\r\n-1 5\r\n2 -5\r\n", {}},
        {"99999999 1\r\n1 7\r\n", {7}}, // a number beyond the listing allocates nothing
        {"", {}},
    };
    // Sizes are placed by message number minus one, whatever the order of the lines, and a gap is
    // filled with -1: messages 1 and 3 give 10, -1, 30. Lines with a bad number or size are
    // skipped and don't lengthen the list.
    for (const auto& [data, sizes] : listings)
        EXPECT_EQ(pop3::parsePop3Listing(data), sizes) << data;
}

// A hyphen after the code means that more lines follow; a space or the line end marks the last
// one. The three-line reply is 18 + 16 + 22 = 56 bytes, and its texts are joined with spaces.
TEST(SmtpReply, SingleAndMultiLineReplies) {
    struct {
        const char* bytes;
        qsizetype frame;
        bool valid;
        int code;
        const char* text;
    } cases[] = {
        {"220 mail.example ESMTP\r\n", 24, true, 220, "mail.example ESMTP"},
        {"250-mail.example\r\n250-PIPELINING\r\n250 AUTH PLAIN LOGIN\r\n", 56, true, 250,
         "mail.example PIPELINING AUTH PLAIN LOGIN"},
        {"354\r\n", 5, true, 354, ""},
        {"535 5.7.8 Error: authentication failed\r\n", 40, true, 535,
         "5.7.8 Error: authentication failed"},
        {"250-first\r\n", 0, true, 250, "first"},
        {"garbage\r\n", 9, false, 0, "garbage"},
        {"250-a\r\n251 b\r\n", 14, false, 250, "a b"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        smtp::SmtpFramer framer;
        // The framer looks only for the last line and doesn't compare codes, so the mix of 250 and
        // 251 still ends at 14. It is the parser that calls it invalid, keeping the first code.
        EXPECT_EQ(framer(bytes), c.frame) << c.bytes;
        smtp::SmtpFramer slow;
        EXPECT_EQ(frameByteByByte(slow, bytes), c.frame) << c.bytes;
        const auto r = smtp::parseSmtpReply(bytes);
        EXPECT_EQ(r.valid, c.valid) << c.bytes;
        EXPECT_EQ(r.code, c.code) << c.bytes;
        EXPECT_EQ(r.text(), QByteArray(c.text)) << c.bytes;
    }
    // The first line holds the server's name and is not a keyword, so four lines give three
    // entries.
    const auto ehlo = smtp::parseSmtpReply(
        "250-mx\r\n250-STARTTLS\r\n250-AUTH=LOGIN\r\n250 AUTH PLAIN LOGIN\r\n");
    const auto keys = smtp::ehloKeywords(ehlo);
    // Both AUTH entries are kept in order rather than merged, so a caller looking for mechanisms
    // has to go through all of them.
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0].first, QByteArray("STARTTLS"));
    // The older form with an equals sign is split like the one with a space.
    EXPECT_EQ(keys[1], (std::pair<QByteArray, QByteArray>{"AUTH", "LOGIN"}));
    EXPECT_EQ(keys[2], (std::pair<QByteArray, QByteArray>{"AUTH", "PLAIN LOGIN"}));
}

} // namespace
