// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MailMessage.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qp::mime;
using namespace Qt::Literals::StringLiterals;

// Lets GoogleTest print dates readably in failures. It stays in the global namespace, next to
// QDateTime, because argument-dependent lookup has to find it there; an invalid date would
// otherwise print as an empty string.
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODate).toStdString() : std::string("(invalid)"));
}

namespace {

QString fixturePath(const char* name) {
    return QString::fromUtf8(QP_TEST_FIXTURES) + u"/mime/"_s + QString::fromLatin1(name);
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used here. If
// the file does not open, the failure is recorded and the caller gets empty bytes.
QByteArray fixture(const char* name) {
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

MailMessage loaded(const char* name) {
    MailMessage message;
    EXPECT_TRUE(message.loadFromBytes(fixture(name))) << name;
    return message;
}

// Goes through the saved bytes, so whatever a test finds in the result was really written and is
// not just held in memory by the message it came from.
MailMessage reloaded(const MailMessage& message) {
    MailMessage again;
    EXPECT_TRUE(again.loadFromBytes(message.saveToBytes()));
    return again;
}

// Literal bytes, NUL bytes included.
template <size_t N> QByteArray bytesOf(const char (&text)[N]) {
    // The array size gives the length, less the literal's closing NUL. Building the array from the
    // pointer alone would stop at the first NUL: "\0\x01\xff" gives three bytes here and none that
    // way.
    return QByteArray(text, qsizetype(N - 1));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The header block of saved text, unfolded, as (name, value) pairs.
QList<std::pair<QString, QString>> headerBlock(const QByteArray& saved) {
    QList<std::pair<QString, QString>> headers;
    // The block ends at the first empty CRLF line. Text without one is taken as headers to its
    // end.
    const qsizetype end = saved.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = saved.left(end < 0 ? saved.size() : end).split('\n');
    for (QByteArray line : lines) {
        line.replace('\r', QByteArray());
        // A continuation line is added to the header before it, its leading white space included,
        // so "a" followed by " b" gives "a b". The text must not begin with such a line, as last()
        // needs an entry.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            headers.last().second += QString::fromLatin1(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, and lines that start with one, yield no header.
        if (colon > 0)
            headers.append(
                {QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1))});
    }
    // Trimmed after all folds are joined, so the white space inside a folded value survives and
    // just the outer ends are cut.
    for (auto& header : headers)
        header.second = header.second.trimmed();
    return headers;
}

} // namespace

// As long as nothing is set, a message gives back exactly the bytes it was loaded from. Getters
// are called first because reading fields must not switch it over to writing the text anew.
TEST(MailMessage, UnchangedMessagesSaveBackByteForByte) {
    const char* fixtures[] = {
        "plain-ascii.eml",
        "qp-latin1.eml",
        "encoded-words.eml",
        "euckr-raw-subject.eml",
        "latin1-raw-subject.eml",
        "alternative.eml",
        "mixed-attachment.eml",
        "inline-image.eml",
        "forwarded.eml",
        "no-date.eml",
        "broken-headers.eml",
        "lf-only.eml",
        "ymail-isg-after-received.eml",
    };
    for (const char* name : fixtures) {
        const QByteArray bytes = fixture(name);
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes(bytes)) << name;
        // Reading every field must not count as a change.
        (void)message.subject();
        (void)message.to();
        (void)message.parts();
        (void)message.bodyLines();
        (void)message.rawHeaders();
        EXPECT_EQ(message.saveToBytes(), bytes) << name;
        // The kept bytes must go along with a copy, which is made after the fields were read.
        const MailMessage copy(message);
        EXPECT_EQ(copy.saveToBytes(), bytes) << name;
    }

    // Input with no readable header still makes a message, kept as it came.
    const QByteArray odd[] = {
        "no colon anywhere in this text\n",
        "\n\nbody after empty headers\n",
        "From someone Mon Dec  9 10:00:00 2024\nSubject: mbox\n\nx\n",
        "Subject: no line end at all",
        bytesOf("\0\x01\xff"),
    };
    // Loading succeeds for any input that is not empty, even without a usable header or with
    // control bytes alone.
    for (const QByteArray& bytes : odd) {
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes(bytes)) << bytes.toStdString();
        EXPECT_EQ(message.saveToBytes(), bytes);
    }
    // Empty input is the case that loading refuses, and the message then saves as nothing.
    MailMessage empty;
    EXPECT_FALSE(empty.loadFromBytes({}));
    EXPECT_TRUE(empty.saveToBytes().isEmpty());
}

// Each fixture is compared with its decoded subject, addresses and lines. Expected values are
// Unicode text, so a wrong choice of charset or transfer encoding shows up as a difference.
TEST(MailMessage, HeadersAndBodiesAreDecoded) {
    struct Case {
        const char* file;
        QString subject;
        QString from;
        QString fromAddress;
        QStringList to;
        QStringList body;
    };
    // In the quoted-printable case a soft line break joins two lines of the file into one, and
    // "Fin=20" ends in a space that must not be trimmed. The end of the last line adds no empty
    // entry to the list.
    const Case cases[] = {
        {"plain-ascii.eml",
         u"Lunch on Friday"_s,
         u"Ana Lima <ana@example.org>"_s,
         u"ana@example.org"_s,
         {u"\"Doe, John\" <john@example.com>"_s, u"bob@example.net"_s},
         {u"Hi John,"_s, u"see you at noon."_s}},
        {"qp-latin1.eml",
         u"Menu"_s,
         u"Pierre <pierre@example.fr>"_s,
         u"pierre@example.fr"_s,
         {u"marie@example.fr"_s},
         {u"Café crème et crêpes, une très longue ligne qui continue ici."_s, u"Fin "_s}},
        {"encoded-words.eml",
         u"École d'été à Genève"_s,
         u"Jörg Müller <joerg@example.de>"_s,
         u"joerg@example.de"_s,
         {u"Élodie <elodie@example.fr>"_s},
         {u"Grüße"_s}},
        // Raw 8-bit header text is read in the charset the body declares...
        {"euckr-raw-subject.eml",
         u"한글 제목"_s,
         u"kim@example.kr"_s,
         u"kim@example.kr"_s,
         {u"lee@example.kr"_s},
         {u"안녕하세요"_s}},
        // ...and without any declared charset, as UTF-8 or else Windows-1252.
        {"latin1-raw-subject.eml",
         u"Réunion à 10h"_s,
         u"André <andre@example.fr>"_s,
         u"andre@example.fr"_s,
         {u"team@example.fr"_s},
         {u"Plain ASCII body."_s}},
        {"lf-only.eml",
         u"Line feeds only"_s,
         u"unix@example.org"_s,
         u"unix@example.org"_s,
         {u"someone@example.org"_s},
         {u"First line"_s, u"Second é line"_s}},
    };
    for (const Case& c : cases) {
        const MailMessage message = loaded(c.file);
        EXPECT_EQ(message.subject(), c.subject) << c.file;
        EXPECT_EQ(message.from(), c.from) << c.file;
        EXPECT_EQ(message.fromAddress(), c.fromAddress) << c.file;
        EXPECT_EQ(message.to(), c.to) << c.file;
        EXPECT_EQ(message.bodyLines(), c.body) << c.file;
        // A message that is not a multipart has its text in bodyLines() and reports no parts.
        EXPECT_TRUE(message.parts().isEmpty()) << c.file;
    }

    const MailMessage plain = loaded("plain-ascii.eml");
    EXPECT_EQ(plain.cc(), QStringList{u"Carol <carol@example.com>"_s});
    // The address getters leave out display names, and the comma in the quoted "Doe, John" does
    // not split that recipient.
    EXPECT_EQ(plain.toAddresses(), (QStringList{u"john@example.com"_s, u"bob@example.net"_s}));
    EXPECT_EQ(plain.ccAddresses(), QStringList{u"carol@example.com"_s});
    EXPECT_EQ(plain.header(u"message-id"_s), u"<plain-1@example.org>"_s);

    const MailMessage latin = loaded("qp-latin1.eml");
    EXPECT_EQ(latin.contentType(), u"text/plain"_s);
    EXPECT_EQ(latin.charset(), u"ISO-8859-1"_s);
    EXPECT_EQ(latin.transferEncoding(), u"quoted-printable"_s);
}

TEST(MailMessage, DatesAreReadOrLeftInvalid) {
    struct Case {
        const char* file;
        QDateTime date;
        QString text;
    };
    // Expected dates are in UTC: 10:20:30 +0100 is 09:20:30, and 07:30 -0500 is 12:30. The last
    // row has text that is no date, where dateText() still returns the text and date() is invalid.
    const Case cases[] = {
        {"plain-ascii.eml", utc(2024, 12, 3, 9, 20, 30), u"Tue, 03 Dec 2024 10:20:30 +0100"_s},
        {"alternative.eml", utc(2024, 12, 8, 12, 30, 0), u"Sun, 08 Dec 2024 07:30:00 -0500"_s},
        {"euckr-raw-subject.eml", utc(2024, 12, 6, 0, 0, 0), u"Fri, 06 Dec 2024 09:00:00 +0900"_s},
        {"no-date.eml", QDateTime(), QString()},
        {"broken-headers.eml", QDateTime(), u"not a date at all"_s},
    };
    for (const Case& c : cases) {
        const MailMessage message = loaded(c.file);
        // QDateTime compares instants, so a UTC value equals the same moment in local time. That
        // is why the time spec needs a check of its own.
        EXPECT_EQ(message.date(), c.date) << c.file;
        EXPECT_EQ(message.dateText(), c.text) << c.file;
        if (c.date.isValid()) {
            EXPECT_EQ(message.date().timeSpec(), Qt::LocalTime) << c.file;
        }
    }

    // What old mailers wrote.
    const std::pair<QByteArray, QDateTime> written[] = {
        {"Mon, 2 Sep 102 10:00:00 +0100", utc(2002, 9, 2, 9, 0, 0)},
        {"Thu, 2 Sep 99 10:00:00 -0200", utc(1999, 9, 2, 12, 0, 0)},
        {"Mon, 2 Sep 2002 10.30.00 +0000", utc(2002, 9, 2, 10, 30, 0)},
        {"Mon, 2 Sep 2002 10:00:00 EST", utc(2002, 9, 2, 15, 0, 0)},
        {"Mon, 2 Sep 2002 25:00:00 +0000", QDateTime()},
    };
    // A three-digit year counts from 1900, so 102 is 2002, and 99 is 1999. Dots may stand in for
    // colons in the time, and EST is five hours behind UTC, so 10:00 becomes 15:00. Hour 25 makes
    // the whole date invalid and is not carried over into the next day.
    for (const auto& [text, date] : written) {
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes("Date: " + text + "\r\n\r\nx\r\n"));
        EXPECT_EQ(message.date(), date) << text.data();
    }
}

TEST(MailMessage, BrokenHeadersKeepWhatCanBeRead) {
    const MailMessage message = loaded("broken-headers.eml");
    EXPECT_EQ(message.header(u"X-Good"_s), u"kept"_s);
    EXPECT_TRUE(message.hasHeader(u"x-raw"_s));
    // A line without a colon does not become a header, and the headers and body around it can
    // still be read.
    EXPECT_FALSE(message.hasHeader(u"this line has no colon"_s));
    EXPECT_EQ(message.bodyLines(), QStringList{u"body survives"_s});
    EXPECT_FALSE(message.subject().isEmpty());

    MailMessage odd;
    ASSERT_TRUE(odd.loadFromBytes(
        bytesOf("Subject :spaced\r\nFrom: a@example.org\0junk\r\nTo: b@example.org\r\n\r\n")));
    EXPECT_EQ(odd.subject(), u"spaced"_s);
    EXPECT_EQ(odd.fromAddress(), u"a@example.org"_s);
    EXPECT_EQ(odd.to(), QStringList{u"b@example.org"_s});
}

// parts() returns the leaves in the order of the message. Every field of each leaf is compared,
// including those expected to be empty.
TEST(MailMessage, MultipartLeavesAreFlattened) {
    // Text leaves are expected to carry text and no data, the others data and no text.
    struct Leaf {
        QString contentType;
        MessagePart::Kind kind;
        QString fileName;
        QString contentId;
        QString text;
        QByteArray data;
    };
    struct Case {
        const char* file;
        QList<Leaf> leaves;
        // Held apart from the number of leaves of kind Attachment, because the two can differ: the
        // forwarded message is a leaf of that kind, yet the count for it is 0.
        int attachments;
    };
    using K = MessagePart::Kind;
    const QByteArray pdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n");
    // Contains NUL bytes, so it needs bytesOf; the PDF bytes have none and can use the plain
    // constructor.
    const QByteArray png = bytesOf("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR");
    // No line end after the last line, since in a multipart the line end before a boundary belongs
    // to the boundary.
    const QByteArray forwarded = "From: chair@example.com\r\nSubject: Minutes\r\n\r\n"
                                 "Agreed on everything.";
    const Case cases[] = {
        {"alternative.eml",
         {{u"text/plain"_s, K::Text, {}, {}, u"Plain € version"_s, {}},
          {u"text/html"_s, K::Text, {}, {}, u"<p>HTML version</p>"_s, {}}},
         0},
        // The RFC 2231 name comes in two UTF-8 pieces.
        {"mixed-attachment.eml",
         {{u"text/plain"_s, K::Text, {}, {}, u"Please find the CV attached."_s, {}},
          {u"application/pdf"_s, K::Attachment, u"résumé de José.pdf"_s, {}, {}, pdf}},
         1},
        {"inline-image.eml",
         {{u"text/html"_s, K::Text, {}, {}, u"<img src=\"cid:logo@example.com\">"_s, {}},
          {u"image/png"_s, K::Attachment, u"logo.png"_s, u"logo@example.com"_s, {}, png}},
         1},
        // A forwarded message is one leaf, carrying the whole embedded message.
        {"forwarded.eml",
         {{u"text/plain"_s, K::Text, {}, {}, u"See below."_s, {}},
          {u"message/rfc822"_s, K::Attachment, {}, {}, {}, forwarded}},
         0},
    };
    for (const Case& c : cases) {
        const MailMessage message = loaded(c.file);
        const QList<MessagePart> parts = message.parts();
        // Must be an ASSERT, because the loop below indexes the expected leaves by the number of
        // parts found.
        ASSERT_EQ(parts.size(), c.leaves.size()) << c.file;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const Leaf& want = c.leaves[i];
            EXPECT_EQ(parts[i].contentType, want.contentType) << c.file << " #" << i;
            EXPECT_EQ(parts[i].kind, want.kind) << c.file << " #" << i;
            EXPECT_EQ(parts[i].fileName, want.fileName) << c.file << " #" << i;
            EXPECT_EQ(parts[i].contentId, want.contentId) << c.file << " #" << i;
            EXPECT_EQ(parts[i].text, want.text) << c.file << " #" << i;
            EXPECT_EQ(parts[i].data, want.data) << c.file << " #" << i;
        }
        EXPECT_EQ(message.attachmentCount(), c.attachments) << c.file;
        EXPECT_EQ(message.attachments().size(), c.attachments) << c.file;
        // For a multipart the text is to be had from the parts alone; bodyLines() does not fall
        // back to the first one.
        EXPECT_TRUE(message.bodyLines().isEmpty()) << c.file;
        EXPECT_TRUE(message.contentType().startsWith(u"multipart/"_s)) << c.file;
    }
}

// The block is taken out while loading. The messages are not edited here, so the saved text is the
// input less those lines, with everything else byte for byte.
TEST(MailMessage, YMailIsgBlockAboveReceivedIsDropped) {
    struct Case {
        const char* what;
        QByteArray input;
        QByteArray saved;
    };
    const QByteArray isg = fixture("ymail-isg.eml");
    QByteArray isgRemoved = isg;
    isgRemoved.replace("X-YMailISG: abcdefghijklmnopqrstuvwxyz0123456789\r\n"
                       " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n 0123456789\r\n",
                       "");
    // If the fixture's wording changed, the replacement above would find nothing and the expected
    // text would be the input itself. This stops the test before that.
    ASSERT_NE(isgRemoved, isg);
    const QByteArray afterReceived = fixture("ymail-isg-after-received.eml");
    // What goes is the first X-YMailISG header that is followed by a line starting with a space,
    // together with all such lines. A header without a continuation is passed over, and a tab does
    // not count as one. The search ends at a line that contains "Received:", wherever in the line
    // it stands, so a block below it is kept.
    const Case cases[] = {
        {"above Received", isg, isgRemoved},
        {"below Received", afterReceived, afterReceived},
        {"the first one with a continuation goes",
         "X-YMailISG: one\r\nX-YMailISG: two\r\n cont\r\n more\r\nSubject: s\r\n\r\nb\r\n",
         "X-YMailISG: one\r\nSubject: s\r\n\r\nb\r\n"},
        {"only the first block goes", "X-YMailISG: a\n b\nX-YMailISG: c\n d\n\nbody\n",
         "X-YMailISG: c\n d\n\nbody\n"},
        {"a tab does not continue it", "X-YMailISG: a\r\n\tb\r\nSubject: s\r\n\r\nb\r\n",
         "X-YMailISG: a\r\n\tb\r\nSubject: s\r\n\r\nb\r\n"},
        {"a Received: anywhere in a line stops the scan",
         "X-Info: Received: earlier\nX-YMailISG: a\n b\n\nbody\n",
         "X-Info: Received: earlier\nX-YMailISG: a\n b\n\nbody\n"},
    };
    for (const Case& c : cases) {
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes(c.input)) << c.what;
        EXPECT_EQ(message.saveToBytes(), c.saved) << c.what;
    }

    // The neighbouring header must still be there, which shows that the cut ended at the right
    // line.
    const MailMessage message = loaded("ymail-isg.eml");
    EXPECT_FALSE(message.hasHeader(u"X-YMailISG"_s));
    EXPECT_EQ(message.header(u"X-Originating-IP"_s), u"[10.0.0.1]"_s);
    EXPECT_TRUE(loaded("ymail-isg-after-received.eml").hasHeader(u"X-YMailISG"_s));
}

// Builds a message through the setters alone, then runs the same checks on it and on its reloaded
// copy. What the setters accept has to be visible at once and also survive the trip through the
// encoded text.
TEST(MailMessage, MessageBuiltFromScratchReadsBackTheSame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"notes.txt"_s);
    {
        // The inner scope closes the file, so its contents are on disk before the message is given
        // the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file attachment\n");
    }
    // 5 * 3600 + 1800 seconds is an offset of +05:30, one that is not a whole number of hours.
    const QDateTime when(QDate(2024, 12, 14), QTime(16, 5, 9), QTimeZone(5 * 3600 + 1800));
    // Chosen to strain the encoder: an empty line, spaces at both ends of a line, and a line of 91
    // characters, longer than the 76 that quoted-printable allows, so it has to be broken softly
    // and joined again.
    const QStringList body = {u"Grüße aus Zürich,"_s, QString(), u"  indented € line "_s,
                              QString(90, u'x') + u"é"_s};
    // Holds a NUL, bytes above 0x7F and a CRLF, all of which must come back unchanged and not be
    // treated as text.
    const QByteArray binary = bytesOf("\x00\x01\xfe\xff\r\n");

    MailMessage message;
    message.setFrom(u"Zoë Ærøskøbing <zoe@example.dk>"_s);
    message.setTo({u"\"Doe, John\" <john@example.com>"_s, u"bob@example.net"_s});
    message.setCc({u"Ça Va <cava@example.fr>"_s});
    message.setSubject(u"Überraschung: 日本語の件名 with a long tail to force folding"_s);
    message.setDate(when);
    message.setBodyLines(body);
    message.addMemoryAttachment(u"données €.bin"_s, binary);
    message.addFileAttachment(path);

    const QByteArray saved = message.saveToBytes();
    // Names, subject, body and file names all hold non-ASCII text here, so a single byte from 0x80
    // up would mean that one of them was written without encoding.
    for (char c : saved)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "new text is written encoded";
    EXPECT_FALSE(saved.contains("\n\n")) << "line ends are CRLF";
    // Equal counts mean that each LF has its CR before it.
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));

    const MailMessage again = reloaded(message);
    // The list holds pointers, so the messages themselves are not copied and the checks run on the
    // originals.
    for (const MailMessage* m : std::initializer_list<const MailMessage*>{&message, &again}) {
        EXPECT_EQ(m->from(), u"Zoë Ærøskøbing <zoe@example.dk>"_s);
        EXPECT_EQ(m->to(),
                  (QStringList{u"\"Doe, John\" <john@example.com>"_s, u"bob@example.net"_s}));
        EXPECT_EQ(m->cc(), QStringList{u"Ça Va <cava@example.fr>"_s});
        EXPECT_EQ(m->subject(), u"Überraschung: 日本語の件名 with a long tail to force folding"_s);
        EXPECT_EQ(m->date(), when);
        EXPECT_EQ(m->contentType(), u"multipart/mixed"_s);
        const QList<MessagePart> parts = m->parts();
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0].kind, MessagePart::Kind::Text);
        EXPECT_EQ(parts[0].charset, u"utf-8"_s);
        // The part's text ends with a line feed, so split() yields one more, empty entry after the
        // last line. The expected list gets the same.
        EXPECT_EQ(parts[0].text.split(u'\n'), body + QStringList{QString()});
        EXPECT_EQ(parts[1].fileName, u"données €.bin"_s);
        // No type was given for this attachment, so it has the general binary one. The file below
        // is reported as text/plain, also without being told.
        EXPECT_EQ(parts[1].contentType, u"application/octet-stream"_s);
        EXPECT_EQ(parts[1].transferEncoding, u"base64"_s);
        EXPECT_EQ(parts[1].data, binary);
        EXPECT_EQ(parts[2].fileName, u"notes.txt"_s);
        EXPECT_EQ(parts[2].contentType, u"text/plain"_s);
        EXPECT_EQ(parts[2].data, QByteArray("file attachment\n"));
        EXPECT_EQ(m->attachmentCount(), 2);
    }
    // Index 1 among the attachments is part 2 of the message, because the body is not counted as
    // an attachment.
    EXPECT_EQ(message.attachments().at(1).sourcePath, path);
}

// The charset and the transfer encoding can be set before or after the text. Each case edits a new
// message, looks for a piece of the encoded body in the saved bytes, and then checks that reading
// gives back the lines.
TEST(MailMessage, BodyCharsetAndEncodingFollowTheSetters) {
    const QStringList body = {u"Grüße aus Zürich, bis bald!"_s, u"second line"_s};
    const QStringList shortBody = {u"Grüße"_s};
    struct Case {
        const char* what;
        std::function<void(MailMessage&)> edit;
        QStringList lines;
        QString charset;
        QString encoding;
        // A fragment that must occur in the saved text, not the complete body.
        QByteArray bodyBytes;
    };
    // Without a chosen encoding, the share of non-ASCII bytes decides. The longer body has just
    // three such letters in its first line and stays readable as quoted-printable. "Grüße" is 7
    // bytes in UTF-8, 4 of them above 0x7F, so base64 is used.
    const Case cases[] = {
        {"UTF-8, quoted-printable for mostly ASCII text",
         [&](MailMessage& m) { m.setBodyLines(body); }, body, u"utf-8"_s, u"quoted-printable"_s,
         "Gr=C3=BC=C3=9Fe aus Z=C3=BCrich, bis bald!\r\nsecond line"},
        {"UTF-8, base64 for mostly 8-bit text", [&](MailMessage& m) { m.setBodyLines(shortBody); },
         shortBody, u"utf-8"_s, u"base64"_s, "R3LDvMOfZQo="},
        {"charset and encoding chosen first",
         [&](MailMessage& m) {
             // Both choices are made while there is no text yet and must still hold when it
             // arrives. They also override the rule that would pick an encoding from the text.
             m.setCharset(u"iso-8859-1"_s);
             m.setTransferEncoding(u"base64"_s);
             m.setBodyLines(shortBody);
         },
         shortBody, u"iso-8859-1"_s, u"base64"_s, "R3L832UK"},
        {"a charset changed after the text keeps the text",
         [&](MailMessage& m) {
             m.setBodyLines(body);
             // The text is already encoded as UTF-8 at this point and has to be encoded anew: ü
             // changes from =C3=BC to =FC. Changing just the charset label would make the body
             // read back wrongly.
             m.setCharset(u"iso-8859-1"_s);
         },
         body, u"iso-8859-1"_s, u"quoted-printable"_s, "Gr=FC=DFe aus Z=FCrich"},
        {"plain ASCII needs no encoding",
         [&](MailMessage& m) { m.setBodyLines({u"just ascii"_s}); },
         {u"just ascii"_s},
         u"utf-8"_s,
         QString(),
         "\r\n\r\njust ascii\r\n"},
    };
    for (const Case& c : cases) {
        MailMessage message;
        c.edit(message);
        const QByteArray saved = message.saveToBytes();
        EXPECT_TRUE(saved.contains(c.bodyBytes)) << c.what << "\n" << saved.data();
        const MailMessage again = reloaded(message);
        EXPECT_EQ(again.charset(), c.charset) << c.what;
        // For plain ASCII the expected value is a null string, which means that no transfer
        // encoding is declared.
        EXPECT_EQ(again.transferEncoding(), c.encoding) << c.what;
        EXPECT_EQ(again.bodyLines(), c.lines) << c.what;
        // Setting a body must not turn the message into a multipart.
        EXPECT_TRUE(again.parts().isEmpty()) << c.what;
    }
}

// The first part added to a plain message turns it into a multipart/mixed, with the former body as
// part 0. Message headers such as the subject stay on the outside.
TEST(MailMessage, AddingPartsMakesTheBodyTheFirstPart) {
    // This body is quoted-printable in ISO-8859-1, so its own charset and encoding must move into
    // the first part with it or the accents would be lost.
    MailMessage message = loaded("qp-latin1.eml");
    message.addTextPart(u"<p>Café</p>"_s, u"text/html"_s);
    message.addMemoryAttachment(u"a.txt"_s, "abc", u"text/plain"_s);
    const MailMessage reread = reloaded(message);
    for (const MailMessage* m : std::initializer_list<const MailMessage*>{&message, &reread}) {
        EXPECT_EQ(m->contentType(), u"multipart/mixed"_s);
        EXPECT_TRUE(m->bodyLines().isEmpty());
        EXPECT_EQ(m->subject(), u"Menu"_s);
        const QList<MessagePart> parts = m->parts();
        ASSERT_EQ(parts.size(), 3);
        // The same two lines that bodyLines() gave before, now as one string with a line feed
        // after each, the last included.
        EXPECT_EQ(parts[0].text,
                  u"Café crème et crêpes, une très longue ligne qui continue ici.\nFin \n"_s);
        EXPECT_EQ(parts[1].contentType, u"text/html"_s);
        EXPECT_EQ(parts[1].text, u"<p>Café</p>"_s);
        // A text part with a file name is an attachment.
        EXPECT_EQ(parts[2].kind, MessagePart::Kind::Attachment);
        EXPECT_EQ(parts[2].data, QByteArray("abc"));
        EXPECT_EQ(m->attachmentCount(), 1);
    }

    // An alternative body stays whole inside the new multipart/mixed.
    MailMessage alternative = loaded("alternative.eml");
    alternative.addMemoryAttachment(u"b.bin"_s, "xyz");
    const MailMessage again = reloaded(alternative);
    const QList<MessagePart> parts = again.parts();
    // Three leaves: the two alternatives and the new attachment. The flattening is in the view
    // that parts() gives; the saved text still has the alternative nested inside.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].contentType, u"text/plain"_s);
    EXPECT_EQ(parts[1].contentType, u"text/html"_s);
    EXPECT_EQ(parts[2].fileName, u"b.bin"_s);
    EXPECT_TRUE(again.saveToBytes().contains("multipart/alternative"));
}

// Each input is damaged in a way that an edit could make worse. After a new subject and an
// attachment, the saved text has to be one that loading understands, which means that the header
// block is closed properly and the boundary written is the one read back.
TEST(MailMessage, EditedBrokenMailReadsBack) {
    // Inputs with a NUL byte go through bytesOf, because the conversion from a plain literal would
    // cut them off there. The others convert directly.
    const QByteArray inputs[] = {
        // The boundary parameter cannot be read, so the multipart has no parts.
        "Subject: s\nContent-Type: multipart/mixed; bo\x9a\x9aundary=o\n\n--o\n"
        "Content-Type: text/plain\n\nx\n--o--\n",
        // Content types that disagree: the parts are split at one boundary, written with another.
        bytesOf("Subject: s\nContent-Type: multipart/mixed; le.org>\nContent-Type: "
                "multipart/mixed; boundary=o\0junk\nContent-Type: multipart/alternative; "
                "boundary=i\n\n--o\nContent-Type: text/plain\n\nx\n--o--\n"),
        // A forwarded message inside uses the same boundary as the message around it.
        "Subject: s\nContent-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: "
        "message/rfc822\n\nSubject: inner\nContent-Type: multipart/mixed; boundary=o\n\n--o\n"
        "Content-Type: text/plain\n\ny\n--o--\n\n--o--\n",
        // A parameter that cannot be read back would hide the boundary written after it.
        "Subject: s\nContent-Type: multipart/mixed; boundar\x85=\"\"\"\"\n\nbody\n",
        // The last header has no line end.
        "From: a@example.org\r\nX-Last: cut off",
        // No header at all.
        "just some words\n",
        // White space before the colon, and a NUL byte inside a header.
        bytesOf("Subject :old\r\nFrom: a@example.org\0junk\r\nTo: b@example.org\r\n\r\nx\r\n"),
        // A bare CR inside the subject's value, as a fuzzer found it, and a bare LF line end
        // among CRLF ones.
        "Subject: Yate:*Fri, 93 Dec 2024 07 Dec 2024 07:00:00 +0000\rentl y-To: x\r\n"
        "From: a@example.org\r\n\r\nx\r\n",
        "Subject: one\rtwo\rthree\nFrom: a@example.org\r\n\r\nx\r\n",
        "From: a@example.org\r\nSubject: old\n\tfolded\r\nTo: b@example.org\r\n\r\nx\r\n",
        "Subject: old\r\r\nFrom: a@example.org\r\n\r\nx\r\n",
        // A parameter value that starts like an encoded word and holds a quote: written back
        // as it was read, it would swallow the boundary written after it.
        "Content-Type:multipart/mixed;b==?\xff\"",
        // A parameter name near the line length whose value must be encoded.
        "Content-Type: multipart/mixed; boundary=o; "
        "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII*=UTF-8''%C3%A9"
        "\n\n--o\nContent-Type: text/plain\n\nx\n--o--\n",
        // A message inside whose empty multipart has the same boundary as the one around it.
        "Content-Type:multipart/mixed;boundary=o\n\n--o\nContent-Type:message/rfc822\n\n"
        "Content-Type:multipart/d;boundary=o",
        // A line that starts with its colon is read as a header without a name.
        "From: a@example.org\r\n: nameless\r\nSubject: old\r\n\r\nx\r\n",
        "Content-Type: text/plain\n\tX-A\n: 07 Dec 2024\nCc: c@example.org\n\nx\n",
        // The same after a second Content-Type header.
        "Content-Type: text/plain\nContent-Type: multipart/mixed; boundary=o; "
        "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII*=UTF-8''%C3%A9"
        "\n\n--o\nContent-Type: text/plain\n\nx\n--o--\n",
    };
    for (const QByteArray& input : inputs) {
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes(input));
        // Two edits that touch different places: the subject replaces a header that may be damaged
        // itself, and the attachment needs a multipart with a working boundary.
        message.setSubject(u"edited"_s);
        message.addMemoryAttachment(u"a.bin"_s, "abc");
        const MailMessage again = reloaded(message);
        EXPECT_EQ(again.subject(), u"edited"_s) << input.data();
        // Exactly one: the attachment must be neither swallowed by a damaged part nor joined by
        // another made from the remains.
        EXPECT_EQ(again.attachmentCount(), 1) << input.data();
        // value(0) gives an empty attachment when the list is empty, so the check fails without
        // ending the program.
        EXPECT_EQ(again.attachments().value(0).data, QByteArray("abc")) << input.data();
    }
}

TEST(MailMessage, HeadersAreSetReplacedAndRemoved) {
    // X-Tag occurs twice, in different case and with another header between, so an edit that stops
    // at the first match or compares exactly would leave one behind.
    const QByteArray source = "Subject: s\r\nX-Tag: one\r\nX-Other: o\r\nx-tag: two\r\n"
                              "Content-Type: text/plain\r\n\r\nbody\r\n";
    // The edit works on the message, while name, value and count say what has to be found
    // afterwards, both by reading the message back and by looking at the saved bytes.
    struct Case {
        const char* what;
        std::function<void(MailMessage&)> edit;
        QString name;
        QString value; // empty: the header is gone
        int count;     // how many such headers the saved text has
    };
    // In the line break case the header asked about is Bcc and not X-Evil: the value must stay one
    // header, so no Bcc may appear. The content type case expects a count of 1, so the old
    // text/plain header is replaced and not joined by a second.
    const Case cases[] = {
        {"set replaces every header of the name",
         [](MailMessage& m) { m.setHeader(u"X-TAG"_s, u"three"_s); }, u"X-Tag"_s, u"three"_s, 1},
        {"set adds a missing header", [](MailMessage& m) { m.setHeader(u"X-New"_s, u"fresh"_s); },
         u"x-new"_s, u"fresh"_s, 1},
        {"remove takes every header of the name",
         [](MailMessage& m) { m.removeHeader(u"x-tag"_s); }, u"X-Tag"_s, QString(), 0},
        {"non-ASCII text survives saving",
         [](MailMessage& m) { m.setHeader(u"X-Note"_s, u"naïve – ☃"_s); }, u"X-Note"_s,
         u"naïve – ☃"_s, 1},
        {"a line break cannot start another header",
         [](MailMessage& m) { m.setHeader(u"X-Evil"_s, u"a\r\nBcc: victim@example.com"_s); },
         u"Bcc"_s, QString(), 0},
        {"the content type is one header on the body",
         [](MailMessage& m) { m.setHeader(u"Content-Type"_s, u"text/html; charset=utf-8"_s); },
         u"Content-Type"_s, u"text/html; charset=utf-8"_s, 1},
    };
    for (const Case& c : cases) {
        MailMessage message;
        ASSERT_TRUE(message.loadFromBytes(source));
        c.edit(message);
        const MailMessage again = reloaded(message);
        EXPECT_EQ(again.header(c.name), c.value) << c.what;
        EXPECT_EQ(again.hasHeader(c.name), !c.value.isEmpty()) << c.what;
        // headerBlock reads the saved bytes without the message class, so a header written twice
        // is counted even where header() would return just one value.
        const auto block = headerBlock(message.saveToBytes());
        const auto named = std::count_if(block.begin(), block.end(), [&](const auto& h) {
            return h.first.compare(c.name, Qt::CaseInsensitive) == 0;
        });
        EXPECT_EQ(named, c.count) << c.what;
        // The raw list is what is written, in the order it is written.
        EXPECT_EQ(message.rawHeaders(), block) << c.what;
        // Changing headers must leave the body alone, even when its content type becomes
        // text/html.
        EXPECT_EQ(again.bodyLines(), QStringList{u"body"_s}) << c.what;
    }

    MailMessage untouched;
    ASSERT_TRUE(untouched.loadFromBytes(source));
    // Removing a header that is not there must not make the message count as edited, since the
    // bytes would then be written anew.
    untouched.removeHeader(u"X-Missing"_s);
    EXPECT_EQ(untouched.saveToBytes(), source) << "removing nothing is no change";
}

TEST(MailMessage, DateIsWrittenWithItsOffsetOrRemoved) {
    MailMessage message = loaded("plain-ascii.eml");
    // -(3 * 3600 + 1800) seconds is -03:30. The sign applies to hours and minutes together.
    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone(-(3 * 3600 + 1800)));
    message.setDate(when);
    // The date is written with the clock time and offset it was given, not as 06:34:05 in UTC. The
    // weekday is worked out from the date.
    EXPECT_EQ(message.dateText(), u"Thu, 02 Jan 2025 03:04:05 -0330"_s);
    EXPECT_EQ(reloaded(message).date(), when);
    // An invalid date is the way to take the header out.
    message.setDate(QDateTime());
    EXPECT_FALSE(reloaded(message).hasHeader(u"Date"_s));
    EXPECT_FALSE(message.date().isValid());
}

// noDecode leaves encoded words and body encoding as they stand in the mail. noEncode writes the
// given text without encoding it. Both are set before loading here.
TEST(MailMessage, RawModesKeepTextAsItIs) {
    MailMessage words;
    words.noDecode = true;
    ASSERT_TRUE(words.loadFromBytes(fixture("encoded-words.eml")));
    EXPECT_EQ(words.subject(), u"=?UTF-8?B?w4ljb2xl?= =?UTF-8?Q?_d'=C3=A9t=C3=A9?= "
                               u"=?ISO-8859-1?Q?_=E0_Gen=E8ve?="_s);
    EXPECT_EQ(words.from(), u"=?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>"_s);
    // Even without decoding, the header is still taken apart into name and address.
    EXPECT_EQ(words.fromAddress(), u"joerg@example.de"_s);

    MailMessage quoted;
    quoted.noDecode = true;
    ASSERT_TRUE(quoted.loadFromBytes(fixture("qp-latin1.eml")));
    // The soft line break is not undone, so the line that reads as one when decoded is two here,
    // the first ending in "=", and the trailing space stays "=20".
    EXPECT_EQ(quoted.bodyLines(),
              (QStringList{u"Caf=E9 cr=E8me et cr=EApes, une tr=E8s longue ligne qui continue ="_s,
                           u"ici."_s, u"Fin=20"_s}));

    MailMessage korean;
    korean.noDecode = true;
    ASSERT_TRUE(korean.loadFromBytes(fixture("euckr-raw-subject.eml")));
    // Each raw byte becomes the character with the same number, so toLatin1() gives back the
    // original bytes, whatever charset the message declares.
    EXPECT_EQ(korean.subject().toLatin1(), QByteArray("\xc7\xd1\xb1\xdb \xc1\xa6\xb8\xf1"));

    MailMessage raw;
    raw.noEncode = true;
    ASSERT_TRUE(raw.loadFromBytes(fixture("qp-latin1.eml")));
    // Neither the é nor the "=?" that looks like the start of an encoded word may be escaped: é is
    // written as the single byte E9.
    raw.setSubject(u"Caf\u00e9 =?x?"_s);
    // The text is given already in quoted-printable. The loaded message still declares that
    // encoding and its charset, so a normal read at the end decodes it to "Café au lait".
    raw.setBodyLines({u"Caf=E9 au lait"_s});
    const QByteArray saved = raw.saveToBytes();
    EXPECT_TRUE(saved.contains("Subject: Caf\xe9 =?x?\r\n")) << saved.data();
    EXPECT_TRUE(saved.contains("\r\n\r\nCaf=E9 au lait\r\n")) << saved.data();
    EXPECT_EQ(reloaded(raw).bodyLines(), QStringList{u"Café au lait"_s});
}

// Goes through copying, assigning, moving and clearing. After each step one object is changed and
// the other is checked, so any state shared between them would show.
TEST(MailMessage, CopiesAreIndependent) {
    const MailMessage original = loaded("mixed-attachment.eml");
    // Kept from before the copy exists, so that a change made through the copy can be seen in the
    // original's bytes too.
    const QByteArray before = original.saveToBytes();

    MailMessage copy(original);
    copy.setSubject(u"changed"_s);
    copy.addMemoryAttachment(u"extra.bin"_s, "x");
    EXPECT_EQ(original.subject(), u"CV attached"_s);
    EXPECT_EQ(original.attachmentCount(), 1);
    EXPECT_EQ(original.saveToBytes(), before);

    MailMessage assigned;
    assigned = copy;
    // Changes the source after the assignment; the assigned message must keep the earlier subject.
    copy.setSubject(u"changed again"_s);
    EXPECT_EQ(assigned.subject(), u"changed"_s);
    // The one attachment from the fixture and the one added to the copy.
    EXPECT_EQ(assigned.attachmentCount(), 2);

    MailMessage moved(std::move(assigned));
    EXPECT_EQ(moved.subject(), u"changed"_s);
    EXPECT_TRUE(assigned.subject().isEmpty()); // NOLINT: a moved-from message is empty
    // A message that was moved from can be filled again like a new one.
    assigned.setSubject(u"reused"_s);
    EXPECT_EQ(reloaded(assigned).subject(), u"reused"_s);

    // Clearing drops the kept bytes as well as the parts, so there is nothing left to save.
    moved.clear();
    EXPECT_TRUE(moved.saveToBytes().isEmpty());
    EXPECT_TRUE(moved.parts().isEmpty());
}

TEST(MailMessage, FilesLoadAndSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MailMessage message;
    ASSERT_TRUE(message.loadFromFile(fixturePath("lf-only.eml")));
    // With an edit the text is written anew, so the file holds what the message produces and not
    // just the bytes it was loaded from.
    message.setSubject(u"Saved"_s);
    const QString path = dir.filePath(u"out.eml"_s);
    ASSERT_TRUE(message.saveToFile(path));
    MailMessage again;
    ASSERT_TRUE(again.loadFromFile(path));
    EXPECT_EQ(again.subject(), u"Saved"_s);
    EXPECT_EQ(again.bodyLines(), (QStringList{u"First line"_s, u"Second é line"_s}));
    // The message still holds the mail from the load before. A failed load must empty it, so that
    // old contents cannot be mistaken for those of the missing file.
    EXPECT_FALSE(again.loadFromFile(dir.filePath(u"missing.eml"_s)));
    EXPECT_TRUE(again.subject().isEmpty());
}

TEST(MailMessage, RecipientListsSplitOutsideQuotesAndBrackets) {
    struct Case {
        QString text;
        QStringList recipients;
    };
    const Case cases[] = {
        {u"\"Doe, John\" <john@example.com>, bob@example.net"_s,
         {u"\"Doe, John\" <john@example.com>"_s, u"bob@example.net"_s}},
        {u"\"Say \\\"hi, there\\\"\" <q@example.com>,d@example.com"_s,
         {u"\"Say \\\"hi, there\\\"\" <q@example.com>"_s, u"d@example.com"_s}},
        {u"<odd,part@example.com>, c@example.com"_s,
         {u"<odd,part@example.com>"_s, u"c@example.com"_s}},
        {u"x@example.com (Smith, J), y@example.com"_s,
         {u"x@example.com (Smith, J)"_s, u"y@example.com"_s}},
        {u" a@example.com ,, b@example.com , "_s, {u"a@example.com"_s, u"b@example.com"_s}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailMessage::splitRecipients(c.text), c.recipients) << c.text.toStdString();
        // Joining and splitting again must give the same list, so the joined form can be stored in
        // a header and read back without loss.
        EXPECT_EQ(MailMessage::splitRecipients(MailMessage::joinRecipients(c.recipients)),
                  c.recipients)
            << c.text.toStdString();
    }
    // Joining cleans up as splitting does: outer spaces go, and the empty entry leaves no extra
    // comma.
    EXPECT_EQ(MailMessage::joinRecipients({u" a@x.org "_s, QString(), u"b@y.org"_s}),
              u"a@x.org, b@y.org"_s);
}

TEST(MailMessage, AdjacentEncodedWordsInAStatefulCharsetAllDecode) {
    // Two ISO-2022-JP words, each switching to JIS X 0208 and back, as Japanese mailers fold
    // a long subject.
    MailMessage message;
    ASSERT_TRUE(message.loadFromBytes(
        "Subject: =?iso-2022-jp?B?GyRCRnxLXDhsJE43b0w+IUolNSVWJTglJyUvJUghSyEhJTkbKEI=?=\r\n"
        "\t=?iso-2022-jp?B?GyRCJVElYCVhITwlayRHJE8kIiRqJF4kOyRzISobKEI=?= tail\r\n"
        "\r\nbody\r\n"));
    // The fold between the two encoded words disappears, as white space between such words is not
    // part of the text. The space before "tail" stays, because a plain word follows.
    EXPECT_EQ(message.subject(),
              u"日本語の件名（サブジェクト）　スパムメールではありません！ tail"_s);
}

// Mailers may cut a text between any two bytes, so neighbouring words of one charset are put
// together as bytes before they are turned into characters. Decoding word by word would give
// replacement characters at the cut.
TEST(MailMessage, AdjacentEncodedWordsJoinTheirBytesBeforeDecoding) {
    const QString expected = u"Grüße aus München – 日本語テスト 😀"_s;
    // 😀 is the pair D83D DE00 in UTF-16, so in the surrogate case neither word holds a full
    // character. Words in different charsets cannot be joined as bytes and are decoded one by one,
    // and plain text between two words keeps its spaces. Charset and encoding labels match in
    // either case.
    const struct {
        const char* what;
        QByteArray value;
        QString text;
    } cases[] = {
        {"split at a character boundary",
         "=?UTF-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4g4oCTIA==?=\r\n"
         " =?UTF-8?B?5pel5pys6Kqe44OG44K544OIIPCfmIA=?=",
         expected},
        {"split inside a UTF-8 sequence",
         "=?UTF-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4g4oCTIOaXpeacrOiqnuODhuOCueM=?=\r\n"
         " =?UTF-8?B?g4gg8J+YgA==?=",
         expected},
        {"split inside the encoding of a character outside the BMP",
         "=?UTF-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4g4oCTIOaXpeacrOiqnuODhuOCueODiCDwnw==?=\r\n"
         "\t=?UTF-8?B?mIA=?=",
         expected},
        {"Q and B mixed, lower-case labels",
         "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen_=E2=80=93_=E6=97=A5=E6=9C=AC=E8=AA=9E"
         "=E3=83=86=E3=82=B9=E3?= =?utf-8?b?g4gg8J+YgA==?=",
         expected},
        {"UTF-16 split between the halves of a surrogate pair",
         "=?UTF-16BE?B?AHjYPQ==?= =?UTF-16BE?B?3gAAeQ==?=", u"x😀y"_s},
        {"different charsets side by side", "=?ISO-8859-1?Q?caf=E9_?= =?UTF-8?B?5pel5pys?= end",
         u"café 日本 end"_s},
        {"text between words is kept", "=?UTF-8?Q?a?= and =?UTF-8?Q?b?=", u"a and b"_s},
        {"a stateful charset",
         "=?iso-2022-jp?B?GyRCRnxLXDhsGyhC?= =?iso-2022-jp?B?GyRCJUYlOSVIGyhC?=",
         u"日本語テスト"_s},
    };
    for (const auto& c : cases) {
        MailMessage message;
        // The same value is placed in the subject and in the quoted name of the second recipient,
        // so address headers are held to the same rule. Encoded words inside quotes are decoded
        // too, although RFC 2047 does not allow them there. The first recipient's name is itself
        // split over a fold.
        ASSERT_TRUE(message.loadFromBytes("Subject: " + c.value +
                                          "\r\nTo: =?UTF-8?Q?J=C3=B6?=\r\n"
                                          " =?UTF-8?B?cmc=?= <j@example.org>, \"" +
                                          c.value + "\" <k@example.org>\r\n\r\nbody\r\n"));
        EXPECT_EQ(message.subject(), c.text) << c.what;
        EXPECT_EQ(message.to().value(0), u"Jörg <j@example.org>"_s) << c.what;
        // Takes the part before " <" and removes the quotes, so just the decoded name is compared,
        // whether or not it is returned in quotes.
        EXPECT_EQ(message.to().value(1).section(u" <"_s, 0, 0).remove(u'"'), c.text) << c.what;
    }
}
