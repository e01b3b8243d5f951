// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeCharset.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace qp::mime;
using namespace Qt::Literals::StringLiterals;

// Checks the charset conversion of mail text in both directions with two tables of cases, one for
// decoding and one for encoding. A wrong or missing label still has to give readable text, while
// encoding follows the requested charset strictly and yields no value for one it doesn't know.
TEST(MimeCharset, TextIsReadInItsCharsetOrAGoodGuess) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray charset;
        QString text;
    };
    // Without a usable label, valid UTF-8 wins: C3 A9 becomes é, while a lone E9 isn't valid UTF-8
    // and is read as a single-byte é. The literal "a\xff" "b" is split because b would otherwise
    // count as a hex digit of the escape.
    const Case cases[] = {
        {"declared EUC-KR", "\xc7\xd1\xb1\xdb", "EUC-KR", u"한글"_s},
        {"EUC-KR label, CP949 syllable", "\x8c\x63", "euc-kr", u"똠"_s},
        {"Outlook's Big5 label", "\xc1\xd9\xa6\x62", "CHINESEBIG5", u"還在"_s},
        {"stateful ISO-2022-JP", "\x1b$BF|K\\\x1b(B", "iso-2022-jp", u"日本"_s},
        {"Latin-1 label, Windows-1252 punctuation", "\x93quoted\x94 \x80", "ISO-8859-1",
         u"“quoted” €"_s},
        {"no charset, valid UTF-8", "caf\xc3\xa9", "", u"café"_s},
        {"no charset, not UTF-8", "caf\xe9", "", u"café"_s},
        {"unknown charset, valid UTF-8", "\xe2\x82\xac", "x-no-such-charset", u"€"_s},
        {"US-ASCII label on 8-bit text", "na\xefve", "us-ascii", u"naïve"_s},
        {"one bad byte costs one character",
         "a\xff"
         "b",
         "utf-8", u"a\uFFFDb"_s},
        {"a sequence cut short", "ok\xc7", "euc-kr", u"ok\uFFFD"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeMimeText(c.bytes, c.charset), c.text) << c.what;
}

TEST(MimeCharset, TextIsWrittenInTheCharsetAsked) {
    struct Case {
        QString text;
        QByteArray charset;
        std::optional<QByteArray> bytes;
    };
    // Encoding is stricter than decoding: byte 80 labelled ISO-8859-1 is read as €, but € written
    // to iso-8859-1 becomes a question mark.
    const Case cases[] = {
        {u"Grüße €"_s, "iso-8859-1",
         QByteArray("Gr\xfc\xdf"
                    "e ?")},
        {u"Grüße €"_s, "windows-1252",
         QByteArray("Gr\xfc\xdf"
                    "e \x80")},
        {u"日本"_s, "ISO-2022-JP", QByteArray("\x1b$BF|K\\\x1b(B")},
        {u"x 日 y"_s, "us-ascii", QByteArray("x ? y")},
        {u"é"_s, "UTF-8", QByteArray("\xc3\xa9")},
        {u"é"_s, "x-no-such-charset", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeMimeText(c.text, c.charset), c.bytes) << c.charset.data();
    EXPECT_TRUE(isKnownCharset("koi8-r"));
    EXPECT_FALSE(isKnownCharset("x-no-such-charset"));
}
