// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/IniReader.h"

#include <gtest/gtest.h>

using namespace qp::config;
using namespace Qt::Literals::StringLiterals;

// One list holds all the lines, and the section under test stands between two others. Key and
// After have values only outside [OPTIONS], so both must give the default.
TEST(IniReader, ReaderRules) {
    // Longer than the 999 characters the Long case expects back, so the cut really takes place.
    const QString longValue(1200, u'x');
    const QStringList lines = {
        u"Key=before the section"_s,
        u"[other]"_s,
        u"Key=other section"_s,
        u"[OPTIONS]"_s, // the section matches whatever its case
        u"SIHELP=0"_s,
        u"Dup=first"_s,
        u"Dup=second"_s,
        u"Empty="_s,
        u"Spaced= padded "_s,
        u"Bool=True"_s,
        u"Num=42"_s,
        u"Bad=4x"_s,
        u"Long="_s + longValue,
        u"ServerName10=ten"_s,
        u"[next]"_s,
        u"After=next section"_s,
    };
    struct Case {
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {u"sihelp"_s, u"0"_s},
        {u"Dup"_s, u"first"_s},
        {u"Empty"_s, u"default"_s},
        {u"Spaced"_s, u" padded "_s},
        {u"Key"_s, u"default"_s},
        {u"After"_s, u"default"_s},
        {u"ServerName1"_s, u"default"_s}, // "ServerName1=" is not a prefix of "ServerName10="
        {u"ServerName10"_s, u"ten"_s},
        {u"Long"_s, QString(999, u'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readIniText(lines, u"Options"_s, c.key, u"default"_s), c.expected)
            << c.key.toStdString();

    // Here and in the next check the default is the opposite of the stored value, so a lookup that
    // found nothing could not pass.
    EXPECT_FALSE(readIniBool(lines, u"Options"_s, u"sihelp"_s, true));
    EXPECT_TRUE(readIniBool(lines, u"Options"_s, u"Bool"_s, false));
    EXPECT_TRUE(readIniBool(lines, u"Options"_s, u"Empty"_s, true));
    EXPECT_EQ(readIniInteger(lines, u"Options"_s, u"Num"_s, 1), 42);
    // "4x" is not read as 4: a value that is not wholly a number gives the default.
    EXPECT_EQ(readIniInteger(lines, u"Options"_s, u"Bad"_s, 1), 1);
    EXPECT_EQ(readIniInteger(lines, u"Missing"_s, u"Num"_s, 7), 7);
}
