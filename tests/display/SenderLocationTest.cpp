// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/SenderLocation.h"

#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <QFile>
#include <gtest/gtest.h>
#include <zip.h>

using namespace qp;
using namespace qp::display;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checks how a message's header lines become a small HTML page about the sender's country. The
// tests follow the data: headers are split into lines, a relay address and host are picked from
// the Received lines, the address text becomes a comparable value, a range table yields the
// country, and the page replaces the header lines. The tables are generated here and zipped under
// the names the lookups open, ipv4.ini and ipv6.ini, in the test context's folder. A lookup test
// must therefore write its archive before it asks for a country, and may replace it later to ask
// again.
struct Entry {
    const char* name;
    QByteArray data;
};

// Writes a ZIP archive with libzip, the entries in the given order.
void writeZip(const QString& path, const std::vector<Entry>& entries, bool deflate = true) {
    int code = 0;
    // ZIP_TRUNCATE discards an archive already at this path, so a test can write the same name
    // again and find only the new entries in it.
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // A failed ASSERT returns from this helper only. The calling test runs on and then also
    // reports whatever it finds without a finished archive.
    ASSERT_NE(archive, nullptr) << code;
    for (const Entry& e : entries) {
        // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it. The
        // bytes are read as late as zip_close, so the entries must stay alive and unchanged until
        // then, which the const reference to the caller's list ensures.
        zip_source_t* source =
            zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The archive reaches the disk only here. Without the close there would be nothing for a
    // lookup to open.
    ASSERT_EQ(zip_close(archive), 0);
}

// The last line gets no line break, so a table ends directly after its final country code; the
// variant with a closing break has its own check further down.
QByteArray joined(const QList<QByteArray>& lines) {
    return lines.join("\r\n");
}

// An IPv4 table over every first number 1..223 with gaps: a.0-31, a.64-95, a.128-159 and
// a.192-223 (second part) are ranges of DE, GB, KR and XK; the first number 50 uses a code the
// country list lacks. About 900 lines, so the start estimate and the step back both work.
QByteArray ipv4Table() {
    // The first line is the date label, not a range. Ranges start at index 1, and the lookup hands
    // the label back separately.
    QList<QByteArray> lines{"06-2026"};
    const char* codes[] = {"DE", "GB", "KR", "XK"};
    for (int a = 1; a <= 223; ++a) {
        for (int b = 0; b < 4; ++b) {
            lines << QByteArray::number(a) + '.' + QByteArray::number(b * 64) + ".0.0," +
                         QByteArray::number(a) + '.' + QByteArray::number(b * 64 + 31) +
                         ".255.255-" + (a == 50 ? "ZZ" : codes[b]);
        }
    }
    return joined(lines);
}

// An IPv6 table: the IPv4-mapped block, then 2001:db8:k::/48 for even k below 600 (odd k are
// gaps), coded JP, US and FR in turn.
QByteArray ipv6Table() {
    // The mapped block has zeros in its first five groups, so it sorts below 2001: and has to come
    // first to keep the table ascending.
    QList<QByteArray> lines{"06-2026", "::ffff:0.0.0.0,::ffff:255.255.255.255-A1"};
    const char* codes[] = {"JP", "US", "FR"};
    // Counting to 598 in steps of 2 gives 300 ranges. The last group is 598 = 0x256, and (598 / 2)
    // % 3 = 2 selects FR, which is why the lookup test expects France at 2001:db8:256 and nothing
    // at 2001:db8:257. Each line takes over 50 bytes, so the table also clears the 10,000-byte
    // floor.
    for (int k = 0; k < 600; k += 2) {
        const QByteArray group = QByteArray::number(k, 16);
        lines << "2001:db8:" + group + "::,2001:db8:" + group + ":ffff:ffff:ffff:ffff:ffff-" +
                     codes[(k / 2) % 3];
    }
    return joined(lines);
}

// The first entry padded to exactly `size` bytes by lengthening the date label.
QByteArray sizedTable(const QByteArray& label, const QList<QByteArray>& ranges, qsizetype size) {
    QByteArray body;
    for (const QByteArray& r : ranges)
        body += "\r\n" + r;
    // With the 7-byte label "06-2026", one 24-byte range plus its line break and a size of 10000,
    // the filler is 10000 - 7 - 26 = 9967 bytes. The size must be at least label plus body; with a
    // smaller one the filler is empty and the result comes out too long.
    return label + QByteArray(size - label.size() - body.size(), 'x') + body;
}

// Passing an error pointer reverses the expectation: with it the lookup has to fail, without it
// the lookup has to succeed. An unknown country is still a success and comes back as "?".
QString ipv4Country(test::TestContext& t, const QString& address, QString* error = nullptr) {
    QString label, country;
    EXPECT_EQ(findIPv4Country(*t, address, label, country, error), error == nullptr)
        << address.toStdString();
    return country;
}

} // namespace

// ---- The Received-header walk ---------------------------------------------------------------

TEST(SenderLocation, ReceivedHeaderWalk) {
    struct Case {
        const char* what;
        QStringList lines; // header lines, top to bottom
        // Either field is "?" when the walk finds nothing for it.
        QString address, host;
        bool ipv6;
    };
    const Case cases[] = {
        {"public relay above a 127.0.0.1 line; host from the lower line",
         {u"Received: from mail.example.org (mail.example.org [203.0.113.5]) by mx"_s,
          u"Received: from localhost (localhost [127.0.0.1]) by mx.example.org"_s},
         u"203.0.113.5"_s,
         u"localhost"_s,
         false},
        {"from X ([a.b.c.d])",
         {u"Received: from relay.example.net ([192.0.2.1]) by mx"_s},
         u"192.0.2.1"_s,
         u"relay.example.net"_s,
         false},
        {"from X (Y [a.b.c.d])",
         {u"Received: from helo.name (real.example.net [192.0.2.2])"_s},
         u"192.0.2.2"_s,
         u"real.example.net"_s,
         false},
        {"from X (Y) (a.b.c.d)",
         {u"Received: from helo.name (real.example.net) (192.0.2.3)"_s},
         u"192.0.2.3"_s,
         u"real.example.net"_s,
         false},
        {"HELO and one character dropped; user@ dropped from the address",
         {u"Received: from unknown (HELO mail.example.com) (joe@192.0.2.4)"_s},
         u"192.0.2.4"_s,
         u"mail.example.com"_s,
         false},
        {"a trailing dot dropped",
         {u"Received: from mail-f41.google.com (mail-f41.google.com. [209.85.220.41])"_s},
         u"209.85.220.41"_s,
         u"mail-f41.google.com"_s,
         false},
        {"a host of one character keeps its dot",
         {u"Received: from a (. [192.0.2.5])"_s},
         u"192.0.2.5"_s,
         u"."_s,
         false},
        {"a port after the IPv4 address is cut",
         {u"Received: from a (b [192.0.2.6:2525])"_s},
         u"192.0.2.6"_s,
         u"b"_s,
         false},
        {"a line with '<' is ignored entirely",
         {u"Received: from a (b [198.51.100.1])"_s,
          u"Received: from c (d [192.0.2.9]) for <me@example.org>"_s},
         u"198.51.100.1"_s,
         u"b"_s,
         false},
        {"a bracketed name is no address; the address so far stays",
         {u"Received: from c (d [mail.local])"_s,
          u"Received: from localhost (localhost [127.0.0.1])"_s},
         u"127.0.0.1"_s,
         u"localhost"_s,
         false},
        {"the host comes from the lowest line that names one, even a skipped one",
         {u"Received: from a (b [198.51.100.3])"_s, u"Received: from c (d [mail.local])"_s},
         u"198.51.100.3"_s,
         u"d"_s,
         false},
        {"the walk stops at the first public address from the bottom",
         {u"Received: from top (top [198.51.100.4])"_s,
          u"Received: from low (low [198.51.100.5])"_s},
         u"198.51.100.5"_s,
         u"low"_s,
         false},
        {"IPv6 in brackets; no port cut",
         {u"Received: from mx (mx.example [2001:db8::25])"_s},
         u"2001:db8::25"_s,
         u"mx.example"_s,
         true},
        {"IPv6 with the IPv6: prefix stays as written",
         {u"Received: from mx (mx.example [IPv6:2001:db8::25])"_s},
         u"IPv6:2001:db8::25"_s,
         u"mx.example"_s,
         true},
        {"tests are case-sensitive",
         {u"received: from a (b [192.0.2.1])"_s},
         u"?"_s,
         u"?"_s,
         false},
        {"surrounding blanks are trimmed",
         {u"   Received: from a (b [192.0.2.7])  "_s},
         u"192.0.2.7"_s,
         u"b"_s,
         false},
        {"an unclosed second bracket keeps the rest",
         {u"Received: from a (b) (192.0.2.8"_s},
         u"192.0.2.8"_s,
         u"b"_s,
         false},
        {"([ without ] gives no address but a host",
         {u"Received: from a ([192.0.2.1"_s},
         u"?"_s,
         u"a"_s,
         false},
        {"qmail and Postfix local lines give nothing",
         {u"Received: (qmail 1234 invoked from network); 1 Jan 2024"_s,
          u"Received: by mail.example.org (Postfix, from userid 1000) id ABC"_s},
         u"?"_s,
         u"?"_s,
         false},
        {"continuation lines and other headers are not Received lines",
         {u"Subject: from a (b [192.0.2.1])"_s, u"\tfrom c (d [192.0.2.2])"_s},
         u"?"_s,
         u"?"_s,
         false},
        {"no header lines", {}, u"?"_s, u"?"_s, false},
    };
    for (const Case& c : cases) {
        const SenderRelay r = findSenderRelay(c.lines);
        // The text of the case is printed on failure because every row shares these source lines.
        EXPECT_EQ(r.address, c.address) << c.what;
        EXPECT_EQ(r.host, c.host) << c.what;
        EXPECT_EQ(r.ipv6, c.ipv6) << c.what;
    }
}

// Folded lines must not be joined before the walk. A Received line containing '<' is skipped
// whole, so unfolding would pull "for <...>" into the header and lose its relay.
TEST(SenderLocation, FoldedHeadersAreWalkedAsWritten) {
    // Every Received header of this message but one carries "for <...>" on a folded line; as
    // written lines, the bottom one names the first relay.
    QFile file(QString::fromUtf8(QP_TEST_FIXTURES) + u"/corpus/hard-ham-1-00210.eml"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = headerLinesOf(file.readAll());
    ASSERT_FALSE(lines.isEmpty());
    // The continuation is an element of its own and keeps its leading tab, which also stops it
    // from being taken for a Received line.
    EXPECT_TRUE(lines.contains(u"\tby proxy1.addr.com (8.11.6/8.9.1) with SMTP id g898vks91718"_s));
    const SenderRelay relay = findSenderRelay(lines);
    EXPECT_EQ(relay.address, u"202.71.153.170"_s);
    EXPECT_EQ(relay.host, u"JD1"_s);

    // The blank line ends the headers, so the body never reaches the walk. Text without any line
    // break still counts as one header line.
    EXPECT_EQ(headerLinesOf("A: 1\r\n b\nC: 2\r\n\r\nbody\r\n"),
              (QStringList{u"A: 1"_s, u" b"_s, u"C: 2"_s}));
    EXPECT_EQ(headerLinesOf("A: 1"), QStringList{u"A: 1"_s});
    EXPECT_TRUE(headerLinesOf("").isEmpty());
}

// ---- Address texts --------------------------------------------------------------------------

TEST(SenderLocation, IPv6TextFormsAndErrors) {
    struct Case {
        QString text;
        // An empty optional means that the text must be rejected.
        std::optional<IPv6Value> value;
    };
    using V = IPv6Value;
    const Case cases[] = {
        {u"2001:db8:0:0:0:0:2:1"_s, V{0x2001, 0xdb8, 0, 0, 0, 0, 2, 1}},
        {u"2001:DB8:0:0:0:0:2:ABCD"_s, V{0x2001, 0xdb8, 0, 0, 0, 0, 2, 0xabcd}},
        {u"0001:0db8:0000:0000:0000:0000:0002:ffff"_s, V{1, 0xdb8, 0, 0, 0, 0, 2, 0xffff}},
        {u"2001:db8::2:1"_s, V{0x2001, 0xdb8, 0, 0, 0, 0, 2, 1}},
        {u"::"_s, V{}},
        {u"::1"_s, V{0, 0, 0, 0, 0, 0, 0, 1}},
        {u"2001:db8::"_s, V{0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}},
        {u"1:2:3:4:5:6:7::"_s, V{1, 2, 3, 4, 5, 6, 7, 0}},
        {u"::2:3:4:5:6:7:8"_s, V{0, 2, 3, 4, 5, 6, 7, 8}},
        {u"::ffff:192.0.2.128"_s, V{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0280}},
        {u"::FfFf:0.0.0.0"_s, V{0, 0, 0, 0, 0, 0xffff, 0, 0}},
        {u"::ffff:1"_s, V{0, 0, 0, 0, 0, 0, 0xffff, 1}}, // no dots: plain groups
        // errors
        {u""_s, std::nullopt},
        {u"IPv6:2001:db8::1"_s, std::nullopt},
        {u"2001:db8:0:0:0:0:2"_s, std::nullopt}, // a missing group
        {u"1:2:3:4:5:6:7:8:9"_s, std::nullopt},  // one too many
        {u"1:2:3:4:5:6:7::8"_s, std::nullopt},   // "::" with eight groups
        {u"1::2::3"_s, std::nullopt},            // two "::"
        {u"1:::2"_s, std::nullopt},
        {u"12345::"_s, std::nullopt}, // group above FFFF
        {u"2001:db8::g"_s, std::nullopt},
        {u"2001:db8::1:"_s, std::nullopt},
        {u":1::"_s, std::nullopt},
        {u"2001:db8::1 "_s, std::nullopt},
        {u"fe80::1%eth0"_s, std::nullopt},
        {u"::ffff:192.0.2.256"_s, std::nullopt}, // dotted part above 255
        {u"::ffff:192.0.2"_s, std::nullopt},     // a missing dotted part
        {u"::ffff:192.0.2.1.5"_s, std::nullopt},
        {u"::192.0.2.1"_s, std::nullopt}, // only the ::ffff: form is read
        {u"0:0:0:0:0:ffff:192.0.2.1"_s, std::nullopt},
        {u"192.0.2.1"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseIPv6Address(c.text), c.value) << c.text.toStdString();
        // The byte overload has to agree with the QString one on good and bad input alike. The
        // temporary from toLatin1 lives until the end of the full expression, long enough for the
        // view.
        EXPECT_EQ(parseIPv6Address(QByteArrayView(c.text.toLatin1())), c.value)
            << c.text.toStdString();
    }
    // Comparison runs from the most significant group: the fourth group, 0 against 1, decides
    // before the ffff in the last one counts. Range lookups need this order.
    EXPECT_LT(*parseIPv6Address(u"2001:db8::ffff"_s), *parseIPv6Address(u"2001:db8:0:1::"_s));
    EXPECT_EQ(iPv6ErrorText(u"IPv6:::1"_s), u"'IPv6:::1' is not a valid IPv6 address"_s);
}

TEST(SenderLocation, iPv4Key) {
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {u"1.2.3.4"_s, 1002003004},
        {u"0.0.0.0"_s, 0},
        {u"223.255.255.255"_s, 223255255255},
        {u"10.0.0.1"_s, 10000000001},
        {u"010.001.002.003"_s, 10001002003}, // leading zeros as in the text
        {u"1.2000.3.4"_s, 12000003004},      // a long part is not cut: "1" "2000" "003" "004"
        {u"1.2.3"_s, std::nullopt},
        {u"1.2.3.4.5"_s, std::nullopt},
        {u"1.2.x.4"_s, std::nullopt},
        {u"1..3.4"_s, std::nullopt},
        {u"-1.2.3.4"_s, std::nullopt},
        {u"99999999999999999.0.0.0"_s, std::nullopt}, // past a 64-bit number
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(iPv4Key(text), key) << text.toStdString();
}

// ---- Range lookups --------------------------------------------------------------------------

TEST(SenderLocation, IPv4LookupAtRangeEdges) {
    test::TestContext t;
    // Compressed and stored entries must give the same answers. The second pass overwrites the
    // archive under the same context.
    for (const bool deflate : {true, false}) {
        writeZip(t.path(u"ipv4.ini"_s), {{"ipv4.txt", ipv4Table()}}, deflate);
        const std::pair<QString, QString> cases[] = {
            {u"1.0.0.0"_s, u"Germany"_s},      // first start of the table
            {u"9.31.255.255"_s, u"Germany"_s}, // an end, below 10 (scan from the top)
            {u"9.32.0.0"_s, u"?"_s},           // just past it: a gap
            {u"10.0.0.0"_s, u"Germany"_s},     // a start right after a first number changes
            {u"100.63.255.255"_s, u"?"_s},     // just before a start
            {u"100.64.0.0"_s, u"United Kingdom"_s},
            {u"150.159.255.255"_s, u"Korea, Republic of"_s},
            {u"200.192.7.7"_s, u"Kosovo"_s},
            {u"50.0.0.1"_s, u"?"_s}, // a code the country list lacks
            {u"222.223.255.255"_s, u"Kosovo"_s},
            {u"223.0.0.0"_s, u"Germany"_s},      // the estimate passes the table's end
            {u"223.223.255.255"_s, u"Kosovo"_s}, // the very last line
            {u"223.224.0.0"_s, u"?"_s},          // past the last line
            {u"255.255.255.255"_s, u"?"_s},
            {u"0.1.2.3"_s, u"?"_s}, // before the first line
            {u"?"_s, u"?"_s},
        };
        for (const auto& [address, country] : cases)
            EXPECT_EQ(ipv4Country(t, address), country) << address.toStdString() << deflate;
    }
    QString label, country;
    ASSERT_TRUE(findIPv4Country(*t, u"1.0.0.1"_s, label, country));
    EXPECT_EQ(label, u"06-2026"_s);
}

TEST(SenderLocation, IPv4AddressInsideALongerNumberDoesNotMatch) {
    // A plain text search for "1.2.3.4" would hit the second line and answer Germany, though
    // the address lies in no range.
    test::TestContext t;
    writeZip(t.path(u"ipv4.ini"_s),
             {{"ipv4.txt", sizedTable("06-2026",
                                      {"1.0.0.0,1.2.3.3-FR", "11.2.3.45,11.2.3.99-DE",
                                       "12.0.0.0,12.0.0.255-JP"},
                                      20000)}});
    EXPECT_EQ(ipv4Country(t, u"1.2.3.4"_s), u"?"_s);
    EXPECT_EQ(ipv4Country(t, u"1.2.3.3"_s), u"France"_s);
    EXPECT_EQ(ipv4Country(t, u"11.2.3.45"_s), u"Germany"_s);
}

TEST(SenderLocation, IPv6LookupAtRangeEdges) {
    test::TestContext t;
    writeZip(t.path(u"ipv6.ini"_s), {{"ipv6.txt", ipv6Table()}});
    // ::fffe:ffff:ffff is the value directly below the first start, ::ffff:0.0.0.0. Upper-case
    // digits find the same range as lower-case ones.
    const std::pair<QString, QString> cases[] = {
        {u"::ffff:0.0.0.0"_s, u"Anonymous Proxy"_s}, // the first start
        {u"::ffff:192.0.2.1"_s, u"Anonymous Proxy"_s},
        {u"::fffe:ffff:ffff"_s, u"?"_s}, // before the first line
        {u"2001:db8::"_s, u"Japan"_s},
        {u"2001:db8:0:ffff:ffff:ffff:ffff:ffff"_s, u"Japan"_s},
        {u"2001:db8:1::"_s, u"?"_s}, // a gap
        {u"2001:db8:2::"_s, u"United States"_s},
        {u"2001:DB8:4::1"_s, u"France"_s},
        {u"2001:db8:256:ffff:ffff:ffff:ffff:ffff"_s, u"France"_s}, // the last line's end
        {u"2001:db8:257::"_s, u"?"_s},                             // past the last line
        {u"::"_s, u"?"_s},
        {u"?"_s, u"?"_s},
    };
    for (const auto& [address, expected] : cases) {
        QString label, country;
        EXPECT_TRUE(findIPv6Country(*t, address, label, country)) << address.toStdString();
        EXPECT_EQ(country, expected) << address.toStdString();
    }
    QString label, country, error;
    // Unlike "?", an address that does not parse makes the lookup fail. The header walk keeps an
    // "IPv6:" prefix, so such a text can arrive here.
    EXPECT_FALSE(findIPv6Country(*t, u"IPv6:2001:db8::1"_s, label, country, &error));
    EXPECT_EQ(error, u"'IPv6:2001:db8::1' is not a valid IPv6 address"_s);
}

// ---- The database file ----------------------------------------------------------------------

TEST(SenderLocation, DatabaseFloorFirstEntryAndMissingFile) {
    test::TestContext t;
    const QString path = t.path(u"ipv4.ini"_s);
    const QList<QByteArray> ranges{"1.0.0.0,1.255.255.255-DE"};
    // A missing database is not an error: the lookup succeeds and the country stays unknown.
    EXPECT_EQ(ipv4Country(t, u"1.2.3.4"_s), u"?"_s) << "no file";

    // The floor applies to the unpacked entry. The archive is deflated, and a long run of one
    // letter shrinks to far less than 10,000 bytes, yet the next size up is accepted.
    writeZip(path, {{"ipv4.txt", sizedTable("06-2026", ranges, 9999)}});
    EXPECT_EQ(ipv4Country(t, u"1.2.3.4"_s), u"?"_s) << "9,999 bytes are no database";
    // The same context must see the new file, so a lookup may not hold on to what an earlier one
    // read from this path.
    writeZip(path, {{"ipv4.txt", sizedTable("06-2026", ranges, 10000)}});
    EXPECT_EQ(ipv4Country(t, u"1.2.3.4"_s), u"Germany"_s) << "10,000 bytes are";

    // Only the first entry counts.
    writeZip(path, {{"small.txt", sizedTable("06-2026", ranges, 500)},
                    {"ipv4.txt", sizedTable("06-2026", ranges, 20000)}});
    // The 500-byte first entry is under the floor, and the lookup does not move on to the second,
    // although that one would answer Germany.
    EXPECT_EQ(ipv4Country(t, u"1.2.3.4"_s), u"?"_s);

    IPRangeLines lines;
    QStringList countries;
    writeZip(path, {{"ipv4.txt", sizedTable("06-2026", ranges, 20000) + "\r\n"}});
    ASSERT_TRUE(loadIPDatabase(*t, u"ipv4.ini"_s, lines, countries));
    // The two lines are the label at index 0 and the range at index 1.
    EXPECT_EQ(lines.size(), 2) << "a final line break adds no line";
    EXPECT_EQ(lines.line(1), "1.0.0.0,1.255.255.255-DE");
    // Each entry checked here is a two-character code, a blank and the name; the lookups return
    // the name alone.
    EXPECT_EQ(countries.size(), 256);
    EXPECT_EQ(countries.first(), u"A1 Anonymous Proxy"_s);
    EXPECT_EQ(countries[2], u"O1 Other Country"_s);
    EXPECT_TRUE(countries.contains(u"EU Europe"_s));
    EXPECT_TRUE(countries.contains(u"AN Netherlands Antilles"_s));
}

TEST(SenderLocation, UnreadableDatabasesAndBadLinesAreErrors) {
    test::TestContext t;
    const QString path = t.path(u"ipv4.ini"_s);
    QString error;

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size is well above the floor, so the failure comes from the content not being a ZIP
    // archive. A file that is present but unreadable is an error, while a missing one is not.
    file.write(QByteArray(20000, 'x'));
    file.close();
    ipv4Country(t, u"1.2.3.4"_s, &error);
    EXPECT_TRUE(error.startsWith(u"ipv4.ini: "_s)) << error.toStdString();

    // A damaged entry: libzip's CRC check.
    writeZip(path, {{"ipv4.txt", sizedTable("06-2026", {"1.0.0.0,1.255.255.255-DE"}, 20000)}},
             false);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The entry was stored uncompressed, so byte 100, past the 30-byte local header and the 8-byte
    // name, lies in the filler. Changing it keeps the length and the archive's structure, and only
    // the checksum no longer fits. Choosing between x and y guarantees a real change.
    bytes[100] = bytes[100] == 'x' ? 'y' : 'x';
    // readAll leaves the position at the end, so writing without the seek would append a second
    // copy instead of replacing the bytes.
    file.seek(0);
    file.write(bytes);
    file.close();
    // The text from the first failure would otherwise satisfy the check below.
    error.clear();
    ipv4Country(t, u"1.2.3.4"_s, &error);
    EXPECT_FALSE(error.isEmpty());

    writeZip(path, {{"ipv4.txt", sizedTable("06-2026", {"1.0.0.0,1.2.x.255-DE"}, 20000)}});
    ipv4Country(t, u"1.2.3.4"_s, &error);
    EXPECT_EQ(error, u"'1.2.x.255' is not a valid integer value"_s);
    // The table still holds its bad line, yet the error quotes the address, so the address has to
    // be read before the ranges.
    ipv4Country(t, u"1.2.3.4.5"_s, &error);
    EXPECT_EQ(error, u"'1.2.3.4.5' is not a valid integer value"_s);
}

// ---- The page -------------------------------------------------------------------------------

TEST(SenderLocation, PageWithCountryHostAndLinks) {
    test::TestContext t;
    writeZip(t.path(u"ipv4.ini"_s), {{"ipv4.txt", ipv4Table()}});
    QStringList lines{u"Subject: hello"_s,
                      u"Received: from mx.example.org (mx.example.org [100.64.1.2]) by here"_s,
                      u"Received: from localhost (localhost [127.0.0.1]) by mx.example.org"_s};
    QString error;
    // The list is both input and output: the header lines go in and the page replaces them.
    ASSERT_TRUE(getSenderLocation(*t, lines, &error)) << error.toStdString();
    const QStringList expected{
        u"<table>"_s,
        u"<tr><td>Country:</td><td>United Kingdom</td></tr>"_s,
        u"<tr><td>Host:</td><td>localhost</td></tr>"_s,
        u"<tr><td>IP Address:</td><td>100.64.1.2</td></tr>"_s,
        u"</table>"_s,
        u"<p><B>To get information more precise about the Sender location copy and paste the "
        u"IP Address in any of the forms provided by the free Online services shown below:</b>"_s,
        u"<ul>"_s,
        u"<li><A HREF=\"https://www.iplocation.net/ip-lookup\">"
        u"https://www.iplocation.net/ip-lookup</A></li>"_s,
        u"<li><A HREF=\"https://ipinfo.io/\">https://ipinfo.io/</A></li>"_s,
        u"</ul>"_s,
        u"<hr>"_s,
        u"If the Sender uses a Proxy, VPN or a Web-based online Email service that hides the "
        u"sender's IP, the Location (Country, City, etc.) cannot be determined correctly."_s};
    EXPECT_EQ(lines, expected);
}

TEST(SenderLocation, PageWithoutAddressAndEscapedValues) {
    test::TestContext t; // no databases
    QStringList lines{u"From: a@example.org"_s};
    ASSERT_TRUE(getSenderLocation(*t, lines));
    // Without an address the page is the bare table; the lookup links and the proxy note are left
    // out.
    EXPECT_EQ(lines, (QStringList{u"<table>"_s, u"<tr><td>Country:</td><td>?</td></tr>"_s,
                                  u"<tr><td>Host:</td><td>?</td></tr>"_s,
                                  u"<tr><td>IP Address:</td><td>?</td></tr>"_s, u"</table>"_s}));

    // A host from the message cannot add markup to the page.
    lines = QStringList{u"Received: from x (a>b&\"c\" [192.0.2.1])"_s};
    // The list had to be filled again, because the previous call left its page in it. The host has
    // no '<', since that character would make the walk skip the line.
    ASSERT_TRUE(getSenderLocation(*t, lines));
    EXPECT_EQ(lines[2], u"<tr><td>Host:</td><td>a&gt;b&amp;&quot;c&quot;</td></tr>"_s);
    EXPECT_EQ(lines[3], u"<tr><td>IP Address:</td><td>192.0.2.1</td></tr>"_s);
    // Five table lines and seven lines of links and notes.
    EXPECT_EQ(lines.size(), 12);
    // With an address but no database, the page says why the country is not known.
    EXPECT_TRUE(lines[1].startsWith(u"<tr><td>Country:</td><td>? (the IP location database "
                                    u"ipv4.ini is missing: the setup command"_s))
        << lines[1].toStdString();
}

TEST(SenderLocation, InvalidIPv6AddressIsAnErrorAndLeavesTheLines) {
    test::TestContext t;
    writeZip(t.path(u"ipv6.ini"_s), {{"ipv6.txt", ipv6Table()}});
    const QStringList headers{u"Received: from mx (mx.example [IPv6:2001:db8::25])"_s};
    QStringList lines = headers;
    QString error;
    EXPECT_FALSE(getSenderLocation(*t, lines, &error));
    EXPECT_EQ(error, u"'IPv6:2001:db8::25' is not a valid IPv6 address"_s);
    // On failure the caller keeps its header lines, with no half-built page in their place.
    EXPECT_EQ(lines, headers);

    // The same header form without the prefix is looked up normally: group 2 is the second range
    // of the table, coded US.
    lines = QStringList{u"Received: from mx (mx.example [2001:db8:2::25])"_s};
    ASSERT_TRUE(getSenderLocation(*t, lines, &error));
    EXPECT_EQ(lines[1], u"<tr><td>Country:</td><td>United States</td></tr>"_s);
}
